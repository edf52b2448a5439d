// Table helpers: the drag-delegate table and icon grid, subview tables and
// outlines hosting the delegate's widgets, the items group shown through a
// subview table, and the vertically centring cell.
#include "interfacekit/QCAttributedString.h"
#include "interfacekit/QCDragDelegate.h"
#include "interfacekit/QCDragDelegateCollectionView.h"
#include "interfacekit/QCDragDelegateTableView.h"
#include "interfacekit/QCItemViewController.h"
#include "interfacekit/QCItemsGroupViewController.h"
#include "interfacekit/QCVerticallyCenteredTextFieldCell.h"
#include "interfacekit/SubviewOutlineViewController.h"
#include "interfacekit/SubviewTableViewController.h"
#include "platform/tests/EventLoopWait.h"
#include "WidgetTestSupport.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QImage>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPainter>
#include <QPointer>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>
#include <QToolButton>
#include <QTreeView>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace {

// Whether an object given to deleteLater() goes.
bool deletedSoon(const QPointer<QObject> &object)
{
    // Deferred deletes are sent by hand on every poll, since deleteLater() only posts an event and
    // ordinary event processing may leave it queued. An object already gone counts too: its
    // pointer is null at the first look.
    return spinUntil([&object] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return object.isNull();
    });
}

// A hosted widget that hears whether its row is selected.
class HighlightLabel : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;
    // One entry per call, in order, so a test can read both the first and the latest state the
    // label heard.
    QList<bool> highlights;

public slots:
    // A slot can be reached through the meta-object, which matters because the delegates hand this
    // label out as a plain QWidget pointer.
    void setHighlighted(bool highlighted) { highlights.append(highlighted); }
};

// A row controller like the application's transfer rows: it owns its view.
class TestRowController : public QCItemViewController {
public:
    explicit TestRowController(const QString &name, QObject *parent = nullptr) : QCItemViewController(parent)
    {
        // The object name doubles as the label's text and as what names() lists in the
        // expectations.
        setObjectName(name);
    }
    // The label may already be gone, deleted by a widget that had become its parent. The QPointer
    // is null then, and deleting null does nothing.
    ~TestRowController() override { delete m_view.data(); }

    QWidget *view() override
    {
        // Made at the first request and kept, so repeated calls give the same widget. Only a label
        // that has died in the meantime is replaced by a new one.
        if (!m_view)
            m_view = new QLabel(objectName());
        return m_view.data();
    }
    // Differs from the 20.0 of the group's own row, so a height check can tell the two kinds of
    // row apart.
    double viewHeight() const override { return 32.0; }

private:
    QPointer<QLabel> m_view;
};

// A null entry becomes the text "<null>", so a wrong list shows up as a readable mismatch in the
// comparison and not as a crash.
QStringList names(const QList<QCItemViewController *> &controllers)
{
    QStringList result;
    for (const QCItemViewController *controller : controllers)
        result.append(controller ? controller->objectName() : QStringLiteral("<null>"));
    return result;
}

// ---- Drag-delegate views ----

struct DragViewKind {
    const char *name;
    // The delegate has to be set inside the factory, on the concrete view: the caller gets a
    // QAbstractItemView, which has no setDragDelegate().
    std::function<std::unique_ptr<QAbstractItemView>(const QCDragDelegate &)> make;
};

// Every drag test loops over this list, so both views are held to the same expectations. A further
// view joins all of these tests by one more entry here.
std::vector<DragViewKind> dragViewKinds()
{
    return {
        {"table",
         [](const QCDragDelegate &delegate) {
             auto view = std::make_unique<QCDragDelegateTableView>();
             view->setDragDelegate(delegate);
             return std::unique_ptr<QAbstractItemView>(std::move(view));
         }},
        {"collection",
         [](const QCDragDelegate &delegate) {
             auto view = std::make_unique<QCDragDelegateCollectionView>();
             view->setDragDelegate(delegate);
             return std::unique_ptr<QAbstractItemView>(std::move(view));
         }},
    };
}

// Sends a drag's events to a view's viewport, where Qt delivers them.
struct DragSession {
    // Not owned: the view has to outlive the session.
    QAbstractItemView *view;
    // The events carry only a pointer to this data, so it lives in the session and not in each
    // call.
    QMimeData mime;

    explicit DragSession(QAbstractItemView *view) : view(view) { mime.setText(QStringLiteral("dragged")); }

    // Returns whether the event came back accepted. The event's drop action is written to the
    // optional argument either way, also after a refusal.
    bool enter(Qt::DropAction *action = nullptr)
    {
        // Both copy and move are offered, so a delegate may answer with either one.
        QDragEnterEvent event(QPoint(5, 5), Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view->viewport(), &event);
        if (action)
            *action = event.dropAction();
        return event.isAccepted();
    }
    // The session does not track how far the drag has come. Sending enter first, then move, then
    // leave or drop is up to the test.
    bool move()
    {
        QDragMoveEvent event(QPoint(6, 6), Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view->viewport(), &event);
        return event.isAccepted();
    }
    // Returns nothing, because a drag that leaves has no answer to give.
    void leave()
    {
        QDragLeaveEvent event;
        QApplication::sendEvent(view->viewport(), &event);
    }
    bool drop()
    {
        QDropEvent event(QPointF(6, 6), Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view->viewport(), &event);
        return event.isAccepted();
    }
};

TEST(DragDelegateViews, RefuseEveryDragWhileTheDelegateAnswersNothing)
{
    for (const DragViewKind &kind : dragViewKinds()) {
        SCOPED_TRACE(kind.name);
        // None of the delegate's calls is set, so the view must check for each before calling it.
        const std::unique_ptr<QAbstractItemView> view = kind.make(QCDragDelegate{});
        DragSession drag(view.get());
        EXPECT_FALSE(drag.enter());
        // The move and the drop are sent although the enter was refused: each kind of event has to
        // be turned down on its own.
        EXPECT_FALSE(drag.move());
        EXPECT_FALSE(drag.drop());
    }
}

