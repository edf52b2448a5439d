// The group folders' file operations against the local document service:
// moves and removals that star, hide, trash, file and delete documents,
// answered at once and undone when the server refuses; new folders with
// what is made in them before the server confirms them; and what the groups
// refuse.
#include "DiskVolumeFixture.h"

#include "disk/QCErrorPOSIX.h"
#include "disk/QGDocsFileSystemNodeClasses.h"
#include "disk/QGDocsFileSystemTemporaryFilesManager.h"
#include "sync/QCPathUtils.h"

#include <QDir>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <future>

namespace {

// The writable group most tests work in. Paths are built from it by appending a slash and a name,
// so it must stay without a trailing slash.
const QString kOperationsMyFolders = QStringLiteral("/My Folders");

// Gives the tests two views of one document: local() reads it from the volume's tree, remote()
// from the service's own data. Both describe it in the same words, so a test can compare short
// strings such as "starred top" instead of checking flag by flag.
class GroupOperationsTest : public DiskVolumeFixture {
protected:
    // Runs the call on a thread of its own, as the volume's calls come,
    // while this thread runs the service.
    template <class Call> auto onThread(Call call)
    {
        // std::launch::async is needed: a deferred call would never become ready under wait_for
        // and would run only inside get(), on this very thread.
        auto running = std::async(std::launch::async, std::move(call));
        // The zero timeout only polls, so this thread stays free between polls to serve the
        // requests the call may be waiting for. Waiting on the future directly could block both
        // sides. An EXPECT is used because ASSERT cannot return from a function that has a result;
        // after a timeout, get() still waits for the call to end.
        EXPECT_TRUE(spinUntil([&] { return running.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
        return running.get();
    }

    // Moves and removals are called on this thread: what they show at once
    // is read before the event loop runs their server work.
    bool move(const QString &from, const QString &to, QCError *error)
    {
        // The document is looked up by its old path, but the group is taken from the new one,
        // because the destination group carries out the move. A lookup that finds nothing fails
        // the test and returns false before either pointer is used; the error is then left
        // untouched.
        const QGDocsFileSystemNodePtr node = tree().nodeForPath(from);
        const QGDocsFileSystemGroupNodePtr destination = tree().rootNodeForPath(to);
        EXPECT_TRUE(node) << from.toStdString();
        EXPECT_TRUE(destination) << to.toStdString();
        if (!node || !destination)
            return false;
        return destination->moveNode(node, from, to, error);
    }

    // The path chooses what a removal means, since the group that owns the path carries it out.
    // The same document loses its star when removed as "/Starred/x" and is deleted when removed as
    // "/All Items/x".
    bool remove(const QString &path, QCError *error)
    {
        const QGDocsFileSystemNodePtr node = tree().nodeForPath(path);
        const QGDocsFileSystemGroupNodePtr group = tree().rootNodeForPath(path);
        EXPECT_TRUE(node && group) << path.toStdString();
        if (!node || !group)
            return false;
        return group->removeNode(node, path, error);
    }

    // Returns null both when no group owns the path and when the group refuses, so a caller that
    // expects a refusal should also look at the error. The call may capture by reference because
    // onThread() does not return before the call has ended.
    QGDocsFileSystemNodePtr createFolder(const QString &path, QCError *error = nullptr)
    {
        const QGDocsFileSystemGroupNodePtr group = tree().rootNodeForPath(path);
        EXPECT_TRUE(group) << path.toStdString();
        return group ? onThread([&] { return group->createFolderAtPath(path, {}, error); }) : nullptr;
    }

    // Works like createFolder(), but hands back the file node type so that the caller can open and
    // write it. The cast gives null for a refused creation and also for a node that is no file
    // node.
    QGDocsFileSystemFileNodePtr createFile(const QString &path, QCError *error = nullptr)
    {
        const QGDocsFileSystemGroupNodePtr group = tree().rootNodeForPath(path);
        EXPECT_TRUE(group) << path.toStdString();
        return group ? std::dynamic_pointer_cast<QGDocsFileSystemFileNode>(onThread([&] { return group->createFileAtPath(path, {}, error); }))
                     : nullptr;
    }

    // Writes the bytes at offset 0 and demands that the whole length is taken, so a short write
    // fails too. An ASSERT here leaves only this helper: the calling test goes on, and the handle
    // is not closed.
    static void writeAndClose(const QGDocsFileSystemFileNodePtr &node, const QByteArray &bytes)
    {
        GMUserData handle;
        QCError error;
        ASSERT_TRUE(node->open(O_WRONLY, &handle, &error)) << error.localizedDescription().toStdString();
        ASSERT_EQ(node->write(handle, bytes.constData(), bytes.size(), 0, &error), bytes.size());
        node->close(handle);
    }

    // The title of a folder by its identifier, on the server.
    QString folderTitle(const QString &folderID) const
    {
        // A folder the server does not know is shown by its identifier. For a folder still pending
        // that identifier is its path, so the text names the path until the server has made the
        // folder.
        const DocsItem *folder = server.item(email, folderID);
        return folder ? folder->title : folderID;
    }

    // The document as the volume shows it: its flags, its folders, whether it
    // lies at the top level, and "pending" while a request runs.
    QString local(const QString &resourceID)
    {
        // The words come in a fixed order: starred, hidden, trashed, folders, top, pending. Tests
        // compare the whole string, so the order here must stay the same as in remote(). "gone"
        // means the tree has no such node, while "-" means it is there with nothing to tell.
        const QGDocsFileSystemNodePtr node = tree().nodeWithID(resourceID);
        if (!node)
            return QStringLiteral("gone");
        QStringList words;
        if (node->isStarred())
            words << QStringLiteral("starred");
        if (node->isHidden())
            words << QStringLiteral("hidden");
        if (node->isTrashed())
            words << QStringLiteral("trashed");
        QStringList folders;
        for (const QString &parentID : node->parentIDs()) {
            // A pending mark in a group names the group; it is no folder.
            if (!tree().rootNodeWithNodeID(parentID))
                folders << folderTitle(parentID);
        }
        // Volume and server may list the same folders in different orders; sorting makes the two
        // descriptions comparable. A document in Beta and Alpha reads "in Alpha,Beta" on both
        // sides.
        folders.sort();
        if (!folders.isEmpty())
            words << QStringLiteral("in ") + folders.join(QLatin1Char(','));
        if (node->isRootFolder())
            words << QStringLiteral("top");
        // A change counts as settled only when this mark is gone, so a comparison of the full
        // string with "starred" also waits for the end of the request: until then the text is
        // "starred pending".
        if (node->hasBrokenPaths())
            words << QStringLiteral("pending");
        return words.isEmpty() ? QStringLiteral("-") : words.join(QLatin1Char(' '));
    }

    // The document as the server has it, in the same words.
    QString remote(const QString &resourceID) const
    {
        // Reads the item straight from the service object, so looking does not add a request or
        // hit a forced fault. A missing item is "deleted" here but "gone" in local(), which is why
        // an expected removal needs a different text for each side.
        const DocsItem *item = server.item(email, resourceID);
        if (!item)
            return QStringLiteral("deleted");
        QStringList words;
        if (item->starred)
            words << QStringLiteral("starred");
        if (item->hidden)
            words << QStringLiteral("hidden");
        if (item->trashed)
            words << QStringLiteral("trashed");
        QStringList folders;
        for (const QString &parentID : item->parents)
            folders << folderTitle(parentID);
        folders.sort();
        if (!folders.isEmpty())
            words << QStringLiteral("in ") + folders.join(QLatin1Char(','));
        if (item->inRoot)
            words << QStringLiteral("top");
        return words.isEmpty() ? QStringLiteral("-") : words.join(QLatin1Char(' '));
    }

    // Counts the requests the service recorded for one route, each match adding 1. A result of 0
    // proves that nothing was sent there, which the state of the documents alone could not show.
    int requestsOfRoute(const QString &route) const
    {
        int count = 0;
        for (const DocsService::RecordedRequest &request : server.requests())
            count += request.route == route;
        return count;
    }

    // Cuts the word together with the space before it, so "starred pending" becomes "starred" and
    // "in Beta pending" becomes "in Beta". A description without the word comes back unchanged.
    static QString without(QString description, const QString &word)
    {
        description.remove(QLatin1Char(' ') + word);
        return description.isEmpty() ? QStringLiteral("-") : description;
    }

    // Folders of the account every test may use.
    QString alpha, beta, common;
};

// Codes mean something only within their domain, so both must match. The POSIX domain is read from
// a ready-made error rather than spelled out here.
bool isPosixError(const QCError &error, int code)
{
    return error.domain() == QCErrorPOSIX::posixErrorOperationNotSupported().domain() && int(error.code()) == code;
}

// --- moves and removals ---------------------------------------------------------

enum class Placement { Top, Starred, Hidden, Trashed, InAlpha, InCommon };
enum class GroupOperation { Move, Remove };

// One row of the table. An empty string means "does not apply": no destination for a removal, no
// folder to be told about, no request that could be refused. The test reads each of these by its
// first character.
struct GroupOperationCase {
    const char *name;
    Placement placement;
    GroupOperation operation;
    // "%1" stands for the document's title.
    const char *from;
    // Filled in with the title like the path above; empty for a removal.
    const char *to;
    // The volume right after the call (pending marks aside) and once the
    // server answered. ("top" is the volume's own mark of a move to the top
    // level: the documents list does not tell which documents lie there.)
    const char *shown;
    // The server once it answered.
    const char *onServer;
    // The folder the volume is told about at once.
    const char *noted;
    // The route whose refusal the change must survive (none: nothing is sent).
    const char *refusedRoute;
};

// Each row runs twice, once accepted and once refused. The call itself must succeed in both runs,
// because it answers before the server does; only afterwards do the runs part, one settling on the
// new state and the other returning to the old one.
TEST_F(GroupOperationsTest, EachMoveOrRemovalShowsAtOnceReachesTheServerAndARefusalIsUndone)
{
    // The two state columns differ on purpose. A top-level document moved into Beta reads "in
    // Beta" in the volume but "in Beta top" on the server, which files it without taking it from
    // the top level. Trashing and "rm in All Items" both use the delete route, yet one ends as
    // "trashed top" and the other as "deleted". Removing from Trash succeeds without changing
    // anything.
    const QList<GroupOperationCase> cases = {
        {"star", Placement::Top, GroupOperation::Move, "/All Items/%1", "/Starred/%1", "starred", "starred top", "/Starred", "put"},
        {"unstar", Placement::Starred, GroupOperation::Remove, "/Starred/%1", "", "-", "top", "/Starred", "put"},
        {"hide", Placement::Top, GroupOperation::Move, "/All Items/%1", "/Hidden/%1", "hidden", "hidden top", "/Hidden", "put"},
        {"unhide", Placement::Hidden, GroupOperation::Remove, "/Hidden/%1", "", "-", "top", "/Hidden", "put"},
        {"trash", Placement::Top, GroupOperation::Move, "/All Items/%1", "/Trash/%1", "trashed", "trashed top", "/All Items", "delete"},
        {"folder to folder", Placement::InAlpha, GroupOperation::Move, "/My Folders/Alpha/%1", "/My Folders/Beta/%1", "in Beta", "in Beta",
         "/My Folders/Alpha", "folders"},
        {"All Items into a folder", Placement::Top, GroupOperation::Move, "/All Items/%1", "/My Folders/Beta/%1", "in Beta", "in Beta top",
         "/My Folders/Beta", "folders"},
        {"folder to the top", Placement::InAlpha, GroupOperation::Move, "/My Folders/Alpha/%1", "/My Folders/%1", "top", "top", "/My Folders",
         "folders"},
        {"rm in All Items", Placement::Top, GroupOperation::Remove, "/All Items/%1", "", "gone", "deleted", "/All Items", "delete"},
        {"rm in Trash", Placement::Trashed, GroupOperation::Remove, "/Trash/%1", "", "trashed", "trashed top", "", ""},
        {"out of a shared folder", Placement::InCommon, GroupOperation::Remove, "/Folders Shared With Me/Common/%1", "", "-", "-",
         "/Folders Shared With Me/Common", "folders"},
    };

    alpha = server.addFolder(email, QStringLiteral("Alpha"));
    beta = server.addFolder(email, QStringLiteral("Beta"));
    common = server.addSharedDocument(email, QStringLiteral("bob@other.test"), DocsService::Folder, QStringLiteral("Common"), {},
                                      QStringLiteral("writer"));
    // Two documents a case: one the server takes, one it refuses.
    QHash<QString, QString> ids;
    // The accepted run changes its document for good, so the refused run needs one still in the
    // starting state. The 11 rows make 22 documents.
    for (const GroupOperationCase &c : cases) {
        for (const char *variant : {"taken", "refused"}) {
            // The title is also the key under which the identifier is found again. The loop below
            // must build it in exactly the same way, for example "star taken" and "star refused";
            // otherwise the lookup yields an empty identifier.
            const QString title = QStringLiteral("%1 %2").arg(QLatin1String(c.name), QLatin1String(variant));
            QStringList parents;
            if (c.placement == Placement::InAlpha)
                parents = {alpha};
            else if (c.placement == Placement::InCommon)
                parents = {common};
            // Folders are given at creation, while star, hidden mark and trash are set afterwards.
            // All of it has to happen before the volume starts, so that its first load already
            // shows each document in its starting place.
            const QString id = server.addDocument(email, DocsService::Document, title, "<p>text</p>", parents);
            if (c.placement == Placement::Starred)
                server.setLabel(email, id, QStringLiteral("starred"), true);
            if (c.placement == Placement::Hidden)
                server.setLabel(email, id, QStringLiteral("hidden"), true);
            if (c.placement == Placement::Trashed)
                server.setTrashed(email, id, true);
            ids.insert(title, id);
        }
    }
    startVolume();
    // A fatal failure inside startVolume() leaves only that function. Without this check the test
    // would go on with a volume that did not start.
    ASSERT_FALSE(HasFatalFailure());

    for (const GroupOperationCase &c : cases) {
        for (const bool refused : {false, true}) {
            // The row "rm in Trash" sends no request, so there is nothing to refuse; it runs only
            // once, which leaves 21 runs for the 11 rows.
            if (refused && !*c.refusedRoute)
                continue;
            const QString title = QStringLiteral("%1 %2").arg(QLatin1String(c.name), refused ? QStringLiteral("refused") : QStringLiteral("taken"));
            SCOPED_TRACE(title.toStdString());
            const QString id = ids.value(title);
            const QString from = QString::fromUtf8(c.from).arg(title);
            const QString to = *c.to ? QString::fromUtf8(c.to).arg(title) : QString();
            // Both states are taken before the call, since a refusal must bring back exactly these
            // texts.
            const QString shownBefore = local(id);
            const QString serverBefore = remote(id);
            // The counter keeps growing over the runs, so a refresh is recognised only by
            // comparing with the value before the call.
            const int refreshesBefore = listener->refreshes();
            // The fault has to be in place before the call, because the request may leave as soon
            // as the event loop runs.
            if (refused)
                server.faults().setForcedStatus(QString::fromUtf8(c.refusedRoute), 403, QStringLiteral("Refused"));

            QCError error;
            const bool answered = c.operation == GroupOperation::Move ? move(from, to, &error) : remove(from, &error);
            EXPECT_TRUE(answered) << error.localizedDescription().toStdString();
            // Must stay ahead of the first spinUntil(): the event loop has not run since the call,
            // so this sees what the call itself changed and not what the server's answer brought.
            EXPECT_EQ(without(local(id), QStringLiteral("pending")).toStdString(), c.shown) << "shown at once";
            if (*c.noted) {
                EXPECT_TRUE(listener->changedPaths().contains(QString::fromUtf8(c.noted)))
                    << listener->changedPaths().join(QLatin1Char('|')).toStdString();
            }

            if (!refused) {
                // Both sides are awaited in one condition. The volume's text is compared whole
                // this time, without taking "pending" away, so the wait ends only when the request
                // is finished as well.
                const bool settledState =
                    spinUntil([&] { return local(id) == QString::fromUtf8(c.shown) && remote(id) == QString::fromUtf8(c.onServer); });
                EXPECT_TRUE(settledState) << "volume: " << local(id).toStdString() << ", server: " << remote(id).toStdString();
            } else {
                // The server refused: everything is as it was, and the volume is refreshed.
                const bool undone = spinUntil([&] { return local(id) == shownBefore && listener->refreshes() > refreshesBefore; });
                EXPECT_TRUE(undone) << "volume: " << local(id).toStdString() << " instead of " << shownBefore.toStdString();
                EXPECT_EQ(remote(id).toStdString(), serverBefore.toStdString());
            }
            // A forced status left in place would also refuse the next row that uses the same
            // route.
            server.faults().clear();
        }
    }
}

TEST_F(GroupOperationsTest, MovesIntoGroupsThatTakeNoneAndRemovalsOfGroupsAreRefused)
{
    const QString memo = server.addDocument(email, DocsService::Document, QStringLiteral("Memo"), "<p>m</p>");
    startVolume();
    ASSERT_FALSE(HasFatalFailure());
    const QString shown = local(memo);
    // Covers top-level groups as well as groups nested in them. "/Folders Shared With Me" refuses
    // the document itself, although the folders inside it are a different matter: the table above
    // removes a document from one of them.
    for (const char *destination : {"/All Items/Memo", "/Google Docs/Memo", "/Office Files/Memo", "/All Documents/Memo",
                                    "/All Presentations/Memo", "/All Spreadsheets/Memo", "/Other Files/Memo",
                                    "/Google Docs/Google Documents/Memo", "/Office Files/Word Documents/Memo",
                                    "/Folders Shared With Me/Memo"}) {
        SCOPED_TRACE(destination);
        QCError error;
        EXPECT_FALSE(move(QStringLiteral("/All Items/Memo"), QString::fromUtf8(destination), &error));
        EXPECT_TRUE(isPosixError(error, ENOTSUP)) << error.localizedDescription().toStdString();
        // Compared without running the event loop, so the refusal must come from the call itself
        // and leave no trace, not even a pending mark.
        EXPECT_EQ(local(memo).toStdString(), shown.toStdString());
    }

    // A group is no document: neither removed nor moved anywhere.
    const QGDocsFileSystemNodePtr starred = tree().nodeForPath(QStringLiteral("/Starred"));
    ASSERT_TRUE(starred);
    // These three do accept documents or folders from a move, so the refusal can only be due to
    // what is being moved.
    for (const char *into : {"/Hidden/Starred", "/Trash/Starred", "/My Folders/Starred"}) {
        SCOPED_TRACE(into);
        QCError error;
        EXPECT_FALSE(onThread([&] { return tree().rootNodeForPath(QString::fromUtf8(into))->moveNode(starred, QStringLiteral("/Starred"),
                                                                                                      QString::fromUtf8(into), &error); }));
        EXPECT_TRUE(isPosixError(error, ENOTSUP));
    }
    QCError error;
    // remove() finds its node through the path it is given. Here the group is called directly so
    // that node and path can be handed over separately, offering "Starred" as if it lay inside All
    // Items.
    const QGDocsFileSystemGroupNodePtr allItems = tree().rootNodeWithNodeID(QGDocsFileSystemAllItemsGroupClass);
    EXPECT_FALSE(onThread([&] { return allItems->removeNode(starred, QStringLiteral("/All Items/Starred"), &error); }));
    EXPECT_TRUE(isPosixError(error, ENOTSUP));
    // The same node must still answer at its path; an equal but newly made one would not pass.
    EXPECT_EQ(tree().nodeForPath(QStringLiteral("/Starred")), starred);
}

// The three removals cover a folder at the top, one inside another folder and one the server
// refuses to trash. The move at the end guards the difference between leaving a folder and being
// thrown away.
TEST_F(GroupOperationsTest, AFolderRemovedFromMyFoldersGoesToTheTrashAndAFolderMovedIsOnlyRefiled)
{
    alpha = server.addFolder(email, QStringLiteral("Alpha"));
    beta = server.addFolder(email, QStringLiteral("Beta"));
    const QString top = server.addFolder(email, QStringLiteral("Top"));
    const QString inner = server.addFolder(email, QStringLiteral("Inner"), {alpha});
    const QString refused = server.addFolder(email, QStringLiteral("Refused"));
    const QString mover = server.addFolder(email, QStringLiteral("Mover"), {alpha});
    server.addDocument(email, DocsService::Document, QStringLiteral("Memo"), "<p>m</p>");
    startVolume();
    ASSERT_FALSE(HasFatalFailure());

    struct Removal {
        QString path;
        QString id;
        bool refused;
    };
    for (const Removal &r : {Removal {kOperationsMyFolders + QStringLiteral("/Top"), top, false},
                             Removal {kOperationsMyFolders + QStringLiteral("/Alpha/Inner"), inner, false},
                             Removal {kOperationsMyFolders + QStringLiteral("/Refused"), refused, true}}) {
        SCOPED_TRACE(r.path.toStdString());
        // The group or folder whose listing changes: "/My Folders" for Top and Refused, "/My
        // Folders/Alpha" for Inner. This is the path the listener must have been told about.
        const QString parent = QCPathUtils::stringByDeletingLastPathComponent(r.path);
        const QStringList parentsBefore = server.item(email, r.id)->parents;
        const int refreshesBefore = listener->refreshes();
        if (r.refused)
            server.faults().setForcedStatus(QStringLiteral("delete"), 403, QStringLiteral("Refused"));
        QCError error;
        EXPECT_TRUE(remove(r.path, &error)) << error.localizedDescription().toStdString();
        // Gone from the group at once, and not shown anywhere else.
        EXPECT_FALSE(tree().nodeForPath(r.path));
        // The node stays in the tree under its identifier, marked as trashed, even though its path
        // no longer leads to it. A refusal can therefore put the folder back.
        EXPECT_TRUE(fileNode(r.id) && fileNode(r.id)->isTrashed());
        EXPECT_TRUE(listener->changedPaths().contains(parent)) << listener->changedPaths().join(QLatin1Char('|')).toStdString();
        if (!r.refused) {
            // In the account's trash, still in its folder: recoverable as it was.
            EXPECT_TRUE(spinUntil([&] {
                const DocsItem *item = server.item(email, r.id);
                // Waits for both sides: the server has trashed the folder, and the volume no
                // longer counts the request as running.
                return item && item->trashed && !fileNode(r.id)->hasBrokenPaths();
            }));
            ASSERT_TRUE(server.item(email, r.id));
            EXPECT_EQ(server.item(email, r.id)->parents, parentsBefore);
            // Loads the volume anew from the server's documents, where the folder still has its
            // parents. It must stay away because it is trashed, not merely because the earlier
            // tree had dropped it.
            reloadVolume();
            EXPECT_FALSE(tree().nodeForPath(r.path)) << "came back";
        } else {
            // The server refused: the folder is back where it was.
            EXPECT_TRUE(spinUntil([&] { return tree().nodeForPath(r.path) && listener->refreshes() > refreshesBefore; }));
            EXPECT_FALSE(fileNode(r.id)->isTrashed());
            EXPECT_FALSE(server.item(email, r.id)->trashed);
        }
        server.faults().clear();
    }

    // A folder moved between folders is refiled, not trashed.
    QCError error;
    ASSERT_TRUE(move(kOperationsMyFolders + QStringLiteral("/Alpha/Mover"), kOperationsMyFolders + QStringLiteral("/Beta/Mover"), &error))
        << error.localizedDescription().toStdString();
    EXPECT_TRUE(tree().nodeForPath(kOperationsMyFolders + QStringLiteral("/Beta/Mover")));
    // The exact text "in Beta" rules out several mistakes at once: the folder is not trashed, no
    // longer in Alpha and not at the top level.
    EXPECT_TRUE(spinUntil([&] { return remote(mover) == QStringLiteral("in Beta") && !fileNode(mover)->hasBrokenPaths(); }))
        << remote(mover).toStdString();
    EXPECT_FALSE(fileNode(mover)->isTrashed());
}

// --- creating ---------------------------------------------------------------------

TEST_F(GroupOperationsTest, FilesAndFoldersAreMadeOnlyWhereTheGroupTakesThem)
{
    alpha = server.addFolder(email, QStringLiteral("Alpha"));
    server.addDocument(email, DocsService::Document, QStringLiteral("Memo"), "<p>m</p>");
    startVolume();
    ASSERT_FALSE(HasFatalFailure());

    // One attempt to make a file; converted tells whether the new node must carry the flag that
    // allows conversion on upload.
    struct FileCase {
        const char *path;
        int refusal;  // 0: made
        bool converted;
    };
    // The place and the extension decide together. My Folders takes no file directly, but Alpha
    // inside it does. The Google Spreadsheets group refuses Plan.txt and takes Plan.xls with
    // conversion allowed, while the Excel group takes the same name without it.
    for (const FileCase &c : {FileCase {"/My Folders/Plan.txt", ENOTSUP, false},
                              FileCase {"/Google Docs/Google Spreadsheets/Plan.txt", ENOTSUP, false},
                              FileCase {"/Starred/Plan.txt", ENOTSUP, false},
                              FileCase {"/Google Docs/Google Spreadsheets/Plan.xls", 0, true},
                              FileCase {"/Office Files/Excel Spreadsheets/Plan.xls", 0, false},
                              FileCase {"/All Items/Plan.txt", 0, false},
                              FileCase {"/My Folders/Alpha/Plan.txt", 0, false}}) {
        const QString path = QString::fromUtf8(c.path);
        SCOPED_TRACE(c.path);
        QCError error;
        const QGDocsFileSystemFileNodePtr made = createFile(path, &error);
        if (c.refusal) {
            EXPECT_FALSE(made);
            EXPECT_TRUE(isPosixError(error, c.refusal)) << error.localizedDescription().toStdString();
            EXPECT_FALSE(tree().nodeForPath(path));
            continue;
        }
        ASSERT_TRUE(made) << error.localizedDescription().toStdString();
        EXPECT_EQ(made->nodeClass(), QGDocsFileSystemGDataEntryNewUploadFileClass);
        EXPECT_EQ(made->changeFlagIsSet(QGDocsFileSystemFileNode::AllowConversion), c.converted);
        EXPECT_EQ(tree().nodeForPath(path), made);
        // A new file must be known in two places, the tree and the list of uploads kept by parent
        // path. The removal below has to clear both, or a file that is gone from view would still
        // be waiting for upload.
        EXPECT_TRUE(volume->temporaryFilesManager()->uploadsAtParentPath(QCPathUtils::stringByDeletingLastPathComponent(path)).contains(made));
        // Removed before its first upload: it only leaves the volume.
        EXPECT_TRUE(remove(path, &error)) << error.localizedDescription().toStdString();
        EXPECT_FALSE(tree().nodeForPath(path));
        EXPECT_FALSE(volume->temporaryFilesManager()->uploadsAtParentPath(QCPathUtils::stringByDeletingLastPathComponent(path)).contains(made));
    }

    struct FolderCase {
        const char *path;
        int refusal;
    };
    // The first three places take no new folder at all and answer ENOTSUP. The last one would, but
    // the name is in use, which is told apart by EEXIST.
    for (const FolderCase &c : {FolderCase {"/All Items/New", ENOTSUP}, FolderCase {"/Trash/New", ENOTSUP},
                                FolderCase {"/Google Docs/New", ENOTSUP}, FolderCase {"/My Folders/Alpha", EEXIST}}) {
        SCOPED_TRACE(c.path);
        QCError error;
        EXPECT_FALSE(createFolder(QString::fromUtf8(c.path), &error));
        EXPECT_TRUE(isPosixError(error, c.refusal)) << error.localizedDescription().toStdString();
    }
    // The refused attempt must not have replaced the existing folder: the path still leads to the
    // identifier the server gave it.
    EXPECT_EQ(tree().nodeForPath(QStringLiteral("/My Folders/Alpha"))->nodeID(), alpha);
}

// Follows one folder from its temporary identifier to the real one, with a subfolder, a file and a
// moved document hanging on it. Each of them first refers to the parent by path and must be
// switched over when the server answers.
TEST_F(GroupOperationsTest, ANewFolderShowsAtOnceAndWhatIsMadeInItBeforeTheServerAnswersFollowsItsRealIdentifier)
{
    const QString memo = server.addDocument(email, DocsService::Document, QStringLiteral("Memo"), "<p>m</p>");
    startVolume();
    ASSERT_FALSE(HasFatalFailure());
    // The server takes its time: everything below is made while the folder is pending.
    server.faults().setDelay(QStringLiteral("folders"), 2500);
    // Quotes, a line break and letters outside ASCII have to survive the way to the server and
    // back; the title is compared with this string once the folder is made.
    const QString name = QStringLiteral("Q3 \"plans\"\nÉté ✓");
    const QString path = kOperationsMyFolders + QLatin1Char('/') + name;

    const QGDocsFileSystemNodePtr folder = createFolder(path);
    ASSERT_TRUE(folder);
    EXPECT_TRUE(folder->isPendingNode());
    // Until the server names it, the path serves as the folder's identifier. Children store it as
    // their parent, so it must be replaced in them too when the real one arrives.
    EXPECT_EQ(folder->nodeID(), path);
    EXPECT_EQ(tree().nodeForPath(path), folder);
    // The creations below run the event loop while they wait, so the delay set above has to
    // outlast them. With a shorter one the folder could already have its real identifier when the
    // parents are compared with the path.
    const QGDocsFileSystemNodePtr inner = createFolder(path + QStringLiteral("/Inner"));
    ASSERT_TRUE(inner);
    EXPECT_EQ(inner->parentIDs(), QStringList {path});
    const QGDocsFileSystemFileNodePtr notes = createFile(path + QStringLiteral("/notes.txt"));
    ASSERT_TRUE(notes);
    EXPECT_EQ(notes->parentIDs(), QStringList {path});
    QCError error;
    ASSERT_TRUE(move(QStringLiteral("/All Items/Memo"), path + QStringLiteral("/Memo"), &error)) << error.localizedDescription().toStdString();
    EXPECT_TRUE(tree().nodeForPath(path + QStringLiteral("/Memo")));
    writeAndClose(notes, "written before the folder existed");

    // The node is the same object before and after; only its identifier changes. Pointers held
    // elsewhere stay valid, which is why the path is expected to lead to this very node
    // afterwards.
    ASSERT_TRUE(spinUntil([&] { return !folder->isPendingNode(); }));
    const QString folderID = folder->nodeID();
    const DocsItem *made = server.item(email, folderID);
    ASSERT_TRUE(made) << folderID.toStdString();
    EXPECT_TRUE(made->isFolder());
    EXPECT_EQ(made->title, name);
    EXPECT_TRUE(made->inRoot);
    EXPECT_EQ(tree().nodeForPath(path), folder);
    EXPECT_FALSE(folder->hasBrokenPaths());

    // The subfolder waited for its parent and was made inside it.
    ASSERT_TRUE(spinUntil([&] { return !inner->isPendingNode(); }));
    const DocsItem *innerItem = server.item(email, inner->nodeID());
    ASSERT_TRUE(innerItem);
    EXPECT_EQ(innerItem->parents, QStringList {folderID});
    EXPECT_EQ(tree().nodeForPath(path + QStringLiteral("/Inner")), inner);
    // The document waited too, and was filed in the real folder.
    const QString filed = QStringLiteral("in ") + name;
    // The server keeps the memo at the top level besides filing it, hence the extra "top" on that
    // side only. The volume's text shows the folder's title once its parent entry is the real
    // identifier; with the old entry it would show the path.
    EXPECT_TRUE(spinUntil([&] { return remote(memo) == filed + QStringLiteral(" top") && local(memo) == filed; }))
        << remote(memo).toStdString() << " / " << local(memo).toStdString();
    // The file was uploaded into it once the folder was known.
    ASSERT_TRUE(spinUntil([&] { return !notes->nodeID().startsWith(QLatin1Char('/')); }));
    EXPECT_EQ(notes->parentIDs(), QStringList {folderID});
    const DocsItem *uploaded = server.item(email, notes->nodeID());
    ASSERT_TRUE(uploaded);
    EXPECT_EQ(uploaded->parents, QStringList {folderID});
    EXPECT_EQ(server.store().read(uploaded->content), QByteArray("written before the folder existed"));
    EXPECT_EQ(tree().nodeForPath(path + QStringLiteral("/notes.txt")), notes);
}

// The refusal comes after the folder has been filled. Everything that existed only in the volume
// must vanish with it, except the bytes that were written, and the document that was moved in must
// fall back to its former place.
TEST_F(GroupOperationsTest, ARefusedFolderLeavesWithWhatWasMadeInItAndKeepsTheWrittenFiles)
{
    const QString memo = server.addDocument(email, DocsService::Document, QStringLiteral("Memo"), "<p>m</p>");
    startVolume();
    ASSERT_FALSE(HasFatalFailure());
    // The two faults work together on one route: the delay leaves time to fill the folder, then
    // the forced status refuses it. Without the delay the folder could be gone before its contents
    // are made.
    server.faults().setDelay(QStringLiteral("folders"), 2500);
    server.faults().setForcedStatus(QStringLiteral("folders"), 403, QStringLiteral("Refused"));
    const QString path = kOperationsMyFolders + QStringLiteral("/Refused");
    const int refreshesBefore = listener->refreshes();

    const QGDocsFileSystemNodePtr folder = createFolder(path);
    ASSERT_TRUE(folder);
    const QGDocsFileSystemNodePtr sub = createFolder(path + QStringLiteral("/Sub"));
    ASSERT_TRUE(sub);
    const QGDocsFileSystemFileNodePtr notes = createFile(path + QStringLiteral("/notes.txt"));
    const QGDocsFileSystemFileNodePtr deep = createFile(path + QStringLiteral("/Sub/deep.txt"));
    ASSERT_TRUE(notes && deep);
    writeAndClose(notes, "precious notes");
    writeAndClose(deep, "deep words");
    QCError error;
    ASSERT_TRUE(move(QStringLiteral("/All Items/Memo"), path + QStringLiteral("/Memo"), &error));

    // Once the path leads nowhere the refusal has been handled. The checks that follow do not
    // wait, so children and pending uploads must have been dropped by then as well.
    ASSERT_TRUE(spinUntil([&] { return !tree().nodeForPath(path); }));
    // Looked up by identifier as well as by path: pending nodes have their path as identifier, so
    // one left behind would be found here even if no folder showed it any more.
    EXPECT_FALSE(tree().nodeWithID(path));
    EXPECT_FALSE(tree().nodeWithID(path + QStringLiteral("/Sub")));
    EXPECT_FALSE(tree().nodeWithID(path + QStringLiteral("/notes.txt")));
    EXPECT_FALSE(tree().nodeWithID(path + QStringLiteral("/Sub/deep.txt")));
    EXPECT_TRUE(volume->temporaryFilesManager()->uploadsAtParentPath(path).isEmpty());
    EXPECT_TRUE(volume->temporaryFilesManager()->uploadsAtParentPath(path + QStringLiteral("/Sub")).isEmpty());
    EXPECT_TRUE(listener->changedPaths().contains(kOperationsMyFolders));
    EXPECT_GT(listener->refreshes(), refreshesBefore);

    // Written content is kept, once each.
    const QString unsent = volume->unsentUploadsFolder();
    // The rescued files may appear a little later than the folder disappears, so they are awaited.
    // Both lie directly in the one folder: deep.txt is kept without its "Sub" level.
    ASSERT_TRUE(spinUntil([&] {
        return QFileInfo::exists(unsent + QStringLiteral("/notes.txt")) && QFileInfo::exists(unsent + QStringLiteral("/deep.txt"));
    }));
    EXPECT_EQ(readAll(unsent + QStringLiteral("/notes.txt")), QByteArray("precious notes"));
    EXPECT_EQ(readAll(unsent + QStringLiteral("/deep.txt")), QByteArray("deep words"));
    // Exactly two files: a second copy kept under another name would raise the count even though
    // both contents above were right.
    EXPECT_EQ(QDir(unsent).entryList(QDir::Files).size(), 2);

    // The document moved into it stays where it was.
    EXPECT_TRUE(spinUntil([&] { return local(memo) == QStringLiteral("-"); })) << local(memo).toStdString();
    // Only the volume had shown the move. On the server the memo never left the top level, which
    // the volume's list does not tell, hence "-" on one side and "top" on the other.
    EXPECT_EQ(remote(memo).toStdString(), "top");
    // Neither upload route may have been used, since the files had no real folder to go to.
    EXPECT_EQ(requestsOfRoute(QStringLiteral("upload")) + requestsOfRoute(QStringLiteral("resumable")), 0);
}

// Six threads each make a folder and, right after it, one inside it. Numbering both with the
// thread's index makes a mix-up visible: "Part 3" must end up in "Batch 3" and nowhere else.
TEST_F(GroupOperationsTest, FoldersMadeFromManyThreadsAtOnceEachGetTheirOwnContents)
{
    server.addDocument(email, DocsService::Document, QStringLiteral("Memo"), "<p>m</p>");
    startVolume();
    ASSERT_FALSE(HasFatalFailure());
    server.faults().setDelay(QStringLiteral("folders"), 300);
    constexpr int kThreads = 6;
    std::vector<std::future<std::pair<QGDocsFileSystemNodePtr, QGDocsFileSystemNodePtr>>> making;
    for (int i = 0; i < kThreads; ++i) {
        // The index is captured by value because the loop goes on changing it while the threads
        // run. onThread() is not used, as it waits for each call and the folders would then be
        // made one after the other.
        making.push_back(std::async(std::launch::async, [this, i] {
            const QString path = kOperationsMyFolders + QStringLiteral("/Batch %1").arg(i);
            const QGDocsFileSystemGroupNodePtr group = tree().rootNodeForPath(path);
            const QGDocsFileSystemNodePtr outer = group->createFolderAtPath(path, {}, nullptr);
            // Made without waiting for the outer folder to be confirmed, so it may have to wait
            // for its parent's real identifier.
            const QGDocsFileSystemNodePtr inner = group->createFolderAtPath(path + QStringLiteral("/Part %1").arg(i), {}, nullptr);
            return std::make_pair(outer, inner);
        }));
    }
    // All futures are polled together while this thread keeps serving; results are fetched only
    // when each one is ready, so no get() below can hold up the service.
    ASSERT_TRUE(spinUntil([&] {
        return std::all_of(making.begin(), making.end(), [](auto &f) { return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
    }));
    QList<std::pair<QGDocsFileSystemNodePtr, QGDocsFileSystemNodePtr>> folders;
    for (auto &f : making)
        folders.append(f.get());
    for (int i = 0; i < kThreads; ++i) {
        SCOPED_TRACE(i);
        const auto &[outer, inner] = folders.at(i);
        ASSERT_TRUE(outer && inner);
        ASSERT_TRUE(spinUntil([&] { return !outer->isPendingNode() && !inner->isPendingNode(); }));
        const DocsItem *outerItem = server.item(email, outer->nodeID());
        const DocsItem *innerItem = server.item(email, inner->nodeID());
        ASSERT_TRUE(outerItem && innerItem);
        EXPECT_EQ(outerItem->title, QStringLiteral("Batch %1").arg(i));
        EXPECT_EQ(innerItem->title, QStringLiteral("Part %1").arg(i));
        // Compares with the real identifier of this thread's own outer folder, so a part filed
        // under another batch or still tied to a path fails here.
        EXPECT_EQ(innerItem->parents, QStringList {outer->nodeID()});
        // Both places marked %1 are filled by the one argument: for 3 the path ends in "/Batch
        // 3/Part 3".
        EXPECT_EQ(tree().nodeForPath(kOperationsMyFolders + QStringLiteral("/Batch %1/Part %1").arg(i)), inner);
    }
}

} // namespace

// A star or hidden mark taken off in the volume stays off while its request
// is on its way, even when the volume is reloaded from the documents as they
// stood before the server answered.
TEST_F(GroupOperationsTest, AMarkTakenOffStaysOffThroughAReloadBeforeTheServerAnswers)
{
    // The label is what the server is asked to set, the word is what local() and remote() show for
    // it, and the group is the folder from which the document is removed to take the mark off.
    struct Mark {
        const char *group;
        const char *label;
        const char *word;
    };
    const QList<Mark> marks = {{"/Starred", "starred", "starred"}, {"/Hidden", "hidden", "hidden"}};
    QHash<QString, QString> ids;
    for (const Mark &mark : marks) {
        const QString title = QStringLiteral("Marked %1").arg(QLatin1String(mark.label));
        const QString id = server.addDocument(email, DocsService::Document, title, "<p>text</p>");
        server.setLabel(email, id, QString::fromLatin1(mark.label), true);
        ids.insert(QLatin1String(mark.label), id);
    }
    startVolume();
    ASSERT_FALSE(HasFatalFailure());

    for (const Mark &mark : marks) {
        SCOPED_TRACE(mark.group);
        const QString id = ids.value(QLatin1String(mark.label));
        const QString word = QString::fromLatin1(mark.word);
        // The mark has to be visible first; otherwise its absence later on would prove nothing.
        ASSERT_TRUE(local(id).contains(word)) << local(id).toStdString();
        QCError error;
        // Called on this thread, so the change shows before the event loop has had a chance to
        // send the request.
        ASSERT_TRUE(remove(QStringLiteral("%1/Marked %2").arg(QLatin1String(mark.group), QLatin1String(mark.label)), &error))
            << error.localizedDescription().toStdString();
        EXPECT_FALSE(local(id).contains(word)) << "shown at once: " << local(id).toStdString();

        // The documents still carry the mark: the request has not even left.
        reloadVolume();
        EXPECT_FALSE(local(id).contains(word)) << "after a reload: " << local(id).toStdString();

        // Only the mark itself is looked for, so other words such as "top" do not matter here.
        EXPECT_TRUE(spinUntil([&] { return !remote(id).contains(word); })) << remote(id).toStdString();
        // Reloads on each try, now that the server's documents have lost the mark too. It must
        // stay off when the volume relies on them alone and no longer on the pending change.
        EXPECT_TRUE(spinUntil([&] {
            reloadVolume();
            return !local(id).contains(word);
        }));
    }
}
