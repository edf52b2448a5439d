#pragma once

#include <QString>
#include <QStringList>

class QMimeData;

// What a drag of documents carries between Cordwyn's views, beside the
// standard file list (file URLs) for local copies:
// - the documents' resource IDs, an XML property-list array of strings;
// - the resource ID of the folder they were dragged out of, as text (empty
//   when they were not dragged out of a folder).
inline const QString QGDocArrayPasteboardType = QStringLiteral("application/x-cordwyn-doc-array");
inline const QString QGFolderOriginPasteboardType = QStringLiteral("application/x-cordwyn-folder-origin");

namespace QGPasteboard {

// The resource IDs of the data's document array; empty when it has none, or
// when it is not an array of strings (a broken one is logged once per drag).
QStringList docArray(const QMimeData *data);
void setDocArray(QMimeData *data, const QStringList &resourceIDs);

// The origin folder's resource ID; empty when absent.
QString folderOrigin(const QMimeData *data);
void setFolderOrigin(QMimeData *data, const QString &resourceID);

} // namespace QGPasteboard
