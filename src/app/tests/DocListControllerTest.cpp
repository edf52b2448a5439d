// The document table's controller: which documents a click acts on, the
// context menu's titles and enabling, the download selector, keys, Quick
// Look, drags out, and the explanations when a document cannot be opened.
#include "DocListFixture.h"

#include "app/QGConsoleImages.h"
#include "app/QGDocListButtonCell.h"
#include "app/QGPasteboardTypes.h"
#include "app/QGQuickLookController.h"
#include "app/QGTableColumn.h"
#include "dataapi/GDataFeedACL.h"
#include "datalayer/QGLocalFilesProbe.h"
#include "platform/tests/EventLoopWait.h"

#include <QAction>
#include <QHeaderView>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

// Checks how the document table turns a selection and a click into the documents an action works
// on, and what the menu, keys, drags and cells then show. A click inside the selection stands for
// all of it, a click outside for that row alone, and a cleared click leaves the selection in
// charge. Validation needs a click, so tests select first and click second. Tests that use the
// fixture go through the shared controller and a test service, while the last three build a model
// or pictures on their own. Work put off to a later turn of the event loop is awaited with
// `spinUntil`, often followed by one more round to catch repeats.
class DocListControllerTest : public DocListFixture {};

TEST_F(DocListControllerTest, AClickOutsideTheSelectionActsOnThatRowAloneAndNoClickEnablesNothing)
{
    openAndShowAll();
    ASSERT_FALSE(HasFatalFailure());
    int announced = 0;
    QObject listener;
    // `listener` is the connection's context object: when it goes at the end of the test the
    // connection goes too, and the controller cannot call into a dead `announced`.
    QObject::connect(controller(), &QGDocListController::hasSelectionChanged, &listener, [&announced] { ++announced; });
    select({plan, budget});
    EXPECT_TRUE(controller()->hasSelection());
    EXPECT_GT(announced, 0);
    // Selecting fetches the documents' sharing.
    EXPECT_TRUE(spinUntil([this] { return proxy(plan)->aclFeed() && proxy(budget)->aclFeed(); }));

    clickOn(deck);
    // `deck` is not in the selection of two, so it is acted on alone while the table's selection
    // stays as it was.
    EXPECT_EQ(ids(controller()->selectedDocuments()), QStringList{deck});
    clickOn(budget);
    // `budget` is one of the two selected rows, so the click now stands for both, in the order the
    // table gives them.
    EXPECT_EQ(ids(controller()->selectedDocuments()), ids(controller()->tableSelection()));
    EXPECT_EQ(controller()->selectedDocuments().size(), 2);
    // Rename wants exactly one document.
    EXPECT_FALSE(controller()->validateMenuItem(QStringLiteral("renameMenuAction")).enabled);
    clickOn(deck);
    EXPECT_TRUE(controller()->validateMenuItem(QStringLiteral("renameMenuAction")).enabled);

    // An empty ID clears the click. `selectedDocuments()` then gives the selection, but the
    // context menu has no row to belong to and every named item is disabled.
    clickOn(QString());
    EXPECT_EQ(controller()->selectedDocuments().size(), 2) << "without a click: the selection";
    for (const QString &action : QGDocListController::contextMenuActionNames()) {
        // The list of names has empty entries that belong to no action, so there is no item to
        // look up for them.
        if (action.isEmpty())
            continue;
        EXPECT_FALSE(controller()->validateMenuItem(action).enabled) << action.toStdString();
        ASSERT_NE(menuItem(action), nullptr) << action.toStdString();
        // The validation result and the menu's own item are checked apart, because an item could
        // keep an old state although the rule is right.
        EXPECT_FALSE(menuItem(action)->isEnabled()) << action.toStdString();
    }
}

TEST_F(DocListControllerTest, WhileTheContextMenuIsOpenItsDocumentIsFramedAndTheSelectionStays)
{
    openAndShowAll();
    ASSERT_FALSE(HasFatalFailure());
    console().window()->show();
    select({plan});
    // Taken before the menu opens, in the table's own coordinates, as `showContextMenu` is given a
    // position and has to find the row itself.
    const QPoint onDeck = table()->visualRect(model()->index(rowOf(deck), 0)).center();

    // Looked at while the menu runs, then closed as the user would.
    QList<int> targetsWhileOpen;
    QStringList selectedWhileOpen;
    bool menuSeen = false;
    // `showContextMenu` does not return until the menu is closed, so the state in between can be
    // seen only from inside its event loop. The timer tries every 10 ms until a popup is up.
    QTimer look;
    look.setInterval(10);
    QObject::connect(&look, &QTimer::timeout, &look, [&] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (!menu)
            return;
        menuSeen = true;
        // Read before the menu is closed, since closing it takes the frame away.
        targetsWhileOpen = table()->contextMenuTargetRows();
        selectedWhileOpen = ids(controller()->tableSelection());
        menu->close();
        look.stop();
    });
    look.start();
    controller()->showContextMenu(onDeck);
    // Without this check, a menu that was never seen would leave the lists below empty and the
    // failures hard to read.
    ASSERT_TRUE(menuSeen);
    EXPECT_EQ(targetsWhileOpen, QList<int>{rowOf(deck)});
    EXPECT_EQ(selectedWhileOpen, QStringList{plan});
    // Closed: nothing framed, the selection as it was.
    EXPECT_TRUE(table()->contextMenuTargetRows().isEmpty());
    EXPECT_EQ(ids(controller()->tableSelection()), QStringList{plan});
}

