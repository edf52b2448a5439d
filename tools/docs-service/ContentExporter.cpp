/*
 * Converts stored content into a download format. Documents are read as HTML, spreadsheets as CSV
 * and presentations as text whose slides are parted by blank lines. supports tells which pairs of
 * kind and format exist, isStoredForm which of them exportAs returns unchanged, and
 * beginningSuffices whether the first part of the content is enough. No state is kept between
 * calls, so they need no fixed order.
 */
#include "docs-service/ContentExporter.h"

#include "docs-service/DocsItem.h"
#include "docs-service/SampleContent.h"

#include <QStringList>

namespace {
// Empty lines are skipped, so a final line break adds no empty row.
QStringList csvRows(const QByteArray &csv)
{
    return QString::fromUtf8(csv).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Walks the row once, with quoted telling whether a comma separates cells or belongs to the text.
// For example a,"b ""c"", d" gives two cells: a and b "c", d.
QStringList csvCells(const QString &row)
{
    QStringList cells;
    QString cell;
    bool quoted = false;
    for (qsizetype i = 0; i < row.size(); ++i) {
        const QChar c = row.at(i);
        if (quoted) {
            // This test must come before the one for a single quote: a doubled quote stands for
            // one quote character, and the extra step skips its second half so that it does not
            // close the cell.
            if (c == QLatin1Char('"') && i + 1 < row.size() && row.at(i + 1) == QLatin1Char('"')) {
                cell += c;
                ++i;
            } else if (c == QLatin1Char('"')) {
                quoted = false;
            } else {
                cell += c;
            }
        } else if (c == QLatin1Char('"')) {
            quoted = true;
        } else if (c == QLatin1Char(',')) {
            cells.append(cell);
            // Outside quotes a carriage return is dropped further down, since rows are split at
            // the line feed alone and a CRLF file leaves one at the end of each row.
            cell.clear();
        } else if (c != QLatin1Char('\r')) {
            cell += c;
        }
    }
    // The last cell has no comma after it, so it is added here. A row ending in a comma therefore
    // gets an empty last cell.
    cells.append(cell);
    return cells;
}

QByteArray spreadsheetHtml(const QString &title, const QByteArray &csv)
{
    QString html = QStringLiteral("<html><head><meta charset=\"utf-8\"><title>%1</title></head><body><table>").arg(title.toHtmlEscaped());
    for (const QString &row : csvRows(csv)) {
        html += QStringLiteral("<tr>");
        for (const QString &cell : csvCells(row))
            html += QStringLiteral("<td>%1</td>").arg(cell.toHtmlEscaped());
        html += QStringLiteral("</tr>");
    }
    return (html + QStringLiteral("</table></body></html>")).toUtf8();
}

// Writes the cells as a SpreadsheetML workbook. Each is typed String, so 3.50 keeps its zero and
// is not read as a number. The entities toHtmlEscaped produces are also predefined in XML, so the
// same helper serves here.
QByteArray spreadsheetXml(const QByteArray &csv)
{
    QString xml = QStringLiteral("<?xml version=\"1.0\"?>\n<?mso-application progid=\"Excel.Sheet\"?>\n"
                                 "<Workbook xmlns=\"urn:schemas-microsoft-com:office:spreadsheet\" "
                                 "xmlns:ss=\"urn:schemas-microsoft-com:office:spreadsheet\">"
                                 "<Worksheet ss:Name=\"Sheet1\"><Table>");
    for (const QString &row : csvRows(csv)) {
        xml += QStringLiteral("<Row>");
        for (const QString &cell : csvCells(row))
            xml += QStringLiteral("<Cell><Data ss:Type=\"String\">%1</Data></Cell>").arg(cell.toHtmlEscaped());
        xml += QStringLiteral("</Row>");
    }
    return (xml + QStringLiteral("</Table></Worksheet></Workbook>\n")).toUtf8();
}

QByteArray rtf(const QString &text)
{
    QByteArray out = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Helvetica;}}\\f0\\fs24 ";
    for (QChar c : text) {
        // Non-ASCII text is written as a signed 16-bit decimal, as RTF expects: U+00E9 gives 233,
        // U+FFFD gives 65533 - 65536 = -3. The question mark after it is what readers without
        // Unicode support show. A character beyond U+FFFF is two units here and so gives two such
        // numbers.
        const ushort u = c.unicode();
        if (c == QLatin1Char('\n'))
            out += "\\par\n";
        else if (c == QLatin1Char('\\') || c == QLatin1Char('{') || c == QLatin1Char('}'))
            out += '\\' + QByteArray(1, char(u));
        else if (u < 0x80)
            out += char(u);
        else
            out += "\\u" + QByteArray::number(qint16(u)) + '?';
    }
    return out + "}\n";
}

QStringList presentationSlides(const QByteArray &content)
{
    return QString::fromUtf8(content).split(QStringLiteral("\n\n"), Qt::SkipEmptyParts);
}

// The lines a pdf export shows the start of (SampleContent::pdf draws the first pdfLineLimit).
constexpr int pdfLineLimit = 50;

// Has to split content the same way as the pdf branches of exportAs, because beginningSuffices
// counts these lines to predict what the pdf will show. An unknown kind has no lines.
QStringList pdfLines(const DocsItem &item, const QByteArray &content)
{
    if (item.kind == QLatin1String("document"))
        return SampleContent::plainText(content).split(QLatin1Char('\n'));
    if (item.kind == QLatin1String("spreadsheet"))
        return csvRows(content);
    if (item.kind == QLatin1String("presentation"))
        return presentationSlides(content);
    return QStringList();
}

