// The volume's tree: lookups from cold caches, unique names, loading and
// single edits, bad titles and parent links, and many threads at once.
#include "FileSystemTreeSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <atomic>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

namespace {

// Drives the tree through its public calls and compares names, identifiers and node pointers.
// setNodes loads a whole list and drops what it omits, unless an operation is pending on it, while
// refreshNodes brings in a few documents and leaves the rest. Paths are resolved through folder
// listings, which are cached until uncachePath or uncacheFileSystem drops them, so many steps
// uncache before they look again. Tests that run several cases build a fresh TestVolume for each,
// because claimed titles and numbers outlast a reload. Two tests keep other threads looking up
// paths while the main thread edits the tree.
const QString kHierarchyAllItems = QStringLiteral("/All Items");

// Describes an uploaded file. Nothing but the extension in the caller's title makes it a
// spreadsheet, and flags or folders can be chained onto the result.
TestItem spreadsheetFile(const QString &id, const QString &title)
{
    return TestItem(id, title).ofClass(QGDocsFileSystemGDataEntryFileDocClass);
}

// GoogleTest constructs a new fixture for every test, so each one starts with an empty directory
// and a volume of its own.
class FileSystemHierarchyTest : public ::testing::Test {
protected:
    // Creates an empty file in the temporary directory and returns its path; the QFile closes it
    // on leaving. EXPECT is used since ASSERT needs a function that returns void.
    QString localFile(const QString &name)
    {
        const QString path = library.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        return path;
    }
    // Reads the fixture's volume only; tests that make their own volumes have to ask those.
    QStringList allItems() { return volume.names(kHierarchyAllItems); }

    // Declared before the volume and so destroyed after it: a local path held by a node stays
    // valid for as long as the volume lives. The directory is deleted with its contents at the
    // end.
    QTemporaryDir library;
    TestVolume volume;
};

// The twelve top groups come first and one dot file follows, which makes 13 entries.
TEST_F(FileSystemHierarchyTest, TheRootListsTheTopGroupsThenTheDotFilesOfTheRoot)
{
    // Two temporary nodes are offered for the root, but only the one whose name starts with a dot
    // may be listed.
    volume.temporaryFiles->add(QStringLiteral("/"), std::make_shared<TestTemporaryNode>(QStringLiteral("/.hidden-index"), QString(), volume.context));
    volume.temporaryFiles->add(QStringLiteral("/"), std::make_shared<TestTemporaryNode>(QStringLiteral("/visible"), QString(), volume.context));
    const QList<QGDocsFileSystemNodePtr> root = volume.tree().childNodesForPath(QStringLiteral("/"));
    // Has to stop the test on failure, as the loop and last() below read entries by position.
    ASSERT_EQ(root.size(), 13);
    for (qsizetype i = 0; i < 12; ++i)
        EXPECT_TRUE(root.at(i)->isGroupNode());
    EXPECT_EQ(root.last()->nodeTitle(), QStringLiteral(".hidden-index"));
    // "/" itself is nobody's node; its children are found by path.
    EXPECT_EQ(volume.tree().nodeForPath(QStringLiteral("/")), nullptr);
    // Finding a group by path gives the node whose identifier is its class.
    EXPECT_EQ(volume.tree().nodeForPath(QStringLiteral("/Trash"))->nodeID(), QGDocsFileSystemTrashGroupClass);
    // A sub-group exists only below its parents. Since a path is followed listing by listing, its
    // bare name under the root leads nowhere.
    EXPECT_EQ(volume.tree().nodeForPath(QStringLiteral("/Google Documents")), nullptr);
}

// Uses the temporary files as a probe: the tree asks them once for every folder it lists, so the
// recorded paths tell which listings were made and in what order.
TEST_F(FileSystemHierarchyTest, AColdLookupListsEveryFolderOnTheWayFromTheRootDown)
{
    volume.tree().setNodes(volume.nodes({TestItem(QStringLiteral("document:m"), QStringLiteral("Memo"))}));
    // Taking the paths also empties the record, so what is read below comes from the lookup alone.
    volume.temporaryFiles->takeAskedPaths();
    const QGDocsFileSystemNodePtr found = volume.tree().nodeForPath(QStringLiteral("/Google Docs/Google Documents/Memo"));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->nodeID(), QStringLiteral("document:m"));
    // Three folders for a path of three parts: each ancestor is listed once, from the root down.
    // Memo itself is never listed, being the thing looked for.
    EXPECT_EQ(volume.temporaryFiles->takeAskedPaths(),
              QStringList({QStringLiteral("/"), QStringLiteral("/Google Docs"), QStringLiteral("/Google Docs/Google Documents")}));
    // Served from the caches until the next change.
    EXPECT_EQ(volume.tree().nodeForPath(QStringLiteral("/Google Docs/Google Documents/Memo")), found);
    // An empty record proves that the second lookup made no listing at all.
    EXPECT_TRUE(volume.temporaryFiles->takeAskedPaths().isEmpty());
    // The innermost group above the path is returned, here the sub-group and not Google Docs.
    EXPECT_EQ(volume.tree().rootNodeForPath(QStringLiteral("/Google Docs/Google Documents/Memo"))->nodeID(),
              QGDocsFileSystemGoogleDocumentsGroupClass);
    // A top group has no group above it, so there is nothing to return.
    EXPECT_EQ(volume.tree().rootNodeForPath(QStringLiteral("/Google Docs")), nullptr);
    // Dropping the caches forgets listings, not nodes: the same node object is found again, at the
    // price of listing the three folders once more.
    volume.tree().uncacheFileSystem();
    EXPECT_EQ(volume.tree().nodeForPath(QStringLiteral("/Google Docs/Google Documents/Memo")), found);
    EXPECT_EQ(volume.temporaryFiles->takeAskedPaths().size(), 3);
}

