// What the user starts on one document: the default action, opening online
// and locally, priority downloads, copies, trash (with the question for
// documents shared by their owner) and restore.
#include "RecordingDataLayerFixture.h"

#include "dataapi/GDataDefines.h"
#include "dataapi/GDataEntryACL.h"
#include "dataapi/GDataEntryFileDoc.h"
#include "dataapi/GDataEntryPDFDoc.h"
#include "dataapi/GDataFeedACL.h"
#include "dataapi/GDataServiceGoogleDocs.h"
#include "datalayer/QGDataEntryDocBaseProxy.h"
#include "datalayer/QGDataLayer.h"
#include "datalayer/QGEngineServerCommands.h"
#include "platform/AlertPresenter.h"
#include "platform/Workspace.h"

#include <QDir>
#include <QFile>
#include <QUrlQuery>

#include <gtest/gtest.h>

namespace {

// Starts actions on one document's proxy and checks where they end: in the browser, on the
// desktop, in a question, at the sync manager or at an engine. SetUp() puts recording handlers in
// place of the browser, the alerts and the desktop, and `answer` and `desktopOpens` decide what
// those handlers reply. document() builds an entry with the links the actions need, and
// makeLocal() gives it a file on disk. The records grow through a test, so tests with several
// cases clear what they compare before the action under test.
class UserActionsTest : public RecordingDataLayerFixture {
protected:
    void SetUp() override
    {
        RecordingDataLayerFixture::SetUp();
        AlertPresenter::setURLOpener([this](const QUrl &url) { browser << url; });
        // The whole alert is kept besides its title, so tests can also check which button is the
        // cautious one and what the user is told was not done.
        AlertPresenter::setPresenter([this](const Alert &alert) {
            alerts << alert.title;
            lastAlert = alert;
            return answer;
        });
        // Returning false from here plays a desktop that has no application for the file.
        Workspace::setHandler([this](Workspace::Action action, const QString &path) {
            (action == Workspace::Action::Open ? opened : selected) << path;
            return desktopOpens;
        });
    }

    // A document of the account of the entry's kind, with its page link.
    QGDocProxyPtr document(GDataEntryDocBasePtr entry, const QString &resourceID, const QString &title)
    {
        entry->setResourceID(resourceID);
        entry->setTitleWithString(title);
        // The user's own account as author makes the document theirs; the trash test swaps in
        // another author to get one shared by someone else.
        entry->setAuthors({GDataPerson(QStringLiteral("Alice"), kAccount)});
        const QString address = QStringLiteral("http://127.0.0.1:1/feeds/default/private/full/") + resourceID;
        entry->addLink(GDataLink(kGDataLinkRelSelf, QStringLiteral("application/atom+xml"), address));
        entry->addLink(GDataLink(kGDataLinkRelEdit, QStringLiteral("application/atom+xml"), address));
        // The page link already has a query, so sharing has to add its parameter to that query and
        // keep the id.
        entry->addLink(GDataLink(kGDataLinkRelAlternate, QStringLiteral("text/html"),
                                 QStringLiteral("http://127.0.0.1:1/doc?id=%1&hl=en").arg(resourceID)));
        // Trashing fetches the access list through this link before it deletes.
        entry->setFeedLinks({GDataLink(kGDataLinkRelACL, QString(), QStringLiteral("http://127.0.0.1:1/acl/") + resourceID)});
        return addDocumentProxy(entry);
    }

    // Writes a real file at the path the proxy itself names, so the document counts as having a
    // local copy. A failed ASSERT leaves this helper but not the calling test, which goes on.
    static void makeLocal(const QGDocProxyPtr &proxy)
    {
        const QString path = proxy->localPath();
        ASSERT_FALSE(path.isEmpty());
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The file is closed, and its bytes written out, when `file` goes out of scope on return.
        file.write("bytes");
    }

