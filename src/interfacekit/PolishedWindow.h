#pragma once

#include <QImage>
#include <QMainWindow>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QToolBar>

#include <functional>

// A main window whose background is composed from edge images: corners and
// middle strips at the top and bottom, in a flat look (with side edges) or a
// polished one, recomposed at the window's size on every resize.
//
// The edge images are the kit's resources ":/interfacekit/<name>.png" (names
// in edgeImageNames(); drawn by tools/artwork/window_artwork.py). Should a
// look's images be missing, the window keeps its plain palette background.
// Tests hand over images of their own with setEdgeImageLoader().
class PolishedWindow : public QMainWindow {
    Q_OBJECT
    Q_PROPERTY(bool flat READ flat WRITE setFlat NOTIFY flatChanged)
public:
    // No side of the window may be set smaller than this by setMinSize.
    static constexpr int MinimumDimension = 150;
    // The top and bottom strips are at least this wide, whatever the window's width.
    static constexpr int MinimumStripWidth = 300;

    // The images of one look. The polished look has no side images.
    struct EdgeImages {
        QImage topLeft;
        QImage topMiddle;
        QImage topRight;
        QImage bottomLeft;
        QImage bottomMiddle;
        QImage bottomRight;
        QImage middleLeft;
        QImage middleRight;

        // Whether every image the look draws is there.
        bool isComplete(bool flat) const;
    };

    explicit PolishedWindow(QWidget *parent = nullptr, bool flat = true);
    ~PolishedWindow() override;

    bool flat() const { return m_flat; }
    // Changes the look and recomposes the background at once.
    void setFlat(bool flat);

    // The minimum size with each dimension below MinimumDimension raised to it.
    void setMinSize(const QSize &size);

    // Makes `toolbar` the window's toolbar at the top, in place of the one
    // set before (which is removed and deleted); null only removes it. The
    // toolbar draws no panel and no separator line of its own, so the
    // window's top band shows through it.
    void setToolbar(QToolBar *toolbar);
    QToolBar *toolbar() const { return m_toolbar.data(); }

    // The images' names of a look, in EdgeImages' order (the polished look
    // without the two side images).
    static QStringList edgeImageNames(bool flat);
    // The images of a look through the loader; missing ones are null.
    static EdgeImages edgeImages(bool flat);
    // Replaces where images come from (by default the kit's resources); an
    // empty function goes back to them. Reset with the other singletons.
    static void setEdgeImageLoader(std::function<QImage(const QString &name)> loader);

    // A strip max(MinimumStripWidth, width) wide and as high as the tile,
    // filled with the tile repeated from its left edge.
    static QImage patternStrip(const QImage &tile, int width);
    // The background of a window of `size` in the look: filled with the
    // colour of the top middle image's first pixel, the side images stretched
    // over the full height (flat look), the bottom strip's left part between
    // the bottom corners, the top strip's left part between the top corners.
    // A null image when the look's images are incomplete or the size is empty.
    static QImage composeBackground(const QSize &size, const EdgeImages &images, bool flat);

    // composeBackground at the window's current size with its look's images
    // (loaded when the window is made and when its look changes, not per resize).
    QImage sizedPolishedBackground() const;

signals:
    void flatChanged(bool flat);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    // Puts the composed background in the palette; without one, leaves the
    // palette as it was (and takes back a background set before).
    void updateBackground();

    bool m_flat = true;
    EdgeImages m_edgeImages;
    bool m_hasComposedBackground = false;
    QPointer<QToolBar> m_toolbar;
};
