#pragma once

#include <QColor>
#include <QGradientStops>
#include <QLineF>
#include <QLinearGradient>
#include <QList>
#include <QPainterPath>
#include <QRadialGradient>
#include <QRectF>
#include <QString>
#include <QVariantMap>

#include <array>
#include <optional>

class QPainter;

// A multi-stop colour gradient: an ordered list of colour stops blended in one
// of three ways, drawn as an axial fill of rectangles and paths at any angle or
// as a radial fill, with presets for the standard surfaces and a keyed archive.
// A value: the editing calls (addColorStop(), removeColorStop...(),
// gradientWith...()) return changed copies and never touch the receiver.
//
// Angles keep their look from bottom-up drawing: degrees counter-clockwise as
// seen on screen, 0 runs left to right, 90 bottom to top, 45 from the
// bottom-left corner to the top-right one.
class CTGradient {
public:
    // How colours are blended between two stops.
    enum BlendingMode {
        // Each of red, green, blue and alpha on a straight line.
        LinearBlendingMode = 0,
        // Through hue, saturation and value, the hue always increasing (red to
        // blue passes through green).
        ChromaticBlendingMode = 1,
        // The same with the hue always decreasing (red to blue passes through
        // magenta).
        InverseChromaticBlendingMode = 2,
    };

    // One colour stop: un-premultiplied components in [0, 1] and a position
    // in [0, 1] along the gradient.
    struct Element {
        double red = 0.0;
        double green = 0.0;
        double blue = 0.0;
        double alpha = 1.0;
        double position = 0.0;

        QColor color() const;
        bool operator==(const Element &other) const = default;
    };

    // Four components: red, green, blue, alpha, or hue (degrees), saturation,
    // value, alpha.
    using Components = std::array<double, 4>;

    // No stops and linear blending: every position evaluates to opaque white.
    CTGradient() = default;

    // `begin` at 0 and `end` at 1, linear.
    static CTGradient gradientWithBeginningColor(const QColor &begin, const QColor &end);

    // Presets for the standard surfaces. The aqua ones have two stops at 0.5,
    // which makes a hard edge across the middle.
    static CTGradient aquaSelectedGradient();
    static CTGradient aquaNormalGradient();
    static CTGradient aquaPressedGradient();
    static CTGradient unifiedSelectedGradient();
    static CTGradient unifiedNormalGradient();
    static CTGradient unifiedPressedGradient();
    static CTGradient unifiedDarkGradient();
    static CTGradient sourceListSelectedGradient();
    static CTGradient sourceListUnselectedGradient();
    // Red to violet, chromatic.
    static CTGradient rainbowGradient();
    // Four bright lines on black, chromatic.
    static CTGradient hydrogenSpectrumGradient();

    // The stops, sorted by position; stops at the same position keep the order
    // they were added in.
    const QList<Element> &colorStops() const { return m_elementList; }
    int colorStopCount() const { return static_cast<int>(m_elementList.size()); }

    // The element list itself. These change the receiver.
    //
    // The element at the index (0 = first); null past the end.
    const Element *elementAtIndex(int index) const;
    // Adds a copy of the element at its sorted place, after any elements
    // already at its position. Position and components are clamped to [0, 1];
    // an element with a value that is not a number is refused with a log line.
    void addElement(const Element &element);
    // Takes out the first element exactly at the position (or at the index)
    // and answers it; answers notFoundElement() and changes nothing when there
    // is none.
    Element removeElementAtPosition(double position);
    Element removeElementAtIndex(int index);
    // What a removal that finds nothing answers: position NaN, all else 0.
    static Element notFoundElement();
    static bool isNotFoundElement(const Element &element);

    // A mode other than the three is taken as linear (with a log line).
    void setBlendingMode(int mode);
    int blendingMode() const { return m_blendingMode; }

    // A copy with the colour added at the position (clamped to [0, 1]), after
    // any stops already at that position. An invalid colour or a NaN position
    // is refused with a log line and gives an unchanged copy.
    CTGradient addColorStop(const QColor &color, double position) const;
    // A copy without the stop at the index; nullopt (and a log line) for an
    // index out of range.
    std::optional<CTGradient> removeColorStopAtIndex(int index) const;
    // A copy without the first stop exactly at the position; nullopt (and a
    // log line) when there is none.
    std::optional<CTGradient> removeColorStopAtPosition(double position) const;
    // The colour of the stop at the index; nullopt (and a log line) for an
    // index out of range.
    std::optional<QColor> colorStopAtIndex(int index) const;
    // A copy blended in the mode.
    CTGradient gradientWithBlendingMode(int mode) const;
    // A linear gradient with the receiver's stops, each with its alpha
    // replaced (clamped to [0, 1]). A NaN alpha is refused with a log line and
    // gives an unchanged copy.
    CTGradient gradientWithAlphaComponent(double alpha) const;

