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
        QString extension;
    };

    static bool supports(const QString &kind, const QString &format);
    static Result exportAs(const DocsItem &item, const QByteArray &content, const QString &format);
};
