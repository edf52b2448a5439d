// New files an earlier run of the helper left unsent: set aside at launch
// under the volume paths they were made at, and told apart from what the
// account already holds by their title, place, size and MD5.
#include "dataapi/GDataEntryDocBase.h"
#include "disk/QGDUploadsLeftUnsent.h"
#include "disk/QGDocsFileSystemContext.h"
#include "disk/QGDocsFileSystemTemporaryFilesManager.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

const QByteArray kContent = "the content of the new file";
// This is the digest as lower-case hex text, the form listedFile writes into its XML, and not the
// raw 16 bytes. It has to stay below kContent, because globals of one source file are initialised
// in the order of their definitions.
const QByteArray kContentMD5 = QCryptographicHash::hash(kContent, QCryptographicHash::Md5).toHex();

// A file document of the account as its list gives it.
GDataEntryDocPtr listedFile(const QString &title, qint64 size, const QByteArray &md5, const QStringList &folderTitles, bool trashed = false)
{
    // Each arg() call fills the lowest-numbered marker left, so the title goes to %1 and the size
    // to %2. The title is escaped so that a character such as & or < cannot break the XML.
    QString xml = QStringLiteral(
                      "<entry xmlns=\"http://www.w3.org/2005/Atom\" xmlns:gd=\"http://schemas.google.com/g/2005\" "
                      "xmlns:docs=\"http://schemas.google.com/docs/2007\">"
                      "<category scheme=\"http://schemas.google.com/g/2005#kind\" term=\"http://schemas.google.com/docs/2007#file\" label=\"file\"/>"
                      "<title>%1</title><gd:resourceId>file:k1</gd:resourceId><gd:quotaBytesUsed>%2</gd:quotaBytesUsed>")
                      .arg(title.toHtmlEscaped())
                      .arg(size);
    // Each folder title becomes one parent link, and an empty list gives a document at the top
    // level. The %3A in the address is an escaped colon that arg() would also take for a marker;
    // it survives because %1 is lower and only one argument is supplied.
    for (const QString &folder : folderTitles)
        xml += QStringLiteral("<link rel=\"http://schemas.google.com/docs/2007#parent\" type=\"application/atom+xml\" "
                              "href=\"http://127.0.0.1:1/feeds/default/private/full/folder%3Af\" title=\"%1\"/>")
                   .arg(folder.toHtmlEscaped());
    // A null array leaves the element out altogether, while an empty but non-null one would write
    // an empty element.
    if (!md5.isNull())
        xml += QStringLiteral("<docs:md5Checksum>%1</docs:md5Checksum>").arg(QString::fromLatin1(md5));
    if (trashed)
        xml += QStringLiteral("<gd:deleted/>");
    xml += QStringLiteral("</entry>");
    QCError error;
    GDataEntryDocPtr entry = GDataEntryDocBase::entryWithXMLData(xml.toUtf8(), &error);
    // The ASSERT macros cannot be used in a function that returns a value, so a failed parse is
    // recorded here and the null entry still goes back to the caller, who has to check it.
    EXPECT_TRUE(entry) << error.localizedDescription().toStdString();
    return entry;
}

