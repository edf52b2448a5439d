#pragma once

#include "datalayer/QGDataEntryDocBaseProxy.h"
#include "disk/QGDocsFileSystemNode.h"
#include "foundation/QCError.h"

#include <QList>
#include <QMetaType>
#include <QStringList>
#include <QVariantMap>

#include <functional>

class QGDocsFileSystemFileNode;
class QGDocsFileSystemProviderProtocol;
class QGDocsFileSystemGroupNode;
using QGDocsFileSystemGroupNodePtr = std::shared_ptr<QGDocsFileSystemGroupNode>;

// A group folder of the volume ("All Items", "Starred", "My Folders", the
// kind groups and their sub-groups). A group lists every document its
// filter takes, and decides what may be created in it and whether files
// uploaded through it become native documents. Its identifier and class are
// its group class string.
//
// The settings are made when the volume's groups are built and only read
// afterwards.
//
// File operations: the volume hands a group the creations and removals of
// its paths and the moves into it. Each is answered at once from the tree
// (flags, parents and pending marks change, the changed folders are told),
// and the server work follows on the main thread; when the server refuses,
// the change is undone and the volume refreshed. What a request needs in
// its completion travels as properties of the document's proxy.
class QGDocsFileSystemGroupNode : public QGDocsFileSystemNode {
public:
    // How the class test and the extension test combine.
    enum FilterType { AcceptNothing = 0, AcceptEverything = 1, AcceptBothTests = 2, AcceptEitherTest = 3 };
    enum UploadFlag {
        // Only names with an extension of acceptedFileExtensionsForUpload() may be created.
        RestrictNewFiles = 1,
        // New folders may be created (in a group that shows the folder tree).
        AllowNewFolders = 2,
        // Files uploaded from here become native documents.
        ConvertUploads = 4,
    };

    template <class Group = QGDocsFileSystemGroupNode>
    static std::shared_ptr<Group> groupNodeWithNodeClass(const QString &nodeClass, const QString &nodeTitle,
                                                         std::weak_ptr<QGDocsFileSystemContext> context = {})
    {
        return std::make_shared<Group>(nodeClass, nodeTitle, std::move(context));
    }

    QGDocsFileSystemGroupNode(const QString &nodeClass, const QString &nodeTitle, std::weak_ptr<QGDocsFileSystemContext> context);

    // The volume's named groups in their order: the twelve top-level groups,
    // then, with the provider's advanced layout, the six sub-groups of the
    // kind groups. Titles and icons come from the provider; each icon is
    // registered with the custom icons manager (the first one of a class stays).
    static QList<QGDocsFileSystemGroupNodePtr> namedGroups(const QGDocsFileSystemProviderProtocol &provider,
                                                           const std::weak_ptr<QGDocsFileSystemContext> &context);

    bool isGroupNode() const override { return true; }

    // The group shows the folder tree (folders at its top, documents inside
    // them); otherwise it shows documents only, no folders.
    bool preservesFolderHierarchy() const;
    void setPreservesFolderHierarchy(bool value);
    bool acceptsHiddenNodes() const;
    void setAcceptsHiddenNodes(bool value);
    bool acceptsTrashedNodes() const;
    void setAcceptsTrashedNodes(bool value);
    QStringList acceptedFileNodeClasses() const;
    void setAcceptedFileNodeClasses(const QStringList &classes);
    // Lower-case title extensions.
    QStringList acceptedFileNodeExtensions() const;
    void setAcceptedFileNodeExtensions(const QStringList &extensions);
    int filterType() const;
    void setFilterType(int type);
    QStringList acceptedFileExtensionsForUpload() const;
    void setAcceptedFileExtensionsForUpload(const QStringList &extensions);
    int uploadFlags() const;
    void setUploadFlags(int flags);
    bool uploadFlagIsSet(int flag) const;
    void setUploadFlag(int flag);
    void clearUploadFlag(int flag);