TEST(DragDelegateViews, ADelegateLackingEnteringOrPreparingRefuses)
{
    // The two flags say which calls the delegate gets; the other two fields are the answers
    // expected for that set.
    struct Case {
        const char *name;
        bool entered;
        bool prepare;
        bool enterAccepted;
        bool dropAccepted;
    };
    const std::vector<Case> cases = {
        {"no draggingEntered", false, true, false, false},
        {"no prepareForDragOperation", true, false, true, false},
    };
    for (const DragViewKind &kind : dragViewKinds()) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(kind.name) + ": " + c.name);
            int performs = 0;
            QCDragDelegate delegate;
            if (c.entered)
                delegate.draggingEntered = [](QWidget *, QDropEvent *) { return Qt::CopyAction; };
            // Set in both cases, like performDragOperation, so the one call left out is the only
            // possible reason for a refusal.
            delegate.draggingUpdated = [](QWidget *, QDropEvent *) { return Qt::CopyAction; };
            if (c.prepare)
                delegate.prepareForDragOperation = [](QWidget *, QDropEvent *) { return true; };
            // Counts its runs, so a drop that is refused only after the work was done would still
            // be noticed.
            delegate.performDragOperation = [&performs](QWidget *, QDropEvent *) {
                ++performs;
                return true;
            };
            const std::unique_ptr<QAbstractItemView> view = kind.make(delegate);
            DragSession drag(view.get());
            Qt::DropAction action = Qt::CopyAction;
            EXPECT_EQ(drag.enter(&action), c.enterAccepted);
            // A refused drag brings no drop.
            if (!c.enterAccepted)
                continue;
            // Reached only by the case without prepareForDragOperation: entering and moving work
            // as usual, and the refusal comes at the drop.
            EXPECT_TRUE(drag.move());
            EXPECT_EQ(drag.drop(), c.dropAccepted);
            // With dropAccepted false the count must still be 0: a missing preparation stops the
            // drop before anything is performed.
            EXPECT_EQ(performs, c.dropAccepted ? 1 : 0);
        }
    }
}

TEST(DragDelegateViews, EnteringAnswersTheDelegatesOperationButADropNeedsPerforming)
{
    for (const DragViewKind &kind : dragViewKinds()) {
        SCOPED_TRACE(kind.name);
        QList<QWidget *> askedViews;
        QCDragDelegate delegate;
        // The events go to the viewport, yet the delegate must be given the item view itself,
        // which is what askedViews is compared with below.
        delegate.draggingEntered = [&askedViews](QWidget *view, QDropEvent *event) {
            askedViews.append(view);
            EXPECT_EQ(event->mimeData()->text(), QStringLiteral("dragged"));
            return Qt::CopyAction;
        };
        const std::unique_ptr<QAbstractItemView> view = kind.make(delegate);
        DragSession drag(view.get());
        // Starts as IgnoreAction, so the CopyAction expected below can only have been read from
        // the event.
        Qt::DropAction action = Qt::IgnoreAction;
        EXPECT_TRUE(drag.enter(&action));
        EXPECT_EQ(action, Qt::CopyAction);
        EXPECT_EQ(askedViews, QList<QWidget *>{view.get()});
        // Only draggingEntered is set, so the drag is let in but the drop finds nothing to carry
        // it out.
        EXPECT_FALSE(drag.drop());
    }
}

TEST(DragDelegateViews, ADropRunsPreparePerformAndConcludeInOrderAsTheDelegateAllows)
{
    // prepare and perform are the delegate's answers, calls the exact sequence expected for them,
    // and accepted the result of the drop.
    struct Case {
        const char *name;
        bool prepare;
        bool perform;
        QStringList calls;
        bool accepted;
    };
    // Each refusal ends the sequence where it happens. In the second case perform would say yes
    // but is not reached, and in the third the failed perform keeps conclude from running.
    const std::vector<Case> cases = {
        {"all yes", true, true, {"entered", "updated", "prepare", "perform", "conclude"}, true},
        {"prepare refuses", false, true, {"entered", "updated", "prepare"}, false},
        {"perform fails", true, false, {"entered", "updated", "prepare", "perform"}, false},
    };
    for (const DragViewKind &kind : dragViewKinds()) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(kind.name) + ": " + c.name);
            QStringList calls;
            QList<QWidget *> askedViews;
            QCDragDelegate delegate;
            delegate.draggingEntered = [&](QWidget *view, QDropEvent *) {
                calls.append(QStringLiteral("entered"));
                askedViews.append(view);
                // Entering answers move and updating answers copy. Either one is an operation, so
                // both events count as accepted.
                return Qt::MoveAction;
            };
            delegate.draggingUpdated = [&](QWidget *view, QDropEvent *) {
                calls.append(QStringLiteral("updated"));
                askedViews.append(view);
                return Qt::CopyAction;
            };
            delegate.draggingExited = [&](QWidget *view) {
                calls.append(QStringLiteral("exited"));
                askedViews.append(view);
            };
            delegate.prepareForDragOperation = [&](QWidget *view, QDropEvent *) {
                calls.append(QStringLiteral("prepare"));
                askedViews.append(view);
                return c.prepare;
            };
            delegate.performDragOperation = [&](QWidget *view, QDropEvent *) {
                calls.append(QStringLiteral("perform"));
                askedViews.append(view);
                return c.perform;
            };
            delegate.concludeDragOperation = [&](QWidget *view, QDropEvent *) {
                calls.append(QStringLiteral("conclude"));
                askedViews.append(view);
            };
            // Declared after the lists and the delegate, so the view is destroyed before the
            // locals its callbacks refer to.
            const std::unique_ptr<QAbstractItemView> view = kind.make(delegate);
            DragSession drag(view.get());
            EXPECT_TRUE(drag.enter());
            EXPECT_TRUE(drag.move());
            EXPECT_EQ(drag.drop(), c.accepted);
            // Compares the whole list, so a call that is repeated, missing or out of order fails
            // just like a wrong one.
            EXPECT_EQ(calls, c.calls);

            // A drag that leaves again.
            calls.clear();
            // The same view takes a second drag after the drop, in the refused cases too, so
            // nothing left from the first one may change how it enters or leaves.
            EXPECT_TRUE(drag.enter());
            drag.leave();
            EXPECT_EQ(calls, (QStringList{"entered", "exited"}));
            // Unlike calls, this list was not cleared, so it covers the callbacks of both drags.
            for (QWidget *asked : askedViews) {
                EXPECT_EQ(asked, view.get());
            }
        }
    }
}

