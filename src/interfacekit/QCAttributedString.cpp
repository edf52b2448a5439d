/*
 * Builds, measures and draws a string whose pieces may each have their own look. Text enters
 * through the constructor or appendString, which keep a list of ranges beside the characters; the
 * other methods read both and rely on the ranges covering the text without gaps. For measuring and
 * drawing, styled ranges become layout formats over the base fields, and paragraph settles
 * alignment, eliding and indent. Drawing splits in two: a string with no attributes in its ranges
 * goes straight to QPainter, the rest goes through QTextLayout, with eliding done by building
 * shortened copies.
 */
#include "interfacekit/QCAttributedString.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextCharFormat>
#include <QTextLayout>
#include <QTextOption>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// A width beyond any text's, for a column without a limit (QTextLayout keeps
// widths in fixed point, so infinity itself is no use).
constexpr double attributedStringUnlimitedWidth = 1.0e6;

// The text as QTextLayout should see it: line feeds, lone carriage returns and
// paragraph separators break the line as the line separator does; the carriage
// return of a CR LF pair takes no room, so the pair breaks once. Indexes stay.
QString attributedStringLayoutText(const QString &string)
{
    QString text = string;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t unit = text.at(i).unicode();
        // The pair must be tested before the lone return, or it would become two separators and
        // break twice. "a\r\nb" turns into a, U+200B, U+2028, b: still four units, so a run that
        // starts at 3 still covers the b.
        if (unit == u'\r' && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n'))
            text[i] = QChar(0x200B);
        else if (unit == u'\n' || unit == u'\r' || unit == 0x2029)
            text[i] = QChar::LineSeparator;
    }
    return text;
}

// Lays the whole of the layout's text out on one line and answers it
// (invalid for an empty text).
QTextLine attributedStringSingleLine(QTextLayout &layout)
{
    // The returned line is a handle into the layout's own data, so the caller must keep the layout
    // alive while reading from it. Asking for as many columns as there are characters sets no
    // width limit, so nothing wraps for lack of room.
    layout.beginLayout();
    QTextLine line = layout.createLine();
    if (line.isValid())
        line.setNumColumns(int(layout.text().size()));
    layout.endLayout();
    return line;
}

// The width the text has on one line (line separators aside).
double attributedStringOneLineWidth(QTextLayout &layout)
{
    double width = 0.0;
    layout.beginLayout();
    // The width is too great for wrapping, so each pass runs up to the next separator and the
    // widest piece wins: "ab" and "abcd" on two lines give the width of "abcd".
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(attributedStringUnlimitedWidth);
        width = std::max(width, line.naturalTextWidth());
    }
    layout.endLayout();
    return width;
}

} // namespace

QCAttributedString::QCAttributedString(const QString &string)
    : m_string(string)
{
    // An empty string gets no run, so an empty run list and an empty text go together; paragraph
    // and applyAttributesToFullRange test the list alone.
    if (!m_string.isEmpty())
        m_runs.append(Run {0, length(), {}});
}

QCAttributedString QCAttributedString::attributedString(const QString &string, const QFont &font, const QColor &color)
{
    return attributedString(string, font, color, Qt::ElideRight, Qt::AlignLeft);
}

QCAttributedString QCAttributedString::attributedString(const QString &string, const QFont &font, const QColor &color,
                                                        std::optional<Qt::TextElideMode> lineBreakMode)
{
    return attributedString(string, font, color, lineBreakMode, Qt::AlignLeft);
}

QCAttributedString QCAttributedString::attributedString(const QString &string, const QFont &font, const QColor &color,
                                                        std::optional<Qt::TextElideMode> lineBreakMode,
                                                        std::optional<Qt::Alignment> alignment,
                                                        std::optional<QCShadow> shadow)
{
    QCAttributedString result(string);
    result.font = font;
    result.color = color;
    // An unset mode turns eliding off here, while the overload without a mode parameter passes
    // ElideRight explicitly.
    result.elideMode = lineBreakMode.value_or(Qt::ElideNone);
    result.alignment = alignment.value_or(Qt::AlignLeft);
    result.shadow = shadow;
    return result;
}

QCAttributedString QCAttributedString::enhancedString(const QString &string, const std::optional<QUrl> &link,
                                                      const std::optional<QFont> &font,
                                                      const std::optional<QColor> &color,
                                                      const std::optional<QCTextAttributes::ParagraphStyle> &paragraphStyle,
                                                      bool isUnderline)
{
    QCTextAttributes attributes;
    if (link && !link->isEmpty())
        attributes.link = link;
    attributes.font = font;
    if (color && color->isValid())
        attributes.foregroundColor = color;
    attributes.paragraphStyle = paragraphStyle;
    if (isUnderline)
        attributes.underlineStyle = QCTextAttributes::UnderlineStyleSingle;
    // The base fields keep their defaults and the whole style sits in the run, so changing a field
    // later affects only the keys left unset here. An empty string leaves no run, and the
    // attributes are dropped with it.
    QCAttributedString result;
    result.appendString(string, attributes);
    return result;
}