TEST_F(DocListControllerTest, TheClickedDocumentKeepsTheClickWhenTheListChangesUnderIt)
{
    openAndShowAll();
    ASSERT_FALSE(HasFatalFailure());
    select({deck});
    clickOn(plan);
    // The row number is kept from before the change, so that the new row can be compared with it.
    const int clicked = rowOf(plan);
    ASSERT_GE(clicked, 0);
    ASSERT_EQ(controller()->clickedRow(), clicked);

    // A new list while the menu is up: the click follows its document.
    shiftRowsDown(QStringLiteral("Newest"));
    ASSERT_NE(model()->documentAtRow(clicked), proxy(plan));
    // One newer document went in above, so the click moves from row n to n + 1 together with
    // `plan`.
    EXPECT_EQ(controller()->clickedRow(), clicked + 1);
    EXPECT_EQ(controller()->clickedDocument(), proxy(plan));
    EXPECT_EQ(ids(controller()->selectedDocuments()), QStringList{plan});

    // Gone from the table: nothing to act on, and the selection is not taken instead.
    QList<QGDocProxyPtr> withoutPlan = model()->documents();
    withoutPlan.removeAll(proxy(plan));
    model()->setDocuments(withoutPlan);
    select({deck});
    // The row reads -1, just as when nothing was clicked, but the two states differ: the click's
    // document is gone, so the action list is empty and does not fall back to the selected `deck`.
    EXPECT_EQ(controller()->clickedRow(), -1);
    EXPECT_EQ(controller()->clickedDocument(), nullptr);
    EXPECT_TRUE(controller()->selectedDocuments().isEmpty());
    EXPECT_FALSE(controller()->validateMenuItem(QStringLiteral("starredMenuAction")).enabled);

    // Setting -1 explicitly ends the click, and from here the selection counts again. Code that
    // closes a menu has to do this, or the table stays tied to a document that has left.
    controller()->setClickedRow(-1);
    EXPECT_EQ(ids(controller()->selectedDocuments()), QStringList{deck});
}

TEST_F(DocListControllerTest, ASelectionDroppedByANewListIsAnnounced)
{
    openAndShowAll();
    ASSERT_FALSE(HasFatalFailure());
    const QList<QGDocProxyPtr> all = model()->documents();
    QList<QGDocProxyPtr> fewer = all;
    fewer.removeAll(proxy(deck));
    // The same number of rows, the selected document swapped for another: a new layout.
    QList<QGDocProxyPtr> swapped = all;
    swapped.replace(swapped.indexOf(proxy(plan)), looseDocument(QStringLiteral("Stand-in")));
    const struct {
        const char *change;
        QList<QGDocProxyPtr> documents;
    } cases[] = {
        {"a reset", fewer},
        {"a new layout", swapped},
    };
    for (const auto &c : cases) {
        // Each case starts from the full list with `plan` selected again, as the case before has
        // dropped both.
        model()->setDocuments(all);
        select({plan});
        ASSERT_TRUE(controller()->hasSelection()) << c.change;
        QList<bool> announced;
        QObject listener;
        QObject::connect(controller(), &QGDocListController::hasSelectionChanged, &listener,
                         [&announced] { announced.append(controller()->hasSelection()); });
        model()->setDocuments(c.documents);
        EXPECT_FALSE(controller()->hasSelection()) << c.change;
        ASSERT_FALSE(announced.isEmpty()) << c.change;
        // Just the last announcement is judged, because a change of list may raise the signal more
        // than once on its way.
        EXPECT_FALSE(announced.last()) << c.change;
    }
}

