// The folder commands of the source list against the service: names asked
// with the string panel, the questions before deleting, and which row a
// command acts on.
#include "ConsoleFixture.h"

#include "app/QGFolderSourceItem.h"
#include "app/QGFoldersSourceGroup.h"
#include "app/QGFolderSourceRootItem.h"
#include "app/QGSharedFoldersSourceRootItem.h"
#include "docs-service/DocsAccount.h"
#include "docs-service/DocsItem.h"
#include "interfacekit/QCSourceView.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QMenu>

// Drives the console's folder commands in process and checks both sides of each: the questions put
// to the user and the resulting state of the service's store. SetUp seeds two own folders and one
// shared by another account, signs in and reloads the folder rows, so a test can select a row by
// name. A test then sets the `answer` callback, runs a command, reads the recorded modal requests
// and spins until the store shows the change. The answer must be set before the command that asks.
// Where nothing should change, the test first waits for outstanding requests, then compares the
// store or the write count.
class FolderActionsTest : public ConsoleFixture {
protected:
    void SetUp() override
    {
        ConsoleFixture::SetUp();
        // A fatal assertion in the base SetUp only returns from that function, so without this
        // check the seeding would go on with a half-built fixture.
        if (HasFatalFailure())
            return;
        projects = server.addFolder(email, QStringLiteral("Projects"));
        archive = server.addFolder(email, QStringLiteral("Archive"));
        // The shared folder is seeded before sign-in like the others, and it sits among the
        // account's own items, which is why folderTitles() lists it too.
        team = server.addSharedDocument(email, QStringLiteral("bob@cordwyn.test"), DocsService::Folder, QStringLiteral("Team"),
                                        QByteArray(), QStringLiteral("writer"));
        openSignedIn();
        ASSERT_FALSE(HasFatalFailure());
        // Builds the rows from the seeded folders; myFolder() and sharedFolder() look only at rows
        // that already exist.
        folders()->reloadData();
    }

    static QGFoldersSourceGroup *folders() { return qobject_cast<QGFoldersSourceGroup *>(console().foldersSourceGroup()); }

    // Looks at direct children only and returns the first folder row whose proxy has this name, or
    // null if there is none. Nested folders are not found.
    static QGFolderSourceItem *row(QObject *section, const QString &name)
    {
        for (QObject *child : qcSourceItem(section)->sourceViewChildren()) {
            auto *folder = qobject_cast<QGFolderSourceItem *>(child);
            if (folder && folder->folderProxy() && folder->folderProxy()->name() == name)
                return folder;
        }
        return nullptr;
    }
    static QGFolderSourceItem *myFolder(const QString &name) { return row(folders()->folderRootItem(), name); }
    static QGFolderSourceItem *sharedFolder(const QString &name) { return row(folders()->sharedFoldersRootItem(), name); }

    // The account's folders on the service, by title (trashed ones included).
    QStringList folderTitles(bool trashed = false)
    {
        QStringList out;
        for (const DocsItem *item : server.store().account(email)->items()) {
            if (item->isFolder() && item->trashed == trashed)
                out.append(item->title);
        }
        // Sorted so that comparisons with a literal list don't depend on the order of the store.
        out.sort();
        return out;
    }

    // Requests that change one item of the account (sign-in and the list's
    // own batched look-ups left out).
    int writes() const
    {
        int count = 0;
        for (const DocsService::RecordedRequest &request : server.requests()) {
            // Batch requests count as reading whatever their method, so a change sent through the
            // batch route would not show up in writes().
            const bool reading = request.method == "GET" || request.route == QLatin1String("clientlogin")
                || request.route == QLatin1String("batch");
            count += reading ? 0 : 1;
        }
        return count;
    }

    // Answers the string panel with `text`, every alert with its button `alertButton`.
    void answerPanelWith(const QString &text, int alertButton = 0)
    {
        // Captures by value because the callback runs later, when the arguments of this call are
        // gone. A panel is accepted with code 1 and the text; an alert gets the button index,
        // where 0 is the first button.
        answer = [text, alertButton](const QCModalRequest &request) {
            if (request.kind == QCModalRequest::Kind::Panel)
                return QCModalResponse{1, text};
            return QCModalResponse{alertButton, std::nullopt};
        };
    }


    // Selects the row in the source list.
    static void select(QObject *item) { console().sourceViewController()->setSelectedItem(item); }

    QString projects, archive, team;
};

TEST_F(FolderActionsTest, ANewFolderTakesTheNameGiven)
{
    answerPanelWith(QStringLiteral("New Folder"));
    console().createMasterFolder();
    ASSERT_EQ(panelTitles(), QStringList{QStringLiteral("Create New Folder")});
    // fieldText is what the panel offered before the answer, so this checks the suggested name and
    // not the reply.
    EXPECT_EQ(requests.first().fieldText, QStringLiteral("New Folder"));
    ASSERT_TRUE(spinUntil([this] { return folderTitles().contains(QStringLiteral("New Folder")); }));
    EXPECT_TRUE(alertTitles().isEmpty());
}