std::optional<QCAttributedString> QCAttributedString::panelHeaderAttributedString(const QString &string)
{
    if (string.isEmpty())
        return std::nullopt;
    QFont font(QStringLiteral("Arial"));
    font.setPointSizeF(14.0);
    return attributedString(string, font, Qt::black, Qt::ElideRight, Qt::AlignHCenter,
                            QCShadow::shadowWithColor(Qt::white, QPointF(0.0, 1.0), 0.0));
}

QCTextAttributes QCAttributedString::attributesAtIndex(int index) const
{
    // Ranges are half open: with runs {0, 3} and {3, 2}, index 3 belongs to the second and index 5
    // to none.
    for (const Run &run : m_runs) {
        if (index >= run.start && index < run.start + run.length)
            return run.attributes;
    }
    return {};
}

void QCAttributedString::appendString(const QString &string, const QCTextAttributes &attributes)
{
    if (string.isEmpty())
        return;
    // Read before the text grows, because the old length is where the new run begins: "cde" after
    // "ab" gives a run at 2 of length 3.
    const int start = length();
    m_string += string;
    if (!m_runs.isEmpty() && m_runs.last().attributes == attributes)
        m_runs.last().length += int(string.size());
    else
        m_runs.append(Run {start, int(string.size()), attributes});
}

void QCAttributedString::applyAttributesToFullRange(const QCTextAttributes &attributes)
{
    if (m_runs.isEmpty() || attributes.isEmpty())
        return;
    QList<Run> runs;
    // Works on a copy of each run, since overwriting a key can make neighbours equal. Runs {0, 3}
    // and {3, 2} that differ only in colour become {0, 5} once one colour is set over both; as
    // runs have no gaps, adding the length is enough.
    for (Run run : std::as_const(m_runs)) {
        run.attributes.setAttributes(attributes);
        // Runs that now carry the same attributes become one.
        if (!runs.isEmpty() && runs.last().attributes == run.attributes)
            runs.last().length += run.length;
        else
            runs.append(run);
    }
    m_runs = runs;
}

bool QCAttributedString::hasRunAttributes() const
{
    // Decides between the plain and the layout path in size and drawInRect; it is false for an
    // empty string, which has no runs.
    return std::any_of(m_runs.cbegin(), m_runs.cend(), [](const Run &run) { return !run.attributes.isEmpty(); });
}

QCAttributedString::Paragraph QCAttributedString::paragraph() const
{
    Paragraph result {alignment, elideMode, firstLineHeadIndent};
    if (!m_runs.isEmpty() && m_runs.first().attributes.paragraphStyle) {
        const QCTextAttributes::ParagraphStyle &style = *m_runs.first().attributes.paragraphStyle;
        result.alignment = style.alignment.value_or(result.alignment);
        result.elideMode = style.lineBreakMode.value_or(result.elideMode);
        // The indent is a plain number with no unset state, so a paragraph style on the first run
        // replaces the base indent even when it leaves alignment and eliding to the base.
        result.firstLineHeadIndent = style.firstLineHeadIndent;
    }
    // A NaN would spread through every width and position computed from the indent.
    if (std::isnan(result.firstLineHeadIndent))
        result.firstLineHeadIndent = 0.0;
    return result;
}

std::optional<QCShadow> QCAttributedString::shadowOf(const QCTextAttributes &attributes) const
{
    // A run's shadow replaces the base one as a whole; colour and offset are not mixed between the
    // two.
    return attributes.shadow ? attributes.shadow : shadow;
}

void QCAttributedString::applyFormats(QTextLayout &layout) const
{
    QList<QTextLayout::FormatRange> formats;
    // The ranges are indexes into m_string, so the layout must hold that text or the same-length
    // one from attributedStringLayoutText.
    for (const Run &run : m_runs)
        formats.append({run.start, run.length, run.attributes.charFormat(font, color)});
    layout.setFormats(formats);
}

QCAttributedString QCAttributedString::substring(int from, int count) const
{
    QCAttributedString result;
    result.font = font;
    result.color = color;
    result.elideMode = elideMode;
    result.alignment = alignment;
    result.firstLineHeadIndent = firstLineHeadIndent;
    result.shadow = shadow;
    const int end = std::min(length(), from + count);
    // Each run is cut to the wanted span, and appendString numbers the pieces anew from 0. With
    // runs {0, 4} and {4, 6}, taking 5 characters from 2 gives {0, 2} and {2, 3}. Runs outside the
    // span have start >= stop and are skipped.
    for (const Run &run : m_runs) {
        const int start = std::max(from, run.start);
        const int stop = std::min(end, run.start + run.length);
        if (start < stop)
            result.appendString(m_string.mid(start, stop - start), run.attributes);
    }
    return result;
}

