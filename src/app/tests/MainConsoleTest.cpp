// The console signed in to a small account: which documents each source row
// shows, the search beside the row's filter, drops of files, and trashing.
#include "ConsoleFixture.h"

#include "app/QGConsoleImages.h"
#include "app/QGDisplayedDocsModel.h"
#include "app/QGFolderSourceItem.h"
#include "app/QGItemListSourceItem.h"
#include "app/QGItemsSourceRootItem.h"
#include "app/QGOperationProgressPanelController.h"
#include "app/QGPasteboardTypes.h"
#include "dataapi/GDataEntryFileDoc.h"
#include "datalayer/QGDataEntryDocBaseProxy.h"
#include "docs-service/DocsItem.h"
#include "interfacekit/QCDragDelegateTableView.h"
#include "interfacekit/QCDragDelegateView.h"
#include "interfacekit/QCSidebarViewController.h"
#include "interfacekit/QCSplitView.h"
#include "interfacekit/QCSplitViewFooter.h"
#include "platform/BundleInfo.h"
#include "platform/DelayedPerform.h"
#include "platform/NotificationCenter.h"
#include "platform/tests/EventLoopWait.h"

#include <QApplication>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QLabel>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include <functional>
#include <memory>

// Fills the account on the local service before a test signs in, so the first list a test fetches
// already holds these documents. Tests then select source rows and compare the resource IDs shown
// with the ones kept here. A test that needs more documents on the service adds them before
// openSignedIn().
class MainConsoleTest : public ConsoleFixture {
protected:
    void SetUp() override
    {
        ConsoleFixture::SetUp();
        // A failed ASSERT in the base SetUp returns from that function alone, so without this
        // check the lines below would use a server that may not have started.
        if (HasFatalFailure())
            return;
        // Owner of the shared items. They separate "Owned by Me" from "Shared with Me".
        const QString bob = QStringLiteral("bob@cordwyn.test");
        // "Plan" and "Shared Plan" both match the search for "plan", but just the first belongs to
        // the account, so the same search gives two documents in one row and one in another.
        plan = server.addDocument(email, DocsService::Document, QStringLiteral("Plan"), "plan");
        budget = server.addDocument(email, DocsService::Spreadsheet, QStringLiteral("Budget"), "a,b\n1,2\n");
        deck = server.addDocument(email, DocsService::Presentation, QStringLiteral("Deck"), "deck");
        // A PDF is added like the Google kinds but is expected among the other files, together
        // with the text file and the archive.
        manual = server.addDocument(email, DocsService::Pdf, QStringLiteral("Manual.pdf"), "%PDF-1.4\n");
        report = server.addFile(email, QStringLiteral("Report.doc"), QStringLiteral("application/msword"), "doc");
        numbers = server.addFile(email, QStringLiteral("Numbers.xlsx"), QStringLiteral("application/vnd.ms-excel"), "xlsx");
        notes = server.addFile(email, QStringLiteral("notes.txt"), QStringLiteral("text/plain"), "notes");
        archive = server.addFile(email, QStringLiteral("archive.zip"), QStringLiteral("application/zip"), "zip");
        sharedPlan = server.addSharedDocument(email, bob, DocsService::Document, QStringLiteral("Shared Plan"), "shared",
                                              QStringLiteral("writer"));
        // The accents matter: the search tests look for this title as "RESUME".
        starred = server.addDocument(email, DocsService::Document, QStringLiteral("Résumé draft"), "star");
        server.setLabel(email, starred, QStringLiteral("starred"), true);
        // The hidden and the trashed document are missing from the set of visible documents and
        // must turn up in their own rows.
        hidden = server.addDocument(email, DocsService::Document, QStringLiteral("Hidden Note"), "hidden");
        server.setLabel(email, hidden, QStringLiteral("hidden"), true);
        trashed = server.addDocument(email, DocsService::Document, QStringLiteral("Old Draft"), "old");
        server.setTrashed(email, trashed, true);
        folderA = server.addFolder(email, QStringLiteral("Projects"));
        // The ID of a folder is needed as the parent of what goes in it, so each folder is added
        // before its contents. The second folder lies inside the first, with one spreadsheet of
        // its own.
        inA = server.addDocument(email, DocsService::Document, QStringLiteral("Kickoff"), "a", {folderA});
        folderB = server.addFolder(email, QStringLiteral("Archive 2025"), {folderA});
        inB = server.addDocument(email, DocsService::Spreadsheet, QStringLiteral("Old Budget"), "b", {folderB});
        sharedFolder = server.addSharedDocument(email, bob, DocsService::Folder, QStringLiteral("Team"), QByteArray(),
                                                QStringLiteral("writer"));
        inShared = server.addSharedDocument(email, bob, DocsService::Document, QStringLiteral("Team Notes"), "team",
                                            QStringLiteral("writer"));
        // The call above takes no parent, so the document is put in the shared folder by changing
        // the service's item directly.
        if (DocsItem *item = server.item(email, inShared))
            item->parents = {sharedFolder};
    }

