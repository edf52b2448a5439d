// The document proxy: one per resource identifier, its transfer status kept
// in step with the data layer's transfer lists, its observed keys, formats and paths.
#include "FakeRequestService.h"

#include "dataapi/GDataEntryFileDoc.h"
#include "dataapi/GDataEntryFolderDoc.h"
#include "dataapi/GDataEntrySpreadsheetDoc.h"
#include "datalayer/QGDataEntryDocBaseProxy.h"
#include "datalayer/QGDataLayer.h"
#include "datalayer/QGEngineServerCommands.h"
#include "datalayer/QGEntryExtensions.h"
#include "platform/UserDefaults.h"
#include "platform/Workspace.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <limits>

#include <gtest/gtest.h>

namespace {

// Drives document proxies through their setters and checks that the proxy, the shared data layer,
// the Qt signals and the posted notifications agree. The fixture supplies an account name and
// gathers the details of status notifications in statusNotes, which tests clear before the step
// they measure. makeProxy builds a proxy around an entry and registers it, so that status changes
// can be followed into the data layer's waiting and running lists. Several tests count what those
// lists or the proxy dictionary hold, so they rely on the shared data layer starting without
// leftovers. The last tests cover the entry side: parent folders and the link from an entry back
// to its proxy.
class DocumentProxyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QGDataLayer::setAccountNameSource([] { return QStringLiteral("user@example.com"); });
        // The null sender lets notifications from any proxy through, whereas the progress test
        // further down passes one proxy to narrow them. The lambda writes into the fixture, so the
        // registration is given an owner that is a member of the same fixture.
        NotificationCenter::defaultCenter().addObserver(&observerOwner, QGDataEntryDocBaseProxyTransferStatusChangedNotificationName, nullptr,
                                                        [this](const Notification &n) { statusNotes << n.userInfo; });
    }
    QGDataLayer &dataLayer() { return QGDataLayer::sharedDataLayer(); }
    // The identifier and the entry are in place before the data layer receives the proxy, since
    // the data layer is then asked for it by that identifier. Without an entry argument,
    // makeDocument supplies one with the same identifier.
    QGDocProxyPtr makeProxy(const QString &resourceID, GDataEntryDocBasePtr entry = nullptr)
    {
        QGDocProxyPtr proxy = QGDataEntryDocBaseProxy::create();
        proxy->setResourceID(resourceID);
        proxy->switchRepresentedObject(entry ? entry : makeDocument(resourceID));
        dataLayer().addDocProxy(proxy);
        return proxy;
    }
    QObject observerOwner;
    // Holds one map per status change since the last clear, with the old and the new status under
    // their own keys.
    QList<QVariantMap> statusNotes;
};

TEST_F(DocumentProxyTest, OneProxyPerResourceIdentifier)
{
    const QGDocProxyPtr a = makeProxy(QStringLiteral("document:a"));
    const QGDocProxyPtr b = makeProxy(QStringLiteral("document:b"));
    EXPECT_EQ(dataLayer().docProxyWithResourceID(QStringLiteral("document:a")), a);
    EXPECT_EQ(dataLayer().docProxyWithResourceID(QStringLiteral("document:b")), b);
    EXPECT_EQ(dataLayer().docProxiesDictionary().size(), 2);
    // The entry leads back to its proxy as well; the link is set when the proxy takes the entry,
    // not when the data layer registers it.
    EXPECT_EQ(QGEntryExtensions::proxy(*a->representedObject()), a.data());
    // Unknown identifiers: nothing found, nothing removed.
    EXPECT_FALSE(dataLayer().docProxyWithResourceID(QStringLiteral("document:unknown")));
    dataLayer().removeDocProxyWithResourceID(QStringLiteral("document:unknown"));
    EXPECT_EQ(dataLayer().docProxiesDictionary().size(), 2);
    dataLayer().removeDocProxyWithResourceID(QStringLiteral("document:a"));
    EXPECT_FALSE(dataLayer().docProxyWithResourceID(QStringLiteral("document:a")));
}

