#pragma once

#include "foundation/QCError.h"
#include "platform/NotificationCenter.h"
#include "sync/QCFileAttributes.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

// What the disk helper's volume answers to the kernel, over libfuse3's
// high-level interface. A GMUserFileSystem mounts one folder and hands every
// call on it to its delegate, on libfuse's worker threads.

// Notifications posted on the main thread's notification center (object: the
// file system) and the keys of their user info.
CORDWYN_CONSTANT(kGMUserFileSystemDidMount);
CORDWYN_CONSTANT(kGMUserFileSystemDidUnmount);
CORDWYN_CONSTANT(kGMUserFileSystemMountFailed);
// The mounted folder (a string).
CORDWYN_CONSTANT(kGMUserFileSystemMountPathKey);
// Why the mount failed (a QCError).
CORDWYN_CONSTANT(kGMUserFileSystemErrorKey);

// Keys of the file system's attributes (numbers of bytes and of items).
CORDWYN_CONSTANT(NSFileSystemSize);
CORDWYN_CONSTANT(NSFileSystemFreeSize);
CORDWYN_CONSTANT(NSFileSystemNodes);
CORDWYN_CONSTANT(NSFileSystemFreeNodes);
// Key of a file's attributes: how many names it has (a number).
CORDWYN_CONSTANT(NSFileReferenceCount);
// Keys a node keeps in its attribute dictionaries for the platform's folder
// browser (display flags, a folder's custom icon, BSD file flags) and in the
// volume's attributes (extended dates). Linux has nothing to show them with:
// this layer reads none of them.
CORDWYN_CONSTANT(kGMUserFileSystemFinderFlagsKey);
CORDWYN_CONSTANT(kGMUserFileSystemCustomIconDataKey);
CORDWYN_CONSTANT(kGMUserFileSystemFileFlagsKey);
CORDWYN_CONSTANT(kGMUserFileSystemVolumeSupportsExtendedDatesKey);

// What an open file carries between open (or create) and release: whatever
// the delegate puts there. The file system keeps it under the open file's
// handle and gives it back on each read, write and release of that handle.
using GMUserData = QVariant;

// The open call's options the delegate may change.
struct GMFileOpenInfo {
    // The open flags (O_RDONLY, O_WRONLY, O_RDWR, O_APPEND, ...). A
    // truncating open is not told here: it reaches the delegate as
    // setAttributes with NSFileSize 0.
    int flags = 0;
    // Reads and writes reach the delegate uncached, and a short read is not
    // taken for the end of the file: for files whose size is not known yet.
    bool shouldUseDirectIO = false;
    void setShouldUseDirectIO(bool direct) { shouldUseDirectIO = direct; }
};

// A name listed in a folder, with the item's attributes when the delegate
// has them at hand (the same attributesOfItemAtPath() answers for the path);
// empty attributes leave the kernel to ask for them on its own.
struct GMDirectoryEntry {
    QString name;
    QVariantMap attributes;
};

// Takes one entry of a listing as it is handed out: its name and its
// attributes (empty when the delegate has none at hand).
using GMDirectoryEntryVisitor = std::function<void(const QString &name, const QVariantMap &attributes)>;

// The operations of a mounted volume. Paths are absolute volume paths ("/" is
// the volume's root). Every operation may be called on several threads at
// once.
//
// A failing operation answers false (nullopt, or -1 for reads and writes)
// and, when it knows why, sets `error`: an error of the POSIX domain reaches
// the caller as its error number; any other error, or none, as EIO (ENOENT for
// an item that was looked up and not found: attributes, opening, listing).
//
// The defaults refuse with ENOTSUP, except where noted.
class GMUserFileSystemDelegate {
public:
    virtual ~GMUserFileSystemDelegate() = default;