TEST_F(DocListControllerTest, TitlesFollowTheDocumentsTheClickActsOn)
{
    openAndShowAll();
    ASSERT_FALSE(HasFatalFailure());
    // Create as New ...: by kind for native documents, by extension for
    // Office and OpenOffice files; nothing to convert otherwise.
    const struct {
        QString id;
        const char *title;
        bool enabled;
    } conversions[] = {
        {plan, "Create as New Word Document", true},
        {deck, "Create as New Powerpoint Presentation", true},
        {budget, "Create as New Excel Spreadsheet", true},
        {report, "Create as New Google Document", true},
        {paper, "Create as New Google Document", true},
        {slides, "Create as New Google Presentation", true},
        {numbers, "Create as New Google Spreadsheet", true},
        {talk, "Create as New Document", false},
        {notes, "Create as New Document", false},
        {manual, "Create as New Document", false},
    };
    for (const auto &c : conversions) {
        // A single selected and clicked document, since the conversion item is disabled for
        // several and its title depends on the document's kind.
        select({c.id});
        clickOn(c.id);
        const QGDocListController::MenuItemValidation item = controller()->validateMenuItem(QStringLiteral("createAsNewDocumentMenuItem"));
        EXPECT_EQ(item.title, QString::fromLatin1(c.title)) << c.id.toStdString();
        EXPECT_EQ(item.enabled, c.enabled) << c.id.toStdString();
        // The visible menu item must carry the same text as the validation, as both are retitled
        // from document to document.
        EXPECT_EQ(menuItem(QStringLiteral("createAsNewDocumentMenuItem"))->text(), QString::fromLatin1(c.title));
    }
    // Never for several documents at once.
    select({plan, deck});
    clickOn(plan);
    // Both documents could be converted one by one, so what disables the item here is their
    // number.
    EXPECT_FALSE(controller()->validateMenuItem(QStringLiteral("createAsNewDocumentMenuItem")).enabled);

    // Titles and enabling of the other retitled items, over the clicked selection.
    const struct {
        QStringList selection;
        QString clicked;
        const char *action;
        const char *title;
        bool enabled;
    } cases[] = {
        {{plan, starred}, plan, "starredMenuAction", "Star", true},
        {{starred}, starred, "starredMenuAction", "Unstar", true},
        {{plan}, plan, "hiddenMenuAction", "Hide", true},
        {{plan}, plan, "openPDF", "View as PDF", true},
        {{notes}, notes, "openPDF", "View as PDF", false},
        {{notes}, notes, "syncMenuAction", "Keep in Sync", true},
        {{plan}, plan, "syncMenuAction", "Stop Syncing", false},
        {{plan}, plan, "deleteMenuAction", "Delete", true},
        {{notes}, notes, "openLocallyMenuAction", "Open Locally", false},
        {{notes}, notes, "showInFinderMenuAction", "Show in Folder", false},
        {{plan}, plan, "removeFromFolderMenuAction", "Remove from Folder", false},
        {{plan}, plan, "shareMenuAction", "Share...", true},
        {{plan}, plan, "openMenuAction", "Open", true},
    };
    for (const auto &c : cases) {
        select(c.selection);
        clickOn(c.clicked);
        // The title comes from the documents the click covers: in the first case `plan` has no
        // star and `starred` has one, which gives "Star", while `starred` alone gives "Unstar".
        const QGDocListController::MenuItemValidation item = controller()->validateMenuItem(QString::fromLatin1(c.action));
        EXPECT_EQ(item.title, QString::fromLatin1(c.title)) << c.action;
        EXPECT_EQ(item.enabled, c.enabled) << c.action << " on " << c.clicked.toStdString();
    }
}

TEST_F(DocListControllerTest, FileRulesOverAWholeLargeSelectionFollowTheDisk)
{
    openAndShowAll();
    ASSERT_FALSE(HasFatalFailure());
    // Rows enough that the rules list the library folder rather than look for
    // each document's file; newer than the account's, so asked about first.
    QList<QGDocProxyPtr> rows = model()->documents();
    // The table sorts newest first, so documents dated a day ahead land above those of the account
    // and are looked at before them.
    const QDateTime newer = QDateTime::currentDateTimeUtc().addDays(1);
    for (int i = 0; i < 2 * QGLocalFilesProbe::kDirectChecks; ++i)
        rows.append(looseDocument(QStringLiteral("Loose %1").arg(i), newer.addSecs(i)));
    model()->setDocuments(rows);
    table()->selectAll();
    clickOn(notes);
    // The loose rows fill 0 to 2 * kDirectChecks - 1. Passing means `notes` lies below all of
    // them, so the rules have to get through the whole block to reach its file.
    ASSERT_GT(rowOf(notes), 2 * QGLocalFilesProbe::kDirectChecks);
    ASSERT_EQ(controller()->selectedDocuments().size(), rows.size());

    const auto put = [](const QString &path) {
        // A document without a local path would otherwise have the code below make and open a file
        // with no name.
        ASSERT_FALSE(path.isEmpty());
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
        // Opening for writing is enough to create the file. It stays empty and is closed when
        // `file` goes out of scope, before the menu is validated.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    };
    // Only a file that can be kept in sync opens locally; any file shows in the folder.
    const struct {
        const char *disk;
        std::function<void()> change;
        bool showInFolder;
        bool openLocally;
    } cases[] = {
        {"no file", [] {}, false, false},
        {"a native document's copy", [&put, this] { put(proxy(plan)->localPath()); }, true, false},
        {"and a plain file", [&put, this] { put(proxy(notes)->localPath()); }, true, true},
        {"the copy gone", [this] { ASSERT_TRUE(QFile::remove(proxy(plan)->localPath())); }, true, true},
        {"the plain file gone", [this] { ASSERT_TRUE(QFile::remove(proxy(notes)->localPath())); }, false, false},
        {"the plain file back", [&put, this] { put(proxy(notes)->localPath()); }, true, true},
    };
    // The cases build on each other and must keep their order: each change is made to the disk as
    // the one before left it. With the copy of `plan` gone, for example, both items stay enabled
    // because the file of `notes` is still there; when that goes too, both turn off.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.disk);
        c.change();
        // The asserts in `put` and in the cases end only their own lambda, so a failed file
        // operation is caught here before the rules are judged.
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_EQ(controller()->validateMenuItem(QStringLiteral("showInFinderMenuAction")).enabled, c.showInFolder);
        EXPECT_EQ(controller()->validateMenuItem(QStringLiteral("openLocallyMenuAction")).enabled, c.openLocally);
        EXPECT_EQ(menuItem(QStringLiteral("showInFinderMenuAction"))->isEnabled(), c.showInFolder);
        EXPECT_EQ(menuItem(QStringLiteral("openLocallyMenuAction"))->isEnabled(), c.openLocally);
        // The console's own action is not brought up to date by the context menu, so it is
        // validated explicitly before being read.
        console().validateActions();
        EXPECT_EQ(console().actionNamed(QStringLiteral("showSelectedDocInFinder"))->isEnabled(), c.showInFolder);
    }
}

