// The source list's cell (row geometry, following its item, drawing) and the
// delegate that paints the rows with the selection look and spinners.
#include "interfacekit/QCSourceGroupManager.h"
#include "interfacekit/QCSourceGroupProtocol.h"
#include "interfacekit/QCSourceItemProtocol.h"
#include "interfacekit/QCSourceView.h"
#include "interfacekit/QCSourceViewCell.h"
#include "interfacekit/QCSourceViewCellDelegate.h"
#include "interfacekit/QCSourceViewController.h"
#include "platform/tests/EventLoopWait.h"
#include "WidgetTestSupport.h"

#include <QApplication>
#include <QMenu>
#include <QPainter>
#include <QSignalSpy>
#include <QStyleOptionViewItem>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>

namespace {

// Filled with one opaque colour, so a pixel test can compare for exact equality wherever the image
// is drawn unscaled.
QImage solidImage(int width, int height, const QColor &color)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(color);
    return image;
}

// A size in pixels rather than points keeps text measurements independent of the screen's DPI.
QFont rowFont()
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(12);
    return font;
}

// An item whose answers are public fields. Writing a field announces nothing, so a cell that has
// already read the old value learns of the change only through markDirty() or setChildren().
class CellTestItem : public QCSourceItemProtocol {
public:
    explicit CellTestItem(const QString &title, QObject *parent = nullptr) : QCSourceItemProtocol(parent), title(title) { }

    QString sourceItemIdentifier() const override { return identifier; }
    bool sourceViewIsSelectable() const override { return true; }
    bool sourceViewIsExpandable() const override { return !children.isEmpty(); }
    double sourceViewRowHeight() const override { return rowHeight; }
    QList<QObject *> sourceViewChildren() const override { return children; }
    std::unique_ptr<QObject> sourceViewCellForTableColumn(int) override
    {
        auto cell = std::make_unique<QCSourceViewCell>();
        cell->setRepresentedObject(this);
        return cell;
    }
    bool sourceViewDirty() const override { return false; }
    // The colour follows the selected flag, while the font and so the measured size stay the same
    // for both looks.
    QCAttributedString sourceViewText(bool selected) const override
    {
        return QCAttributedString::attributedString(title, rowFont(), selected ? Qt::white : Qt::black);
    }
    QImage sourceViewImage() const override { return image; }
    double imageShadow() const override { return shadow; }
    QCSourceAnnotation sourceViewAnnotation(bool) const override { return annotation; }
    QImage sourceViewRightEndImage() const override { return rightEndImage; }
    bool sourceViewShowProgressIndicator() const override { return spinner; }
    QWidget *contentView() override { return nullptr; }
    QWidget *sidebarView() override { return nullptr; }
    bool sourceViewAllowsDrag() const override { return false; }
    Qt::DropAction sourceViewAcceptDrag(const QMimeData *, const QCDragInfo &) override { return Qt::IgnoreAction; }
    bool sourceViewPerformDrag(const QMimeData *, const QCDragInfo &) override { return false; }
    void reloadData() override { }
    QMenu *menuForEvent(const QPoint &) override { return menu; }

    // The signal alone carries the news: sourceViewDirty() keeps answering false, so a listener
    // has to refresh on the signal without asking that flag.
    void markDirty() { emit sourceViewDirtyChanged(); }
    void setChildren(const QList<QObject *> &list)
    {
        children = list;
        emit sourceViewChildrenChanged();
    }

    QString title;
    // Built from title, which must stay declared above it: members are initialised in declaration
    // order, not in the order of the constructor's list. An item titled "Docs" gets "id-Docs".
    QString identifier = QStringLiteral("id-") + title;
    double rowHeight = 24.0;
    QList<QObject *> children;
    QImage image;
    double shadow = 0.0;
    QCSourceAnnotation annotation;
    QImage rightEndImage;
    bool spinner = false;
    QMenu *menu = nullptr;
};

// The list is public so that a test can swap the root items without emitting rootItemsChanged and
// then reload the controller itself.
class CellTestGroup : public QCSourceGroupProtocol {
public:
    QList<QObject *> rootItems() const override { return items; }
    void reloadData() override { }
    void setItems(const QList<QObject *> &list)
    {
        items = list;
        emit rootItemsChanged();
    }
    QList<QObject *> items;
};

// A cell kind of its own, to see that copies keep the kind.
class MarkedCell : public QCSourceViewCell {
public:
    std::unique_ptr<QCSourceViewCell> makeEmpty() const override { return std::make_unique<MarkedCell>(); }
};