    // Resource IDs as the service returned them. The same IDs find the documents in the data layer
    // after signing in.
    QString plan, budget, deck, manual, report, numbers, notes, archive, sharedPlan, starred, hidden, trashed;
    QString folderA, inA, folderB, inB, sharedFolder, inShared;
};

TEST_F(MainConsoleTest, EachSourceRowShowsItsDocuments)
{
    openSignedIn();
    ASSERT_FALSE(HasFatalFailure());
    // Thirteen documents. The hidden one, the trashed one and the three folders are left out, so a
    // folder listed among the documents would fail the first case.
    const QSet<QString> visible = {plan, budget, deck, manual, report, numbers, notes, archive, sharedPlan, starred, inA, inB, inShared};
    const struct {
        const char *category;
        QSet<QString> expected;
    } cases[] = {
        {"AllFilesCategory", visible},
        {"GoogleDocsSpreadsheetsCategory", {budget, inB}},
        {"OfficeFilesCategory", {report, numbers}},
        {"OtherFilesCategory", {manual, notes, archive}},
        {"OwnedByMeCategory", visible - QSet<QString>{sharedPlan, inShared}},
        {"SharedWithMeCategory", {sharedPlan, inShared}},
        {"StarredCategory", {starred}},
        {"HiddenCategory", {hidden}},
        {"TrashCategory", {trashed}},
    };
    for (const auto &c : cases) {
        QGItemListSourceItem *row = categoryRow(QString::fromLatin1(c.category));
        ASSERT_NE(row, nullptr) << c.category;
        console().sourceViewController()->setSelectedItem(row);
        EXPECT_EQ(shownIDs(), c.expected) << c.category;
    }

    // Folder rows: the nested folder below its parent, the shared folder in its section.
    const QGDocProxyPtr nested = dataLayer().docProxyWithResourceID(folderB);
    const QGDocProxyPtr team = dataLayer().docProxyWithResourceID(sharedFolder);
    ASSERT_TRUE(nested && team);
    // Reloaded so that the source list has rows for the fetched folders before they are looked up.
    console().sourceViewController()->reloadData();
    // The nested folder is expected to show its own spreadsheet and not "Kickoff", which lies in
    // the parent. The sets are written out with their type so that both pairs have the same type,
    // as the braced list requires.
    for (const auto &[folder, expected] : {std::pair{nested, QSet<QString>{inB}}, std::pair{team, QSet<QString>{inShared}}}) {
        QObject *row = console().folderSourceItemForFolderProxy(folder);
        ASSERT_NE(row, nullptr) << folder->name().toStdString();
        console().sourceViewController()->setSelectedItem(row);
        EXPECT_EQ(shownIDs(), expected) << folder->name().toStdString();
    }
}

