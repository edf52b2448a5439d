/*
 * Keeps a gradient as a list of colour stops ordered by position, with a blending mode beside it.
 * The presets, the editing copies and the archive reader all add their stops through addElement(),
 * which refuses numbers that are not finite, clamps the rest to 0 to 1 and finds the sorted place.
 * The editing methods are const: they change a copy and return it, or an empty optional when a
 * removal finds no stop. The archive is a flat map of numbered values plus a count and a mode, and
 * reading it replaces the object only after everything has been checked.
 */
#include "interfacekit/CTGradient.h"

#include "foundation/QCLogger.h"

#include <QMetaType>

#include <algorithm>
#include <cmath>
#include <limits>

// The element list, the presets, the editing copies and the keyed archive.
// Blending is in CTGradientBlending.cpp, drawing in CTGradientDrawing.cpp.

namespace {

// Appears in the log messages alone, whereas the two keys below are part of the archive format:
// changing them would make existing archives unreadable.
const QString GradientClassName = QStringLiteral("CTGradient");
const QString GradientElementCountKey = QStringLiteral("CTGradientElementCount");
const QString GradientBlendingModeKey = QStringLiteral("CTGradientBlendingMode");
// Numbers of one element in the archive: red, green, blue, alpha, position.
constexpr int GradientArchivedValuesPerElement = 5;

QString gradientIndexBeyondBounds(int index)
{
    return QStringLiteral("-[%1 removeColorStopAtIndex:]: index (%2) beyond bounds").arg(GradientClassName).arg(index);
}

QString gradientNoStopAtPosition(double position)
{
    // Six decimals are for the message only, so a position that differs further down looks the
    // same in the log as one that exists.
    return QStringLiteral("-[%1 removeColorStopAtPosition:]: no such colorStop at position (%2)")
        .arg(GradientClassName, QString::number(position, 'f', 6));
}

CTGradient::Element gradientElement(double red, double green, double blue, double alpha, double position)
{
    return CTGradient::Element {red, green, blue, alpha, position};
}

CTGradient::Element gradientGreyElement(double white, double position)
{
    return gradientElement(white, white, white, 1.0, position);
}

CTGradient gradientFromElements(std::initializer_list<CTGradient::Element> elements,
                                int mode = CTGradient::LinearBlendingMode)
{
    CTGradient gradient;
    for (const CTGradient::Element &element : elements)
        gradient.addElement(element);
    // The mode goes through the setter, which replaces an unknown number with the linear mode.
    gradient.setBlendingMode(mode);
    return gradient;
}

// The running key of the archive's n-th value written without a key.
QString gradientArchiveValueKey(qint64 n)
{
    return QStringLiteral("$%1").arg(n);
}

bool gradientIsArchivedInteger(const QVariant &value)
{
    // The stored type decides, not the value: a double 2.0 or the text "2" is refused as a count
    // or mode.
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return true;
    default:
        return false;
    }
}

bool gradientIsArchivedNumber(const QVariant &value)
{
    // Colour values and positions may also be whole numbers, so a 1 stored as an integer reads as
    // 1.0.
    return gradientIsArchivedInteger(value) || value.typeId() == QMetaType::Double
        || value.typeId() == QMetaType::Float;
}

} // namespace

QColor CTGradient::Element::color() const
{
    return QColor::fromRgbF(static_cast<float>(red), static_cast<float>(green), static_cast<float>(blue),
                            static_cast<float>(alpha));
}

// --- The element list ---

const CTGradient::Element *CTGradient::elementAtIndex(int index) const
{
    if (index < 0 || index >= colorStopCount())
        return nullptr;
    // The pointer leads into the list itself and becomes invalid once a stop is added or removed,
    // so it should not be kept.
    return &m_elementList.at(index);
}

void CTGradient::addElement(const Element &element)
{
    for (double value : {element.red, element.green, element.blue, element.alpha, element.position}) {
        // This has to come before the clamping, because std::clamp lets NaN through. A stored NaN
        // position would break the sorted order and look like the not-found marker. The refusal is
        // only logged; the caller gets no answer.
        if (!std::isfinite(value)) {
            QCLOG(2, QStringLiteral("Refused a colour stop with a value that is not a number"));
            return;
        }
    }
    Element copy = element;
    for (double *value : {&copy.red, &copy.green, &copy.blue, &copy.alpha, &copy.position})
        *value = std::clamp(*value, 0.0, 1.0);
    // After every element at or before the position, so equal positions keep
    // the order they were added in.
    const auto place = std::upper_bound(m_elementList.begin(), m_elementList.end(), copy.position,
                                        [](double p, const Element &e) { return p < e.position; });
    // With stops at 0, 0.5 and 1, another one at 0.5 goes to index 2, after its equal and before
    // the 1.
    m_elementList.insert(place, copy);
}

