#pragma once

#include <QColor>
#include <QPainterPath>
#include <QPoint>
#include <QPointer>
#include <QPushButton>
#include <QRectF>
#include <QSize>
#include <QWidget>

#include <optional>

// A frameless, translucent, floating tool window that paints its own
// background: a rounded rectangle filled with the fill colour and, when the
// border width is above 0, stroked with the border colour. It can be dragged
// by its background, can close itself when it stops being the active window,
// and carries a close widget at its top-left corner (Escape presses it) unless
// a subclass says otherwise. Main thread only.
class QCCustomBackgroundPanel : public QWidget {
    Q_OBJECT
public:
    static constexpr double DefaultBorderWidth = 2.0;
    static constexpr double DefaultCornerAmount = 10.0;
    // The close widget's artwork, ":/interfacekit/<name>.png"; without it a
    // drawn close glyph of GlyphSize stands in.
    static constexpr const char *CloseWidgetImageName = "QCCustomBackgroundPanelCloseWidget";
    static constexpr int GlyphSize = 18;

    explicit QCCustomBackgroundPanel(QWidget *parent = nullptr);
    ~QCCustomBackgroundPanel() override;

    // Setters that change nothing (the same value) do not repaint. A border
    // width or corner amount that is not a finite number of 0 or more is
    // refused (logged): the value stays.
    QColor fillColor() const { return m_fillColor; }
    void setFillColor(const QColor &color);
    QColor borderColor() const { return m_borderColor; }
    void setBorderColor(const QColor &color);
    double borderWidth() const { return m_borderWidth; }
    void setBorderWidth(double width);
    double cornerAmount() const { return m_cornerAmount; }
    void setCornerAmount(double amount);

    // Close when the panel stops being the active window (Qt has one notion
    // of "active" for both).
    bool closesWhenResignedKey() const { return m_closesWhenResignedKey; }
    void setClosesWhenResignedKey(bool closes) { m_closesWhenResignedKey = closes; }
    bool closesWhenResignedMain() const { return m_closesWhenResignedMain; }
    void setClosesWhenResignedMain(bool closes) { m_closesWhenResignedMain = closes; }

    // Dragging the background (not a child control) moves the window.
    bool isMovableByWindowBackground() const { return m_movableByWindowBackground; }
    void setMovableByWindowBackground(bool movable) { m_movableByWindowBackground = movable; }

    // Whether the panel carries the close widget: true here.
    virtual bool showCloseWidget() const { return true; }
    // The close widget once added (on first show, render or addCloseWidget),
    // else null.
    QPushButton *closeWidget() const { return m_closeWidget; }
    // Adds the close widget at the top-left corner unless there is one.
    void addCloseWidget();
    // The close widget's size: its image's, or the drawn glyph's.
    static QSize closeWidgetSize();

    // The rectangle the background is drawn in, in the panel's coordinates:
    // the whole panel, inset by half the close widget's size when it is
    // shown, so the widget overhangs the corner.
    QRectF backgroundRect() const;
    // The outline that is filled and stroked.
    virtual QPainterPath backgroundPath() const;
    // The rounded rectangle of the kit's panels: `rect` inset by half the
    // border width, corners of radius `cornerAmount` as cubic curves whose
    // control points lie half a radius from the corner along the edges.
    static QPainterPath roundedBackgroundPath(const QRectF &rect, double cornerAmount, double borderWidth);

    // Repaints the background (after one of its settings changed).
    void updateBackground();

protected:
    // The close widget's action: hides the panel here.
    virtual void selectorForCloseWidget();
    // Called when the panel stops being the active window; they close it as
    // the settings say.
    virtual void windowResignedKey();
    virtual void windowResignedMain();

    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QColor m_fillColor;
    QColor m_borderColor;
    double m_borderWidth = DefaultBorderWidth;
    double m_cornerAmount = DefaultCornerAmount;
    bool m_closesWhenResignedKey = false;
    bool m_closesWhenResignedMain = false;
    bool m_movableByWindowBackground = true;
    QPointer<QPushButton> m_closeWidget;
    // Where the background was grabbed, from the window's top-left corner;
    // none while no drag runs.
    std::optional<QPoint> m_dragOffset;
};
