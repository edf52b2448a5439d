#pragma once

#include "datalayer/QGDocsFilter.h"

#include <QSet>

// Picks what the kind views leave out: PDF files, and uploaded files that are
// no office document (no extension, or one not among
// nonArbitraryFileExtensions()). Native documents and folders never pass.
class QGDocsOtherFilesFilter : public QGDocsFilter {
public:
    QGDocsOtherFilesFilter() = default;

    // The extensions of text, presentation and spreadsheet files, lower case.
    static const QSet<QString> &nonArbitraryFileExtensions();

    bool allowDoc(const GDataEntryDocBase &entry) const override;
};
