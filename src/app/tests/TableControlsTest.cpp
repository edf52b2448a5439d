// The document table's controls and cells: the status cell's drawing, the
// title cell's editing, the table's keys, the header's sort triangle and
// column menu, the scroll bars' parts and the cancelled transfer's row.
#include "ConsoleFixture.h"

#include "app/QGDisplayedDocsModel.h"
#include "app/QGGoogleDocSyncStatusCell.h"
#include "app/QGScroller.h"
#include "app/QGSyncStatusCell.h"
#include "app/QGTableColumn.h"
#include "app/QGTableHeaderCell.h"
#include "app/QGTableHeaderView.h"
#include "app/QGTableView.h"
#include "app/QGTitleStatusComboCell.h"
#include "app/QGTransferCollectionViewItem.h"
#include "app/QGTransfersListModel.h"
#include "docs-service/DocsItem.h"

#include <QAction>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPainter>
#include <QScopeGuard>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QStyleOptionSlider>
#include <QTest>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>

namespace {

// The alpha channel is what lets the probes tell an untouched pixel from a drawn one, so the
// format must keep it.
QImage clearImage(const QSize &size)
{
    QImage image(size, QImage::Format_ARGB32);
    // QImage leaves new pixels uninitialised. Without this fill isClear() could find leftovers
    // that nobody drew.
    image.fill(Qt::transparent);
    return image;
}

// One pixel with any alpha above 0 makes the image not clear, so even a faint antialiased edge
// counts. An image without pixels is clear.
bool isClear(const QImage &image)
{
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(image.pixel(x, y)) != 0)
                return false;
        }
    }
    return true;
}

// A 40 x 24 cell (centre 20, 12) with the status drawn in it.
QImage statusImage(double value, const QImage &syncedImage)
{
    QImage image = clearImage(QSize(40, 24));
    QPainter painter(&image);
    // The synced image is passed in, so this one helper covers both kinds of cell: the caller
    // chooses whose image, possibly a null one, to hand over.
    QGSyncStatusCell::drawStatus(&painter, QRectF(0, 0, 40, 24), value, syncedImage);
    return image;
}

} // namespace

// --- the status cell ---