TEST_F(DocumentProxyTest, TransferStatusKeepsTheTransferListsInStep)
{
    // The two flags are the expected membership of the waiting and running lists. Both failure
    // states, 5 and 9, count as waiting, so a failed transfer stays listed; the finished states 2
    // and 6 are in neither list.
    struct Step {
        int status;
        bool waiting;
        bool running;
    };
    // Queued, downloading, local, failed, queued for upload, uploading, uploaded, failed, removed.
    const QList<Step> steps = {{4, true, false}, {3, false, true}, {2, false, false}, {5, true, false}, {8, true, false},
                               {7, false, true}, {6, false, false}, {9, true, false}, {0, false, false}};
    const QGDocProxyPtr proxy = makeProxy(QStringLiteral("document:a"));
    // Read from the proxy instead of assumed, so the first notification's old status is checked
    // against what the proxy really reported.
    int previous = proxy->transferStatus();
    for (const Step &step : steps) {
        SCOPED_TRACE(step.status);
        statusNotes.clear();
        proxy->setTransferStatus(step.status);
        EXPECT_EQ(dataLayer().isInTransfersQueue(proxy), step.waiting);
        EXPECT_EQ(dataLayer().isInRunningInTransfersQueue(proxy), step.running);
        // Counting catches duplicates that a membership test would miss. Going from 5 to 8 moves
        // between two waiting states, and the proxy must still be listed once.
        EXPECT_EQ(dataLayer().transfersQueue().count(proxy), step.waiting ? 1 : 0);
        EXPECT_EQ(dataLayer().runningTransfersQueue().count(proxy), step.running ? 1 : 0);
        // Must stop the test on failure, because the next lines read element 0, which an empty
        // list does not have.
        ASSERT_EQ(statusNotes.size(), 1);
        EXPECT_EQ(statusNotes.at(0).value(QGDataEntryDocBaseProxyTransferStatusChangedOldStatusKey).toInt(), previous);
        EXPECT_EQ(statusNotes.at(0).value(QGDataEntryDocBaseProxyTransferStatusChangedNewStatusKey).toInt(), step.status);
        previous = step.status;
    }
}

TEST_F(DocumentProxyTest, AFinishedDownloadOpensTheFileOnceWhenAsked)
{
    QStringList opened;
    Workspace::setHandler([&opened](Workspace::Action action, const QString &path) {
        if (action == Workspace::Action::Open)
            opened << path;
        return true;
    });
    const QGDocProxyPtr asked = makeProxy(QStringLiteral("document:a"));
    const QGDocProxyPtr other = makeProxy(QStringLiteral("document:b"));
    asked->setOpenWhenDownloadCompletes(true);
    // Both proxies get a real file at their local path, so they differ only in the open request.
    // The folder is made first because QFile does not create missing parent folders.
    for (const QGDocProxyPtr &proxy : {asked, other}) {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(proxy->localPath()).absolutePath()));
        QFile file(proxy->localPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    asked->setTransferStatus(3);
    EXPECT_TRUE(opened.isEmpty());
    // Both reach status 2, but only the proxy that asked may have its file opened.
    for (const QGDocProxyPtr &proxy : {asked, other})
        proxy->setTransferStatus(2);
    EXPECT_EQ(opened, QStringList{asked->localPath()});
    // The request is used up by the first completed download, which is why going through 4 and 2
    // again leaves the count at one.
    EXPECT_FALSE(asked->openWhenDownloadCompletes());
    // A later download does not open it again.
    asked->setTransferStatus(4);
    asked->setTransferStatus(2);
    EXPECT_EQ(opened.size(), 1);
}

TEST_F(DocumentProxyTest, TheSameStatusAgainChangesNothing)
{
    QObject context; // the connections end with the test
    const QGDocProxyPtr proxy = makeProxy(QStringLiteral("document:a"));
    proxy->setTransferStatus(4);
    // Drops the notification from the first change to 4, so that whatever arrives afterwards can
    // only come from the repeated call.
    statusNotes.clear();
    int changes = 0;
    QObject::connect(proxy.data(), &QGDataEntryDocBaseProxy::transferStatusChanged, &context, [&] { ++changes; });
    proxy->setTransferStatus(4);
    EXPECT_TRUE(statusNotes.isEmpty());
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(dataLayer().transfersQueue().size(), 1);
}

TEST_F(DocumentProxyTest, AnUnsetStatusReadsAsNotSyncedAndIsNotStored)
{
    QObject context; // the connections end with the test
    const QGDocProxyPtr proxy = makeProxy(QStringLiteral("document:a"));
    statusNotes.clear();
    int changes = 0;
    QObject::connect(proxy.data(), &QGDataEntryDocBaseProxy::transferStatusChanged, &context, [&] { ++changes; });
    // Read, and set to what it reads: nothing is stored, nothing is told.
    EXPECT_EQ(proxy->transferStatus(), int(QGDataEntryDocBaseProxy::NotSynced));
    proxy->setTransferStatus(QGDataEntryDocBaseProxy::NotSynced);
    // An invalid value tells "never stored" apart from a stored status that happens to read the
    // same, which transferStatus() alone cannot show.
    EXPECT_FALSE(proxy->propertyForKey(QStringLiteral("transferStatus")).isValid());
    EXPECT_EQ(changes, 0);
    EXPECT_TRUE(statusNotes.isEmpty());
    // Any other status is stored and told, and so is the way back.
    proxy->setTransferStatus(4);
    EXPECT_EQ(proxy->transferStatus(), 4);
    proxy->setTransferStatus(QGDataEntryDocBaseProxy::NotSynced);
    EXPECT_EQ(proxy->transferStatus(), int(QGDataEntryDocBaseProxy::NotSynced));
    // One change to 4 and one back. The earlier call with the status already reported adds
    // nothing.
    EXPECT_EQ(changes, 2);
    EXPECT_TRUE(dataLayer().transfersQueue().isEmpty());
}