    // The names in a folder, without "." and "..".
    virtual std::optional<QStringList> contentsOfDirectoryAtPath(const QString &path, QCError *error);
    // The same names, each with its attributes where the delegate can give
    // them with the listing: the kernel then need not look every name up
    // after the listing ("ls -l"). Default: the names alone.
    virtual std::optional<QList<GMDirectoryEntry>> contentsOfDirectoryWithAttributesAtPath(const QString &path, QCError *error);
    // The same listing handed out one entry at a time, in order: a delegate
    // that makes each entry's attributes as it goes holds those of one entry
    // at a time, never those of a whole long folder. The volume lists with
    // attributes through this call. False (with the error) when the folder
    // cannot be listed; nothing was visited then. Default: the entries
    // contentsOfDirectoryWithAttributesAtPath() answers.
    virtual bool visitContentsOfDirectoryWithAttributesAtPath(const QString &path, const GMDirectoryEntryVisitor &visit, QCError *error);
    // NSFileType, NSFileSize, NSFilePosixPermissions, NSFileModificationDate,
    // NSFileOwnerAccountID, NSFileGroupOwnerAccountID, NSFileReferenceCount;
    // each missing key takes a sensible value (a regular file of 0 bytes, mode
    // 0644 or 0755 for a folder, now, the mounting user). `userData` is the
    // open file's when the caller holds one, else invalid; when valid, the
    // answer is that open file's, which may no longer be at `path` (removed
    // or replaced while open, see hard_remove).
    virtual std::optional<QVariantMap> attributesOfItemAtPath(const QString &path, const GMUserData &userData, QCError *error);
    // NSFileSystemSize, NSFileSystemFreeSize, NSFileSystemNodes, NSFileSystemFreeNodes.
    // Default: empty (the volume reports no size).
    virtual std::optional<QVariantMap> attributesOfFileSystemForPath(const QString &path, QCError *error);
    // Sets what the attributes name: NSFileSize (truncate), NSFilePosixPermissions,
    // NSFileOwnerAccountID / NSFileGroupOwnerAccountID, NSFileModificationDate.
    // `userData` as for attributesOfItemAtPath().
    virtual bool setAttributes(const QVariantMap &attributes, const QString &path, const GMUserData &userData, QCError *error);

    // Opens an existing file; `userData` is kept with the open file.
    virtual bool openFileAtPath(const QString &path, GMFileOpenInfo &info, GMUserData *userData, QCError *error);
    // Creates a file and opens it; `attributes` holds NSFilePosixPermissions.
    virtual bool createFileAtPath(const QString &path, const QVariantMap &attributes, GMFileOpenInfo &info, GMUserData *userData,
                                  QCError *error);
    // The last handle of an open file was closed. Default: nothing.
    virtual void releaseFileAtPath(const QString &path, const GMUserData &userData);
    // Bytes read or written (0: at the end; -1: failed). Offsets are 64-bit.
    virtual qint64 readFileAtPath(const QString &path, const GMUserData &userData, char *buffer, qint64 size, qint64 offset,
                                  QCError *error);
    virtual qint64 writeFileAtPath(const QString &path, const GMUserData &userData, const char *buffer, qint64 size, qint64 offset,
                                   QCError *error);
    // What was written through the open file reaches stable storage (with
    // `dataOnly`, its content and what is needed to read it back) before
    // the call answers (fsync, fdatasync). Default: nothing kept, true.
    virtual bool synchronizeFileAtPath(const QString &path, const GMUserData &userData, bool dataOnly, QCError *error);

    virtual bool createDirectoryAtPath(const QString &path, const QVariantMap &attributes, QCError *error);
    virtual bool removeItemAtPath(const QString &path, QCError *error);
    virtual bool removeDirectoryAtPath(const QString &path, QCError *error);
    // Moves (or renames) an item; an item at the destination is replaced.
    virtual bool moveItemAtPath(const QString &source, const QString &destination, QCError *error);
    // Swaps the contents of two files.
    virtual bool exchangeDataOfItemAtPath(const QString &path1, const QString &path2, QCError *error);

