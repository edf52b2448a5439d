#pragma once

#include "interfacekit/QCAttributedString.h"

#include <QPainterPath>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QWidget>

// The content of a popup tip: a short text in a dark, translucent shape with
// a light edge, either a bubble whose pointer sits at the middle of its
// bottom edge (the tip is shown above the point it refers to) or a plain
// rounded rectangle. Without a string nothing is drawn.
class QCPopupTipView : public QWidget {
    Q_OBJECT
public:
    // Room around the text: 18 in width, 20 in height (10 of it the pointer's).
    static constexpr double ExtraWidth = 18.0;
    static constexpr double ExtraHeight = 20.0;
    static constexpr double PointerHeight = 10.0;

    explicit QCPopupTipView(QWidget *parent = nullptr);
    ~QCPopupTipView() override;

    QString displayString() const { return m_displayString; }
    void setDisplayString(const QString &string);
    // True (the bubble with a pointer) until set.
    bool bubbleStyle() const { return m_bubbleStyle; }
    void setBubbleStyle(bool bubbleStyle);

    // The tip's text look, shared by all tips (an empty string): bold 12 pt
    // Arial (the default sans-serif font without it), light grey, centred,
    // over a dark grey shadow one point above.
    static const QCAttributedString &drawingAttributes();
    // The text's size with drawingAttributes() plus the room around it; the
    // zero size for an empty string.
    QSizeF requiredDisplaySize() const;

    // The outline the view fills and strokes, and the rectangle its text is
    // drawn in, in the view's coordinates.
    QPainterPath tipPath() const;
    QRectF textRect() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    // The bounds less one point on each side.
    QRectF insetBounds() const;

    QString m_displayString;
    bool m_bubbleStyle = true;
};
