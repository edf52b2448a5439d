/*
 * Draws a floating panel's rounded background and handles its closing and dragging. Setters store
 * a value and repaint; paintEvent gets its outline from backgroundPath, which combines
 * backgroundRect, the corner amount and the border width. The Polish event adds the close widget,
 * whose click runs selectorForCloseWidget, and losing activation runs the two resign hooks in
 * turn. A drag lasts as long as m_dragOffset holds a value.
 */
#include "interfacekit/QCCustomBackgroundPanel.h"

#include "foundation/QCLogger.h"
#include "interfacekit/QCPainterPathExtensions.h"

#include <QEvent>
#include <QIcon>
#include <QImageReader>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>

#include <cmath>

namespace {

// Both the picture and closeWidgetSize start from this path, so the button and the background's
// inset agree.
QString closeWidgetImagePath()
{
    return QStringLiteral(":/interfacekit/%1.png").arg(QLatin1String(QCCustomBackgroundPanel::CloseWidgetImageName));
}

// The close widget's picture: the artwork when the kit has it, else a grey
// disc with a white cross.
QPixmap closeWidgetPixmap()
{
    QPixmap artwork(closeWidgetImagePath());
    if (!artwork.isNull())
        return artwork;
    const int size = QCCustomBackgroundPanel::GlyphSize;
    QPixmap glyph(size, size);
    glyph.fill(Qt::transparent);
    QPainter painter(&glyph);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor::fromRgbF(1.0, 1.0, 1.0), 1.0));
    painter.setBrush(QColor::fromRgbF(0.25, 0.25, 0.25, 0.9));
    // The half-pixel inset keeps the outline whole: at size 18 the disc spans 0.5 to 17.5, and its
    // 1-pixel stroke reaches 0 to 18.
    painter.drawEllipse(QRectF(0.5, 0.5, size - 1.0, size - 1.0));
    painter.setPen(QPen(QColor::fromRgbF(1.0, 1.0, 1.0), 2.0, Qt::SolidLine, Qt::RoundCap));
    const double in = size * 0.32;
    painter.drawLine(QPointF(in, in), QPointF(size - in, size - in));
    painter.drawLine(QPointF(size - in, in), QPointF(in, size - in));
    return glyph;
}

} // namespace

QCCustomBackgroundPanel::QCCustomBackgroundPanel(QWidget *parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
    , m_fillColor(QColor::fromRgbF(0.0, 0.0, 0.0, 0.85))
    , m_borderColor(QColor::fromRgbF(0.7, 0.7, 0.7, 1.0))
{
    // Without this attribute the corners outside the rounded path, and a partly transparent fill,
    // would not show what lies behind the window.
    setAttribute(Qt::WA_TranslucentBackground);
    // A panel left open does not keep the application from quitting when its last ordinary window
    // closes.
    setAttribute(Qt::WA_QuitOnClose, false);
    resize(240, 160);
}

QCCustomBackgroundPanel::~QCCustomBackgroundPanel() = default;

void QCCustomBackgroundPanel::setFillColor(const QColor &color)
{
    if (color == m_fillColor)
        return;
    m_fillColor = color;
    updateBackground();
}

void QCCustomBackgroundPanel::setBorderColor(const QColor &color)
{
    if (color == m_borderColor)
        return;
    m_borderColor = color;
    updateBackground();
}

void QCCustomBackgroundPanel::setBorderWidth(double width)
{
    if (!std::isfinite(width) || width < 0.0) {
        QCLOG(2, QStringLiteral("QCCustomBackgroundPanel refused the border width %1").arg(width));
        return;
    }
    if (width == m_borderWidth)
        return;
    m_borderWidth = width;
    updateBackground();
}

void QCCustomBackgroundPanel::setCornerAmount(double amount)
{
    if (!std::isfinite(amount) || amount < 0.0) {
        QCLOG(2, QStringLiteral("QCCustomBackgroundPanel refused the corner amount %1").arg(amount));
        return;
    }
    if (amount == m_cornerAmount)
        return;
    m_cornerAmount = amount;
    updateBackground();
}

void QCCustomBackgroundPanel::updateBackground()
{
    update();
}

QSize QCCustomBackgroundPanel::closeWidgetSize()
{
    // This needs no button, so backgroundRect gives the same inset before and after the widget is
    // added. The size is invalid when there is no artwork.
    const QSize size = QImageReader(closeWidgetImagePath()).size();
    return size.isValid() ? size : QSize(GlyphSize, GlyphSize);
}

void QCCustomBackgroundPanel::addCloseWidget()
{
    // Both the Polish event and a direct call can lead here. The pointer turns null if the button
    // is destroyed, and a new one can then be added.
    if (m_closeWidget)
        return;
    const QPixmap pixmap = closeWidgetPixmap();
    auto *button = new QPushButton(this);
    button->setObjectName(QStringLiteral("closeWidget"));
    button->setFlat(true);
    button->setFocusPolicy(Qt::NoFocus);
    button->setIcon(QIcon(pixmap));
    button->setIconSize(pixmap.size());
    button->setFixedSize(pixmap.size());
    // Only the picture: no frame, no padding.
    button->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 0px; background: transparent; }"));
    button->setShortcut(QKeySequence(Qt::Key_Escape));
    // Top-down, the top-left corner stays where it is when the panel resizes.
    button->move(0, 0);
    // The call is virtual, so a subclass's override decides what a click or Escape does.
    connect(button, &QPushButton::clicked, this, [this] { selectorForCloseWidget(); });
    button->show();
    m_closeWidget = button;
}

