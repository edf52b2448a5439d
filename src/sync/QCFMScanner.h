#pragma once

#include "sync/QCFSScanner.h"

// A scanner that lists folders of the local disk. An entry whose name cannot
// be told as text (not valid UTF-8) is left out and named among the
// listing's problems; a folder that cannot be read to the end counts as not
// listed, never as empty.
class QCFMScanner : public QCFSScanner {
public:
    using QCFSScanner::QCFSScanner;
    QCFSFolderListing itemsInFolder(const QString &folder) override;
};
