// The polished window's minimum size, composed background (from the kit's
// own artwork and from test images) and toolbar, the items group's title-bar
// artwork, and the popup tip: its size, where it appears, its drawing, that
// it never takes the focus, and that it goes away when the application stops
// being active.
#include "dataapi/tests/QtPrinters.h"
#include "interfacekit/PolishedWindow.h"
#include "interfacekit/QCItemsGroupViewController.h"
#include "interfacekit/QCPopupTipController.h"
#include "interfacekit/QCPopupTipPanel.h"
#include "interfacekit/QCPopupTipView.h"
#include "platform/tests/EventLoopWait.h"
#include "WidgetTestSupport.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QTest>
#include <QToolBar>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Checks the window and the tip through their public calls, reading geometry, palette textures and
// single pixels. The window tests compose a background from edge images, either the marked ones
// built by testImages() or the kit's own, and compare it with what the window puts in its palette
// and draws. The tip tests measure and draw a QCPopupTipView by itself, then go through the shared
// QCPopupTipController, whose one panel is reused from test to test. State that arrives with
// events is waited for with spinUntil(); checks made without a wait expect the call itself to have
// done the work.
QImage solid(int width, int height, const QColor &color)
{
    // The colours passed in are opaque, so premultiplying leaves them unchanged and tests can
    // compare pixels for equality.
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(color);
    return image;
}

// A middle tile whose columns differ, so a pixel tells which column of the
// tile was drawn there (and whether the tile was scaled).
QImage stripedTile(int width, int height, int blue)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    // Red grows by 30 a column, which fits at most nine columns (30 * 8 = 240); the widest tile
    // here has seven. Row 0 has green 200 and the rows below 100, so the tile's first pixel can be
    // told from the rest of its column. Column 3, row 5 of the top tile is (90, 100, 10).
    for (int x = 0; x < width; ++x) {
        for (int y = 0; y < height; ++y)
            image.setPixelColor(x, y, QColor(30 * x, y == 0 ? 200 : 100, blue));
    }
    return image;
}

// One colour for each solid image. Their green values are 0, 64 or 255 while the striped tiles use
// 100 and 200, so no solid colour can be mistaken for a tile pixel.
const QColor TopLeft(255, 0, 0);
const QColor TopRight(0, 255, 0);
const QColor BottomLeft(255, 255, 0);
const QColor BottomRight(0, 255, 255);
const QColor MiddleLeft(255, 0, 255);
const QColor MiddleRight(128, 64, 0);

// The eight widths all differ, so swapping two images shifts a boundary or changes a colour that
// the tests read. The top images share the height 20 and the bottom ones 16, as each row of three
// forms one band. The side images are one pixel high and can cover the window's height only by
// being stretched.
PolishedWindow::EdgeImages testImages()
{
    PolishedWindow::EdgeImages images;
    images.topLeft = solid(10, 20, TopLeft);
    images.topMiddle = stripedTile(7, 20, 10);
    images.topRight = solid(12, 20, TopRight);
    images.bottomLeft = solid(8, 16, BottomLeft);
    images.bottomMiddle = stripedTile(5, 16, 250);
    images.bottomRight = solid(6, 16, BottomRight);
    images.middleLeft = solid(4, 1, MiddleLeft);
    images.middleRight = solid(3, 1, MiddleRight);
    return images;
}

TEST(PolishedWindowTest, SetMinSizeRaisesSmallSides)
{
    PolishedWindow window;
    // The least value, 150, applies to each side by itself: the width 100 is raised while the
    // height 400 passes through, and the next call shows the reverse.
    window.setMinSize(QSize(100, 400));
    EXPECT_EQ(window.minimumSize(), QSize(150, 400));
    window.setMinSize(QSize(320, 20));
    EXPECT_EQ(window.minimumSize(), QSize(320, 150));
}

