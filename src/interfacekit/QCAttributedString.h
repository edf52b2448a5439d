#pragma once

#include "interfacekit/QCShadow.h"
#include "interfacekit/QCTextAttributes.h"

#include <QColor>
#include <QFont>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QUrl>

#include <optional>

class QPainter;
class QTextLayout;

// A string styled for drawing: the kit's titles, badges and row texts.
//
// The string is cut into runs, each a range with attributes of its own
// (QCTextAttributes, every key optional). The public fields below are the
// string's base style: a key that a run leaves unset takes the base value when
// the text is measured or drawn, as a text document's default format does. A
// string made by one of the builders carries its style in the base and one run
// with no attributes, so callers may restyle it through the fields.
//
// The text is one paragraph: the paragraph style of the first run, where it
// has one, rules alignment, eliding and the first-line indent; else the base.
class QCAttributedString {
public:
    // A range of the string and the attributes over it. The runs of a string
    // follow each other without gaps from index 0 to the end; two neighbours
    // never carry equal attributes.
    struct Run {
        int start = 0;
        int length = 0;
        QCTextAttributes attributes;

        bool operator==(const Run &other) const = default;
    };

    QCAttributedString() = default;
    explicit QCAttributedString(const QString &string);

    // The string with a font and colour, truncated at the tail, left-aligned.
    static QCAttributedString attributedString(const QString &string, const QFont &font, const QColor &color);
    // The same with a line-break mode (how a line too long ends), left-aligned.
    static QCAttributedString attributedString(const QString &string, const QFont &font, const QColor &color,
                                               std::optional<Qt::TextElideMode> lineBreakMode);
    // The same with an alignment and, when given, a shadow. A line-break mode
    // or alignment of std::nullopt is left unset: the text is not elided (it
    // is clipped), and it is aligned left.
    static QCAttributedString attributedString(const QString &string, const QFont &font, const QColor &color,
                                               std::optional<Qt::TextElideMode> lineBreakMode,
                                               std::optional<Qt::Alignment> alignment,
                                               std::optional<QCShadow> shadow = std::nullopt);
    // The string with, over its whole length, each attribute that is given: a
    // link, a font, a colour, a paragraph style, and with `isUnderline` a
    // single underline. An empty link or an invalid colour counts as not given.
    static QCAttributedString enhancedString(const QString &string, const std::optional<QUrl> &link,
                                             const std::optional<QFont> &font, const std::optional<QColor> &color,
                                             const std::optional<QCTextAttributes::ParagraphStyle> &paragraphStyle,
                                             bool isUnderline);
    // The centred header of a panel (14 pt Arial, black, a white shadow one
    // point below); an empty string gives no text.
    static std::optional<QCAttributedString> panelHeaderAttributedString(const QString &string);

    const QString &string() const { return m_string; }
    bool isEmpty() const { return m_string.isEmpty(); }
    int length() const { return int(m_string.size()); }

    // The base style.
    QFont font;
    QColor color = Qt::black;
    Qt::TextElideMode elideMode = Qt::ElideRight;
    Qt::Alignment alignment = Qt::AlignLeft;
    // Indent of the first line, in points.
    double firstLineHeadIndent = 0.0;
    std::optional<QCShadow> shadow;

    const QList<Run> &runs() const { return m_runs; }
    // The attributes of the run holding the index (no key set for an index
    // outside the string).
    QCTextAttributes attributesAtIndex(int index) const;

    // Appends the string with exactly those attributes as a run of its own
    // (joined to the last run when that one has equal attributes). Earlier
    // runs keep theirs. An empty string changes nothing.
    void appendString(const QString &string, const QCTextAttributes &attributes);
    // Sets every key of `attributes` over each run's own attributes: a key
    // present in both takes the given value, the run's other keys stay. An
    // empty string changes nothing.
    void applyAttributesToFullRange(const QCTextAttributes &attributes);

    // The size of the string on one line.
    QSizeF size() const;
    // The height of the text laid out in one column of this width, without
    // padding, wrapping at word boundaries (a word longer than the column is
    // broken). A NaN or negative width counts as 0; an infinite one as no
    // limit. An empty string is 0 high.
    double heightWhenConstrainedToWidth(double width) const;
    // Draws the string on one line in the rectangle, vertically at the top,
    // elided as its line-break mode says when it does not fit.
    void drawInRect(QPainter *painter, const QRectF &rect) const;

    bool operator==(const QCAttributedString &other) const;

private:
    struct Paragraph {
        Qt::Alignment alignment;
        Qt::TextElideMode elideMode;
        double firstLineHeadIndent;
    };

    // Some run carries attributes of its own.
    bool hasRunAttributes() const;
    Paragraph paragraph() const;
    std::optional<QCShadow> shadowOf(const QCTextAttributes &attributes) const;
    // The runs as character formats over the base style.
    void applyFormats(QTextLayout &layout) const;
    // The piece from `from` of that length, with its runs and the base style.
    QCAttributedString substring(int from, int length) const;
    // The string with `cut` characters in the middle, head or tail (as the
    // mode says) replaced by an ellipsis.
    QCAttributedString elided(Qt::TextElideMode mode, int cut) const;
    double naturalWidth() const;
    void drawRunsInRect(QPainter *painter, const QRectF &rect) const;
    void drawPlainInRect(QPainter *painter, const QRectF &rect) const;

    QString m_string;
    QList<Run> m_runs;
};
