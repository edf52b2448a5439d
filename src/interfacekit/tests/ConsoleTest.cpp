// The three-pane console: the source group registry, the split view's
// limits, and the source list's selection, reloads, clicks, cells and drops.

#include "SourceListFixtures.h"

#include "interfacekit/QCSourceGroupManager.h"
#include "interfacekit/QCSourceView.h"
#include "interfacekit/QCSourceViewCell.h"
#include "interfacekit/QCSourceViewController.h"
#include "interfacekit/QCTripleViewConsoleController.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QMainWindow>
#include <QMimeData>
#include <QMouseEvent>
#include <QSplitterHandle>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

// The registry is one object shared by the whole program, so groups left in it would show up in
// the next test. NoGroupGivesAnEmptySourceList depends on it being empty again.
QCSourceGroupManager &manager()
{
    return QCSourceGroupManager::sharedSourceGroupManager();
}

// The console is built on demand and not in SetUp, so that a test can register its groups first
// and start with a filled list. The helpers are static and take the console as an argument, since
// the fixture keeps none.
class ConsoleTest : public ::testing::Test {
protected:
    // The event list is static and shared by all fake items, so entries from an earlier test are
    // cleared before a new one starts.
    void SetUp() override { FakeSourceItem::events.clear(); }

    std::unique_ptr<QCTripleViewConsoleController> makeConsole() { return makeShownConsole(); }

    // The index is looked up afresh at each use. A plain QModelIndex is not kept up to date when
    // rows change, so tests hold on to items and not to indexes.
    static QModelIndex indexOf(QCTripleViewConsoleController &console, QObject *item)
    {
        return console.sourceViewController()->indexForItem(item);
    }

    static void clickRow(QCTripleViewConsoleController &console, QObject *item)
    {
        QCSourceView *view = console.sourceView();
        const QRect rect = view->visualRect(indexOf(console, item));
        // A row hidden in a closed group has no valid rectangle. The assertion leaves just this
        // helper, so the calling test goes on and fails at its own checks.
        ASSERT_TRUE(rect.isValid());
        // Item views take their mouse events on the viewport, and visualRect answers in viewport
        // coordinates, so the click goes there and not to the view.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
        // Gives work put off to the event loop the chance to run, so that callers can check the
        // result at once.
        settle();
    }
};

// ---- the registry -----------------------------------------------------------

TEST_F(ConsoleTest, RegistryKeepsOneEntryPerGroupAndIgnoresStrangers)
{
    FakeSourceItem a(QStringLiteral("a")), b(QStringLiteral("b")), c(QStringLiteral("c"));
    FakeSourceGroup first, second;
    first.setItems({&a, &b});
    second.setItems({&c});
    QObject stranger;

    // One action on the registry and the full list of root items expected after it. The steps
    // build on each other, so their order matters.
    struct Step {
        const char *what;
        std::function<void()> act;
        QList<QObject *> rootItems;
    };
    // Registering a group twice adds its items once, and a plain QObject is ignored both on the
    // way in and on the way out. Items follow the order of registration, so c comes after a and b.
    const std::vector<Step> steps = {
        {"no group at all", [] {}, {}},
        {"one group", [&] { manager().registerSourceGroup(&first); }, {&a, &b}},
        {"the same group again", [&] { manager().registerSourceGroup(&first); }, {&a, &b}},
        {"an object that is no group", [&] { manager().registerSourceGroup(&stranger); }, {&a, &b}},
        {"a second group, after the first", [&] { manager().registerSourceGroup(&second); }, {&a, &b, &c}},
        {"deregistering a group never registered", [&] { manager().deregisterSourceGroup(&stranger); }, {&a, &b, &c}},
        {"deregistering the first", [&] { manager().deregisterSourceGroup(&first); }, {&c}},
    };
    for (const Step &step : steps) {
        step.act();
        EXPECT_EQ(manager().rootItems(), step.rootItems) << step.what;
    }
    // After the last step just the second group is left, which also shows that the repeated
    // registration of the first left no extra entry behind.
    EXPECT_EQ(manager().registeredSourceGroups().size(), 1);
}