TEST(PolishedWindowTest, ComposesNarrowWindowsFromTheLeftOfWideStrips)
{
    const PolishedWindow::EdgeImages images = testImages();
    // A strip is at least 300 wide however narrow the window is: 120 gives 300, while 450 stays
    // 450. Its height is the tile's.
    EXPECT_EQ(PolishedWindow::patternStrip(images.topMiddle, 120).size(), QSize(300, 20));
    EXPECT_EQ(PolishedWindow::patternStrip(images.topMiddle, 450).size(), QSize(450, 20));

    // Narrower than the 300 of the least strip, so the composition has to cut the strip. Scaling
    // it to fit would change the tile columns checked below.
    const int width = 200;
    const int height = 160;
    const QImage background = PolishedWindow::composeBackground(QSize(width, height), images, true);
    ASSERT_EQ(background.size(), QSize(width, height));
    // Corners: the top ones at the top edge, the bottom ones at the bottom edge.
    EXPECT_EQ(background.pixelColor(0, 0), TopLeft);
    // Row 19 is the last of the 20 rows of the top right image, and height - 16 below is the first
    // row of the bottom right one. Together they show that the corners keep their full height.
    EXPECT_EQ(background.pixelColor(width - 1, 19), TopRight);
    EXPECT_EQ(background.pixelColor(0, height - 1), BottomLeft);
    EXPECT_EQ(background.pixelColor(width - 1, height - 16), BottomRight);
    // The strips' left parts, unscaled, the tile starting again at each corner's edge.
    for (int x = 10; x < width - 12; x += 13) {
        // The tile is 7 wide and starts at x = 10, where the left corner ends. At x = 23 the
        // offset is 13, which is tile column 6. A step of 13 shares no factor with 7, so the loop
        // meets every column of the tile.
        EXPECT_EQ(background.pixelColor(x, 5), images.topMiddle.pixelColor((x - 10) % 7, 5)) << "top x " << x;
    }
    for (int x = 8; x < width - 6; x += 11) {
        // The same for the 5 wide tile, which starts at x = 8: x = 19 has the offset 11 and so
        // column 1. Row 15 is the tile's last and lands on the window's last row.
        EXPECT_EQ(background.pixelColor(x, height - 1), images.bottomMiddle.pixelColor((x - 8) % 5, 15)) << "bottom x " << x;
    }
    // The sides stretched over the height; the rest in the top tile's first pixel.
    EXPECT_EQ(background.pixelColor(3, height / 2), MiddleLeft);
    EXPECT_EQ(background.pixelColor(width - 1, height / 2), MiddleRight);
    EXPECT_EQ(background.pixelColor(width - 2, height / 2), MiddleRight);
    // The right side image is 3 wide, yet its colour is expected in columns 198 and 199 only;
    // column 197 already belongs to the body.
    EXPECT_EQ(background.pixelColor(width - 3, height / 2), images.topMiddle.pixelColor(0, 0));
    EXPECT_EQ(background.pixelColor(width / 2, height / 2), images.topMiddle.pixelColor(0, 0));

    // The polished look has no sides; an incomplete set composes nothing.
    const QImage polished = PolishedWindow::composeBackground(QSize(width, height), images, false);
    EXPECT_EQ(polished.pixelColor(0, height / 2), images.topMiddle.pixelColor(0, 0));
    PolishedWindow::EdgeImages incomplete = images;
    // One missing side image is enough to make the flat look fail as a whole, with a null result
    // instead of a partial one. The polished look doesn't use the sides, so the same set still
    // composes there.
    incomplete.middleRight = QImage();
    EXPECT_TRUE(PolishedWindow::composeBackground(QSize(width, height), incomplete, true).isNull());
    EXPECT_FALSE(PolishedWindow::composeBackground(QSize(width, height), incomplete, false).isNull());
}

