/*
 * Judges an entry by its dynamic type first and looks at the title's extension only for uploaded
 * files that are not PDFs.
 */
#include "datalayer/QGDocsOtherFilesFilter.h"

#include "dataapi/GDataEntryFileDoc.h"
#include "dataapi/GDataEntryPDFDoc.h"

const QSet<QString> &QGDocsOtherFilesFilter::nonArbitraryFileExtensions()
{
    static const QSet<QString> extensions = {
        QStringLiteral("doc"),   QStringLiteral("docx"), QStringLiteral("ppt"), QStringLiteral("pptx"),
        QStringLiteral("xls"),   QStringLiteral("xlsx"), QStringLiteral("odt"), QStringLiteral("pages"),
        QStringLiteral("odp"),   QStringLiteral("key"),  QStringLiteral("ods"), QStringLiteral("numbers"),
    };
    return extensions;
}

bool QGDocsOtherFilesFilter::allowDoc(const GDataEntryDocBase &entry) const
{
    // Tested before the extension, so a PDF entry titled "report.doc" still passes.
    if (dynamic_cast<const GDataEntryPDFDoc *>(&entry))
        return true;
    if (!dynamic_cast<const GDataEntryFileDoc *>(&entry))
        return false;
    // The set lookup is case-sensitive and relies on the lower-casing done here: "Plan.DOCX" is
    // refused, "notes.txt" passes.
    const QString extension = lowerTitleExtension(entry);
    return extension.isEmpty() || !nonArbitraryFileExtensions().contains(extension);
}