TEST(SyncStatusCell, EachStatusValueDrawsItsState)
{
    // Clear judges the whole image and the other looks judge the single probe pixel. EmptyInside
    // does both: the probe must be empty while something else is drawn.
    enum Look { Clear, DarkPie, FaintPie, EmptyInside, Green, Red };
    struct Case {
        double value;
        bool googleCell;
        // A default QPoint means that there is no probe. QPoint(0, 0) is the same null point, so
        // the top-left corner can't be used as one.
        QPoint probe;
        Look look;
    };
    // Probes: right of the centre lies in a half pie, the top-right quarter in
    // a quarter pie, the left half and the lower left stay empty inside the ring.
    const Case cases[] = {
        {3.5, false, QPoint(24, 12), DarkPie},
        {3.5, false, QPoint(15, 12), EmptyInside},
        {7.5, false, QPoint(24, 12), DarkPie},
        {8.25, false, QPoint(23, 8), FaintPie},
        {8.25, false, QPoint(16, 15), EmptyInside},
        {8.25, false, QPoint(23, 15), EmptyInside},
        {4.0, false, QPoint(23, 8), EmptyInside},
        {6.0, false, QPoint(15, 12), Green},
        {2.0, false, QPoint(15, 12), Green},
        {6.0, true, QPoint(15, 12), Clear},
        {5.0, false, QPoint(15, 12), Red},
        {9.9, false, QPoint(15, 12), Red},
        {-1.0, false, QPoint(), Clear},
        {-0.5, false, QPoint(), Clear},
        {0.0, false, QPoint(), Clear},
        {1.0, false, QPoint(), Clear},
        {10.0, false, QPoint(), Clear},
        {1e12, false, QPoint(), Clear},
        {std::numeric_limits<double>::quiet_NaN(), false, QPoint(), Clear},
    };
    // The two cells serve only as sources of the synced image. As the Google cell's is null, value
    // 6.0 gives green with the first cell's image and nothing at all with the second's.
    QGSyncStatusCell cell;
    QGGoogleDocSyncStatusCell googleCell;
    ASSERT_FALSE(cell.syncedImage().isNull());
    ASSERT_TRUE(googleCell.syncedImage().isNull());
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "value " << c.value << (c.googleCell ? " (Google cell)" : ""));
        const QImage image = statusImage(c.value, c.googleCell ? googleCell.syncedImage() : cell.syncedImage());
        // The 0 is only a filler for cases without a probe. Those are all Clear, which never looks
        // at the pixel.
        const QRgb pixel = c.probe.isNull() ? 0 : image.pixel(c.probe);
        switch (c.look) {
        case Clear:
            EXPECT_TRUE(isClear(image));
            break;
        case DarkPie:
            // The probe must lie wholly inside the pie: on an antialiased edge the alpha would
            // fall below 255. For example, 3.5 is probed at (24, 12), 4 pixels right of the
            // centre.
            EXPECT_EQ(qAlpha(pixel), 255);
            EXPECT_NEAR(qRed(pixel), 85, 3);
            EXPECT_EQ(qRed(pixel), qBlue(pixel));
            break;
        case FaintPie:
            // Only the alpha is compared, from 61 to 67 of 255. The 8.25 probe at (23, 8) is 3
            // right of the centre and 4 above it, inside the top-right quarter.
            EXPECT_NEAR(qAlpha(pixel), 64, 3);
            break;
        case EmptyInside:
            // This needs exactly 0, so not even the soft edge of the ring or the pie may reach the
            // probe.
            EXPECT_EQ(qAlpha(pixel), 0);
            // The ring is there all the same.
            EXPECT_FALSE(isClear(image));
            break;
        case Green:
            EXPECT_GT(qAlpha(pixel), 200);
            // The margin of 40 demands a clear hue; a grey pixel, with equal channels, would fail.
            EXPECT_GT(qGreen(pixel), qRed(pixel) + 40);
            break;
        case Red:
            EXPECT_GT(qAlpha(pixel), 200);
            EXPECT_GT(qRed(pixel), qGreen(pixel) + 40);
            break;
        }
    }
}

// --- the table's keys ---