CTGradient::Element CTGradient::removeElementAtPosition(double position)
{
    // The comparison is exact, so 0.1 + 0.2 does not find a stop stored at 0.3, and a stop added
    // at 1.5 is found at 1.0, where clamping put it. Among equal positions the first is taken.
    const auto found = std::find_if(m_elementList.cbegin(), m_elementList.cend(),
                                    [position](const Element &e) { return e.position == position; });
    if (found == m_elementList.cend())
        return notFoundElement();
    return m_elementList.takeAt(found - m_elementList.cbegin());
}

CTGradient::Element CTGradient::removeElementAtIndex(int index)
{
    if (index < 0 || index >= colorStopCount())
        return notFoundElement();
    return m_elementList.takeAt(index);
}

CTGradient::Element CTGradient::notFoundElement()
{
    // addElement() refuses a NaN position, so this marker cannot be confused with a stop from the
    // list.
    return Element {0.0, 0.0, 0.0, 0.0, std::numeric_limits<double>::quiet_NaN()};
}

bool CTGradient::isNotFoundElement(const Element &element)
{
    // isnan() is needed because NaN compares unequal even to itself.
    return std::isnan(element.position);
}

void CTGradient::setBlendingMode(int mode)
{
    // This is a check of a range, so a further mode is accepted only if its number lies between
    // these two.
    if (mode < LinearBlendingMode || mode > InverseChromaticBlendingMode) {
        QCLOG(2, QStringLiteral("Unknown blending mode %1; blending linearly").arg(mode));
        mode = LinearBlendingMode;
    }
    m_blendingMode = mode;
}

// --- Creation and presets ---

CTGradient CTGradient::gradientWithBeginningColor(const QColor &begin, const QColor &end)
{
    // An invalid colour is refused by addColorStop(), which then passes the gradient on unchanged,
    // so the result may have fewer than two stops.
    return CTGradient().addColorStop(begin, 0.0).addColorStop(end, 1.0);
}

CTGradient CTGradient::aquaSelectedGradient()
{
    // Two stops share the position 0.5. addElement() keeps them in the order written here, so
    // swapping the lines would change which of them comes first.
    return gradientFromElements({
        gradientElement(0.58, 0.86, 0.98, 1.0, 0.0),
        gradientElement(0.42, 0.68, 0.90, 1.0, 0.5),
        gradientElement(0.64, 0.80, 0.94, 1.0, 0.5),
        gradientElement(0.56, 0.70, 0.90, 1.0, 1.0),
    });
}

CTGradient CTGradient::aquaNormalGradient()
{
    return gradientFromElements({
        gradientGreyElement(0.95, 0.0),
        gradientGreyElement(0.83, 0.5),
        gradientGreyElement(0.95, 0.5),
        gradientGreyElement(0.92, 1.0),
    });
}

CTGradient CTGradient::aquaPressedGradient()
{
    return gradientFromElements({
        gradientGreyElement(0.80, 0.0),
        gradientGreyElement(0.64, 0.5),
        gradientGreyElement(0.80, 0.5),
        gradientGreyElement(0.77, 1.0),
    });
}

CTGradient CTGradient::unifiedSelectedGradient()
{
    return gradientFromElements({gradientGreyElement(0.85, 0.0), gradientGreyElement(0.95, 1.0)});
}

CTGradient CTGradient::unifiedNormalGradient()
{
    return gradientFromElements({gradientGreyElement(0.75, 0.0), gradientGreyElement(0.90, 1.0)});
}

CTGradient CTGradient::unifiedPressedGradient()
{
    return gradientFromElements({gradientGreyElement(0.60, 0.0), gradientGreyElement(0.75, 1.0)});
}

CTGradient CTGradient::unifiedDarkGradient()
{
    return gradientFromElements({gradientGreyElement(0.68, 0.0), gradientGreyElement(0.83, 1.0)});
}

