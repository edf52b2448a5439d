#pragma once

#include "interfacekit/QCBackgroundView.h"

#include <QColor>

// A background view with one-pixel lines along chosen edges. The edges are a
// bit mask of where they show on screen: LeftEdge 1, RightEdge 2, TopEdge 4,
// BottomEdge 8 (AllEdges 15 draws one frame). The background keeps clear of
// every drawn edge. No border colour (the start) draws no lines.
class QCBorderedView : public QCBackgroundView {
    Q_OBJECT
public:
    enum Edge { LeftEdge = 1, RightEdge = 2, TopEdge = 4, BottomEdge = 8, AllEdges = 15 };

    explicit QCBorderedView(QWidget *parent = nullptr);
    ~QCBorderedView() override;

    QColor borderColor() const { return m_borderColor; }
    void setBorderColor(const QColor &color);
    int drawnBorders() const { return m_drawnBorders; }
    void setDrawnBorders(int mask);

    // The bounds less one pixel on each drawn edge.
    QRectF backgroundBounds() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_borderColor;
    int m_drawnBorders = 0;
};