namespace {

// Records the key presses that reach the widget it watches.
class KeyRecorder : public QObject {
public:
    // The key codes are in order of arrival, so a test can compare both which keys came through
    // and their sequence.
    QList<int> keys;

protected:
    // The base class returns false, so the event goes on to the watched widget as if no one had
    // looked. Returning true here would swallow it.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress)
            keys.append(static_cast<QKeyEvent *>(event)->key());
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

TEST(TableView, ReturnAndEnterStartNoEditingAndReachTheParent)
{
    QWidget window;
    KeyRecorder recorder;
    // The filter sits on the parent and not on the table. Qt hands a key press on to the parent
    // widget when the child ignores it, so a recorded key is one the table let pass.
    window.installEventFilter(&recorder);
    auto *table = new QGTableView(&window);
    QStandardItemModel model(3, 2);
    for (int row = 0; row < 3; ++row)
        model.setItem(row, 0, new QStandardItem(QStringLiteral("Row %1").arg(row)));
    table->setModel(&model);
    // With every trigger on, a current index and editable items, the absence of an editor further
    // down is due to the table's handling of the key and not to editing being switched off.
    table->setEditTriggers(QAbstractItemView::AllEditTriggers);
    table->setCurrentIndex(model.index(1, 0));
    int activations = 0;
    QObject::connect(table, &QAbstractItemView::activated, table, [&activations] { ++activations; });

    for (int key : {int(Qt::Key_Return), int(Qt::Key_Enter)}) {
        // The keypad modifier on Enter matches what a real press of that key carries.
        QKeyEvent press(QEvent::KeyPress, key, key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier,
                        QStringLiteral("\r"));
        // sendEvent() delivers before it returns, including the hand-over to the parent, so the
        // checks need no event loop.
        QApplication::sendEvent(table, &press);
    }
    EXPECT_EQ(recorder.keys, (QList<int>{Qt::Key_Return, Qt::Key_Enter}));
    // findChild() searches all levels below the table, so it would also find an editor opened
    // inside the viewport.
    EXPECT_EQ(table->findChild<QLineEdit *>(), nullptr);
    EXPECT_EQ(activations, 0);

    // Other keys are the table's own.
    QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
    QApplication::sendEvent(table, &down);
    // The current row was 1, and with three rows there is room to move to 2. The recorder not
    // seeing the key shows that the table accepted it.
    EXPECT_EQ(table->currentIndex().row(), 2);
    EXPECT_FALSE(recorder.keys.contains(Qt::Key_Down));
}

namespace {

// A table with the focus in the active window, rows 0 and 1 selected.
QGTableView *focusedTableWithFirstTwoRowsSelected(QWidget &window, QStandardItemModel &model)
{
    // The caller's window owns the table, so the returned pointer is valid only as long as that
    // window lives.
    auto *table = new QGTableView(&window);
    table->setModel(&model);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    window.resize(300, 200);
    table->resize(300, 200);
    window.show();
    window.activateWindow();
    // Keyboard focus takes effect only in the active window. Setting it in Qt directly avoids
    // depending on whether the window system honours the activation request.
    QApplication::setActiveWindow(&window);
    table->setFocus();
    // The result of this wait is dropped, because a helper that returns a value can't use ASSERT.
    // Callers must assert the focus themselves.
    spinUntil([table] { return table->isFirstResponderInKeyWindow(); });
    // Select without Clear adds to the selection, so the second call keeps row 0 and the result is
    // rows 0 and 1.
    table->selectionModel()->select(model.index(0, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    table->selectionModel()->select(model.index(1, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    return table;
}

} // namespace

TEST(TableView, AContextClickKeepsTheSelectionAndDarkensOnlyTheClickedRows)
{
    QWidget window;
    QStandardItemModel model(4, 1);
    QGTableView *table = focusedTableWithFirstTwoRowsSelected(window, model);
    // The white text checked next is that of a focused table, so the test stops here if the focus
    // never arrived.
    ASSERT_TRUE(spinUntil([table] { return table->isFirstResponderInKeyWindow(); }));
    EXPECT_TRUE(table->drawsSelectedTextWhite(0));
    EXPECT_FALSE(table->drawsSelectedTextWhite(2));

    // A right press on an unselected row: the selection stays, its rows white.
    const QPoint row3 = table->visualRect(model.index(3, 0)).center();
    // Item views take mouse events through their viewport, so the position is in viewport
    // coordinates and the event is sent there. By default Qt's extended selection would select the
    // pressed row instead; the count of 2 below rules that out.
    QMouseEvent press(QEvent::MouseButtonPress, row3, table->viewport()->mapToGlobal(row3), Qt::RightButton,
                      Qt::RightButton, Qt::NoModifier);
    QApplication::sendEvent(table->viewport(), &press);
    EXPECT_EQ(table->contextClickRow(), 3);
    EXPECT_EQ(table->selectionModel()->selectedRows().size(), 2);
    EXPECT_TRUE(table->drawsSelectedTextWhite(0));
    EXPECT_TRUE(table->drawsSelectedTextWhite(1));

    // On a selected row: every selected row dark while it lasts.
    table->setContextClickRow(1);
    // The row is set directly here, without a press. Row 0 turns dark too, although only row 1 was
    // clicked, because both belong to the clicked selection.
    EXPECT_FALSE(table->drawsSelectedTextWhite(0));
    EXPECT_FALSE(table->drawsSelectedTextWhite(1));

    // The context menu ends it (no menu runs here).
    QContextMenuEvent menu(QContextMenuEvent::Mouse, row3, table->viewport()->mapToGlobal(row3));
    QApplication::sendEvent(table->viewport(), &menu);
    // The value -1 stands for no context click. Once it is back, the selected rows are white again
    // with no change to the selection itself.
    EXPECT_EQ(table->contextClickRow(), -1);
    EXPECT_TRUE(table->drawsSelectedTextWhite(1));
}

namespace {

// Whether the row's left edge shows the context menu's frame colour.
bool framed(const QGTableView *table, const QImage &image, int row)
{
    // visualRect() is in viewport coordinates, so the image must be a grab of the viewport and not
    // of the whole table.
    const QRect rect = table->visualRect(table->model()->index(row, 0));
    // The probe is one pixel in from the left edge at mid-height, away from the horizontal frame
    // lines of this row and its neighbours.
    const QColor pixel = image.pixelColor(1, rect.center().y());
    const QColor frame = QGTableView::contextMenuTargetColor();
    // Each channel may differ by up to 39, which leaves room for blending with the row's
    // background.
    return std::abs(pixel.red() - frame.red()) < 40 && std::abs(pixel.green() - frame.green()) < 40
        && std::abs(pixel.blue() - frame.blue()) < 40;
}

} // namespace

TEST(TableView, AnOpenContextMenuFramesTheRowsItActsOnAndLeavesTheSelection)
{
    QWidget window;
    QStandardItemModel model(5, 1);
    for (int row = 0; row < 5; ++row)
        model.setItem(row, 0, new QStandardItem(QStringLiteral("Row %1").arg(row)));
    QGTableView *table = focusedTableWithFirstTwoRowsSelected(window, model);
    // This repeats the helper's condition, whose outcome the helper does not report.
    ASSERT_TRUE(table->isFirstResponderInKeyWindow());

    struct Case {
        int clickedRow;
        // The rows are compared as a list, so their order counts too: {1, 0} would not match {0,
        // 1}.
        QList<int> targets;
    };
    const Case cases[] = {
        {-1, {}},        // no menu: nothing framed
        {3, {3}},        // outside the selection: that row alone
        {1, {0, 1}},     // inside it: the whole selection
        {7, {}},         // past the rows
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.clickedRow);
        // Each case overwrites the row left by the one before. The case of row 3 after -1
        // therefore also shows that a frame appears without any menu being run.
        table->setContextClickRow(c.clickedRow);
        EXPECT_EQ(table->contextMenuTargetRows(), c.targets);
        const QImage image = table->viewport()->grab().toImage();
        // Every row is checked, not only the targets, so a frame on a wrong row fails as well.
        // Rows 0 and 1 stay selected throughout, which shows that selection alone brings no frame.
        for (int row = 0; row < 5; ++row)
            EXPECT_EQ(framed(table, image, row), c.targets.contains(row)) << "row " << row;
        EXPECT_EQ(table->selectionModel()->selectedRows().size(), 2);
    }
}

// --- the header ---

namespace {

// The header's sort triangle of `section`: whether its lower left and its
// upper left are dark (the triangle's fill).
struct TriangleProbe {
    bool lowerLeftDark;
    bool upperLeftDark;
};

// The triangle is taken to fill the indicator's middle two thirds in height: an indicator 12 high
// has an inset of 2, leaving 8. Each probe is one pixel in from a left corner. Pointing up, the
// wide side is at the bottom, so only the lower corner is filled; pointing down, only the upper
// one.
TriangleProbe probeTriangle(const QImage &image, const QRectF &frame)
{
    const QRectF indicator = QGTableHeaderCell::sortIndicatorRect(frame);
    const double inset = indicator.height() / 6.0;
    const QRect triangle = indicator.adjusted(0, inset, 0, -inset).toAlignedRect();
    auto dark = [&image](int x, int y) { return qRed(image.pixel(x, y)) < 130; };
    return {dark(triangle.left() + 1, triangle.bottom() - 1), dark(triangle.left() + 1, triangle.top() + 1)};
}

} // namespace

TEST(TableHeader, TheSortedSectionShowsItsTrianglePointingByOrder)
{
    QGTableView table;
    QStandardItemModel model(2, 3);
    model.setHorizontalHeaderLabels({QStringLiteral("Name"), QStringLiteral("Status"), QStringLiteral("Date")});
    table.setModel(&model);
    table.resize(400, 200);
    table.show();
    QGTableHeaderView *header = table.tableHeaderView();
    ASSERT_NE(header, nullptr);
    // The geometry read below is meaningful only once the header has been laid out with a real
    // height.
    ASSERT_TRUE(spinUntil([header] { return header->isVisible() && header->height() > 10; }));

    struct Case {
        Qt::SortOrder order;
        TriangleProbe expected;
    };
    const Case cases[] = {
        {Qt::AscendingOrder, {true, false}},  // up: wide at the bottom
        {Qt::DescendingOrder, {false, true}}, // down: wide at the top
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.order == Qt::AscendingOrder ? "ascending" : "descending");
        header->setSortIndicator(1, c.order);
        const QImage image = header->viewport()->grab().toImage();
        // The section's place comes from the viewport position, to match the grabbed image's
        // coordinates.
        const QRectF sorted(header->sectionViewportPosition(1), 0, header->sectionSize(1), header->viewport()->height());
        const TriangleProbe probe = probeTriangle(image, sorted);
        EXPECT_EQ(probe.lowerLeftDark, c.expected.lowerLeftDark);
        EXPECT_EQ(probe.upperLeftDark, c.expected.upperLeftDark);
        // The unsorted sections have none.
        const QRectF other(header->sectionViewportPosition(0), 0, header->sectionSize(0), header->viewport()->height());
        const TriangleProbe none = probeTriangle(image, other);
        EXPECT_FALSE(none.lowerLeftDark || none.upperLeftDark);
    }
}

TEST(TableHeader, TheColumnMenuHidesColumnsKeepsOneAndRemembersThem)
{
    QStandardItemModel model(1, 3);
    model.setHorizontalHeaderLabels({QStringLiteral("Name"), QStringLiteral("Status"), QStringLiteral("Date")});
    const QStringList identifiers = {QStringLiteral("TitleColumn"), QStringLiteral("StatusColumn"),
                                     QStringLiteral("DateColumn")};
    // Each table gets its own column objects but shares the model. The autosave name is set last,
    // when the columns with their identifiers are already there; the second table below is
    // expected to restore its hidden columns in this same order.
    auto makeTable = [&] {
        auto table = std::make_unique<QGTableView>();
        table->setModel(&model);
        for (int section = 0; section < 3; ++section)
            table->addTableColumn(new QGTableColumn(table.get(), section, identifiers.at(section), table.get()));
        table->setAutosaveName(QStringLiteral("Documents"));
        return table;
    };
    // Returns null for a title that isn't in the menu. Callers use the result at once, so the
    // titles must match the model's header labels exactly.
    auto itemTitled = [](QMenu *menu, const QString &title) -> QAction * {
        for (QAction *action : menu->actions()) {
            if (action->text() == title)
                return action;
        }
        return nullptr;
    };

    auto table = makeTable();
    // The test owns the menu it is given. It is declared after the table, so it is destroyed
    // first.
    std::unique_ptr<QMenu> menu(table->tableHeaderView()->columnsMenu());
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->actions().size(), 3);
    for (QAction *action : menu->actions()) {
        EXPECT_TRUE(action->isChecked());
        EXPECT_TRUE(action->isEnabled());
    }
    itemTitled(menu.get(), QStringLiteral("Status"))->trigger();
    EXPECT_TRUE(table->isColumnHidden(1));
    // What is stored is the column's identifier, not its number or its title.
    EXPECT_EQ(UserDefaults::standard().arrayForKey(QGTableView::hiddenColumnsDefaultsKey(QStringLiteral("Documents"))),
              QVariantList{QStringLiteral("StatusColumn")});

    // A menu is fetched anew after each change, so its ticks are read from the table's present
    // state. reset() deletes the earlier menu.
    menu.reset(table->tableHeaderView()->columnsMenu());
    EXPECT_FALSE(itemTitled(menu.get(), QStringLiteral("Status"))->isChecked());
    itemTitled(menu.get(), QStringLiteral("Name"))->trigger();
    // Only "Date" is left: its item cannot hide it.
    menu.reset(table->tableHeaderView()->columnsMenu());
    QAction *date = itemTitled(menu.get(), QStringLiteral("Date"));
    EXPECT_TRUE(date->isChecked());
    EXPECT_FALSE(date->isEnabled());
    // An item aimed elsewhere is never enabled by a column.
    QAction foreign(QStringLiteral("Date"));
    // A new QAction is enabled by default, so its being disabled afterwards is the work of this
    // call. It bears the same title as the column's own item, which shows that a matching text is
    // not enough.
    EXPECT_FALSE(table->tableColumnWithIdentifier(QStringLiteral("DateColumn"))->validateMenuItem(&foreign));
    EXPECT_FALSE(foreign.isEnabled());

    // A new table under the same name starts with the same columns hidden.
    auto again = makeTable();
    // Name and Status were hidden through the first table's menu. This table never had a menu, so
    // it can know of them only through what was stored.
    EXPECT_TRUE(again->isColumnHidden(0));
    EXPECT_TRUE(again->isColumnHidden(1));
    EXPECT_FALSE(again->isColumnHidden(2));
}

// --- the scroll bars ---

TEST(Scroller, APartWithoutRoomIsLeftOutAndDrawsNothing)
{
    struct Case {
        int length;
        int maximum;
        bool knob;
        bool arrows;
    };
    const Case cases[] = {
        {18, 100, false, false}, // too short for arrows and knob
        {40, 100, true, false},  // a knob, no room for arrows
        {120, 100, true, true},
        {120, 0, false, true}, // nothing to scroll: no knob
    };
    // setStyle() does not take ownership, so the style is declared outside the loop to outlive
    // every bar that uses it.
    QGScroller style;
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "length " << c.length << ", maximum " << c.maximum);
        QScrollBar bar(Qt::Vertical);
        bar.setStyle(&style);
        bar.setRange(0, c.maximum);
        bar.setPageStep(20);
        bar.resize(QGScroller::ScrollerWidth, c.length);
        // The option is filled in by hand because QScrollBar's own initStyleOption() is protected.
        // It must agree with the bar, or the rectangles below would not be those that are
        // rendered.
        QStyleOptionSlider option;
        option.initFrom(&bar);
        option.rect = bar.rect();
        option.orientation = Qt::Vertical;
        option.minimum = bar.minimum();
        option.maximum = bar.maximum();
        option.pageStep = bar.pageStep();
        option.sliderPosition = 0;
        const QRect knob = style.subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, &bar);
        const QRect up = style.subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSubLine, &bar);
        const QRect down = style.subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarAddLine, &bar);
        EXPECT_EQ(!knob.isEmpty(), c.knob);
        EXPECT_EQ(!up.isEmpty() && !down.isEmpty(), c.arrows);

        // Knob outlines and arrows are the only dark pixels a bar draws.
        QImage image(bar.size(), QImage::Format_ARGB32);
        // White and not transparent: a transparent pixel has red 0, which darkIn() would count as
        // dark.
        image.fill(Qt::white);
        bar.render(&image);
        // The bounds are inclusive, as QRect's bottom() and right() name the last pixel. An empty
        // rectangle runs no loop and gives false.
        auto darkIn = [&image](const QRect &area) {
            for (int y = area.top(); y <= area.bottom(); ++y) {
                for (int x = area.left(); x <= area.right(); ++x) {
                    if (qRed(image.pixel(x, y)) < 108)
                        return true;
                }
            }
            return false;
        };
        // At length 18 neither part fits, so the whole bar must be free of dark pixels. In the
        // other cases one part is enough to satisfy this, and the checks below look at each
        // separately.
        EXPECT_EQ(darkIn(image.rect()), c.knob || c.arrows);
        if (c.knob) {
            EXPECT_TRUE(darkIn(knob));
        }
        if (c.arrows) {
            EXPECT_TRUE(darkIn(up));
            EXPECT_TRUE(darkIn(down));
        }
    }
}