    bool desktopOpens = true;
    // The index of the button pressed. The default 0 picks the first one, which agrees to trash or
    // to choose an application, so a test for refusal must set another value.
    int answer = 0;
    QList<QUrl> browser;
    QStringList alerts;
    Alert lastAlert;
    QStringList opened;
    QStringList selected;
};

TEST_F(UserActionsTest, TheDefaultActionByKindNetworkAndLocalCopy)
{
    enum Kind { Native, Pdf, File };
    enum Outcome { Browser, LocalFile, Download, Nothing };
    // The rows spell out the rule. A native document goes to the browser when online, even with a
    // local copy; offline it opens the copy, or does nothing without one. The other kinds open
    // their local copy when they have one and otherwise ask for a download, even offline.
    struct Case {
        Kind kind;
        bool online;
        bool local;
        Outcome outcome;
    } cases[] = {
        {Native, true, false, Browser},   {Native, true, true, Browser},    {Native, false, true, LocalFile},
        {Native, false, false, Nothing},  {Pdf, true, false, Download},     {Pdf, true, true, LocalFile},
        {File, true, true, LocalFile},    {File, false, false, Download},
    };
    int n = 0;
    for (const Case &c : cases) {
        const QString id = QStringLiteral("document:case%1").arg(n++);
        // Each branch is converted to the base pointer, because the conditional operator needs one
        // common type.
        GDataEntryDocBasePtr entry = c.kind == Native ? GDataEntryDocBasePtr(GDataEntryStandardDoc::documentEntry())
                                     : c.kind == Pdf  ? GDataEntryDocBasePtr(GDataEntryPDFDoc::documentEntry())
                                                      : GDataEntryDocBasePtr(GDataEntryFileDoc::documentEntry());
        const QGDocProxyPtr proxy = document(entry, id, c.kind == File ? QStringLiteral("notes.txt") : QStringLiteral("Notes"));
        if (c.local)
            makeLocal(proxy);
        // Gives the document a transfer, so that moving it to the front has something to act on.
        manager->transfers.insert(id);
        online = c.online;
        browser.clear();
        opened.clear();
        manager->calls.clear();

        proxy->openAction();
        const std::string label = id.toStdString();
        EXPECT_EQ(!browser.isEmpty(), c.outcome == Browser) << label;
        EXPECT_EQ(opened, c.outcome == LocalFile ? QStringList{QFileInfo(proxy->localPath()).absoluteFilePath()} : QStringList()) << label;
        // Holds for the offline file as well: the wish to open it is noted although nothing can be
        // downloaded yet.
        EXPECT_EQ(proxy->openWhenDownloadCompletes(), c.outcome == Download) << label;
        // Opening the page in the browser does not count as a local view, and neither does a
        // download that has yet to finish.
        EXPECT_EQ(proxy->wasViewedByMeLocally(), c.outcome == LocalFile) << label;
        // Opening or downloading locally keeps the document in the library and puts its transfer first.
        const bool keeps = c.outcome == LocalFile || c.outcome == Download;
        EXPECT_EQ(proxy->syncOption(), keeps ? 2u : 0u) << label;
        // The 0 is the position the transfer is moved to, the front of the list. Browser and
        // Nothing outcomes must not touch the order.
        EXPECT_EQ(manager->callsStartingWith(QStringLiteral("moveTransfer")),
                  keeps ? QStringList{QStringLiteral("moveTransfer %1 0").arg(id)} : QStringList())
            << label;
    }
}

TEST_F(UserActionsTest, PagesOpenedInTheBrowserNeverCarryTheSignInToken)
{
    const QGDocProxyPtr proxy = document(GDataEntryStandardDoc::documentEntry(), QStringLiteral("document:a"), QStringLiteral("Plan"));
    // Set before anything is opened, so that a token slipping into a page address would be seen
    // below.
    dataLayer().docsService()->setAuthToken(QStringLiteral("secret-token"));
    proxy->openOnline();
    proxy->shareOnline();
    ASSERT_EQ(browser.size(), 2);
    EXPECT_EQ(browser.at(0), QUrl(QStringLiteral("http://127.0.0.1:1/doc?id=document:a&hl=en")));
    // Parsed rather than compared as text, so the order of the parameters does not matter.
    const QUrlQuery share(browser.at(1));
    EXPECT_EQ(share.queryItemValue(QStringLiteral("tab")), QStringLiteral("share"));
    EXPECT_EQ(share.queryItemValue(QStringLiteral("id")), QStringLiteral("document:a"));
    for (const QUrl &url : browser)
        EXPECT_FALSE(url.toString().contains(QStringLiteral("secret-token"))) << url.toString().toStdString();

    online = false;
    proxy->openOnline();
    proxy->shareOnline();
    // Still the two pages from before: offline, neither call opens anything.
    EXPECT_EQ(browser.size(), 2);
}

TEST_F(UserActionsTest, AFileWithoutApplicationMayBeOpenedWithAChosenProgram)
{
    const QGDocProxyPtr proxy = document(GDataEntryFileDoc::documentEntry(), QStringLiteral("file:a"), QStringLiteral("data.xyz"));
    makeLocal(proxy);
    // The failed open is what leads to the question about another application.
    desktopOpens = false;
    QStringList openedWith;
    Workspace::setOpenWithHandler([&](const QString &path, const QString &application) {
        // Keeps the file name without its folder, so the expected text does not depend on where
        // local copies are stored.
        openedWith << QFileInfo(path).fileName() + QLatin1Char(' ') + application;
        return true;
    });
    Workspace::setApplicationChooser([](const QString &) { return QStringLiteral("/bin/cat"); });

    answer = 1; // "Cancel"
    proxy->openLocally();
    // Stops the test here when no question was asked, since reading the first title would then be
    // out of range.
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts.at(0), QStringLiteral("There is no default application specified to open the file \"data.xyz\""));
    // Where nobody can be asked, the answer is "Cancel", and the user is told what was not opened.
    EXPECT_EQ(lastAlert.buttons.value(lastAlert.cautiousButton), QStringLiteral("Cancel"));
    EXPECT_TRUE(lastAlert.notDone.startsWith(QStringLiteral("“data.xyz” was not opened"))) << lastAlert.notDone.toStdString();
    EXPECT_TRUE(openedWith.isEmpty());
    EXPECT_FALSE(proxy->wasViewedByMeLocally());
    // Cancelling undoes the viewed mark's cause but not this: asking to open the document locally
    // keeps it in the library even when nothing was opened.
    EXPECT_EQ(proxy->syncOption(), 2u);