TEST_F(DocListControllerTest, TrashedDocumentsOfferUndelete)
{
    openSignedIn();
    ASSERT_FALSE(HasFatalFailure());
    showCategory(QStringLiteral("TrashCategory"));
    select({oldDraft, oldSheet});
    // The click is inside the selection, so the titles and rules below are worked out over both
    // trashed documents.
    clickOn(oldSheet);
    EXPECT_EQ(controller()->validateMenuItem(QStringLiteral("deleteMenuAction")).title, QStringLiteral("Undelete"));
    EXPECT_TRUE(controller()->validateMenuItem(QStringLiteral("deleteMenuAction")).enabled);
    EXPECT_FALSE(controller()->validateMenuItem(QStringLiteral("hiddenMenuAction")).enabled) << "nothing to hide in the trash";
    EXPECT_FALSE(controller()->validateMenuItem(QStringLiteral("renameMenuAction")).enabled);
}

TEST_F(DocListControllerTest, EachColumnShowsItsPartOfTheDocumentAndSortsByTitleOrDate)
{
    // Added before the list is opened, so the shared document is there when the account is first
    // shown.
    const QString theirs = server.addSharedDocument(email, QStringLiteral("bob@cordwyn.test"), DocsService::Document,
                                                    QStringLiteral("Theirs"), "t", QStringLiteral("reader"));
    openAndShowAll();
    ASSERT_FALSE(HasFatalFailure());
    QGTableView *view = table();
    ASSERT_NE(view, nullptr);
    // Each column by identifier, named readably in the header's column menu
    // (the narrow ones by their header tooltip).
    const struct {
        const char *identifier;
        const char *title;
    } columns[] = {
        {"TitleStatusComboTableColumn", "Name"},        {"VisualSyncStatusTableColumn", "Sync Status"},
        {"SharedTableColumn", "Shared"},                {"DateTableColumn", "Date Modified"},
        {"DownloadSelectorTableColumn", "Download As"}, {"ShowInFinderTableColumn", "Show in Folder"},
        {"OpenOnlineTableColumn", "Open Online"},
    };
    for (const auto &c : columns) {
        QGTableColumn *column = view->tableColumnWithIdentifier(QString::fromLatin1(c.identifier));
        ASSERT_NE(column, nullptr) << c.identifier;
        // The view's column object and the model must agree on the position, because cells below
        // are addressed by the model's column numbers.
        EXPECT_EQ(column->section(), QGDisplayedDocsModel::columnWithIdentifier(QString::fromLatin1(c.identifier)));
        EXPECT_EQ(column->headerTitle(), QString::fromLatin1(c.title));
        // Passing no parent leaves the new action without an owner, so the test holds it and
        // deletes it at the end of each round.
        std::unique_ptr<QAction> item(column->toggleHiddenAction(nullptr));
        EXPECT_EQ(item->text(), QString::fromLatin1(c.title));
    }
    // The row is looked up on every call, so the helper stays right after the table has been
    // sorted anew.
    const auto cell = [](const QString &id, int column, int role) { return model()->index(rowOf(id), column).data(role); };
    EXPECT_EQ(cell(plan, QGDisplayedDocsModel::TitleColumn, Qt::EditRole).toString(), QStringLiteral("Plan"));
    EXPECT_EQ(cell(theirs, QGDisplayedDocsModel::SharedColumn, Qt::DecorationRole).value<QImage>(),
              QGConsoleImages::imageNamed(QStringLiteral("ConsoleSharedOn")));
    EXPECT_EQ(cell(plan, QGDisplayedDocsModel::SharedColumn, Qt::DecorationRole).value<QImage>(),
              QGConsoleImages::imageNamed(QStringLiteral("ConsoleSharedOff")));
    EXPECT_FALSE(cell(plan, QGDisplayedDocsModel::DateColumn, Qt::DisplayRole).toString().isEmpty());

    // Transfer notices redraw the document's row once per turn, however many came.
    int redraws = 0;
    const int notesRow = rowOf(notes);
    QObject listener;
    QObject::connect(model(), &QAbstractItemModel::dataChanged, &listener, [&redraws, notesRow](const QModelIndex &from, const QModelIndex &to) {
        // Counts only notices that cover exactly this row; a redraw of a wider range is not taken
        // for one.
        if (from.row() == notesRow && to.row() == notesRow)
            ++redraws;
    });
    // One progress change and three posted notices follow in the same turn. However many of them
    // ask for a redraw, a single one is expected.
    proxy(notes)->setTransferProgress(0.25);
    for (int i = 0; i < 3; ++i)
        NotificationCenter::defaultCenter().post(QGDataEntryDocBaseProxyTransferStatusChangedNotificationName, proxy(notes).data());
    EXPECT_EQ(redraws, 0) << "not at once";
    EXPECT_TRUE(spinUntil([&redraws] { return redraws > 0; }));
    // The wait ends at the first redraw. This extra round lets a second one arrive, so that the
    // exact count of 1 means something.
    QCoreApplication::processEvents();
    EXPECT_EQ(redraws, 1);
    EXPECT_DOUBLE_EQ(cell(notes, QGDisplayedDocsModel::VisualSyncStatusColumn, Qt::DisplayRole).toDouble(),
                     proxy(notes)->smartSyncStatus());

    // Newest first by default; the title header sorts by title either way; other headers do not sort.
    QHeaderView *header = view->horizontalHeader();
    EXPECT_EQ(header->sortIndicatorSection(), int(QGDisplayedDocsModel::DateColumn));
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::DescendingOrder);
    const auto titles = [] {
        QStringList out;
        for (const QGDocProxyPtr &document : model()->documents())
            out.append(document->name());
        return out;
    };
    for (const Qt::SortOrder order : {Qt::AscendingOrder, Qt::DescendingOrder}) {
        header->setSortIndicator(QGDisplayedDocsModel::TitleColumn, order);
        QStringList sorted = titles();
        std::sort(sorted.begin(), sorted.end(), [order](const QString &a, const QString &b) {
            // Both directions use a strict comparison. Merely negating the ascending one would
            // call equal titles "before" each other, which `std::sort` does not allow.
            return order == Qt::AscendingOrder ? QString::localeAwareCompare(a, b) < 0 : QString::localeAwareCompare(a, b) > 0;
        });
        EXPECT_EQ(titles(), sorted);
    }
    // Taken after the loop, so this is the descending order by title, the last one set.
    const QStringList byTitle = titles();
    // A click on a header that does not sort is played by moving the indicator there; it has to
    // jump back to the title column and leave the rows alone.
    header->setSortIndicator(QGDisplayedDocsModel::SharedColumn, Qt::AscendingOrder);
    EXPECT_EQ(header->sortIndicatorSection(), int(QGDisplayedDocsModel::TitleColumn));
    EXPECT_EQ(titles(), byTitle);
}