// ---- Subview table ----

// A two-column table: values in column 0, the delegate's widgets in column 1.
struct SubviewTableFixture {
    // Declared before the controller and therefore destroyed after it: the controller still has
    // its table when it goes.
    QTableView table;
    SubviewTableViewController controller{&table, 1};
    // In the order of the requests, not by row: with two rows, entries 0 and 1 come from the first
    // load and 2 and 3 from a reload. A QPointer turns null when its widget is deleted, so old
    // entries can still be examined.
    std::vector<QPointer<QWidget>> handedOut;
    // Counts requests and not widgets, which differ when a delegate hands the same widget back.
    int viewRequests = 0;

    // A delegate of `rows` rows giving a fresh label for every row.
    SubviewTableViewDelegate freshViewsDelegate(int rows)
    {
        SubviewTableViewDelegate delegate;
        delegate.numberOfRows = [rows](QTableView *) { return rows; };
        // Answers for the view column as well, for example "c1 r0". If that cell still has no
        // value, it is the controller that holds it back.
        delegate.objectValue = [](QTableView *, int column, int row) {
            return QVariant(QStringLiteral("c%1 r%2").arg(column).arg(row));
        };
        // Captures the fixture, so a delegate made here must not be called after the fixture is
        // gone.
        delegate.viewForRow = [this](QTableView *, int row) -> QWidget * {
            ++viewRequests;
            auto *view = new HighlightLabel(QStringLiteral("view %1").arg(row));
            handedOut.push_back(view);
            return view;
        };
        return delegate;
    }

    // Made anew at each call, since a QModelIndex should not be kept across a change of the model
    // such as a reload.
    QModelIndex cell(int row, int column) const { return controller.model()->index(row, column); }
};

TEST(SubviewTable, HostsTheDelegatesWidgetsInTheViewColumnWhoseCellsHaveNoValue)
{
    SubviewTableFixture f;
    f.controller.setColumnTitles({QStringLiteral("Name"), QStringLiteral("Transfer")});
    // Setting the delegate loads the rows at once; the test calls no reload and does not show the
    // table.
    f.controller.setDelegate(f.freshViewsDelegate(3));

    QAbstractItemModel *model = f.controller.model();
    EXPECT_EQ(f.table.model(), model);
    ASSERT_EQ(model->rowCount(), 3);
    EXPECT_EQ(model->columnCount(), 2);
    EXPECT_EQ(model->headerData(1, Qt::Horizontal), QVariant(QStringLiteral("Transfer")));
    // Exactly one request per row: a second round during the first load would give six entries
    // here.
    ASSERT_EQ(f.handedOut.size(), 3u);
    for (int row = 0; row < 3; ++row) {
        SCOPED_TRACE(row);
        EXPECT_EQ(f.table.indexWidget(f.cell(row, 1)), f.handedOut[static_cast<size_t>(row)].data());
        EXPECT_EQ(f.table.indexWidget(f.cell(row, 0)), nullptr);
        EXPECT_EQ(model->data(f.cell(row, 0)), QVariant(QStringLiteral("c0 r%1").arg(row)));
        // The delegate would answer "c1 r0" and so on here, so an invalid value shows that the
        // view column does not pass it on.
        EXPECT_FALSE(model->data(f.cell(row, 1)).isValid());
        EXPECT_FALSE(model->flags(f.cell(row, 1)).testFlag(Qt::ItemIsEditable));
        EXPECT_FALSE(model->setData(f.cell(row, 1), QStringLiteral("x")));
    }
    // Without setObjectValue no cell is editable.
    EXPECT_FALSE(model->flags(f.cell(0, 0)).testFlag(Qt::ItemIsEditable));
}

TEST(SubviewTable, AsksTheInCellFormWhenTheDelegateLacksViewForRow)
{
    SubviewTableFixture f;
    QList<QModelIndex> cells;
    SubviewTableViewDelegate delegate;
    delegate.numberOfRows = [](QTableView *) { return 2; };
    // Only this form is set, so the controller has to choose it by itself. It gets the cell
    // besides the row.
    delegate.viewForRowInCell = [&](QTableView *table, int row, const QModelIndex &cell) -> QWidget * {
        EXPECT_EQ(table, &f.table);
        cells.append(cell);
        auto *view = new QLabel(QString::number(row));
        f.handedOut.push_back(view);
        return view;
    };
    f.controller.setDelegate(delegate);

    // Index equality covers row, column and model, so this asks for the model's own cells of view
    // column 1, once per row and from the top down.
    EXPECT_EQ(cells, (QList<QModelIndex>{f.cell(0, 1), f.cell(1, 1)}));
    EXPECT_EQ(f.table.indexWidget(f.cell(1, 1)), f.handedOut[1].data());
}

TEST(SubviewTable, ADelegateWithoutViewCallsShowsEmptyCellsAndNoDelegateNoRows)
{
    SubviewTableFixture f;
    // The model exists before any delegate is set; it simply has no rows.
    EXPECT_EQ(f.controller.model()->rowCount(), 0);

    SubviewTableViewDelegate delegate;
    delegate.numberOfRows = [](QTableView *) { return 2; };
    f.controller.setDelegate(delegate);
    ASSERT_EQ(f.controller.model()->rowCount(), 2);
    for (int row = 0; row < 2; ++row) {
        EXPECT_EQ(f.table.indexWidget(f.cell(row, 1)), nullptr);
        // Without objectValue an ordinary column has no value either, while the row count still
        // comes from the delegate.
        EXPECT_FALSE(f.controller.model()->data(f.cell(row, 0)).isValid());
    }
}