// Compares each side on its own, so a failure names both the part and the side that is off. The
// 1e-9 tolerance absorbs rounding in sums such as 13.4 + 19.2 but no visible shift.
void expectRect(const QRectF &actual, const QRectF &expected, const char *part)
{
    EXPECT_NEAR(actual.x(), expected.x(), 1e-9) << part;
    EXPECT_NEAR(actual.y(), expected.y(), 1e-9) << part;
    EXPECT_NEAR(actual.width(), expected.width(), 1e-9) << part;
    EXPECT_NEAR(actual.height(), expected.height(), 1e-9) << part;
}

// Each channel may differ by the tolerance on its own, and alpha is not compared. With tolerance
// 3, (168, 168, 168) matches (171, 168, 165), but a single channel off by 4 fails.
bool nearColor(const QColor &actual, const QColor &expected, int tolerance)
{
    return std::abs(actual.red() - expected.red()) <= tolerance && std::abs(actual.green() - expected.green()) <= tolerance
        && std::abs(actual.blue() - expected.blue()) <= tolerance;
}

// ---- frames -----------------------------------------------------------------

using Inputs = QCSourceViewCell::FrameInputs;
using Kind = QCSourceViewCell::FrameInputs::Annotation;

// One row of the table: the fields down to textHeight are the inputs, the five rectangles after
// them the expected frames. The cases use positional initialisers, so the field order must not
// change.
struct FramesCase {
    const char *name;
    QRectF cellFrame;
    QSizeF imageSize;
    bool spinner;
    QSizeF rightEndSize;
    Kind annotation;
    QSizeF annotationSize;
    double textHeight;
    QRectF image;
    QRectF spinnerFrame;
    QRectF rightEnd;
    QRectF annotationFrame;
    QRectF text;
};

// Parts are placed from the right edge inwards, 3 pixels apart: spinner, right-end image,
// annotation. The text takes what is left between the image and the leftmost of these.
TEST(SourceViewCellFrames, TableOfRows)
{
    // Row (10, 20, 200, 24): the spinner sits at (186, 24); without spinner
    // the usable right edge is 210.
    const QRectF row(10, 20, 200, 24);
    // Expected in every 24-high case, even with the spinner off: the frame is worked out
    // regardless, and the flag only decides whether the other parts give way to it. Its x is 210 -
    // 8 - 16 = 186.
    const QRectF spinnerFrame(186, 24, 16, 16);
    // Worked from the cases: 14.0 high text gets 14 + 4 = 18, set at 20 + (24 - 18) / 2 = 23. Text
    // 14.6 high is first rounded up to 15, giving 19, and (25 - 19) / 2 = 3. Absent right-hand
    // parts are expected with zero width at the current right edge, so 210 without the spinner and
    // 186 with it.
    const FramesCase cases[] = {
        {"bare row", row, {}, false, {}, Kind::None, {}, 14.0, //
         {10, 20, 0, 0}, spinnerFrame, {210, 20, 0, 24}, {210, 20, 0, 24}, {10, 23, 197, 18}},
        {"low image centred, a row-high square wide", row, {16, 16}, false, {}, Kind::None, {}, 14.0, //
         {13, 24, 24, 16}, spinnerFrame, {210, 20, 0, 24}, {210, 20, 0, 24}, {37, 23, 170, 18}},
        {"image taller than the row", row, {32, 32}, false, {}, Kind::None, {}, 14.0, //
         {13, 20, 24, 24}, spinnerFrame, {210, 20, 0, 24}, {210, 20, 0, 24}, {37, 23, 170, 18}},
        {"spinner moves the right edge", row, {}, true, {}, Kind::None, {}, 14.0, //
         {10, 20, 0, 0}, spinnerFrame, {186, 20, 0, 24}, {186, 20, 0, 24}, {10, 23, 173, 18}},
        {"right-end image left of the spinner, no taller than the row", row, {}, true, {10, 30}, Kind::None, {}, 14.0,
         {10, 20, 0, 0}, spinnerFrame, {173, 20, 10, 24}, {173, 20, 0, 24}, {10, 23, 160, 18}},
        {"image annotation", row, {}, false, {}, Kind::Image, {12, 8}, 14.0, //
         {10, 20, 0, 0}, spinnerFrame, {210, 20, 0, 24}, {195, 28, 12, 8}, {10, 23, 182, 18}},
        // Capsule: 13.4 + 2 * (7.6 + 2) wide, 15.2 + 4 high, right edge at
        // 207, top at 22.4, widened outward to whole pixels.
        {"text annotation capsule", row, {}, false, {}, Kind::Text, {13.4, 15.2}, 14.0, //
         {10, 20, 0, 0}, spinnerFrame, {210, 20, 0, 24}, {174, 22, 33, 20}, {10, 23, 161, 18}},
        {"text annotation left of right-end image", row, {}, false, {8, 8}, Kind::Text, {10, 12}, 14.0, //
         {10, 20, 0, 0}, spinnerFrame, {199, 28, 8, 8}, {170, 24, 26, 16}, {10, 23, 157, 18}},
        {"odd height: inset rounded down", QRectF(0, 0, 100, 25), {}, false, {}, Kind::None, {}, 14.6, //
         {0, 0, 0, 0}, {76, 4.5, 16, 16}, {100, 0, 0, 25}, {100, 0, 0, 25}, {0, 3, 97, 19}},
        {"text taller than the row grows past it", row, {}, false, {}, Kind::None, {}, 30.0, //
         {10, 20, 0, 0}, spinnerFrame, {210, 20, 0, 24}, {210, 20, 0, 24}, {10, 15, 197, 34}},
    };
    for (const FramesCase &c : cases) {
        // The comparisons happen inside expectRect, so without the trace a failure would not tell
        // which case it came from.
        SCOPED_TRACE(c.name);
        Inputs inputs;
        inputs.cellFrame = c.cellFrame;
        inputs.imageSize = c.imageSize;
        inputs.showProgressIndicator = c.spinner;
        inputs.rightEndImageSize = c.rightEndSize;
        inputs.annotation = c.annotation;
        inputs.annotationSize = c.annotationSize;
        inputs.textHeight = c.textHeight;
        const QCSourceViewCell::Frames frames = QCSourceViewCell::framesForCell(inputs);
        expectRect(frames.image, c.image, "image");
        expectRect(frames.progressIndicator, c.spinnerFrame, "spinner");
        expectRect(frames.rightEndImage, c.rightEnd, "right-end image");
        expectRect(frames.annotation, c.annotationFrame, "annotation");
        expectRect(frames.text, c.text, "text");
    }
}