TEST_F(DocListControllerTest, TheDownloadSelectorShowsTheCacheFormatAndTheOfficeKind)
{
    openAndShowAll();
    ASSERT_FALSE(HasFatalFailure());
    const struct {
        QString id;
        QStringList segments;
    } cases[] = {
        {budget, {proxy(budget)->localCacheFormatString(), QStringLiteral("XLS")}},
        {plan, {proxy(plan)->localCacheFormatString(), QStringLiteral("DOC")}},
        {deck, {proxy(deck)->localCacheFormatString(), QStringLiteral("PPT")}},
        {manual, {}},
        {report, {}},
    };
    for (const auto &c : cases) {
        // The labels are read from the model. An empty list, as for the PDF and the Word file,
        // means the cell has no segments to click.
        const QModelIndex cell = model()->index(rowOf(c.id), QGDisplayedDocsModel::DownloadSelectorColumn);
        EXPECT_EQ(cell.data(QGDisplayedDocsModel::SegmentsRole).toStringList(), c.segments) << c.id.toStdString();
    }
    EXPECT_EQ(proxy(budget)->localCacheFormatString(), QStringLiteral("PDF")) << "the default cache format";

    // A click on the second segment asks before making an Office copy; a PDF's cell has nothing to click.
    answer = [](const QCModalRequest &) { return QCModalResponse{1, std::nullopt}; }; // "Cancel"
    QGTableView *view = table();
    ASSERT_NE(view, nullptr);
    for (const QString &id : {budget, manual}) {
        const QModelIndex cell = model()->index(rowOf(id), QGDisplayedDocsModel::DownloadSelectorColumn);
        // The row is scrolled into view first, since the click below goes to viewport coordinates
        // and must hit a visible cell.
        view->scrollTo(cell);
        const QRect frame = view->visualRect(cell);
        ASSERT_FALSE(frame.isEmpty());
        const QStringList labels = cell.data(QGDisplayedDocsModel::SegmentsRole).toStringList();
        const QList<QRect> segments = QGDocListButtonCell::segmentRects(frame, labels);
        // `budget` has two segments and is clicked in the middle of the second. `manual` has none,
        // so the click falls in the middle of the cell.
        const QPoint at = segments.size() == 2 ? segments.at(1).center() : frame.center();
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    }
    // One alert for two clicks: it belongs to `budget`, and the click on the cell of `manual`
    // added nothing.
    EXPECT_EQ(alertTitles(), QStringList{QStringLiteral("Create new file?")});
}