TEST(SubviewTable, ReloadTakesTheOldWidgetsOutAndAsksAgain)
{
    // The table's own widgets are deleted unless handed back; a supplier's
    // widgets are only taken out.
    struct Case {
        const char *name;
        bool ownsViews;
        bool handBackSameViews;
    };
    for (const Case &c : {Case{"owned, fresh", true, false}, Case{"owned, handed back", true, true},
                          Case{"supplier's, fresh", false, false}}) {
        SCOPED_TRACE(c.name);
        SubviewTableFixture f;
        // Comes before setDelegate(), which hosts the first widgets straight away.
        f.controller.setOwnsHostedViews(c.ownsViews);
        SubviewTableViewDelegate delegate = f.freshViewsDelegate(2);
        std::vector<QPointer<QWidget>> kept;
        if (c.handBackSameViews) {
            delegate.viewForRow = [&](QTableView *, int row) -> QWidget * {
                ++f.viewRequests;
                // Relies on rows being asked from 0 upwards. Row 0 finds the list empty and adds a
                // label, row 1 finds one entry and adds another; at the reload the size is 2, so
                // both rows get their old label back.
                if (kept.size() <= static_cast<size_t>(row))
                    kept.push_back(new QLabel(QString::number(row)));
                return kept[static_cast<size_t>(row)].data();
            };
        }
        f.controller.setDelegate(delegate);
        // A copy of the first round. handedOut grows with the reload, so it can no longer serve as
        // the list of old widgets.
        std::vector<QPointer<QWidget>> first = c.handBackSameViews ? kept : f.handedOut;
        ASSERT_EQ(first.size(), 2u);

        f.controller.reloadTableView();
        // Two rows asked in each of two loads. A widget already known is asked for again and not
        // reused unasked.
        EXPECT_EQ(f.viewRequests, 4);
        if (c.handBackSameViews) {
            // Any deletion the reload asked for is due now.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            ASSERT_FALSE(first[0].isNull());
            ASSERT_FALSE(first[1].isNull());
            EXPECT_EQ(f.table.indexWidget(f.cell(0, 1)), first[0].data());
            EXPECT_EQ(f.table.indexWidget(f.cell(1, 1)), first[1].data());
            continue;
        }
        // Entries 2 and 3 are the second round's widgets, for rows 0 and 1.
        EXPECT_EQ(f.table.indexWidget(f.cell(0, 1)), f.handedOut[2].data());
        EXPECT_EQ(f.table.indexWidget(f.cell(1, 1)), f.handedOut[3].data());
        for (const QPointer<QWidget> &old : first) {
            if (c.ownsViews) {
                // The deletion may be deferred, so it is waited for and not expected at once.
                EXPECT_TRUE(deletedSoon(old.data()));
            } else {
                ASSERT_FALSE(old.isNull());
                // Without a parent no other widget will delete it, which is why the test does so
                // itself below.
                EXPECT_EQ(old->parentWidget(), nullptr);
                EXPECT_TRUE(old->isHidden());
                delete old.data();
            }
        }
        // The controller's end deletes the second round.
        f.controller.setOwnsHostedViews(true);
    }
}

TEST(SubviewTable, RowHeightsAreTheDelegatesOrTheTablesDefault)
{
    SubviewTableFixture f;
    SubviewTableViewDelegate delegate = f.freshViewsDelegate(3);
    f.controller.setDelegate(delegate);
    // Read from the table and not written as a number, since the default section size depends on
    // the style and font.
    const int defaultHeight = f.table.verticalHeader()->defaultSectionSize();
    for (int row = 0; row < 3; ++row) {
        EXPECT_EQ(f.controller.rowHeight(row), defaultHeight);
        EXPECT_EQ(f.table.rowHeight(row), defaultHeight);
    }

    // Row 1's answer is no height at all: the default stands in for it.
    delegate.heightOfRow = [](QTableView *, int row) { return row == 1 ? 0.0 : 30.0 + row * 10.0; };
    // Set again so that the added heightOfRow takes effect; this also loads the rows and their
    // widgets anew.
    f.controller.setDelegate(delegate);
    // Row 0 gives 30 + 0 * 10 = 30 and row 2 gives 30 + 2 * 10 = 50. Row 1 answers 0.0 and falls
    // back to the default.
    EXPECT_EQ(f.table.rowHeight(0), 30);
    EXPECT_EQ(f.table.rowHeight(1), defaultHeight);
    EXPECT_EQ(f.table.rowHeight(2), 50);
}

TEST(SubviewTable, SelectionHighlightsTheHostedWidgetsAndTellsTheDelegate)
{
    SubviewTableFixture f;
    int selectionChanges = 0;
    SubviewTableViewDelegate delegate = f.freshViewsDelegate(3);
    delegate.selectionDidChange = [&](QTableView *table) {
        EXPECT_EQ(table, &f.table);
        ++selectionChanges;
    };
    delegate.shouldSelectRow = [](QTableView *, int row) { return row != 2; };
    f.controller.setDelegate(delegate);
    f.table.setSelectionBehavior(QAbstractItemView::SelectRows);
    // The cast holds because freshViewsDelegate() hands out only HighlightLabels. Row and entry
    // number agree only while there has been a single load.
    const auto label = [&f](int row) {
        return static_cast<HighlightLabel *>(f.handedOut[static_cast<size_t>(row)].data());
    };
    // Whatever the labels heard while they were being hosted is dropped, so the entries checked
    // below come from the selections.
    for (int row = 0; row < 3; ++row)
        label(row)->highlights.clear();

    f.table.selectRow(1);
    // At least one: the test does not fix how many notices a single selection may bring.
    EXPECT_GE(selectionChanges, 1);
    EXPECT_EQ(label(1)->highlights.value(0), true);
    // The default of true makes an empty list fail: the label of an unselected row must really
    // have been told false, not merely left alone.
    EXPECT_EQ(label(0)->highlights.value(0, true), false);

    // Selecting row 0 deselects row 1, so both labels must hear of it. The last entry counts,
    // because a label may be told more than once.
    f.table.selectRow(0);
    EXPECT_EQ(label(0)->highlights.last(), true);
    EXPECT_EQ(label(1)->highlights.last(), false);

    // A row the delegate keeps from selection is not selected.
    EXPECT_FALSE(f.controller.model()->flags(f.cell(2, 0)).testFlag(Qt::ItemIsSelectable));
}