// Crosses four cell frames with three annotation kinds. None of these rows has room for its parts,
// so the subtractions that give the text width would go below zero if they were not clamped.
TEST(SourceViewCellFrames, DegenerateInputsGiveFiniteFramesAndNoNegativeTextWidth)
{
    const Inputs::Annotation kinds[] = {Kind::None, Kind::Image, Kind::Text};
    // In the 30 wide row the image square ends at 3 + 24 = 27 while the spinner already starts at
    // 30 - 24 = 6, so the unclamped text width would be 6 - 3 - 27 = -24.
    for (const QRectF &cellFrame : {QRectF(), QRectF(0, 0, 0, 24), QRectF(5, 5, 20, 0), QRectF(0, 0, 30, 24)}) {
        for (Kind kind : kinds) {
            Inputs inputs;
            inputs.cellFrame = cellFrame;
            inputs.imageSize = QSizeF(40, 40);
            inputs.showProgressIndicator = true;
            inputs.rightEndImageSize = QSizeF(0, 12); // zero width: absent
            inputs.annotation = kind;
            inputs.annotationSize = QSizeF(0, 0);
            const QCSourceViewCell::Frames frames = QCSourceViewCell::framesForCell(inputs);
            for (const QRectF &r : {frames.image, frames.progressIndicator, frames.rightEndImage, frames.annotation,
                                    frames.text}) {
                EXPECT_TRUE(std::isfinite(r.x()) && std::isfinite(r.y()) && std::isfinite(r.width())
                            && std::isfinite(r.height()));
            }
            // Painting and editing both take this width, so zero is the least it may be.
            EXPECT_GE(frames.text.width(), 0.0);
            EXPECT_EQ(frames.rightEndImage.width(), 0.0);
        }
    }
    // An image of no size counts as no image.
    Inputs inputs;
    // The expected image starts at x 0, not 3: the gap before the image belongs to a present image
    // only.
    inputs.cellFrame = QRectF(0, 0, 100, 24);
    inputs.imageSize = QSizeF(0, 0);
    expectRect(QCSourceViewCell::framesForCell(inputs).image, QRectF(0, 0, 0, 0), "empty image");
}

// ---- the cell and its item ----------------------------------------------------

