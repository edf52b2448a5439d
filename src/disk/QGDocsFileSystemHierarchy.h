#pragma once

#include "disk/QGDocsFileSystemGroupNode.h"
#include "disk/QGDocsFileSystemNode.h"
#include "platform/MadeOnFirstNeed.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>
#include <functional>
#include <mutex>
#include <optional>

class QGDocsFileSystemTemporaryFilesSource;

// The tree behind the mounted volume: every node it can show, found by path
// and by identifier, and the listing of every folder.
//
// Paths are absolute volume paths ("/" is the root); each component below the
// root is a node's title. The groups stand at the root; documents and folders
// are listed in every group whose filter takes them, folders of a group that
// shows the folder tree holding their own documents. Documents of equal
// titles get numbered names, which they keep across reloads.
//
// Listings are cached until the next change, which drops them; a path is
// found by name in its folder's listing, so the next lookup lists again only
// the folders on its way, and a folder listed again answers only what it
// holds now.
//
// Threads: the file system's threads and the main thread meet here. The
// tree's one lock (not recursive) serialises every public call; the NoLock
// calls are for code that holds it already (the nodes' and the scratch
// files' calls made from inside the tree). The tree takes its lock before
// any scratch-file lock, never after.
class QGDocsFileSystemHierarchy {
public:
    // `isThreadSafe`: the caller serialises every call itself, and the tree
    // goes without its lock.
    explicit QGDocsFileSystemHierarchy(const QList<QGDocsFileSystemNodePtr> &nodes = {}, bool isThreadSafe = false);
    ~QGDocsFileSystemHierarchy();

    QGDocsFileSystemHierarchy(const QGDocsFileSystemHierarchy &) = delete;
    QGDocsFileSystemHierarchy &operator=(const QGDocsFileSystemHierarchy &) = delete;

    static std::unique_ptr<QGDocsFileSystemHierarchy> fileSystemHierarchyWithNodes(const QList<QGDocsFileSystemNodePtr> &nodes,
                                                                                 bool isThreadSafe);

    // Where the scratch files of the volume's folders come from (none: no scratch files).
    void setTemporaryFilesSource(std::shared_ptr<QGDocsFileSystemTemporaryFilesSource> source);

    // The node at a path; null for "/" (the root is nobody's node) and for unknown paths.
    QGDocsFileSystemNodePtr nodeForPath(const QString &path);
    QGDocsFileSystemNodePtr nodeForPathNoLock(const QString &path);
    // Everything listed in a folder (the caller shows those that want to be
    // shown); empty for a folder that does not exist. No two children share a
    // title.
    QList<QGDocsFileSystemNodePtr> childNodesForPath(const QString &path);
    // The same listing, each node with the name it is listed under, taken
    // in one step with the listing: a reload that numbers or renames nodes
    // meanwhile never shows two of them under one name.
    struct NamedNode {
        QString name;
        QGDocsFileSystemNodePtr node;
    };
    QList<NamedNode> namedChildNodesForPath(const QString &path);
    // The innermost group a path lies in: for a document in "Google Docs" /
    // "Google Documents" the sub-group, for one in a folder of "My Folders"
    // that group. Null for the groups themselves and for paths outside every
    // group. The locked form takes the lock step by step.
    QGDocsFileSystemGroupNodePtr rootNodeForPath(const QString &path);
    QGDocsFileSystemGroupNodePtr rootNodeForPathNoLock(const QString &path);
    QGDocsFileSystemGroupNodePtr rootNodeWithNodeID(const QString &nodeID);
    QGDocsFileSystemGroupNodePtr rootNodeWithNodeIDNoLock(const QString &nodeID);
    // Every node kept at the root: the groups (top-level and sub-groups) and
    // anything added directly below "/".
    QList<QGDocsFileSystemNodePtr> rootNodes();
    // Makes the given groups (those with an identifier) the groups of the
    // volume, in that order; the caches stay.
    void setRootNodes(const QList<QGDocsFileSystemGroupNodePtr> &nodes);
    // The document, folder or pending node of an identifier (groups are not found here).
    QGDocsFileSystemNodePtr nodeWithID(const QString &nodeID);
    QGDocsFileSystemNodePtr nodeWithIDNoLock(const QString &nodeID);