TEST_F(DocListControllerTest, ReturnOpensEverySelectedDocumentAndSpaceShowsQuickLook)
{
    openAndShowAll();
    ASSERT_FALSE(HasFatalFailure());
    QGTableView *view = table();
    ASSERT_NE(view, nullptr);
    select({plan, budget, deck});
    QTest::keyClick(view, Qt::Key_Return);
    QSet<QUrl> expected;
    for (const QString &id : {plan, budget, deck})
        expected.insert(proxy(id)->authenticatedOnlineURL());
    // Compared as a set because the order of opening is not laid down. A set hides repeats, so the
    // size is checked as well.
    EXPECT_EQ(QSet<QUrl>(openedURLs.cbegin(), openedURLs.cend()), expected);
    EXPECT_EQ(openedURLs.size(), 3);

    // A held key opens once: its repeats are swallowed and do nothing.
    select({plan});
    openedURLs.clear();
    // The key is pressed without a release, so the events that follow are those of a key still
    // held down.
    QTest::keyPress(view, Qt::Key_Return);
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space}) {
        // The last argument marks the event as an automatic repeat, which is what sets it apart
        // from a second press.
        QKeyEvent repeat(QEvent::KeyPress, key, Qt::NoModifier, QString(), true);
        // True means the view took the event. Were a repeat passed on, a parent or the table's
        // default handling could still act on it.
        EXPECT_TRUE(QApplication::sendEvent(view, &repeat)) << key;
    }
    QTest::keyRelease(view, Qt::Key_Return);
    EXPECT_EQ(openedURLs, QList<QUrl>{proxy(plan)->authenticatedOnlineURL()});
    EXPECT_EQ(ids(controller()->tableSelection()), QStringList{plan});

    // Quick Look shows a file on disk, so the document needs a local copy before space is pressed.
    makeLocal(notes);
    ASSERT_FALSE(HasFatalFailure());
    select({notes});
    QTest::keyClick(view, Qt::Key_Space);
    // Space is also a selection key in Qt's item views, so the table has to take it before that
    // handling changes the selected rows.
    EXPECT_EQ(ids(controller()->tableSelection()), QStringList{notes}) << "space toggles nothing";
    EXPECT_EQ(QGQuickLookController::sharedQuickLookController().previewItemURL(), QUrl::fromLocalFile(proxy(notes)->localPath()));
    EXPECT_TRUE(alertTitles().isEmpty());
}

TEST_F(DocListControllerTest, OfflineADocumentWithoutALocalCopyIsExplainedNotOpened)
{
    openAndShowAll();
    ASSERT_FALSE(HasFatalFailure());
    goOffline();
    ASSERT_FALSE(HasFatalFailure());
    const struct {
        std::function<void()> act;
        QString title;
    } cases[] = {
        {[this] { controller()->openDocument(proxy(notes)); }, QStringLiteral("Document unavailable")},
        {[this] { controller()->doubleClick(rowOf(plan)); }, QStringLiteral("Document unavailable")},
        {[this] {
             // `openPDF` takes no document and works from the click, so the row has to be selected
             // and clicked within the case.
             select({plan});
             clickOn(plan);
             controller()->openPDF();
         },
         QStringLiteral("PDF unavailable")},
        {[this] { controller()->downloadDocWithFormat(proxy(budget), 0); }, QStringLiteral("PDF unavailable")},
    };
    for (const auto &c : cases) {
        // Cleared before each act, so that a single title is expected and an alert from the case
        // before cannot stand in for a missing one.
        requests.clear();
        c.act();
        EXPECT_EQ(alertTitles(), QStringList{c.title});
    }
    EXPECT_TRUE(openedURLs.isEmpty());
    EXPECT_TRUE(workspacePaths.isEmpty());
    // The refused document must not be marked for opening either, or it would open by surprise
    // once a later download finished.
    EXPECT_FALSE(proxy(notes)->openWhenDownloadCompletes());
}

TEST_F(DocListControllerTest, AVanishedLocalFileIsExplainedForOpenShowInFolderAndQuickLook)
{
    openAndShowAll();
    ASSERT_FALSE(HasFatalFailure());
    makeLocal(notes);
    ASSERT_FALSE(HasFatalFailure());
    const QString path = proxy(notes)->localPath();
    select({notes});
    clickOn(notes);
    // The file is removed directly on disk, so the application still takes the document for local
    // when the actions run.
    ASSERT_TRUE(QFile::remove(path));
    const std::function<void()> acts[] = {
        [] { controller()->openLocallyMenuAction(); },
        [] { controller()->showInFinderMenuAction(); },
        [] {
            // The click is cleared so that Quick Look goes by the selection. It comes last because
            // the two acts before it need the clicked row.
            controller()->setClickedRow(-1);
            controller()->quickLookSelectedItems();
        },
    };
    for (const auto &act : acts) {
        requests.clear();
        act();
        // Exactly one request per act: the explanation must come, and must not be followed by a
        // second dialog.
        ASSERT_EQ(requests.size(), 1);
        EXPECT_EQ(requests.first().title, QStringLiteral("File not found"));
        EXPECT_EQ(requests.first().text, QStringLiteral("The local copy of “notes.txt” is no longer on this computer."));
    }
    EXPECT_TRUE(workspacePaths.isEmpty()) << "nothing handed to the desktop";
    EXPECT_EQ(QGQuickLookController::sharedQuickLookController().numberOfPreviewItems(), 0);
}