TEST(SubviewTable, AWidgetDeletedByItsOwnerLeavesTheTableCleanly)
{
    // A view controller deleting its view while the table shows it: the
    // table's next reload must not touch the deleted widget.
    SubviewTableFixture f;
    f.controller.setOwnsHostedViews(false);
    auto *view = new QLabel(QStringLiteral("owned elsewhere"));
    SubviewTableViewDelegate delegate;
    delegate.numberOfRows = [](QTableView *) { return 1; };
    // Becomes null when the label is deleted, so the delegate then answers null and never a
    // dangling pointer.
    QPointer<QLabel> current = view;
    delegate.viewForRow = [&current](QTableView *, int) -> QWidget * { return current.data(); };
    f.controller.setDelegate(delegate);
    ASSERT_EQ(f.table.indexWidget(f.cell(0, 1)), view);

    // Given a size and shown, so that the layout steps below run on a visible table.
    f.table.resize(240, 120);
    f.table.show();

    delete view;
    // The cell is empty as soon as the widget is deleted, before any layout or reload.
    EXPECT_EQ(f.table.indexWidget(f.cell(0, 1)), nullptr);
    // The table lays its index widgets out again, and reloads.
    f.table.setColumnWidth(1, 90);
    f.table.doItemsLayout();
    // The view lays itself out again on a zero-delay timer: past it.
    ASSERT_TRUE(testwait::waitPast(0));
    // Asks the delegate again, which now has no widget to give; the controller must cope both with
    // the dead one and with the null answer.
    f.controller.reloadTableView();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(f.table.indexWidget(f.cell(0, 1)), nullptr);
    // The row stays without its widget, because the row count comes from numberOfRows alone.
    EXPECT_EQ(f.controller.model()->rowCount(), 1);
}

TEST(SubviewTable, ASuppliersWidgetsOutliveTheTableAndTheController)
{
    QPointer<QLabel> first = new QLabel(QStringLiteral("first"));
    QPointer<QLabel> second = new QLabel(QStringLiteral("second"));
    SubviewTableViewDelegate delegate;
    delegate.numberOfRows = [](QTableView *) { return 1; };
    {
        // Held by pointer so that the table can be destroyed while its controller still exists.
        auto table = std::make_unique<QTableView>();
        SubviewTableViewController controller(table.get(), 0);
        controller.setOwnsHostedViews(false);
        delegate.viewForRow = [&first](QTableView *, int) -> QWidget * { return first.data(); };
        controller.setDelegate(delegate);
        // A hosted widget is a child of the viewport, and Qt deletes children with their parent.
        // This is the tie that must be undone in time.
        ASSERT_EQ(first->parentWidget(), table->viewport());
        table.reset();
        ASSERT_FALSE(first.isNull());
        // Alive and without a parent: the controller took it out before the dying table could
        // delete its children.
        EXPECT_EQ(first->parentWidget(), nullptr);
    }
    {
        QTableView table;
        // The opposite order: here the controller goes first and the table lives on.
        auto controller = SubviewTableViewController::controllerWithViewColumn(&table, 0);
        controller->setOwnsHostedViews(false);
        delegate.viewForRow = [&second](QTableView *, int) -> QWidget * { return second.data(); };
        controller->setDelegate(delegate);
        controller.reset();
        ASSERT_FALSE(second.isNull());
        EXPECT_EQ(second->parentWidget(), nullptr);
    }
    // Neither label has a parent any more, so the test is the one to delete them.
    delete first.data();
    delete second.data();
}

// ---- Subview outline ----

// Items of a small tree: A (A1, A2), B.
struct OutlineFixture {
    QTreeView tree;
    SubviewOutlineViewController controller{&tree, 1};
    QObject a, a1, a2, b;
    // The null key holds the top-level items. An item without an entry is a leaf.
    std::map<QObject *, QList<QObject *>> children;
    // Holds the latest widget of each item; a reload overwrites the entry, so an old widget has to
    // be remembered beforehand.
    std::map<QObject *, QPointer<QWidget>> views;

    OutlineFixture()
    {
        a.setObjectName(QStringLiteral("A"));
        a1.setObjectName(QStringLiteral("A1"));
        a2.setObjectName(QStringLiteral("A2"));
        b.setObjectName(QStringLiteral("B"));
        children[nullptr] = {&a, &b};
        children[&a] = {&a1, &a2};
    }

    SubviewOutlineViewDelegate delegate()
    {
        SubviewOutlineViewDelegate delegate;
        delegate.numberOfChildrenOfItem = [this](QTreeView *, QObject *item) {
            // Looked up with find(), so asking about a leaf does not add an empty entry to the
            // map.
            const auto found = children.find(item);
            return found == children.end() ? 0 : static_cast<int>(found->second.size());
        };
        // An index outside the list gives null, as QList::value() returns a default for it.
        delegate.child = [this](QTreeView *, int index, QObject *item) { return children[item].value(index); };
        // Ignores the column and would answer for the view column too; the empty cell expected
        // there is therefore the model's doing.
        delegate.objectValue = [](QTreeView *, int, QObject *item) { return QVariant(item->objectName()); };
        delegate.viewForItem = [this](QTreeView *, QObject *item) -> QWidget * {
            auto *view = new QLabel(item->objectName());
            views[item] = view;
            return view;
        };
        return delegate;
    }
};

