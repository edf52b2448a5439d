// Names and moves on the mounted volume as programs use them: a name a
// program gave is the name the file keeps once uploaded, numbers only tell
// apart documents that share a title, and a new file or folder can be moved,
// removed and made again at once.
#include "MountedHelperFixture.h"

#include <ostream>
#include <sys/stat.h>

namespace tarndisknames {

const QString allItems = QStringLiteral("All Items");
const QString myFolders = QStringLiteral("My Folders");

std::string errnoText(int error)
{
    return error == 0 ? std::string("success") : std::string(std::strerror(error));
}

std::string listed(const QStringList &names)
{
    return names.isEmpty() ? std::string("(nothing)") : names.join(QStringLiteral(" | ")).toStdString();
}

// What stat(2) says of a path: the error, or whether it is a regular file.
struct Kind {
    int error = 0;
    bool file = false;
    bool folder = false;
};

Kind kindOf(const QString &path)
{
    struct stat st {};
    if (::stat(volumefs::native(path).constData(), &st) != 0)
        return {errno, false, false};
    return {0, S_ISREG(st.st_mode), S_ISDIR(st.st_mode)};
}

} // namespace tarndisknames

// Two folders of "My Folders" and one document, so that the helper is known
// to have taken the account in before a case starts.
class TarndiskNamesTest : public MountedHelperFixture {
public:
    void addAccountDocuments() override
    {
        folderF = server.addFolder(email, QStringLiteral("F"));
        folderG = server.addFolder(email, QStringLiteral("G"));
        server.addFile(email, QStringLiteral("Seed.pdf"), QStringLiteral("application/pdf"), "%PDF-1.4 seed");
    }
    QStringList expectedAllItems() const override { return {QStringLiteral("Seed.pdf")}; }

protected:
    int writeVolume(const QString &relative, const QByteArray &bytes)
    {
        return onVolume([path = volume(relative), bytes] { return volumefs::write(path, bytes); });
    }
    volumefs::Outcome readVolume(const QString &relative)
    {
        return onVolume([path = volume(relative)] { return volumefs::read(path); });
    }
    int renameVolume(const QString &from, const QString &to)
    {
        return onVolume([source = volume(from), destination = volume(to)] { return volumefs::rename(source, destination); });
    }
    int mkdirVolume(const QString &relative)
    {
        return onVolume([path = volume(relative)] { return volumefs::mkdir(path); });
    }
    int rmdirVolume(const QString &relative)
    {
        return onVolume([path = volume(relative)] { return volumefs::result(::rmdir(volumefs::native(path).constData())); });
    }
    tarndisknames::Kind kindOnVolume(const QString &relative)
    {
        return onVolume([path = volume(relative)] { return tarndisknames::kindOf(path); });
    }

    // The live items of the title once there are `count` of them.
    QList<const DocsItem *> waitForItemsTitled(const QString &title, int count)
    {
        spinUntil([&] { return itemsTitled(title).size() == count; });
        const QList<const DocsItem *> items = itemsTitled(title);
        EXPECT_EQ(items.size(), count) << "items titled \"" << title.toStdString() << "\"";
        return items;
    }
    // The one live item of the title whose content is `bytes`, once there is one.
    const DocsItem *waitForItemHolding(const QString &title, const QByteArray &bytes)
    {
        const DocsItem *found = nullptr;
        spinUntil([&] {
            for (const DocsItem *item : itemsTitled(title)) {
                if (contentOf(item->resourceId) == bytes)
                    found = item;
            }
            return found != nullptr;
        });
        EXPECT_NE(found, nullptr) << "no item titled \"" << title.toStdString() << "\" holds " << bytes.constData();
        return found;
    }
    // The file reads `bytes` by that name.
    void expectReads(const QString &relative, const QByteArray &bytes)
    {
        const volumefs::Outcome read = readVolume(relative);
        EXPECT_EQ(read.error, 0) << relative.toStdString() << ": " << tarndisknames::errnoText(read.error);
        EXPECT_EQ(read.bytes, bytes) << relative.toStdString();
    }

    QString folderF;
    QString folderG;
};