// --- the transfers list ---

TEST(TransferCollectionViewItem, ACancelledRowStaysUntilItsDelayPassesAndTheListDropsIt)
{
    QList<double> delays;
    QList<std::function<void()>> waits;
    // Instead of running a timer, this notes the delay and keeps the callback. The test then
    // decides when a delay passes by calling it, without waiting for real time.
    QGTransfersListModel::setLingerScheduler([&](QObject *, double seconds, std::function<void()> fire) {
        delays.append(seconds);
        waits.append(std::move(fire));
    });
    // The scheduler is static and holds references to the two local lists, so it must be gone
    // before they are. The guard runs on every exit, including a failed ASSERT.
    const auto restore = qScopeGuard([] { QGTransfersListModel::setLingerScheduler({}); });

    const QGDocProxyPtr first = QGDataEntryDocBaseProxy::create();
    const QGDocProxyPtr second = QGDataEntryDocBaseProxy::create();
    QListView view;
    QGTransfersListModel model;
    QGTransferCollectionViewItem item;
    view.setModel(&model);
    view.setItemDelegate(&item);
    view.resize(320, 200);
    model.setTransfers({first, second});
    view.show();
    // The row's rectangle is read next, and the click has to land in a view that is on screen.
    ASSERT_TRUE(spinUntil([&view] { return view.isVisible(); }));

    // A click on the first row's cancel button.
    const QRect row = view.visualRect(model.index(0));
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, QGTransferCollectionViewItem::cancelButtonRect(row).center());
    // Comparing the whole list shows that the click scheduled exactly one wait, of 5 seconds.
    ASSERT_EQ(delays, QList<double>{5.0});
    EXPECT_TRUE(model.isKeptListed(first.data()));

    // The list drops it: the row stays, in its place.
    model.setTransfers({second});
    // The new list holds only the second transfer, yet the cancelled first one is still counted
    // and keeps row 0 above it.
    ASSERT_EQ(model.rowCount(), 2);
    EXPECT_EQ(model.transferAtRow(0), first);
    // takeFirst() removes the callback before it is called, so waits is empty again for the next
    // part.
    waits.takeFirst()();
    ASSERT_EQ(model.rowCount(), 1);
    EXPECT_EQ(model.transferAtRow(0), second);

    // The delay passing first: the row goes with the list's next change.
    model.keepListed(second, 5.0);
    // The transfer is still in the list, so the end of the delay takes nothing away. It only stops
    // the row from being held, and the empty list then removes it.
    waits.takeFirst()();
    EXPECT_EQ(model.rowCount(), 1);
    model.setTransfers({});
    EXPECT_EQ(model.rowCount(), 0);

    // Cancelled twice: only the later delay ends it.
    model.setTransfers({first});
    // Each call queues a callback of its own, so two are waiting, the older one in front.
    model.keepListed(first, 5.0);
    model.keepListed(first, 5.0);
    model.setTransfers({});
    // This is the first call's callback, overtaken by the second. If it ended the wait, a repeated
    // cancel would cut the row's stay short.
    waits.takeFirst()();
    EXPECT_EQ(model.rowCount(), 1);
    waits.takeFirst()();
    EXPECT_EQ(model.rowCount(), 0);
}

