// The document table's context-menu actions, each read back from the
// service (or the document's saved options) once it has run.
#include "DocListFixture.h"

#include "app/QGOperationProgressPanelController.h"
#include "interfacekit/NSAlertCheckbox.h"

#include <QAction>

// Runs context-menu actions through the real controller and reads the outcome back from a test
// service. A test opens the account's documents, sets a selection, and lets `choose` click a row
// and trigger the menu item. The click and the selection are set apart, because some actions cover
// the whole selection and others just the clicked row. Effects on the service are mostly awaited
// with `spinUntil`, since requests finish after the trigger returns. Modal panels are answered by
// `answer` and recorded in `requests`, which a test clears when it needs to judge one round alone.
class DocListActionsTest : public DocListFixture {
protected:
    // Chooses the item from the context menu of a click on `clicked`.
    static void choose(const QString &action, const QString &clicked)
    {
        clickOn(clicked);
        QAction *item = menuItem(action);
        // A failed ASSERT leaves just this helper, not the test that called it, so callers check
        // `HasFatalFailure()` straight after.
        ASSERT_NE(item, nullptr) << action.toStdString();
        ASSERT_TRUE(item->isEnabled()) << action.toStdString();
        item->trigger();
        // Ends the click, so that later calls to `selectedDocuments()` go back to the table's
        // selection instead of this row.
        controller()->setClickedRow(-1);
    }

    // An item of the account, not in the trash, whose title starts with `title`.
    const DocsItem *liveItemTitled(const QString &title)
    {
        // The store is read afresh on each call, so this can be polled inside `spinUntil`. Null
        // means either no such account or no match yet.
        const DocsAccount *account = server.store().account(email);
        if (!account)
            return nullptr;
        for (const DocsItem *item : account->items()) {
            // A prefix match lets a caller leave out an extension: "Plan (new)" finds a title
            // ending in ".doc". A short prefix such as "Plan" matches the original and its copy
            // alike, and the first one found is returned.
            if (!item->trashed && item->title.startsWith(title))
                return item;
        }
        return nullptr;
    }

    // Requests that reached the service for the document by this method.
    int requestsFor(const QString &resourceID, const QByteArray &method) const
    {
        int count = 0;
        for (const DocsService::RecordedRequest &request : server.requests()) {
            // The path is percent-decoded first, so an ID whose characters were escaped in the
            // request still matches.
            if (request.method == method && QUrl::fromPercentEncoding(request.path.toUtf8()).contains(resourceID))
                ++count;
        }
        return count;
    }
};

TEST_F(DocListActionsTest, StarringAMixedSelectionStarsEveryDocument)
{
    openAndShowAll();
    ASSERT_FALSE(HasFatalFailure());
    select({plan, starred, deck});
    // The click lands on the document that already has a star. An action that toggled by the
    // clicked document would unstar it here; the mixed selection has to mean "star" for all three.
    choose(QStringLiteral("starredMenuAction"), starred);
    ASSERT_FALSE(HasFatalFailure());
    // The wait covers the two documents that have to change. The third was starred from the start,
    // so it is checked afterwards for having stayed so.
    ASSERT_TRUE(spinUntil([this] { return serverItem(plan)->starred && serverItem(deck)->starred; }));
    EXPECT_TRUE(serverItem(starred)->starred);
    clickOn(plan);
    // `plan` lies within the selection of three, so the title is worked out over all of them: with
    // none left unstarred it turns to "Unstar".
    EXPECT_EQ(controller()->validateMenuItem(QStringLiteral("starredMenuAction")).title, QStringLiteral("Unstar"));
}

TEST_F(DocListActionsTest, HidingHoldsTheOperationPanelUntilTheServiceHasThem)
{
    openAndShowAll();
    ASSERT_FALSE(HasFatalFailure());
    select({plan, deck});
    // The panel's run returns once the last hide request has left the queue.
    choose(QStringLiteral("hiddenMenuAction"), deck);
    ASSERT_FALSE(HasFatalFailure());
    // Read without a wait on purpose: the hide requests must be finished by the time `choose`
    // returns, and a `spinUntil` here would hide an action that came back early.
    EXPECT_TRUE(serverItem(plan)->hidden);
    EXPECT_TRUE(serverItem(deck)->hidden);
    EXPECT_FALSE(QGOperationProgressPanelController::sharedOperationPanel().progressActive());
    EXPECT_EQ(QGDataEntryDocBaseProxy::numberOfAllQueuedRequestsWithIdentifier(QStringLiteral("hideRequest")), 0);
    bool panelShown = false;
    // The panel's message counts whether it was recorded as the request's text or as its title.
    for (const QCModalRequest &request : std::as_const(requests))
        panelShown = panelShown || request.text == QStringLiteral("Hiding files...") || request.title == QStringLiteral("Hiding files...");
    EXPECT_TRUE(panelShown);
}