TEST_F(DocumentProxyTest, ObservedKeysFollowTheirDictionaryKeys)
{
    QObject context; // the connections end with the test
    const QGDocProxyPtr proxy = makeProxy(QStringLiteral("document:a"));
    QStringList keys;
    QObject::connect(proxy.data(), &QGDataEntryDocBaseProxy::valueChanged, &context, [&keys](const QString &key) { keys << key; });
    int progress20 = 0;
    QObject::connect(proxy.data(), &QGDataEntryDocBaseProxy::transferProgress20Changed, &context, [&] { ++progress20; });
    proxy->setTransferStatus(3);
    proxy->setTransferProgress(0.5);
    proxy->setPreferredFormat(QStringLiteral("txt"));
    // A single setter announces several keys: the dotted dictionary key, the plain property name
    // and the values derived from it. The status change also has to announce isLocal and
    // showInTransfersList, and the format change has to announce localPath.
    for (const char *key : {"properties.transferStatus", "transferStatus", "isLocal", "isRunningTransfer", "showInTransfersList",
                            "properties.transferProgress", "transferProgress", "transferProgress20",
                            "persistentProperties.preferredFormat", "preferredFormat", "localPath"})
        EXPECT_TRUE(keys.contains(QString::fromLatin1(key))) << key;
    // Progress 0.5 is ten twentieths, told once for the move from 0 to 10.
    EXPECT_EQ(progress20, 1);
    EXPECT_EQ(proxy->transferProgress20(), 10);

    // A new identifier moves the document's place in the library.
    keys.clear();
    int localPaths = 0;
    QObject::connect(proxy.data(), &QGDataEntryDocBaseProxy::localPathChanged, &context, [&] { ++localPaths; });
    proxy->setResourceID(QStringLiteral("document:b"));
    for (const char *key : {"resourceID", "path", "localPath", "individualPersistentPropertiesPath"})
        EXPECT_TRUE(keys.contains(QString::fromLatin1(key))) << key;
    EXPECT_GE(localPaths, 1);
}

TEST_F(DocumentProxyTest, ProgressInTwentiethsStaysWithinItsSteps)
{
    const QGDocProxyPtr proxy = makeProxy(QStringLiteral("document:a"));
    // Progress is cut down to whole twentieths, not rounded: 0.049 gives 0.98 and so 0, and 0.999
    // gives 19.98 and so 19. Results are held between 0 and 20, so 1.7 gives 20 and not 34, and a
    // value that is not a number counts as 0.
    const struct {
        double progress;
        int steps;
    } cases[] = {{0.0, 0},  {-0.5, 0}, {0.049, 0}, {0.05, 1}, {0.5, 10}, {0.999, 19}, {1.0, 20},
                 {1.7, 20}, {std::numeric_limits<double>::quiet_NaN(), 0}, {std::numeric_limits<double>::infinity(), 20}};
    // One proxy serves all the cases, so each starts from the last one's value. The not-a-number
    // case follows 1.7 and must therefore bring the steps from 20 down to 0.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.progress);
        proxy->setTransferProgress(c.progress);
        EXPECT_EQ(proxy->transferProgress20(), c.steps);
    }
}