TEST(SourceViewCell, DirtyItemRefreshesImageAndSpinner)
{
    // Declared before the cell, so it outlives it: locals are destroyed in reverse order, and the
    // cell never points at a dead item here.
    CellTestItem item(QStringLiteral("Docs"));
    item.image = solidImage(16, 16, Qt::red);
    QCSourceViewCell cell;
    // Attached before the item is set, so the count of 1 further down also proves that taking over
    // an item without a spinner announces nothing.
    QSignalSpy spinnerSpy(&cell, &QCSourceViewCell::showProgressIndicatorChanged);
    cell.setRepresentedObject(&item);
    EXPECT_EQ(cell.image(), item.image);
    EXPECT_FALSE(cell.showProgressIndicator());

    item.image = solidImage(8, 8, Qt::blue);
    item.spinner = true;
    // The fields changed above reach the cell through this signal; the cell keeps its own image
    // and spinner state between signals.
    item.markDirty();
    EXPECT_EQ(cell.image(), item.image);
    EXPECT_TRUE(cell.showProgressIndicator());
    EXPECT_EQ(spinnerSpy.count(), 1);

    // Same state again: no change is announced.
    item.markDirty();
    // The cell compares the new state with the one it holds and stays silent when they agree,
    // which spares the list needless repaints.
    EXPECT_EQ(spinnerSpy.count(), 1);
}

// Setting a second item has to drop the connection to the first. Otherwise the first item's later
// signals would overwrite what the cell shows for the second.
TEST(SourceViewCell, NewRepresentedObjectStopsFollowingTheOldOne)
{
    CellTestItem first(QStringLiteral("First"));
    CellTestItem second(QStringLiteral("Second"));
    second.image = solidImage(4, 4, Qt::green);
    QCSourceViewCell cell;
    cell.setRepresentedObject(&first);
    cell.setRepresentedObject(&second);
    EXPECT_EQ(cell.representedObject(), &second);

    // Image and spinner both differ from the second item's, so a leftover connection would show in
    // one of the two checks below.
    first.image = solidImage(9, 9, Qt::red);
    first.spinner = true;
    first.markDirty();
    EXPECT_EQ(cell.image(), second.image);
    EXPECT_FALSE(cell.showProgressIndicator());

    // Shows that the cell does follow the second item, so the checks above did not pass merely
    // because it follows nothing.
    second.spinner = true;
    second.markDirty();
    EXPECT_TRUE(cell.showProgressIndicator());
}

TEST(SourceViewCell, ItemThatIsNotASourceItemIsHarmless)
{
    QObject plain;
    QCSourceViewCell cell;
    // Set beforehand so that the null image checked below proves a reset, and not just a cell that
    // never had an image.
    cell.setImage(solidImage(16, 16, Qt::red));
    cell.setRepresentedObject(&plain);
    EXPECT_TRUE(cell.image().isNull());
    EXPECT_FALSE(cell.showProgressIndicator());
    EXPECT_EQ(cell.menuForEvent(QPoint()), nullptr);
    EXPECT_GE(cell.editingFrame(QRectF(0, 0, 100, 24)).width(), 0.0);

    QImage canvas(120, 24, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::white);
    {
        // The block ends the painter before the canvas is compared, as an image should not be read
        // while a painter is still active on it.
        QPainter painter(&canvas);
        cell.drawInteriorWithFrame(&painter, QRectF(0, 0, 120, 24), true);
    }
    QImage white(canvas.size(), canvas.format());
    white.fill(Qt::white);
    // With no source item there is no text, icon or annotation to draw, and the selected flag
    // alone must not fill any background.
    EXPECT_EQ(canvas, white);

    // A represented object that goes away leaves an empty cell.
    auto item = std::make_unique<CellTestItem>(QStringLiteral("Gone"));
    cell.setRepresentedObject(item.get());
    // The cell does not own its item. Once the item is destroyed the cell has to report null
    // rather than the old address.
    item.reset();
    EXPECT_EQ(cell.representedObject(), nullptr);
    // Called with no item left, so the refresh has to cope with null and fall back to no spinner.
    cell.representedObjectChanged();
    EXPECT_FALSE(cell.showProgressIndicator());
}

