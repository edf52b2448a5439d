#pragma once

#include <QByteArray>
#include <QString>

struct DocsItem;

// Turns the stored content of a converted item (HTML for documents, CSV for
// spreadsheets, text for presentations) into an export format.
class ContentExporter {
public:
    struct Result {
        QByteArray bytes;
        QByteArray mimeType;
    };

    static bool supports(const QString &kind, const QString &format);
    // The export in `format` is the stored content byte for byte (sent as it
    // is stored, from its file when it has one), of type `*mimeType`.
    static bool isStoredForm(const QString &kind, const QString &format, QByteArray *mimeType);
    // An export in `format` made from `beginning`, the first bytes of the
    // stored content, is the export of the whole content (a pdf shows the
    // first lines only, so once they are in, the rest is never looked at).
    static bool beginningSuffices(const DocsItem &item, const QByteArray &beginning, const QString &format);
    static Result exportAs(const DocsItem &item, const QByteArray &content, const QString &format);
};