    // New folders: in a group that shows the folder tree and allows them.
    bool canCreateFolderAtFileSystemPath(const QString &path) const;
    // New files: anywhere unless restricted; when restricted, only names
    // whose lower-case extension is on the upload list.
    bool canCreateFileAtFileSystemPath(const QString &path) const;
    // Whether a new file may stand at `path` (made there, or moved there
    // before its upload): the name test above, and where in the group.
    virtual bool takesNewFileAtPath(const QString &path) const { return canCreateFileAtFileSystemPath(path); }
    // Whether the group lists the node.
    virtual bool acceptsNode(const QGDocsFileSystemNode &node) const;

    // --- file operations (any thread; each answers at once) ---
    // A new folder at `path`, shown at once and made on the server (inside
    // the folder of its directory, or at the top of the account); null with
    // ENOTSUP where the group takes no folders, EEXIST when the name is taken.
    virtual QGDocsFileSystemNodePtr createFolderAtPath(const QString &path, const QVariantMap &attributes, QCError *error);
    // A new file at `path`, uploaded after its first write and close; null
    // with ENOTSUP where the group takes no such file. The file claims its
    // name: the volume keeps it through the upload.
    virtual QGDocsFileSystemNodePtr createFileAtPath(const QString &path, const QVariantMap &attributes, QCError *error);
    // What taking a document out of the group means: here (an ordinary
    // group) deleting it for good. A new file not uploaded yet is only
    // dropped; a new folder still being made leaves the volume at once, and
    // the account as soon as the server has made it. False with
    // ENOTSUP for anything but a document or folder node.
    virtual bool removeNode(const QGDocsFileSystemNodePtr &node, const QString &path, QCError *error);
    // Whether a folder taken out of the group goes to the account's trash
    // rather than leaving it for good, as removeNode() has it: a folder
    // removed while the server was still making it goes the same way.
    virtual bool trashesRemovedFolders() const { return false; }
    // What moving a node into the group means; an ordinary group takes no
    // moves (false with ENOTSUP).
    virtual bool moveNode(const QGDocsFileSystemNodePtr &node, const QString &fromPath, const QString &toPath, QCError *error);
    // Sends the document or folder shown at `path` to the account's trash,
    // as a move into the "Trash" group does (answered at once, undone when
    // the server refuses); false with ENOTSUP when the volume has no trash.
    bool moveNodeToTrash(const QGDocsFileSystemNodePtr &node, const QString &path, QCError *error);
    // Drops the new items listed in the folder at `path` (a new folder the
    // server refused), with what lies below them: their delayed work is
    // cancelled, a new file's content is kept in the unsent-uploads folder.
    // Documents the server has stay; their own pending work puts them right.
    void removeAllChildNodesAndCancelPendingRequetsForPath(const QString &path);

protected:
    // What a new folder's work carries.
    struct NewFolderOptions {
        std::shared_ptr<QGDocsFileSystemFileNode> folder;
        // The node of the path's directory: a folder, or the group itself.
        QGDocsFileSystemNodePtr parent;
        QString path;
    };
    // A folder a request waits for: ready (with its proxy, unless it is the
    // group), still being made, or never to be (gone from the tree, or
    // without a proxy while not pending).
    enum class FolderState { Ready, Pending, Failed };
    enum class DocumentFlag { Hidden, Starred };

    // --- main-thread workers and completions ---
    void createFolderWithOptions(const NewFolderOptions &options);
    void createSubfolderWithOptions(const NewFolderOptions &options);
    void createFolderFinishedForProxy(const QGDocProxyPtr &proxy, const QCError &error);
    void createSubfolderFinishedForProxy(const QGDocProxyPtr &proxy, const QCError &error);
    // Deletes the document for good.
    void removeNodeOnMainThread(const QGDocsFileSystemNodePtr &node);
    virtual void fileDeletionFinishedForProxy(const QGDocProxyPtr &proxy, const QCError &error);
    // Hide, unhide, star, unstar: `on` is the flag asked for.
    void setFlagForRepresentedDocument(DocumentFlag flag, const QGDocsFileSystemNodePtr &node, bool on);
    void flagRequestFinishedForProxy(DocumentFlag flag, const QGDocProxyPtr &proxy, const QCError &error, bool on);
    // Clears the node's mark in the group; a refusal brings the flag back.
    void flagRequestFinished(DocumentFlag flag, const QGDocsFileSystemNodePtr &node, const QCError &error, bool on);