QCAttributedString QCAttributedString::elided(Qt::TextElideMode mode, int cut) const
{
    const QString ellipsis(QChar(0x2026));
    const int kept = length() - cut;
    // Splits what is kept around the gap. For 10 characters with 3 cut, 7 are kept: ElideRight has
    // head 7, ElideMiddle has head 4 and a tail from 7, ElideLeft has head 0 and a tail from 3.
    int head = 0;
    if (mode == Qt::ElideRight)
        head = kept;
    else if (mode == Qt::ElideMiddle)
        head = (kept + 1) / 2;
    // Never split a surrogate pair.
    if (head > 0 && head < length() && m_string.at(head).isLowSurrogate())
        --head;
    int tailStart = head + cut;
    if (tailStart > 0 && tailStart < length() && m_string.at(tailStart).isLowSurrogate())
        ++tailStart;
    QCAttributedString result = substring(0, head);
    // The ellipsis looks like the character it stands next to.
    const int neighbour = head > 0 ? head - 1 : std::min(tailStart, length() - 1);
    result.appendString(ellipsis, attributesAtIndex(neighbour));
    const QCAttributedString tail = substring(tailStart, length() - tailStart);
    // Going through appendString places the tail's runs behind the ellipsis and joins the first
    // one to it when their attributes match, so neighbours stay distinct.
    for (const Run &run : tail.m_runs)
        result.appendString(tail.m_string.mid(run.start, run.length), run.attributes);
    // The paragraph style stays that of the whole string.
    if (!m_runs.isEmpty() && !result.m_runs.isEmpty())
        result.m_runs.first().attributes.paragraphStyle = m_runs.first().attributes.paragraphStyle;
    return result;
}

double QCAttributedString::naturalWidth() const
{
    // The first-line indent is not part of this width; drawRunsInRect takes it off the available
    // room instead.
    QTextLayout layout(attributedStringLayoutText(m_string), font);
    applyFormats(layout);
    return attributedStringOneLineWidth(layout);
}

QSizeF QCAttributedString::size() const
{
    const double indent = paragraph().firstLineHeadIndent;
    // Without run attributes the base font alone decides the size, so no layout is needed. An
    // empty string also ends here and is still one line high, unlike in
    // heightWhenConstrainedToWidth.
    if (!hasRunAttributes()) {
        const QFontMetricsF metrics(font);
        return QSizeF(metrics.horizontalAdvance(m_string) + indent, metrics.height());
    }
    QTextLayout layout(m_string, font);
    applyFormats(layout);
    const QTextLine line = attributedStringSingleLine(layout);
    if (!line.isValid())
        return QSizeF(indent, QFontMetricsF(font).height());
    return QSizeF(line.naturalTextWidth() + indent, line.ascent() + line.descent());
}

double QCAttributedString::heightWhenConstrainedToWidth(double width) const
{
    if (m_string.isEmpty())
        return 0.0;
    // This must come before the upper limit: std::min with a NaN as its first argument returns the
    // NaN.
    if (std::isnan(width) || width < 0.0)
        width = 0.0;
    width = std::min(width, attributedStringUnlimitedWidth);
    const double indent = paragraph().firstLineHeadIndent;
    QTextLayout layout(attributedStringLayoutText(m_string), font);
    applyFormats(layout);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    double height = 0.0;
    bool first = true;
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        // Only the first line is narrowed and shifted. With width 100 and indent 20 it gets 80 at
        // x = 20, and later lines get 100 at x = 0; an indent wider than the column leaves width
        // 0, not a negative one.
        const double lineIndent = first ? indent : 0.0;
        line.setLineWidth(std::max(0.0, width - lineIndent));
        line.setPosition(QPointF(lineIndent, height));
        height += line.height();
        first = false;
    }
    layout.endLayout();
    // Rounded up so that a height in whole units does not cut into the last line: 33.2 gives 34.
    return std::ceil(height);
}

void QCAttributedString::drawInRect(QPainter *painter, const QRectF &rect) const
{
    // Written as a negated comparison so that a NaN size is turned away too, since every
    // comparison with NaN is false.
    if (!painter || m_string.isEmpty() || !(rect.width() > 0) || !(rect.height() > 0))
        return;
    if (hasRunAttributes())
        drawRunsInRect(painter, rect);
    else
        drawPlainInRect(painter, rect);
}

