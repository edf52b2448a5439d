// The split texts nodes keep their local paths and addresses in: whatever
// the split, the text comes back whole, and equal heads are kept once.
#include "disk/QGDocsFileSystemNode.h"
#include "disk/QGDocsFileSystemSplitText.h"

#include <QUrl>

#include <cstdio>

#include <gtest/gtest.h>

namespace {

TEST(FileSystemSplitTextTest, EveryTextComesBackWholeWhereverItIsSplit)
{
    struct Case {
        const char *name;
        QString text;
    };
    const QList<Case> cases = {
        {"local path", QStringLiteral("/home/someone/.local/share/Quenlo/Cordwyn/a@example.com/Plans/Budget.xls")},
        {"at the root", QStringLiteral("/Budget.xls")},
        {"folder ending in a separator", QStringLiteral("/library/folder/")},
        {"no separator", QStringLiteral("Budget.xls")},
        {"only a separator", QStringLiteral("/")},
        {"empty", QString()},
        {"address up to an equals sign", QStringLiteral("http://127.0.0.1:8089/feeds/download/documents/Export?id=1AbC")},
        {"escaped identifier", QStringLiteral("http://127.0.0.1:8089/feeds/default/private/full/document%3A1AbC")},
        {"non-ASCII around the separator", QStringLiteral("/Bibliothèque/Été/Übersicht 日本.doc")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QGDocsFileSystemSplitString path(c.text, "/");
        EXPECT_EQ(path.text(), c.text);
        EXPECT_EQ(path.isEmpty(), c.text.isEmpty());
        const QGDocsFileSystemSplitBytes bytes(c.text.toUtf8(), "/=");
        EXPECT_EQ(bytes.text(), c.text.toUtf8());
        // A copy is the same text.
        const QGDocsFileSystemSplitString copy = path;
        EXPECT_EQ(copy, path);
        EXPECT_EQ(copy.text(), c.text);
    }
}

TEST(FileSystemSplitTextTest, TextsOfOneFolderShareTheirHeadAndDifferByTheirTails)
{
    const QGDocsFileSystemSplitString a(QStringLiteral("/library/Plans/a.doc"), "/");
    const QGDocsFileSystemSplitString b(QStringLiteral("/library/Plans/b.doc"), "/");
    const QGDocsFileSystemSplitString again(QStringLiteral("/library/Plans/") + QStringLiteral("a.doc"), "/");
    EXPECT_NE(a, b);
    EXPECT_EQ(a, again);
    // One head for every text that has it, whichever string it came from.
    const QString head = QStringLiteral("/library/Plans/");
    const QString *shared = QGDocsFileSystemSplitString::sharedHead(head);
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(*shared, head);
    EXPECT_EQ(QGDocsFileSystemSplitString::sharedHead(QString(head.constData(), head.size())), shared);
    EXPECT_EQ(QGDocsFileSystemSplitString::sharedHead(QString()), nullptr);
}

// A local path is split before its last two parts (the document's own folder
// and its file): the documents of one library share the head above those,
// and a path split from given parts is the same as one split whole.
TEST(FileSystemSplitTextTest, LocalPathsOfOneLibraryShareTheLibrarysFolder)
{
    const QString library = QStringLiteral("/home/someone/.local/share/Quenlo/Cordwyn/a@example.com");
    const QGDocsFileSystemSplitString a = splitLocalPath(library + QStringLiteral("/document:1AbC/Budget.xls"));
    const QGDocsFileSystemSplitString b = splitLocalPath(library + QStringLiteral("/document:2XyZ/Plans.doc"));
    EXPECT_NE(a, b);
    EXPECT_EQ(QGDocsFileSystemSplitString::fromParts(library, QStringLiteral("/document:1AbC/Budget.xls")), a);
    EXPECT_EQ(QGDocsFileSystemSplitString::fromParts(library, QStringLiteral("/document:2XyZ/Plans.doc")), b);
    EXPECT_NE(QGDocsFileSystemSplitString::fromParts(QString(), library + QStringLiteral("/document:1AbC/Budget.xls")), a)
        << "the same text split elsewhere is told apart, as a change";

    const QStringList paths = {
        library + QStringLiteral("/document:1AbC/Budget.xls"),
        QStringLiteral("/document:1AbC/Budget.xls"),
        QStringLiteral("/Budget.xls"),
        QStringLiteral("Budget.xls"),
        QStringLiteral("folder/Budget.xls"),
        QStringLiteral("/library//Budget.xls"),
        QStringLiteral("/library/folder/"),
        QStringLiteral("/"),
        QString(),
    };
    for (const QString &path : paths) {
        SCOPED_TRACE(path.toStdString());
        const QGDocsFileSystemSplitString split = splitLocalPath(path);
        EXPECT_EQ(split.text(), path);
        EXPECT_EQ(split.isEmpty(), path.isEmpty());
    }
}

// An address the node keeps is what QUrl would encode, whether it was taken
// as it stands or parsed: every escape and every printable character in a
// path and a query, and the hosts, ports and schemes around them.
TEST(FileSystemSplitTextTest, AnAddressIsEncodedAsQUrlEncodesIt)
{
    QStringList addresses = {
        QString(),
        QStringLiteral("http://127.0.0.1:36563/feeds/default/private/full/file%3A05TgmU8IBjnL"),
        QStringLiteral("http://127.0.0.1:36563/feeds/download/file/Export?id=02iZI5_z1sXp&exportFormat=txt"),
        QStringLiteral("https://docs.example/a"),
        QStringLiteral("http://h"),
        QStringLiteral("http://h?q=1"),
        QStringLiteral("HTTP://h/x"),
        QStringLiteral("http://Host/x"),
        QStringLiteral("http://h:/x"),
        QStringLiteral("http://h:080/x"),
        QStringLiteral("http://h:65535/x"),
        QStringLiteral("http://h:65536/x"),
        QStringLiteral("http://h:123456/x"),
        QStringLiteral("http://user@h/x"),
        QStringLiteral("http://[::1]:80/x"),
        QStringLiteral("http://h/x#part"),
        QStringLiteral("http://h/a b"),
        QStringLiteral("http://h/caf\u00e9"),
        QStringLiteral("http://h/x%"),
        QStringLiteral("http://h/x%4"),
        QStringLiteral("http://h/x%zz"),
        QStringLiteral("ftp://h/x"),
        QStringLiteral("/relative/path"),
        QStringLiteral("http://h/a/./b/../c"),
    };
    for (int byte = 0; byte < 256; ++byte) {
        for (const char *form : {"%%%02X", "%%%02x"}) {
            char escape[4];
            std::snprintf(escape, sizeof escape, form, byte);
            addresses << QStringLiteral("http://127.0.0.1:1/a%1b?q=%1").arg(QLatin1String(escape));
        }
    }
    for (char16_t c = 0x20; c < 0x7f; ++c)
        addresses << QStringLiteral("http://127.0.0.1:1/a%1b?q=%1").arg(QChar(c));
    for (const QString &address : std::as_const(addresses))
        EXPECT_EQ(QGDocsFileSystemNode::encodedURL(address), QUrl(address).toEncoded()) << address.toStdString();
}

} // namespace