// --- cells over the console's real documents ---

class TableCellsTest : public ConsoleFixture {
protected:
    void SetUp() override
    {
        ConsoleFixture::SetUp();
        // A fatal failure in the base SetUp() only leaves that function, so it has to be asked for
        // here before its results are used.
        if (HasFatalFailure())
            return;
        // Both documents are put on the server before openSignedIn(), so that they are there for
        // the console to load.
        nativeID = server.addDocument(email, DocsService::Document, QStringLiteral("Plans"), "plans");
        fileID = server.addFile(email, QStringLiteral("notes.txt"), QStringLiteral("text/plain"), "notes");
        openSignedIn();
    }

    // The tests check the result before using it, since the lookup depends on the console having
    // loaded the document.
    static QGDocProxyPtr proxy(const QString &resourceID) { return dataLayer().docProxyWithResourceID(resourceID); }

    static QModelIndex indexOf(const QGDocProxyPtr &document, int column = 0)
    {
        QGDisplayedDocsModel *model = console().displayedDocsModel();
        return model->index(model->rowOfDocument(document.data()), column);
    }

    // This counts over all documents, so 0 means that no rename is queued anywhere, not merely
    // none for the document under test.
    static int queuedRenames() { return QGDataEntryDocBaseProxy::numberOfAllQueuedRequestsWithIdentifier(QStringLiteral("renameRequest")); }