    // Makes the given nodes the volume's documents. A node already known by
    // its identifier takes over the new one's metadata and stays the node in
    // use (and keeps its number); nodes not given are dropped, except those
    // with a pending operation (broken paths). Local, visible, untrashed
    // documents claim their titles first. The given nodes are fresh from
    // their items (their titles not numbered yet); nodes without identifier
    // or title are passed over.
    void setNodes(const QList<QGDocsFileSystemNodePtr> &nodes);
    // Updates or adds the given nodes; nothing is dropped.
    void refreshNodes(const QList<QGDocsFileSystemNodePtr> &nodes);
    // Drops the given nodes, except those with a pending operation.
    void removeNodes(const QList<QGDocsFileSystemNodePtr> &nodes);

    // One node at one path: directly below "/" it joins the root nodes;
    // elsewhere it is known by its identifier and listed in the path's folder.
    void addNode(const QGDocsFileSystemNodePtr &node, const QString &path);
    // Forgets the node by its identifier (caches stay until uncacheFileSystem()).
    void removeNode(const QGDocsFileSystemNodePtr &node);
    // The node at `path` takes the identifier `nodeID` (a new file or folder
    // the server has made) in one step: no lookup meets it under neither.
    // `meanwhile` runs inside that step (the children naming their new parent).
    void changeNodeID(const QGDocsFileSystemNodePtr &node, const QString &nodeID, const QString &path,
                      const std::function<void()> &meanwhile = {});
    // Takes the node out of one folder's listing only.
    void removeNodeFromPath(const QGDocsFileSystemNodePtr &node, const QString &path);
    // Forgets what was found at a path and the listing of its folder.
    void uncachePath(const QString &path);
    // Forgets every listing and path found.
    void uncacheFileSystem();
    // The node was given `title` by a program (a rename, a new file): it
    // keeps that name unnumbered through later reloads, and gives up the
    // title it had. `replaced`, the node that showed the name and is being
    // replaced by it, takes the next free number of its own title at once,
    // so the two never meet under one name; another node showing the name
    // elsewhere is numbered when the list is loaded again.
    void claimTitle(const QGDocsFileSystemNodePtr &node, const QString &title, const QGDocsFileSystemNodePtr &replaced = nullptr);
    // Every existing folder listed so far, in the order of its first listing.
    QStringList allParentPaths();

private:
    template <class Result, class Body> Result locked(const char *operation, Body &&body);
    template <class Result, class Body> Result guarded(const char *operation, Body &&body);

    QList<QGDocsFileSystemNodePtr> childNodesForPathNoLock(const QString &path);
    // The node found at a path by the listing of its folder made so far; null when not listed yet.
    QGDocsFileSystemNodePtr cachedNodeForPath(const QString &path) const;
    bool isCachedPath(const QString &path) const;
    // A path's name in its folder: empty for a path that no listing holds
    // as it is written (not absolute, a trailing or doubled "/").
    static QString nameInFolder(const QString &path);
    void addNodeNoLock(const QGDocsFileSystemNodePtr &node, const QString &path);
    QList<QGDocsFileSystemNodePtr> createRootNodes();
    QList<QGDocsFileSystemNodePtr> createChildNodesForPath(const QString &path);
    bool keepsChild(const QGDocsFileSystemNodePtr &candidate, const QGDocsFileSystemNodePtr &parent,
                    const QGDocsFileSystemGroupNodePtr &group, const QString &path) const;
    bool keepsTemporaryChild(const QGDocsFileSystemNodePtr &candidate, const QGDocsFileSystemNodePtr &parent,
                             const QString &path) const;
    void loadNodes(const QList<QGDocsFileSystemNodePtr> &nodes, bool dropOthers);
    void uncacheFileSystemNoLock();
    // Gives the node `title`, numbered when another node claimed or shows
    // it; `shownTitles` maps every settled name to its node's identifier.
    void addIndexToTitleIfNecessary(const QGDocsFileSystemNodePtr &node, const QString &title, QHash<QString, QString> &shownTitles);
    void addParentPath(const QString &path);
    // `count` nodes left the tree: the claims of those gone are swept out
    // when it is time (caller holds the lock).
    void nodesLeft(qsizetype count);
    // Takes a node out of the tree by identifier, with its claim; true when it was there.
    bool dropNode(const QString &nodeID);
    // The node gives up its claim. When it showed the title itself and
    // `giveTitleOn`, the next claimant shows it from now on, unnumbered.
    void releaseClaim(const QString &nodeID, bool giveTitleOn);
    // Titles are claimed apart in the trash and out of it.
    static QString claimKey(bool trashed, const QString &title);
    static QString titleOfClaimKey(const QString &key);
    // A root node in, replacing the one of its identifier (which goes to the end); out by identifier.
    void insertRootNode(const QGDocsFileSystemNodePtr &node);
    bool takeRootNode(const QString &nodeID);

