#pragma once

#include <QStringList>

class QMimeData;

// Lists of files carried by drag-and-drop and clipboard data (local file URLs).
// Order is always kept.
namespace QCMimeDataExtensions {

// The paths whose extension (after the last dot of the file name) is among
// `extensions`, compared without regard to case.
QStringList filenamesFromArray(const QStringList &paths, const QStringList &extensions);
// The paths that exist in the file system.
QStringList filenamesFromArrayCheckingExistance(const QStringList &paths);

// The local files of the data's URLs that exist; other URLs are skipped.
// Empty for null data.
QStringList filenames(const QMimeData *data);
bool containsFilenames(const QMimeData *data);
// filenames() whose extension names an image format that QImageReader reads.
QStringList imageFilenames(const QMimeData *data);
bool containsImageFilenames(const QMimeData *data);

} // namespace QCMimeDataExtensions