TEST(PolishedWindowTest, ShippedArtworkComposesBothLooks)
{
    for (const bool flat : {true, false}) {
        const PolishedWindow::EdgeImages images = PolishedWindow::edgeImages(flat);
        // What counts as complete depends on the look. This stops the test early, since the lines
        // below read pixels and sizes from these images.
        ASSERT_TRUE(images.isComplete(flat)) << "flat " << flat;
        EXPECT_EQ(images.topLeft.height(), images.topMiddle.height()) << "flat " << flat;
        EXPECT_EQ(images.bottomRight.height(), images.bottomMiddle.height()) << "flat " << flat;
        const QColor middle = images.topMiddle.pixelColor(0, 0);
        const int topHeight = images.topMiddle.height();
        const int bottomHeight = images.bottomMiddle.height();
        // The band's shade line and the bar's bottom row stand out from the body.
        ASSERT_NE(images.topMiddle.pixelColor(0, topHeight - 2), middle);
        // If these rows had the body's colour, a strip that was not drawn at all would still pass
        // the comparisons below.
        ASSERT_NE(images.bottomMiddle.pixelColor(0, bottomHeight - 1), middle);

        // One size narrower than the strips' least width, one wider.
        for (const QSize size : {QSize(200, 160), QSize(480, 320)}) {
            const std::string what =
                QStringLiteral("flat %1 at %2x%3").arg(flat).arg(size.width()).arg(size.height()).toStdString();
            const int w = size.width();
            const int h = size.height();
            const QImage background = PolishedWindow::composeBackground(size, images, flat);
            ASSERT_EQ(background.size(), size) << what;
            // Corners: the top ones at the top edge, the bottom ones at the bottom edge.
            EXPECT_EQ(background.pixelColor(0, 0), images.topLeft.pixelColor(0, 0)) << what;
            // Row topHeight - 2 is read because it differs from the body, as asserted above. The
            // artwork's row and the window's row are the same number, since the top band starts at
            // y = 0.
            EXPECT_EQ(background.pixelColor(w - 1, topHeight - 2),
                      images.topRight.pixelColor(images.topRight.width() - 1, topHeight - 2)) << what;
            EXPECT_EQ(background.pixelColor(0, h - 1), images.bottomLeft.pixelColor(0, bottomHeight - 1)) << what;
            // The strips between the corners.
            for (const int x : {images.topLeft.width(), w / 2, w - images.topRight.width() - 1}) {
                // The three positions are the first column after the left corner, the middle, and
                // the last column before the right corner. Column 0 of the tile stands for
                // whichever column falls at x, so this holds only while the artwork has one colour
                // along each of the two rows read.
                EXPECT_EQ(background.pixelColor(x, topHeight - 2), images.topMiddle.pixelColor(0, topHeight - 2))
                    << what << " top strip x " << x;
                EXPECT_EQ(background.pixelColor(x, h - 1), images.bottomMiddle.pixelColor(0, bottomHeight - 1))
                    << what << " bottom strip x " << x;
            }
            // The body in the middle colour; the flat look's side edges.
            EXPECT_EQ(background.pixelColor(w / 2, h / 2), middle) << what;
            if (flat) {
                EXPECT_EQ(background.pixelColor(0, h / 2), images.middleLeft.pixelColor(0, 0)) << what;
                EXPECT_EQ(background.pixelColor(w - 1, h / 2), images.middleRight.pixelColor(0, 0)) << what;
                // Shows that the right edge can be seen at all; the equality above would also hold
                // if the side image had the body's colour.
                EXPECT_NE(background.pixelColor(w - 1, h / 2), middle) << what;
            } else {
                EXPECT_EQ(background.pixelColor(0, h / 2), middle) << what;
                EXPECT_EQ(background.pixelColor(w - 1, h / 2), middle) << what;
            }
        }
    }
}

TEST(PolishedWindowTest, RecomposesOnResizeAndWhenTheLookChanges)
{
    PolishedWindow window;
    window.resize(220, 180);
    window.show();
    // The size of the palette's texture tells that the background was composed for the new window
    // size, so the wait ends on the result itself and not on the resize.
    ASSERT_TRUE(spinUntil([&] { return window.palette().window().textureImage().size() == QSize(220, 180); }));
    // No look has been chosen yet, so comparing with the flat images also fixes flat as the
    // window's default.
    EXPECT_EQ(window.palette().window().textureImage(),
              PolishedWindow::composeBackground(QSize(220, 180), PolishedWindow::edgeImages(true), true));
    window.resize(360, 240);
    ASSERT_TRUE(spinUntil([&] { return window.palette().window().textureImage().size() == QSize(360, 240); }));
    EXPECT_EQ(window.palette().window().textureImage(),
              PolishedWindow::composeBackground(QSize(360, 240), PolishedWindow::edgeImages(true), true));

    // What is on screen: the window drawn shows its background.
    const QImage shown = window.grab().toImage();
    const QImage expected = window.sizedPolishedBackground();
    // The two opposite corners, the centre and the middle of the right edge. The last row and
    // column of a 360 by 240 window are 239 and 359.
    for (const QPoint point : {QPoint(0, 0), QPoint(180, 120), QPoint(359, 239), QPoint(359, 120)})
        EXPECT_EQ(shown.pixelColor(point), expected.pixelColor(point)) << point.x() << "," << point.y();

    // Nothing is waited for here: changing the look has to replace the texture before the call
    // returns.
    window.setFlat(false);
    EXPECT_EQ(window.palette().window().textureImage(),
              PolishedWindow::composeBackground(QSize(360, 240), PolishedWindow::edgeImages(false), false));
}

