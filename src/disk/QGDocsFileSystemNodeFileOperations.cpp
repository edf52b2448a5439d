// A node's content operations, on its local file. Kinds of nodes with
// content elsewhere (a document still on the server, a scratch file)
// override them.
#include "disk/QGDocsFileSystemNode.h"

#include "disk/QCErrorPOSIX.h"
#include "disk/QGDocsFileSystemNodeClasses.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

bool opensForWriting(int flags)
{
    return (flags & O_ACCMODE) == O_WRONLY || (flags & O_ACCMODE) == O_RDWR;
}

// The whole range, unless the end of the file comes first: the volume takes
// a short read of a cached file for its end.
qint64 readFully(int fd, char *buffer, qint64 size, qint64 offset)
{
    qint64 done = 0;
    while (done < size) {
        const ssize_t got = ::pread(fd, buffer + done, static_cast<size_t>(size - done), static_cast<off_t>(offset + done));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        if (got == 0)
            break;
        done += got;
    }
    return done;
}

qint64 writeFully(int fd, const char *buffer, qint64 size, qint64 offset)
{
    qint64 done = 0;
    while (done < size) {
        const ssize_t put = ::pwrite(fd, buffer + done, static_cast<size_t>(size - done), static_cast<off_t>(offset + done));
        if (put < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        done += put;
    }
    return done;
}

// Runs the transfer on the handle's descriptor, or on the local file opened
// with `flags` for the one call; a failure answers the system's error.
template <class Transfer>
qint64 transferOnDescriptor(const GMUserData &handle, const QString &localPath, int flags, QCError *error, Transfer transfer)
{
    int fd = QGDocsFileSystemNode::fileDescriptorOfHandle(handle);
    const bool openedHere = fd < 0;
    if (openedHere) {
        fd = ::open(QFile::encodeName(localPath).constData(), flags | O_CLOEXEC);
        if (fd < 0) {
            QGDocsFileSystemNode::setError(error, QGDocsFileSystemNode::errorForLastSystemCall());
            return -1;
        }
    }
    const qint64 done = transfer(fd);
    if (done < 0)
        QGDocsFileSystemNode::setError(error, QGDocsFileSystemNode::errorForLastSystemCall());
    if (openedHere)
        ::close(fd);
    return done;
}

} // namespace

void QGDocsFileSystemNode::setError(QCError *error, const QCError &value)
{
    if (error)
        *error = value;
}

int QGDocsFileSystemNode::fileDescriptorOfHandle(const GMUserData &handle)
{
    if (handle.typeId() != QMetaType::Int)
        return -1;
    return handle.toInt();
}

QCError QGDocsFileSystemNode::errorForLastSystemCall()
{
    return QCErrorPOSIX::errorWithPOSIXCode(errno != 0 ? errno : EIO);
}

bool QGDocsFileSystemNode::shouldUseDirectIOWhenOpening() const
{
    if (isLocal())
        return false;
    const QString cls = nodeClass();
    return cls == QGDocsFileSystemGDataEntryStandardDocClass || cls == QGDocsFileSystemGDataEntryPresentationDocClass
        || cls == QGDocsFileSystemGDataEntrySpreadsheetDocClass;
}

bool QGDocsFileSystemNode::rename(const QString &oldPath, const QString &newTitle, QCError *)
{
    if (isLocal() && !newTitle.isEmpty() && !newTitle.contains(QLatin1Char('/'))) {
        const QFileInfo old(localPath());
        const QString extension = old.suffix();
        const qsizetype dot = newTitle.lastIndexOf(QLatin1Char('.'));
        const QString base = dot > 0 ? newTitle.left(dot) : newTitle;
        const QString name = extension.isEmpty() ? base : base + QLatin1Char('.') + extension;
        const QString target = old.dir().filePath(name);
        // A file already there keeps its place: the move fails and is let be.
        if (QFile::rename(old.filePath(), target))
            setLocalPath(target);
    }
    uncacheResourceForkDataForFileSystemPath(oldPath);
    return true;
}

bool QGDocsFileSystemNode::open(int flags, GMUserData *userData, QCError *error)
{
    if (opensForWriting(flags) && isReadOnly()) {
        setError(error, QCErrorPOSIX::posixErrorPermissionDenied());
        return false;
    }
    if (!isLocal())
        return true;
    const int fd = ::open(QFile::encodeName(localPath()).constData(), flags | O_CLOEXEC);
    if (fd < 0) {
        setError(error, errorForLastSystemCall());
        return false;
    }
    if (userData)
        *userData = fd;
    else
        ::close(fd);
    return true;
}

qint64 QGDocsFileSystemNode::read(const GMUserData &handle, char *buffer, qint64 size, qint64 offset, QCError *error)
{
    if (size < 0 || offset < 0) {
        setError(error, QCErrorPOSIX::posixErrorInvalidArgument());
        return -1;
    }
    if (fileDescriptorOfHandle(handle) < 0 && !isLocal())
        return -1;
    return transferOnDescriptor(handle, localPath(), O_RDONLY, error, [&](int fd) { return readFully(fd, buffer, size, offset); });
}

qint64 QGDocsFileSystemNode::write(const GMUserData &handle, const char *buffer, qint64 size, qint64 offset, QCError *error)
{
    if (size < 0 || offset < 0) {
        setError(error, QCErrorPOSIX::posixErrorInvalidArgument());
        return -1;
    }
    if (isReadOnly()) {
        setError(error, QCErrorPOSIX::posixErrorPermissionDenied());
        return -1;
    }
    if (fileDescriptorOfHandle(handle) < 0 && !isLocal()) {
        // Nothing holds the bytes: a write that "failed" with no reason would
        // leave the program believing in a transient error.
        setError(error, QCErrorPOSIX::posixErrorOperationNotSupported());
        return -1;
    }
    return transferOnDescriptor(handle, localPath(), O_WRONLY, error, [&](int fd) { return writeFully(fd, buffer, size, offset); });
}

void QGDocsFileSystemNode::close(const GMUserData &handle)
{
    // Closed even when the local file has gone meanwhile: the descriptor is still ours.
    const int fd = fileDescriptorOfHandle(handle);
    if (fd >= 0)
        ::close(fd);
}

bool QGDocsFileSystemNode::synchronizeDescriptor(int fd, bool dataOnly, QCError *error)
{
    int result;
    do {
        result = dataOnly ? ::fdatasync(fd) : ::fsync(fd);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        setError(error, errorForLastSystemCall());
        return false;
    }
    return true;
}

bool QGDocsFileSystemNode::synchronize(const GMUserData &handle, bool dataOnly, QCError *error)
{
    const int fd = fileDescriptorOfHandle(handle);
    if (fd >= 0)
        return synchronizeDescriptor(fd, dataOnly, error);
    // Opened without a descriptor: what reached the local file since (each
    // write opens it for the one call) is flushed through a descriptor of
    // its own. A node with no local file has nothing written to keep.
    const QString path = localPath();
    if (path.isEmpty() || !isLocal())
        return true;
    const int own = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (own < 0) {
        setError(error, errorForLastSystemCall());
        return false;
    }
    const bool synchronized = synchronizeDescriptor(own, dataOnly, error);
    ::close(own);
    return synchronized;
}
