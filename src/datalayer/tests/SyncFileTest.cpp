// The document as the account side's sync file: its sync option (and the
// older form it replaces), starting and stopping its sync, and the cache
// formats of native documents.
#include "FakeRequestService.h"
#include "RecordingSyncManager.h"

#include "dataapi/GDataEntryFileDoc.h"
#include "dataapi/GDataEntryPresentationDoc.h"
#include "dataapi/GDataEntrySpreadsheetDoc.h"
#include "datalayer/QGDataEntryDocBaseProxy.h"
#include "datalayer/QGDataLayer.h"
#include "platform/UserDefaults.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

// These tests run document proxies against a sync manager that records its calls and a sync
// decision that the test itself sets. makeProxy registers each document with the shared data
// layer. A test then changes an option, status, format or entry, and reads the effect from the
// proxy's transfer status and paths and from the order of the recorded calls. SetUp has to install
// the manager and the decision before a proxy is used. Because creating and preparing documents
// can itself record calls, tests clear the record right before the step they check.
class SyncFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QGDataLayer::setAccountNameSource([] { return QStringLiteral("user@example.com"); });
        manager = new RecordingSyncManager;
        // The unique_ptr made here takes ownership of the manager, and the fixture keeps the plain
        // pointer only to read the record. The factory may therefore run once per test, as a
        // second run would give the same object a second owner.
        QGDataLayer::setSyncManagerFactory([this] { return std::unique_ptr<QGEngineSyncManager>(manager); });
        QGDataEntryDocBaseProxy::setShouldSyncSource([this](QGDataEntryDocBaseProxy *document) {
            // The cancel mark is noted at the moment of the question, which lets a test see
            // whether it was cleared before or after the decision was asked for.
            asked << document->syncCanceled();
            return decision;
        });
    }
    static QGDataLayer &dataLayer() { return QGDataLayer::sharedDataLayer(); }
    static QGDocProxyPtr makeProxy(const QString &resourceID, GDataEntryDocBasePtr entry = nullptr)
    {
        QGDocProxyPtr proxy = QGDataEntryDocBaseProxy::create();
        proxy->setResourceID(resourceID);
        // Without an entry of its own the proxy gets a plain document under the same resource ID,
        // so proxy and entry agree on the identifier.
        proxy->switchRepresentedObject(entry ? entry : makeDocument(resourceID));
        dataLayer().addDocProxy(proxy);
        return proxy;
    }
    RecordingSyncManager *manager = nullptr;
    bool decision = true;
    // The cancel mark each time the decision was asked for.
    QList<bool> asked;
};

TEST_F(SyncFileTest, TheOlderManualMarkBecomesTheSyncOptionOnFirstRead)
{
    // A manual mark of true turns into option 2. A mark of false and a missing mark both give 0,
    // which is the option that follows the policy.
    const struct {
        QVariant manual;
        unsigned option;
    } cases[] = {{true, 2}, {false, 0}, {QVariant(), 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.manual.toString().toStdString());
        const QGDocProxyPtr proxy = makeProxy(QStringLiteral("document:m"));
        // Every round uses the same resource ID, so a stored option is cleared first; only the
        // older mark is then left to decide.
        proxy->setPersistentProperty(QVariant(), QStringLiteral("syncOption"));
        proxy->setPersistentProperty(c.manual, QStringLiteral("manualSync"));
        EXPECT_EQ(proxy->syncOption(), c.option);
        // Reading has a side effect here: the old mark is removed once it was converted. The
        // second read below must therefore find the same answer in the new property.
        EXPECT_FALSE(proxy->persistentPropertyForKey(QStringLiteral("manualSync")).isValid());
        EXPECT_EQ(proxy->syncOption(), c.option);
    }
}

