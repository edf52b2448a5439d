/*
 * Gives an upload its MIME type and entry kind from the file's extension, and gives an entry kind
 * its export extension. One constant table, built on first use, serves the upload direction: a
 * lookup finds the row, and an extension without one falls back to QCMimeType and the file kind.
 * The export direction compares kinds directly and does not read the table, so the two are no
 * inverses: "docx" converts to the standard document kind, which exports as "doc".
 */
#include "datalayer/QGUploadTable.h"

#include "dataapi/GDataEntryFileDoc.h"
#include "dataapi/GDataEntryPDFDoc.h"
#include "dataapi/GDataEntryPresentationDoc.h"
#include "dataapi/GDataEntrySpreadsheetDoc.h"
#include "dataapi/GDataEntryStandardDoc.h"
#include "foundation/QCMimeType.h"

const QList<QGUploadTable::Row> &QGUploadTable::rows()
{
    // Filled by the first call and constant from then on, so the row pointers that
    // rowForExtension() hands out stay valid while the program runs.
    static const QList<Row> table = [] {
        const QString text = GDataEntryStandardDoc::kind();
        const QString sheet = GDataEntrySpreadsheetDoc::kind();
        const QString slides = GDataEntryPresentationDoc::kind();
        return QList<Row>{
            {QStringLiteral("csv"), QStringLiteral("text/csv"), text},
            {QStringLiteral("doc"), QStringLiteral("application/msword"), text},
            {QStringLiteral("docx"), QStringLiteral("application/vnd.openxmlformats-officedocument.wordprocessingml.document"), text},
            {QStringLiteral("ods"), QStringLiteral("application/vnd.oasis.opendocument.spreadsheet"), sheet},
            {QStringLiteral("odt"), QStringLiteral("application/vnd.oasis.opendocument.text"), text},
            {QStringLiteral("pps"), QStringLiteral("application/vnd.ms-powerpoint"), slides},
            {QStringLiteral("ppt"), QStringLiteral("application/vnd.ms-powerpoint"), slides},
            {QStringLiteral("rtf"), QStringLiteral("application/rtf"), text},
            {QStringLiteral("sxw"), QStringLiteral("application/vnd.sun.xml.writer"), text},
            {QStringLiteral("txt"), QStringLiteral("text/plain"), text},
            {QStringLiteral("xls"), QStringLiteral("application/vnd.ms-excel"), sheet},
            {QStringLiteral("xlsx"), QStringLiteral("application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"), sheet},
            {QStringLiteral("jpg"), QStringLiteral("image/jpeg"), text},
            {QStringLiteral("jpeg"), QStringLiteral("image/jpeg"), text},
            {QStringLiteral("png"), QStringLiteral("image/png"), text},
            {QStringLiteral("bmp"), QStringLiteral("image/bmp"), text},
            {QStringLiteral("gif"), QStringLiteral("image/gif"), text},
            {QStringLiteral("html"), QStringLiteral("text/html"), text},
            {QStringLiteral("htm"), QStringLiteral("text/html"), text},
            {QStringLiteral("tsv"), QStringLiteral("text/tab-separated-values"), text},
            {QStringLiteral("tab"), QStringLiteral("text/tab-separated-values"), text},
            {QStringLiteral("pdf"), QStringLiteral("application/pdf"), GDataEntryPDFDoc::kind()},
        };
    }();
    return table;
}

const QGUploadTable::Row *QGUploadTable::rowForExtension(const QString &extension)
{
    // The table's extensions are written in lower case, so "PDF" finds the "pdf" row. A leading
    // dot is not removed: ".pdf" finds nothing.
    const QString lower = extension.toLower();
    for (const Row &row : rows()) {
        if (row.extension == lower)
            return &row;
    }
    return nullptr;
}

void QGUploadTable::getMIMETypeAndEntryKind(QString *mimeType, QString *entryKind, const QString &extension, bool allowConversion)
{
    const Row *row = rowForExtension(extension);
    // Either output may be null when the caller does not want it. The fallback gets the extension
    // in its original case.
    if (mimeType)
        *mimeType = row ? row->mimeType : QCMimeType::mimeTypeForExtension(extension);
    // Conversion changes the kind alone: "png" is image/png both ways, but becomes a standard
    // document with conversion and a file entry without it.
    if (entryKind)
        *entryKind = row && allowConversion ? row->convertedKind : GDataEntryFileDoc::kind();
}

QString QGUploadTable::defaultExtensionForKind(const QString &kind)
{
    if (kind == GDataEntryStandardDoc::kind())
        return QStringLiteral("doc");
    if (kind == GDataEntryPresentationDoc::kind())
        return QStringLiteral("ppt");
    if (kind == GDataEntrySpreadsheetDoc::kind())
        return QStringLiteral("xls");
    if (kind == GDataEntryPDFDoc::kind())
        return QStringLiteral("pdf");
    return {};
}