// Blanks at either end of a name are part of it: the service keeps them, and
// the volume lists the uploaded file under the name the program used.
TEST_F(TarndiskNamesTest, NamesWithBlanksAtEitherEndAreKeptThroughTheUpload)
{
    const QString inFolder = tarndisknames::myFolders + QStringLiteral("/F");
    const QHash<QString, QStringList> namesIn = {
        {tarndisknames::allItems, {QStringLiteral(" lead.txt"), QStringLiteral("trail.txt "), QStringLiteral("   ")}},
        {inFolder, {QStringLiteral(" in F.txt"), QStringLiteral("in F.txt  "), QStringLiteral("  ")}},
    };
    for (const QString &folder : {tarndisknames::allItems, inFolder}) {
        for (const QString &name : namesIn.value(folder)) {
            const QByteArray bytes = "in " + folder.toUtf8() + " named [" + name.toUtf8() + "]";
            EXPECT_EQ(writeVolume(folder + QLatin1Char('/') + name, bytes), 0) << "[" << name.toStdString() << "]";
            const DocsItem *item = waitForItemHolding(name, bytes);
            if (item && folder == inFolder) {
                EXPECT_EQ(item->parents, QStringList {folderF}) << "[" << name.toStdString() << "]";
            }
        }
    }
    waitPastAListRefresh();
    for (const QString &folder : {tarndisknames::allItems, inFolder}) {
        const QStringList shown = listVolume(folder);
        for (const QString &name : namesIn.value(folder)) {
            EXPECT_TRUE(shown.contains(name)) << "[" << name.toStdString() << "] not in " << folder.toStdString() << ": "
                                              << tarndisknames::listed(shown);
            if (folder == inFolder)
                expectReads(folder + QLatin1Char('/') + name, "in " + inFolder.toUtf8() + " named [" + name.toUtf8() + "]");
        }
        for (const QString &trimmed : {QStringLiteral("lead.txt"), QStringLiteral("trail.txt"), QStringLiteral("trail (2).txt"),
                                       QStringLiteral("in F.txt"), QStringLiteral("Untitled")})
            EXPECT_FALSE(shown.contains(trimmed)) << trimmed.toStdString() << " in " << folder.toStdString();
        EXPECT_FALSE(tarndisknames::listed(shown).find(" (2)") != std::string::npos) << tarndisknames::listed(shown);
    }
}

// A document renamed away, or taken out of the folder, gives up its title:
// the new file made under that name keeps it.
TEST_F(TarndiskNamesTest, ANumberIsGivenOnlyWhileAnotherDocumentHoldsTheTitle)
{
    const QString all = tarndisknames::allItems + QLatin1Char('/');
    ASSERT_EQ(writeVolume(all + QStringLiteral("a.txt"), "first"), 0);
    waitForItemHolding(QStringLiteral("a.txt"), "first");
    ASSERT_EQ(renameVolume(all + QStringLiteral("a.txt"), all + QStringLiteral("b.txt")), 0);
    waitForItemHolding(QStringLiteral("b.txt"), "first");
    ASSERT_EQ(writeVolume(all + QStringLiteral("a.txt"), "second"), 0);
    waitForItemHolding(QStringLiteral("a.txt"), "second");

    const QString folder = tarndisknames::myFolders + QStringLiteral("/F/");
    ASSERT_EQ(writeVolume(folder + QStringLiteral("n.txt"), "old"), 0);
    const DocsItem *old = waitForItemHolding(QStringLiteral("n.txt"), "old");
    ASSERT_NE(old, nullptr);
    const QString oldID = old->resourceId;
    ASSERT_TRUE(waitForItem(oldID, [&](const DocsItem *item) { return item && item->parents == QStringList {folderF}; }));
    // Taken out of the folder (it stays on the account), and made again there at once.
    ASSERT_EQ(unlinkUnlessBusy(folder + QStringLiteral("n.txt")), 0);
    ASSERT_EQ(writeVolume(folder + QStringLiteral("n.txt"), "new"), 0);
    waitForItemHolding(QStringLiteral("n.txt"), "new");
    ASSERT_TRUE(waitForItem(oldID, [](const DocsItem *item) { return item && item->parents.isEmpty(); }));

    waitPastAListRefresh();
    const QStringList shown = listVolume(tarndisknames::allItems);
    for (const QString &name : {QStringLiteral("a.txt"), QStringLiteral("b.txt"), QStringLiteral("n.txt"), QStringLiteral("n (2).txt")})
        EXPECT_TRUE(shown.contains(name)) << name.toStdString() << " not in " << tarndisknames::listed(shown);
    for (const QString &name : {QStringLiteral("a (2).txt"), QStringLiteral("n (3).txt")})
        EXPECT_FALSE(shown.contains(name)) << name.toStdString() << " in " << tarndisknames::listed(shown);
    expectReads(all + QStringLiteral("a.txt"), "second");
    expectReads(all + QStringLiteral("b.txt"), "first");
    // The name the program made the file under still reads what it wrote.
    EXPECT_EQ(listVolume(tarndisknames::myFolders + QStringLiteral("/F")), QStringList {QStringLiteral("n.txt")});
    expectReads(folder + QStringLiteral("n.txt"), "new");
    expectReads(all + QStringLiteral("n (2).txt"), "old");
}