TEST_F(FolderActionsTest, BlankNamesCreateAndRenameNothing)
{
    select(myFolder(QStringLiteral("Projects")));
    const int before = writes();
    // A null string, spaces and a tab: a check for emptiness alone would let the last two through.
    for (const QString &blank : {QString(), QStringLiteral("   "), QStringLiteral("\t")}) {
        requests.clear();
        answerPanelWith(blank);
        console().createMasterFolder();
        console().createSubFolder();
        console().renameFolder();
        // One alert for each of the three commands, so a command that silently ignored a blank
        // name would fail here as well.
        EXPECT_EQ(alertTitles(), QStringList(3, QStringLiteral("No name given"))) << "name: '" << blank.toStdString() << "'";
    }
    // Lets anything sent by mistake reach the service first; otherwise the unchanged count could
    // merely mean it was read too early.
    ASSERT_TRUE(spinUntil(requestsAnswered));
    EXPECT_EQ(writes(), before);
    EXPECT_EQ(folderTitles(), (QStringList{QStringLiteral("Archive"), QStringLiteral("Projects"), QStringLiteral("Team")}));
}

TEST_F(FolderActionsTest, RenamingToTheSameNameSendsNothingAndANewNameReachesTheService)
{
    select(myFolder(QStringLiteral("Projects")));
    const int before = writes();
    answerPanelWith(QStringLiteral("Projects"));
    console().renameFolder();
    EXPECT_EQ(panelTitles(), QStringList{QStringLiteral("Rename 'Projects'")});
    EXPECT_EQ(requests.first().fieldText, QStringLiteral("Projects"));
    ASSERT_TRUE(spinUntil(requestsAnswered));
    EXPECT_EQ(writes(), before);

    answerPanelWith(QStringLiteral("Projects 2027"));
    console().renameFolder();
    // Looked up by the seeded ID, so creating a second folder with the new title would not pass.
    ASSERT_TRUE(spinUntil([this] { return server.item(email, projects)->title == QLatin1String("Projects 2027"); }));
}

TEST_F(FolderActionsTest, ASubFolderGoesInsideTheSelectedFolder)
{
    select(myFolder(QStringLiteral("Archive")));
    answerPanelWith(QStringLiteral("2026"));
    console().createSubFolder();
    EXPECT_EQ(panelTitles(), QStringList{QStringLiteral("Create new sub folder")});
    EXPECT_EQ(requests.first().fieldText, QStringLiteral("New sub folder"));
    ASSERT_TRUE(spinUntil([this] {
        for (const DocsItem *item : server.store().account(email)->items()) {
            // The parents must be exactly the selected folder; a copy also filed elsewhere would
            // never satisfy the wait.
            if (item->title == QLatin1String("2026"))
                return item->parents == QStringList{archive};
        }
        return false;
    }));
}

TEST_F(FolderActionsTest, DeletingOwnFolderWarnsThenTrashesIt)
{
    select(myFolder(QStringLiteral("Projects")));
    answerPanelWith(QString(), 1); // "Cancel" on the warning
    console().deleteFolder();
    EXPECT_EQ(alertTitles(), QStringList{QStringLiteral("Are you sure?")});
    ASSERT_TRUE(spinUntil(requestsAnswered));
    EXPECT_FALSE(server.item(email, projects)->trashed);

    // Drops the cancelled round's alert, so the next check sees one title and not two.
    requests.clear();
    answerPanelWith(QString(), 0);
    console().deleteFolder();
    EXPECT_EQ(alertTitles(), QStringList{QStringLiteral("Are you sure?")});
    ASSERT_TRUE(spinUntil([this] { return server.item(email, projects)->trashed; }));
}

TEST_F(FolderActionsTest, WithTheWarningSuppressedNothingIsAsked)
{
    UserDefaults::standard().setValue(QStringLiteral("QGSuppressFolderDeleteInformationAlert"), true);
    select(myFolder(QStringLiteral("Archive")));
    console().deleteFolder();
    ASSERT_TRUE(spinUntil([this] { return server.item(email, archive)->trashed; }));
    // Neither an alert nor a panel was recorded, although the folder did reach the trash.
    EXPECT_TRUE(requests.isEmpty());
}

TEST_F(FolderActionsTest, AFolderSharedWithMeIsRemovedNotTrashed)
{
    QGFolderSourceItem *shared = sharedFolder(QStringLiteral("Team"));
    ASSERT_NE(shared, nullptr);
    select(shared);
    // The buttons differ by question: 0 lets the general warning pass so that the second question
    // is reached, and 1 declines there.
    answer = [](const QCModalRequest &request) { // OK on the warning, then "No"
        return QCModalResponse{request.title == QLatin1String("Remove shared folder?") ? 1 : 0, std::nullopt};
    };
    console().deleteFolder();
    EXPECT_EQ(alertTitles(), (QStringList{QStringLiteral("Are you sure?"), QStringLiteral("Remove shared folder?")}));
    ASSERT_TRUE(spinUntil(requestsAnswered));
    // Still present in the account after declining.
    ASSERT_NE(server.item(email, team), nullptr);

    requests.clear();
    answerPanelWith(QString(), 0); // "Yes"
    console().deleteFolder();
    EXPECT_EQ(alertTitles(), (QStringList{QStringLiteral("Are you sure?"), QStringLiteral("Remove shared folder?")}));
    ASSERT_TRUE(spinUntil([this] { return !folderTitles().contains(QStringLiteral("Team")); }));
    // The wait above also ends if the folder was merely trashed, since folderTitles() skips
    // trashed items by default; this rules that out.
    EXPECT_FALSE(folderTitles(true).contains(QStringLiteral("Team"))) << "never in the user's trash";
}

