#pragma once

#include "datalayer/QGDataEntryDocBaseProxy.h"
#include "foundation/QCError.h"

#include <QStringList>

#include <functional>

class QWidget;

// Uploads of files the user hands to Cordwyn (dropped on the window or the
// source list, chosen in the upload panel, opened with the program), with the
// one way their refusal is reported: a level-1 error "Folder upload failed."
// when the first path is a folder, else "File upload failed.", posted through
// the sync manager to its error delegates. In remote mode there is no sync
// manager here and the helper's engine reports the failure itself.
namespace QGFileUploads {

// The user default "QGAllowGoogleConversion".
bool allowGoogleConversion();

// The message of a refused upload of these paths (also for none).
QString failureMessageForPaths(const QStringList &paths);

// Posts `error` with the message for the paths, at level 1.
void postUploadError(const QCError &error, const QStringList &paths);

// Uploads to the account's top level through the data layer; false (the
// error posted) when the uploads were refused.
bool uploadToRoot(const QStringList &paths, bool allowConversion);

// Uploads into a folder (its current entry); false, with the error posted,
// when refused or when the proxy holds no folder entry.
bool uploadToFolder(const QGDocProxyPtr &folder, const QStringList &paths, bool allowConversion);

// The upload panel as a sheet on `window`: several files at once. `didEnd`
// gets the panel's code and the chosen paths (none when cancelled).
void beginUploadPanel(QWidget *window, const QString &name, std::function<void(int code, const QStringList &paths)> didEnd);

} // namespace QGFileUploads
