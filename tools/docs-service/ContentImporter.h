#pragma once

#include <QByteArray>
#include <QString>

// Turns uploaded bytes into the stored form of a converted kind: HTML for
// documents, CSV for spreadsheets, text (slides apart by an empty line) for
// presentations. It reads what the service's own exports write (RTF under
// the doc and rtf names, SpreadsheetML under xls, slide HTML under ppt and
// pps) as well as plain text, HTML and CSV, so an export uploaded again (a
// copy, a restore from the trash) keeps its text. Anything it cannot read
// becomes a one-line note of its size.
class ContentImporter {
public:
    static QByteArray storedForm(const QString &kind, const QString &mimeType, const QByteArray &bytes);

    // The text of an RTF document, paragraphs apart by "\n".
    static QString rtfText(const QByteArray &rtf);
    // The cells of a SpreadsheetML workbook's first sheet as CSV; empty when it is not one.
    static QByteArray spreadsheetMlCsv(const QByteArray &xml);
};