TEST(SourceViewCell, SpinnerFrameIsWholePixelsAndNullOffScreen)
{
    CellTestItem item(QStringLiteral("Docs"));
    QCSourceViewCell cell;
    cell.setRepresentedObject(&item);
    // The spinner's own frame is (24 - 16) / 2 = 4 below the row's top, so at y 14.5 to 30.5.
    // Widening outward gives 14 to 31, which is why the height is 17 and not 16.
    cell.adjustSubviewsForOutlineView(nullptr, QRectF(0, 10.5, 200, 24), true);
    // (176, 14.5, 16, 16) widened to whole pixels.
    EXPECT_EQ(cell.progressIndicatorFrame(), QRectF(176, 14, 16, 17));
    // The last argument tells whether the row is on screen; false clears the frame stored by the
    // call before.
    cell.adjustSubviewsForOutlineView(nullptr, QRectF(), false);
    EXPECT_TRUE(cell.progressIndicatorFrame().isNull());
}

TEST(SourceViewCell, EditingFrameIsTheSelectedTextFrameLessTheImage)
{
    CellTestItem item(QStringLiteral("Docs"));
    item.image = solidImage(16, 16, Qt::red);
    QCSourceViewCell cell;
    cell.setRepresentedObject(&item);
    const QRectF cellFrame(0, 0, 200, 24);
    Inputs inputs;
    inputs.cellFrame = cellFrame;
    inputs.imageSize = QSizeF(16, 16);
    // Measured with the selected text, since a row being edited is laid out with its selected
    // look.
    inputs.textHeight = item.sourceViewText(true).size().height();
    const QRectF text = QCSourceViewCell::framesForCell(inputs).text;
    // The 19 is the image's own width of 16 plus the gap of 3. The text frame already starts
    // behind the 24 wide image square, at x 27, so editing starts at 46.
    EXPECT_EQ(cell.editingFrame(cellFrame), text.adjusted(19, 0, 0, 0));
}

TEST(SourceViewCell, CopyKeepsKindStateAndFollowsTheItem)
{
    CellTestItem item(QStringLiteral("Docs"));
    item.image = solidImage(16, 16, Qt::red);
    QMenu menu;
    item.menu = &menu;
    MarkedCell cell;
    cell.setTitle(QStringLiteral("title"));
    cell.setRepresentedObject(&item);
    EXPECT_EQ(cell.menuForEvent(QPoint()), &menu);

    std::unique_ptr<QCSourceViewCell> copy = cell.copy();
    // The copy is handed over as the base type. The cast succeeds only if the object was really
    // created as a MarkedCell, which is what makeEmpty() is for.
    ASSERT_NE(dynamic_cast<MarkedCell *>(copy.get()), nullptr);
    EXPECT_EQ(copy->title(), QStringLiteral("title"));
    EXPECT_EQ(copy->image(), item.image);
    EXPECT_EQ(copy->representedObject(), &item);
    // Changed after the copy was made, so both checks below need a live connection from each cell;
    // copied values alone would leave the copy's spinner off.
    item.spinner = true;
    item.markDirty();
    EXPECT_TRUE(copy->showProgressIndicator());
    EXPECT_TRUE(cell.showProgressIndicator());
}

TEST(SourceViewCell, DrawsIconTitleAndImageAnnotation)
{
    CellTestItem item(QStringLiteral("Documents"));
    item.image = solidImage(16, 16, Qt::red);
    item.shadow = 2.0;
    item.annotation = solidImage(10, 10, Qt::blue);
    QCSourceViewCell cell;
    cell.setRepresentedObject(&item);

    QImage canvas(200, 24, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::white);
    {
        // The canvas starts white, so whatever is not white afterwards was drawn by the cell. The
        // painter ends with this block, before the pixels are read.
        QPainter painter(&canvas);
        cell.drawInteriorWithFrame(&painter, QRectF(0, 0, 200, 24), false);
    }
    // Icon in its row-high square (3, 4, 24, 16), fitted: 16x16 centred at x 7..23.
    EXPECT_EQ(canvas.pixelColor(15, 12), QColor(Qt::red));
    // Its shadow darkens the white just outside the icon.
    const QColor beside = canvas.pixelColor(6, 12);
    // An untouched white pixel has lightness 255, so anything below 250 must come from the shadow,
    // whose exact strength is left open.
    EXPECT_LT(beside.lightness(), 250);
    // Image annotation at (200 - 10 - 3, 7, 10, 10).
    EXPECT_EQ(canvas.pixelColor(192, 12), QColor(Qt::blue));
    // Some of the title is drawn dark between icon and annotation.
    int dark = 0;
    // The columns leave out the icon, which ends at x 23, and the annotation, which starts at x
    // 187, so only the title can add dark pixels.
    for (int x = 30; x < 180; ++x)
        for (int y = 0; y < 24; ++y)
            dark += canvas.pixelColor(x, y).lightness() < 100 ? 1 : 0;
    // A low bound rather than an exact count, because glyph shapes and smoothing differ between
    // font setups.
    EXPECT_GT(dark, 20);
}