TEST_F(DocumentProxyTest, ProgressOfALocalDocumentStartsComplete)
{
    QObject context; // the connections end with the test
    const QGDocProxyPtr proxy = makeProxy(QStringLiteral("document:a"));
    int notes = 0;
    NotificationCenter::defaultCenter().addObserver(&context, QGDataEntryDocBaseProxyTransferProgressChangedNotificationName, proxy.data(),
                                                    [&](const Notification &) { ++notes; });
    EXPECT_EQ(proxy->transferProgress(), 0.0);
    QDir().mkpath(QFileInfo(proxy->localPath()).absolutePath());
    QFile file(proxy->localPath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("12345");
    // Closing writes out the buffered bytes, so the size read from disk below is the full five.
    file.close();
    EXPECT_TRUE(proxy->isLocal());
    // With the file present, progress reads as complete although no setter was called. Reading it
    // twice must still give a single notification in all.
    EXPECT_EQ(proxy->transferProgress(), 1.0);
    EXPECT_EQ(proxy->transferProgress(), 1.0);
    EXPECT_EQ(notes, 1);
    EXPECT_EQ(proxy->size(), 5);
}

TEST_F(DocumentProxyTest, FormatsAndPaths)
{
    UserDefaults::standard().setValue(QGLocalCacheFormatForGoogleDocuments, QStringLiteral("zip"));
    UserDefaults::standard().setValue(QGLocalCacheFormatForGoogleSpreadsheets, QStringLiteral("office"));
    const QGDocProxyPtr text = makeProxy(QStringLiteral("document:t"), makeDocument(QStringLiteral("document:t"), QStringLiteral("Notes: Q1/Q2")));
    EXPECT_EQ(text->preferredFormat(), QStringLiteral("html"));
    // The path is the identifier, then the title, then the format as extension. In the title the
    // colon becomes %3A and the slash %2F, so the slash cannot start another folder level; the
    // space is kept.
    EXPECT_EQ(text->path(), QStringLiteral("/document:t/Notes%3A Q1%2FQ2.html"));

    auto sheetEntry = GDataEntrySpreadsheetDoc::documentEntry();
    sheetEntry->setResourceID(QStringLiteral("spreadsheet:s"));
    sheetEntry->setTitleWithString(QStringLiteral("Budget"));
    const QGDocProxyPtr sheet = makeProxy(QStringLiteral("spreadsheet:s"), sheetEntry);
    // The stored choice "office" turns into xls for a spreadsheet, while "zip" for documents above
    // still gives html for a single one.
    EXPECT_EQ(sheet->preferredFormat(), QStringLiteral("xls"));
    EXPECT_EQ(sheet->supportedFormats(), (QStringList{QStringLiteral("xls"), QStringLiteral("csv"), QStringLiteral("pdf")}));

    auto fileEntry = GDataEntryFileDoc::documentEntry();
    fileEntry->setResourceID(QStringLiteral("file:f"));
    fileEntry->setTitleWithString(QStringLiteral("Report.PDF"));
    fileEntry->setQuotaBytesUsed(1234);
    const QGDocProxyPtr file = makeProxy(QStringLiteral("file:f"), fileEntry);
    EXPECT_FALSE(file->isGoogleDocumentFormat());
    // For an uploaded file the format is the title's own extension with its case kept. The path
    // adds it after the whole title, hence "Report.PDF" plus ".PDF".
    EXPECT_EQ(file->preferredFormat(), QStringLiteral("PDF"));
    EXPECT_EQ(file->path(), QStringLiteral("/file:f/Report.PDF.PDF"));
    EXPECT_EQ(file->size(), 1234);

    auto folderEntry = GDataEntryFolderDoc::documentEntry();
    folderEntry->setResourceID(QStringLiteral("folder:d"));
    folderEntry->setQuotaBytesUsed(99);
    // A folder reports 0 even though its entry carries 99 bytes.
    EXPECT_EQ(makeProxy(QStringLiteral("folder:d"), folderEntry)->size(), 0);
    // A size the server does not give, or gives as no number, is unknown: not 0 bytes.
    EXPECT_EQ(text->size(), -1);
    // The proxy reads the size through the entry it shares with the test, so changing the entry is
    // enough and no new switch is needed.
    fileEntry->setQuotaBytesUsed(-1);
    EXPECT_EQ(file->size(), -1);
    // An empty result means the character needs no replacement.
    EXPECT_EQ(QGDataEntryDocBaseProxy::replacementForIllegalCharacter(QStringLiteral("x")), QString());
}

TEST_F(DocumentProxyTest, RemovingATransferResetsTheStatus)
{
    const QGDocProxyPtr proxy = makeProxy(QStringLiteral("document:a"));
    proxy->setTransferStatus(4);
    // In a data layer that is not remote, removal needs no server: the status returns to 0, and
    // that takes the proxy off the waiting list.
    proxy->removeTransfer();
    EXPECT_EQ(proxy->transferStatus(), 0);
    EXPECT_TRUE(dataLayer().transfersQueue().isEmpty());
}

// Stands in for the engine and writes down each removal request in order, prefixed by the kind of
// identifier used. It answers true for the feed link so the test can see that the data layer
// passes this answer on.
class RecordingServer : public QGEngineServerCommands {
public:
    QStringList sent;
    bool docListFeedPostLinkAvailable() override { return true; }
    void removeTransferForDocumentWithResourceID(const QString &id) override { sent << QStringLiteral("resource ") + id; }
    void removeTransferForDocumentWithActivityID(const QString &id) override { sent << QStringLiteral("activity ") + id; }
};

TEST_F(DocumentProxyTest, ARemoteDataLayerAsksTheEngineToRemoveTheTransfer)
{
    RecordingServer server;
    QGDataLayer::setIsRemoteDataLayer(true);
    const QGDocProxyPtr mirror = makeProxy(QStringLiteral("document:a"));
    const QGDocProxyPtr upload = QGDataEntryDocBaseProxy::create();
    upload->setActivityID(QStringLiteral("activity-7"));
    // Has neither a resource nor an activity identifier, so there is nothing to name in a request
    // and none may be sent.
    const QGDocProxyPtr neither = QGDataEntryDocBaseProxy::create();
    // Not connected: nothing is sent, nothing breaks.
    mirror->removeTransfer();
    QGDataLayer::setServerProxySource([&server] { return &server; });
    mirror->setTransferStatus(3);
    for (const QGDocProxyPtr &proxy : {mirror, upload, neither})
        proxy->removeTransfer();
    // Two requests from four calls: the one made before the server was set and the one from the
    // proxy without identifiers leave no trace. The resource identifier is used for the mirror,
    // the activity identifier for the upload that has no resource identifier.
    EXPECT_EQ(server.sent, (QStringList{QStringLiteral("resource document:a"), QStringLiteral("activity activity-7")}));
    EXPECT_EQ(mirror->transferStatus(), 0);
    EXPECT_TRUE(dataLayer().docListFeedPostLinkAvailable());
    // The source refers to a local server object, so it must be cleared before that object goes
    // out of scope.
    QGDataLayer::setServerProxySource(nullptr);
}

TEST_F(DocumentProxyTest, EntriesKnowTheirFolders)
{
    auto folderA = GDataEntryFolderDoc::documentEntry();
    folderA->addLink(GDataLink(kGDataLinkRelSelf, QString(), QStringLiteral("http://127.0.0.1:1/feeds/default/private/full/folder:a")));
    auto folderB = GDataEntryFolderDoc::documentEntry();
    folderB->addLink(GDataLink(kGDataLinkRelSelf, QString(), QStringLiteral("http://127.0.0.1:1/feeds/default/private/full/folder:b")));
    auto both = makeDocument(QStringLiteral("document:x"));
    both->addLink(GDataLink(kGDataLinkRelParent, QString(), folderA->selfLink().href()));
    both->addLink(GDataLink(kGDataLinkRelParent, QString(), folderB->selfLink().href()));
    auto queried = makeDocument(QStringLiteral("document:y"));
    // Parent links are matched against the folder's self link as whole addresses, so the added
    // query is enough to make this entry no child of folder A.
    queried->addLink(GDataLink(kGDataLinkRelParent, QString(), folderA->selfLink().href() + QStringLiteral("?v=3")));
    auto root = makeDocument(QStringLiteral("document:z"));

    EXPECT_TRUE(QGEntryExtensions::isChildOf(*both, *folderA));
    EXPECT_TRUE(QGEntryExtensions::isChildOf(*both, *folderB));
    EXPECT_FALSE(QGEntryExtensions::isChildOf(*queried, *folderA));
    EXPECT_FALSE(QGEntryExtensions::isChildOf(*root, *folderA));
}

TEST_F(DocumentProxyTest, AnEntryDoesNotKeepItsProxyAlive)
{
    auto entry = makeDocument(QStringLiteral("document:a"));
    {
        // Built without makeProxy, so it is not registered with the data layer and the end of the
        // block lets go of the pointer the test holds.
        QGDocProxyPtr proxy = QGDataEntryDocBaseProxy::create();
        proxy->switchRepresentedObject(entry);
        EXPECT_EQ(QGEntryExtensions::proxy(*entry), proxy.data());
        // A copy of the entry is nobody's until a proxy takes it.
        const auto copied = std::dynamic_pointer_cast<GDataEntryDocBase>(entry->copy());
        ASSERT_TRUE(copied);
        EXPECT_EQ(QGEntryExtensions::proxy(*copied), nullptr);
    }
    // No event loop runs here, so a deletion that was only scheduled has to be carried out by hand
    // before the entry is asked again. The entry outlives its proxy and must then answer null, not
    // a stale pointer.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(QGEntryExtensions::proxy(*entry), nullptr);
}

} // namespace
