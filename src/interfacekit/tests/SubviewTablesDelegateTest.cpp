// What subview tables and outlines pass on to their delegates beyond rows,
// values and views: drags out, drops in, column headers, editing, selection
// and (outlines) expansion; each neutral while the delegate lacks the call.
#include "interfacekit/SubviewOutlineViewController.h"
#include "interfacekit/SubviewTableViewController.h"
#include "WidgetTestSupport.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMimeData>
#include <QMouseEvent>
#include <QTableView>
#include <QTreeView>

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace {

using DropOperation = SubviewTableViewDelegate::DropOperation;

// ---- Tables ----

// A shown three-row table of two columns, the view column being 1.
struct DelegateTableFixture {
    // The table is declared before the controller, which is built on its address, so the table is
    // constructed first and destroyed last.
    QTableView table;
    SubviewTableViewController controller{&table, 1};

    // The size and the show matter to tests that work with positions: visual rectangles and header
    // sections are read from this laid-out view, and a drop below the rows needs free height under
    // them.
    DelegateTableFixture()
    {
        table.resize(300, 240);
        table.show();
    }

    // Builds the smallest delegate the tests use: a row count, captured by value, and the row
    // number as each cell's value. Every other call stays empty, so a test sets just the calls it
    // examines and the rest show the neutral behaviour.
    static SubviewTableViewDelegate rows(int count)
    {
        SubviewTableViewDelegate delegate;
        delegate.numberOfRows = [count](QTableView *) { return count; };
        delegate.objectValue = [](QTableView *, int, int row) { return QVariant(row); };
        return delegate;
    }

    // Looks the index up in the controller's model on each call. The tests use it after
    // setDelegate, because the rows come from the delegate's numberOfRows.
    QModelIndex cell(int row, int column) const { return controller.model()->index(row, column); }
};

// Each case builds its own table and compares three places that must agree on dragging: the view's
// dragEnabled, the item flags and the model's supported drag actions. The model is then asked for
// mime data directly, without a mouse drag.
TEST(SubviewTableDelegate, OnlyADelegateThatWritesRowsMakesTheTableADragSource)
{
    struct Case {
        const char *name;
        bool writes;
        bool answer;
        bool dragSource;
    };
    // Being a drag source depends on the call being present, not on its answer. The third case
    // therefore still has drags enabled, although its refusal later leaves the drag without data.
    const std::vector<Case> cases = {
        {"no writeRowsWithIndexes", false, false, false},
        {"writes the rows", true, true, true},
        {"refuses the rows", true, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        DelegateTableFixture f;
        SubviewTableViewDelegate delegate = DelegateTableFixture::rows(3);
        QList<QList<int>> written;
        if (c.writes) {
            delegate.writeRowsWithIndexes = [&](QTableView *table, const QList<int> &rows, QMimeData *pasteboard) {
                EXPECT_EQ(table, &f.table);
                written.append(rows);
                QStringList text;
                for (int row : rows)
                    text.append(QString::number(row));
                pasteboard->setText(text.join(QLatin1Char(',')));
                return c.answer;
            };
        }
        f.controller.setDelegate(delegate);
        QAbstractItemModel *model = f.controller.model();

        EXPECT_EQ(f.table.dragEnabled(), c.dragSource);
        EXPECT_EQ(model->flags(f.cell(1, 0)).testFlag(Qt::ItemIsDragEnabled), c.dragSource);
        // The view column carries the drag flag as well, so a row can be dragged from either of
        // its cells.
        EXPECT_EQ(model->flags(f.cell(1, 1)).testFlag(Qt::ItemIsDragEnabled), c.dragSource);
        EXPECT_EQ(model->supportedDragActions() != Qt::IgnoreAction, c.dragSource);

        // Cells of one row count once, and rows come in order.
        const std::unique_ptr<QMimeData> data(model->mimeData({f.cell(2, 0), f.cell(0, 1), f.cell(2, 1)}));
        if (c.writes && c.answer) {
            ASSERT_NE(data, nullptr);
            EXPECT_EQ(data->text(), QStringLiteral("0,2"));
        } else {
            EXPECT_EQ(data, nullptr);
        }
        // The indexes passed in belong to rows 2, 0 and 2, so the delegate must be called once
        // with {0, 2}. This holds for the refusing delegate too, which is asked before its answer
        // discards the data.
        const QList<QList<int>> expectedWrites = c.writes ? QList<QList<int>>{{0, 2}} : QList<QList<int>>{};
        EXPECT_EQ(written, expectedWrites);
        // No indexes means no data, even with a delegate that would agree to write.
        EXPECT_EQ(model->mimeData({}), nullptr);
    }
}

// Sends one drag's enter, move and drop to a view's viewport at `position`.
struct DropAt {
    QAbstractItemView *view;
    // The mime data is a member because the events hold only a pointer to it, so it must live
    // through all three of them.
    QMimeData mime;
    bool entered = false;
    bool moved = false;
    bool dropped = false;

    // The constructor runs the whole sequence, and the three flags then hold what the view
    // answered. Drop events start out ignored, so a flag becomes true only when the view accepts
    // that event.
    DropAt(QAbstractItemView *view, QPoint position) : view(view)
    {
        mime.setText(QStringLiteral("payload"));
        const Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction;
        QDragEnterEvent enter(position, actions, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view->viewport(), &enter);
        entered = enter.isAccepted();
        QDragMoveEvent move(position, actions, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view->viewport(), &move);
        moved = move.isAccepted();
        // As in a real drag, no drop follows a refused move, so dropped stays false. The move
        // itself is sent even after a refused enter, which lets a test check both answers.
        if (!moved)
            return;
        QDropEvent drop(QPointF(position), actions, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view->viewport(), &drop);
        dropped = drop.isAccepted();
    }
};

// Records one validateDrop or acceptDrop call. The text is copied out of the mime data, so a
// record can be compared after the drag has ended.
struct DropCall {
    int row;
    DropOperation operation;
    QString text;
    // The defaulted comparison covers row, operation and text, so a call matches only when all
    // three agree.
    bool operator==(const DropCall &other) const = default;
};

// GoogleTest finds this function by argument lookup, which is why it sits in the same namespace as
// DropCall. A failed comparison then prints, for example, row 3 above "payload" instead of raw
// bytes.
void PrintTo(const DropCall &call, std::ostream *out)
{
    *out << "row " << call.row << (call.operation == DropOperation::DropOn ? " on" : " above") << " \""
         << call.text.toStdString() << '"';
}

// Sends real drag events at pixel positions, so the test covers the step from a point in the
// viewport to a row and an operation as well as the two delegate calls.
TEST(SubviewTableDelegate, DropsAreValidatedAndAcceptedByTheDelegate)
{
    enum class Where { MiddleOfRow1, TopEdgeOfRow1, BelowTheRows };
    struct Case {
        const char *name;
        Where where;
        Qt::DropAction validation;
        bool acceptance;
        DropCall expectedCall;
        bool dropped;
    };
    // The rows are 0 to 2, so a drop below them is reported as DropAbove row 3, the place after
    // the last row. In the last case validation passes and acceptDrop is called, but its false
    // answer must leave the drop event unaccepted.
    const std::vector<Case> cases = {
        {"onto a row", Where::MiddleOfRow1, Qt::CopyAction, true, {1, DropOperation::DropOn, "payload"}, true},
        {"between rows", Where::TopEdgeOfRow1, Qt::MoveAction, true, {1, DropOperation::DropAbove, "payload"}, true},
        {"below the last row", Where::BelowTheRows, Qt::CopyAction, true, {3, DropOperation::DropAbove, "payload"},
         true},
        {"accepted but not taken", Where::MiddleOfRow1, Qt::CopyAction, false, {1, DropOperation::DropOn, "payload"},
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        DelegateTableFixture f;
        SubviewTableViewDelegate delegate = DelegateTableFixture::rows(3);
        std::vector<DropCall> validated;
        std::vector<DropCall> accepted;
        delegate.validateDrop = [&](QTableView *table, const QMimeData *info, Qt::DropAction, int row,
                                    DropOperation operation) {
            EXPECT_EQ(table, &f.table);
            validated.push_back({row, operation, info->text()});
            return c.validation;
        };
        delegate.acceptDrop = [&](QTableView *table, const QMimeData *info, Qt::DropAction, int row,
                                  DropOperation operation) {
            EXPECT_EQ(table, &f.table);
            accepted.push_back({row, operation, info->text()});
            return c.acceptance;
        };
        f.controller.setDelegate(delegate);
        // Nothing in this test switches drops on, so setDelegate must have done it for a delegate
        // with drop calls.
        EXPECT_TRUE(f.table.viewport()->acceptDrops());

        const QRect row1 = f.table.visualRect(f.cell(1, 0));
        const QRect row2 = f.table.visualRect(f.cell(2, 0));
        // The centre of row 1 means on the row, and one pixel below its top edge means above it.
        // Twenty pixels under the bottom of row 2 is past every row. Only y changes, so x stays
        // within column 0.
        QPoint position = row1.center();
        if (c.where == Where::TopEdgeOfRow1)
            position.setY(row1.top() + 1);
        else if (c.where == Where::BelowTheRows)
            position.setY(row2.bottom() + 20);
        // A point outside the viewport would make the case meaningless, so the test stops here if
        // the table is too small for its rows plus the extra 20 pixels.
        ASSERT_TRUE(f.table.viewport()->rect().contains(position));

        const DropAt drag(&f.table, position);
        EXPECT_TRUE(drag.entered);
        EXPECT_TRUE(drag.moved);
        EXPECT_EQ(drag.dropped, c.dropped);
        // Without this check the loop below would pass when validateDrop was never called. The
        // number of validations is left open, since both the move and the drop may ask, but each
        // must name the same target.
        ASSERT_FALSE(validated.empty());
        for (const DropCall &call : validated)
            EXPECT_EQ(call, c.expectedCall);
        // Unlike validation, acceptance must happen exactly once for a drop, also when the
        // delegate answers false.
        EXPECT_EQ(accepted, std::vector<DropCall>{c.expectedCall});
    }
}

// Covers three ways to end up with no operation: no calls at all, acceptDrop without validateDrop,
// and a validateDrop that answers IgnoreAction. In each one acceptDrop must not run, which the
// counter shows.
TEST(SubviewTableDelegate, ADelegateWithoutDropCallsOrThatValidatesNothingRefusesTheDrop)
{
    struct Case {
        const char *name;
        bool validates;
        bool accepts;
    };
    for (const Case &c : {Case{"neither call", false, false}, Case{"only acceptDrop", false, true},
                          Case{"validates no operation", true, true}}) {
        SCOPED_TRACE(c.name);
        DelegateTableFixture f;
        // Drops are switched on, so only the delegate can refuse them.
        f.table.setAcceptDrops(true);
        f.table.viewport()->setAcceptDrops(true);
        SubviewTableViewDelegate delegate = DelegateTableFixture::rows(3);
        int acceptCalls = 0;
        if (c.validates)
            delegate.validateDrop = [](QTableView *, const QMimeData *, Qt::DropAction, int, DropOperation) {
                return Qt::IgnoreAction;
            };
        if (c.accepts)
            delegate.acceptDrop = [&acceptCalls](QTableView *, const QMimeData *, Qt::DropAction, int,
                                                 DropOperation) {
                ++acceptCalls;
                return true;
            };
        f.controller.setDelegate(delegate);
        QAbstractItemModel *model = f.controller.model();

        const DropAt drag(&f.table, f.table.visualRect(f.cell(1, 0)).center());
        EXPECT_FALSE(drag.entered);
        EXPECT_FALSE(drag.moved);
        EXPECT_FALSE(drag.dropped);
        EXPECT_EQ(acceptCalls, 0);
        // The model is also asked directly, past the view's own checks. Row 1 with an invalid
        // parent is the place between rows 0 and 1. dropMimeData must refuse by itself, without
        // relying on canDropMimeData having been called first.
        QMimeData data;
        EXPECT_FALSE(model->canDropMimeData(&data, Qt::CopyAction, 1, 0, QModelIndex()));
        EXPECT_EQ(model->dropMimeData(&data, Qt::CopyAction, 1, 0, QModelIndex()), false);
        EXPECT_EQ(acceptCalls, 0);
    }
}

// Presses, moves and releases the left button in a header's viewport.
void dragInHeader(QHeaderView *header, QPoint from, QPoint to)
{
    QWidget *viewport = header->viewport();
    // A header is a scroll area, so its mouse events go to the viewport. The button argument names
    // the one that changed, which is none during a move, while buttons lists those still held,
    // which is none after the release.
    const auto send = [viewport](QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons buttons) {
        QMouseEvent event(type, QPointF(at), QPointF(viewport->mapToGlobal(at)), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(viewport, &event);
    };
    send(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    const int steps = 8;
    // Moves in eight equal steps so the header sees a gradual drag. From x 250 to x 4, for
    // example, step 4 lands on 250 - 246 * 4 / 8 = 127 and step 8 exactly on 4. When both points
    // are equal the moves cover no distance and the whole sequence is a click.
    for (int step = 1; step <= steps; ++step)
        send(QEvent::MouseMove, from + (to - from) * step / steps, Qt::NoButton, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
}

QPoint sectionMiddle(const QHeaderView *header, int logicalColumn)
{
    // Starts from the section's current viewport position, so a logical column is still found
    // after sections have been reordered. A section at x 100 that is 80 wide gives x 140.
    return QPoint(header->sectionViewportPosition(logicalColumn) + header->sectionSize(logicalColumn) / 2,
                  header->height() / 2);
}

// The steps build on each other: each one starts from the column order the previous one left, so
// they can't be reordered without changing the expected strings.
TEST(SubviewTableDelegate, HeaderClicksColumnMovesAndResizesReachTheDelegate)
{
    DelegateTableFixture f;
    // The third title gives the table a column 2, which the clicks, the resize and the drag below
    // work on.
    f.controller.setColumnTitles({QStringLiteral("Name"), QStringLiteral("View"), QStringLiteral("Size")});
    QStringList calls;
    SubviewTableViewDelegate delegate = DelegateTableFixture::rows(2);
    delegate.mouseDownInHeaderOfTableColumn = [&](QTableView *table, int column) {
        EXPECT_EQ(table, &f.table);
        calls.append(QStringLiteral("down %1").arg(column));
    };
    delegate.didClickTableColumn = [&](QTableView *table, int column) {
        EXPECT_EQ(table, &f.table);
        calls.append(QStringLiteral("click %1").arg(column));
    };
    delegate.didDragTableColumn = [&](QTableView *table, int column) {
        EXPECT_EQ(table, &f.table);
        calls.append(QStringLiteral("drag %1").arg(column));
    };
    delegate.columnDidMove = [&](QTableView *table, int oldColumn, int newColumn) {
        EXPECT_EQ(table, &f.table);
        calls.append(QStringLiteral("move %1 to %2").arg(oldColumn).arg(newColumn));
    };
    delegate.columnDidResize = [&](QTableView *table, int column, int oldWidth) {
        EXPECT_EQ(table, &f.table);
        calls.append(QStringLiteral("resize %1 from %2").arg(column).arg(oldWidth));
    };
    QHeaderView *header = f.table.horizontalHeader();
    // Switched off first, so the check after setDelegate shows that the controller turned clicking
    // on for the delegate's header calls.
    header->setSectionsClickable(false);
    f.controller.setDelegate(delegate);
    EXPECT_TRUE(header->sectionsClickable());

    const QPoint size = sectionMiddle(header, 2);
    dragInHeader(header, size, size);
    EXPECT_EQ(calls, (QStringList{"down 2", "click 2"}));

    // A program's move and resize: no drag.
    calls.clear();
    // Moves are reported in visual positions: this gives the order 1, 0, 2. Resizes name the
    // logical column and its former width, so a column 100 wide that grows to 140 is reported as
    // "from 100".
    header->moveSection(0, 1);
    const int oldWidth = header->sectionSize(2);
    header->resizeSection(2, oldWidth + 40);
    EXPECT_EQ(calls, (QStringList{"move 0 to 1", QStringLiteral("resize 2 from %1").arg(oldWidth)}));

    // The user drags column 2 from the last place to the first.
    calls.clear();
    // The header must allow moving, or the mouse drag below would leave the order as it is. The
    // drag ends at x 4, near the left edge of the first section, so the column lands in front of
    // it.
    header->setSectionsMovable(true);
    dragInHeader(header, sectionMiddle(header, 2), QPoint(4, header->height() / 2));
    EXPECT_EQ(header->visualIndex(2), 0);
    // The press may be reported as well, so the move is only searched for. The drag report has to
    // be the last one, after the move it belongs to.
    EXPECT_TRUE(calls.contains(QStringLiteral("move 2 to 0"))) << calls.join(QStringLiteral("; ")).toStdString();
    EXPECT_EQ(calls.last(), QStringLiteral("drag 2"));

    // The drag ended with its move: moves are a program's again.
    calls.clear();
    // The order is now 2, 1, 0, so this moves logical column 2. The report still says 0 to 2, the
    // visual positions, and no drag report may follow.
    header->moveSection(0, 2);
    EXPECT_EQ(calls, (QStringList{"move 0 to 2"}));
}

TEST(SubviewTableDelegate, EditingAndSelectionQueriesReachTheDelegate)
{
    DelegateTableFixture f;
    bool selectionMayChange = true;
    SubviewTableViewDelegate delegate = DelegateTableFixture::rows(3);
    // The setter can stay empty because this test only reads the item flags and never commits an
    // edit.
    delegate.setObjectValue = [](QTableView *, const QVariant &, int, int) {};
    // Row 1 is the one refused. The column check inside fails the test if the query is ever made
    // for the view column.
    delegate.shouldEditTableColumn = [&f](QTableView *table, int column, int row) {
        EXPECT_EQ(table, &f.table);
        EXPECT_EQ(column, 0);
        return row != 1;
    };
    delegate.selectionShouldChange = [&](QTableView *table) {
        EXPECT_EQ(table, &f.table);
        return selectionMayChange;
    };
    f.controller.setDelegate(delegate);
    QAbstractItemModel *model = f.controller.model();
    EXPECT_TRUE(model->flags(f.cell(0, 0)).testFlag(Qt::ItemIsEditable));
    EXPECT_FALSE(model->flags(f.cell(1, 0)).testFlag(Qt::ItemIsEditable));
    // The view column is never edited, nor asked about.
    EXPECT_FALSE(model->flags(f.cell(0, 1)).testFlag(Qt::ItemIsEditable));

    f.table.setSelectionBehavior(QAbstractItemView::SelectRows);
    f.table.selectRow(1);
    EXPECT_EQ(f.table.selectionModel()->selectedRows(), QModelIndexList{f.cell(1, 0)});

    // While the delegate refuses, neither selecting another row nor clearing may have an effect,
    // so row 1 stays selected.
    selectionMayChange = false;
    f.table.selectRow(2);
    f.table.clearSelection();
    EXPECT_EQ(f.table.selectionModel()->selectedRows(), QModelIndexList{f.cell(1, 0)});

    // A refusal must not stick: the next attempt asks afresh, and row 2 replaces row 1.
    selectionMayChange = true;
    f.table.selectRow(2);
    EXPECT_EQ(f.table.selectionModel()->selectedRows(), QModelIndexList{f.cell(2, 0)});
}

TEST(SubviewTableDelegate, APressInAHeaderSelectsTheColumnOnlyWhenTheDelegateLetsIt)
{
    DelegateTableFixture f;
    QList<int> asked;
    SubviewTableViewDelegate delegate = DelegateTableFixture::rows(3);
    delegate.shouldSelectTableColumn = [&](QTableView *table, int column) {
        EXPECT_EQ(table, &f.table);
        asked.append(column);
        return column == 1;
    };
    f.controller.setDelegate(delegate);
    // With SelectRows a table ignores column selection, so single items must be selectable for a
    // header press to have an effect.
    f.table.setSelectionBehavior(QAbstractItemView::SelectItems);
    f.table.selectRow(2);
    QHeaderView *header = f.table.horizontalHeader();
    ASSERT_TRUE(header->sectionsClickable());
    QItemSelectionModel *selection = f.table.selectionModel();
    // Row 2 is selected beforehand so that a refused press has something to destroy. An empty
    // selection could not show the difference between untouched and cleared.
    const QModelIndexList before = selection->selectedIndexes();
    ASSERT_FALSE(before.isEmpty());
    // Only a press in a header asks.
    EXPECT_TRUE(asked.isEmpty());

    dragInHeader(header, sectionMiddle(header, 0), sectionMiddle(header, 0));
    EXPECT_EQ(selection->selectedIndexes(), before);
    EXPECT_TRUE(asked.contains(0));

    dragInHeader(header, sectionMiddle(header, 1), sectionMiddle(header, 1));
    EXPECT_TRUE(selection->isColumnSelected(1));
    EXPECT_TRUE(asked.contains(1));
}

TEST(SubviewTableDelegate, WithoutTheCallsTheTableKeepsItsOwnBehaviour)
{
    DelegateTableFixture f;
    QHeaderView *header = f.table.horizontalHeader();
    // Turned off so that the later check shows setDelegate leaves the header alone when no header
    // call is set.
    header->setSectionsClickable(false);
    f.controller.setDelegate(DelegateTableFixture::rows(3));
    QAbstractItemModel *model = f.controller.model();
    EXPECT_FALSE(header->sectionsClickable());
    EXPECT_FALSE(f.table.dragEnabled());
    EXPECT_EQ(model->supportedDropActions(), Qt::DropActions(Qt::IgnoreAction));
    // The invalid index stands for the space outside the rows, which must not take drops here.
    EXPECT_EQ(model->flags(QModelIndex()), Qt::NoItemFlags);
    EXPECT_EQ(model->flags(f.cell(0, 0)), Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    // With no row height from the delegate, the controller falls back to the vertical header's
    // default size.
    EXPECT_EQ(f.controller.rowHeight(0), f.table.verticalHeader()->defaultSectionSize());
    f.table.selectRow(1);
    EXPECT_EQ(f.table.selectionModel()->selectedRows(), QModelIndexList{f.cell(1, 0)});
    // Header reports reach no one and change nothing.
    header->moveSection(0, 1);
    header->resizeSection(0, 77);
    EXPECT_EQ(header->sectionSize(0), 77);
}

// ---- Outlines ----

// A shown outline of A (A1, A2) and B; the view column is 1.
struct DelegateOutlineFixture {
    QTreeView tree;
    SubviewOutlineViewController controller{&tree, 1};
    // The items are plain members without a parent, and the map refers to them by address only.
    // The null key holds the top-level items.
    QObject a, a1, a2, b;
    std::map<QObject *, QList<QObject *>> children;

    DelegateOutlineFixture()
    {
        a.setObjectName(QStringLiteral("A"));
        a1.setObjectName(QStringLiteral("A1"));
        a2.setObjectName(QStringLiteral("A2"));
        b.setObjectName(QStringLiteral("B"));
        children[nullptr] = {&a, &b};
        children[&a] = {&a1, &a2};
        tree.resize(300, 240);
        tree.show();
    }

    // The calls capture this fixture, so the delegate may only be used while the fixture lives. An
    // item without an entry, such as B, has no children. objectValue reads the item's name and so
    // needs a non-null item.
    SubviewOutlineViewDelegate delegate()
    {
        SubviewOutlineViewDelegate delegate;
        delegate.numberOfChildrenOfItem = [this](QTreeView *, QObject *item) {
            const auto found = children.find(item);
            return found == children.end() ? 0 : static_cast<int>(found->second.size());
        };
        delegate.child = [this](QTreeView *, int index, QObject *item) { return children[item].value(index); };
        delegate.objectValue = [](QTreeView *, int, QObject *item) { return QVariant(item->objectName()); };
        return delegate;
    }
};

// Drop calls pass a null item for the outline's root, which is spelled "root" in the recorded
// calls.
QString nameOf(const QObject *item)
{
    return item ? item->objectName() : QStringLiteral("root");
}

// The recorded strings check order as well as occurrence: the query comes first, and the report
// follows only if the answer was yes. Every step relies on the state the previous one left, so A
// is closed until the second expand and open until the second collapse.
TEST(SubviewOutlineDelegate, ExpansionAndCollapseAreAskedAndTold)
{
    DelegateOutlineFixture f;
    QStringList calls;
    bool mayExpand = false;
    bool mayCollapse = false;
    SubviewOutlineViewDelegate delegate = f.delegate();
    delegate.shouldExpandItem = [&](QTreeView *outline, QObject *item) {
        EXPECT_EQ(outline, &f.tree);
        calls.append(QStringLiteral("should expand ") + nameOf(item));
        return mayExpand;
    };
    delegate.shouldCollapseItem = [&](QTreeView *, QObject *item) {
        calls.append(QStringLiteral("should collapse ") + nameOf(item));
        return mayCollapse;
    };
    delegate.itemDidExpand = [&](QTreeView *outline, QObject *item) {
        EXPECT_EQ(outline, &f.tree);
        calls.append(QStringLiteral("expanded ") + nameOf(item));
    };
    delegate.itemDidCollapse = [&](QTreeView *, QObject *item) { calls.append(QStringLiteral("collapsed ") + nameOf(item)); };
    f.controller.setDelegate(delegate);
    const QModelIndex a = f.controller.indexOfItem(&f.a);

    f.tree.expand(a);
    EXPECT_FALSE(f.tree.isExpanded(a));
    EXPECT_EQ(calls, (QStringList{"should expand A"}));

    calls.clear();
    mayExpand = true;
    f.tree.expand(a);
    EXPECT_TRUE(f.tree.isExpanded(a));
    EXPECT_EQ(calls, (QStringList{"should expand A", "expanded A"}));

    calls.clear();
    f.tree.collapse(a);
    EXPECT_TRUE(f.tree.isExpanded(a));
    EXPECT_EQ(calls, (QStringList{"should collapse A"}));

    calls.clear();
    mayCollapse = true;
    f.tree.collapse(a);
    EXPECT_FALSE(f.tree.isExpanded(a));
    EXPECT_EQ(calls, (QStringList{"should collapse A", "collapsed A"}));

    // Without the queries the tree opens and closes, and tells.
    delegate.shouldExpandItem = nullptr;
    delegate.shouldCollapseItem = nullptr;
    f.controller.setDelegate(delegate);
    calls.clear();
    // The index is looked up again rather than relying on the old one still being valid after
    // setDelegate. A was left collapsed, so both calls below are real changes.
    const QModelIndex again = f.controller.indexOfItem(&f.a);
    f.tree.expand(again);
    f.tree.collapse(again);
    EXPECT_EQ(calls, (QStringList{"expanded A", "collapsed A"}));
}

TEST(SubviewOutlineDelegate, DragsWriteTheItemsInDisplayOrderAndDropsNameItemAndChildIndex)
{
    DelegateOutlineFixture f;
    SubviewOutlineViewDelegate delegate = f.delegate();
    QAbstractItemModel *model = f.controller.model();
    QMimeData data;
    f.controller.setDelegate(delegate);
    // This first delegate has no drag or drop calls, so there is no data, no drop on A and no
    // dragging. The same model pointer is used again once the calls are set.
    EXPECT_EQ(model->mimeData({f.controller.indexOfItem(&f.a)}), nullptr);
    EXPECT_FALSE(model->canDropMimeData(&data, Qt::CopyAction, -1, -1, f.controller.indexOfItem(&f.a)));
    EXPECT_FALSE(f.tree.dragEnabled());

    delegate.writeItems = [&f](QTreeView *outline, const QList<QObject *> &items, QMimeData *pasteboard) {
        EXPECT_EQ(outline, &f.tree);
        QStringList names;
        for (const QObject *item : items)
            names.append(nameOf(item));
        pasteboard->setText(names.join(QLatin1Char(',')));
        return true;
    };
    QStringList drops;
    delegate.validateDrop = [&](QTreeView *outline, const QMimeData *, Qt::DropAction, QObject *item, int childIndex) {
        EXPECT_EQ(outline, &f.tree);
        drops.append(QStringLiteral("validate %1 %2").arg(nameOf(item)).arg(childIndex));
        // B is the refused target, and every other item and the root allow a copy.
        return item == &f.b ? Qt::IgnoreAction : Qt::CopyAction;
    };
    delegate.acceptDrop = [&](QTreeView *, const QMimeData *, Qt::DropAction, QObject *item, int childIndex) {
        drops.append(QStringLiteral("accept %1 %2").arg(nameOf(item)).arg(childIndex));
        return true;
    };
    f.controller.setDelegate(delegate);
    EXPECT_TRUE(f.tree.dragEnabled());
    EXPECT_TRUE(f.tree.viewport()->acceptDrops());

    // The items are given as B, A2, A, and A2 by its cell in column 1. The text must follow the
    // display order, parent before child, and leave out A1, which was not passed in.
    const std::unique_ptr<QMimeData> written(model->mimeData(
        {f.controller.indexOfItem(&f.b), f.controller.indexOfItem(&f.a2, 1), f.controller.indexOfItem(&f.a)}));
    ASSERT_NE(written, nullptr);
    EXPECT_EQ(written->text(), QStringLiteral("A,A2,B"));

    struct Case {
        int row;
        QObject *parent;
        bool accepted;
        QString call;
    };
    // Row -1 means on the parent itself, and an invalid parent means the root. Row 9 exceeds A's
    // two children, so the delegate gets child index 2, the place after A2.
    const std::vector<Case> cases = {
        {-1, &f.a, true, "A -1"},      // onto A
        {1, &f.a, true, "A 1"},        // between A1 and A2
        {9, &f.a, true, "A 2"},        // past A's children
        {-1, nullptr, true, "root -1"}, // on no row
        {0, nullptr, true, "root 0"},
        {-1, &f.b, false, "B -1"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.call.toStdString());
        drops.clear();
        const QModelIndex parent = c.parent ? f.controller.indexOfItem(c.parent) : QModelIndex();
        EXPECT_EQ(model->canDropMimeData(&data, Qt::CopyAction, c.row, 0, parent), c.accepted);
        // A drop is validated again before it is offered.
        EXPECT_EQ(model->dropMimeData(&data, Qt::CopyAction, c.row, 0, parent), c.accepted);
        // One validation comes from canDropMimeData and one from dropMimeData. For B both answer
        // IgnoreAction, so no accept entry may follow.
        QStringList expected{"validate " + c.call, "validate " + c.call};
        if (c.accepted)
            expected.append("accept " + c.call);
        EXPECT_EQ(drops, expected);
    }
}

TEST(SubviewOutlineDelegate, HeaderReportsReachTheDelegateWithTheOutline)
{
    DelegateOutlineFixture f;
    f.controller.setColumnTitles({QStringLiteral("Name"), QStringLiteral("View")});
    QStringList calls;
    SubviewOutlineViewDelegate delegate = f.delegate();
    delegate.didClickTableColumn = [&](QTreeView *outline, int column) {
        EXPECT_EQ(outline, &f.tree);
        calls.append(QStringLiteral("click %1").arg(column));
    };
    delegate.columnDidMove = [&](QTreeView *outline, int oldColumn, int newColumn) {
        EXPECT_EQ(outline, &f.tree);
        calls.append(QStringLiteral("move %1 to %2").arg(oldColumn).arg(newColumn));
    };
    delegate.columnDidResize = [&](QTreeView *, int column, int) { calls.append(QStringLiteral("resize %1").arg(column)); };
    QHeaderView *header = f.tree.header();
    // Only the resizes asked for.
    header->setStretchLastSection(false);
    f.controller.setDelegate(delegate);
    EXPECT_TRUE(header->sectionsClickable());

    dragInHeader(header, sectionMiddle(header, 0), sectionMiddle(header, 0));
    // Column 1 moves to the front, leaving column 0 in the last place. The resize below still
    // names it as 0, because sections are resized by logical column.
    header->moveSection(1, 0);
    header->resizeSection(0, header->sectionSize(0) + 10);
    EXPECT_EQ(calls, (QStringList{"click 0", "move 1 to 0", "resize 0"}));
}

} // namespace