// ---- with the source list's controller and view ----------------------------------

class SourceViewCellListTest : public ::testing::Test {
protected:
    // The group manager is shared by the whole process, so the group registered here has to be
    // taken out again in TearDown(). Otherwise later tests would meet a pointer to a destroyed
    // fixture.
    void SetUp() override
    {
        QCSourceGroupManager::sharedSourceGroupManager().registerSourceGroup(&group);
        controller.setSourceView(&view);
        view.resize(260, 200);
    }
    void TearDown() override { QCSourceGroupManager::sharedSourceGroupManager().deregisterSourceGroup(&group); }

    // Fills the list directly and reloads once by hand, so no rootItemsChanged signal is involved.
    // The group keeps only the addresses; the items stay the test's own locals.
    void show(const QList<QObject *> &items)
    {
        group.items = items;
        controller.reloadData();
    }
    // Null when the view carries some other kind of delegate, which is why the first test below
    // checks it before use.
    QCSourceViewCellDelegate *delegate() const { return dynamic_cast<QCSourceViewCellDelegate *>(view.itemDelegate()); }

    // Paints one row through the delegate onto a white canvas of its own, so neither a shown
    // window nor the row's place in the view matters. The item must be in the list, since both its
    // index and its height come from the controller.
    QImage paintRow(QObject *item, bool selected, int width = 220)
    {
        const QModelIndex index = controller.indexForItem(item);
        QStyleOptionViewItem option;
        option.rect = QRect(0, 0, width, int(controller.rowHeightForItem(item)));
        option.widget = &view;
        // Neither active nor focus state is set, so a row painted this way has the look of a list
        // without focus.
        option.state = QStyle::State_Enabled;
        if (selected)
            option.state |= QStyle::State_Selected;
        QImage canvas(option.rect.size(), QImage::Format_ARGB32_Premultiplied);
        canvas.fill(Qt::white);
        QPainter painter(&canvas);
        delegate()->paint(&painter, option, index);
        return canvas;
    }

    // The order matters on destruction, which runs backwards: the view goes first, then the
    // controller it shows, then the group.
    CellTestGroup group;
    QCSourceViewController controller;
    QCSourceView view;
};

TEST_F(SourceViewCellListTest, DelegateIsInstalledAndSizesRowsByItem)
{
    CellTestItem tall(QStringLiteral("Tall"));
    // Half a pixel on purpose: the size hint is in whole pixels, and cutting it down to 33 would
    // leave the row too low for its content.
    tall.rowHeight = 33.5;
    QObject foreign;
    show({&tall, &foreign});
    ASSERT_NE(delegate(), nullptr);
    EXPECT_EQ(delegate()->controller(), &controller);
    QStyleOptionViewItem option;
    EXPECT_EQ(delegate()->sizeHint(option, controller.indexForItem(&tall)).height(), 34);
    // A plain QObject has no height of its own to ask for, so the row gets a fixed 64 instead.
    EXPECT_EQ(delegate()->sizeHint(option, controller.indexForItem(&foreign)).height(), 64);
}

TEST_F(SourceViewCellListTest, ItemSignalsReloadItsRowsOnlyWhileFollowed)
{
    CellTestItem parent(QStringLiteral("Parent"));
    CellTestItem child(QStringLiteral("Child"));
    CellTestItem other(QStringLiteral("Other"));
    show({&parent, &other});
    QCSourceViewCell *cell = controller.cellForItem(&parent);
    ASSERT_NE(cell, nullptr);
    // The cell reports changes to the controller rather than to the widget, and this link is what
    // turns an item's signal into a row reload.
    EXPECT_EQ(cell->controlView(), &controller);

    // Used only until the children change; afterwards the index is looked up afresh, as a reload
    // may leave an old index stale.
    const QModelIndex parentIndex = controller.indexForItem(&parent);
    EXPECT_EQ(controller.rowCount(parentIndex), 0);
    parent.setChildren({&child});
    EXPECT_EQ(controller.rowCount(controller.indexForItem(&parent)), 1);

    // Created after setChildren() so that only the signals caused by markDirty() are counted.
    QSignalSpy changed(&controller, &QAbstractItemModel::dataChanged);
    parent.markDirty();
    ASSERT_GE(changed.count(), 1);
    // The first argument of dataChanged is the top left index, so this checks that the right row
    // was reloaded and not just any row.
    EXPECT_EQ(QCSourceViewController::itemForIndex(changed.first().at(0).value<QModelIndex>()), &parent);

    // Following another item: the old one's signals no longer reach the list.
    cell->setRepresentedObject(&other);
    changed.clear();
    parent.markDirty();
    parent.setChildren({});
    EXPECT_EQ(changed.count(), 0);
    // The item now has no children, yet the controller still holds one row. That leftover row
    // proves that it never heard the signal.
    EXPECT_EQ(controller.rowCount(controller.indexForItem(&parent)), 1);
}

