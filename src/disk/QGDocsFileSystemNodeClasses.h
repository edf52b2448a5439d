#pragma once

#include "platform/NotificationCenter.h"

#include <QStringList>

// Every node of the volume carries one of these class strings (each equal to
// its own name). A group node's identifier is its class string.

// Entries: what an item of the account is, and the two kinds of files that
// exist only in the volume so far.
CORDWYN_CONSTANT(QGDocsFileSystemGDataEntryPDFDocClass);
CORDWYN_CONSTANT(QGDocsFileSystemGDataEntryStandardDocClass);
CORDWYN_CONSTANT(QGDocsFileSystemGDataEntryPresentationDocClass);
CORDWYN_CONSTANT(QGDocsFileSystemGDataEntrySpreadsheetDocClass);
CORDWYN_CONSTANT(QGDocsFileSystemGDataEntryFileDocClass);
CORDWYN_CONSTANT(QGDocsFileSystemGDataEntryFolderDocClass);
// A scratch file of an application (a dot-file, a lock file, ...), never uploaded.
CORDWYN_CONSTANT(QGDocsFileSystemGDataEntryTemporaryFileClass);
// A file created in the volume, waiting for its first upload.
CORDWYN_CONSTANT(QGDocsFileSystemGDataEntryNewUploadFileClass);

// Groups: the folders at the top of the volume and the sub-groups of the advanced layout.
CORDWYN_CONSTANT(QGDocsFileSystemAllItemsGroupClass);
CORDWYN_CONSTANT(QGDocsFileSystemGoogleDocsGroupClass);
CORDWYN_CONSTANT(QGDocsFileSystemGoogleDocumentsGroupClass);
CORDWYN_CONSTANT(QGDocsFileSystemGooglePresentationsGroupClass);
CORDWYN_CONSTANT(QGDocsFileSystemGoogleSpreadsheetsGroupClass);
CORDWYN_CONSTANT(QGDocsFileSystemOfficeFilesGroupClass);
CORDWYN_CONSTANT(QGDocsFileSystemWordDocumentsGroupClass);
CORDWYN_CONSTANT(QGDocsFileSystemPowerpointPresentationsGroupClass);
CORDWYN_CONSTANT(QGDocsFileSystemExcelSpreadsheetsGroupClass);
CORDWYN_CONSTANT(QGDocsFileSystemAllDocumentsGroupClass);
CORDWYN_CONSTANT(QGDocsFileSystemAllPresentationsGroupClass);
CORDWYN_CONSTANT(QGDocsFileSystemAllSpreadsheetsGroupClass);
CORDWYN_CONSTANT(QGDocsFileSystemOtherFilesGroupClass);
CORDWYN_CONSTANT(QGDocsFileSystemStarredGroupClass);
CORDWYN_CONSTANT(QGDocsFileSystemHiddenGroupClass);
CORDWYN_CONSTANT(QGDocsFileSystemTrashGroupClass);
CORDWYN_CONSTANT(QGDocsFileSystemMyFoldersGroupClass);
CORDWYN_CONSTANT(QGDocsFileSystemSharedFoldersGroupClass);
