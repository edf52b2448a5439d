/*
 * Builds an in-memory volume for tests: described items become file nodes in a hierarchy that has
 * named groups as its roots. TestVolume owns the context and hands it to each node it makes, while
 * its constructor attaches the scratch file source and then the root groups. Scratch nodes are
 * added to that source by folder path, and the source logs each folder it is asked about. The path
 * helpers at the end read the tree only through childNodesForPath, so they report what a listing
 * shows.
 */
#pragma once

// A volume's tree without a mount: items described in place, the named
// groups over the real provider's titles, and scratch files from a fake source.
#include "disk/QGDataLayerFileSystemProvider.h"
#include "disk/QGDocsFileSystemContext.h"
#include "disk/QGDocsFileSystemFileNode.h"
#include "disk/QGDocsFileSystemGroupNode.h"
#include "disk/QGDocsFileSystemHierarchy.h"
#include "disk/QGDocsFileSystemItemProtocol.h"
#include "disk/QGDocsFileSystemNodeClasses.h"
#include "disk/QGDocsFileSystemTemporaryFilesSource.h"
#include "sync/QCPathUtils.h"

#include <QHash>
#include <QMutex>
#include <QStringList>

#include <algorithm>

// An item of the account as the tree reads it; by default a Google text
// document at the top level.
struct TestItem : QGDocsFileSystemItemProtocol {
    QString id;
    QString title;
    QString cls = QGDocsFileSystemGDataEntryStandardDocClass;
    QString localPath;
    QStringList parents;
    bool folder = false;
    // Goes with the empty default of parents; inFolders() keeps the two in step, but setting
    // either field directly does not.
    bool rootFolder = true;
    bool hidden = false;
    bool trashed = false;
    bool starred = false;
    bool shared = false;
    bool readOnly = false;
    qint64 size = 1234;
    // Fixed UTC times keep the dates independent of the clock and time zone of the machine;
    // modified is a month later than created.
    QDateTime created = QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5), Qt::UTC);
    QDateTime modified = QDateTime(QDate(2026, 2, 3), QTime(4, 5, 6), Qt::UTC);

    TestItem(QString identifier, QString itemTitle) : id(std::move(identifier)), title(std::move(itemTitle)) {}

    // The setters return a reference to the same item so that they chain. On a temporary, copy the
    // result or use it within the same expression, since the reference dangles afterwards.
    TestItem &ofClass(const QString &itemClass) { cls = itemClass; return *this; }
    // Sets the flag and the class together. A later ofClass() replaces the class but leaves the
    // item a folder.
    TestItem &asFolder() { folder = true; cls = QGDocsFileSystemGDataEntryFolderDocClass; return *this; }
    // Replaces the parents rather than adding to them. {"f1"} makes rootFolder false, and an empty
    // list makes it true again.
    TestItem &inFolders(const QStringList &folderIDs) { parents = folderIDs; rootFolder = folderIDs.isEmpty(); return *this; }
    TestItem &withFlags(bool isHidden, bool isTrashed, bool isStarred) { hidden = isHidden; trashed = isTrashed; starred = isStarred; return *this; }
    TestItem &sharedWithMe() { shared = true; return *this; }
    TestItem &locallyAt(const QString &path) { localPath = path; return *this; }
    TestItem &writable(bool canWrite) { readOnly = !canWrite; return *this; }

    QString fileSystemLocalPath() const override { return localPath; }
    QDateTime fileSystemItemLastModificationDate() const override { return modified; }
    QDateTime fileSystemItemCreationDate() const override { return created; }
    bool fileSystemItemIsShared() const override { return shared; }
    bool fileSystemItemIsStarred() const override { return starred; }
    bool fileSystemItemIsReadOnly() const override { return readOnly; }
    bool fileSystemItemIsHidden() const override { return hidden; }
    bool fileSystemItemIsRootFolder() const override { return rootFolder; }
    bool fileSystemItemIsFolder() const override { return folder; }
    bool fileSystemItemIsTrashed() const override { return trashed; }
    QStringList fileSystemItemParentIDs() const override { return parents; }
    qint64 fileSystemItemRemoteSize() const override { return size; }
    // The ID is appended without escaping, so "a1" ends the path as /content/a1, while a '?' or
    // '#' in an ID would start a query or fragment.
    QUrl fileSystemItemSourceURL() const override { return QUrl(QStringLiteral("http://127.0.0.1:1/content/") + id); }
    QUrl fileSystemItemQueryURL() const override { return QUrl(QStringLiteral("http://127.0.0.1:1/entry/") + id); }
    QString fileSystemItemTitle() const override { return title; }
    QString fileSystemItemClass() const override { return cls; }
    QString fileSystemItemID() const override { return id; }
};

// The real provider's titles and icons, with the layout chosen by the test.
class TestProvider : public QGDataLayerFileSystemProvider {
public:
    explicit TestProvider(bool advanced = true) : QGDataLayerFileSystemProvider(nullptr), m_advanced(advanced) {}
    bool shouldDisplayAdvancedLayout() const override { return m_advanced; }

private:
    bool m_advanced;
};

// A scratch file as the tree sees one.
class TestTemporaryNode : public QGDocsFileSystemNode {
public:
    TestTemporaryNode(const QString &path, const QString &parentID, std::weak_ptr<QGDocsFileSystemContext> context)
        : QGDocsFileSystemNode(std::move(context))
    {
        // The path doubles as the node ID, so two scratch nodes made for the same path carry the
        // same ID.
        setNodeID(path);
        setNodeClass(QGDocsFileSystemGDataEntryTemporaryFileClass);
        // The title is cut from the path: "/Docs/.tmp1" is listed as ".tmp1".
        setNodeTitle(QCPathUtils::lastPathComponent(path));
        // Without this check an empty parentID would give the node one parent whose ID is the
        // empty string, instead of leaving the parents unset.
        if (!parentID.isEmpty())
            setParentIDs({parentID});
        setIsHidden(true);
    }
    bool isTemporaryNode() const override { return true; }
};

