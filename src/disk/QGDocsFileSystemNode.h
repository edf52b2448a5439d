#pragma once

#include "disk/GMUserFileSystem.h"
#include "disk/QGDocsFileSystemSplitText.h"
#include "platform/MadeOnFirstNeed.h"
#include "foundation/QCError.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class QGDocsFileSystemContext;
class QGDocsFileSystemHierarchy;
class QGDocsFileSystemNode;
class QObject;

using QGDocsFileSystemNodePtr = std::shared_ptr<QGDocsFileSystemNode>;

// One item of the mounted volume: a group folder, a document or folder of the
// account, or a scratch file. A node holds what the volume shows of the item
// (identity, title, flags, dates, sizes), remembers the paths where it is
// shown although it no longer belongs there ("broken" paths, kept until a
// pending operation ends), keeps the extended attributes programs set on it,
// and reads and writes its local file.
//
// Nodes are shared: the tree holds them, and a call that found a node keeps
// it valid after the tree dropped it. They are read on the file system's
// threads and changed on the main thread: every field is guarded by the
// node's own small lock, getters answer copies, and the lock is never held
// while the node calls out (into the tree or into another node).
class QGDocsFileSystemNode : public std::enable_shared_from_this<QGDocsFileSystemNode> {
public:
    // The address written as text, encoded as QUrl encodes it: the plain
    // addresses a service gives are taken as they stand, without a parse.
    static QByteArray encodedURL(const QString &text);
    // Where the path, or else the query (the text's end: neither), begins in
    // an address QUrl gives back as it stands; -1 for any other address.
    static qsizetype plainURLPathStart(QStringView text);
    // How the node is shown: as itself, as a shortcut to its home in the
    // volume, or as a shortcut to its local file.
    enum ShortcutOptions { ShowAsItself = 1, ShowAsShortcutToFileSystemPath = 2, ShowAsShortcutToLocalFile = 3 };

    explicit QGDocsFileSystemNode(std::weak_ptr<QGDocsFileSystemContext> context = {});
    virtual ~QGDocsFileSystemNode();

    QGDocsFileSystemNode(const QGDocsFileSystemNode &) = delete;
    QGDocsFileSystemNode &operator=(const QGDocsFileSystemNode &) = delete;

    std::shared_ptr<QGDocsFileSystemContext> context() const { return m_context.lock(); }