TEST_F(DocListActionsTest, RenameSendsOnlyANewNonBlankName)
{
    openAndShowAll();
    ASSERT_FALSE(HasFatalFailure());
    select({plan});
    const struct {
        const char *typed;
        const char *nameAfter;
        QStringList alerts;
    } cases[] = {
        {"   ", "Plan", {QStringLiteral("No name given")}},
        {"", "Plan", {QStringLiteral("No name given")}},
        {"Plan", "Plan", {}},
        {"Plan B", "Plan B", {}},
    };
    for (const auto &c : cases) {
        requests.clear();
        const QString typed = QString::fromUtf8(c.typed);
        // `typed` is captured by value, as `answer` is a member and outlives this round of the
        // loop. Requests other than the name panel get a default response, so the "No name given"
        // alert is simply dismissed.
        answer = [typed](const QCModalRequest &request) {
            return request.identifier == QLatin1String("StringInputPanel") ? QCModalResponse{1, typed} : QCModalResponse{};
        };
        // Counted anew for each case, so that the comparison below sees just the requests of this
        // round.
        const int putsBefore = requestsFor(plan, "PUT");
        choose(QStringLiteral("renameMenuAction"), plan);
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_FALSE(requests.isEmpty());
        EXPECT_EQ(requests.first().title, QStringLiteral("Rename Document"));
        EXPECT_EQ(alertTitles(), c.alerts) << c.typed;
        const QString expected = QString::fromUtf8(c.nameAfter);
        // In the first three cases the title is "Plan" already and the wait ends at once. "Plan B"
        // is the case that really waits for the service.
        ASSERT_TRUE(spinUntil([&] { return serverItem(plan)->title == expected; })) << c.typed;
        if (expected == QLatin1String("Plan")) {
            // Two checks are needed to show that nothing was sent: this one finds a rename still
            // in the queue, the count below finds one that has reached the service.
            EXPECT_FALSE(proxy(plan)->hasRequestWithIdentifier(QStringLiteral("renameRequest"))) << c.typed;
            EXPECT_EQ(requestsFor(plan, "PUT"), putsBefore) << c.typed;
        }
    }
}

TEST_F(DocListActionsTest, RemovingFromAFolderTakesOnlyTheClickedDocumentOut)
{
    openSignedIn();
    ASSERT_FALSE(HasFatalFailure());
    showFolder(projects);
    ASSERT_FALSE(HasFatalFailure());
    select({kickoff, roadmap});
    // Both documents are selected and the click is inside the selection, which for starring would
    // mean both. Removing from a folder has to narrow itself to the clicked row.
    choose(QStringLiteral("removeFromFolderMenuAction"), roadmap);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(spinUntil([this] { return !serverItem(roadmap)->parents.contains(projects); }));
    EXPECT_FALSE(serverItem(roadmap)->trashed) << "out of the folder, not deleted";
    EXPECT_TRUE(serverItem(kickoff)->parents.contains(projects)) << "the rest of the selection stays";
    EXPECT_EQ(requestsFor(kickoff, "DELETE"), 0);
}

TEST_F(DocListActionsTest, OpenOpensOnlyTheClickedDocument)
{
    openAndShowAll();
    ASSERT_FALSE(HasFatalFailure());
    select({plan, budget, deck});
    choose(QStringLiteral("openMenuAction"), budget);
    ASSERT_FALSE(HasFatalFailure());
    // Comparing the whole list rules out the other two selected documents and also a second
    // opening of `budget`.
    EXPECT_EQ(openedURLs, QList<QUrl>{proxy(budget)->authenticatedOnlineURL()});
}