    answer = 0; // "Choose Application..."
    proxy->openLocally();
    EXPECT_EQ(openedWith, QStringList{QStringLiteral("data.xyz /bin/cat")});
    // Marked as viewed this time because the chosen program reported that it took the file.
    EXPECT_TRUE(proxy->wasViewedByMeLocally());
}

TEST_F(UserActionsTest, TrashingAskOnlyForDocumentsTheUserSharesAndDeletesOnlyWhenAgreed)
{
    // A question needs both ownership and at least two people. In the second row `answer` is 1,
    // yet the document is deleted, because nobody is asked. The last row shows that an answer
    // matching no button counts as a refusal.
    struct Case {
        bool ownedByMe;
        int people; // rules in the access list
        int answer;
        bool asks;
        bool deletes;
    } cases[] = {
        {true, 1, 0, false, true},  // not shared
        {false, 3, 1, false, true}, // shared with the user by someone else
        {true, 2, 1, true, false},  // shared by the user, "Cancel"
        {true, 2, 0, true, true},   // shared by the user, "Trash for everyone"
        {true, 2, -1000, true, false}, // shared by the user, the question's window gone without a button
    };
    int n = 0;
    for (const Case &c : cases) {
        const QString id = QStringLiteral("document:t%1").arg(n++);
        const QGDocProxyPtr proxy = document(GDataEntryStandardDoc::documentEntry(), id, QStringLiteral("Plan"));
        if (!c.ownedByMe)
            proxy->representedObject()->setAuthors({GDataPerson(QStringLiteral("Bob"), QStringLiteral("bob@x.test"))});
        alerts.clear();
        manager->calls.clear();
        answer = c.answer;
        proxy->downloadAclsAndDelete();
        auto feed = GDataFeedACL::feed();
        // The first person is the owner and the rest are readers: 2 people give p0 as owner and p1
        // as reader, the smallest list that counts as shared.
        for (int i = 0; i < c.people; ++i)
            feed->addEntry(GDataEntryACL::ACLEntryWithScope(kGDataScopeTypeUser, QStringLiteral("p%1@x.test").arg(i),
                                                            i == 0 ? kGDataRoleOwner : kGDataRoleReader));
        // The trash has just asked for the list, so its fetch is the latest call; the kind is
        // checked before the callback is used.
        auto &call = service->calls.last();
        ASSERT_EQ(call.kind, QStringLiteral("acl"));
        std::exchange(call.aclCallback, nullptr)(feed, {});
        EXPECT_EQ(alerts, c.asks ? QStringList{QStringLiteral("Trash shared file?")} : QStringList()) << id.toStdString();
        if (c.asks) {
            EXPECT_EQ(lastAlert.buttons.value(lastAlert.cautiousButton), QStringLiteral("Cancel"));
            EXPECT_TRUE(lastAlert.notDone.startsWith(QStringLiteral("“Plan” was not moved to the trash"))) << lastAlert.notDone.toStdString();
        }
        EXPECT_EQ(manager->callsStartingWith(QStringLiteral("delete")),
                  c.deletes ? QStringList{QStringLiteral("delete %1 1").arg(id)} : QStringList())
            << id.toStdString();
    }
}

