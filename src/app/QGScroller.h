#pragma once

#include <QProxyStyle>

class QAbstractScrollArea;
class QPainter;
class QStyleOptionSlider;

// The grey scroll bars of the console's tables: a light gradient track with
// a recessed slot, a darker knob (darker still while pressed) and a small
// triangle in each arrow part, darkened while that arrow is pressed. The
// bars are about as thick as the platform's (15 px), with an arrow at each
// end; a part with no room (a bar too short for its arrows or its knob, or
// nothing to scroll) is left out and draws nothing.
//
// Set on one scroll area's bars with install(); the rest of the program
// keeps its own style.
class QGScroller : public QProxyStyle {
    Q_OBJECT
public:
    static constexpr int ScrollerWidth = 15;

    QGScroller();
    ~QGScroller() override;

    // Gives both scroll bars of `area` a QGScroller owned by the area (the
    // same one again when it has one already).
    static QGScroller *install(QAbstractScrollArea *area);

    // YES when the bar is taller than wide.
    static bool isVertical(const QRectF &bounds) { return bounds.height() > bounds.width(); }

    int pixelMetric(PixelMetric metric, const QStyleOption *option = nullptr,
                    const QWidget *widget = nullptr) const override;
    int styleHint(StyleHint hint, const QStyleOption *option = nullptr, const QWidget *widget = nullptr,
                  QStyleHintReturn *returnData = nullptr) const override;
    QRect subControlRect(ComplexControl control, const QStyleOptionComplex *option, SubControl subControl,
                         const QWidget *widget = nullptr) const override;
    SubControl hitTestComplexControl(ComplexControl control, const QStyleOptionComplex *option, const QPoint &pos,
                                     const QWidget *widget = nullptr) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex *option, QPainter *painter,
                            const QWidget *widget = nullptr) const override;
    QSize sizeFromContents(ContentsType type, const QStyleOption *option, const QSize &size,
                           const QWidget *widget = nullptr) const override;

    // The drawing steps, for the bar described by `option`.
    void drawBackground(QPainter *painter, const QStyleOptionSlider &option) const;
    void drawKnobSlot(QPainter *painter, const QStyleOptionSlider &option) const;
    void drawKnob(QPainter *painter, const QStyleOptionSlider &option) const;
    void drawArrows(QPainter *painter, const QStyleOptionSlider &option) const;
};