TEST_F(SyncFileTest, StartingTouchesOnlyADocumentNotSynced)
{
    const QGDocProxyPtr local = makeProxy(QStringLiteral("document:l"));
    // An empty file at the local path is enough for the document to count as present. The folder
    // has to exist before the file can be opened for writing.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(local->localPath()).path()));
    QFile file(local->localPath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    const QGDocProxyPtr remote = makeProxy(QStringLiteral("document:r"));
    const QGDocProxyPtr queued = makeProxy(QStringLiteral("document:q"));
    queued->setTransferStatus(QGDataEntryDocBaseProxy::QueuedForDownload);
    // The three documents differ in one point each: a file is there, no file is there, and a
    // transfer is already queued. They end as Local, ToBeSynced and unchanged.
    for (const QGDocProxyPtr &proxy : {local, remote, queued})
        proxy->startSync();
    EXPECT_EQ(local->transferStatus(), QGDataEntryDocBaseProxy::Local);
    EXPECT_EQ(remote->transferStatus(), QGDataEntryDocBaseProxy::ToBeSynced);
    EXPECT_EQ(queued->transferStatus(), QGDataEntryDocBaseProxy::QueuedForDownload);

    decision = false;
    // Unlike startSync, this also acts on a document with a status of its own: once the decision
    // is no, the queued download falls back to NotSynced.
    queued->updateSyncStatus();
    EXPECT_EQ(queued->transferStatus(), QGDataEntryDocBaseProxy::NotSynced);
}

TEST_F(SyncFileTest, SettingTheOptionStartsOrStopsAndHasTheEngineLookAgain)
{
    const QGDocProxyPtr proxy = makeProxy(QStringLiteral("document:a"));
    // The document is given a running transfer, the automatic mark and the cancel mark, so that
    // "never" has something to undo and "always" has a mark to clear.
    proxy->setTransferStatus(QGDataEntryDocBaseProxy::Downloading);
    proxy->setAutoSync(true);
    proxy->setSyncCanceled(true);
    decision = false;
    manager->calls.clear();
    proxy->setSyncOption(QGDataEntryDocBaseProxy::SyncOptionNever);
    EXPECT_EQ(proxy->syncOption(), 1u);
    EXPECT_FALSE(proxy->autoSync());
    EXPECT_EQ(proxy->transferStatus(), QGDataEntryDocBaseProxy::NotSynced);
    // The order counts: the transfer is taken out before the engine verifies its state, and the
    // document is refreshed last, when its new status is settled.
    EXPECT_EQ(manager->calls, (QStringList{QStringLiteral("removeTransferOf document:a"), QStringLiteral("verify"),
                                           QStringLiteral("refresh document:a")}));

    // "Always" clears the cancel mark before the policy is asked.
    manager->calls.clear();
    asked.clear();
    decision = true;
    proxy->setSyncOption(QGDataEntryDocBaseProxy::SyncOptionAlways);
    // The policy is asked exactly once and already sees false, although the mark was set to true
    // above. Asked earlier, it would have decided on a cancelled document.
    EXPECT_EQ(asked, QList<bool>{false});
    EXPECT_EQ(proxy->transferStatus(), QGDataEntryDocBaseProxy::ToBeSynced);

    // While the list is refreshed the option is kept but the engine is not asked.
    manager->calls.clear();
    dataLayer().setRefreshingDocList(true);
    proxy->setSyncOption(QGDataEntryDocBaseProxy::SyncOptionFollowPolicy);
    EXPECT_EQ(proxy->syncOption(), 0u);
    EXPECT_EQ(manager->calls, QStringList());
    // The data layer is shared, so the flag is put back; otherwise later changes of an option
    // would not reach the engine either.
    dataLayer().setRefreshingDocList(false);
}

TEST_F(SyncFileTest, SizeAndIdentifierWithoutRunTimeValues)
{
    const QGDocProxyPtr proxy = makeProxy(QStringLiteral("document:s"), makeDocument(QStringLiteral("document:s"), QStringLiteral("Plan.v2")));
    // The size has three sources in turn: a value set on the proxy, then the entry's quota bytes,
    // then 0. The steps below go from 0 to 1234 to 99.
    EXPECT_EQ(proxy->fileSize(), 0);
    EXPECT_EQ(proxy->identifier(), QStringLiteral("Plan.v2"));
    EXPECT_EQ(proxy->parentPath(), QStringLiteral("/document:s"));
    proxy->representedObject()->setQuotaBytesUsed(1234);
    EXPECT_EQ(proxy->fileSize(), 1234);
    proxy->setFileSize(99);
    EXPECT_EQ(proxy->fileSize(), 99);
    // The synchroniser's own path and parent are kept aside; the document's stay its own.
    proxy->setPath(QStringLiteral("/elsewhere/x"));
    proxy->setParentPath(QStringLiteral("/elsewhere"));
    // The dot in the title "Plan.v2" is not taken for an extension: the format is appended to the
    // full title, giving Plan.v2.pdf.
    EXPECT_EQ(proxy->path(), QStringLiteral("/document:s/Plan.v2.pdf"));
    EXPECT_EQ(proxy->parentPath(), QStringLiteral("/document:s"));
}

TEST_F(SyncFileTest, ACacheFormatChangeTouchesItsKindOnlyAndIsAnnouncedOnce)
{
    // One spreadsheet and one text document are registered, so a change meant for spreadsheets can
    // be seen to pass the other kind by.
    auto sheetEntry = GDataEntrySpreadsheetDoc::documentEntry();
    sheetEntry->setResourceID(QStringLiteral("spreadsheet:s"));
    sheetEntry->setTitleWithString(QStringLiteral("Budget"));
    const QGDocProxyPtr sheet = makeProxy(QStringLiteral("spreadsheet:s"), sheetEntry);
    const QGDocProxyPtr text = makeProxy(QStringLiteral("document:t"));
    // With nothing stored, every native document is kept as PDF.
    for (const QGDocProxyPtr &proxy : {sheet, text})
        EXPECT_EQ(dataLayer().localCacheFormatForDocument(proxy.get()), QStringLiteral("pdf"));
    EXPECT_EQ(QGDataLayer::localCacheFormatForGooglePresentations(), QStringLiteral("pdf"));

    QObject context;
    int notices = 0;
    // Only notices sent by this data layer are counted, and the observer is tied to the local
    // context object.
    NotificationCenter::defaultCenter().addObserver(&context, QGDataLayerLocalCacheFormatChangedNotificationName, &dataLayer(),
                                                    [&](const Notification &) { ++notices; });
    manager->calls.clear();
    dataLayer().setLocalCacheFormatForGoogleSpreadsheets(QStringLiteral("office"));
    EXPECT_EQ(notices, 1);
    EXPECT_EQ(QGDataLayer::localCacheFormatForGoogleSpreadsheets(), QStringLiteral("office"));
    // The setting names a family of formats, and the document turns it into its own extension:
    // "office" means xls for a spreadsheet.
    EXPECT_EQ(sheet->preferredFormat(), QStringLiteral("xls"));
    EXPECT_EQ(text->preferredFormat(), QStringLiteral("pdf"));
    EXPECT_EQ(manager->callsStartingWith(QStringLiteral("cancelPreparation")).size(), 1);
    // Only the spreadsheet left its place in the engine.
    EXPECT_EQ(manager->callsStartingWith(QStringLiteral("removeFromProvider")), QStringList{QStringLiteral("removeFromProvider spreadsheet:s")});

    // The format already in effect again: nothing leaves the engine, nothing is announced.
    manager->calls.clear();
    dataLayer().setLocalCacheFormatForGoogleSpreadsheets(QStringLiteral("office"));
    // No format was ever stored for documents, but "pdf" is what applies without a setting. The
    // comparison is thus with the format in effect, not with the stored value.
    dataLayer().setLocalCacheFormatForGoogleDocuments(QStringLiteral("pdf"));
    EXPECT_EQ(notices, 1);
    EXPECT_TRUE(manager->calls.isEmpty()) << manager->calls.join(QLatin1Char(',')).toStdString();

    // A registered default gives way to a stored setting.
    QGDataLayer::setDefaultLocalCacheFormatForGoogleSpreadsheets(QStringLiteral("html"));
    // The spreadsheets have "office" stored from above, so the new default "html" does not show.
    // Presentations have nothing stored and take their default.
    EXPECT_EQ(QGDataLayer::localCacheFormatForGoogleSpreadsheets(), QStringLiteral("office"));
    QGDataLayer::setDefaultLocalCacheFormatForGooglePresentations(QStringLiteral("html"));
    EXPECT_EQ(QGDataLayer::localCacheFormatForGooglePresentations(), QStringLiteral("html"));
}

TEST_F(SyncFileTest, ThePathFollowsEverythingItIsMadeOf)
{
    const QGDocProxyPtr text = makeProxy(QStringLiteral("document:p"), makeDocument(QStringLiteral("document:p"), QStringLiteral("Plan")));
    // A plain file is not a native document, so the format settings leave it alone and its
    // extension comes from the preferred format set on the proxy.
    auto fileEntry = GDataEntryFileDoc::documentEntry();
    fileEntry->setResourceID(QStringLiteral("file:f"));
    fileEntry->setTitleWithString(QStringLiteral("notes"));
    const QGDocProxyPtr file = makeProxy(QStringLiteral("file:f"), fileEntry);
    EXPECT_EQ(text->path(), QStringLiteral("/document:p/Plan.pdf"));

    // The rows build on each other and must stay in this order. The html set in the first row is
    // still in the later paths of the text document, and the last row leaves it as document:q,
    // which the checks after the loop rely on.
    const struct {
        const char *change;
        std::function<void()> apply;
        QGDocProxyPtr proxy;
        QString path;
    } cases[] = {
        {"the setting written directly", [] { UserDefaults::standard().setValue(QGLocalCacheFormatForGoogleDocuments, QStringLiteral("html")); },
         text, QStringLiteral("/document:p/Plan.html")},
        {"the title changed in place", [&] { text->representedObject()->setTitleWithString(QStringLiteral("Plan B")); }, text,
         QStringLiteral("/document:p/Plan B.html")},
        {"a new entry", [&] { text->switchRepresentedObject(makeDocument(QStringLiteral("document:p"), QStringLiteral("Final"))); }, text,
         QStringLiteral("/document:p/Final.html")},
        {"a preferred format", [&] { file->setPreferredFormat(QStringLiteral("txt")); }, file, QStringLiteral("/file:f/notes.txt")},
        {"another preferred format", [&] { file->setPreferredFormat(QStringLiteral("md")); }, file, QStringLiteral("/file:f/notes.md")},
        {"an entry under another identifier", [&] { text->switchRepresentedObject(makeDocument(QStringLiteral("document:q"), QStringLiteral("Final"))); },
         text, QStringLiteral("/document:q/Final.html")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.change);
        // Both worked out once before the change.
        c.proxy->path();
        // Asking for both paths beforehand matters: a path kept from this call and not renewed
        // after the change would be caught by the checks below.
        c.proxy->parentPath();
        c.apply();
        EXPECT_EQ(c.proxy->path(), c.path);
        // The document's own folder follows its path.
        EXPECT_EQ(c.proxy->parentPath(), c.path.left(c.path.lastIndexOf(QLatin1Char('/'))));
    }

    // Worked out again to the same path (a new entry of the same title and
    // identifier): the strings handed out before are the ones answered, so
    // their holders and the proxy keep one copy between them.
    const QString path = text->path();
    const QString parentPath = text->parentPath();
    text->switchRepresentedObject(makeDocument(QStringLiteral("document:q"), QStringLiteral("Final")));
    // The addresses of the character data are compared, since equal text would also hold for a
    // second copy. QString shares its data between copies, so equal addresses mean one common
    // buffer.
    EXPECT_EQ(text->path().constData(), path.constData());
    EXPECT_EQ(text->parentPath().constData(), parentPath.constData());
    // A new title under the same identifier changes the path but not the folder, so keeping the
    // old string must depend on the text being equal.
    text->switchRepresentedObject(makeDocument(QStringLiteral("document:q"), QStringLiteral("Final 2")));
    EXPECT_EQ(text->path(), QStringLiteral("/document:q/Final 2.html"));
    EXPECT_EQ(text->parentPath(), QStringLiteral("/document:q"));
}

} // namespace
