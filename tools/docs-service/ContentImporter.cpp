/*
 * Turns an upload's bytes into one stored form picked by the item's kind: HTML, CSV or plain text.
 * storedForm() is the way in. It tests the bytes for NULs and known markers, then hands RTF to
 * rtfText(), tries spreadsheet text as a workbook with spreadsheetMlCsv(), and picks slide text
 * out with slidesOf(). The workbook and slide readers return an empty result when they find
 * nothing, which makes storedForm() fall through to its next choice, at last a note of the size.
 * Nothing is kept between calls.
 */
#include "docs-service/ContentImporter.h"

#include "docs-service/SampleContent.h"

#include <QRegularExpression>
#include <QStringList>
#include <QXmlStreamReader>

#include <cctype>

namespace {
// A single NUL byte marks the upload as binary. Empty input counts as text, while UTF-16 text with
// Latin letters does not, since those letters carry a zero byte each.
bool isText(const QByteArray &bytes)
{
    return !bytes.contains('\0');
}

bool isRtf(const QByteArray &bytes)
{
    return bytes.trimmed().startsWith("{\\rtf");
}

// Quotes a cell only when it holds a comma, a quote mark or a line feed, doubling the quote marks
// inside first. So 5" pipe, steel becomes "5"" pipe, steel", and plain text goes out unchanged.
QByteArray csvCell(const QString &cell)
{
    QString value = cell;
    if (value.contains(QLatin1Char(',')) || value.contains(QLatin1Char('"')) || value.contains(QLatin1Char('\n'))) {
        value.replace(QLatin1String("\""), QLatin1String("\"\""));
        value = QLatin1Char('"') + value + QLatin1Char('"');
    }
    return value.toUtf8();
}

// The paragraphs of each slide of the service's slide HTML ("<div class="slide">...<p>text</p></div>").
QStringList slidesOf(const QByteArray &html)
{
    // The lazy group ends at the first closing div tag, so a slide is taken to hold no div of its
    // own.
    static const QRegularExpression slide(QStringLiteral("<div class=\"slide\">(.*?)</div>"),
                                          QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression paragraph(QStringLiteral("<p>(.*?)</p>"), QRegularExpression::DotMatchesEverythingOption);
    QStringList slides;
    const QString text = QString::fromUtf8(html);
    for (auto it = slide.globalMatch(text); it.hasNext();) {
        QStringList lines;
        const QString body = it.next().captured(1);
        for (auto p = paragraph.globalMatch(body); p.hasNext();)
            lines.append(SampleContent::plainText(p.next().captured(1).toUtf8()));
        // A slide without paragraphs still adds an empty entry, which keeps the number and order
        // of the slides.
        slides.append(lines.join(QLatin1Char('\n')));
    }
    return slides;
}
} // namespace

// Reads the RTF in one pass over its bytes, with depth counting open braces and skipUntil marking
// a group whose text is dropped. Escaped bytes gather in pending and must be flushed before any
// other text is added, or characters would come out in the wrong order.
QString ContentImporter::rtfText(const QByteArray &rtf)
{
    static const QByteArrayList skippedGroups = {"fonttbl", "colortbl", "stylesheet", "info", "pict", "header", "footer"};
    QString text;
    QByteArray pending;  // bytes of \'hh escapes, decoded as Latin-1 together
    const auto flush = [&] {
        text += QString::fromLatin1(pending);
        pending.clear();
    };
    int depth = 0;
    int skipUntil = -1;  // inside a skipped group: the depth it closes at
    qsizetype i = 0;
    while (i < rtf.size()) {
        const char c = rtf.at(i);
        if (c == '{') {
            ++depth;
            ++i;
            continue;
        }
        if (c == '}') {
            // The test comes before the decrement because skipUntil holds the depth inside the
            // group. In {\rtf1{\fonttbl x}Hi} the word fonttbl is met at depth 2, the brace after
            // x is also read at depth 2 and ends the skip, and Hi is kept.
            if (depth == skipUntil)
                skipUntil = -1;
            --depth;
            ++i;
            continue;
        }
        // Raw line breaks in RTF only wrap the source; paragraph breaks come from the control
        // words par and line below.
        if (c == '\r' || c == '\n') {
            ++i;
            continue;
        }
        if (c != '\\') {
            if (skipUntil < 0) {
                flush();
                text += QLatin1Char(c);
            }
            ++i;
            continue;
        }
        // A control symbol or word.
        if (i + 1 >= rtf.size())
            break;
        const char next = rtf.at(i + 1);
        if (next == '\\' || next == '{' || next == '}') {
            if (skipUntil < 0) {
                flush();
                text += QLatin1Char(next);
            }
            i += 2;
            continue;
        }
        if (next == '\'') {
            bool ok = false;
            // \'e9 gives 0xE9, an e with acute accent in Latin-1. The step of 4 covers the
            // backslash, the quote and two digits, even when the digits are not valid hex.
            const int value = rtf.mid(i + 2, 2).toInt(&ok, 16);
            if (ok && skipUntil < 0)
                pending += char(value);
            i += 4;
            continue;
        }
        // \* marks a destination that a reader may ignore if it does not know it, so the rest of
        // the group is dropped. A skip already running from an outer group is left alone, or it
        // would end too early.
        if (next == '*') {
            if (skipUntil < 0)
                skipUntil = depth;
            i += 2;
            continue;
        }
        qsizetype end = i + 1;
        while (end < rtf.size() && std::isalpha(static_cast<unsigned char>(rtf.at(end))))
            ++end;
        const QByteArray word = rtf.mid(i + 1, end - i - 1);
        qsizetype numberEnd = end;
        if (numberEnd < rtf.size() && rtf.at(numberEnd) == '-')
            ++numberEnd;
        while (numberEnd < rtf.size() && std::isdigit(static_cast<unsigned char>(rtf.at(numberEnd))))
            ++numberEnd;
        const QByteArray parameter = rtf.mid(end, numberEnd - end);
        i = numberEnd;
        if (i < rtf.size() && rtf.at(i) == ' ')
            ++i;  // the delimiter belongs to the word
        if (word.isEmpty()) {
            ++i;  // an unknown control symbol
            continue;
        }
        if (skippedGroups.contains(word) && skipUntil < 0) {
            skipUntil = depth;
            continue;
        }
        // Words inside a skipped group are parsed only to get past them. Outside one, words not
        // named below, such as formatting, are dropped without adding text.
        if (skipUntil >= 0)
            continue;
        if (word == "par" || word == "line") {
            flush();
            text += QLatin1Char('\n');
        } else if (word == "tab") {
            flush();
            text += QLatin1Char('\t');
        } else if (word == "u") {
            flush();
            // RTF writes the UTF-16 unit as a signed 16-bit number, so units above 32767 arrive
            // negative: -10179 becomes 55357, the high surrogate 0xD83D. The two halves of a pair
            // are added one after the other and form one character.
            text += QChar(ushort(parameter.toShort()));
            if (i < rtf.size() && rtf.at(i) == '?')
                ++i;  // the stand-in for readers without Unicode
        }
    }
    flush();
    return text.trimmed();
}

// Collects each Data element as a cell and writes the row out when its end tag is met. Elements
// outside the SpreadsheetML namespace are passed over, so other XML gives no Workbook and hence an
// empty result.
QByteArray ContentImporter::spreadsheetMlCsv(const QByteArray &xml)
{
    static const QString ns = QStringLiteral("urn:schemas-microsoft-com:office:spreadsheet");
    QXmlStreamReader reader(xml);
    QByteArray csv;
    QList<QByteArray> row;
    bool inSheet = false;
    bool sawWorkbook = false;
    while (!reader.atEnd()) {
        const auto token = reader.readNext();
        if (token == QXmlStreamReader::StartElement && reader.namespaceUri() == ns) {
            if (reader.name() == QLatin1String("Workbook"))
                sawWorkbook = true;
            else if (reader.name() == QLatin1String("Worksheet"))
                inSheet = true;
            else if (inSheet && reader.name() == QLatin1String("Row"))
                row.clear();
            else if (inSheet && reader.name() == QLatin1String("Data"))
                row.append(csvCell(reader.readElementText(QXmlStreamReader::IncludeChildElements)));
        } else if (token == QXmlStreamReader::EndElement && reader.namespaceUri() == ns) {
            if (inSheet && reader.name() == QLatin1String("Row"))
                csv += row.join(',') + '\n';
            else if (reader.name() == QLatin1String("Worksheet"))
                break;  // the first sheet only
        }
    }
    // Reading stops at the end of the first sheet, so an XML error counts only if it was met
    // before that point. Text that is not XML at all ends here too, with a reader error.
    return sawWorkbook && !reader.hasError() ? csv : QByteArray();
}

QByteArray ContentImporter::storedForm(const QString &kind, const QString &mimeType, const QByteArray &bytes)
{
    const bool text = isText(bytes);
    if (kind == QLatin1String("document")) {
        // This comes before the text test matters, so HTML is stored byte for byte whatever it
        // contains.
        if (mimeType == QLatin1String("text/html"))
            return bytes;
        // RTF is known by its opening bytes and tested before the plain text type, so RTF sent as
        // text/plain is parsed rather than stored with its control words showing.
        if (text && isRtf(bytes))
            return SampleContent::documentHtml(QString(), rtfText(bytes).split(QLatin1Char('\n')));
        if (text && (mimeType == QLatin1String("text/plain") || mimeType.contains(QLatin1String("rtf"))))
            return SampleContent::documentHtml(QString(), QString::fromUtf8(bytes).split(QLatin1Char('\n')));
        return SampleContent::documentHtml(QString(), {QStringLiteral("Imported document (%1 bytes)").arg(bytes.size())});
    }
    if (kind == QLatin1String("spreadsheet")) {
        if (text && mimeType == QLatin1String("text/csv"))
            return bytes;
        if (text && mimeType == QLatin1String("text/tab-separated-values"))
            return QByteArray(bytes).replace('\t', ',');
        if (text) {
            // The MIME type is not consulted here: any text that is not CSV or TSV by type is
            // tried as a workbook.
            const QByteArray csv = spreadsheetMlCsv(bytes);
            if (!csv.isEmpty())
                return csv;
        }
        return "Imported spreadsheet," + QByteArray::number(bytes.size()) + " bytes\n";
    }
    // Any kind other than document and spreadsheet ends up here and is treated as a presentation.
    if (text && bytes.contains("<div class=\"slide\">")) {
        const QStringList slides = slidesOf(bytes);
        if (!slides.isEmpty())
            return slides.join(QStringLiteral("\n\n")).toUtf8();
    }
    if (text && mimeType.startsWith(QLatin1String("text/")))
        return bytes;
    return "Imported presentation\n\n" + QByteArray::number(bytes.size()) + " bytes";
}