TEST_F(DocListControllerTest, ADragCarriesTheDocumentsIDsAddressesAndFilesButNoStaleIDs)
{
    openAndShowAll();
    ASSERT_FALSE(HasFatalFailure());
    makeLocal(notes);
    ASSERT_FALSE(HasFatalFailure());
    // The caller owns the returned data, so each drag in this test is held by a `unique_ptr`.
    std::unique_ptr<QMimeData> one(controller()->mimeDataForRows({rowOf(notes)}));
    ASSERT_TRUE(one);
    EXPECT_EQ(QGPasteboard::docArray(one.get()), QStringList{notes});
    // The plain text of a single document is its online address in fully encoded form, ready to be
    // pasted elsewhere.
    EXPECT_EQ(one->text(), proxy(notes)->authenticatedOnlineURL().toString(QUrl::FullyEncoded));
    // One URL list: the local copy first, then the online address.
    EXPECT_EQ(one->urls(), (QList<QUrl>{QUrl::fromLocalFile(proxy(notes)->localPath()), proxy(notes)->authenticatedOnlineURL()}));
    EXPECT_TRUE(QGPasteboard::folderOrigin(one.get()).isEmpty()) << "not dragged out of a folder";

    // A document the data layer no longer holds is left out; nothing left: no drag at all.
    const QGDocProxyPtr ghost = looseDocument(QStringLiteral("Ghost"));
    // The ghost is put into the table by hand, which gives it a row although the data layer does
    // not know it. A row alone is therefore not enough to be dragged.
    model()->setDocuments(model()->documents() << ghost);
    const int ghostRow = model()->rowOfDocument(ghost.data());
    ASSERT_GE(ghostRow, 0);
    std::unique_ptr<QMimeData> two(controller()->mimeDataForRows({ghostRow, rowOf(plan), rowOf(notes)}));
    ASSERT_TRUE(two);
    const QStringList dragged = QGPasteboard::docArray(two.get());
    // The three dragged rows give two IDs. They are compared as a set, since the order within the
    // drag is not what is tested here.
    EXPECT_EQ(QSet<QString>(dragged.cbegin(), dragged.cend()), (QSet<QString>{plan, notes}));
    // The text has one address per line, so two lines show that the ghost left no blank line
    // behind.
    EXPECT_EQ(two->text().split(QLatin1Char('\n')).size(), 2);
    const QList<QUrl> urls = two->urls();
    ASSERT_EQ(urls.size(), 3) << "one local copy and two online addresses";
    // Local files come before the online addresses even though `plan`, which has no local copy,
    // was named ahead of `notes` in the dragged rows.
    EXPECT_EQ(urls.at(0), QUrl::fromLocalFile(proxy(notes)->localPath()));
    // The first entry is the local file and is skipped; the remaining two are the online addresses
    // in either order.
    EXPECT_EQ(QSet<QUrl>(urls.cbegin() + 1, urls.cend()),
              (QSet<QUrl>{proxy(plan)->authenticatedOnlineURL(), proxy(notes)->authenticatedOnlineURL()}));
    // A document that is not local still carries a link a browser can open.
    std::unique_ptr<QMimeData> online(controller()->mimeDataForRows({rowOf(plan)}));
    ASSERT_TRUE(online);
    ASSERT_FALSE(proxy(plan)->isLocal());
    EXPECT_EQ(online->urls(), QList<QUrl>{proxy(plan)->authenticatedOnlineURL()});
    EXPECT_TRUE(online->urls().constFirst().scheme().startsWith(QStringLiteral("http")));
    EXPECT_EQ(controller()->mimeDataForRows({ghostRow}), nullptr);
    // With no data to carry, the drag is refused with false before it begins.
    EXPECT_FALSE(controller()->startDragForRows({ghostRow}));

    // Out of a folder row, the folder goes with the drag.
    showFolder(projects);
    ASSERT_FALSE(HasFatalFailure());
    // The same kind of drag as the first one, but with a folder shown: this is what fills in the
    // origin that was empty above.
    std::unique_ptr<QMimeData> fromFolder(controller()->mimeDataForRows({rowOf(kickoff)}));
    ASSERT_TRUE(fromFolder);
    EXPECT_EQ(QGPasteboard::folderOrigin(fromFolder.get()), projects);
}