TEST(SubviewOutline, HostsAWidgetPerItemOfTheDelegatesTree)
{
    OutlineFixture f;
    f.controller.setDelegate(f.delegate());

    QAbstractItemModel *model = f.controller.model();
    ASSERT_EQ(model->rowCount(), 2);
    const QModelIndex a = model->index(0, 0);
    ASSERT_EQ(model->rowCount(a), 2);
    EXPECT_EQ(model->rowCount(model->index(1, 0)), 0);
    // Row 1 below A is its second child, A2. The step back to the parent is checked right after.
    EXPECT_EQ(f.controller.itemAtIndex(model->index(1, 0, a)), &f.a2);
    EXPECT_EQ(model->parent(model->index(1, 0, a)), a);
    EXPECT_EQ(model->data(model->index(0, 0, a)), QVariant(QStringLiteral("A1")));
    EXPECT_FALSE(model->data(model->index(0, 1, a)).isValid());

    // Children of a collapsed item get their widgets too.
    ASSERT_EQ(f.views.size(), 4u);
    for (QObject *item : {&f.a, &f.a1, &f.a2, &f.b}) {
        SCOPED_TRACE(item->objectName().toStdString());
        EXPECT_EQ(f.tree.indexWidget(f.controller.indexOfItem(item, 1)), f.views[item].data());
    }

    // Reloading takes the (table-owned) widgets out and deletes them.
    const QPointer<QWidget> oldA1 = f.views[&f.a1];
    // A1 disappears and A2 moves up from row 1 to row 0 below A.
    f.children[&f.a] = {&f.a2};
    f.controller.reloadOutlineView();
    EXPECT_TRUE(deletedSoon(oldA1.data()));
    // Takes a fresh index of A: the one made before the reload must not be used any more.
    EXPECT_EQ(model->rowCount(model->index(0, 0)), 1);
    EXPECT_FALSE(f.controller.indexOfItem(&f.a1).isValid());
    // The entry for A2 was overwritten by the reload, so this is its new widget and not the one
    // hosted before.
    EXPECT_EQ(f.tree.indexWidget(f.controller.indexOfItem(&f.a2, 1)), f.views[&f.a2].data());
}

TEST(SubviewOutline, LeavesOutAnItemThatIsItsOwnAncestor)
{
    OutlineFixture f;
    // Makes a loop: A holds A1, which holds A again. Items are loaded even below collapsed ones,
    // so following the loop would never end.
    f.children[&f.a1] = {&f.a};
    f.controller.setDelegate(f.delegate());
    const QModelIndex a1 = f.controller.indexOfItem(&f.a1);
    ASSERT_TRUE(a1.isValid());
    // The delegate reports one child for A1, but that child is A, its own parent, and so it gets
    // no row.
    EXPECT_EQ(f.controller.model()->rowCount(a1), 0);
}

TEST(SubviewOutline, RefusesADelegateWithoutTheDataSourceCalls)
{
#ifndef QT_NO_DEBUG
    GTEST_SKIP() << "the refusal asserts in debug builds";
#endif
    OutlineFixture f;
    // A working delegate comes first, so that there is something the refused one could wrongly
    // replace.
    f.controller.setDelegate(f.delegate());
    SubviewOutlineViewDelegate viewsOnly;
    viewsOnly.viewForItem = [](QTreeView *, QObject *) -> QWidget * { return nullptr; };
    f.controller.setDelegate(viewsOnly);
    // The earlier delegate is still in place: viewsOnly has no numberOfChildrenOfItem, and the two
    // top-level rows remain.
    EXPECT_TRUE(static_cast<bool>(f.controller.delegate().numberOfChildrenOfItem));
    EXPECT_EQ(f.controller.model()->rowCount(), 2);

    // An empty delegate is no delegate.
    f.controller.setDelegate(SubviewOutlineViewDelegate{});
    EXPECT_EQ(f.controller.model()->rowCount(), 0);
}

// ---- Items group ----

struct ItemsGroupFixture {
    QCItemsGroupViewController group;
    // Watched through QPointers, because the group becomes the parent of what it accepts and
    // deletes it. Each turns null when its controller goes.
    QPointer<TestRowController> a = new TestRowController(QStringLiteral("a"));
    QPointer<TestRowController> b = new TestRowController(QStringLiteral("b"));
    QPointer<TestRowController> c = new TestRowController(QStringLiteral("c"));

    ItemsGroupFixture()
    {
        group.setText(QStringLiteral("Uploads"));
        // EXPECT and not ASSERT, since the ASSERT macros return from the function and cannot be
        // used in a constructor.
        EXPECT_TRUE(group.addViewController(a));
        EXPECT_TRUE(group.addViewController(b));
        EXPECT_TRUE(group.addViewController(c));
    }
};

TEST(ItemsGroup, ClosingAndOpeningKeepsTheChildrensOrderAndCountsPerState)
{
    ItemsGroupFixture f;
    EXPECT_EQ(f.a->parent(), &f.group);
    EXPECT_EQ(f.group.viewHeight(), 20.0);
    EXPECT_FALSE(f.group.isCollapsed());
    EXPECT_EQ(f.group.uncollapsedViewControllersCount(), 3);

    // disclose() switches between the two states: this call closes the group and the next one
    // opens it again.
    f.group.disclose();
    EXPECT_TRUE(f.group.isCollapsed());
    EXPECT_EQ(names(f.group.collapsedViewControllers()), (QStringList{"a", "b", "c"}));
    EXPECT_TRUE(f.group.uncollapsedViewControllers().isEmpty());
    EXPECT_EQ(f.group.uncollapsedViewControllersCount(), 0);
    // Counts the children in either state, whereas the uncollapsed count drops to 0 while the
    // group is closed.
    EXPECT_EQ(f.group.viewControllersCount(), 3);
    EXPECT_TRUE(f.group.hasChildren());
    // The index also reaches children while they sit in the closed array.
    EXPECT_EQ(f.group.viewControllerAtIndex(2), f.c.data());

    f.group.disclose();
    EXPECT_FALSE(f.group.isCollapsed());
    EXPECT_EQ(names(f.group.uncollapsedViewControllers()), (QStringList{"a", "b", "c"}));
    EXPECT_TRUE(f.group.collapsedViewControllers().isEmpty());
}

TEST(ItemsGroup, AddingAtAnIndexWhileClosedGoesToTheClosedArray)
{
    ItemsGroupFixture f;
    f.group.disclose();
    auto *d = new TestRowController(QStringLiteral("d"));
    // Index 1 puts it before b, giving a, d, b, c. The open array must stay empty meanwhile.
    EXPECT_TRUE(f.group.addViewController(d, 1));
    EXPECT_EQ(names(f.group.collapsedViewControllers()), (QStringList{"a", "d", "b", "c"}));
    EXPECT_EQ(f.group.uncollapsedViewControllersCount(), 0);
    EXPECT_EQ(f.group.viewControllerAtIndex(1), d);

    f.group.disclose();
    // Opening moves the children over in the order they had while closed, the newcomer included.
    EXPECT_EQ(names(f.group.uncollapsedViewControllers()), (QStringList{"a", "d", "b", "c"}));
}