TEST(PolishedWindowTest, KeepsThePlainBackgroundWithoutImages)
{
    const PolishedWindow::EdgeImages images = testImages();
    // The lambda captures its own copy of the images, so it doesn't refer to a local of this test
    // when the window asks for an image later.
    PolishedWindow::setEdgeImageLoader([images](const QString &name) {
        const QStringList names = PolishedWindow::edgeImageNames(true);
        // The position in this array must match the position of the name in edgeImageNames(true).
        // A change to the order of that list needs the same change here, or images end up in the
        // wrong places.
        const QImage all[] = {images.topLeft,    images.topMiddle,    images.topRight,   images.bottomLeft,
                              images.bottomMiddle, images.bottomRight, images.middleLeft, images.middleRight};
        const int index = int(names.indexOf(name));
        // A name outside the flat list has the index -1 and gets a null image, which leaves the
        // polished look incomplete.
        return index < 0 ? QImage() : all[index];
    });
    PolishedWindow window;
    window.resize(360, 240);
    window.show();
    ASSERT_TRUE(spinUntil([&] { return window.palette().window().textureImage().size() == QSize(360, 240); }));
    // The test image's colour in the top right corner shows that the window took its images from
    // the loader set above.
    EXPECT_EQ(window.palette().window().textureImage().pixelColor(359, 0), TopRight);

    // The polished look's images are missing here: back to the plain background.
    window.setFlat(false);
    // The flat texture must not stay behind when the new look can't be composed.
    EXPECT_TRUE(window.palette().window().textureImage().isNull());
    EXPECT_TRUE(window.sizedPolishedBackground().isNull());
}

TEST(PolishedWindowTest, ToolbarShowsTheTopBandThrough)
{
    PolishedWindow window;
    auto *first = new QToolBar;
    first->addAction(QStringLiteral("First"));
    window.setToolbar(first);
    auto *toolbar = new QToolBar;
    toolbar->addAction(QStringLiteral("Share"));
    // Taken before the replacement, so that it turns null when the first toolbar is destroyed. No
    // events run before the check, so the toolbar has to go within setToolbar() itself.
    QPointer<QToolBar> replaced = first;
    window.setToolbar(toolbar);
    EXPECT_TRUE(replaced.isNull()) << "the toolbar set before is gone";
    EXPECT_EQ(window.toolbar(), toolbar);
    EXPECT_EQ(window.toolBarArea(toolbar), Qt::TopToolBarArea);
    EXPECT_FALSE(toolbar->isMovable());

    window.resize(320, 200);
    window.show();
    ASSERT_TRUE(spinUntil([&] { return window.palette().window().textureImage().size() == QSize(320, 200); }));
    // The height matters as much as visibility: the point read below is placed from the toolbar's
    // geometry, which must be laid out first.
    ASSERT_TRUE(spinUntil([&] { return toolbar->isVisible() && toolbar->height() > 4; }));
    // A point of the toolbar right of its one button, on the band's second row.
    const QPoint point(toolbar->geometry().right() - 3, toolbar->geometry().top() + 1);
    const QImage shown = window.grab().toImage();
    // Equal only if the toolbar paints no background of its own over the window's.
    EXPECT_EQ(shown.pixelColor(point), window.sizedPolishedBackground().pixelColor(point));

    window.setToolbar(nullptr);
    EXPECT_EQ(window.toolbar(), nullptr);
    // A removed toolbar that was merely hidden or left for later deletion would still be a child
    // and be found here.
    EXPECT_TRUE(window.findChildren<QToolBar *>().isEmpty());
}

TEST(ItemsGroupArtwork, TitleBarShowsTheGroupBackground)
{
    const QImage artwork = QCItemsGroupViewController::backgroundImage();
    ASSERT_FALSE(artwork.isNull());
    EXPECT_EQ(artwork.height(), 20);

    QCItemsGroupViewController group;
    QWidget *view = group.view();
    // As high as the artwork, so row y of the view shows row y of the image.
    view->resize(200, 20);
    QImage shown(view->size(), QImage::Format_ARGB32_Premultiplied);
    shown.fill(Qt::transparent);
    view->render(&shown);
    // A plain grey that the drawn rows must differ from, so a flat fill in this colour can't pass
    // for the artwork.
    const QColor fallback = QColor::fromRgbF(0.91f, 0.91f, 0.91f);
    for (const int y : {0, 10, 19}) {
        const QColor pixel = shown.pixelColor(196, y);
        // The artwork repeats across the view from x = 0 without scaling, so column 196 shows the
        // artwork's column 196 modulo its width.
        EXPECT_EQ(pixel, artwork.pixelColor(196 % artwork.width(), y)) << "row " << y;
        EXPECT_NE(pixel.rgb(), fallback.rgb()) << "row " << y;
    }
    EXPECT_NE(shown.pixelColor(196, 0), shown.pixelColor(196, 19)) << "a gradient, not a flat fill";
}