TEST(DocListModelTest, ChangesThatUnsortTheListSortItOnceOnTheNextTurn)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QGDocProxyPtr a = looseDocument(QStringLiteral("A"), now.addSecs(3));
    const QGDocProxyPtr b = looseDocument(QStringLiteral("B"), now.addSecs(2));
    const QGDocProxyPtr c = looseDocument(QStringLiteral("C"), now.addSecs(1));
    QGDisplayedDocsModel docs;
    // The list is handed over out of order. The model sorts a new list at once, unlike the later
    // changes to single documents.
    docs.setDocuments({c, a, b});
    ASSERT_EQ(docs.documents(), (QList<QGDocProxyPtr>{a, b, c})) << "newest first";
    int layouts = 0;
    int redraws = 0;
    QObject::connect(&docs, &QAbstractItemModel::layoutChanged, &docs, [&layouts] { ++layouts; });
    QObject::connect(&docs, &QAbstractItemModel::dataChanged, &docs, [&redraws] { ++redraws; });

    // A refresh's burst: two documents leave their places.
    c->representedObject()->setUpdatedDate(now.addSecs(4));
    // The dates now stand at +4 s for C, +2 s for B and 0 s for A, so the order has to turn from
    // A, B, C into C, B, A.
    a->representedObject()->setUpdatedDate(now);
    // Changing a date does not by itself reach the model in this test; the posted notice is what
    // tells it that a shown document has changed.
    for (const QGDocProxyPtr &document : {c, a})
        NotificationCenter::defaultCenter().post(QGDataEntryDocBaseProxyRepresentedObjectChangedNotificationName, document.data());
    EXPECT_EQ(redraws, 2) << "each row redrawn at once";
    EXPECT_EQ(layouts, 0) << "not sorted at once";
    // The rows keep their old order until the event loop turns, so code running in the same turn
    // can still rely on its row numbers.
    EXPECT_EQ(docs.documents(), (QList<QGDocProxyPtr>{a, b, c}));
    ASSERT_TRUE(spinUntil([&docs, &a, &b, &c] { return docs.documents() == QList<QGDocProxyPtr>{c, b, a}; }));
    // One more round after the order is right, so that a second sort left over from the second
    // notice would show up in the count.
    QCoreApplication::processEvents();
    EXPECT_EQ(layouts, 1);
    // The lookup from document to row must follow the sort too: C was in row 2 and is now found in
    // row 0.
    EXPECT_EQ(docs.rowOfDocument(c.data()), 0);
}

TEST(DocListModelTest, ARowIsRedrawnWhenItsDocumentsSharingBecomesKnown)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QGDocProxyPtr a = looseDocument(QStringLiteral("A"), now.addSecs(2));
    const QGDocProxyPtr b = looseDocument(QStringLiteral("B"), now.addSecs(1));
    const QGDocProxyPtr notShown = looseDocument(QStringLiteral("C"), now);
    QGDisplayedDocsModel docs;
    docs.setDocuments({a, b});
    QList<int> redrawn;
    QObject::connect(&docs, &QAbstractItemModel::dataChanged, &docs, [&redrawn](const QModelIndex &from, const QModelIndex &to) {
        // A notice may span several rows, so the range is written out row by row. A redraw of the
        // whole table would then list both rows and fail the comparison below.
        for (int row = from.row(); row <= to.row(); ++row)
            redrawn.append(row);
    });
    // The access lists arrive long after the rows were drawn; one of a
    // document not shown redraws nothing.
    notShown->setAclFeed(std::make_shared<GDataFeedACL>());
    // Set after the feed of the document that is not shown, so a redraw wrongly caused by that one
    // would also be on its way by the time this row is redrawn.
    b->setAclFeed(std::make_shared<GDataFeedACL>());
    ASSERT_TRUE(spinUntil([&redrawn] { return !redrawn.isEmpty(); }));
    // Waits until everything already posted has run, so the comparison covers late redraws and not
    // just the first.
    ASSERT_TRUE(testwait::waitThroughPosted());
    EXPECT_EQ(redrawn, QList<int>{docs.rowOfDocument(b.data())});
}

TEST(DocListCellPicturesTest, TheTablesOwnPicturesAreDrawnAndDistinct)
{
    const struct {
        const char *name;
        QSizeF size;
    } pictures[] = {
        {"ConsoleSharedOff", QSizeF(16, 16)},
        {"ConsoleRevealInFolder", QSizeF(14, 14)},
        {"ConsoleOpenOnline", QSizeF(14, 14)},
    };
    // Starts with the "on" picture, so that the "off" one has to differ from it as well as from
    // the others.
    QList<QImage> seen = {QGConsoleImages::imageNamed(QStringLiteral("ConsoleSharedOn"))};
    for (const auto &picture : pictures) {
        const QImage image = QGConsoleImages::imageNamed(QString::fromLatin1(picture.name));
        ASSERT_FALSE(image.isNull()) << picture.name;
        // The size is compared in device-independent units, as the image may hold more pixels than
        // that on a dense screen. The loops below go over the real pixels.
        EXPECT_EQ(image.deviceIndependentSize(), picture.size) << picture.name;
        int opaque = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x)
                opaque += qAlpha(image.pixel(x, y)) > 200 ? 1 : 0;
        }
        // At least a twentieth of the pixels must be nearly opaque, with an alpha above 200 of
        // 255. For 16 by 16 pixels the bound is 256 / 20 = 12, so 13 are needed; an empty image
        // has none and fails.
        EXPECT_GT(opaque, image.width() * image.height() / 20) << picture.name << ": something is drawn";
        // Each picture is held against all those before it, so two names that led to the same
        // drawing would be noticed.
        EXPECT_FALSE(seen.contains(image)) << picture.name;
        seen.append(image);
    }
}