TEST(ItemsGroup, RemovingTakesAChildFromEitherArrayAndDeletesIt)
{
    ItemsGroupFixture f;
    f.group.disclose();
    f.group.removeViewController(f.b);
    EXPECT_EQ(names(f.group.collapsedViewControllers()), (QStringList{"a", "c"}));
    EXPECT_TRUE(deletedSoon(f.b.data()));

    f.group.disclose();
    // The open children are a and c by now, so index 0 is a and c is left.
    f.group.removeViewControllerAtIndex(0);
    EXPECT_EQ(names(f.group.uncollapsedViewControllers()), (QStringList{"c"}));
    EXPECT_TRUE(deletedSoon(f.a.data()));

    // A child deleted by someone else leaves the group too.
    delete f.c.data();
    EXPECT_FALSE(f.group.hasChildren());

    auto *d = new TestRowController(QStringLiteral("d"));
    f.group.addViewController(d);
    // Closes the group first, so removing everything is tried on the closed array.
    f.group.disclose();
    f.group.removeAllViewControllers();
    EXPECT_EQ(f.group.viewControllersCount(), 0);
    EXPECT_TRUE(deletedSoon(d));
}

TEST(ItemsGroup, SortingOrdersTheCurrentChildrenKeepingEqualOnesInOrder)
{
    ItemsGroupFixture f;
    f.a->setProperty("rank", 2);
    f.b->setProperty("rank", 1);
    f.c->setProperty("rank", 2);
    // The function says whether x belongs before y. With ranks a 2, b 1 and c 2, b comes first; a
    // and c are equal and keep their order.
    f.group.sortChildrenUsingSortDescriptor([](const QCItemViewController *x, const QCItemViewController *y) {
        return x->property("rank").toInt() < y->property("rank").toInt();
    });
    EXPECT_EQ(names(f.group.uncollapsedViewControllers()), (QStringList{"b", "a", "c"}));
}

TEST(ItemsGroup, RefusesNullAndBadIndexesWithoutChange)
{
#ifndef QT_NO_DEBUG
    GTEST_SKIP() << "the refusals assert in debug builds";
#endif
    ItemsGroupFixture f;
    EXPECT_FALSE(f.group.addViewController(nullptr));
    EXPECT_FALSE(f.group.addViewController(nullptr, 0));
    f.group.removeViewController(nullptr);
    f.group.sortChildrenUsingSortDescriptor({});
    // Already a child of this group: adding it again is refused, so the list still has three names
    // at the end.
    EXPECT_FALSE(f.group.addViewController(f.a));

    // A refused child stays its caller's.
    TestRowController outsider(QStringLiteral("outsider"));
    // Index 7 lies beyond the three children. The outsider is a local variable, so the group must
    // not become its parent and later delete it.
    EXPECT_FALSE(f.group.addViewController(&outsider, 7));
    EXPECT_EQ(outsider.parent(), nullptr);
    // Index 3 is one past the last child and gives null.
    EXPECT_EQ(f.group.viewControllerAtIndex(3), nullptr);
    f.group.removeViewControllerAtIndex(-1);
    EXPECT_EQ(names(f.group.uncollapsedViewControllers()), (QStringList{"a", "b", "c"}));
}

TEST(ItemsGroup, ShownThroughASubviewTableItsDisclosureButtonFoldsTheRows)
{
    // The application's use: each group's row, then its open children's rows,
    // all views kept by their controllers.
    ItemsGroupFixture f;
    // Declared after the group and before the controller, so the controller goes first and gives
    // the views back before the table and then the group are destroyed.
    QTableView table;
    SubviewTableViewController controller(&table, 0);
    controller.setOwnsHostedViews(false);
    // Row 0 is the group and row n its open child n - 1. A row past the end gives null, which the
    // delegate calls below would dereference, so numberOfRows must match this mapping.
    const auto rowController = [&f](int row) -> QCItemViewController * {
        if (row == 0)
            return static_cast<QCItemViewController *>(&f.group);
        return f.group.uncollapsedViewControllers().value(row - 1);
    };
    SubviewTableViewDelegate delegate;
    // One row for the group plus its open children: 1 + 3 = 4 when open, 1 + 0 = 1 when closed.
    delegate.numberOfRows = [&f](QTableView *) { return 1 + f.group.uncollapsedViewControllersCount(); };
    delegate.viewForRow = [&](QTableView *, int row) { return rowController(row)->view(); };
    delegate.heightOfRow = [&](QTableView *, int row) { return rowController(row)->viewHeight(); };
    controller.setDelegate(delegate);
    // Lets the group reload the table when it folds: the row counts change after the clicks below
    // without the test asking for a reload.
    f.group.setTableController(&controller);
    const QPointer<QWidget> groupView = f.group.view();
    const QPointer<QWidget> childView = f.b->view();
    ASSERT_EQ(table.model()->rowCount(), 4);
    EXPECT_EQ(table.indexWidget(table.model()->index(0, 0)), groupView.data());
    // Row 2 is open child 1, which is b.
    EXPECT_EQ(table.indexWidget(table.model()->index(2, 0)), childView.data());
    EXPECT_EQ(table.rowHeight(0), 20);
    EXPECT_EQ(table.rowHeight(2), 32);

    // Found by type alone, anywhere inside the group's view.
    auto *button = groupView->findChild<QToolButton *>();
    ASSERT_NE(button, nullptr);
    button->click();
    EXPECT_TRUE(f.group.isCollapsed());
    EXPECT_EQ(table.model()->rowCount(), 1);
    ASSERT_FALSE(childView.isNull());
    // The view of a folded row is taken out of the table but not deleted; its controller keeps it
    // for the next opening.
    EXPECT_EQ(childView->parentWidget(), nullptr);
    // The group's own row was reloaded as well and must show the same widget as before.
    EXPECT_EQ(table.indexWidget(table.model()->index(0, 0)), groupView.data());

    button->click();
    EXPECT_EQ(table.model()->rowCount(), 4);
    // The very same label comes back, as view() makes a new one only when the old one is gone.
    EXPECT_EQ(table.indexWidget(table.model()->index(2, 0)), childView.data());

    // A removed child takes its view along; the table forgets it.
    f.group.removeViewController(f.b);
    EXPECT_TRUE(deletedSoon(childView.data()));
    controller.reloadTableView();
    // The group's row and the two children left, a and c.
    EXPECT_EQ(table.model()->rowCount(), 3);
}