QByteArray presentationHtml(const QString &title, const QStringList &slides)
{
    QString html = QStringLiteral("<html><head><meta charset=\"utf-8\"><title>%1</title></head><body>").arg(title.toHtmlEscaped());
    int number = 0;
    // The number is filled in first and the slide text last, so a percent sign with a digit inside
    // a slide is not taken for a placeholder.
    for (const QString &slide : slides)
        html += QStringLiteral("<div class=\"slide\"><h2>Slide %1</h2><p>%2</p></div>").arg(++number).arg(slide.toHtmlEscaped());
    return (html + QStringLiteral("</body></html>")).toUtf8();
}
} // namespace

// The lists mirror the branches of exportAs; a format added to one needs adding to the other, or
// it is refused here or comes out empty there.
bool ContentExporter::supports(const QString &kind, const QString &format)
{
    static const QStringList document = {QStringLiteral("pdf"), QStringLiteral("html"), QStringLiteral("zip"),
                                         QStringLiteral("doc"), QStringLiteral("txt"), QStringLiteral("rtf")};
    static const QStringList spreadsheet = {QStringLiteral("pdf"), QStringLiteral("html"), QStringLiteral("xls"),
                                            QStringLiteral("csv")};
    static const QStringList presentation = {QStringLiteral("pdf"), QStringLiteral("html"), QStringLiteral("ppt"),
                                             QStringLiteral("pps")};
    if (kind == QLatin1String("document"))
        return document.contains(format);
    if (kind == QLatin1String("spreadsheet"))
        return spreadsheet.contains(format);
    if (kind == QLatin1String("presentation"))
        return presentation.contains(format);
    return false;
}

// On true the stored bytes can be served as they are, and mimeType, which must not be null then,
// is set. On false it is left alone.
bool ContentExporter::isStoredForm(const QString &kind, const QString &format, QByteArray *mimeType)
{
    if (kind == QLatin1String("document") && format == QLatin1String("html")) {
        *mimeType = "text/html";
        return true;
    }
    if (kind == QLatin1String("spreadsheet") && format == QLatin1String("csv")) {
        *mimeType = "text/csv";
        return true;
    }
    return false;
}

// With 51 lines only the last can be cut short, and it is not drawn. With exactly 50 the cut could
// fall in a drawn line, so the answer is false and more content is needed.
bool ContentExporter::beginningSuffices(const DocsItem &item, const QByteArray &beginning, const QString &format)
{
    // More lines than are drawn: the drawn ones are complete, whatever follows.
    return format == QLatin1String("pdf") && pdfLines(item, beginning).size() > pdfLineLimit;
}

// Picks the conversion by kind, then by format. A pair without a branch leaves the result's bytes
// and type unset, so callers should ask supports first.
ContentExporter::Result ContentExporter::exportAs(const DocsItem &item, const QByteArray &content, const QString &format)
{
    Result result;
    if (item.kind == QLatin1String("document")) {
        const QString text = SampleContent::plainText(content);
        if (format == QLatin1String("html")) {
            result.bytes = content;
            result.mimeType = "text/html";
        } else if (format == QLatin1String("txt")) {
            result.bytes = text.toUtf8();
            result.mimeType = "text/plain";
        } else if (format == QLatin1String("pdf")) {
            result.bytes = SampleContent::pdf(item.title, text.split(QLatin1Char('\n')));
            result.mimeType = "application/pdf";
        } else if (format == QLatin1String("zip")) {
            QByteArray html = content;
            // The archive always includes this picture, so a page that does not mention it gets a
            // reference just before its closing body tag. A page that already names it is packed
            // as stored.
            if (!html.contains("images/image1.png"))
                html.replace("</body>", "<img src=\"images/image1.png\"/></body>");
            result.bytes = SampleContent::zip({{QStringLiteral("index.html"), html},
                                               {QStringLiteral("images/"), QByteArray()},
                                               {QStringLiteral("images/image1.png"), SampleContent::png(8, 8, 0x4488cc)}});
            result.mimeType = "application/zip";
        } else if (format == QLatin1String("doc")) {
            // Word opens RTF content under the .doc name.
            result.bytes = rtf(text);
            result.mimeType = "application/msword";
        } else if (format == QLatin1String("rtf")) {
            result.bytes = rtf(text);
            result.mimeType = "application/rtf";
        }
    } else if (item.kind == QLatin1String("spreadsheet")) {
        if (format == QLatin1String("csv")) {
            result.bytes = content;
            result.mimeType = "text/csv";
        } else if (format == QLatin1String("html")) {
            result.bytes = spreadsheetHtml(item.title, content);
            result.mimeType = "text/html";
        } else if (format == QLatin1String("xls")) {
            result.bytes = spreadsheetXml(content);
            result.mimeType = "application/vnd.ms-excel";
        } else if (format == QLatin1String("pdf")) {
            result.bytes = SampleContent::pdf(item.title, pdfLines(item, content));
            result.mimeType = "application/pdf";
        }
    } else if (item.kind == QLatin1String("presentation")) {
        // Split once for all the presentation formats, which differ only in how the slides are
        // wrapped.
        const QStringList slides = presentationSlides(content);
        if (format == QLatin1String("pdf")) {
            result.bytes = SampleContent::pdf(item.title, slides);
            result.mimeType = "application/pdf";
        } else if (format == QLatin1String("html")) {
            result.bytes = presentationHtml(item.title, slides);
            result.mimeType = "text/html";
        } else if (format == QLatin1String("ppt") || format == QLatin1String("pps")) {
            // Both PowerPoint formats carry the same HTML page as the html export; only the media
            // type tells them apart.
            result.bytes = presentationHtml(item.title, slides);
            result.mimeType = format == QLatin1String("ppt") ? "application/vnd.ms-powerpoint" : "application/vnd.ms-pps";
        }
    }
    return result;
}