CTGradient CTGradient::sourceListSelectedGradient()
{
    return gradientFromElements({gradientElement(0.06, 0.37, 0.85, 1.0, 0.0), gradientElement(0.30, 0.60, 0.92, 1.0, 1.0)});
}

CTGradient CTGradient::sourceListUnselectedGradient()
{
    return gradientFromElements({gradientGreyElement(0.43, 0.0), gradientGreyElement(0.60, 1.0)});
}

CTGradient CTGradient::rainbowGradient()
{
    // Two stops suffice because the chromatic mode, not a linear mix of red and violet, determines
    // the colours between them.
    return gradientFromElements({gradientElement(1.0, 0.0, 0.0, 1.0, 0.0), gradientElement(0.54, 0.0, 1.0, 1.0, 1.0)},
                                ChromaticBlendingMode);
}

CTGradient CTGradient::hydrogenSpectrumGradient()
{
    struct Line {
        double hue, position, width;
    };
    // The first row gives stops at 0.135, 0.145 and 0.155 with the hues 20.2, 22 and 23.8, since
    // 180 × 0.01 is 1.8. The ranges of the four lines do not overlap, so the three stops of a line
    // stay next to each other in the sorted list.
    static constexpr Line lines[] = {{22, 0.145, 0.01}, {200, 0.71, 0.008}, {253, 0.885, 0.005}, {275, 0.965, 0.003}};
    CTGradient gradient;
    for (const Line &line : lines) {
        // Dark just either side of the line, fully bright on it.
        const struct {
            double hue, value, position;
        } stops[] = {
            {line.hue - 180.0 * line.width, 0.001, line.position - line.width},
            {line.hue, 1.0, line.position},
            {line.hue + 180.0 * line.width, 0.001, line.position + line.width},
        };
        for (const auto &stop : stops) {
            // Stops are stored as RGB. A brightness of 0 would give plain black and lose the hue,
            // while 0.001 leaves a trace of it in the components.
            const Components rgba = transformHSV_RGB({stop.hue, 1.0, stop.value, 1.0});
            gradient.addElement(gradientElement(rgba[0], rgba[1], rgba[2], rgba[3], stop.position));
        }
    }
    gradient.setBlendingMode(ChromaticBlendingMode);
    return gradient;
}

// --- Editing copies ---

CTGradient CTGradient::addColorStop(const QColor &color, double position) const
{
    CTGradient copy = *this;
    // Only NaN is refused here. An infinite position is clamped to 0 or 1 further down, before
    // addElement() could reject it.
    if (!color.isValid() || std::isnan(position)) {
        QCLOG(2, QStringLiteral("Refused a colour stop: %1")
                     .arg(color.isValid() ? QStringLiteral("position is not a number") : QStringLiteral("invalid colour")));
        // Returning the unchanged copy keeps chained calls working. A refusal shows in the log and
        // in the number of stops.
        return copy;
    }
    // A colour given in another model, such as HSV, is converted first so that the components
    // stored are RGB.
    const QColor rgb = color.toRgb();
    copy.addElement(Element {rgb.redF(), rgb.greenF(), rgb.blueF(), rgb.alphaF(), std::clamp(position, 0.0, 1.0)});
    return copy;
}

std::optional<CTGradient> CTGradient::removeColorStopAtIndex(int index) const
{
    CTGradient copy = *this;
    // The removal works on the copy, so a bad index leaves this gradient untouched. Removing the
    // last remaining stop is no failure and gives a gradient without stops.
    if (isNotFoundElement(copy.removeElementAtIndex(index))) {
        QCLOG(2, gradientIndexBeyondBounds(index));
        return std::nullopt;
    }
    return copy;
}

std::optional<CTGradient> CTGradient::removeColorStopAtPosition(double position) const
{
    CTGradient copy = *this;
    if (isNotFoundElement(copy.removeElementAtPosition(position))) {
        QCLOG(2, gradientNoStopAtPosition(position));
        return std::nullopt;
    }
    return copy;
}

std::optional<QColor> CTGradient::colorStopAtIndex(int index) const
{
    const Element *element = elementAtIndex(index);
    if (!element) {
        QCLOG(2, gradientIndexBeyondBounds(index));
        return std::nullopt;
    }
    return element->color();
}

CTGradient CTGradient::gradientWithBlendingMode(int mode) const
{
    CTGradient copy = *this;
    copy.setBlendingMode(mode);
    return copy;
}

