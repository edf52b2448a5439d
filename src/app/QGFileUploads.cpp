#include "app/QGFileUploads.h"

#include "dataapi/GDataEntryFolderDoc.h"
#include "datalayer/QGDataLayer.h"
#include "datalayer/QGEngineSyncManager.h"
#include "datalayer/QGFolderEntryExtensions.h"
#include "platform/UserDefaults.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace QGFileUploads {

bool allowGoogleConversion()
{
    return UserDefaults::standard().boolForKey(QStringLiteral("QGAllowGoogleConversion"));
}

QString failureMessageForPaths(const QStringList &paths)
{
    if (!paths.isEmpty() && QFileInfo(paths.first()).isDir())
        return QCoreApplication::translate("QGFileUploads", "Folder upload failed.");
    return QCoreApplication::translate("QGFileUploads", "File upload failed.");
}

void postUploadError(const QCError &error, const QStringList &paths)
{
    // A remote data layer has no sync manager: the engine reports its own refusals.
    QGEngineSyncManager *manager = QGDataLayer::isRemoteDataLayer() ? nullptr : QGDataLayer::sharedDataLayer().syncManager();
    if (!manager)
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
    auto entry = folder ? std::dynamic_pointer_cast<GDataEntryFolderDoc>(folder->representedObject()) : nullptr;
    QCError error;
    if (!entry) {
        error = QCError(QStringLiteral("QGFileUploadsErrorDomain"), 1, QCError::userInfoWithMessage(failureMessageForPaths(paths)));
    } else if (QGFolderEntryExtensions::uploadFilesFromLocalPaths(entry, paths, allowConversion, &error)) {
        return true;
    }
    postUploadError(error, paths);
    return false;
}

} // namespace QGFileUploads