TEST_F(SourceViewCellListTest, CountAnnotationCapsuleAndTitleArePainted)
{
    CellTestItem item(QStringLiteral("Documents"));
    item.annotation = QCAttributedString::attributedString(QStringLiteral("12"), rowFont(), Qt::white);
    show({&item});
    const QImage canvas = paintRow(&item, false);

    QCSourceViewCell *cell = controller.cellForItem(&item);
    // Repeats the layout from the item's own measurements, so the pixel checks follow the capsule
    // wherever the installed font puts it.
    Inputs inputs;
    inputs.cellFrame = QRectF(canvas.rect());
    inputs.annotation = Kind::Text;
    // The annotation holds one of several kinds of value, and std::get throws if it is not the
    // text set above.
    inputs.annotationSize = std::get<QCAttributedString>(item.annotation).size();
    inputs.textHeight = item.sourceViewText(false).size().height();
    inputs.showProgressIndicator = cell->showProgressIndicator();
    const QCSourceViewCell::Frames frames = QCSourceViewCell::framesForCell(inputs);
    ASSERT_GT(frames.annotation.width(), 0.0);

    // The capsule's grey (white 0.66) between its rounded end and the count.
    const QPoint inCapsule(int(frames.annotation.left()) + 5, int(frames.annotation.center().y()));
    // Five pixels in from the left lies past the rounded end but before the count, which starts
    // half its height plus 2 in. The tolerance allows for rounding of 0.66 to 8 bits.
    EXPECT_TRUE(nearColor(canvas.pixelColor(inCapsule), QColor::fromRgbF(0.66f, 0.66f, 0.66f), 3))
        << canvas.pixelColor(inCapsule).name().toStdString();
    // The count itself, white, inside the capsule.
    int white = 0;
    // Eight pixels are left out at either end to keep clear of the white canvas around the rounded
    // corners, which would otherwise count as text.
    for (int x = int(frames.annotation.left()) + 8; x < int(frames.annotation.right()) - 8; ++x)
        white += canvas.pixelColor(x, int(frames.annotation.center().y())).lightness() > 230 ? 1 : 0;
    EXPECT_GT(white, 0);

    // The title fits its frame whole and is drawn there.
    EXPECT_GE(frames.text.width(), item.sourceViewText(false).size().width());
    int dark = 0;
    for (int x = 0; x < int(frames.annotation.left()); ++x)
        for (int y = 0; y < canvas.height(); ++y)
            dark += canvas.pixelColor(x, y).lightness() < 100 ? 1 : 0;
    // The loop stops at the capsule's left edge, and the capsule's grey is lighter than the limit
    // of 100, so these pixels belong to the title.
    EXPECT_GT(dark, 20);
    // No highlight on an unselected row.
    EXPECT_EQ(canvas.pixelColor(1, 1), QColor(Qt::white));
}

