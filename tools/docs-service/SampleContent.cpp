/*
 * Writes small PNG, PDF, zip and HTML files in memory and reads plain text back out of HTML. The
 * PDF and zip writers append to one byte array and note its size before each object or file,
 * because both formats end with a table of byte offsets. Nothing is shared between calls.
 */
#include "docs-service/SampleContent.h"

#include <QBuffer>
#include <QImage>

#include <zlib.h>

namespace {
// Zip fields are little-endian, low byte first: 0x0800 becomes the bytes 00 08.
void put16(QByteArray &out, quint16 value)
{
    out += char(value & 0xff);
    out += char(value >> 8);
}

void put32(QByteArray &out, quint32 value)
{
    put16(out, quint16(value & 0xffff));
    put16(out, quint16(value >> 16));
}

// Makes a PDF literal string. Parentheses and backslashes are escaped because they would end or
// alter it, and each UTF-16 unit outside printable ASCII becomes "?": a(b)é gives (a\(b\)?).
QByteArray pdfString(const QString &text)
{
    QByteArray out = "(";
    for (QChar c : text) {
        const ushort u = c.unicode();
        if (c == QLatin1Char('(') || c == QLatin1Char(')') || c == QLatin1Char('\\')) {
            out += '\\';
            out += char(u);
        } else if (u >= 0x20 && u < 0x7f) {
            out += char(u);
        } else {
            out += '?';
        }
    }
    return out + ")";
}
} // namespace

QByteArray SampleContent::png(int width, int height, unsigned rgb)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor::fromRgb(rgb));
    // A white line across the middle makes the picture more than one flat colour.
    for (int x = 0; x < width; ++x)
        image.setPixel(x, height / 2, 0xffffffu);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

QByteArray SampleContent::pdf(const QString &title, const QStringList &lines)
{
    QByteArray stream = "BT /F1 16 Tf 72 740 Td " + pdfString(title) + " Tj /F1 11 Tf";
    int count = 0;
    for (const QString &line : lines) {
        // Lines after the 50th are dropped, and each line is cut to 100 characters.
        if (++count > 50)
            break;
        // Td moves relative to the start of the previous line, so the lines stand at 725, 710 and
        // so on below the title at 740.
        stream += " 0 -15 Td " + pdfString(line.left(100)) + " Tj";
    }
    stream += " ET";

    // An object's number is its place in this list plus one. References such as "4 0 R" rely on
    // that order, so a new object belongs at the end.
    QList<QByteArray> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>",
        "<< /Length " + QByteArray::number(stream.size()) + " >>\nstream\n" + stream + "\nendstream",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    };
    QByteArray out = "%PDF-1.4\n";
    QList<int> offsets;
    for (int i = 0; i < objects.size(); ++i) {
        // Taken before the object is appended, so it points at the object's first byte; the first
        // is 9, the length of the header line.
        offsets.append(out.size());
        out += QByteArray::number(i + 1) + " 0 obj\n" + objects.at(i) + "\nendobj\n";
    }
    const int xref = out.size();
    out += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    // Each entry must be exactly 20 bytes, hence the padding to ten digits and the space before
    // the line end: 9 becomes "0000000009 00000 n ".
    for (int offset : offsets)
        out += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    out += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n"
        + QByteArray::number(xref) + "\n%%EOF\n";
    return out;
}

QByteArray SampleContent::zip(const QList<QPair<QString, QByteArray>> &files)
{
    QByteArray out;
    QByteArray directory;
    for (const auto &file : files) {
        const QByteArray name = file.first.toUtf8();
        const QByteArray &data = file.second;
        const quint32 crc = quint32(crc32(0, reinterpret_cast<const Bytef *>(data.constData()), uInt(data.size())));
        // Where this file's local header starts; its directory entry below points back to it.
        const quint32 offset = quint32(out.size());
        put32(out, 0x04034b50);
        put16(out, 20);
        put16(out, 0x0800);  // UTF-8 names
        put16(out, 0);       // stored
        put16(out, 0);
        put16(out, 0x21);    // 1980-01-01
        put32(out, crc);
        // Compressed and uncompressed size are the same, since the data is stored as it is.
        put32(out, quint32(data.size()));
        put32(out, quint32(data.size()));
        put16(out, quint16(name.size()));
        put16(out, 0);
        out += name;
        out += data;

        // The directory repeats the local header's values and must agree with them. It is gathered
        // apart because it follows all the files.
        put32(directory, 0x02014b50);
        put16(directory, 20);
        put16(directory, 20);
        put16(directory, 0x0800);
        put16(directory, 0);
        put16(directory, 0);
        put16(directory, 0x21);
        put32(directory, crc);
        put32(directory, quint32(data.size()));
        put32(directory, quint32(data.size()));
        put16(directory, quint16(name.size()));
        put16(directory, 0);
        put16(directory, 0);
        put16(directory, 0);
        put16(directory, 0);
        // Marks a folder with the MS-DOS directory attribute.
        put32(directory, name.endsWith('/') ? 0x10 : 0);
        put32(directory, offset);
        directory += name;
    }
    // Must be read before the directory is appended, as the end record gives its start.
    const quint32 directoryOffset = quint32(out.size());
    out += directory;
    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    // Entries on this disk and in total, equal in a single-part archive.
    put16(out, quint16(files.size()));
    put16(out, quint16(files.size()));
    put32(out, quint32(directory.size()));
    put32(out, directoryOffset);
    put16(out, 0);
    return out;
}

QByteArray SampleContent::documentHtml(const QString &title, const QStringList &paragraphs)
{
    QString html = QStringLiteral("<html><head><meta charset=\"utf-8\"><title>%1</title></head><body>").arg(title.toHtmlEscaped());
    for (const QString &paragraph : paragraphs)
        html += QStringLiteral("<p>%1</p>").arg(paragraph.toHtmlEscaped());
    html += QStringLiteral("</body></html>");
    return html.toUtf8();
}

// Walks the HTML once, dropping tags and the whole head, and ends a line at each closing paragraph
// or break. "<p>a</p><p>b</p>" gives "a", a line break and "b"; the last break is trimmed.
QString SampleContent::plainText(const QByteArray &html)
{
    QString text;
    const QString raw = QString::fromUtf8(html);
    bool inTag = false;
    bool inHead = false;
    for (qsizetype i = 0; i < raw.size(); ++i) {
        const QChar c = raw.at(i);
        if (c == QLatin1Char('<')) {
            inTag = true;
            if (raw.mid(i, 6).compare(QLatin1String("<head>"), Qt::CaseInsensitive) == 0)
                inHead = true;
            else if (raw.mid(i, 7).compare(QLatin1String("</head>"), Qt::CaseInsensitive) == 0)
                inHead = false;
            else if (raw.mid(i, 3).compare(QLatin1String("</p"), Qt::CaseInsensitive) == 0
                     || raw.mid(i, 3).compare(QLatin1String("<br"), Qt::CaseInsensitive) == 0)
                text += QLatin1Char('\n');
        } else if (c == QLatin1Char('>')) {
            inTag = false;
        } else if (!inTag && !inHead) {
            text += c;
        }
    }
    text.replace(QLatin1String("&lt;"), QLatin1String("<"));
    text.replace(QLatin1String("&gt;"), QLatin1String(">"));
    text.replace(QLatin1String("&quot;"), QLatin1String("\""));
    text.replace(QLatin1String("&#39;"), QLatin1String("'"));
    // Ampersands come last, so that "&amp;lt;" ends as the text "&lt;" and is not unescaped twice.
    text.replace(QLatin1String("&amp;"), QLatin1String("&"));
    return text.trimmed();
}