TEST_F(MainConsoleTest, HiddenCategoriesAreLeftOutOfTheSourceList)
{
    // Stored before the sign-in so that it is in place when the source list is built.
    UserDefaults::standard().setValue(QStringLiteral("QGSourceViewHiddenCategories"),
                                      QVariantMap{{QStringLiteral("GoogleDocsCategory"), true}});
    openSignedIn();
    ASSERT_FALSE(HasFatalFailure());
    console().sourceViewController()->reloadData();
    QStringList shown;
    for (int row = 0; row < console().sourceViewController()->numberOfRows(); ++row) {
        // Rows of other kinds, for which the cast gives null, are passed over; category rows are
        // collected by identifier.
        if (auto *item = qobject_cast<QGItemListSourceItem *>(console().sourceViewController()->itemAtRow(row)))
            shown.append(item->sourceItemCategoryIdentifier());
    }
    EXPECT_TRUE(shown.contains(QStringLiteral("AllFilesCategory")));
    EXPECT_FALSE(shown.contains(QStringLiteral("GoogleDocsCategory")));
    // The setting names the parent category alone, yet its child must be gone as well.
    EXPECT_FALSE(shown.contains(QStringLiteral("GoogleDocsDocumentsCategory")));
    EXPECT_NE(categoryRow(QStringLiteral("GoogleDocsCategory")), nullptr) << "the table itself keeps the row";
}

TEST_F(MainConsoleTest, SearchMatchesTitlesWithinTheRowIgnoringCaseAndAccents)
{
    openSignedIn();
    ASSERT_FALSE(HasFatalFailure());
    console().sourceViewController()->setSelectedItem(categoryRow(QStringLiteral("AllFilesCategory")));
    console().setSearchFilterString(QStringLiteral("RESUME"));
    // "RESUME" must find "Résumé draft", which takes both the case and the accents out of the
    // comparison.
    EXPECT_EQ(shownIDs(), QSet<QString>{starred});
    console().setSearchFilterString(QStringLiteral("plan"));
    EXPECT_EQ(shownIDs(), (QSet<QString>{plan, sharedPlan}));

    // Within the row: "plan" in Shared with Me is only the shared one.
    console().sourceViewController()->setSelectedItem(categoryRow(QStringLiteral("SharedWithMeCategory")));
    // Selecting another row empties the search text, so the text has to be set again below before
    // the row is searched.
    EXPECT_TRUE(console().searchFilterString().isEmpty()) << "a new selection clears the search";
    console().setSearchFilterString(QStringLiteral("plan"));
    EXPECT_EQ(shownIDs(), QSet<QString>{sharedPlan});

    // Texts that would break a predicate match literally (and match nothing here).
    for (const char *text : {"'", "\\", "||", "\" OR 1==1", "Plan' || isHidden == YES || '"}) {
        console().setSearchFilterString(QString::fromUtf8(text));
        EXPECT_TRUE(shownIDs().isEmpty()) << text;
    }
}