// Scratch files by folder; records which folders the tree listed, in order.
class TestTemporaryFiles : public QGDocsFileSystemTemporaryFilesSource {
public:
    QList<QGDocsFileSystemNodePtr> createTemporaryNodesForParentFileSystemPath(const QString &parentPath) override
    {
        QMutexLocker lock(&m_mutex);
        // Logged before the lookup, so a folder without scratch files is recorded too, and
        // repeated requests appear repeatedly.
        m_askedPaths.append(parentPath);
        // An unknown folder gives an empty list. The list is a copy, but it points to the same
        // node objects on each call.
        return m_nodes.value(parentPath);
    }
    // Judges by spelling alone, not by what was added: "/Docs/.x" and "/.cache/a" both match, but
    // ".x" without a slash does not. It touches no shared state, so it needs no lock.
    bool isTemporaryPath(const QString &path) const override { return path.contains(QLatin1String("/.")); }

    void add(const QString &parentPath, const QGDocsFileSystemNodePtr &node)
    {
        QMutexLocker lock(&m_mutex);
        // The first node for a folder creates its entry; later ones keep insertion order, and
        // duplicates are not filtered out.
        m_nodes[parentPath].append(node);
    }
    QStringList takeAskedPaths()
    {
        QMutexLocker lock(&m_mutex);
        // Returns the log and empties it in one step under the lock, so each call yields only the
        // requests made since the previous one.
        return std::exchange(m_askedPaths, {});
    }

private:
    // Guards both containers below. It is not recursive, so a method holding it must not call
    // another that locks it.
    mutable QMutex m_mutex;
    QHash<QString, QList<QGDocsFileSystemNodePtr>> m_nodes;
    QStringList m_askedPaths;
};

// One volume: its context, its groups and its scratch files.
struct TestVolume {
    // Initialised before the constructor body runs, which needs both the context and the scratch
    // source. TestTemporaryNode takes the context as a weak pointer, so keep the volume alive
    // while using such nodes.
    QGDocsFileSystemContextPtr context = QGDocsFileSystemContext::create();
    std::shared_ptr<TestTemporaryFiles> temporaryFiles = std::make_shared<TestTemporaryFiles>();
    QList<QGDocsFileSystemGroupNodePtr> groups;

    explicit TestVolume(bool advanced = true)
    {
        tree().setTemporaryFilesSource(temporaryFiles);
        // The provider is a temporary that exists only for this statement; the advanced flag has
        // its effect through it here.
        groups = QGDocsFileSystemGroupNode::namedGroups(TestProvider(advanced), context);
        tree().setRootNodes(groups);
    }

    QGDocsFileSystemHierarchy &tree() { return context->fileSystemHierarchy(); }

    QGDocsFileSystemFileNodePtr node(const TestItem &item)
    {
        return QGDocsFileSystemFileNode::fileSystemNodeWithFileSystemItem(item, context);
    }
    // Keeps the order of the items, one node for each.
    QList<QGDocsFileSystemNodePtr> nodes(const QList<TestItem> &items)
    {
        QList<QGDocsFileSystemNodePtr> made;
        for (const TestItem &item : items)
            made.append(node(item));
        return made;
    }
    // Matches the class against the group's node ID. Returns null when the chosen layout has no
    // such group, so check before dereferencing.
    QGDocsFileSystemGroupNodePtr group(const QString &groupClass) const
    {
        for (const QGDocsFileSystemGroupNodePtr &g : groups) {
            if (g->nodeID() == groupClass)
                return g;
        }
        return nullptr;
    }

    // The titles listed in a folder, sorted.
    QStringList names(const QString &path)
    {
        QStringList titles;
        for (const QGDocsFileSystemNodePtr &child : tree().childNodesForPath(path))
            titles.append(child->nodeTitle());
        // Sorting makes the result independent of listing order. It is case sensitive, so "B"
        // comes before "a", and equal titles stay as separate entries.
        titles.sort();
        return titles;
    }

    // Every folder path of the volume, found by listing from the root down.
    QStringList folderPaths()
    {
        QStringList found;
        // A queue taken from the front gives a breadth-first walk: with A and B at the root and C
        // in A, the result is "/", "/A", "/B", "/A/C".
        QStringList pending {QStringLiteral("/")};
        while (!pending.isEmpty()) {
            const QString path = pending.takeFirst();
            found.append(path);
            for (const QGDocsFileSystemNodePtr &child : tree().childNodesForPath(path)) {
                // The limit ends the walk even if a folder can be reached from inside itself,
                // where paths would grow forever. It stops queueing, not draining, so paths
                // already pending may take the result past 1000. The root counts as an empty
                // prefix, giving "/A" rather than "//A".
                if (child->isFolder() && found.size() < 1000)
                    pending.append((path == QLatin1String("/") ? QString() : path) + QLatin1Char('/') + child->nodeTitle());
            }
        }
        return found;
    }

    // The folders in which a node of that title is listed, sorted.
    QStringList foldersListing(const QString &title)
    {
        QStringList where;
        // Walks the whole tree and then lists each folder again through names(), so scratch
        // requests logged along the way include these listings; call takeAskedPaths() first if
        // earlier ones matter.
        for (const QString &path : folderPaths()) {
            // Compares whole titles, case sensitively; a folder holding the title twice is still
            // added once for its path.
            if (names(path).contains(title))
                where.append(path);
        }
        where.sort();
        return where;
    }
};