    // --- shared steps of the groups' operations ---
    // Moving into "Hidden" or "Starred" sets the flag, taking it out clears it.
    bool moveNodeSettingFlag(DocumentFlag flag, const QGDocsFileSystemNodePtr &node, const QString &fromPath, QCError *error);
    bool removeNodeClearingFlag(DocumentFlag flag, const QGDocsFileSystemNodePtr &node, QCError *error);
    // A new file that never reached the server leaves the volume.
    void dropNewUpload(const std::shared_ptr<QGDocsFileSystemFileNode> &node);
    // A new folder the server will not make (or that was removed) leaves the
    // volume with what was made in it; `refresh` asks for the volume to be shown afresh.
    void dropNewFolder(const std::shared_ptr<QGDocsFileSystemFileNode> &folder, const QString &path, bool refresh = true);
    // A document whose deletion failed is shown again as the server has it.
    void restoreDeletedDocument(const QGDocProxyPtr &proxy);
    // Main thread.
    FolderState stateOfFolder(const QGDocsFileSystemNodePtr &folder, QGDocProxyPtr *proxy) const;
    QGDocProxyPtr proxyForNode(const QGDocsFileSystemNodePtr &node) const;
    // A new folder made here is shown among the shared folders.
    virtual bool newFoldersAreShared() const { return false; }

    // "/" + the group's title.
    QString groupPath() const;
    // Clears the node's pending marks in the folder at `folderPath`.
    static void clearPendingMarksInFolder(const QGDocsFileSystemNodePtr &node, const QString &folderPath);
    // Tells the volume the folders changed; with `refresh`, the whole volume too.
    void noteChanged(const QStringList &folderPaths, bool refresh) const;

    static std::shared_ptr<QGDocsFileSystemFileNode> fileNodeOf(const QGDocsFileSystemNodePtr &node);
    // A node the server does not know yet (a new file or folder): its identifier is its volume path.
    static bool isProvisionalNode(const QGDocsFileSystemNode &node);
    static bool isFolderNode(const QGDocsFileSystemNodePtr &node);
    // Sets ENOTSUP; answers false.
    static bool refuse(QCError *error);
    // The failure a request ends with when it could not be sent at all.
    static QCError requestNotSent(const QString &why);
    // The start every removal shares: the document or folder node to take
    // out of the group. Null when the removal is answered here, with the
    // answer in `answer`: a new file not uploaded yet is dropped (true), a
    // new folder being made is busy (false, EBUSY), anything else is
    // refused (false, ENOTSUP).
    std::shared_ptr<QGDocsFileSystemFileNode> nodeToRemove(const QGDocsFileSystemNodePtr &node, QCError *error, bool *answer);
    static void setNodeProperty(const QGDocProxyPtr &proxy, const QString &key, const QGDocsFileSystemNodePtr &node);
    // The node stored under the key; for "sourceNode", which several
    // requests share, the proxy's own node when the key was taken meanwhile.
    QGDocsFileSystemNodePtr nodeProperty(const QGDocProxyPtr &proxy, const QString &key) const;
    static QString parentPathOf(const QString &path);
    static QString childPath(const QString &folderPath, const QString &title);

    // How long work waiting for a folder being made waits before it looks again.
    int pendingRetry() const;

    // The filter every group starts from: new uploads the group may take,
    // then the folder, hidden and trashed tests, then the filter type.
    bool baseAcceptsNode(const QGDocsFileSystemNode &node) const;
    static bool isNewUpload(const QGDocsFileSystemNode &node);

private:
    bool m_preservesFolderHierarchy = false;
    bool m_acceptsHiddenNodes = false;
    bool m_acceptsTrashedNodes = false;
    QStringList m_acceptedFileNodeClasses;
    QStringList m_acceptedFileNodeExtensions;
    int m_filterType = AcceptEverything;
    QStringList m_acceptedFileExtensionsForUpload;
    int m_uploadFlags = RestrictNewFiles;
};

// Nodes travel as proxy properties while their requests run.
Q_DECLARE_METATYPE(QGDocsFileSystemNodePtr)