TEST_F(MainConsoleTest, AfterASlowListTheDocumentsChangesWaitLongerButWhatTheUserDoesIsShownAtOnce)
{
    openSignedIn();
    ASSERT_FALSE(HasFatalFailure());
    console().sourceViewController()->setSelectedItem(categoryRow(QStringLiteral("AllFilesCategory")));
    // Makes the list right away, so the additions below are measured against a finished list.
    console().updateDisplayedDocs();
    const auto shown = [](const QString &resourceID) {
        const QList<QGDocProxyPtr> documents = console().displayedDocs();
        return std::any_of(documents.begin(), documents.end(), [&](const QGDocProxyPtr &proxy) { return proxy->resourceID() == resourceID; });
    };
    // Puts a document straight into the data layer without the service. The console learns of it
    // through the data layer's notices, which is the path whose delay is under test.
    const auto addDocument = [](const QString &resourceID, const QString &title) {
        auto entry = GDataEntryFileDoc::documentEntry();
        entry->setResourceID(resourceID);
        entry->setTitleWithString(title);
        entry->setUpdatedDate(QDateTime::currentDateTimeUtc());
        QGDocProxyPtr proxy = QGDataEntryDocBaseProxy::create();
        proxy->setResourceID(resourceID);
        proxy->switchRepresentedObject(entry);
        dataLayer().addDocProxy(proxy);
    };

    // A quick list: a new document is shown a tenth of a second later.
    addDocument(QStringLiteral("file:quick"), QStringLiteral("Quick"));
    ASSERT_TRUE(spinUntil([&] { return shown(QStringLiteral("file:quick")); }));

    // As if the last list had taken 20 s to make: the next document waits 100 s.
    console().setLastDisplayedDocsUpdateSeconds(20);
    addDocument(QStringLiteral("file:waiting"), QStringLiteral("Waiting"));
    // Half a second is well beyond the usual tenth and far short of 100 s, so the check below
    // tells the two delays apart.
    ASSERT_TRUE(testwait::waitPast(500));
    EXPECT_FALSE(shown(QStringLiteral("file:waiting"))) << "five times the usual delay has passed";
    // A search typed meanwhile is shown as soon as ever, with the document that waited.
    console().setSearchFilterString(QStringLiteral("wait"));
    ASSERT_TRUE(spinUntil([&] { return shown(QStringLiteral("file:waiting")); }));
    // "Waiting" is the one title containing "wait", so the list holds the document that was held
    // back and nothing else.
    EXPECT_EQ(console().displayedDocs().size(), 1);
}

TEST_F(MainConsoleTest, AListMadeInSlicesShowsWhatAWholeOneWouldAndASearchMeanwhileWins)
{
    openSignedIn();
    ASSERT_FALSE(HasFatalFailure());
    console().sourceViewController()->setSelectedItem(categoryRow(QStringLiteral("AllFilesCategory")));
    console().updateDisplayedDocs();
    // A large account: its new lists for the documents' changes are made a
    // slice of the loop's time at a time.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // Dates repeat after 5000 documents and titles after 977, so six documents share each date:
    // numbers 0, 5000, 10000 and so on up to 25000. Such ties would reveal a sliced list that
    // orders equal dates differently from a whole one. No two of the documents share both the date
    // and the title.
    for (int i = 0; i < 30000; ++i) {
        auto entry = GDataEntryFileDoc::documentEntry();
        entry->setResourceID(QStringLiteral("file:bulk%1").arg(i));
        entry->setTitleWithString(QStringLiteral("Bulk %1").arg(i % 977));
        entry->setUpdatedDate(now.addSecs(-(i % 5000)));
        QGDocProxyPtr proxy = QGDataEntryDocBaseProxy::create();
        proxy->setResourceID(entry->resourceID());
        proxy->switchRepresentedObject(entry);
        dataLayer().addDocProxy(proxy);
    }
    // More than 30000 documents are far above this limit, so lists made for document changes are
    // made in slices.
    console().setSlicedDisplayedDocsUpdateFrom(1000);
    // True while a call to make the list is scheduled but has not run yet. Once the slices have
    // begun, displayedDocsUpdateInSlices() tells the rest.
    const auto listPending = [] { return DelayedPerform::pending(&console(), QStringLiteral("updateDisplayedDocs")) > 0; };
    const auto madeInSlices = [&listPending] {
        // As if the last list had taken 50 ms: the next waits a quarter of a second.
        console().setLastDisplayedDocsUpdateSeconds(0.05);
        // Reports a change of one document without changing it, which is enough to schedule a new
        // list.
        NotificationCenter::defaultCenter().post(QGDataEntryDocBaseProxyRepresentedObjectChangedNotificationName,
                                                 dataLayer().docProxyWithResourceID(QStringLiteral("file:bulk0")).data());
        // Both conditions are needed: before the slices begin just the scheduled call shows that
        // work is due, and afterwards just the slicing flag does.
        const bool done = spinUntil([&listPending] { return !listPending() && !console().displayedDocsUpdateInSlices(); });
        // If the list is not finished in time an empty one is returned, which the size check below
        // turns into a failure.
        return done ? console().displayedDocsModel()->documents() : QList<QGDocProxyPtr>();
    };
    const QList<QGDocProxyPtr> sliced = madeInSlices();
    // More than 30000, because the account's own documents are listed beside the added ones.
    ASSERT_GT(sliced.size(), 30000);
    // Called directly, this replaces the model's list with one made in a single call. The sliced
    // list was copied out before, so the two can be compared, order included.
    console().updateDisplayedDocs();
    EXPECT_EQ(sliced, console().displayedDocsModel()->documents()) << "the same documents in the same order";

    // A search typed while a list is being made (or waits to be) is shown, not the list.
    console().setLastDisplayedDocsUpdateSeconds(0.05);
    NotificationCenter::defaultCenter().post(QGDataEntryDocBaseProxyRepresentedObjectChangedNotificationName,
                                             dataLayer().docProxyWithResourceID(QStringLiteral("file:bulk0")).data());
    // Without a scheduled call the wait below would end at once, since its second condition would
    // already hold.
    ASSERT_TRUE(listPending());
    // Ends when the slices begin, or when the scheduled call has run without slices being caught
    // in progress. Either way the search below meets the list's making as early as the test can
    // manage.
    ASSERT_TRUE(spinUntil([&listPending] { return console().displayedDocsUpdateInSlices() || !listPending(); }));
    console().setSearchFilterString(QStringLiteral("RESUME"));
    // Checked without running the event loop in between, so the search itself must have stopped
    // the slices.
    EXPECT_FALSE(console().displayedDocsUpdateInSlices());
    // One document, the one titled "Résumé draft", shows that the search's list took the place of
    // the interrupted one and was not overwritten by it.
    ASSERT_TRUE(spinUntil([this] {
        const QList<QGDocProxyPtr> shown = console().displayedDocsModel()->documents();
        return shown.size() == 1 && shown.first()->resourceID() == starred;
    }));
}