    // --- identity and metadata ---
    // A document's resource identifier, a group's class, a scratch file's volume path.
    QString nodeID() const;
    void setNodeID(const QString &nodeID);
    QString nodeClass() const;
    void setNodeClass(const QString &nodeClass);
    // The name shown in the volume (never holds "/").
    QString nodeTitle() const;
    void setNodeTitle(const QString &nodeTitle);
    // The name the tree settles on while it loads nodes: the tree keeps
    // track of the names it gives itself.
    void setNodeTitleFromTree(const QString &nodeTitle);
    // Counts every change of a named node's name or of its trashed flag
    // (which sets apart the names it meets), made anywhere: the tree keeps
    // the names it settled between two loads only while this stands still.
    // A node's first name is no change. Any thread.
    static quint64 namesGeneration() { return s_namesGeneration.load(std::memory_order_acquire); }
    QUrl queryURL() const;
    void setQueryURL(const QUrl &url);
    QUrl sourceURL() const;
    void setSourceURL(const QUrl &url);
    // Bytes on the server; -1 when unknown.
    qint64 remoteSize() const;
    void setRemoteSize(qint64 size);
    // The identifiers of the folders (or, for a sub-group, the groups) holding
    // the node, then, for a document shown at broken paths, those of the
    // parents at those paths.
    QStringList parentIDs() const;
    void setParentIDs(const QStringList &parentIDs);
    // The node's own parents, without those of its broken paths.
    QStringList ownParentIDs() const;
    // Each changes the node's own parents in one step (callers on different
    // threads never lose each other's change); false when nothing changed.
    bool addParentID(const QString &parentID);
    bool removeParentID(const QString &parentID);
    bool replaceParentID(const QString &oldID, const QString &newID);
    // Takes the tree's own copies of its parents' identifiers (the keys of
    // `nodes`) in place of equal ones: a folder's identifier is kept once
    // however many documents it holds. A node of one parent takes the list
    // of that parent alone from `singleParents` (made there when new), which
    // every document of the folder shares. The parents stay as they are.
    void shareParentIDs(const QHash<QString, QGDocsFileSystemNodePtr> &nodes, QHash<QString, QStringList> &singleParents);
    // Marks (or unmarks) the node as being taken out of a folder (an empty
    // identifier: off the account's top level) while the server has not
    // answered. Marks count: each mark is taken back once. While marked, the
    // server's metadata does not file the node there again: an answer sent
    // before the removal arrived must not undo it. Filing the node there
    // anew drops the marks (clearLeavingParent()).
    void setIsLeavingParent(const QString &parentID, bool leaving);
    void clearLeavingParent(const QString &parentID);
    bool isFolder() const;
    void setIsFolder(bool value);
    // The item lies at the top level of the account.
    bool isRootFolder() const;
    void setIsRootFolder(bool value);
    bool isHidden() const;
    void setIsHidden(bool value);
    bool isReadOnly() const;
    void setIsReadOnly(bool value);
    bool isTrashed() const;
    void setIsTrashed(bool value);
    bool isStarred() const;
    void setIsStarred(bool value);
    bool isShared() const;
    void setIsShared(bool value);
    // The tree may number the title to keep it apart from equal ones.
    bool canAddIndexToTitle() const;
    void setCanAddIndexToTitle(bool value);
    // A server operation on the node is under way.
    bool isPendingNode() const;
    void setIsPendingNode(bool value);
    // The volume gave the node a new name the server has not taken yet:
    // reloads of the document list keep the name it shows.
    bool isRenaming() const { return m_renaming.load(); }
    void setIsRenaming(bool renaming) { m_renaming.store(renaming); }
    // A new folder removed while the server was still making it: it leaves
    // the account as soon as it is made.
    bool isRemovedBeforeMade() const { return m_removedBeforeMade.load(); }
    void setIsRemovedBeforeMade(bool removed) { m_removedBeforeMade.store(removed); }
    QDateTime creationDate() const;
    void setCreationDate(const QDateTime &date);
    QDateTime lastModificationDate() const;
    void setLastModificationDate(const QDateTime &date);
    // The local copy: the library file of a document, or a scratch file.
    QString localPath() const;
    void setLocalPath(const QString &path);
    // While pinned, refreshing the node from its item keeps localPath().
    void setLocalPathPinned(bool pinned);
    // The number the tree appended to the title (0: none).
    int titleIndex() const;
    void setTitleIndex(int index);

    // A file (or folder) exists at localPath().
    bool isLocal() const;
    // Folders and local documents always; other documents as the volume's settings say.
    bool shouldDisplayInFileSystem() const;
    // The node's home in the volume: "/<group>/<title>", the group being
    // Hidden for a hidden node, else Trash for a trashed one, else All
    // Items. Empty without a title or without that group.
    QString originalFileSystemPath() const;
    // Whether the node lies below `node`: it is the node, or a group that
    // takes this document, or an ancestor through parentIDs(). A cycle in
    // the parents answers false. The NoLock form is for callers holding the
    // tree's lock.
    bool isDescendantOfNode(const QGDocsFileSystemNodePtr &node) const;
    bool isDescendantOfNodeNoLock(const QGDocsFileSystemNodePtr &node) const;
    // Takes over another node's metadata, keeping its own title number; the
    // hidden, trashed and starred flags only while the node has no broken
    // paths (it keeps the flags of the place it is shown at); the parents
    // but those the node is leaving.
    void setupWithNode(const QGDocsFileSystemNode &other);
    // The same, the title left as it is: the tree gives a node in use its
    // new name in one step, once the name is known to be unique.
    void setupWithNodeKeepingTitle(const QGDocsFileSystemNode &other);
    // Drops the node's delayed work (uploads, renames) not yet started.
    void cancelPendingRequests();
    // The target of the node's delayed work, on the main thread.
    QObject *performTarget();
    // Runs `fn` on the main thread after `msec` (0: on its next turn) as
    // the node's delayed work under `key`; callable from any thread.
    void performOnMainThread(const QString &key, int msec, std::function<void()> fn);
    virtual int shortcutOptions() const { return ShowAsItself; }
    // Kinds the tree lists by their own rules.
    virtual bool isGroupNode() const { return false; }
    virtual bool isDocumentNode() const { return false; }
    virtual bool isTemporaryNode() const { return false; }

