/*
 * Hands local paths to the data layer, for the account's top level or for one folder, and sends
 * refusals of both kinds through postUploadError. beginUploadPanel only collects paths and passes
 * them to its callback; starting the upload is left to the caller.
 */
#include "app/QGFileUploads.h"

#include "dataapi/GDataEntryFolderDoc.h"
#include "datalayer/QGDataLayer.h"
#include "datalayer/QGEngineSyncManager.h"
#include "datalayer/QGFolderEntryExtensions.h"
#include "interfacekit/QCModalRunner.h"
#include "platform/UserDefaults.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>

namespace QGFileUploads {

bool allowGoogleConversion()
{
    return UserDefaults::standard().boolForKey(QStringLiteral("QGAllowGoogleConversion"));
}

// Looks at the disk when called, and only at the first path. A folder that has been removed by
// then is no longer a directory and gets the file message.
QString failureMessageForPaths(const QStringList &paths)
{
    if (!paths.isEmpty() && QFileInfo(paths.first()).isDir())
        return QCoreApplication::translate("QGFileUploads", "Folder upload failed.");
    return QCoreApplication::translate("QGFileUploads", "File upload failed.");
}

void postUploadError(const QCError &error, const QStringList &paths)
{
    // A remote data layer has no sync manager: the engine reports its own refusals.
    // A refusal without an error was reported by the sync manager as it refused.
    QGEngineSyncManager *manager = QGDataLayer::isRemoteDataLayer() ? nullptr : QGDataLayer::sharedDataLayer().syncManager();
    if (!manager || !error)
        return;
    manager->postError(error, QCError::userInfoWithMessage(failureMessageForPaths(paths)), 1);
}

bool uploadToRoot(const QStringList &paths, bool allowConversion)
{
    QCError error;
    if (QGDataLayer::sharedDataLayer().uploadFilesAtPaths(paths, allowConversion, QUrl(), &error))
        return true;
    postUploadError(error, paths);
    return false;
}

bool uploadToFolder(const QGDocProxyPtr &folder, const QStringList &paths, bool allowConversion)
{
    // Null both for a missing proxy and for one that represents something other than a folder.
    auto entry = folder ? std::dynamic_pointer_cast<GDataEntryFolderDoc>(folder->representedObject()) : nullptr;
    QCError error;
    if (!entry) {
        // An error is made here because postUploadError ignores an empty one, and this failure
        // would otherwise go unreported.
        error = QCError(QStringLiteral("QGFileUploadsErrorDomain"), 1, QCError::userInfoWithMessage(failureMessageForPaths(paths)));
    } else if (QGFolderEntryExtensions::uploadFilesFromLocalPaths(entry, paths, allowConversion, &error)) {
        return true;
    }
    postUploadError(error, paths);
    return false;
}

void beginUploadPanel(QWidget *window, const QString &name, std::function<void(int code, const QStringList &paths)> didEnd)
{
    auto *panel = new QFileDialog(window, QCoreApplication::translate("QGFileUploads", "Upload"));
    panel->setObjectName(name);
    // The dialog deletes itself once closed, so nothing here may keep a plain pointer to it.
    panel->setAttribute(Qt::WA_DeleteOnClose);
    panel->setLabelText(QFileDialog::Accept, QCoreApplication::translate("QGFileUploads", "Upload"));
    panel->setFileMode(QFileDialog::ExistingFiles);
    panel->setOption(QFileDialog::DontUseNativeDialog, true);
    QCModalRequest request;
    request.identifier = panel->objectName();
    request.title = panel->windowTitle();
    request.parent = window;
    request.sheet = true;
    // Becomes null if the dialog is destroyed first; the callback then receives an empty list
    // instead of reading a dead object.
    const QPointer<QFileDialog> guard(panel);
    QCModalRunner::beginSheet(panel, request, [guard, didEnd = std::move(didEnd)](int code) {
        didEnd(code, code == QDialog::Accepted && guard ? guard->selectedFiles() : QStringList());
    });
}

} // namespace QGFileUploads