    QString nativeID;
    QString fileID;
};

TEST_F(TableCellsTest, TheTitleEditorStartsFromTheBareNameAndRenamesOnlyOnARealChange)
{
    const QGDocProxyPtr document = proxy(nativeID);
    ASSERT_TRUE(document);
    // The status makes the title cell show more than the name. The hasStatus() check below secures
    // this; without it, an editor starting from the bare name would prove nothing.
    document->setTransferStatus(QGDataEntryDocBaseProxy::QueuedForDownload);
    const QModelIndex index = indexOf(document);
    ASSERT_TRUE(index.isValid());
    ASSERT_TRUE(QGDocProxyUIActions::titleSyncCombo(document.data()).hasStatus());

    QWidget host;
    QGTitleStatusComboCell cell;
    QStyleOptionViewItem option;
    option.rect = QRect(0, 0, 300, QGTitleStatusComboCell::preferredRowHeight());
    // The editor has two owners, the host and this pointer. It is declared after the host, so it
    // is deleted first and takes itself out of the host's children, and no second deletion
    // follows.
    std::unique_ptr<QWidget> editor(cell.createEditor(&host, option, index));
    auto *field = qobject_cast<QLineEdit *>(editor.get());
    ASSERT_NE(field, nullptr);
    cell.setEditorData(field, index);
    EXPECT_EQ(field->text(), QStringLiteral("Plans"));

    struct Case {
        QString typed;
        bool sent;
        bool alert;
    };
    const Case cases[] = {
        {QStringLiteral("Plans"), false, false},
        {QStringLiteral("   "), false, true},
        {QString(), false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        requests.clear();
        field->setText(c.typed);
        // This is the call a view makes when an edit is committed, made here directly, so no view
        // is needed.
        cell.setModelData(field, console().displayedDocsModel(), index);
        EXPECT_EQ(queuedRenames(), 0);
        if (c.alert) {
            EXPECT_TRUE(spinUntil([this] { return alertTitles().contains(QStringLiteral("No name given")); }));
        }
        EXPECT_EQ(document->name(), QStringLiteral("Plans"));
    }

    field->setText(QStringLiteral("Plans for May"));
    cell.setModelData(field, console().displayedDocsModel(), index);
    // The count is taken right after the commit. It must come before the waits below, which run
    // the event loop and let the queued request go out.
    EXPECT_EQ(queuedRenames(), 1);
    // The change is awaited first on the server, then in the local document. The item is looked up
    // anew on each try and may be null.
    EXPECT_TRUE(spinUntil([this] {
        const DocsItem *item = server.item(email, nativeID);
        return item && item->title == QStringLiteral("Plans for May");
    }));
    EXPECT_TRUE(spinUntil([document] { return document->name() == QStringLiteral("Plans for May"); }));
}

TEST_F(TableCellsTest, TheStatusColumnShowsNoSyncedImageForAGoogleDocument)
{
    const QGDocProxyPtr native = proxy(nativeID);
    const QGDocProxyPtr file = proxy(fileID);
    ASSERT_TRUE(native && file);
    // Both get the same status, so the difference in what is painted comes from the kind of
    // document alone.
    native->setTransferStatus(QGDataEntryDocBaseProxy::Local);
    file->setTransferStatus(QGDataEntryDocBaseProxy::Local);

    QGSyncStatusCell cell;
    auto paint = [&cell](const QModelIndex &index) {
        QImage image = clearImage(QSize(40, 24));
        QPainter painter(&image);
        QStyleOptionViewItem option;
        option.rect = QRect(0, 0, 40, 24);
        cell.paint(&painter, option, index);
        // Painting must be finished before the image is returned and its pixels are read.
        painter.end();
        return image;
    };
    // This fixes the starting point: 2.0 is a value that draws the green synced image in the first
    // test. The file's cell is therefore expected to show something, and the Google document's
    // blank cell is not just a matter of status.
    ASSERT_DOUBLE_EQ(QGSyncStatusCell::statusValue(indexOf(file)), 2.0);
    EXPECT_FALSE(isClear(paint(indexOf(file))));
    EXPECT_TRUE(isClear(paint(indexOf(native))));
}