TEST_F(ConsoleTest, NoGroupGivesAnEmptySourceList)
{
    auto console = makeConsole();
    EXPECT_EQ(console->sourceViewController()->rowCount(), 0);
    // With no rows there is nothing to select, and the controller answers null.
    EXPECT_EQ(console->sourceViewController()->selectedItem(), nullptr);
    EXPECT_EQ(console->sourceViewController()->numberOfRows(), 0);
}

TEST_F(ConsoleTest, AGroupThatChangesItsRowsReloadsTheList)
{
    FakeSourceItem a(QStringLiteral("a")), b(QStringLiteral("b"));
    FakeSourceGroup group;
    group.setItems({&a});
    manager().registerSourceGroup(&group);
    auto console = makeConsole();
    // The group changes after the console is built and the test asks for no reload itself, so the
    // news has to travel from the group to the list on its own.
    group.setItems({&a, &b});
    settle();
    EXPECT_EQ(console->sourceViewController()->numberOfRows(), 2);
    EXPECT_EQ(console->sourceViewController()->itemAtRow(1), &b);
}

// ---- the split view ---------------------------------------------------------

TEST_F(ConsoleTest, TheSourcePaneStaysBetweenItsLimitsWhateverTheHandleIsDraggedTo)
{
    auto console = makeConsole();
    QCSplitView *split = console->mainSplitView();
    // QSplitter counts handles from the widget they precede, so handle 1 is the divider between
    // the source pane and the content.
    QSplitterHandle *handle = split->handle(1);
    const struct {
        int dragTo;
        int width;
    } cases[] = {{100, 150}, {200, 200}, {400, 300}, {149, 150}, {301, 300}};
    // The pane is held between 150 and 300. The values 149 and 301 lie one pixel outside, 200 is
    // kept as it is, and 100 and 400 are far out. The drags follow one another on the same
    // console, so each starts where the last one ended.
    for (const auto &c : cases) {
        const QPoint grip(handle->width() / 2, handle->height() / 2);
        // The press has to come first, because the handle remembers where it was gripped and
        // measures the move from that point.
        QMouseEvent press(QEvent::MouseButtonPress, grip, handle->mapToGlobal(grip), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QApplication::sendEvent(handle, &press);
        // Turns the wanted divider position into the handle's own coordinates and keeps the grip
        // offset. With the handle at 200 and the grip at 2, a drag to 100 gives x = -98, which
        // puts the handle's left edge at 100.
        const QPoint to(c.dragTo - handle->x() + grip.x(), grip.y());
        // A move names no button as its cause but lists the left one as held, which is what makes
        // it a drag.
        QMouseEvent move(QEvent::MouseMove, to, handle->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(handle, &move);
        QMouseEvent release(QEvent::MouseButtonRelease, to, handle->mapToGlobal(to), Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        // The release ends this drag, so the next round begins with a press of its own at the
        // handle's new place.
        QApplication::sendEvent(handle, &release);
        settle();
        EXPECT_EQ(split->sizes().at(0), c.width) << "dragged to " << c.dragTo;
        EXPECT_EQ(console->sourcePane()->width(), c.width) << "dragged to " << c.dragTo;
    }
    // From code the same limits hold.
    split->setDividerPosition(20);
    // A position of 20 set from code is lifted to the lower limit of 150, just as a drag to that
    // place would be.
    EXPECT_EQ(split->sizes().at(0), 150);
}

TEST_F(ConsoleTest, ADoubleClickOnTheDividerCollapsesNothing)
{
    auto console = makeConsole();
    QCSplitView *split = console->mainSplitView();
    const QList<int> before = split->sizes();
    QSplitterHandle *handle = split->handle(1);
    QTest::mouseDClick(handle, Qt::LeftButton);
    settle();
    EXPECT_EQ(split->sizes(), before);
    // Equal sizes before and after would also hold for a pane that was closed from the start, so
    // the width is checked to be above zero.
    EXPECT_GT(split->sizes().at(0), 0);
}

TEST_F(ConsoleTest, AWiderWindowWidensOnlyTheContentAndBothPanesTakeTheFullHeight)
{
    auto console = makeConsole();
    QCSplitView *split = console->mainSplitView();
    // The position 220 lies between the limits of 150 and 300, so neither limit is at work while
    // the window grows.
    split->setDividerPosition(220);
    settle();
    const QList<int> before = split->sizes();
    console->window()->resize(console->window()->width() + 100, console->window()->height() + 40);
    settle();
    const QList<int> after = split->sizes();
    EXPECT_EQ(after.at(0), before.at(0));
    // The whole 100 goes to the content pane; the source pane keeps its width, as checked above.
    EXPECT_EQ(after.at(1), before.at(1) + 100);
    EXPECT_EQ(console->sourcePane()->height(), split->height());
    EXPECT_EQ(console->contentArea()->height(), split->height());
}

// ---- selection --------------------------------------------------------------

// Two groups: A (a1, a2, a3) and B (b1), both open; the groups themselves
// cannot be selected.
struct TwoGroups {
    // The first flag says whether the item can be selected, so both groups are off limits for the
    // selection and just their children can hold it.
    FakeSourceItem groupA {QStringLiteral("A"), false, true};
    FakeSourceItem a1 {QStringLiteral("a1")}, a2 {QStringLiteral("a2")}, a3 {QStringLiteral("a3")};
    FakeSourceItem groupB {QStringLiteral("B"), false, true};
    FakeSourceItem b1 {QStringLiteral("b1")};
    // Declared last and so destroyed first, before the items it lists.
    FakeSourceGroup group;

    // Links the members to each other by address and registers the group, so an object of this
    // type must stay where it was built. A test that builds several in a row deregisters each one
    // at the end of its round.
    TwoGroups()
    {
        groupA.setChildren({&a1, &a2, &a3});
        groupB.setChildren({&b1});
        group.setItems({&groupA, &groupB});
        manager().registerSourceGroup(&group);
    }
};

TEST_F(ConsoleTest, SelectionIsRepairedWhenTheSelectedItemGoes)
{
    struct Case {
        const char *what;
        const char *selected;
        const char *expected;
    };
    // Rows before the removal: A a1 a2 a3 B b1.
    const Case cases[] = {
        {"the item now at the same row", "a2", "a3"},
        {"else the one above", "a3", "a2"},
        {"else the first selectable child of a root item", "b1", "a1"},
    };
    for (const Case &c : cases) {
        FakeSourceItem::events.clear();
        TwoGroups tree;
        auto console = makeConsole();
        QCSourceView *view = console->sourceView();
        // Both groups must be open for the row numbers to be those the table relies on.
        view->expandAll();
        settle();
        QCSourceViewController *controller = console->sourceViewController();
        QObject *item = nullptr;
        // The table names items as text because the tree is built anew in each round, so the name
        // is turned into the item here.
        for (FakeSourceItem *candidate : {&tree.a1, &tree.a2, &tree.a3, &tree.b1}) {
            if (candidate->objectName() == QLatin1String(c.selected))
                item = candidate;
        }
        controller->setSelectedItem(item);
        ASSERT_EQ(controller->selectedItem(), item) << c.what;
        // b1 is the only child of B, so its removal leaves B empty. For the others the list of
        // children is copied, shortened and set again.
        if (item == &tree.b1)
            tree.groupB.setChildren({});
        else {
            QList<QObject *> children = tree.groupA.sourceViewChildren();
            children.removeAll(item);
            tree.groupA.setChildren(children);
        }
        // Reloads at once. The removed item still exists as an object, so the repair is about its
        // row being gone and not about a dangling pointer.
        controller->reloadData();
        settle();
        // Without a selected item the next line would dereference null, so the test stops here.
        ASSERT_TRUE(controller->selectedItem()) << c.what;
        EXPECT_EQ(controller->selectedItem()->objectName(), QLatin1String(c.expected)) << c.what;
        // The view shows the same selection.
        const QModelIndexList rows = view->selectionModel()->selectedRows();
        // The controller and the view's selection model each hold a selection, and a repair that
        // reached one of them alone would show up here.
        ASSERT_EQ(rows.size(), 1) << c.what;
        EXPECT_EQ(QCSourceViewController::itemForIndex(rows.first()), controller->selectedItem()) << c.what;
        // The tree ends with this round, and the next round registers its own group in the same
        // shared registry.
        manager().deregisterSourceGroup(&tree.group);
    }
}

TEST_F(ConsoleTest, SelectingTellsTheOldAndNewItemsInOrder)
{
    TwoGroups tree;
    auto console = makeConsole();
    QCSourceViewController *controller = console->sourceViewController();
    controller->setSelectedItem(&tree.a1);
    // Drops the calls caused by selecting a1, so that the list holds just the change from a1 to
    // b1.
    FakeSourceItem::events.clear();
    controller->setSelectedItem(&tree.b1);
    // Both announcements come before either confirmation, and within each pair the old item is
    // told before the new one.
    EXPECT_EQ(FakeSourceItem::events,
              QStringList({"willDeselect a1", "willSelect b1", "didDeselect a1", "didSelect b1"}));
    // Neither an item that cannot be selected nor nothing is ever selected.
    controller->setSelectedItem(&tree.groupA);
    controller->setSelectedItem(nullptr);
    // The group and the null were both refused, so b1 keeps the selection.
    EXPECT_EQ(controller->selectedItem(), &tree.b1);
}

TEST_F(ConsoleTest, CollapsingAGroupMovesTheSelectionToItAndABuriedItemOpensItsAncestors)
{
    FakeSourceItem folder(QStringLiteral("folder"), true, true);
    FakeSourceItem inner(QStringLiteral("inner"), true, true);
    FakeSourceItem leaf(QStringLiteral("leaf"));
    FakeSourceItem other(QStringLiteral("other"));
    inner.setChildren({&leaf});
    folder.setChildren({&inner});
    FakeSourceGroup group;
    group.setItems({&folder, &other});
    manager().registerSourceGroup(&group);
    auto console = makeConsole();
    QCSourceViewController *controller = console->sourceViewController();
    QCSourceView *view = console->sourceView();

    // Nothing has been opened by the test at this point. Selecting the leaf has to open both inner
    // and folder, or the leaf would have no row to be selected in.
    controller->setSelectedItem(&leaf);
    settle();
    EXPECT_EQ(controller->selectedItem(), &leaf);
    EXPECT_TRUE(view->isExpanded(indexOf(*console, &folder)));
    EXPECT_TRUE(view->isExpanded(indexOf(*console, &inner)));
    // With both ancestors open the rows are folder 0, inner 1, leaf 2 and other 3.
    EXPECT_EQ(controller->rowForItem(&leaf), 2);
    EXPECT_EQ(controller->lastSelectedRow(), 2);

    // Closing the outer folder hides the selected leaf. The folder can be selected, so it takes
    // over, although inner stands between the two.
    view->collapse(indexOf(*console, &folder));
    settle();
    EXPECT_EQ(controller->selectedItem(), &folder);
    // value(0) gives an invalid index when the list is empty, so a lost selection fails the
    // comparison and does not crash.
    EXPECT_EQ(view->selectionModel()->selectedRows().value(0), indexOf(*console, &folder));
}

TEST_F(ConsoleTest, AfterACollapseTheSelectionIsOnAShownRow)
{
    // Rows, all groups open: A (never selectable) a1, B b1 b2 b2x, D (never
    // selectable) d1.
    struct Case {
        const char *what;
        bool bSelectable;
        bool b2Selectable;
        // Whether A is open when the collapse happens. If it is closed, a1 is not shown and cannot
        // take the selection.
        bool aOpen;
        const char *selected;
        const char *collapsed;
        const char *expected;
    };
    // With B not selectable and b1 selected, the row above B is a1, which takes over. With A
    // closed, the row above B is A itself, which cannot be selected; a1 and the children of B are
    // hidden too, so d1 is the first shown child of a root item.
    const Case cases[] = {
        {"a selectable group holding the selection takes it", true, true, true, "b1", "B", "B"},
        {"so it does for a selection two levels down", true, true, true, "b2x", "B", "B"},
        {"a selected group keeps it", true, true, true, "B", "B", "B"},
        {"an unselectable group gives it to the row above", false, true, true, "b1", "B", "a1"},
        {"an unselectable inner group gives it to the row above", true, false, true, "b2x", "b2", "b1"},
        {"with no selectable row above, the first shown child of a root item takes it", false, true, false, "b2x",
         "B", "d1"},
        {"a selection outside a selectable group stays", true, true, true, "d1", "B", "d1"},
        {"a selection outside an unselectable group stays", false, true, true, "a1", "B", "a1"},
    };
    for (const Case &c : cases) {
        FakeSourceItem a(QStringLiteral("A"), false, true), a1(QStringLiteral("a1"));
        FakeSourceItem b(QStringLiteral("B"), c.bSelectable, true), b1(QStringLiteral("b1"));
        FakeSourceItem b2(QStringLiteral("b2"), c.b2Selectable, true), b2x(QStringLiteral("b2x"));
        FakeSourceItem d(QStringLiteral("D"), false, true), d1(QStringLiteral("d1"));
        a.setChildren({&a1});
        b2.setChildren({&b2x});
        b.setChildren({&b1, &b2});
        d.setChildren({&d1});
        FakeSourceGroup group;
        group.setItems({&a, &b, &d});
        manager().registerSourceGroup(&group);
        auto console = makeConsole();
        QCSourceViewController *controller = console->sourceViewController();
        QCSourceView *view = console->sourceView();
        const QList<FakeSourceItem *> all = {&a, &a1, &b, &b1, &b2, &b2x, &d, &d1};
        // Finds an item by its object name, and gives null for a name that is not in the list.
        const auto named = [&](const char *name) -> FakeSourceItem * {
            for (FakeSourceItem *item : all) {
                if (item->objectName() == QLatin1String(name))
                    return item;
            }
            return nullptr;
        };
        // B is opened before b2, so outer groups come before inner ones and all rows in the sketch
        // above are shown.
        for (FakeSourceItem *parent : {&a, &b, &b2, &d})
            view->expand(indexOf(*console, parent));
        settle();
        controller->setSelectedItem(named(c.selected));
        // A is closed after the selection is made. The row that does this selects b2x, which lies
        // under B, so closing A does not disturb the selection.
        if (!c.aOpen)
            view->collapse(indexOf(*console, &a));
        settle();
        // Checks the starting point before the collapse. A wrong selection here would make the
        // result below say nothing about the repair.
        ASSERT_EQ(controller->selectedItem(), named(c.selected)) << c.what;

        FakeSourceItem *collapsed = named(c.collapsed);
        view->collapse(indexOf(*console, collapsed));
        settle();
        FakeSourceItem *expected = named(c.expected);
        EXPECT_EQ(controller->selectedItem(), expected) << c.what;
        const int row = controller->rowForItem(expected);
        EXPECT_GE(row, 0) << c.what;
        // Comparing whole lists also rules out a second selected row left behind in the view.
        EXPECT_EQ(view->selectionModel()->selectedRows(), QModelIndexList{indexOf(*console, expected)}) << c.what;
        // The remembered row has to follow the repair, since it is a number of its own next to the
        // selected item.
        EXPECT_EQ(controller->lastSelectedRow(), row) << c.what;
        // The repair opens nothing again.
        EXPECT_FALSE(view->isExpanded(indexOf(*console, collapsed))) << c.what;
        // Selecting a buried item opens its ancestors, so a repair that picked a hidden item would
        // open a group again. A must be just as open as it was before.
        EXPECT_EQ(view->isExpanded(indexOf(*console, &a)), c.aOpen) << c.what;
        manager().deregisterSourceGroup(&group);
    }
}

TEST_F(ConsoleTest, TenReloadRequestsInOnePassGiveOneReloadAndACancelGivesNone)
{
    FakeSourceItem a(QStringLiteral("a"));
    FakeSourceGroup group;
    group.setItems({&a});
    manager().registerSourceGroup(&group);
    auto console = makeConsole();
    QCSourceViewController *controller = console->sourceViewController();

    // Building the console may already have reloaded the group, so the count starts again from
    // zero.
    group.reloads = 0;
    // The calls merely mark the list as needing a reload. The work waits for the event loop, which
    // settle runs, so ten marks end in one reload.
    for (int i = 0; i < 10; ++i)
        controller->setNeedsReloadData(true);
    settle();
    EXPECT_EQ(group.reloads, 1);

    group.reloads = 0;
    for (int i = 0; i < 10; ++i)
        controller->setNeedsReloadData(true);
    // Takes the mark back before the event loop gets a turn, so the ten requests above come to
    // nothing.
    controller->setNeedsReloadData(false);
    settle();
    EXPECT_EQ(group.reloads, 0);

    // Rows that change while the list reloads schedule no second reload, and
    // the selection stays valid.
    FakeSourceItem b(QStringLiteral("b"));
    controller->setSelectedItem(&a);
    group.onReload = [&] {
        group.onReload = nullptr;
        group.setItems({&b});
    };
    group.reloads = 0;
    controller->reloadData();
    settle();
    EXPECT_EQ(group.reloads, 1);
    // The item a is gone from the rows, and b now stands at the row it had, so the selection
    // passes to b.
    EXPECT_EQ(controller->selectedItem(), &b);
}

TEST_F(ConsoleTest, ASingleClickOpensAndClosesGroupsAsTheRuleSays)
{
    struct Case {
        const char *what;
        bool openBefore;
        bool selectedBefore;
        bool openAfter;
    };
    // A click closes a group just when it was both open and selected beforehand. In the three
    // other cases it ends open, so the first click on an open group selects it without folding it
    // away.
    const Case cases[] = {
        {"a closed group opens", false, false, true},
        {"a closed selected group opens", false, true, true},
        {"a selected open group closes", true, true, false},
        {"selecting an open group keeps it open", true, false, true},
    };
    for (const Case &c : cases) {
        FakeSourceItem folder(QStringLiteral("folder"), true, true);
        FakeSourceItem child(QStringLiteral("child"));
        FakeSourceItem other(QStringLiteral("other"));
        folder.setChildren({&child});
        FakeSourceGroup group;
        group.setItems({&other, &folder});
        manager().registerSourceGroup(&group);
        auto console = makeConsole();
        QCSourceViewController *controller = console->sourceViewController();
        // When the folder is not to be selected, the other item holds the selection, so that the
        // click has to move it.
        controller->setSelectedItem(c.selectedBefore ? static_cast<QObject *>(&folder) : &other);
        // The open state is set after the selection and in both directions, so the round does not
        // depend on how the list starts out.
        if (c.openBefore)
            console->sourceView()->expand(indexOf(*console, &folder));
        else
            console->sourceView()->collapse(indexOf(*console, &folder));
        settle();
        clickRow(*console, &folder);
        EXPECT_EQ(controller->selectedItem(), &folder) << c.what;
        EXPECT_EQ(console->sourceView()->isExpanded(indexOf(*console, &folder)), c.openAfter) << c.what;
        // The view also reports which item was clicked, apart from what is selected.
        EXPECT_EQ(console->sourceView()->clickedItem(), &folder) << c.what;
        manager().deregisterSourceGroup(&group);
    }
}

// ---- odd items and cells ----------------------------------------------------

TEST_F(ConsoleTest, AnObjectThatIsNoSourceItemIsAnUnselectableTallLeaf)
{
    // A plain QObject that offers nothing a source item would, so the controller has to fall back
    // to its defaults for it.
    QObject stranger;
    FakeSourceItem a(QStringLiteral("a"));
    FakeSourceItem badCell(QStringLiteral("badCell"));
    // Two ways for a factory to yield no usable cell: an object of the wrong type, and a null
    // pointer. Both have to come out of cellForItem as null.
    badCell.cellFactory = [] { return std::make_unique<QObject>(); };
    FakeSourceItem noCell(QStringLiteral("noCell"));
    noCell.cellFactory = [] { return std::unique_ptr<QObject>(); };
    FakeSourceGroup group;
    group.setItems({&stranger, &a, &badCell, &noCell});
    manager().registerSourceGroup(&group);
    auto console = makeConsole();
    QCSourceViewController *controller = console->sourceViewController();

    // An item that cannot tell its height gets 64.
    EXPECT_EQ(controller->rowHeightForItem(&stranger), 64.0);
    EXPECT_FALSE(controller->hasChildren(indexOf(*console, &stranger)));
    EXPECT_EQ(controller->rowCount(indexOf(*console, &stranger)), 0);
    EXPECT_FALSE(controller->flags(indexOf(*console, &stranger)) & Qt::ItemIsSelectable);
    EXPECT_EQ(controller->cellForItem(&stranger), nullptr);
    EXPECT_EQ(controller->cellForItem(&badCell), nullptr);
    EXPECT_EQ(controller->cellForItem(&noCell), nullptr);
    // Rows past the end and below zero give an invalid index, and itemAtRow gives null, so callers
    // can ask without checking the range first.
    EXPECT_FALSE(controller->index(99, 0).isValid());
    EXPECT_FALSE(controller->index(-1, 0).isValid());
    EXPECT_EQ(controller->itemAtRow(99), nullptr);

    // With a selected first, a refused selection can be told from no selection at all: a has to
    // stay, whether the stranger is chosen from code or by a click.
    controller->setSelectedItem(&a);
    controller->setSelectedItem(&stranger);
    EXPECT_EQ(controller->selectedItem(), &a);
    clickRow(*console, &stranger);
    EXPECT_EQ(controller->selectedItem(), &a);
    // Every row, odd ones included, paints without trouble.
    EXPECT_FALSE(console->window()->grab().isNull());
}

TEST_F(ConsoleTest, ItemsSharingAnIdentifierShareOneCellAndItemsWithoutOneGetANewCellEachTime)
{
    FakeSourceItem first(QStringLiteral("first")), second(QStringLiteral("second")), plain(QStringLiteral("plain"));
    first.setIdentifier(QStringLiteral("shared"));
    second.setIdentifier(QStringLiteral("shared"));
    FakeSourceGroup group;
    group.setItems({&first, &second, &plain});
    manager().registerSourceGroup(&group);
    auto console = makeConsole();
    QCSourceViewController *controller = console->sourceViewController();

    QCSourceViewCell *cell = controller->cellForItem(&first);
    // A null cell would also equal another null in the next check, so the cell is tested first.
    ASSERT_TRUE(cell);
    EXPECT_EQ(controller->cellForItem(&second), cell);
    // The sum covers the cells made while the console was being shown as well, so the two items
    // together have cost just one.
    EXPECT_EQ(first.cellsMade + second.cellsMade, 1);

    // The count is taken first because showing the console may already have made cells for this
    // item. The two calls below then add exactly two.
    const int before = plain.cellsMade;
    controller->cellForItem(&plain);
    controller->cellForItem(&plain);
    EXPECT_EQ(plain.cellsMade, before + 2);
}

// ---- drops ------------------------------------------------------------------

class DropTest : public ConsoleTest {
protected:
    // Sends a drag over `point` of the source list and, when it is taken,
    // drops it there. Answers the drop action the view gave the drag.
    static Qt::DropAction dragAndDrop(QCSourceView *view, const QPoint &point, const QString &text, bool drop,
                                      bool *dropTaken = nullptr)
    {
        // The drag events hold a pointer to this data and do not own it, so it lives in this
        // function until the last event has been handled.
        QMimeData data;
        data.setText(text);
        QWidget *viewport = view->viewport();
        // The enter comes before the move, as in a real drag. Both copy and move are offered,
        // which leaves the choice between them to the receiving side.
        QDragEnterEvent enter(point, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &enter);
        QDragMoveEvent move(point, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &move);
        // The answer is read after the move. A refused move counts as Qt::IgnoreAction, whatever
        // action the event still carries.
        const Qt::DropAction action = move.isAccepted() ? move.dropAction() : Qt::IgnoreAction;
        // A drop follows just when the move was accepted, as a real drag would have it.
        if (drop && move.isAccepted()) {
            QDropEvent dropEvent(point, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(viewport, &dropEvent);
            // Written just when a drop was really sent, so the caller has to give the flag a
            // starting value.
            if (dropTaken)
                *dropTaken = dropEvent.isAccepted();
        } else {
            // Without a drop the drag is ended by leaving, so that the view does not take the next
            // call for a continuation.
            QDragLeaveEvent leave;
            QApplication::sendEvent(viewport, &leave);
        }
        return action;
    }
};

TEST_F(DropTest, ADropOnARowGoesToItsItemWithTheDataAndTheDragInfo)
{
    FakeSourceItem target(QStringLiteral("target")), other(QStringLiteral("other"));
    // The answer is one of the two offered actions, so the action returned below can be traced
    // back to this item.
    target.acceptAnswer = Qt::MoveAction;
    FakeSourceGroup group;
    group.setItems({&other, &target});
    manager().registerSourceGroup(&group);
    auto console = makeConsole();
    QCSourceView *view = console->sourceView();
    const QPoint onTarget = view->visualRect(indexOf(*console, &target)).center();

    bool taken = false;
    EXPECT_EQ(dragAndDrop(view, onTarget, QStringLiteral("payload"), true, &taken), Qt::MoveAction);
    EXPECT_TRUE(taken);
    // Both the enter and the move may ask the item whether it accepts, so the number of questions
    // is left open. The drop itself must arrive exactly once, as checked next.
    EXPECT_GE(target.acceptCalls, 1);
    EXPECT_EQ(target.performCalls, 1);
    EXPECT_EQ(target.lastDropText, QStringLiteral("payload"));
    EXPECT_EQ(target.lastDragInfo.position, onTarget);
    EXPECT_TRUE(target.lastDragInfo.possibleActions & Qt::MoveAction);
    // Just the item under the pointer is asked.
    EXPECT_EQ(other.acceptCalls, 0);

    // An item that refuses, and the empty space below the rows, take nothing.
    target.acceptAnswer = Qt::IgnoreAction;
    EXPECT_EQ(dragAndDrop(view, onTarget, QStringLiteral("refused"), true), Qt::IgnoreAction);
    // The count stays at 1 because the refused move ends in a leave and no drop is sent.
    EXPECT_EQ(target.performCalls, 1);
    const QPoint below(10, view->viewport()->height() - 2);
    // Makes sure that no row reaches down to this point, as otherwise the check below would test a
    // row and not the empty space.
    ASSERT_FALSE(view->indexAt(below).isValid());
    EXPECT_EQ(dragAndDrop(view, below, QStringLiteral("nowhere"), true), Qt::IgnoreAction);
}

TEST_F(DropTest, RowsThatChangeDuringADropLeaveAValidSelection)
{
    FakeSourceItem target(QStringLiteral("target")), selected(QStringLiteral("selected")), after(QStringLiteral("after"));
    FakeSourceGroup group;
    group.setItems({&selected, &target, &after});
    manager().registerSourceGroup(&group);
    auto console = makeConsole();
    QCSourceViewController *controller = console->sourceViewController();
    controller->setSelectedItem(&selected);
    // The drop removes the selected row.
    target.onPerformDrag = [&] { group.setItems({&target, &after}); };
    QCSourceView *view = console->sourceView();
    // The rows change inside the drop handler, while the view is still busy with the event, and
    // the selected row is the one that goes.
    dragAndDrop(view, view->visualRect(indexOf(*console, &target)).center(), QStringLiteral("x"), true);
    settle();
    ASSERT_TRUE(controller->selectedItem());
    // The selected item was at row 0, and after the drop the target stands there, so the rule of
    // the same row picks it.
    EXPECT_EQ(controller->selectedItem(), &target);
    const QModelIndexList rows = view->selectionModel()->selectedRows();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(QCSourceViewController::itemForIndex(rows.first()), &target);
}

} // namespace