TEST(PopupTipTest, SizeComesFromTheText)
{
    QCPopupTipView view;
    EXPECT_EQ(view.requiredDisplaySize(), QSizeF(0.0, 0.0));
    view.setDisplayString(QString(""));
    EXPECT_EQ(view.requiredDisplaySize(), QSizeF(0.0, 0.0));
    view.setDisplayString(QStringLiteral("Saved to Documents"));
    const QCAttributedString &attributes = QCPopupTipView::drawingAttributes();
    EXPECT_TRUE(attributes.font.bold());
    EXPECT_EQ(attributes.font.pointSizeF(), 12.0);
    const QSizeF text = QCAttributedString::attributedString(view.displayString(), attributes.font, attributes.color).size();
    // The text is measured with the view's own font and gains 18 in width and 20 in height. A text
    // of 100 by 15 needs a view of 118 by 35.
    EXPECT_EQ(view.requiredDisplaySize(), QSizeF(text.width() + 18.0, text.height() + 20.0));
}

// The view drawn on a transparent image.
QImage rendered(QCPopupTipView &view)
{
    QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // DrawChildren leaves out DrawWindowBackground, so the widget's background isn't filled in. A
    // pixel with alpha 0 then means that the view drew nothing there.
    view.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

TEST(PopupTipTest, BubblePointsDownFromItsBody)
{
    QCPopupTipView view;
    view.setDisplayString(QStringLiteral("Tip"));
    view.resize(80, 40);
    const QPainterPath bubble = view.tipPath();
    // The path starts at the pointer's end: the middle of the 80 wide view, one point above its
    // lower edge at 40. The bounds below keep the same one point on all sides, 80 - 2 by 40 - 2.
    EXPECT_EQ(bubble.elementAt(0), QPointF(40.0, 39.0));
    EXPECT_EQ(bubble.boundingRect(), QRectF(1.0, 1.0, 78.0, 38.0));
    const QImage bubbleImage = rendered(view);
    EXPECT_GT(bubbleImage.pixelColor(40, 36).alpha(), 0) << "pointer";
    // The same row as the pointer but far to its left, so the bubble's body has to end above row
    // 36.
    EXPECT_EQ(bubbleImage.pixelColor(4, 36).alpha(), 0) << "beside the pointer";
    EXPECT_GT(bubbleImage.pixelColor(10, 5).alpha(), 0) << "body";

    view.setBubbleStyle(false);
    // The rounded rectangle keeps its one-point line inside the body.
    EXPECT_EQ(view.tipPath().boundingRect(), QRectF(1.5, 1.5, 77.0, 27.0));
    const QImage plain = rendered(view);
    // The rectangle ends at 1.5 + 27 = 28.5 and half of its line reaches 29, so row 36, where the
    // bubble had its pointer, stays empty.
    EXPECT_EQ(plain.pixelColor(40, 36).alpha(), 0);
    EXPECT_GT(plain.pixelColor(10, 5).alpha(), 0);

    view.setDisplayString(QString());
    EXPECT_EQ(rendered(view).pixelColor(10, 5).alpha(), 0) << "nothing without a string";
}

TEST(PopupTipTest, SitsAboveItsPoint)
{
    QCPopupTipController &tips = QCPopupTipController::sharedPopupTipController();
    EXPECT_EQ(&tips, &QCPopupTipController::sharedPopupTipController());
    tips.displayWithString(QStringLiteral("Copied"), QPoint(500, 400), true);
    QCPopupTipPanel *panel = tips.popupPanel();
    ASSERT_TRUE(panel);
    ASSERT_TRUE(spinUntil([&] { return panel->isVisible(); }));
    const QSizeF size = tips.tipView()->requiredDisplaySize();
    // QRect::bottom() is the last row inside the rectangle, so one is added to get the edge that
    // rests on the given y.
    EXPECT_EQ(panel->geometry().bottom() + 1, 400);
    EXPECT_EQ(panel->height(), int(std::ceil(size.height())));
    // One pixel of tolerance, since the centre of an even width falls between two pixels and is
    // rounded.
    EXPECT_LE(std::abs(panel->geometry().center().x() - 500), 1);
    EXPECT_EQ(tips.tipView()->geometry(), panel->rect());

    QWidget window;
    window.setGeometry(100, 120, 300, 200);
    auto *view = new QWidget(&window);
    view->setGeometry(40, 50, 120, 30);
    window.show();
    ASSERT_TRUE(spinUntil([&] { return window.isVisible(); }));
    // Read once the window is visible, so the position includes any shift made when the window was
    // placed.
    const QPoint viewTop = view->mapToGlobal(QPoint(0, 0));
    tips.displayWithString(QStringLiteral("Below the top"), view, false);
    EXPECT_FALSE(tips.tipView()->bubbleStyle());
    // For a whole view the tip is centred on the view, 60 being half of its width 120, and its
    // lower edge goes ViewTopInset below the view's top.
    EXPECT_EQ(panel->geometry().bottom() + 1, viewTop.y() + QCPopupTipController::ViewTopInset);
    EXPECT_LE(std::abs(panel->geometry().center().x() - (viewTop.x() + 60)), 1);
    tips.displayWithString(QStringLiteral("At a point"), view, QPoint(10, 20), true);
    // The point is in the view's own coordinates, so its y of 20 counts from the view's top.
    EXPECT_EQ(panel->geometry().bottom() + 1, viewTop.y() + 20);

    // Displaying no text hides a panel that is already showing.
    tips.displayWithString(QString(), QPoint(10, 10), true);
    EXPECT_FALSE(panel->isVisible());
}

TEST(PopupTipTest, NeverTakesTheFocus)
{
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *edit = new QLineEdit(&window);
    layout->addWidget(edit);
    window.show();
    window.activateWindow();
    // The focus checks mean nothing until this window is active, because
    // QApplication::focusWidget() refers to the active window.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    edit->setFocus();
    ASSERT_TRUE(spinUntil([&] { return QApplication::focusWidget() == edit; }));

    QCPopupTipController &tips = QCPopupTipController::sharedPopupTipController();
    QCPopupTipPanel *panel = tips.popupPanel();
    EXPECT_TRUE(panel->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
    EXPECT_TRUE(panel->testAttribute(Qt::WA_ShowWithoutActivating));
    tips.displayWithString(QStringLiteral("Typing goes on"), edit, true);
    ASSERT_TRUE(spinUntil([&] { return panel->isVisible(); }));
    // On screen, and what its showing queued (an activation included) handled.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel));
    ASSERT_TRUE(testwait::waitThroughPosted());
    // Read after the posted events have run, so a change of focus caused by showing the panel
    // would have taken effect by now.
    EXPECT_EQ(QApplication::focusWidget(), edit);
    EXPECT_EQ(QApplication::activeWindow(), &window);
    QTest::keyClicks(edit, QStringLiteral("abc"));
    EXPECT_EQ(edit->text(), QStringLiteral("abc"));
}

TEST(PopupTipTest, HidesWhenTheApplicationStopsBeingActive)
{
    QCPopupTipController &tips = QCPopupTipController::sharedPopupTipController();
    tips.displayWithString(QStringLiteral("Going"), QPoint(300, 300), true);
    QCPopupTipPanel *panel = tips.popupPanel();
    ASSERT_TRUE(spinUntil([&] { return panel->isVisible(); }));
    // The signal is emitted by hand, which leaves the application's real state as it is. The
    // active state comes first to show that the panel reacts to the state's value and not to any
    // change.
    emit qGuiApp->applicationStateChanged(Qt::ApplicationActive);
    EXPECT_TRUE(panel->isVisible());
    emit qGuiApp->applicationStateChanged(Qt::ApplicationInactive);
    EXPECT_FALSE(panel->isVisible());

    // Going inactive hides the panel but doesn't stop later tips; hide() then takes it away
    // without any change of state.
    tips.displayWithString(QStringLiteral("Again"), QPoint(300, 300), true);
    EXPECT_TRUE(panel->isVisible());
    tips.hide();
    EXPECT_FALSE(panel->isVisible());
}

} // namespace