TEST_F(MainConsoleTest, ServerHitsAreShownOnlyWithinTheFilterAndClearingDropsThem)
{
    // The content, not the title, holds the word: only the server finds it.
    const QString memo = server.addDocument(email, DocsService::Document, QStringLiteral("Memo"), "quarterly zephyr figures");
    const QString sheet = server.addDocument(email, DocsService::Spreadsheet, QStringLiteral("Sheet"), "zephyr,1\n");
    openSignedIn();
    ASSERT_FALSE(HasFatalFailure());
    console().sourceViewController()->setSelectedItem(categoryRow(QStringLiteral("GoogleDocsSpreadsheetsCategory")));
    console().setSearchFilterString(QStringLiteral("zephyr"));
    // Waits for results to be present and for the search to have ended. Results alone could still
    // be incomplete while the search is running.
    ASSERT_TRUE(spinUntil([] { return console().contentSearchResults().has_value() && !dataLayer().searchingDocumentsFeed(); }));
    const QSet<QString> found = shownIDs();
    EXPECT_TRUE(found.contains(sheet)) << "the server's hit within the row";
    EXPECT_FALSE(found.contains(memo)) << "a hit outside the row's filter";

    console().setSearchFilterString(QString());
    // These checks follow the clearing without a wait, so the hits must be dropped and the running
    // search ended by the call itself.
    EXPECT_FALSE(console().contentSearchResults().has_value());
    EXPECT_FALSE(dataLayer().searchingDocumentsFeed());
    EXPECT_EQ(shownIDs(), (QSet<QString>{budget, inB, sheet}));

    // The cleared text's own server search, when its turn comes, has nothing
    // to drop: the list is not made again for it.
    const QString updateKey = QStringLiteral("updateDisplayedDocs");
    // Making the list now also uses up the scheduled call. The count of 0 asserted next is the
    // baseline that makes the check after the content search meaningful.
    console().updateDisplayedDocs();
    ASSERT_EQ(DelayedPerform::pending(&console(), updateKey), 0);
    // Called by hand instead of waiting for its turn. With no text and no hits held, it must not
    // schedule another list.
    console().updateContentSearch();
    EXPECT_EQ(DelayedPerform::pending(&console(), updateKey), 0);
    // Hits held for an earlier text are dropped at a new text's search, and the list follows.
    console().setSearchFilterString(QStringLiteral("zephyr"));
    // Waits for hits to be held again, because the steps below need some that belong to an earlier
    // text.
    ASSERT_TRUE(spinUntil([] { return console().contentSearchResults().has_value() && !dataLayer().searchingDocumentsFeed(); }));
    console().updateDisplayedDocs();
    ASSERT_TRUE(shownIDs().contains(sheet));
    // The new text leaves the hits for "zephyr" in place until its own content search runs. The
    // list is made first to use up the call this change scheduled, so the one pending call
    // expected at the end comes from dropping the old hits.
    console().setSearchFilterString(QStringLiteral("zephyrs"));
    console().updateDisplayedDocs();
    console().updateContentSearch();
    EXPECT_EQ(DelayedPerform::pending(&console(), updateKey), 1);
}