// A new file moves to another folder before its upload; the upload goes
// where it stands. Where no new file may be made, the move is refused and
// the file stays.
TEST_F(TarndiskNamesTest, ANewFileMovesToAnotherFolderBeforeItsUpload)
{
    struct Case {
        const char *what;
        QString from;
        QString to;
        int error;
        QString folder; // where the service holds it, "" for the top level
    };
    const QString f = tarndisknames::myFolders + QStringLiteral("/F/");
    const QString g = tarndisknames::myFolders + QStringLiteral("/G/");
    const Case cases[] = {
        {"between folders", f + QStringLiteral("m1"), g + QStringLiteral("m1"), 0, folderG},
        {"between folders, renamed", f + QStringLiteral("m2"), g + QStringLiteral("m2 moved"), 0, folderG},
        {"from All Items into a folder", tarndisknames::allItems + QStringLiteral("/m3"), f + QStringLiteral("m3"), 0, folderF},
        {"out of a folder into All Items", g + QStringLiteral("m4"), tarndisknames::allItems + QStringLiteral("/m4"), 0, QString()},
        {"into Starred", f + QStringLiteral("m5"), QStringLiteral("Starred/m5"), ENOTSUP, folderF},
        {"to the top of My Folders", f + QStringLiteral("m6"), tarndisknames::myFolders + QStringLiteral("/m6"), ENOTSUP, folderF},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArray bytes = QByteArray("moved ") + c.what;
        ASSERT_EQ(writeVolume(c.from, bytes), 0);
        const int moved = renameVolume(c.from, c.to);
        EXPECT_EQ(moved, c.error) << tarndisknames::errnoText(moved);
        const QString standing = c.error ? c.from : c.to;
        expectReads(standing, bytes);
        const DocsItem *item = waitForItemHolding(standing.section(QLatin1Char('/'), -1), bytes);
        if (item) {
            EXPECT_EQ(item->parents, c.folder.isEmpty() ? QStringList() : QStringList {c.folder});
        }
        // Out of the folder it was made in ("All Items" lists every document).
        if (c.error == 0 && c.from.startsWith(tarndisknames::myFolders)) {
            EXPECT_EQ(kindOnVolume(c.from).error, ENOENT);
        }
    }
    waitPastAListRefresh();
    EXPECT_TRUE(tarndisknames::listed(listVolume(tarndisknames::myFolders + QStringLiteral("/G"))).find("m2 moved") != std::string::npos);
    expectReads(g + QStringLiteral("m1"), "moved between folders");
}

// rmdir of a folder made a moment ago answers at once; the name is free
// for a file right away, and the account keeps no folder of it.
TEST_F(TarndiskNamesTest, AFolderJustMadeIsRemovedAtOnceAndItsNameIsFree)
{
    const QString folder = tarndisknames::myFolders + QStringLiteral("/F/");
    ASSERT_EQ(mkdirVolume(folder + QStringLiteral("g")), 0);
    ASSERT_EQ(writeVolume(folder + QStringLiteral("g/f"), "inside"), 0);
    ASSERT_EQ(unlinkUnlessBusy(folder + QStringLiteral("g/f")), 0);
    EXPECT_EQ(rmdirVolume(folder + QStringLiteral("g")), 0);
    EXPECT_EQ(kindOnVolume(folder + QStringLiteral("g")).error, ENOENT);
    EXPECT_EQ(writeVolume(folder + QStringLiteral("g"), "a file now"), 0);
    EXPECT_TRUE(kindOnVolume(folder + QStringLiteral("g")).file);
    expectReads(folder + QStringLiteral("g"), "a file now");
    const DocsItem *file = waitForItemHolding(QStringLiteral("g"), "a file now");
    if (file) {
        EXPECT_FALSE(file->isFolder());
        EXPECT_EQ(file->parents, QStringList {folderF});
    }

    // A folder removed while the server's answer to its making is on its
    // way, and one whose making had ended: neither is left on the account.
    server.faults().setDelay(QStringLiteral("folders"), 3000);
    ASSERT_EQ(mkdirVolume(folder + QStringLiteral("h")), 0);
    ASSERT_TRUE(spinUntil([&] { return itemsTitled(QStringLiteral("h")).size() == 1; })) << "the service never made the folder h";
    EXPECT_EQ(rmdirVolume(folder + QStringLiteral("h")), 0);
    EXPECT_EQ(kindOnVolume(folder + QStringLiteral("h")).error, ENOENT);
    EXPECT_TRUE(spinUntil([&] { return itemsTitled(QStringLiteral("h")).isEmpty(); })) << "the folder h stayed on the account";
    server.faults().setDelay(QStringLiteral("folders"), 0);
    ASSERT_EQ(mkdirVolume(folder + QStringLiteral("k")), 0);
    ASSERT_EQ(writeVolume(folder + QStringLiteral("k/inside"), "x"), 0);
    waitForItemHolding(QStringLiteral("inside"), "x");
    const DocsItem *made = waitForItemsTitled(QStringLiteral("k"), 1).value(0);
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(made->isFolder());
    EXPECT_EQ(unlinkUnlessBusy(folder + QStringLiteral("k/inside")), 0);
    EXPECT_EQ(rmdirVolume(folder + QStringLiteral("k")), 0);
    waitPastAListRefresh();
    EXPECT_TRUE(spinUntil([&] { return itemsTitled(QStringLiteral("k")).isEmpty(); })) << "the folder k stayed on the account";
    const QStringList shown = listVolume(tarndisknames::myFolders + QStringLiteral("/F"));
    EXPECT_EQ(shown, QStringList {QStringLiteral("g")}) << tarndisknames::listed(shown);
}