CTGradient CTGradient::gradientWithAlphaComponent(double alpha) const
{
    // Checked once at the start, because addElement() would otherwise refuse stop after stop and
    // the result would be empty.
    if (std::isnan(alpha)) {
        QCLOG(2, QStringLiteral("Refused an alpha that is not a number"));
        return *this;
    }
    CTGradient gradient;
    for (Element element : m_elementList) {
        element.alpha = alpha;
        // Adding the stops again lets addElement() clamp the alpha, so 1.5 becomes 1.0. They
        // arrive in sorted order, so stops at equal positions keep their sequence.
        gradient.addElement(element);
    }
    return gradient;
}

// --- Keyed archive ---

void CTGradient::encodeWithCoder(QVariantMap &archive) const
{
    qint64 n = 0;
    for (const Element &element : m_elementList) {
        // The counter runs on across stops, and this order of the five values has to match the one
        // in which initWithCoder() reads them.
        for (double value : {element.red, element.green, element.blue, element.alpha, element.position})
            archive.insert(gradientArchiveValueKey(n++), value);
    }
    // The casts store both numbers as a 64-bit integer, one of the types
    // gradientIsArchivedInteger() accepts when reading.
    archive.insert(GradientElementCountKey, qint64(m_elementList.size()));
    archive.insert(GradientBlendingModeKey, qint64(m_blendingMode));
}

bool CTGradient::initWithCoder(const QVariantMap &archive, QString *error)
{
    // Logs the reason, hands it to the caller if a place for it was given, and returns false, so a
    // check can end the reading in one statement.
    const auto fail = [error](const QString &reason) {
        QCLOG(2, reason);
        if (error)
            *error = reason;
        return false;
    };
    // A missing key gives an invalid QVariant, which fails the type check, so an absent mode and
    // one of the wrong type are reported alike.
    const QVariant modeValue = archive.value(GradientBlendingModeKey);
    if (!gradientIsArchivedInteger(modeValue))
        return fail(QStringLiteral("The gradient archive has no whole-number \"%1\"").arg(GradientBlendingModeKey));
    const QVariant countValue = archive.value(GradientElementCountKey);
    if (!gradientIsArchivedInteger(countValue))
        return fail(QStringLiteral("The gradient archive has no whole-number \"%1\"").arg(GradientElementCountKey));
    // An unknown mode reads as linear, as setBlendingMode() takes it.
    const int mode = int(std::clamp<qlonglong>(modeValue.toLongLong(), std::numeric_limits<int>::min(),
                                               std::numeric_limits<int>::max()));
    // Dividing the archive's size avoids the overflow that multiplying a huge count by five could
    // cause. Two stops with count and mode make 12 entries, and 12 / 5 allows at most 2.
    const qlonglong count = countValue.toLongLong();
    // Every element needs its own five entries, so a count the archive cannot
    // hold is refused before anything is read.
    if (count < 0 || count > archive.size() / GradientArchivedValuesPerElement)
        return fail(QStringLiteral("The gradient archive counts %1 elements but does not hold them").arg(count));

    // Stops are gathered in a separate gradient, so a failure halfway leaves the current object as
    // it was.
    CTGradient read;
    for (qint64 e = 0; e < count; ++e) {
        double values[GradientArchivedValuesPerElement];
        for (int v = 0; v < GradientArchivedValuesPerElement; ++v) {
            // The alpha of the second stop, for example, is at 1 × 5 + 3, under the key "$8".
            const QString key = gradientArchiveValueKey(e * GradientArchivedValuesPerElement + v);
            const QVariant value = archive.value(key);
            if (!gradientIsArchivedNumber(value))
                return fail(QStringLiteral("The gradient archive's element %1 lacks a number at \"%2\"").arg(e).arg(key));
            values[v] = value.toDouble();
            // addElement() would drop such a stop with no more than a log entry, and the gradient
            // would load with fewer stops than the archive counts. Failing here prevents that.
            if (!std::isfinite(values[v]))
                return fail(QStringLiteral("The gradient archive's element %1 has a value that is not a number at \"%2\"")
                                .arg(e)
                                .arg(key));
        }
        // Archived stops pass through the same clamping and sorting as new ones, so an archive
        // that lists them out of order still gives a sorted list.
        read.addElement(gradientElement(values[0], values[1], values[2], values[3], values[4]));
    }
    read.setBlendingMode(mode);
    *this = read;
    return true;
}