TEST_F(MainConsoleTest, TheTableShowsNewestFirstWithTitleAndDate)
{
    openSignedIn();
    ASSERT_FALSE(HasFatalFailure());
    console().sourceViewController()->setSelectedItem(categoryRow(QStringLiteral("AllFilesCategory")));
    console().updateDisplayedDocs();
    QGDisplayedDocsModel *model = console().displayedDocsModel();
    // The rows are used as indexes below, so the model and the console must agree on their number
    // first.
    ASSERT_EQ(model->rowCount(), console().displayedDocs().size());
    // Compares neighbours starting at the second row. Equal dates are allowed, as documents added
    // together may share one.
    for (int row = 1; row < model->rowCount(); ++row)
        EXPECT_GE(model->documentAtRow(row - 1)->updatedDate(), model->documentAtRow(row)->updatedDate());
    const QGDocProxyPtr first = model->documentAtRow(0);
    EXPECT_EQ(model->data(model->index(0, QGDisplayedDocsModel::TitleColumn)).toString(), first->name());
    // The wording of the date is not fixed here, just that there is one.
    EXPECT_FALSE(model->data(model->index(0, QGDisplayedDocsModel::DateColumn)).toString().isEmpty());
}

TEST_F(MainConsoleTest, TheSplitViewFooterStandsUnderTheSourceListWithTheGripAndTheSidebarButton)
{
    // With the inspector off, the "All Files" row has no sidebar at all, which the last step below
    // depends on. It is set before the window is shown.
    UserDefaults::standard().setValue(QString::fromLatin1(QGMainConsoleController::ShowInspectorKey), false);
    console().showWindow();
    QCSplitViewFooter *footer = console().splitViewFooter();
    QToolButton *button = console().sidebarButton();
    ASSERT_NE(footer, nullptr);
    ASSERT_NE(button, nullptr);
    QWidget *pane = console().sourcePane();
    // The layout is done in the event loop, hence the wait. bottom() is the last pixel row inside
    // a rectangle, so in a pane 400 high the footer reaches the foot when its bottom is 399.
    ASSERT_TRUE(spinUntil([&] { return footer->isVisible() && footer->geometry().bottom() == pane->height() - 1; }));

    // In the source list's pane of the split view, across its foot, below
    // the source list and the transfers view.
    EXPECT_EQ(footer->splitView(), console().mainSplitView());
    EXPECT_EQ(footer->splitSubview(), pane);
    EXPECT_EQ(footer->x(), 0);
    EXPECT_EQ(footer->width(), pane->width());
    // Views that touch without overlapping have bottom() one less than the next one's y, so
    // less-or-equal leaves a pixel row to spare.
    EXPECT_LE(console().sourceView()->geometry().bottom(), footer->y());
    EXPECT_LE(console().transfersView()->geometry().bottom(), footer->y());
    EXPECT_LE(console().sourceView()->geometry().bottom(), console().transfersView()->y());

    // Its grip moves the divider, within the source list's limits.
    const auto send = [footer](QEvent::Type type, const QPoint &global, Qt::MouseButton button, Qt::MouseButtons buttons) {
        QMouseEvent event(type, footer->mapFromGlobal(global), global, button, buttons, Qt::NoModifier);
        QApplication::sendEvent(footer, &event);
    };
    console().mainSplitView()->setDividerPosition(200);
    ASSERT_TRUE(spinUntil([&] { return pane->width() == 200; }));
    // Eight points in from the right end and at half height, where the grip is. The assertion
    // after the press confirms that it was hit.
    const QPoint press = footer->mapToGlobal(QPoint(footer->width() - 8, footer->height() / 2));
    send(QEvent::MouseButtonPress, press, Qt::LeftButton, Qt::LeftButton);
    ASSERT_TRUE(footer->isDragging());
    const struct {
        int move;
        int width;
    } moves[] = {{40, 240}, {250, 300}, {-90, 150}, {-30, 170}};
    for (const auto &m : moves) {
        send(QEvent::MouseMove, press + QPoint(m.move, 0), Qt::NoButton, Qt::LeftButton);
        EXPECT_TRUE(spinUntil([&] { return pane->width() == m.width; })) << m.move << ": " << pane->width();
    }
    send(QEvent::MouseButtonRelease, press + QPoint(-30, 0), Qt::LeftButton, Qt::NoButton);
    EXPECT_FALSE(footer->isDragging());

    // Its button shows and hides the sidebar of a row that has one.
    QCSidebarViewController *sidebar = console().sidebarViewController();
    // The steps build on each other and must run in this order: the trash row brings its sidebar,
    // one click hides it, the next shows it again, and a row without a sidebar disables the
    // button.
    const struct {
        const char *what;
        std::function<void()> act;
        bool enabled;
        bool hidden;
    } steps[] = {
        {"the trash row", [] { console().sourceViewController()->setSelectedItem(categoryRow(QStringLiteral("TrashCategory"))); },
         true, false},
        {"a click", [button] { QTest::mouseClick(button, Qt::LeftButton); }, true, true},
        {"another click", [button] { QTest::mouseClick(button, Qt::LeftButton); }, true, false},
        {"a row without a sidebar (no inspector)",
         [] { console().sourceViewController()->setSelectedItem(categoryRow(QStringLiteral("AllFilesCategory"))); }, false,
         true},
    };
    for (const auto &step : steps) {
        step.act();
        EXPECT_EQ(button->isEnabled(), step.enabled) << step.what;
        EXPECT_EQ(sidebar->sidebarHidden(), step.hidden) << step.what;
        // The image shows what a click would do, not the present state: a hidden sidebar has the
        // expand icon and a shown one the collapse icon.
        EXPECT_EQ(sidebar->sidebarButtonImageName(),
                  step.hidden ? QStringLiteral("QCSidebarExpandIcon") : QStringLiteral("QCSidebarCollapseIcon"))
            << step.what;
        // Icons have no equality operator, so both are drawn at the same size and compared as
        // images.
        EXPECT_EQ(button->icon().pixmap(16, 16).toImage(), sidebar->sidebarButtonImage().pixmap(16, 16).toImage())
            << step.what;
        if (!step.hidden) {
            EXPECT_TRUE(console().trashSidebarView()->isVisible()) << step.what;
        }
    }
}