// Follows one pair of equal titles through a first load, reloads in both orders, the loss of one
// of them and a newcomer.
TEST_F(FileSystemHierarchyTest, EqualTitlesAreNumberedAndKeepTheirNumbersAcrossReloads)
{
    const QString budget = QStringLiteral("Budget.xls");
    // The path points to a file that really exists, which makes this document the one with a local
    // copy.
    auto local = spreadsheetFile(QStringLiteral("file:local"), budget).locallyAt(localFile(QStringLiteral("Budget.xls")));
    auto remote = spreadsheetFile(QStringLiteral("file:remote"), budget);
    // The local copy claims the title although it comes second.
    volume.tree().setNodes(volume.nodes({remote, local}));
    EXPECT_EQ(volume.tree().nodeForPath(kHierarchyAllItems + QStringLiteral("/Budget.xls"))->nodeID(), QStringLiteral("file:local"));
    // The number goes in front of the extension: "Budget" + " (2)" + ".xls".
    EXPECT_EQ(volume.tree().nodeForPath(kHierarchyAllItems + QStringLiteral("/Budget (2).xls"))->nodeID(), QStringLiteral("file:remote"));

    // Reloads in another order change nothing.
    volume.tree().setNodes(volume.nodes({local, remote}));
    volume.tree().setNodes(volume.nodes({remote, local}));
    EXPECT_EQ(volume.tree().nodeForPath(kHierarchyAllItems + QStringLiteral("/Budget (2).xls"))->nodeID(), QStringLiteral("file:remote"));

    // The plain-titled one goes: the numbered one shows the title, and a
    // newcomer takes a number.
    volume.tree().setNodes(volume.nodes({remote, spreadsheetFile(QStringLiteral("file:third"), budget)}));
    // The list no longer holds file:local, which ends its claim. nodeTitle gives the name shown in
    // the volume, so file:remote changes from "Budget (2).xls" to "Budget.xls" although its title
    // on the server never changed.
    EXPECT_EQ(volume.tree().nodeWithID(QStringLiteral("file:remote"))->nodeTitle(), budget);
    EXPECT_EQ(volume.tree().nodeWithID(QStringLiteral("file:third"))->nodeTitle(), QStringLiteral("Budget (2).xls"));

    // Without an extension the number ends the name.
    volume.tree().refreshNodes(volume.nodes({TestItem(QStringLiteral("document:n1"), QStringLiteral("Notes")),
                                             TestItem(QStringLiteral("document:n2"), QStringLiteral("Notes"))}));
    EXPECT_TRUE(allItems().contains(QStringLiteral("Notes")));
    EXPECT_TRUE(allItems().contains(QStringLiteral("Notes (2)")));
}

// Two documents titled "Budget.xls" would yield "Budget (2).xls", which a third one already has as
// its own title. Three different names are required whichever order they are loaded in; which
// document gets which name is left open at first.
TEST_F(FileSystemHierarchyTest, ANumberedNameNeverEqualsAnotherDocumentsOwnTitle)
{
    const QString twoTitled = QStringLiteral("Budget (2).xls");
    for (const bool realOneFirst : {true, false}) {
        SCOPED_TRACE(realOneFirst ? "the real one first" : "the real one last");
        TestVolume fresh;
        QList<TestItem> items = {spreadsheetFile(QStringLiteral("file:a"), QStringLiteral("Budget.xls")),
                                 spreadsheetFile(QStringLiteral("file:b"), QStringLiteral("Budget.xls"))};
        const TestItem real = spreadsheetFile(QStringLiteral("file:real"), twoTitled);
        // Moves the document with the real "(2)" title to either end, so it is met once before and
        // once after the number is handed out.
        realOneFirst ? items.prepend(real) : items.append(real);
        fresh.tree().setNodes(fresh.nodes(items));
        const QStringList first = fresh.names(kHierarchyAllItems);
        EXPECT_EQ(first.size(), 3);
        // A set drops repeated names, so a size of 3 means that no two documents share one.
        EXPECT_EQ(QSet<QString>(first.begin(), first.end()).size(), 3);
        EXPECT_TRUE(first.contains(QStringLiteral("Budget.xls")));
        // Remembers the name shown for each identifier, to compare after the reversed reload.
        QHash<QString, QString> nameOf;
        for (const QString &id : {QStringLiteral("file:a"), QStringLiteral("file:b"), QStringLiteral("file:real")})
            nameOf.insert(id, fresh.tree().nodeWithID(id)->nodeTitle());

        // Names hold through a reload in the other order; the file the
        // volume's "Budget (2).xls" names is always the same document.
        std::reverse(items.begin(), items.end());
        fresh.tree().setNodes(fresh.nodes(items));
        for (auto it = nameOf.constBegin(); it != nameOf.constEnd(); ++it)
            EXPECT_EQ(fresh.tree().nodeWithID(it.key())->nodeTitle(), it.value()) << it.key().toStdString();
    }

    // A document titled like a number another one already shows is numbered itself.
    TestVolume later;
    later.tree().setNodes(later.nodes({spreadsheetFile(QStringLiteral("file:a"), QStringLiteral("Budget.xls")),
                                       spreadsheetFile(QStringLiteral("file:b"), QStringLiteral("Budget.xls"))}));
    // file:b already shows "Budget (2).xls" when file:real arrives with that title. The newcomer
    // is numbered by the usual rule applied to its own title: "Budget (2)" + " (2)" + ".xls".
    later.tree().refreshNodes(later.nodes({spreadsheetFile(QStringLiteral("file:real"), twoTitled)}));
    // The order is by character code: a space sorts before a dot, so "Budget (2) (2).xls" precedes
    // "Budget (2).xls", and both precede "Budget.xls".
    EXPECT_EQ(later.names(kHierarchyAllItems), QStringList({QStringLiteral("Budget (2) (2).xls"), twoTitled, QStringLiteral("Budget.xls")}));
}

