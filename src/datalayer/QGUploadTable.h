#pragma once

#include <QList>
#include <QString>

// The file extensions uploaded with a fixed MIME type, and the kind of entry
// (the kind term of its entry class) that a converted upload becomes.
class QGUploadTable {
public:
    struct Row {
        QString extension;
        QString mimeType;
        QString convertedKind;
    };
    static const QList<Row> &rows();
    // The row of the lower-cased extension, or nullptr.
    static const Row *rowForExtension(const QString &extension);
    // The MIME type and entry kind of an upload with this extension: the
    // table's row (the kind only when conversion is allowed, else a file
    // entry), or the system's MIME type and a file entry.
    static void getMIMETypeAndEntryKind(QString *mimeType, QString *entryKind, const QString &extension, bool allowConversion);
    // The export extension of an entry kind: "doc", "ppt", "xls", "pdf"; empty for any other.
    static QString defaultExtensionForKind(const QString &kind);
};