TEST_F(FolderActionsTest, TheSourceMenuActsOnTheClickedRowNotTheSelection)
{
    // Selection and click are put on different rows, so acting on the wrong one shows up as
    // Projects being renamed.
    select(myFolder(QStringLiteral("Projects")));
    QCSourceView *view = console().sourceView();
    QGFolderSourceItem *clicked = myFolder(QStringLiteral("Archive"));
    const QModelIndex index = console().sourceViewController()->indexForItem(clicked);
    ASSERT_TRUE(index.isValid());
    // The row has to be inside the viewport, or its rectangle gives no usable point for the click.
    view->scrollTo(index);
    const QPoint point = view->visualRect(index).center();
    // The event is sent to the viewport, so the position is in viewport coordinates, with the
    // global one derived from it.
    QContextMenuEvent press(QContextMenuEvent::Mouse, point, view->viewport()->mapToGlobal(point));
    QApplication::sendEvent(view->viewport(), &press);
    ASSERT_EQ(view->clickedItem(), clicked);

    QMenu *menu = clicked->menuForEvent(QPoint());
    ASSERT_NE(menu, nullptr);
    QAction *rename = menu->findChild<QAction *>(QStringLiteral("renameFolder"));
    ASSERT_NE(rename, nullptr);
    // Emitted by hand so that handlers tied to the menu's opening have run before the enabled
    // state is read.
    emit menu->aboutToShow();
    EXPECT_TRUE(rename->isEnabled());
    menu->hide();
    answerPanelWith(QStringLiteral("Old things"));
    rename->trigger();
    EXPECT_EQ(panelTitles(), QStringList{QStringLiteral("Rename 'Archive'")});
    ASSERT_TRUE(spinUntil([this] { return server.item(email, archive)->title == QLatin1String("Old things"); }));
    EXPECT_EQ(server.item(email, projects)->title, QStringLiteral("Projects"));
}

TEST_F(FolderActionsTest, AFolderISharedAsksBeforeTrashingItForEveryone)
{
    DocsItem *item = server.item(email, projects);
    ASSERT_NE(item, nullptr);
    // Changes the service's item directly, so the client knows nothing of the new rule until
    // updateACLs() fetches it.
    item->acl.append(DocsAclRule{QStringLiteral("user"), QStringLiteral("bob@cordwyn.test"), QStringLiteral("writer"), 1});
    QGFolderSourceItem *row = myFolder(QStringLiteral("Projects"));
    ASSERT_NE(row, nullptr);
    const QGDocProxyPtr folder = row->folderProxy();
    folder->updateACLs();
    // Both conditions are needed: a feed must exist, and no update may still be running.
    ASSERT_TRUE(spinUntil([folder] { return folder->aclFeed() && !folder->updatingACLs(); }));
    ASSERT_TRUE(folder->isSharedByMe());
    select(row);

    // Cancel has to come first, because the second round really trashes the folder.
    for (const int button : {1, 0}) { // "Cancel", then "Trash for everyone"
        requests.clear();
        answer = [button](const QCModalRequest &request) {
            // Only the sharing question gets the varying button; the general warning is always
            // passed with 0.
            return QCModalResponse{request.title == QLatin1String("Trash shared folder?") ? button : 0, std::nullopt};
        };
        console().deleteFolder();
        EXPECT_EQ(alertTitles(), (QStringList{QStringLiteral("Are you sure?"), QStringLiteral("Trash shared folder?")}));
        if (button == 1) {
            ASSERT_TRUE(spinUntil(requestsAnswered));
            EXPECT_FALSE(server.item(email, projects)->trashed);
        }
    }
    ASSERT_TRUE(spinUntil([this] { return server.item(email, projects)->trashed; }));
}

TEST_F(FolderActionsTest, FolderCommandsOnOtherRowsDoNothing)
{
    select(categoryRow(QStringLiteral("StarredCategory")));
    const int before = writes();
    // A usable name is ready, so a panel opened by mistake would be accepted and lead to a rename
    // or a new folder instead of passing unnoticed.
    answerPanelWith(QStringLiteral("Renamed"));
    console().renameFolder();
    console().createSubFolder();
    console().deleteFolder();
    EXPECT_TRUE(requests.isEmpty());
    ASSERT_TRUE(spinUntil(requestsAnswered));
    EXPECT_EQ(writes(), before);
    // The commands must also be reported as disabled for this row, not just do nothing when
    // called.
    for (const char *action : {"renameFolder", "createSubFolder", "deleteFolder"})
        EXPECT_FALSE(console().validateMenuItem(QString::fromLatin1(action))) << action;
}