// ---- Vertically centred cell ----

TEST(VerticallyCenteredCell, InsetsTheFrameToABandOfTheTextHeightPlusFour)
{
    struct Case {
        double frameHeight;
        double textHeight;
        double inset;
    };
    // The band is trunc(textHeight + 4) and the inset floor((frameHeight - band) / 2). In the last
    // case the band is 14, and floor(-14 / 2) = -7 makes an empty frame grow around the text.
    const std::vector<Case> cases = {
        {20.0, 14.0, 1.0},   // 20 - 18 = 2
        {18.0, 14.0, 0.0},   // exactly the band
        {30.0, 13.5, 6.0},   // band trunc(17.5) = 17; floor(6.5)
        {21.0, 14.9, 1.0},   // band 18; floor(1.5)
        {17.0, 14.0, -1.0},  // band 18 > 17: floor(-0.5) = -1, the frame grows
        {16.0, 20.0, -4.0},  // text taller than the frame
        {0.0, 10.0, -7.0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.frameHeight << " / " << c.textHeight);
        // Left and top are not 0, so a result that drops the frame's position would show.
        const QRectF frame(3.0, 10.0, 80.0, c.frameHeight);
        const QRectF adjusted =
            QCVerticallyCenteredTextFieldCell::adjustFrameToVerticallyCenterText(frame, c.textHeight);
        EXPECT_DOUBLE_EQ(adjusted.top(), frame.top() + c.inset);
        // The inset is taken off at both ends, so an odd pixel stays in the frame: height 21 with
        // band 18 and inset 1 leaves 19, not 18.
        EXPECT_DOUBLE_EQ(adjusted.height(), frame.height() - 2.0 * c.inset);
        EXPECT_DOUBLE_EQ(adjusted.left(), frame.left());
        EXPECT_DOUBLE_EQ(adjusted.width(), frame.width());
    }

    QFont font(QStringLiteral("DejaVu Sans"));
    // A pixel size, so the height does not depend on the screen's resolution.
    font.setPixelSize(12);
    const QCAttributedString text = QCAttributedString::attributedString(QStringLiteral("Report.pdf"), font, Qt::black);
    const QRectF frame(0.0, 0.0, 120.0, 40.0);
    // The form taking a text must agree with the form taking a height, when that height is the
    // text's own, wrapped to the frame's width.
    EXPECT_EQ(QCVerticallyCenteredTextFieldCell::adjustFrameToVerticallyCenterText(frame, text),
              QCVerticallyCenteredTextFieldCell::adjustFrameToVerticallyCenterText(
                  frame, text.heightWhenConstrainedToWidth(frame.width())));
}

struct CenteredCellFixture {
    QStandardItemModel model{1, 1};
    QCVerticallyCenteredTextFieldCell cell;
    QStyleOptionViewItem option;

    CenteredCellFixture()
    {
        model.setData(model.index(0, 0), QStringLiteral("Quarterly report"));
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(12);
        option.font = font;
        // The option keeps its metrics apart from its font, so both have to be set for them to
        // agree.
        option.fontMetrics = QFontMetrics(font);
        option.rect = QRect(0, 0, 160, 40);
        // Marked as selected, with strong highlight colours, so that a cell painting a selection
        // background would be caught by the pixel count.
        option.state = QStyle::State_Enabled | QStyle::State_Selected;
        option.palette.setColor(QPalette::HighlightedText, Qt::white);
        option.palette.setColor(QPalette::Highlight, Qt::blue);
    }

    QRectF centredFrame() const
    {
        // The black is arbitrary, as only the text's height enters the result.
        const QCAttributedString text =
            QCAttributedString::attributedString(QStringLiteral("Quarterly report"), option.font, Qt::black);
        return QCVerticallyCenteredTextFieldCell::adjustFrameToVerticallyCenterText(QRectF(option.rect), text);
    }
};

TEST(VerticallyCenteredCell, PaintsOnlyTheTextInsideTheCentredFrame)
{
    CenteredCellFixture f;
    QImage image(f.option.rect.size(), QImage::Format_ARGB32_Premultiplied);
    // Starts fully transparent, so a pixel with any alpha at all is one the cell has painted.
    image.fill(Qt::transparent);
    {
        // The inner block ends the painter before the image's pixels are read.
        QPainter painter(&image);
        f.cell.paint(&painter, f.option, f.model.index(0, 0));
    }
    const QRectF band = f.centredFrame();
    // Without free space above the band it would cover the whole image, and the check for pixels
    // outside it would prove nothing.
    ASSERT_GT(band.top(), 0.0);
    // No selection background: nothing is drawn outside the text's band.
    int inside = 0;
    int outside = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            // Sorted by height alone: the row y decides between inside and outside, wherever the
            // pixel lies across the width.
            if (qAlpha(image.pixel(x, y)) != 0)
                ++(y >= band.top() && y < band.bottom() ? inside : outside);
        }
    }
    // Guards against a cell that paints nothing, which would also leave no pixel outside.
    EXPECT_GT(inside, 0);
    EXPECT_EQ(outside, 0);
}

TEST(VerticallyCenteredCell, PutsTheEditorInTheCentredFrame)
{
    CenteredCellFixture f;
    QLineEdit editor;
    f.cell.updateEditorGeometry(&editor, f.option, f.model.index(0, 0));
    // The rounding loses nothing: the option's rectangle is in whole pixels and the inset is a
    // whole number.
    EXPECT_EQ(editor.geometry(), f.centredFrame().toRect());
    // Makes sure the frame really was narrowed, since an editor filling the full 40 pixels would
    // otherwise pass if both sides were wrong alike.
    EXPECT_LT(editor.geometry().height(), f.option.rect.height());
}

} // namespace

#include "TablesTest.moc"