    // --- broken paths ---
    // Marks (or unmarks) the node as shown at a volume path it does not
    // belong to, remembering the node of the path's folder as a parent.
    // Drops the tree's caches: not to be called with the tree locked.
    void setIsBrokenAtPath(const QString &path, bool broken);
    bool isBrokenAtPath(const QString &path) const;
    bool hasBrokenPaths() const;
    QStringList allBrokenPaths() const;
    void removeAllBrokenPaths();
    // A star or hidden mark taken off through the volume and not yet
    // answered: until it is, the server's older state does not put it back.
    void setIsClearingFlag(bool clearing);

    // --- resource-fork data, by volume path ---
    void cacheResourceForkDataForFileSystemPath(const QByteArray &data, const QString &path);
    QByteArray cachedResourceForkDataForFileSystemPath(const QString &path) const;
    void uncacheResourceForkDataForFileSystemPath(const QString &path);

    // --- custom icon (icon-family data) ---
    QByteArray customIconData() const;
    // A different icon drops the cached resource-fork data.
    void setCustomIconData(const QByteArray &data);
    bool hasCustomIcon() const;

    // --- attributes ---
    // A fresh dictionary: the local file's attributes when there is one,
    // then the type, the permissions (0755 folders, 0444 read-only, else
    // 0644), and for a node without a local file its dates, the helper's
    // user and group and the server's size; the volume's modification date
    // (below) in place of any other while it stands.
    virtual QVariantMap attributes();
    // Truncates (NSFileSize) and applies the rest to the local file; a node
    // without one keeps the creation date, and the modification date as
    // the volume's. A read-only node refuses a new size
    // (EACCES), a node without a local file too (ENOTSUP). With an open
    // handle the new size goes through its descriptor, so it reaches the
    // file the program has open even when the local file was renamed or
    // replaced meanwhile.
    virtual bool setAttributes(const QVariantMap &attributes, const GMUserData &handle, QCError *error);
    bool setAttributes(const QVariantMap &attributes, QCError *error) { return setAttributes(attributes, GMUserData(), error); }
    // --- the modification date given in the volume (kept in memory only) ---
    // A date a program set (utimens), or the time a folder's entries last
    // changed. attributes() answers it in place of the local file's or the
    // server's date: a document's until its content changes (written
    // through the volume, its local file replaced, or, shown without one, a
    // newer version listed by the server); a folder's until its entries
    // change again. Invalid when none stands.
    QDateTime volumeModificationDate();
    // The date given now, for the content shown now.
    void setVolumeModificationDate(const QDateTime &date);
    // The folder's entries changed at `date`.
    void noteEntriesChanged(const QDateTime &date);
    // The content changed through the volume: its own date answers again.
    void forgetVolumeModificationDate();
    // The volume moved the content to another local file or sent it to the
    // server itself: the date stands for the content as it is now, the
    // server's version `serverDate` (invalid: the one last listed).
    void rebaseVolumeModificationDate(const QDateTime &serverDate = QDateTime());

    // The folder browser's information of the node (custom-icon flag) and
    // its resources (a folder's custom icon). Kept for completeness: Linux
    // shows neither.
    QVariantMap finderAttributes(QCError *error);
    QVariantMap resourceAttributes(QCError *error);
    QVariantMap fileSystemAttributes(QCError *error);

    // --- extended attributes, kept in memory by name ---
    QStringList extendedAttributes(QCError *error) const;
    // nullopt (no error) when the node has no such attribute.
    std::optional<QByteArray> valueOfExtendedAttribute(const QString &name, qint64 position, QCError *error) const;
    // `options` are setxattr's: XATTR_CREATE refuses an existing name
    // (EEXIST), XATTR_REPLACE a missing one (ENODATA).
    bool setExtendedAttribute(const QString &name, const QByteArray &value, qint64 position, int options, QCError *error);
    // False without an error when the node has no such attribute.
    bool removeExtendedAttribute(const QString &name, QCError *error);