TEST_F(DocListActionsTest, ActionsHitTheClickedDocumentWhenTheListChangesUnderThem)
{
    openAndShowAll();
    ASSERT_FALSE(HasFatalFailure());
    select({deck});
    // A new list between the click and the choice.
    clickOn(plan);
    const int clickedRow = rowOf(plan);
    shiftRowsDown(QStringLiteral("Newest"));
    const QGDocProxyPtr nowAtClickedRow = model()->documentAtRow(clickedRow);
    // If the row still held `plan`, an action that went by row number would pass too, and the test
    // would prove nothing.
    ASSERT_NE(nowAtClickedRow, proxy(plan));
    // The item is triggered directly, since `choose` would click `plan` again at its new row and
    // lose the stale click under test.
    QAction *star = menuItem(QStringLiteral("starredMenuAction"));
    ASSERT_TRUE(star && star->isEnabled());
    star->trigger();
    controller()->setClickedRow(-1);
    ASSERT_TRUE(spinUntil([this] { return serverItem(plan)->starred; }));
    EXPECT_FALSE(nowAtClickedRow->isStarred());
    EXPECT_FALSE(serverItem(deck)->starred);

    // A new list while the sharing explanation is up.
    answer = [](const QCModalRequest &) {
        // The list moves while the alert waits for its answer, so the code after the alert must
        // have held on to the document rather than its row.
        shiftRowsDown(QStringLiteral("Newer Still"));
        return QCModalResponse{};
    };
    choose(QStringLiteral("shareMenuAction"), plan);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(alertTitles(), QStringList{QStringLiteral("Share Online")});
    EXPECT_EQ(openedURLs, QList<QUrl>{proxy(plan)->shareOnlineURL()});
}

TEST_F(DocListActionsTest, UndeleteRestoresTrashedDocuments)
{
    openSignedIn();
    ASSERT_FALSE(HasFatalFailure());
    showCategory(QStringLiteral("TrashCategory"));
    select({oldDraft, oldSheet});
    // The same action name serves both ways: on trashed documents "deleteMenuAction" restores
    // them.
    choose(QStringLiteral("deleteMenuAction"), oldDraft);
    ASSERT_FALSE(HasFatalFailure());
    // A restore brings back a copy made from the export and lets the trashed original go.
    ASSERT_TRUE(spinUntil([this] {
        // Both halves matter: the copies must be live and the originals gone. Waiting for the
        // copies alone could stop between the two steps of a restore.
        return liveItemTitled(QStringLiteral("Old Draft")) && liveItemTitled(QStringLiteral("Old Sheet")) && !serverItem(oldDraft)
            && !serverItem(oldSheet);
    }));
    EXPECT_TRUE(alertTitles().isEmpty()) << "restoring asks nothing";
}

TEST_F(DocListActionsTest, RestoringLeavesDocumentsOutsideTheTrashAlone)
{
    openSignedIn();
    ASSERT_FALSE(HasFatalFailure());
    // A selection of a live and a trashed document.
    model()->setDocuments({proxy(plan), proxy(oldDraft)});
    select({plan, oldDraft});
    clickOn(oldDraft);
    // Confirms that the click took in the whole selection, so that the live document really is
    // handed to the restore below.
    ASSERT_EQ(controller()->selectedDocuments().size(), 2);
    // Called by name instead of through `choose`, so the menu item's enabling plays no part and
    // the action itself has to pass over the live document.
    ASSERT_TRUE(controller()->performMenuAction(QStringLiteral("restoreSelectedDocuments")));
    controller()->setClickedRow(-1);
    EXPECT_FALSE(proxy(plan)->restoringFromTrash());
    ASSERT_TRUE(spinUntil([this] { return liveItemTitled(QStringLiteral("Old Draft")) && !serverItem(oldDraft); }));
    // The live document was neither copied nor let go.
    ASSERT_NE(serverItem(plan), nullptr);
    EXPECT_FALSE(serverItem(plan)->trashed);
    int plans = 0;
    // Trashed items are counted as well, so a copy of `plan` would raise the count to 2 wherever
    // it ended up.
    for (const DocsItem *item : server.store().account(email)->items())
        plans += item->title.startsWith(QLatin1String("Plan")) ? 1 : 0;
    EXPECT_EQ(plans, 1);
    EXPECT_EQ(requestsFor(plan, "DELETE"), 0);
}