QByteArray contentOf(const QString &path)
{
    QFile file(path);
    // The marker text keeps a file that cannot be opened distinct from an empty one.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// A failed ASSERT leaves only this helper, not the test that called it. The file is closed on
// return, so the bytes can be read back straight away.
void writeFile(const QString &path, const QByteArray &bytes)
{
    // Opening a file for writing does not create its parent folders.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

} // namespace

TEST(UploadsLeftUnsentTest, ADocumentHoldsAnUploadOfItsTitleSizeAndContentInItsPlace)
{
    const qint64 size = kContent.size();
    struct Case {
        const char *name;
        QString volumePath;
        GDataEntryDocPtr document;
        bool holds;
    };
    // The accepted rows show that one matching parent is enough, that only the innermost folder of
    // the path counts (Drafts, not Work), and that a colon in the path stands for a slash in the
    // title. Most of the refused rows change one thing against the first row: the case of a
    // letter, a size of 28 instead of 27, no checksum, a parent folder, or the trash mark.
    const QList<Case> cases = {
        {"at the top level", QStringLiteral("/All Items/new.txt"), listedFile(QStringLiteral("new.txt"), size, kContentMD5, {}), true},
        {"in its folder", QStringLiteral("/My Folders/Work/Drafts/new.txt"),
         listedFile(QStringLiteral("new.txt"), size, kContentMD5, {QStringLiteral("Elsewhere"), QStringLiteral("Drafts")}), true},
        {"a folder title with a slash", QStringLiteral("/My Folders/a:b/new.txt"),
         listedFile(QStringLiteral("new.txt"), size, kContentMD5, {QStringLiteral("a/b")}), true},
        {"another title", QStringLiteral("/All Items/new.txt"), listedFile(QStringLiteral("New.txt"), size, kContentMD5, {}), false},
        {"another size", QStringLiteral("/All Items/new.txt"), listedFile(QStringLiteral("new.txt"), size + 1, kContentMD5, {}), false},
        {"no content checksum", QStringLiteral("/All Items/new.txt"), listedFile(QStringLiteral("new.txt"), size, QByteArray(), {}), false},
        {"in a folder, made at the top", QStringLiteral("/All Items/new.txt"),
         listedFile(QStringLiteral("new.txt"), size, kContentMD5, {QStringLiteral("Drafts")}), false},
        {"in another folder", QStringLiteral("/My Folders/Drafts/new.txt"),
         listedFile(QStringLiteral("new.txt"), size, kContentMD5, {QStringLiteral("Old")}), false},
        {"at the top, made in a folder", QStringLiteral("/My Folders/Drafts/new.txt"),
         listedFile(QStringLiteral("new.txt"), size, kContentMD5, {}), false},
        {"in the trash", QStringLiteral("/All Items/new.txt"), listedFile(QStringLiteral("new.txt"), size, kContentMD5, {}, true), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The next line dereferences the document, so a row whose XML failed to parse must end the
        // test here.
        ASSERT_TRUE(c.document);
        // The call receives neither the upload's content nor its digest, so true means only that
        // the document may hold the upload.
        EXPECT_EQ(QGDUploadsLeftUnsent::documentMayHoldUpload(*c.document, c.volumePath, size), c.holds);
    }
    EXPECT_EQ(QGDUploadsLeftUnsent::md5OfDocument(*cases.first().document), kContentMD5);
}

TEST(UploadsLeftUnsentTest, TheMD5OfAFileIsItsContentsAndEmptyWhenItCannotBeRead)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("f.bin"));
    writeFile(path, kContent);
    EXPECT_EQ(QGDUploadsLeftUnsent::md5OfFile(path), kContentMD5);
    // The MD5 of zero bytes is still 32 hex digits, so an empty result cannot be mistaken for the
    // digest of an empty file.
    EXPECT_TRUE(QGDUploadsLeftUnsent::md5OfFile(folder.filePath(QStringLiteral("missing"))).isEmpty());
}

// Files of an earlier run are taken out of the uploads folder, where a new
// file of the same path would replace them, and kept under their volume
// paths with those an earlier run set aside; none is lost to a name taken.
TEST(UploadsLeftUnsentTest, LeftFilesAreSetAsideUnderTheirVolumePaths)
{
    const QGDocsFileSystemContextPtr volume = QGDocsFileSystemContext::create();
    // This is a plain reference obtained through the volume, which is therefore held for the whole
    // test.
    QGDocsFileSystemTemporaryFilesManager &manager = *volume->temporaryFilesManager();
    QTemporaryDir unsent;
    const QString uploads = manager.uploadsFolderTemporaryRootPath();
    writeFile(uploads + QStringLiteral("/All Items/a.bin"), "first a");
    writeFile(uploads + QStringLiteral("/My Folders/K/b.bin"), "b");
    const QList<QGDocsFileSystemTemporaryFilesManager::LeftUpload> first = manager.takeLeftUploads(unsent.path());
    // The size must be asserted before the entries are read by index below.
    ASSERT_EQ(first.size(), 2);
    EXPECT_EQ(first.at(0).volumePath, QStringLiteral("/All Items/a.bin"));
    EXPECT_EQ(first.at(1).volumePath, QStringLiteral("/My Folders/K/b.bin"));
    EXPECT_EQ(contentOf(first.at(0).path), QByteArray("first a"));
    // The slash is appended so that a sibling folder whose name merely begins with the same text
    // would not count as being inside.
    EXPECT_FALSE(first.at(0).path.startsWith(uploads + QLatin1Char('/')));
    // The listing includes folders, so the emptied All Items and My Folders must be gone as well
    // as the files.
    EXPECT_TRUE(QDir(uploads).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());

    // That run ended before it settled them, and left another a.bin.
    writeFile(uploads + QStringLiteral("/All Items/a.bin"), "second a");
    const QList<QGDocsFileSystemTemporaryFilesManager::LeftUpload> second = manager.takeLeftUploads(unsent.path());
    QList<QByteArray> contents;
    for (const auto &left : second)
        contents.append(contentOf(left.path));
    // Two of the files share one volume path, so the test compares contents in sorted order and
    // relies on no order in the returned list.
    std::sort(contents.begin(), contents.end());
    EXPECT_EQ(contents, (QList<QByteArray> {"b", "first a", "second a"}));
    // All three files were just read through their returned paths, so they now lie outside the
    // folder that was passed in.
    EXPECT_TRUE(QDir(unsent.path()).isEmpty());

    for (const auto &left : second)
        QFile::remove(left.path);
    // The files are deleted first, since only folders left empty are to go; the check below looks
    // for the one that held b.bin.
    manager.removeEmptyLeftUploadFolders();
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(first.at(1).path).absolutePath()));
}