    // --- file operations on the local file ---
    // Reads of a document whose size is unknown until it is downloaded (a
    // native document's export) must reach the volume uncached.
    virtual bool shouldUseDirectIOWhenOpening() const;
    // Renames the local file in its folder to the new title, keeping the
    // local file's extension, and forgets the resource fork cached for the
    // old path.
    virtual bool rename(const QString &oldPath, const QString &newTitle, QCError *error);
    // Opens the local file with `flags`; its descriptor is the handle. A node
    // without a local file opens without a handle. Opening a read-only node
    // for writing is refused (EACCES).
    virtual bool open(int flags, GMUserData *userData, QCError *error);
    // Bytes read or written at a 64-bit offset (0 at the end of the file), or
    // -1. With a handle its descriptor is used (it stays readable after the
    // local file was replaced); without one the local file is opened for the
    // call. A node without a local file reads nothing (-1) and refuses writes
    // (ENOTSUP); a read-only node refuses writes (EACCES).
    virtual qint64 read(const GMUserData &handle, char *buffer, qint64 size, qint64 offset, QCError *error);
    virtual qint64 write(const GMUserData &handle, const char *buffer, qint64 size, qint64 offset, QCError *error);
    // Closes the handle's descriptor.
    virtual void close(const GMUserData &handle);
    // What was written reaches the disk before the answer: the handle's
    // descriptor is flushed (fdatasync with `dataOnly`, else fsync), or,
    // without one, the local file; a failure answers the system's error.
    virtual bool synchronize(const GMUserData &handle, bool dataOnly, QCError *error);
    static bool synchronizeDescriptor(int fd, bool dataOnly, QCError *error);

    // The descriptor a handle holds, or -1.
    static int fileDescriptorOfHandle(const GMUserData &handle);
    // The error of the last failed system call (errno), as the volume answers it.
    static QCError errorForLastSystemCall();
    // Hands the error to a caller that asked for it (`error` not null).
    static void setError(QCError *error, const QCError &value);

protected:
    // The node's tree, or null once the volume is gone.
    QGDocsFileSystemHierarchy *hierarchy() const;

    // Runs `work` with this node on the main thread after `msec`, as the
    // node's delayed work under `key`; nothing runs once the node is gone.
    template <class Node> void performWorker(const QString &key, int msec, std::function<void(Node &)> work)
    {
        const std::weak_ptr<QGDocsFileSystemNode> weakSelf = weak_from_this();
        performOnMainThread(key, msec, [weakSelf, work = std::move(work)] {
            if (const QGDocsFileSystemNodePtr self = weakSelf.lock())
                work(static_cast<Node &>(*self));
        });
    }
    // A completion for the data layer that reaches this node while it lives.
    template <class Node, class... Arguments> std::function<void(Arguments...)> completion(void (Node::*method)(Arguments...))
    {
        const std::weak_ptr<QGDocsFileSystemNode> weakSelf = weak_from_this();
        return [weakSelf, method](Arguments... arguments) {
            if (const QGDocsFileSystemNodePtr self = weakSelf.lock())
                (static_cast<Node &>(*self).*method)(arguments...);
        };
    }
    // The fields setupWithNode() copies, read under the other node's lock.
    struct Metadata {
        QString nodeID, nodeClass, nodeTitle;
        // Encoded addresses (QUrl::toEncoded()), split after their last "/" or "=".
        QGDocsFileSystemSplitBytes queryURL, sourceURL;
        qint64 remoteSize = -1;
        QStringList parentIDs;
        bool isFolder = false, isRootFolder = false, isHidden = false, isTrashed = false, isStarred = false;
        bool isReadOnly = false, isShared = false;
        QDateTime creationDate, lastModificationDate;
        // Split after its folder.
        QGDocsFileSystemSplitString localPath;
    };
    // How the addresses and the local path are split: what they share with
    // those of other documents is kept once.
    static QGDocsFileSystemSplitBytes splitURL(const QUrl &url);
    static QGDocsFileSystemSplitBytes splitEncodedURL(const QByteArray &encoded);
    static QGDocsFileSystemSplitString splitPath(const QString &path);
    Metadata metadata() const;
    // The content moved to the local file at `path`, in one step with the
    // date it shows from now on (invalid: its own).
    void setLocalPathWithVolumeModificationDate(const QString &path, const QDateTime &date);
    // Applies metadata under this node's lock, by the copying rules of setupWithNode().
    void applyMetadata(const Metadata &metadata, bool takeTitle = true);

