#pragma once

#include "disk/QGDocsFileSystemFileNode.h"
#include "disk/QGDocsFileSystemTemporaryFilesSource.h"
#include "foundation/QCError.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <memory>
#include <mutex>
#include <sys/types.h>

class QGDocsFileSystemContext;

// The files applications keep in the volume that must never reach the
// account (dot-files, "*.tmp", "~$" lock files, editors' safe-save files),
// and the files the user creates there until their first upload. Both live
// as real files in the user's private scratch folders:
//   <private temporary folder>/Quenlo/Cordwyn/Filesystem/Temporary Files
//   <private temporary folder>/Quenlo/Cordwyn/Filesystem/Uploads
// (and, for new files an earlier run left unsent until the account says
// whether they arrived, ".../Filesystem/Left Uploads").
// A volume path maps to the scratch folder followed by the whole volume path.
// The private temporary folder is $XDG_RUNTIME_DIR's "cordwyn", else
// $TMPDIR's (or /tmp's) "cordwyn-<uid>": it must be a real folder (no
// symbolic link anywhere below its base) owned by the user with mode 0700,
// or nothing is kept there and every call fails with EACCES.
//
// One manager per volume (its context makes it); called from the file
// system's threads. Its two locks guard its caches only and are never held
// while it calls into the tree; the tree may call it with the tree's lock held.
class QGDocsFileSystemTemporaryFilesManager : public QGDocsFileSystemTemporaryFilesSource {
public:
    explicit QGDocsFileSystemTemporaryFilesManager(std::weak_ptr<QGDocsFileSystemContext> context);
    ~QGDocsFileSystemTemporaryFilesManager() override;

    // The scratch folders (not created here). Tests may point both elsewhere
    // by giving another base folder in place of the private temporary folder:
    // that folder is trusted, the folders below it are checked as ever.
    QString temporaryFolderRootPath() const;
    QString uploadsFolderTemporaryRootPath() const;
    void setScratchBaseFolder(const QString &baseFolder);

    // A component starting with a dot, the extension "tmp" (any case), or a
    // last component starting with "~$".
    bool isTemporaryPath(const QString &path) const override;
    static bool isTemporaryFileSystemPath(const QString &path);

    // A new scratch file (truncated when present) with the attributes'
    // permissions, shown as a temporary node at the volume path. With
    // `userData` the file stays open and its descriptor is the handle (the
    // node's close() closes it). A path with "." or ".." components, or not
    // absolute, is refused (EINVAL); so is "/".
    bool createFileAtPath(const QString &path, GMUserData *userData, const QVariantMap &attributes, QCError *error);
    bool createDirectoryAtPath(const QString &path, const QVariantMap &attributes, QCError *error);
    // The scratch folder of a volume folder made on disk, with every folder
    // above it; no node is added (the tree lists them once uncached). "/"
    // and paths with "." or ".." components are refused (EINVAL).
    bool createScratchFolderAtPath(const QString &path, QCError *error);
    // A file the user creates in a group: a new document node (class
    // QGDocsFileSystemGDataEntryNewUploadFileClass, identifier = volume
    // path) over an empty file in the uploads folder, added to the tree.
    // Null with the error set on failure.
    QGDocsFileSystemFileNodePtr createNewUploadNodeAtFileSystemPath(const QString &path, bool shouldConvert, const QVariantMap &attributes,
                                                                   QCError *error);
    // Called by the tree with its lock held; creates nothing on disk.
    QList<std::shared_ptr<QGDocsFileSystemNode>> createTemporaryNodesForParentFileSystemPath(const QString &parentPath) override;
    // Scratch nodes only (anything else: ENOTSUP). A folder must be empty
    // (ENOTEMPTY). An item already gone takes its node along and answers ENOENT.
    bool removeNode(const QGDocsFileSystemNodePtr &node, const QString &path, QCError *error);
    // Scratch nodes only. As rename(2), an item at the destination is
    // replaced; a folder's scratch nodes are listed afresh at its new place.
    bool moveNode(const QGDocsFileSystemNodePtr &node, const QString &fromPath, const QString &toPath, QCError *error);
    // An editor's safe save onto a document: the scratch file's bytes
    // replace the document's library file in one step (written beside it,
    // then renamed over it). A read-only target fails with EACCES, one
    // without a local file (or not a document) with ENOTSUP; a failing
    // write (a full disk) answers its error; the target is never left
    // half-written. The target sends its new content as a closed write.
    bool moveDataFromNode(const QGDocsFileSystemNodePtr &source, const QGDocsFileSystemNodePtr &target, QCError *error);
    // `source`'s bytes take `targetPath`'s place in one step (written beside
    // it under a name the library leaves out, flushed, renamed over it) with
    // the permissions `mode`; 0, or the system's error number.
    static int replaceFileWithCopyOf(const QString &source, const QString &targetPath, mode_t mode);