    // Extended attributes. A missing attribute is nullopt without an error (ENODATA).
    virtual std::optional<QStringList> extendedAttributesOfItemAtPath(const QString &path, QCError *error);
    virtual std::optional<QByteArray> valueOfExtendedAttribute(const QString &name, const QString &path, qint64 position,
                                                               QCError *error);
    // `options` are setxattr's flags (XATTR_CREATE, XATTR_REPLACE).
    virtual bool setExtendedAttribute(const QString &name, const QString &path, const QByteArray &value, qint64 position,
                                      int options, QCError *error);
    // False without an error: the attribute was not there (ENODATA).
    virtual bool removeExtendedAttribute(const QString &name, const QString &path, QCError *error);
};

// One mounted volume. Mounting runs on a thread of its own, which then serves
// the kernel's requests with libfuse's worker threads until the volume is
// unmounted, by unmount() or from outside (fusermount3 -u). Mounted, unmounted
// and mount-failed are posted to the main thread, never waited for.
//
// The delegate is not owned; it must outlive the mount: the owner deletes the
// file system first (which unmounts and joins the threads), then the delegate.
class GMUserFileSystem : public QObject {
    Q_OBJECT
public:
    // `isThreadSafe`: the delegate may be called on several threads at once;
    // otherwise calls are made one at a time.
    GMUserFileSystem(GMUserFileSystemDelegate *delegate, bool isThreadSafe, QObject *parent = nullptr);
    // Unmounts when mounted and waits for the serving threads to end (which,
    // the unmount being lazy, is when files still open on the volume have
    // been closed).
    ~GMUserFileSystem() override;

    GMUserFileSystemDelegate *delegate() const { return m_delegate; }

    // Mounts at the folder with the mount options (each a "-o" option such as
    // "fsname=Tarndisk", or a comma-separated list of them). Answers at once;
    // the outcome is posted. A second call while mounted or mounting does
    // nothing.
    //
    // "hard_remove": a file removed while open goes at once (the delegate
    // is asked to remove it, and its name is free), yet stays readable and
    // writable through its handles until the last is closed, as POSIX has
    // it. Until then every call on it, fstat included, reaches the delegate
    // with the path it was removed from and the user data of a handle open
    // on it (attributes report no link); it cannot be opened again, and has
    // no extended attributes. Likewise a file open at the destination of a
    // rename keeps being served through its handles. Without the option,
    // libfuse's default: such a file is renamed to a hidden name
    // (".fuse_hidden...") and removed when closed, both through the delegate.
    void mountAtPath(const QString &mountPath, const QStringList &options);
    // Asks the kernel to let go of the volume (lazily: files still open on it
    // keep it, and are served, until they are closed); did-unmount follows
    // once the serving threads have ended. While mounting, the volume goes as
    // soon as it is mounted (did-unmount without did-mount). Nothing when
    // not mounted. On the owner's thread.
    void unmount();
    // Waits until the serving thread has ended (after an unmount). Answers
    // false when it did not end within the time. On the owner's thread.
    bool waitUntilUnmounted(int timeoutMsec);

    QString mountPath() const;
    bool isMounted() const { return m_mounted.load(); }

    // Tells the kernel that the item at the volume path changed: it drops
    // the attributes and content it cached of it. False when the kernel
    // knows nothing of the path (or the volume is not mounted). Never call
    // it from a delegate call, nor from a thread a delegate call waits for:
    // the kernel may hold that call's locks.
    bool invalidatePath(const QString &path);

    // The error number a failed delegate call reaches the caller with (a
    // negative number, as libfuse wants it).
    static int errnoForError(const QCError &error, int fallback);
    // Whether the request the calling thread serves was interrupted by its
    // caller (false on a thread that serves no request).
    static bool currentRequestInterrupted();

    struct Private;

private:
    void serve(QString mountPath, QStringList options);
    void postOnMainThread(const QString &name, const QVariantMap &userInfo);

    GMUserFileSystemDelegate *m_delegate;
    bool m_threadSafe;
    std::unique_ptr<Private> d;
    std::thread m_thread;
    std::atomic<bool> m_mounted {false};
    std::atomic<bool> m_running {false};
};