    // The colour the blending mode gives at a position: the first stop's
    // colour up to and at its position, the last stop's from its position on,
    // else the blend of the stops around it (at a position held by several
    // stops, the earlier one's colour). Un-premultiplied; where the alpha is 0
    // the answer is Qt::transparent; no stops give opaque white.
    QColor colorAtPosition(double position) const;

    // Colour conversions of the chromatic modes. RGB to HSV: a grey has the
    // hue NaN and saturation 0. HSV to RGB takes the hue modulo 359 degrees
    // (a NaN hue counts as 0). Alpha passes through both.
    static Components transformRGB_HSV(const Components &rgba);
    static Components transformHSV_RGB(const Components &hsva);

    // The line the colours run along when a rect is filled at the angle: from
    // the start colour's end to the end colour's, long enough that the lines
    // across its ends touch the rect's far corners. Exactly 0 degrees runs
    // along the bottom edge, exactly 90 up the left edge.
    static QLineF axialEndPoints(const QRectF &rect, double angleDegrees);

    // The gradient as a Qt gradient along the line. In linear mode these are
    // the stops themselves, blended component by component as the evaluation
    // does; stops sharing a position are moved apart by a hair so that Qt
    // keeps both and the edge stays hard. The chromatic modes are sampled
    // closely enough that the drawn colours follow their hue path.
    QLinearGradient linearGradient(const QLineF &line) const;

    // Fills the rect (clipped to it) at the angle; the painter's state is kept.
    void fillRect(QPainter *painter, const QRectF &rect, double angleDegrees) const;
    // Fills the path at the angle: the path is turned so the gradient runs
    // across its turned bounds, then drawn back in place. The caller's path and
    // painter state are unchanged.
    void fillBezierPath(QPainter *painter, const QPainterPath &path, double angleDegrees) const;
    // Fills the rect (clipped to it) from its middle outwards, the first
    // stop's colour at the middle and the last one's at half the longer side
    // and beyond. A rect that is not square gets an elliptical fill of the
    // same proportions, centred in it.
    void radialFillRect(QPainter *painter, const QRectF &rect) const;
    // radialFillRect() of the path's bounds, clipped to the path.
    void radialFillBezierPath(QPainter *painter, const QPainterPath &path) const;
    // fillRect() at 45 degrees.
    void drawSwatchInRect(QPainter *painter, const QRectF &rect) const;

    // Keyed archive: the five numbers of each element in list order (red,
    // green, blue, alpha, position) under the running keys "$0", "$1", ...,
    // then "CTGradientElementCount" and "CTGradientBlendingMode". Every value
    // is one a property list holds.
    void encodeWithCoder(QVariantMap &archive) const;
    // Reads what encodeWithCoder() wrote into the receiver. A broken archive
    // (a missing or mistyped count or mode, fewer numbers than the count, a
    // value that is not a finite number) answers false with the reason in
    // `error` and leaves the receiver unchanged.
    bool initWithCoder(const QVariantMap &archive, QString *error = nullptr);

    bool operator==(const CTGradient &other) const = default;

private:
    // Premultiplied colour at the position in the current mode.
    Components evaluate(double position) const;
    // The plain colour of a premultiplied one; clear where the alpha is 0.
    static QColor colorOfPremultiplied(const Components &premultiplied);
    // Premultiplied colour at the position between the two elements, in the
    // current mode: a's colour up to a's position, b's from b's on.
    Components blend(const Element &a, const Element &b, double position) const;
    static Components linearEvaluation(const Element &a, const Element &b, double position);
    static Components chromaticEvaluation(const Element &a, const Element &b, double position);
    static Components inverseChromaticEvaluation(const Element &a, const Element &b, double position);

    // Qt stops for the stretch [from, to] of the gradient, laid over [0, 1].
    QGradientStops shadingStops(double from, double to) const;

    QList<Element> m_elementList;
    int m_blendingMode = LinearBlendingMode;
};