void QCAttributedString::drawPlainInRect(QPainter *painter, const QRectF &rect) const
{
    // Reads the base fields directly instead of paragraph, because this path is taken only when no
    // run has attributes of its own.
    const QRectF area = rect.adjusted(firstLineHeadIndent, 0, 0, 0);
    const QFontMetricsF metrics(font);
    const QString shown = metrics.elidedText(m_string, elideMode, std::max(0.0, area.width()));
    painter->save();
    painter->setFont(font);
    const Qt::Alignment flags = (alignment & Qt::AlignHorizontal_Mask) | Qt::AlignTop;
    // The shadow goes first so that the text covers it where they overlap; it uses the same elided
    // text, moved by the offset.
    if (shadow) {
        painter->setPen(shadow->color);
        painter->drawText(area.translated(shadow->offset), int(flags), shown);
    }
    painter->setPen(color);
    painter->drawText(area, int(flags), shown);
    painter->restore();
}

void QCAttributedString::drawRunsInRect(QPainter *painter, const QRectF &rect) const
{
    const Paragraph style = paragraph();
    const QRectF area = rect.adjusted(style.firstLineHeadIndent, 0, 0, 0);
    const double room = std::max(0.0, area.width());

    // Eliding takes out the fewest characters for the rest and the ellipsis
    // to fit (the width shrinks as more go, so halving finds the count);
    // without eliding the line is clipped to the rectangle.
    QCAttributedString shown = *this;
    if (style.elideMode != Qt::ElideNone && naturalWidth() > room) {
        // At least one character must go, as the full text was just found too wide. If 10
        // characters fit once 3 are cut, the tries are 5 (fits), 3 (fits) and 2 (too wide), ending
        // at 3. When nothing fits, most stays at the full length and only the ellipsis remains.
        int fewest = 1;
        int most = length();
        while (fewest < most) {
            const int cut = fewest + (most - fewest) / 2;
            if (elided(style.elideMode, cut).naturalWidth() <= room)
                most = cut;
            else
                fewest = cut + 1;
        }
        shown = elided(style.elideMode, most);
    }

    QTextLayout layout(shown.m_string, font);
    shown.applyFormats(layout);
    const QTextLine line = attributedStringSingleLine(layout);
    if (!line.isValid())
        return;
    double x = area.left();
    // With room 100 and text 60 the slack is 40: centred text moves by 20, right-aligned text by
    // 40. Without eliding it can be negative: centred text of 140 starts 20 left of the area.
    const double slack = room - line.naturalTextWidth();
    if (style.alignment & Qt::AlignHCenter)
        x += slack / 2.0;
    else if (style.alignment & Qt::AlignRight)
        x += slack;
    const QPointF origin(x, area.top());

    painter->save();
    // Intersecting keeps a clip the painter already has; the shadows below are clipped along with
    // the text.
    if (style.elideMode == Qt::ElideNone)
        painter->setClipRect(rect, Qt::IntersectClip);

    // The shadows first, one pass per offset: the runs with a shadow of that
    // offset in the shadow's colour, the others not at all.
    QList<QPointF> offsets;
    for (const Run &run : shown.m_runs) {
        const std::optional<QCShadow> runShadow = shown.shadowOf(run.attributes);
        if (runShadow && !offsets.contains(runShadow->offset))
            offsets.append(runShadow->offset);
    }
    for (const QPointF &offset : std::as_const(offsets)) {
        QList<QTextLayout::FormatRange> shadowFormats;
        for (const Run &run : shown.m_runs) {
            QTextCharFormat format = run.attributes.charFormat(font, color);
            const std::optional<QCShadow> runShadow = shown.shadowOf(run.attributes);
            // Runs without this shadow are painted transparent rather than left out, because they
            // must still take up their width for the others to land under their text. The
            // underline colour is set as well, or an underline with a colour of its own would show
            // in the pass.
            const QColor paint = runShadow && runShadow->offset == offset ? runShadow->color : QColor(Qt::transparent);
            format.setForeground(paint);
            format.setUnderlineColor(paint);
            shadowFormats.append({run.start, run.length, format});
        }
        QTextLayout shadowLayout(shown.m_string, font);
        shadowLayout.setFormats(shadowFormats);
        // Called for its effect only: a layout has nothing to draw until its line has been
        // created.
        attributedStringSingleLine(shadowLayout);
        shadowLayout.draw(painter, origin + offset);
    }
    // Drawn after all the passes, so that no run's shadow falls over a neighbour's text.
    layout.draw(painter, origin);
    painter->restore();
}

bool QCAttributedString::operator==(const QCAttributedString &other) const
{
    // Compares how the style is stored, not how it looks: a font held in the base and the same
    // font held in a run make two strings unequal.
    return m_string == other.m_string && m_runs == other.m_runs && font == other.font && color == other.color
        && elideMode == other.elideMode && alignment == other.alignment
        && firstLineHeadIndent == other.firstLineHeadIndent && shadow == other.shadow;
}
