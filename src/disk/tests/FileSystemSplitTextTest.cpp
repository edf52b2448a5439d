// The split texts nodes keep their local paths and addresses in: whatever
// the split, the text comes back whole, and equal heads are kept once.
#include "disk/QGDocsFileSystemSplitText.h"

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

} // namespace