// The title is changed on the node itself, without claimTitle, so the tree is not told. The next
// load must still notice that the name is in use.
TEST_F(FileSystemHierarchyTest, ANameChangedBetweenTwoLoadsIsNeverGivenToAnotherDocument)
{
    struct Case {
        const char *name;
        // Receives the node the tree holds; the change has to be made on that object and not on a
        // copy with the same identifier.
        std::function<void(TestVolume &, const QGDocsFileSystemNodePtr &)> rename;
    };
    const QString report = QStringLiteral("Report");
    const QList<Case> cases = {
        {"renamed in the volume", [&](TestVolume &, const QGDocsFileSystemNodePtr &node) { node->setNodeTitle(report); }},
        {"renamed by the server's answer",
         [&](TestVolume &tree, const QGDocsFileSystemNodePtr &node) {
             // Sets the node in use up from a newly built one that has the same identifier and the
             // new title, as happens when the server answers.
             node->setupWithNode(*tree.nodes({TestItem(node->nodeID(), report)}).first());
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TestVolume fresh;
        fresh.tree().setNodes(fresh.nodes({TestItem(QStringLiteral("document:x"), QStringLiteral("Memo"))}));
        // A load of a few documents keeps the names the tree settled.
        fresh.tree().refreshNodes(fresh.nodes({TestItem(QStringLiteral("document:o"), QStringLiteral("Other"))}));
        c.rename(fresh, fresh.tree().nodeWithID(QStringLiteral("document:x")));
        // document:y brings the title that document:x has taken since the last load. Going only by
        // the names settled at that load, the tree would show Report twice.
        fresh.tree().refreshNodes(fresh.nodes({TestItem(QStringLiteral("document:y"), report)}));
        const QStringList names = fresh.names(kHierarchyAllItems);
        EXPECT_EQ(names.size(), 3);
        EXPECT_EQ(QSet<QString>(names.begin(), names.end()).size(), 3) << names.join(QStringLiteral(", ")).toStdString();
        // Together with the three distinct names above, this means that the newcomer is the one
        // numbered.
        EXPECT_EQ(fresh.tree().nodeWithID(QStringLiteral("document:x"))->nodeTitle(), report);
    }
}

// Claims decide who shows a plain title, not the order of the server's list. Both orders are run
// and must end with the same names on the same nodes.
TEST_F(FileSystemHierarchyTest, ANameAProgramGaveIsKeptThroughReloadsAndTheDocumentItReplacedIsNumbered)
{
    for (const bool renamedFirst : {true, false}) {
        SCOPED_TRACE(renamedFirst ? "the renamed one first" : "the renamed one last");
        TestVolume fresh;
        const auto item = [](const char *id, const char *title) { return spreadsheetFile(QString::fromLatin1(id), QString::fromLatin1(title)); };
        // file:gone is loaded only to be left out of the next list, so that "Gone.xls" is a title
        // once claimed by a document that no longer exists.
        fresh.tree().setNodes(fresh.nodes({item("file:a", "A.xls"), item("file:b", "B.xls"), item("file:gone", "Gone.xls"),
                                           item("file:x", "X.xls")}));
        fresh.tree().setNodes(fresh.nodes({item("file:a", "A.xls"), item("file:b", "B.xls"), item("file:x", "X.xls")}));
        const QGDocsFileSystemNodePtr a = fresh.tree().nodeWithID(QStringLiteral("file:a"));
        const QGDocsFileSystemNodePtr b = fresh.tree().nodeWithID(QStringLiteral("file:b"));
        const QGDocsFileSystemNodePtr x = fresh.tree().nodeWithID(QStringLiteral("file:x"));
        // A takes the name of a document that is gone (which claimed it first);
        // X is renamed over B, which stays (in the trash, say) and is numbered at once.
        a->setNodeTitle(QStringLiteral("Gone.xls"));
        // For A the claim follows the new title, for X it precedes it. Both orders have to work.
        fresh.tree().claimTitle(a, QStringLiteral("Gone.xls"));
        // The third argument is the document being replaced. It gives up the plain title during
        // this call, which is why B already reads "B (2).xls" before any reload.
        fresh.tree().claimTitle(x, QStringLiteral("B.xls"), b);
        x->setNodeTitle(QStringLiteral("B.xls"));
        EXPECT_EQ(b->nodeTitle(), QStringLiteral("B (2).xls"));

        // The server's titles come back in either order, all at once or one by one.
        QList<TestItem> items = {item("file:b", "B.xls"), item("file:a", "Gone.xls"), item("file:x", "B.xls")};
        if (renamedFirst)
            std::reverse(items.begin(), items.end());
        // One refresh per document means that the tree never sees the two equal titles together;
        // the setNodes after it then brings all three at once.
        for (const TestItem &one : items)
            fresh.tree().refreshNodes(fresh.nodes({one}));
        fresh.tree().setNodes(fresh.nodes(items));
        EXPECT_EQ(fresh.names(kHierarchyAllItems), QStringList({QStringLiteral("B (2).xls"), QStringLiteral("B.xls"), QStringLiteral("Gone.xls")}));
        // Compares node pointers: the names must not only exist but lead to the documents that
        // were renamed.
        EXPECT_EQ(fresh.tree().nodeForPath(kHierarchyAllItems + QStringLiteral("/B.xls")), x);
        EXPECT_EQ(fresh.tree().nodeForPath(kHierarchyAllItems + QStringLiteral("/Gone.xls")), a);
    }

    // A numbered document renamed elsewhere does not take its old number along.
    volume.tree().setNodes(volume.nodes({TestItem(QStringLiteral("document:n1"), QStringLiteral("Notes")),
                                         TestItem(QStringLiteral("document:n2"), QStringLiteral("Notes"))}));
    EXPECT_EQ(volume.tree().nodeWithID(QStringLiteral("document:n2"))->nodeTitle(), QStringLiteral("Notes (2)"));
    // The first reload brings the new title, and the second checks that the settled name stays.
    // "Minutes (2)" would mean the old number had been carried over.
    for (int reload = 0; reload < 2; ++reload) {
        volume.tree().setNodes(volume.nodes({TestItem(QStringLiteral("document:n1"), QStringLiteral("Notes")),
                                             TestItem(QStringLiteral("document:n2"), QStringLiteral("Minutes"))}));
        EXPECT_EQ(volume.tree().nodeWithID(QStringLiteral("document:n2"))->nodeTitle(), QStringLiteral("Minutes")) << "reload " << reload;
    }
}

// A number only tells apart documents that share a title: one renamed,
// removed, trashed or gone gives its claim up, whichever way the tree learns of it.
TEST_F(FileSystemHierarchyTest, ATitleIsNumberedOnlyWhileAnotherDocumentHoldsIt)
{
    const auto item = [](const char *id, const char *title) { return spreadsheetFile(QString::fromLatin1(id), QString::fromLatin1(title)); };
    // Dereferences the node without a check, so the identifier must be in the tree.
    const auto titleOf = [](TestVolume &tree, const char *id) { return tree.tree().nodeWithID(QString::fromLatin1(id))->nodeTitle(); };
    struct Case {
        const char *what;
        // Takes "N.xls" away from file:a, each case in a different way, and leaves file:b loaded.
        std::function<void(TestVolume &)> change;
    };
    // The "removed" case passes a newly built node instead of the one in the tree, so the removal
    // has to go by identifier. In the trashed case file:a keeps its title and its place in the
    // tree, but no longer shares a listing with file:b.
    const Case cases[] = {
        {"renamed on the server",
         [&](TestVolume &tree) { tree.tree().setNodes(tree.nodes({item("file:a", "Other.xls"), item("file:b", "N.xls")})); }},
        {"renamed on the server, learnt by a refresh",
         [&](TestVolume &tree) { tree.tree().refreshNodes(tree.nodes({item("file:a", "Other.xls")})); }},
        {"gone from the list", [&](TestVolume &tree) { tree.tree().setNodes(tree.nodes({item("file:b", "N.xls")})); }},
        {"removed", [&](TestVolume &tree) { tree.tree().removeNodes(tree.nodes({item("file:a", "N.xls")})); }},
        {"removed from the volume", [&](TestVolume &tree) { tree.tree().removeNode(tree.tree().nodeWithID(QStringLiteral("file:a"))); }},
        {"trashed",
         [&](TestVolume &tree) { tree.tree().refreshNodes(tree.nodes({item("file:a", "N.xls").withFlags(false, true, false), item("file:b", "N.xls")})); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TestVolume fresh;
        fresh.tree().setNodes(fresh.nodes({item("file:a", "N.xls"), item("file:b", "N.xls")}));
        // If file:b were not numbered to begin with, the plain title expected below would prove
        // nothing.
        ASSERT_EQ(titleOf(fresh, "file:b"), QStringLiteral("N (2).xls"));
        c.change(fresh);
        // Makes the lookup by path go through a listing made after the change, under the names
        // that hold now.
        fresh.tree().uncacheFileSystem();
        EXPECT_EQ(titleOf(fresh, "file:b"), QStringLiteral("N.xls"));
        EXPECT_EQ(fresh.tree().nodeForPath(kHierarchyAllItems + QStringLiteral("/N.xls")), fresh.tree().nodeWithID(QStringLiteral("file:b")));
        // A newcomer of that title is numbered beside it, and a reload changes nothing.
        fresh.tree().refreshNodes(fresh.nodes({item("file:c", "N.xls")}));
        // file:b is sent again after the newcomer. It has to keep the plain title and not step
        // back behind file:c, whose number 2 is free again.
        fresh.tree().refreshNodes(fresh.nodes({item("file:b", "N.xls")}));
        EXPECT_EQ(titleOf(fresh, "file:b"), QStringLiteral("N.xls"));
        EXPECT_EQ(titleOf(fresh, "file:c"), QStringLiteral("N (2).xls"));
    }

    // A trashed document and a listed one of the same title each show it:
    // the Trash lists the one, every other group the other.
    TestVolume apart;
    // No number is needed where no folder lists both: "/Trash/T.xls" and "/All Items/T.xls" are
    // different paths.
    apart.tree().setNodes(apart.nodes({item("file:t", "T.xls").withFlags(false, true, false), item("file:u", "T.xls")}));
    EXPECT_EQ(titleOf(apart, "file:t"), QStringLiteral("T.xls"));
    EXPECT_EQ(titleOf(apart, "file:u"), QStringLiteral("T.xls"));
    EXPECT_EQ(apart.tree().nodeForPath(kHierarchyAllItems + QStringLiteral("/T.xls")), apart.tree().nodeWithID(QStringLiteral("file:u")));
    EXPECT_EQ(apart.tree().nodeForPath(QStringLiteral("/Trash/T.xls")), apart.tree().nodeWithID(QStringLiteral("file:t")));
}

// A program's new file keeps its name: the claim goes along when the upload
// gives the file its identifier, and the document showing that name
// elsewhere is numbered once the list is loaded again, whichever came first.
TEST_F(FileSystemHierarchyTest, ANewFileKeepsTheNameItWasMadeUnderThroughItsUpload)
{
    const auto item = [](const char *id, const char *title) { return spreadsheetFile(QString::fromLatin1(id), QString::fromLatin1(title)); };
    const QString folderPath = QStringLiteral("/My Folders/Folder");
    // file:old lies in no folder, while the new file goes into one. They still meet in All Items,
    // which also lists documents filed in folders, so one of them needs a number in the end.
    volume.tree().setNodes(volume.nodes({TestItem(QStringLiteral("folder:f"), QStringLiteral("Folder")).asFolder(), item("file:old", "N.xls")}));
    const QString path = folderPath + QStringLiteral("/N.xls");
    // Until the upload is done, the node's identifier is its path in the volume.
    const QGDocsFileSystemNodePtr made = volume.nodes({item("/My Folders/Folder/N.xls", "N.xls").inFolders({QStringLiteral("folder:f")})}).first();
    volume.tree().addNode(made, path);
    // The claim belongs to the node's present identifier, the path, and has to move when
    // changeNodeID replaces it.
    volume.tree().claimTitle(made, QStringLiteral("N.xls"));
    volume.tree().uncacheFileSystem();
    // The other document is not renamed under a program's feet.
    EXPECT_EQ(volume.tree().nodeWithID(QStringLiteral("file:old"))->nodeTitle(), QStringLiteral("N.xls"));
    // Finding the new file by its plain name shows that it was not numbered either, although
    // file:old has the same title.
    EXPECT_EQ(volume.tree().nodeForPath(path), made);

    // The list brings the uploaded document before the file takes its identifier.
    volume.tree().refreshNodes(volume.nodes({item("file:new", "N.xls").inFolders({QStringLiteral("folder:f")})}));
    // The program's node takes over the identifier and displaces the one from the list, as the
    // pointer comparison below confirms. Whoever holds the node from before the upload can keep
    // using it.
    volume.tree().changeNodeID(made, QStringLiteral("file:new"), path);
    // The first reload numbers file:old; the second must neither swap the names nor count further.
    for (int reload = 0; reload < 2; ++reload) {
        volume.tree().setNodes(volume.nodes({TestItem(QStringLiteral("folder:f"), QStringLiteral("Folder")).asFolder(), item("file:old", "N.xls"),
                                             item("file:new", "N.xls").inFolders({QStringLiteral("folder:f")})}));
        EXPECT_EQ(volume.tree().nodeWithID(QStringLiteral("file:new")), made);
        EXPECT_EQ(volume.tree().nodeWithID(QStringLiteral("file:new"))->nodeTitle(), QStringLiteral("N.xls")) << "reload " << reload;
        EXPECT_EQ(volume.tree().nodeWithID(QStringLiteral("file:old"))->nodeTitle(), QStringLiteral("N (2).xls")) << "reload " << reload;
    }

    // Renamed away, the file leaves its old title to the one numbered beside it.
    const QGDocsFileSystemNodePtr renamed = volume.tree().nodeWithID(QStringLiteral("file:new"));
    // The new title is claimed before it is set and before the server's list confirms it, which
    // also ends the file's hold on "N.xls".
    volume.tree().claimTitle(renamed, QStringLiteral("M.xls"));
    renamed->setNodeTitle(QStringLiteral("M.xls"));
    volume.tree().setNodes(volume.nodes({TestItem(QStringLiteral("folder:f"), QStringLiteral("Folder")).asFolder(), item("file:old", "N.xls"),
                                         item("file:new", "M.xls").inFolders({QStringLiteral("folder:f")})}));
    EXPECT_EQ(volume.tree().nodeWithID(QStringLiteral("file:old"))->nodeTitle(), QStringLiteral("N.xls"));
    EXPECT_EQ(volume.tree().nodeWithID(QStringLiteral("file:new"))->nodeTitle(), QStringLiteral("M.xls"));
}

// Whatever the titles are, every name listed must be unique, not empty, free of slashes and null
// characters, at most 255 bytes long, and must lead back to its node.
TEST_F(FileSystemHierarchyTest, BadTitlesAndManyEqualTitlesAreListedUnderUniqueSafeNames)
{
    // Ten special items. The last one has no identifier and is left out, hence the 9 counted
    // below. "a/b" and "a:b" are a pair on purpose: the slash becomes a colon, so both want the
    // same name.
    QList<TestItem> items = {
        TestItem(QStringLiteral("d:slash"), QStringLiteral("a/b")),
        TestItem(QStringLiteral("d:colon"), QStringLiteral("a:b")),
        TestItem(QStringLiteral("d:nul"), QStringLiteral("nul") + QChar(u'\0')),
        TestItem(QStringLiteral("d:control"), QStringLiteral("bell\a")),
        TestItem(QStringLiteral("d:empty"), QString()),
        TestItem(QStringLiteral("d:dot"), QStringLiteral(".")),
        TestItem(QStringLiteral("d:dotdot"), QStringLiteral("..")),
        TestItem(QStringLiteral("d:long1"), QString(300, QLatin1Char('L')) + QStringLiteral(".pdf")),
        TestItem(QStringLiteral("d:long2"), QString(301, QLatin1Char('L')) + QStringLiteral(".pdf")),
        TestItem(QString(), QStringLiteral("No identifier")),
    };
    // The names run from "Same.doc" and "Same (2).doc" up to "Same (60).doc", without gaps.
    for (int i = 0; i < 60; ++i)
        items.append(TestItem(QStringLiteral("d:same%1").arg(i), QStringLiteral("Same.doc")));
    volume.tree().setNodes(volume.nodes(items));

    const QList<QGDocsFileSystemNodePtr> listed = volume.tree().childNodesForPath(kHierarchyAllItems);
    QSet<QString> names;
    for (const QGDocsFileSystemNodePtr &node : listed) {
        const QString name = node->nodeTitle();
        // "." and ".." mean the folder itself and its parent in any path, so they cannot name a
        // file.
        EXPECT_FALSE(name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."));
        EXPECT_FALSE(name.contains(QLatin1Char('/')) || name.contains(QChar(u'\0'))) << name.toStdString();
        // The limit counts bytes of UTF-8 and not characters; 255 is the usual maximum for one
        // file name on Linux.
        EXPECT_LE(name.toUtf8().size(), 255);
        names.insert(name);
        // Every name listed finds its node again.
        EXPECT_EQ(volume.tree().nodeForPath(kHierarchyAllItems + QLatin1Char('/') + name), node);
    }
    // Equal sizes mean that no name was listed twice.
    EXPECT_EQ(names.size(), listed.size());
    EXPECT_EQ(listed.size(), 9 + 60);
    EXPECT_TRUE(names.contains(QStringLiteral("a:b")));
    // One of the two is numbered. Which one it is does not matter to this test.
    EXPECT_TRUE(names.contains(QStringLiteral("a:b (2)")));
    EXPECT_TRUE(names.contains(QStringLiteral("Untitled")));
    EXPECT_TRUE(names.contains(QStringLiteral("Same (60).doc")));
    // Two long titles cut to the same name are told apart, extensions kept.
    const QString cut = QString(251, QLatin1Char('L')) + QStringLiteral(".pdf");
    // 251 letters and the four characters of ".pdf" make exactly 255 bytes, so the title is cut
    // before the extension and not at its end.
    EXPECT_TRUE(names.contains(cut));
    // Room for the number is taken from the letters: 247 + 4 for " (2)" + 4 for ".pdf" is 255
    // again.
    EXPECT_TRUE(names.contains(QString(247, QLatin1Char('L')) + QStringLiteral(" (2).pdf")));
}

// A node marked as broken at a path counts as having an operation pending. Neither a list without
// it nor an explicit removal may drop it until the mark is cleared.
TEST_F(FileSystemHierarchyTest, NodesWithAPendingOperationSurviveReloadsThatOmitThem)
{
    auto pending = volume.node(TestItem(QStringLiteral("document:p"), QStringLiteral("Pending")));
    auto plain = volume.node(TestItem(QStringLiteral("document:q"), QStringLiteral("Plain")));
    // The nodes are handed over directly, so the tree holds these very objects and the pointer
    // comparisons below are meaningful.
    volume.tree().setNodes({pending, plain});
    // The mark is kept by path; clearing it further down names the same path.
    pending->setIsBrokenAtPath(kHierarchyAllItems + QStringLiteral("/Pending"), true);

    // An empty list normally empties the tree, and document:q does go. Losing document:p as well
    // would lose the operation that is still pending on it.
    volume.tree().setNodes({});
    EXPECT_EQ(volume.tree().nodeWithID(QStringLiteral("document:p")), pending);
    EXPECT_EQ(volume.tree().nodeWithID(QStringLiteral("document:q")), nullptr);
    // Asks for the removal with another node of the same identifier. The pending node in the tree
    // still protects itself.
    volume.tree().removeNodes({volume.node(TestItem(QStringLiteral("document:p"), QStringLiteral("Pending")))});
    EXPECT_EQ(volume.tree().nodeWithID(QStringLiteral("document:p")), pending);
    EXPECT_EQ(allItems(), QStringList({QStringLiteral("Pending")}));

    pending->setIsBrokenAtPath(kHierarchyAllItems + QStringLiteral("/Pending"), false);
    // With the mark cleared, the same request succeeds.
    volume.tree().removeNodes({pending});
    EXPECT_EQ(volume.tree().nodeWithID(QStringLiteral("document:p")), nullptr);
    EXPECT_TRUE(allItems().isEmpty());
}

// A refresh updates the node in use instead of replacing it, so pointers held elsewhere see the
// new state.
TEST_F(FileSystemHierarchyTest, ARefreshMovesADocumentBetweenGroups)
{
    auto memo = volume.node(TestItem(QStringLiteral("document:t"), QStringLiteral("Memo")).withFlags(false, true, false));
    volume.tree().setNodes({memo});
    EXPECT_EQ(volume.foldersListing(QStringLiteral("Memo")), QStringList({QStringLiteral("/Trash")}));
    // Restored on the server: the node in use takes the new flags.
    volume.tree().refreshNodes(volume.nodes({TestItem(QStringLiteral("document:t"), QStringLiteral("Memo"))}));
    // The node comes from the first load, so its trashed flag must have been cleared by the
    // refresh.
    EXPECT_EQ(volume.tree().nodeWithID(QStringLiteral("document:t")), memo);
    EXPECT_EQ(volume.foldersListing(QStringLiteral("Memo")),
              QStringList({QStringLiteral("/All Documents/Google Documents"), kHierarchyAllItems, QStringLiteral("/Google Docs/Google Documents")}));
}

// setRootNodes replaces the volume's own groups too, and a root node without an identifier is
// silently left out.
TEST_F(FileSystemHierarchyTest, RootNodesAreReplacedAsAWholeAndNeedAnIdentifier)
{
    auto first = QGDocsFileSystemGroupNode::groupNodeWithNodeClass(QStringLiteral("GroupA"), QStringLiteral("A"), volume.context);
    // The node class becomes the identifier, so an empty class gives a group without one.
    auto unnamed = QGDocsFileSystemGroupNode::groupNodeWithNodeClass(QString(), QStringLiteral("Nameless"), volume.context);
    volume.tree().setRootNodes({first, unnamed});
    EXPECT_EQ(volume.tree().rootNodes(), QList<QGDocsFileSystemNodePtr>({first}));
    auto second = QGDocsFileSystemGroupNode::groupNodeWithNodeClass(QStringLiteral("GroupB"), QStringLiteral("B"), volume.context);
    volume.tree().setRootNodes({second});
    EXPECT_EQ(volume.tree().rootNodes(), QList<QGDocsFileSystemNodePtr>({second}));
    // Lookups by identifier follow the replacement at once, whereas the root listing waits until
    // the caches are dropped.
    EXPECT_EQ(volume.tree().rootNodeWithNodeID(QStringLiteral("GroupA")), nullptr);
    // The caches stay until they are dropped.
    volume.tree().uncacheFileSystem();
    EXPECT_EQ(volume.names(QStringLiteral("/")), QStringList({QStringLiteral("B")}));
}

// Separates two kinds of removal: removeNodeFromPath takes a node out of a folder's listing, and
// removeNode makes the tree forget its identifier.
TEST_F(FileSystemHierarchyTest, SingleNodeEditsAtAPath)
{
    volume.tree().setNodes(volume.nodes({TestItem(QStringLiteral("folder:p"), QStringLiteral("Plans")).asFolder()}));
    const QString folderPath = QStringLiteral("/My Folders/Plans");
    auto created = volume.node(TestItem(folderPath + QStringLiteral("/New.txt"), QStringLiteral("New.txt"))
                                   .ofClass(QGDocsFileSystemGDataEntryNewUploadFileClass)
                                   .inFolders({QStringLiteral("folder:p")}));
    // The new file must show in the folder straight away, and under its temporary identifier,
    // which is its path.
    volume.tree().addNode(created, folderPath + QStringLiteral("/New.txt"));
    EXPECT_EQ(volume.names(folderPath), QStringList({QStringLiteral("New.txt")}));
    EXPECT_EQ(volume.tree().nodeWithID(folderPath + QStringLiteral("/New.txt")), created);

    // Only the cached listing loses the file. The node stays in the tree and still names the
    // folder as its parent.
    volume.tree().removeNodeFromPath(created, folderPath + QStringLiteral("/New.txt"));
    EXPECT_TRUE(volume.tree().childNodesForPath(folderPath).isEmpty());
    // Still known by its identifier: a fresh listing finds it again.
    volume.tree().uncachePath(folderPath + QStringLiteral("/New.txt"));
    EXPECT_EQ(volume.names(folderPath), QStringList({QStringLiteral("New.txt")}));
    // The listing made just above still shows the file, so the caches have to be dropped before it
    // is gone from view.
    volume.tree().removeNode(created);
    volume.tree().uncacheFileSystem();
    EXPECT_TRUE(volume.names(folderPath).isEmpty());

    // Directly below the root a node joins the root's nodes.
    auto dotFile = std::make_shared<TestTemporaryNode>(QStringLiteral("/.Trash-0"), QString(), volume.context);
    // A node added at the root has no parent folder. It must be kept among the root's own nodes to
    // survive the uncaching that follows.
    volume.tree().addNode(dotFile, QStringLiteral("/.Trash-0"));
    volume.tree().uncacheFileSystem();
    EXPECT_TRUE(volume.names(QStringLiteral("/")).contains(QStringLiteral(".Trash-0")));
    volume.tree().removeNode(dotFile);
    volume.tree().uncacheFileSystem();
    EXPECT_FALSE(volume.names(QStringLiteral("/")).contains(QStringLiteral(".Trash-0")));
}

// A folder taking the identifier the server gave it (and its children their
// new parent) is found at its path by lookups running meanwhile, and so are
// the files in it: never a moment under neither identifier.
TEST_F(FileSystemHierarchyTest, ANewIdentifierIsTakenInOneStepForLookupsMeanwhile)
{
    // The folder switches between these two: index 0 is the identifier given by the server, index
    // 1 the path it was created under.
    const QStringList ids = {QStringLiteral("folder:made"), QStringLiteral("/My Folders/Made")};
    auto folder = volume.node(TestItem(ids.at(1), QStringLiteral("Made")).asFolder());
    auto child = volume.node(TestItem(QStringLiteral("document:in"), QStringLiteral("In.txt")).inFolders({ids.at(1)}));
    volume.tree().setNodes({folder, child});
    const QString childPath = QStringLiteral("/My Folders/Made/In.txt");
    // Establishes that the path resolves before the reader starts, so a miss counted later comes
    // from a change of identifier.
    ASSERT_EQ(volume.tree().nodeForPath(childPath), child);

    std::atomic<bool> stop {false};
    std::atomic<int> misses {0};
    std::atomic<long> lookups {0};
    // Counts misses instead of asserting in the thread; the main thread checks the total once the
    // reader has ended.
    std::thread reader([&] {
        while (!stop.load()) {
            if (volume.tree().nodeForPath(childPath) != child)
                ++misses;
            ++lookups;
        }
    });
    // Runs until there have been at least 2000 changes and 2000 lookups, and stops only when i is
    // even. The last round then had an odd i, which leaves the folder under ids.at(1), as checked
    // at the end. The first round, i = 0, goes from ids.at(1) to ids.at(0).
    for (int i = 0; i < 2000 || lookups.load() < 2000 || i % 2 != 0; ++i) {
        const QString &from = ids.at((i + 1) % 2);
        const QString &to = ids.at(i % 2);
        // The child's parent is changed in the callback, as part of the same step. Done after the
        // call, there would be a moment when the folder has its new identifier while the child
        // still names the old one, and a lookup would miss it.
        volume.tree().changeNodeID(folder, to, QStringLiteral("/My Folders/Made"), [&] { child->replaceParentID(from, to); });
        // Without this the reader would mostly be answered from cached listings and would seldom
        // meet a change.
        volume.tree().uncacheFileSystem();
    }
    stop.store(true);
    reader.join();
    EXPECT_EQ(misses.load(), 0) << "of " << lookups.load() << " lookups";
    EXPECT_EQ(volume.tree().nodeWithID(ids.at(1)), folder);
    EXPECT_EQ(volume.tree().nodeWithID(ids.at(0)), nullptr);
    EXPECT_EQ(volume.tree().nodeForPath(childPath), child);
}

// A temporary node must pass two conditions to be listed: a name starting with a dot, and a parent
// identifier equal to that of the folder.
TEST_F(FileSystemHierarchyTest, ScratchFilesShowInTheFolderTheyBelongTo)
{
    volume.tree().setNodes(volume.nodes({TestItem(QStringLiteral("folder:p"), QStringLiteral("Plans")).asFolder()}));
    const QString folderPath = QStringLiteral("/My Folders/Plans");
    // The second argument is the identifier of the folder the scratch file belongs to, given in
    // addition to the path it is registered under.
    volume.temporaryFiles->add(folderPath, std::make_shared<TestTemporaryNode>(folderPath + QStringLiteral("/.~lock.x#"),
                                                                               QStringLiteral("folder:p"), volume.context));
    // Not a scratch path, or filed under another folder: left out.
    volume.temporaryFiles->add(folderPath, std::make_shared<TestTemporaryNode>(folderPath + QStringLiteral("/plain"),
                                                                               QStringLiteral("folder:p"), volume.context));
    volume.temporaryFiles->add(folderPath, std::make_shared<TestTemporaryNode>(folderPath + QStringLiteral("/.other"),
                                                                               QStringLiteral("folder:q"), volume.context));
    EXPECT_EQ(volume.names(folderPath), QStringList({QStringLiteral(".~lock.x#")}));
}

// A lies in B and B in A. Walking up or down such links without a stop would never end.
TEST_F(FileSystemHierarchyTest, FoldersFiledInsideEachOtherDoNotLoop)
{
    volume.tree().setNodes(volume.nodes({
        TestItem(QStringLiteral("folder:a"), QStringLiteral("A")).asFolder().inFolders({QStringLiteral("folder:b")}),
        TestItem(QStringLiteral("folder:b"), QStringLiteral("B")).asFolder().inFolders({QStringLiteral("folder:a")}),
        TestItem(QStringLiteral("folder:c"), QStringLiteral("C")).asFolder(),
        TestItem(QStringLiteral("document:d"), QStringLiteral("D")).inFolders({QStringLiteral("folder:a")}),
    }));
    const QGDocsFileSystemNodePtr a = volume.tree().nodeWithID(QStringLiteral("folder:a"));
    const QGDocsFileSystemNodePtr c = volume.tree().nodeWithID(QStringLiteral("folder:c"));
    const QGDocsFileSystemNodePtr d = volume.tree().nodeWithID(QStringLiteral("document:d"));
    // The walk up from A goes to B and back to A. It has to notice the repetition and answer no,
    // as C is never met.
    EXPECT_FALSE(a->isDescendantOfNode(c));
    EXPECT_FALSE(d->isDescendantOfNode(c));
    // Found at the first step, before the loop matters: D lies directly in A.
    EXPECT_TRUE(d->isDescendantOfNode(a));
    // Neither is at the top of a folder group, so the loop is out of sight.
    EXPECT_EQ(volume.names(QStringLiteral("/My Folders")), QStringList({QStringLiteral("C")}));
    // A is not listed in My Folders, so the lookup already ends at its first part.
    EXPECT_EQ(volume.tree().nodeForPath(QStringLiteral("/My Folders/A/B/A/B")), nullptr);
}

// The known parent paths are the folders to list again on a refresh. If failed lookups were added,
// the list would grow with each misspelt path, here by up to 50 entries.
TEST_F(FileSystemHierarchyTest, LookupsOfMadeUpPathsAreNotRememberedForRefreshing)
{
    volume.tree().setNodes(volume.nodes({TestItem(QStringLiteral("document:m"), QStringLiteral("Memo"))}));
    // This lookup lists the root and All Items, which makes both of them known parents.
    volume.tree().nodeForPath(QStringLiteral("/All Items/Memo"));
    const QStringList known = volume.tree().allParentPaths();
    EXPECT_TRUE(known.contains(QStringLiteral("/")));
    EXPECT_TRUE(known.contains(kHierarchyAllItems));
    for (int i = 0; i < 50; ++i) {
        EXPECT_EQ(volume.tree().nodeForPath(QStringLiteral("/No/Such/Folder%1/x").arg(i)), nullptr);
        // Dropping the caches and listing the root again in each round would bring out a made-up
        // path that had been remembered on the way.
        volume.tree().uncacheFileSystem();
        volume.tree().childNodesForPath(QStringLiteral("/"));
    }
    EXPECT_EQ(volume.tree().allParentPaths(), known);
}

// A path is found through its folder's listing: once that listing is
// forgotten, no node it held is found there any more unless the folder
// holds it now, and a path is found only as a listing writes it.
TEST_F(FileSystemHierarchyTest, APathIsFoundOnlyThroughWhatItsFolderHoldsNow)
{
    volume.tree().setNodes(volume.nodes({TestItem(QStringLiteral("document:a"), QStringLiteral("Agenda")),
                                         TestItem(QStringLiteral("document:b"), QStringLiteral("Budget"))}));
    const QString agenda = kHierarchyAllItems + QStringLiteral("/Agenda");
    const QString budget = kHierarchyAllItems + QStringLiteral("/Budget");
    // Keeps the node alive beyond its removal, so that the pointer can be compared with what the
    // path still finds.
    const QGDocsFileSystemNodePtr gone = volume.tree().nodeForPath(budget);
    ASSERT_TRUE(gone);
    // Forgotten by its identifier: the listing made before still shows it.
    volume.tree().removeNode(gone);
    EXPECT_EQ(volume.tree().nodeForPath(budget), gone);
    // Its folder listed afresh no longer holds it, nor finds it at its path.
    volume.tree().uncachePath(agenda);
    EXPECT_EQ(volume.tree().nodeForPath(budget), nullptr);
    EXPECT_EQ(allItems(), QStringList({QStringLiteral("Agenda")}));
    EXPECT_EQ(volume.tree().nodeForPath(agenda)->nodeID(), QStringLiteral("document:a"));

    // A trailing slash, a doubled one, a missing or doubled leading one and a different case:
    // paths are compared as text and not tidied up first.
    for (const char *path : {"/All Items/Agenda/", "/All Items//Agenda", "All Items/Agenda", "//All Items/Agenda", "/All Items/agenda"}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(volume.tree().nodeForPath(QString::fromUtf8(path)), nullptr);
    }
    EXPECT_EQ(volume.tree().nodeForPath(QStringLiteral("/All Items")), volume.tree().rootNodeWithNodeID(QGDocsFileSystemAllItemsGroupClass));
}

// Documents name their folder by its identifier, each with a copy of its
// own: the tree keeps the folder's one copy for all of them, through
// reloads, and they stay filed in it.
TEST_F(FileSystemHierarchyTest, AFoldersIdentifierIsKeptOnceHoweverManyDocumentsItHolds)
{
    const QString folderID = QStringLiteral("folder:plans");
    // Builds a string with a buffer of its own. Copying a QString normally shares the buffer, and
    // the pointer comparisons below would then succeed whatever the tree does.
    const auto copyOf = [](const QString &text) { return QString(text.constData(), text.size()); };
    const auto load = [&] {
        volume.tree().setNodes(volume.nodes({TestItem(copyOf(folderID), QStringLiteral("Plans")).asFolder(),
                                             TestItem(QStringLiteral("document:a"), QStringLiteral("Agenda")).inFolders({copyOf(folderID)}),
                                             TestItem(QStringLiteral("document:b"), QStringLiteral("Budget")).inFolders({copyOf(folderID)}),
                                             TestItem(QStringLiteral("document:c"), QStringLiteral("Chart")).inFolders({QStringLiteral("folder:gone")})}));
    };
    // The first round adds the nodes and the second loads over existing ones. Both have to end
    // with the shared copy.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        load();
        // The returned QString shares its buffer with the folder's identifier, so its data pointer
        // stands for the copy the tree keeps.
        const QString kept = volume.tree().nodeWithID(folderID)->nodeID();
        for (const char *id : {"document:a", "document:b"}) {
            const QStringList parents = volume.tree().nodeWithID(QString::fromUtf8(id))->ownParentIDs();
            // Checks the text first and stops on failure, because first() needs a list that is not
            // empty.
            ASSERT_EQ(parents, QStringList({folderID})) << id;
            // Compares addresses and not characters: the document must point to the folder's own
            // copy.
            EXPECT_EQ(parents.first().constData(), kept.constData()) << id;
        }
        // The documents of one folder share the list of it alone.
        EXPECT_EQ(volume.tree().nodeWithID(QStringLiteral("document:a"))->ownParentIDs().constData(),
                  volume.tree().nodeWithID(QStringLiteral("document:b"))->ownParentIDs().constData());
        // A parent the tree does not hold stays as it was given.
        EXPECT_EQ(volume.tree().nodeWithID(QStringLiteral("document:c"))->ownParentIDs(), QStringList({QStringLiteral("folder:gone")}));
        EXPECT_EQ(volume.names(QStringLiteral("/My Folders/Plans")), QStringList({QStringLiteral("Agenda"), QStringLiteral("Budget")}));
    }
    // One document's parents change; the others' stay.
    const QGDocsFileSystemNodePtr agenda = volume.tree().nodeWithID(QStringLiteral("document:a"));
    // Agenda and Budget share one list at this point, so the change has to give Agenda a separate
    // list first. Written in place, it would move Budget to the other folder as well.
    ASSERT_TRUE(agenda->replaceParentID(folderID, QStringLiteral("folder:other")));
    EXPECT_EQ(agenda->ownParentIDs(), QStringList({QStringLiteral("folder:other")}));
    EXPECT_EQ(volume.tree().nodeWithID(QStringLiteral("document:b"))->ownParentIDs(), QStringList({folderID}));
    // The same rule the other way round: emptying Budget's list must not touch the one Agenda has
    // now.
    ASSERT_TRUE(volume.tree().nodeWithID(QStringLiteral("document:b"))->removeParentID(folderID));
    EXPECT_TRUE(volume.tree().nodeWithID(QStringLiteral("document:b"))->ownParentIDs().isEmpty());
    EXPECT_EQ(agenda->ownParentIDs(), QStringList({QStringLiteral("folder:other")}));
}

// Many threads look up and list while the main thread reloads the tree; run
// under ThreadSanitizer too.
TEST_F(FileSystemHierarchyTest, LookupsAndListingsRunWhileTheTreeIsReloaded)
{
    // Describes 200 documents whose flags shift with the generation, so that each reload moves
    // many of them between groups. For example, document 0 is starred and trashed in generation 0
    // and neither in generation 1.
    auto makeItems = [](int generation) {
        QList<TestItem> items;
        items.append(TestItem(QStringLiteral("folder:f"), QStringLiteral("Folder")).asFolder());
        for (int i = 0; i < 200; ++i) {
            // Only 50 titles for 200 documents: 1, 51, 101 and 151 are all "Doc 1.doc", so every
            // load has names to number.
            TestItem item(QStringLiteral("document:%1").arg(i), QStringLiteral("Doc %1.doc").arg(i % 50));
            if (i % 3 == 0)
                item.inFolders({QStringLiteral("folder:f")});
            item.starred = (i + generation) % 2 == 0;
            item.trashed = (i + generation) % 7 == 0;
            items.append(item);
        }
        return items;
    };
    volume.tree().setNodes(volume.nodes(makeItems(0)));
    // A mix of a flat group, flag groups, a folder, a sub-group and the root. Each reader goes
    // through them in turn.
    const QStringList paths = {kHierarchyAllItems, QStringLiteral("/Starred"), QStringLiteral("/Trash"), QStringLiteral("/My Folders/Folder"),
                               QStringLiteral("/Google Docs/Google Documents"), QStringLiteral("/")};
    std::atomic<bool> stop {false};
    std::atomic<int> duplicateListings {0};
    std::atomic<long> lookups {0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 8; ++t) {
        // t is captured by value, since the loop changes it while the threads run; everything else
        // is shared by reference and outlives the threads.
        readers.emplace_back([&, t] {
            // The start is offset by the thread's number, so the readers work on different folders
            // at the same time.
            int round = t;
            while (!stop.load()) {
                const QString &path = paths.at(round++ % paths.size());
                // Listed as the volume lists a folder: each name taken with the listing.
                const QList<QGDocsFileSystemHierarchy::NamedNode> children = volume.tree().namedChildNodesForPath(path);
                QSet<QString> titles;
                for (const auto &[name, child] : children) {
                    titles.insert(name);
                    // For the root the prefix is left empty, giving "/Trash" rather than
                    // "//Trash", which would never be found. The result is not checked, as the
                    // tree may have changed since the listing was made.
                    volume.tree().nodeForPath((path == QLatin1String("/") ? QString() : path) + QLatin1Char('/') + name);
                    child->attributes();
                    ++lookups;
                }
                // A listing is taken as a whole, so even during a reload its names must all be
                // different. Fewer titles than children means that a name occurred twice.
                if (titles.size() != children.size())
                    ++duplicateListings;
                volume.tree().rootNodeForPath(path + QStringLiteral("/Doc 1.doc"));
            }
        });
    }
    QElapsedTimer clock;
    clock.start();
    int generation = 0;
    // Runs for two seconds, however many reloads fit into that time.
    while (clock.elapsed() < 2000) {
        ++generation;
        volume.tree().setNodes(volume.nodes(makeItems(generation)));
        QList<QGDocsFileSystemNodePtr> gone;
        // Picks every tenth document, 20 in all, from a start that moves along: generation 13
        // takes 3, 13, 23 and so on up to 193.
        for (int i = generation % 10; i < 200; i += 10)
            gone.append(volume.tree().nodeWithID(QStringLiteral("document:%1").arg(i)));
        // nodeWithID gives null for an identifier the tree does not hold, and such entries must
        // not reach removeNodes.
        gone.removeAll(nullptr);
        volume.tree().removeNodes(gone);
        // Marks document 3 as pending in even generations and clears it in odd ones. The removals
        // reach it when the generation ends in 3, so it then still carries the mark of the
        // generation before and must survive.
        if (auto node = volume.tree().nodeWithID(QStringLiteral("document:3")))
            node->setIsBrokenAtPath(QStringLiteral("/Starred/Doc 3.doc"), generation % 2 == 0);
    }
    // The readers end only when they see this flag. They have to be joined before the test
    // returns, because they use its local variables and because destroying a running std::thread
    // ends the program.
    stop.store(true);
    for (std::thread &reader : readers)
        reader.join();
    // Without a single lookup, the count of zero duplicates below would mean nothing.
    EXPECT_GT(lookups.load(), 0);
    EXPECT_EQ(duplicateListings.load(), 0);
}

} // namespace