TEST_F(UserActionsTest, AFailedAccessListFetchTrashesNothing)
{
    const QGDocProxyPtr proxy = document(GDataEntryStandardDoc::documentEntry(), QStringLiteral("document:a"), QStringLiteral("Plan"));
    proxy->downloadAclsAndDelete();
    // A null list with an error plays the failed fetch. Without a list nobody can tell whether
    // others would lose the document, so no delete may follow.
    std::exchange(service->calls.last().aclCallback, nullptr)(nullptr, serviceError(500));
    EXPECT_TRUE(manager->callsStartingWith(QStringLiteral("delete")).isEmpty());
    // Posted twice: the fetch's own failure (background) and the user's failed trash.
    QList<int> levels;
    for (const auto &posted : manager->posted)
        levels << posted.level;
    // Looks for the user's level among the posts rather than comparing the whole list, so the
    // background post's level and the order are left open.
    EXPECT_TRUE(levels.contains(1));
}

TEST_F(UserActionsTest, RestoreIsIgnoredWhileOneRunsAndCopiesPostTheirFailure)
{
    const QGDocProxyPtr proxy = document(GDataEntryStandardDoc::documentEntry(), QStringLiteral("document:a"), QStringLiteral("Plan"));
    proxy->restoreFromTrash();
    // Set by hand to play a restore under way. The call before it reached the manager and the one
    // after it must not, which leaves one entry.
    proxy->setRestoringFromTrash(true);
    proxy->restoreFromTrash();
    EXPECT_EQ(manager->callsStartingWith(QStringLiteral("restore")), QStringList{QStringLiteral("restore document:a")});

    const QGDocProxyPtr folder = addDocumentProxy(makeFolder(QStringLiteral("folder:f")));
    proxy->createAsNewGoogleDocumentInFolder(folder);
    EXPECT_TRUE(manager->posted.isEmpty());
    // Set between the two copies: the first succeeds and posts nothing, so the single post below
    // belongs to the second.
    manager->copyError = QCError(kGDataServiceErrorDomain, 500);
    proxy->createAsNewOfficeDocumentInFolder(folder);
    EXPECT_EQ(manager->callsStartingWith(QStringLiteral("googleCopy")), QStringList{QStringLiteral("googleCopy document:a folder:f (converted)")});
    EXPECT_EQ(manager->callsStartingWith(QStringLiteral("officeCopy")), QStringList{QStringLiteral("officeCopy document:a folder:f (new)")});
    ASSERT_EQ(manager->posted.size(), 1);
    EXPECT_EQ(manager->posted.at(0).level, 1);
    EXPECT_EQ(manager->posted.at(0).userInfo.value(QCErrorMessageKey).toString(), QStringLiteral("Creating new Office document failed."));
}

TEST_F(UserActionsTest, RemoteModeSendsTrashAndRestoreToTheEngine)
{
    // Records deletes and undeletes in one list, so their order is checked along with the ids.
    struct Engine : QGEngineServerCommands {
        QStringList sent;
        bool docListFeedPostLinkAvailable() override { return false; }
        void deleteDocumentWithResourceID(const QString &id) override { sent << QStringLiteral("delete ") + id; }
        void undeleteDocumentWithResourceID(const QString &id) override { sent << QStringLiteral("undelete ") + id; }
        void removeTransferForDocumentWithResourceID(const QString &) override {}
        void removeTransferForDocumentWithActivityID(const QString &) override {}
    } engine;
    const QGDocProxyPtr proxy = document(GDataEntryStandardDoc::documentEntry(), QStringLiteral("document:a"), QStringLiteral("Plan"));
    QGDataLayer::setIsRemoteDataLayer(true);
    QGDataLayer::setServerProxySource([&engine] { return &engine; });
    proxy->deleteDocument();
    // The flag that stops a second restore in local mode must not stop this one: in remote mode
    // the request still goes to the engine.
    proxy->setRestoringFromTrash(true);
    proxy->restoreFromTrash();
    // Taken back before the test returns, while the engine on this stack still exists.
    QGDataLayer::setServerProxySource(nullptr);
    QGDataLayer::setIsRemoteDataLayer(false);
    EXPECT_EQ(engine.sent, (QStringList{QStringLiteral("delete document:a"), QStringLiteral("undelete document:a")}));
}

} // namespace