    std::optional<std::mutex> m_fileSystemLock;
    std::shared_ptr<QGDocsFileSystemTemporaryFilesSource> m_temporaryFiles;

    QHash<QString, QGDocsFileSystemNodePtr> m_allNodes;
    // The identifiers of the nodes that claimed one title, each once, in the
    // order of their claims. Nearly every title has one claimant: it is held
    // in place, and only the others take a list of their own.
    class Claimants {
    public:
        bool isEmpty() const { return m_first.isEmpty(); }
        qsizetype size() const { return isEmpty() ? 0 : 1 + (m_rest ? m_rest->size() : 0); }
        const QString &first() const { return m_first; }
        bool contains(const QString &nodeID) const;
        void append(const QString &nodeID);
        void prepend(const QString &nodeID);
        void removeFirst();
        void removeAll(const QString &nodeID);
        void removeIf(const std::function<bool(const QString &)> &gone);
        void replace(const QString &from, const QString &to);

    private:
        QStringList all() const;
        void assign(QStringList all);

        QString m_first;
        MadeOnFirstNeed<QStringList> m_rest;
    };
    // Title as the server gave it (its claim key) -> the nodes that claimed
    // it: the first shows the title, the others a number. A claim of a node
    // gone from the tree counts for nothing; such claims are swept out once
    // as many nodes left as the tree holds.
    QHash<QString, Claimants> m_titleMapping;
    // Folder identifier -> the list of it alone, which every node of that
    // one parent shares (lists no node shares are swept out with the claims).
    QHash<QString, QStringList> m_singleParents;
    // Node identifier -> the claim key it is listed under, one per node.
    QHash<QString, QString> m_claims;
    qsizetype m_nodesLeftSinceSweep = 0;
    // The name every node of the tree shows (its claim key) -> its
    // identifier, as the last load settled them. A load of a few nodes
    // starts from it instead of reading every node's name again, as long as
    // no name changed meanwhile: no node added, dropped or named by the tree
    // outside a load (`m_treeChanges`), and no name changed anywhere else
    // (the nodes' names generation).
    QHash<QString, QString> m_shownTitles;
    // 0 while none is kept (the names generation starts at 1).
    quint64 m_shownTitlesNamesGeneration = 0;
    quint64 m_shownTitlesTreeChanges = 0;
    quint64 m_treeChanges = 0;
    // A folder's listing, and its children by the name each is found under
    // (a child's title, shared with the node: a listing of a long folder
    // makes no path for each of its entries).
    struct Listing {
        QList<QGDocsFileSystemNodePtr> children;
        QHash<QString, QGDocsFileSystemNodePtr> byName;
    };
    // Folder path -> its listing, kept until the next change.
    QHash<QString, Listing> m_listings;
    // Absent until the groups are given. The list keeps their order.
    bool m_hasRootNodes = false;
    QHash<QString, QGDocsFileSystemNodePtr> m_allRootNodes;
    QList<QGDocsFileSystemNodePtr> m_rootNodeOrder;
    QStringList m_allParentPaths;
    QSet<QString> m_knownParentPaths;
};