    // Moves the file into `folder` (made when missing) under `title`, or
    // "title 2", "title 3"... when that is taken; the new path, or empty
    // when it could not be moved.
    static QString keepFileInFolder(const QString &path, const QString &folder, const QString &title);
    // A new file an earlier run of the volume left unsent: the volume path
    // it was made at, and where its content is now.
    struct LeftUpload {
        QString volumePath;
        QString path;
    };
    // New files an earlier run of the volume left in the uploads folder (it
    // ended before they were sent, or before it heard whether they arrived)
    // are set aside in a scratch folder of their own, under their volume
    // paths, out of the way of the new run's files; with them those an
    // earlier run set aside and never settled. One that cannot be set aside
    // is moved into `fallbackFolder` at once. Run before the volume is mounted.
    QList<LeftUpload> takeLeftUploads(const QString &fallbackFolder);
    // The folders the settled files were set aside in go.
    void removeEmptyLeftUploadFolders();

    // A new file not sent yet moved in the volume from `from` to `to`: it is
    // listed with the new files of its new folder, and its staged content
    // follows it where it can (else it stays where it is, still its own).
    void moveNewUpload(const QGDocsFileSystemFileNodePtr &node, const QString &from, const QString &to);

    // The new files created in a volume folder and not uploaded yet.
    void registerNewUpload(const QGDocsFileSystemFileNodePtr &node, const QString &path);
    void deregisterNewUpload(const QGDocsFileSystemFileNodePtr &node, const QString &path);
    QList<QGDocsFileSystemFileNodePtr> uploadsAtParentPath(const QString &parentPath);
    // Every registered new upload, of every folder.
    QList<QGDocsFileSystemFileNodePtr> allNewUploads();

    QString localPathForFileSystemPath(const QString &path) const;

private:
    // Which scratch folder a call works in.
    enum class Scratch { TemporaryFiles, Uploads, LeftUploads };
    static QString scratchFolderName(Scratch scratch);
    QString scratchRootPath(Scratch scratch) const;
    QString localPathForFileSystemPath(Scratch scratch, const QString &path) const;
    // Makes (or, with `create` false, only checks) the scratch folder of a
    // volume folder and every folder above it, never through a symbolic link.
    bool ensureScratchFolder(Scratch scratch, const QString &volumeFolder, bool create, QCError *error) const;
    // The identifier of the node of a volume folder, none for "/"; looked
    // up with the tree's NoLock lookup when the tree is the caller.
    QString nodeIDOfFolder(const QString &folder, bool treeIsLocked) const;
    // The cached node of the path, or a new one cached; takes the cache lock.
    std::shared_ptr<QGDocsFileSystemNode> createTemporaryNodeForFileSystemPath(const QString &path, const QString &parentID);
    void uncacheTemporaryNodeForFileSystemPath(const QString &path);
    // The volume, kept alive for the call; null once it is gone.
    std::shared_ptr<QGDocsFileSystemContext> context() const { return m_context.lock(); }

    const std::weak_ptr<QGDocsFileSystemContext> m_context;
    mutable std::mutex m_settingsMutex;
    QString m_scratchBaseFolder;
    std::mutex m_temporaryFilesCacheLock;
    QHash<QString, std::shared_ptr<QGDocsFileSystemNode>> m_temporaryFilesCache;
    std::mutex m_uploadsCacheLock;
    QHash<QString, QList<QGDocsFileSystemFileNodePtr>> m_uploadsCache;
};