TEST_F(DocListActionsTest, CreateAsNewWordDocumentAddsAConvertedCopy)
{
    openAndShowAll();
    ASSERT_FALSE(HasFatalFailure());
    select({plan});
    clickOn(plan);
    ASSERT_EQ(controller()->validateMenuItem(QStringLiteral("createAsNewDocumentMenuItem")).title,
              QStringLiteral("Create as New Word Document"));
    choose(QStringLiteral("createAsNewDocumentMenuItem"), plan);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(alertTitles(), QStringList{QStringLiteral("Create new file?")});
    // A lambda rather than a stored pointer, because the item does not exist until the service has
    // taken the conversion.
    const auto copy = [this] { return liveItemTitled(QStringLiteral("Plan (new)")); };
    ASSERT_TRUE(spinUntil([&] { return copy() != nullptr; }));
    EXPECT_EQ(copy()->kind, QStringLiteral("file")) << "an Office file, not a native document";
    EXPECT_TRUE(copy()->title.endsWith(QLatin1String(".doc"))) << copy()->title.toStdString();
    EXPECT_FALSE(serverItem(plan)->trashed) << "the original stays";
}

TEST_F(DocListActionsTest, KeepInSyncThenStopSyncingSetsTheDocumentsSyncOption)
{
    openAndShowAll();
    ASSERT_FALSE(HasFatalFailure());
    select({manual});
    clickOn(manual);
    ASSERT_EQ(controller()->validateMenuItem(QStringLiteral("syncMenuAction")).title, QStringLiteral("Keep in Sync"));
    choose(QStringLiteral("syncMenuAction"), manual);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(proxy(manual)->syncOption(), unsigned(QGDataEntryDocBaseProxy::SyncOptionAlways));
    // The option is also written to the document's saved properties, where "Keep in Sync" is
    // stored as 2.
    EXPECT_EQ(proxy(manual)->persistentPropertyForKey(QStringLiteral("syncOption")).toInt(), 2);
    ASSERT_TRUE(spinUntil([this] { return proxy(manual)->isLocal(); })) << "kept in the library";

    // `choose` has cleared the click, and validation without a clicked row disables the item, so
    // the row is clicked again.
    clickOn(manual);
    ASSERT_EQ(controller()->validateMenuItem(QStringLiteral("syncMenuAction")).title, QStringLiteral("Stop Syncing"));
    choose(QStringLiteral("syncMenuAction"), manual);
    ASSERT_FALSE(HasFatalFailure());
    // Stopping returns the document to the general policy; it does not set a separate "off"
    // option.
    EXPECT_EQ(proxy(manual)->syncOption(), unsigned(QGDataEntryDocBaseProxy::SyncOptionFollowPolicy));
}

TEST_F(DocListActionsTest, SharingExplainsOnceTheBoxIsTickedAndCancelStops)
{
    openAndShowAll();
    ASSERT_FALSE(HasFatalFailure());
    select({plan});
    // Cancel with the box ticked: nothing opens, and the explanation is not shown again.
    answer = [](const QCModalRequest &request) {
        if (request.kind == QCModalRequest::Kind::Alert) {
            // The answer runs while the alert is still alive, so its box can be found among the
            // top-level widgets and ticked as a user would.
            for (QWidget *widget : QApplication::topLevelWidgets()) {
                auto *alert = qobject_cast<NSAlertCheckbox *>(widget);
                if (alert && alert->checkbox())
                    alert->checkbox()->setChecked(true);
            }
        }
        return QCModalResponse{1, std::nullopt};
    };
    choose(QStringLiteral("shareMenuAction"), plan);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(alertTitles(), QStringList{QStringLiteral("Share Online")});
    EXPECT_TRUE(openedURLs.isEmpty());
    // The tick is saved although the alert was cancelled, which is what makes the second round
    // silent.
    EXPECT_TRUE(UserDefaults::standard().boolForKey(QGDocListController::SuppressSharingInfoAlertKey));

    requests.clear();
    choose(QStringLiteral("shareMenuAction"), plan);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(alertTitles().isEmpty());
    // The cancelling `answer` is still installed. The address opens all the same because no alert
    // comes up to be cancelled.
    EXPECT_EQ(openedURLs, QList<QUrl>{proxy(plan)->shareOnlineURL()});
}