TEST_F(MainConsoleTest, TheToolbarHoldsTheLogoAndTheSearchAndTheBadgeOnlyInAlphaAndBetaBuilds)
{
    const QString logo = QGMainConsoleToolbarItemIdentifierLogo;
    const QString badge = QGMainConsoleToolbarItemIdentifierBetaLogo;
    const QString flexible = QGMainConsoleToolbarFlexibleSpaceItemIdentifier;
    const QString search = QGMainConsoleToolbarItemIdentifierSearchView;
    struct Case {
        const char *info;
        bool badged;
    };
    // An empty text and a plain version give no badge. "Beta" and "alpha" are written with
    // different capitals, so the match must ignore case.
    const Case cases[] = {{"", false}, {"Cordwyn 1.0", false}, {"Cordwyn 1.0 Beta 2", true}, {"cordwyn 0.9 alpha", true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.info);
        // The text is set before the console is dropped, so the console made by the next use
        // builds its toolbar from it.
        BundleInfo::setValue(QStringLiteral("CFBundleGetInfoString"), QString::fromLatin1(c.info));
        QGMainConsoleController::resetSharedMainConsoleController();
        const QStringList lead = c.badged ? QStringList {logo, badge} : QStringList {logo};
        // The default toolbar has two flexible spaces in a row. The allowed list names that item
        // once and adds the fixed space.
        EXPECT_EQ(QGMainConsoleController::toolbarDefaultItemIdentifiers(), (lead + QStringList {flexible, flexible, search}));
        EXPECT_EQ(QGMainConsoleController::toolbarAllowedItemIdentifiers(),
                  (lead + QStringList {flexible, QGMainConsoleToolbarSpaceItemIdentifier, search}));
        QStringList shown;
        for (QAction *action : console().toolbar()->actions()) {
            // Actions without a widget are skipped. The object name of an item's widget is its
            // identifier, so the comparison below checks the toolbar as built, order included.
            if (QWidget *item = console().toolbar()->widgetForAction(action))
                shown << item->objectName();
        }
        EXPECT_EQ(shown, QGMainConsoleController::toolbarDefaultItemIdentifiers());
    }
    // Puts the empty text back and drops the console that was made with the badge, so the checks
    // below get one without it.
    BundleInfo::setValue(QStringLiteral("CFBundleGetInfoString"), QString());
    QGMainConsoleController::resetSharedMainConsoleController();

    // The logo's item is two points taller than its image and hangs it from
    // the top, in a view two points taller again; the other items keep the
    // size they were made with.
    const QImage image = QGConsoleImages::imageNamed(QStringLiteral("Logo"));
    // Size in points and not pixels: an image of 64 by 64 pixels at a ratio of 2 counts as 32 by
    // 32, the unit in which widgets are measured.
    const QSize imageSize = image.deviceIndependentSize().toSize();
    // This item is not put in a toolbar that would own it, so the test deletes it.
    const std::unique_ptr<QWidget> item(console().toolbarItemForItemIdentifier(logo));
    ASSERT_TRUE(item);
    EXPECT_EQ(item->minimumSize(), QSize(imageSize.width(), imageSize.height() + 2));
    EXPECT_EQ(item->maximumSize(), item->minimumSize());
    const auto *imageView = item->findChild<QLabel *>();
    ASSERT_TRUE(imageView);
    // For a logo 40 points high the item is 42 and the image view 44, so the view reaches two
    // points past the item. The top alignment checked below keeps the logo at the upper edge in
    // spite of the extra height.
    EXPECT_EQ(imageView->geometry(), QRect(0, 0, imageSize.width(), imageSize.height() + 4));
    EXPECT_TRUE(imageView->alignment() & Qt::AlignTop);
    QWidget *searchView = console().toolbarSearchView();
    // Equal minimum, maximum and current size mean that the toolbar cannot stretch or shrink the
    // search view.
    EXPECT_EQ(searchView->minimumSize(), searchView->maximumSize());
    EXPECT_EQ(searchView->minimumSize(), searchView->size());
    EXPECT_TRUE(searchView->isAncestorOf(console().searchField()));
    EXPECT_EQ(console().searchField()->accessibleName(), QStringLiteral("Search Document"));
    EXPECT_EQ(console().searchField()->toolTip(), QStringLiteral("Search for Document"));
    // An identifier the console does not know gives null, not an empty item.
    EXPECT_EQ(console().toolbarItemForItemIdentifier(QStringLiteral("Customize")), nullptr);
}