QRectF QCCustomBackgroundPanel::backgroundRect() const
{
    QRectF bounds(rect());
    if (showCloseWidget()) {
        const QSize widget = closeWidgetSize();
        // An 18 by 18 widget moves each side in by 9, so a 240 by 160 panel gets the rectangle
        // from (9, 9) to (231, 151), and the widget's centre sits on its corner.
        bounds.adjust(widget.width() / 2.0, widget.height() / 2.0, -widget.width() / 2.0, -widget.height() / 2.0);
    }
    return bounds;
}

QPainterPath QCCustomBackgroundPanel::roundedBackgroundPath(const QRectF &rect, double cornerAmount, double borderWidth)
{
    // The kit's rounded rectangle (corners as cubic curves with their control
    // points half a radius from the corner), closed so the stroke joins.
    QPainterPath path = QCPainterPathExtensions::bezierPathWithRect(rect, cornerAmount, std::max(0.0, borderWidth));
    path.closeSubpath();
    return path;
}

QPainterPath QCCustomBackgroundPanel::backgroundPath() const
{
    return roundedBackgroundPath(backgroundRect(), m_cornerAmount, m_borderWidth);
}

void QCCustomBackgroundPanel::selectorForCloseWidget()
{
    // Hiding sends no close event, unlike the close() in the resign hooks.
    hide();
}

void QCCustomBackgroundPanel::windowResignedKey()
{
    if (m_closesWhenResignedKey)
        close();
}

void QCCustomBackgroundPanel::windowResignedMain()
{
    if (m_closesWhenResignedMain)
        close();
}

bool QCCustomBackgroundPanel::event(QEvent *event)
{
    // The close widget comes once the panel is fully made (its class answers
    // showCloseWidget), before it is first shown or rendered.
    if (event->type() == QEvent::Polish && showCloseWidget())
        addCloseWidget();
    // The base class still gets every event, and it calls the paint, change and mouse handlers
    // below.
    return QWidget::event(event);
}

void QCCustomBackgroundPanel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPainterPath path = backgroundPath();
    painter.fillPath(path, m_fillColor);
    // A pen of width 0 still draws a thin line in Qt, so a zero border has to skip the stroke.
    if (m_borderWidth > 0.0)
        painter.strokePath(path, QPen(m_borderColor, m_borderWidth));
}

void QCCustomBackgroundPanel::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // Gaining activation sends the same event type, so the window's present state tells the two
    // apart.
    if (event->type() != QEvent::ActivationChange || isActiveWindow() || !isVisible())
        return;
    // A hook may close the panel, which deletes it if Qt::WA_DeleteOnClose is set, so the guard is
    // tested before any member is used again.
    QPointer<QCCustomBackgroundPanel> self(this);
    windowResignedKey();
    // With both settings on, the first hook has normally closed the panel, and the second is
    // skipped.
    if (self && isVisible())
        windowResignedMain();
}

void QCCustomBackgroundPanel::mousePressEvent(QMouseEvent *event)
{
    if (m_movableByWindowBackground && event->button() == Qt::LeftButton) {
        // Global positions are used because local ones shift as the window moves. Grabbed at (500,
        // 300) with the window at (400, 250), the offset is (100, 50); a pointer at (520, 310)
        // then puts the window at (420, 260).
        m_dragOffset = event->globalPosition().toPoint() - frameGeometry().topLeft();
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void QCCustomBackgroundPanel::mouseMoveEvent(QMouseEvent *event)
{
    // The offset is set only by a press that reached the panel itself, so other moves go to the
    // base class.
    if (m_dragOffset && (event->buttons() & Qt::LeftButton)) {
        move(event->globalPosition().toPoint() - *m_dragOffset);
        event->accept();
        return;
    }
    QWidget::mouseMoveEvent(event);
}

void QCCustomBackgroundPanel::mouseReleaseEvent(QMouseEvent *event)
{
    if (m_dragOffset && event->button() == Qt::LeftButton) {
        m_dragOffset.reset();
        event->accept();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}