    // A futex word: every document has a node, and std::mutex takes five times the room.
    mutable QBasicMutex m_mutex;

private:
    bool isDescendantOfNode(const QGDocsFileSystemNodePtr &node, bool lock, QList<const QGDocsFileSystemNode *> &visited) const;

    // Who a local file is: another file, or the same one changed, has another stamp.
    struct FileStamp {
        qint64 device = -1;
        qint64 inode = -1;
        qint64 size = -1;
        qint64 modificationNsecs = 0;
        bool isValid() const { return inode >= 0; }
        bool operator==(const FileStamp &) const = default;
    };
    // Invalid without a file at the path.
    static FileStamp fileStampOf(const QString &path);
    // The volume's date, and what it was given for: the local file as it
    // was then, or (shown without one) the server's version. An invalid
    // stamp or server date is taken at the first look.
    struct VolumeDate {
        QDateTime date;
        FileStamp file;
        QDateTime serverDate;
    };
    // Gives the date (invalid: takes it back), under the node's lock.
    void setVolumeDateLocked(const QDateTime &date, const FileStamp &file);

    static void namesChanged() { s_namesGeneration.fetch_add(1, std::memory_order_acq_rel); }
    static inline std::atomic<quint64> s_namesGeneration {1};

    const std::weak_ptr<QGDocsFileSystemContext> m_context;

    QString m_nodeID;
    QString m_nodeClass;
    QString m_nodeTitle;
    QGDocsFileSystemSplitBytes m_queryURL;
    QGDocsFileSystemSplitBytes m_sourceURL;
    qint64 m_remoteSize = -1;
    QStringList m_parentIDs;
    bool m_isFolder = false;
    bool m_isRootFolder = false;
    bool m_isHidden = false;
    bool m_isReadOnly = false;
    bool m_isTrashed = false;
    bool m_isStarred = false;
    bool m_isShared = false;
    bool m_canAddIndexToTitle = true;
    bool m_isPendingNode = false;
    // The node's icon, as its place in the program's table of icons plus
    // one; 0 when it has none of the table's. A hundred thousand documents
    // share a handful of icons, one per kind.
    quint8 m_customIcon = 0;
    QDateTime m_creationDate;
    QDateTime m_lastModificationDate;
    // The server's date as last listed (m_lastModificationDate may be the volume's).
    QDateTime m_serverModificationDate;
    // Made only for the few nodes given a date: every document has a node.
    std::unique_ptr<VolumeDate> m_volumeDate;
    QGDocsFileSystemSplitString m_localPath;
    // The content lives at m_localPath whatever the item says (a new file
    // whose content is not in the library yet).
    bool m_localPathPinned = false;
    std::atomic<bool> m_renaming {false};
    std::atomic<bool> m_removedBeforeMade {false};
    // What few nodes ever have: made at the first need, under the node's lock.
    struct Extras {
        // An icon the table had no room for.
        QByteArray customIconData;
        QHash<QString, QByteArray> extendedAttributes;
        QHash<QString, QByteArray> cachedResourceForkDatas;
        // Volume path where the node is broken -> identifier of the node of that path's folder.
        QHash<QString, QString> brokenPathsParentMapping;
        // Folder identifier (empty: the top level) -> removals under way.
        QHash<QString, int> leavingParents;
    };
    Extras &extras() { return m_extras.toChange(); }
    // The node's icon; null when it has none (caller holds the lock).
    QByteArray customIconDataNoLock() const;
    // The node's extras, or empty ones when it has none.
    const Extras &extrasSoFar() const { return m_extras.soFar(); }
    MadeOnFirstNeed<Extras> m_extras;
    bool m_clearingFlag = false;
    int m_titleIndex = 0;
    QObject *m_performTarget = nullptr;
};
