// A scratch item of the volume: its attributes and content are those of the
// file or folder in the temporary files manager's scratch folder.
#include "disk/QGDocsFileSystemTemporaryNode.h"

#include "disk/QCErrorPOSIX.h"
#include "disk/QGDocsFileSystemContext.h"
#include "disk/QGDocsFileSystemTemporaryFilesManager.h"
#include "sync/QCFileAttributes.h"
#include "sync/QCPathUtils.h"

QGDocsFileSystemTemporaryNode::QGDocsFileSystemTemporaryNode(std::weak_ptr<QGDocsFileSystemContext> context)
    : QGDocsFileSystemNode(std::move(context))
{
}

QVariantMap QGDocsFileSystemTemporaryNode::attributes()
{
    // The item's own type and permissions, not those a document would show.
    const QString path = localPath();
    return path.isEmpty() ? QVariantMap() : QCFileAttributes::attributesOfItemAtPath(path);
}

bool QGDocsFileSystemTemporaryNode::setAttributes(const QVariantMap &attributes, const GMUserData &handle, QCError *error)
{
    // Without its item (and no handle on it) there is nothing to change:
    // the item was removed behind the volume's back.
    if (!isLocal() && fileDescriptorOfHandle(handle) < 0) {
        setError(error, QCErrorPOSIX::posixErrorNoSuchFileOrDirectory());
        return false;
    }
    return QGDocsFileSystemNode::setAttributes(attributes, handle, error);
}

bool QGDocsFileSystemTemporaryNode::rename(const QString &oldPath, const QString &newTitle, QCError *error)
{
    if (newTitle.isEmpty() || newTitle.contains(QLatin1Char('/'))) {
        setError(error, QCErrorPOSIX::posixErrorInvalidArgument());
        return false;
    }
    const auto volume = context();
    QGDocsFileSystemTemporaryFilesManager *manager = volume ? volume->temporaryFilesManager() : nullptr;
    if (!manager) {
        setError(error, QCErrorPOSIX::posixErrorOperationNotSupported());
        return false;
    }
    uncacheResourceForkDataForFileSystemPath(oldPath);
    const QString newPath = QCPathUtils::stringByAppendingPathComponent(QCPathUtils::stringByDeletingLastPathComponent(oldPath), newTitle);
    return manager->moveNode(shared_from_this(), oldPath, newPath, error);
}

bool QGDocsFileSystemTemporaryNode::open(int flags, GMUserData *userData, QCError *error)
{
    // The base opens a node without a local file as one whose content is
    // elsewhere; a scratch file has no other place.
    if (!isLocal()) {
        setError(error, QCErrorPOSIX::posixErrorNoSuchFileOrDirectory());
        return false;
    }
    return QGDocsFileSystemNode::open(flags, userData, error);
}