TEST_F(SourceViewCellListTest, SelectedRowShowsTheSelectionGradientAcrossTheWholeRow)
{
    CellTestItem item(QStringLiteral("Documents"));
    item.rowHeight = 30.0;
    show({&item});
    view.show();
    view.activateWindow();
    view.setFocus();
    // Activation and focus arrive through events, so they have to be waited for. The gradient
    // below is the look with focus, and grabbing too early would show the grey one.
    ASSERT_TRUE(spinUntil([this] { return view.isActiveWindow() && view.hasFocus(); }));
    controller.setSelectedItem(&item);
    ASSERT_EQ(controller.selectedItem(), &item);

    // The row as the view draws it, the indentation left of the cell included.
    const int rowTop = controller.rectOfRow(0).top();
    const QImage focused = view.viewport()->grab().toImage();
    const QColor top = QColor::fromRgbF(0.411f, 0.585f, 0.751f);
    const QColor bottom = QColor::fromRgbF(0.349f, 0.525f, 0.692f);
    const QColor frame = QColor::fromRgbF(0.445f, 0.602f, 0.752f);
    // Column 0 lies on the selection's border, and column 2 inside it. Rows 1 and 28 are the
    // second and the second last of the 30, next to the border, where the gradient is close to its
    // end colours.
    EXPECT_TRUE(nearColor(focused.pixelColor(0, rowTop + 15), frame, 2)) << focused.pixelColor(0, rowTop + 15).name().toStdString();
    EXPECT_TRUE(nearColor(focused.pixelColor(2, rowTop + 1), top, 3)) << focused.pixelColor(2, rowTop + 1).name().toStdString();
    EXPECT_TRUE(nearColor(focused.pixelColor(2, rowTop + 28), bottom, 3)) << focused.pixelColor(2, rowTop + 28).name().toStdString();

    // Without focus the selection is grey, not the style's highlight.
    view.clearFocus();
    // Clearing focus also takes effect through events, hence the second wait before the next grab.
    ASSERT_TRUE(spinUntil([this] { return !view.hasFocus(); }));
    const QColor unfocused = view.viewport()->grab().toImage().pixelColor(2, rowTop + 15);
    EXPECT_EQ(unfocused.red(), unfocused.green());
    EXPECT_EQ(unfocused.green(), unfocused.blue());
    // White has equal channels too, so the checks above would pass for a row with no selection
    // drawn at all. This bound rules that out.
    EXPECT_LT(unfocused.lightness(), 240);
}

TEST_F(SourceViewCellListTest, SpinnerTimerRunsWhileARowShowsASpinner)
{
    CellTestItem busy(QStringLiteral("Busy"));
    CellTestItem idle(QStringLiteral("Idle"));
    busy.spinner = true;
    show({&busy, &idle});
    view.show();
    // The animation depends on the list being visible, so the window has to be on screen before
    // the timer is expected to run.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    ASSERT_TRUE(spinUntil([this] { return delegate()->isAnimatingSpinners(); }));
    const int phase = delegate()->spinnerPhase();
    // Any change of phase will do: it shows that the timer really fires and is not merely marked
    // as running.
    ASSERT_TRUE(spinUntil([&] { return delegate()->spinnerPhase() != phase; }));

    // The spinner is drawn in the row's spinner frame.
    const QImage canvas = paintRow(&busy, false);
    const QRect spinner =
        QCSourceViewCellDelegate::spinnerFrameForRow(QRectF(canvas.rect())).toRect();
    int drawn = 0;
    // QRect::right() and bottom() name the last pixel inside the rectangle, so the loops need <=
    // to cover it whole.
    for (int x = spinner.left(); x <= spinner.right(); ++x)
        for (int y = spinner.top(); y <= spinner.bottom(); ++y)
            drawn += canvas.pixelColor(x, y) != QColor(Qt::white) ? 1 : 0;
    EXPECT_GT(drawn, 10);

    // Turning the field off is not enough; the delegate learns of it through the item's signal,
    // and with no spinning row left the timer stops.
    busy.spinner = false;
    busy.markDirty();
    ASSERT_TRUE(spinUntil([this] { return !delegate()->isAnimatingSpinners(); }));

    // A spinning row that leaves the list stops the timer too.
    idle.spinner = true;
    idle.markDirty();
    ASSERT_TRUE(spinUntil([this] { return delegate()->isAnimatingSpinners(); }));
    // The busy item's spinner is off at this point, so the row that leaves was the only reason for
    // the timer to run.
    show({&busy});
    ASSERT_TRUE(spinUntil([this] { return !delegate()->isAnimatingSpinners(); }));

    // So does hiding the list.
    busy.spinner = true;
    busy.markDirty();
    ASSERT_TRUE(spinUntil([this] { return delegate()->isAnimatingSpinners(); }));
    // The busy item still asks for a spinner here, so it is the hiding alone that has to stop the
    // timer.
    view.hide();
    ASSERT_TRUE(spinUntil([this] { return !delegate()->isAnimatingSpinners(); }));
    // Waits three whole intervals, long enough for a timer that is still armed to fire and start
    // the animation again, before checking that it stayed stopped.
    ASSERT_TRUE(testwait::waitPast(3 * QCSourceViewCellDelegate::SpinnerIntervalMs));
    EXPECT_FALSE(delegate()->isAnimatingSpinners());
}

} // namespace
