// Whether documents have their file in the library, asked of many in a row:
// the probe answers as each document's own isLocal() does, sees a file come
// and go between two probes, and does without a library folder.
#include "dataapi/GDataEntryFileDoc.h"
#include "dataapi/GDataEntryStandardDoc.h"
#include "datalayer/QGDataEntryDocBaseProxy.h"
#include "datalayer/QGDataLayer.h"
#include "datalayer/QGLocalFilesProbe.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace {

class LocalFilesProbeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QGDataLayer::setAccountNameSource([this] { return account; });
        root = QGDataLayer::sharedDataLayer().syncRootPath();
        ASSERT_FALSE(root.isEmpty());
    }

    // More documents than the probe looks at one by one, so that most answers come after the listing.
    static QList<QGDocProxyPtr> makeDocuments(int count)
    {
        QList<QGDocProxyPtr> out;
        for (int i = 0; i < count; ++i) {
            const QString id = QStringLiteral("file:probe-%1").arg(i);
            auto entry = GDataEntryFileDoc::documentEntry();
            entry->setResourceID(id);
            entry->setTitleWithString(QStringLiteral("Probe %1.txt").arg(i));
            QGDocProxyPtr proxy = QGDataEntryDocBaseProxy::create();
            proxy->setResourceID(id);
            proxy->switchRepresentedObject(entry);
            out.append(proxy);
        }
        return out;
    }

    static void writeFile(const QString &path)
    {
        ASSERT_FALSE(path.isEmpty());
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("x");
    }

    // The probe's answer for each document, in order.
    static QList<bool> probeAnswers(const QList<QGDocProxyPtr> &documents, bool *listed = nullptr)
    {
        QGLocalFilesProbe probe;
        QList<bool> out;
        for (const QGDocProxyPtr &document : documents)
            out.append(probe.isLocal(*document));
        if (listed)
            *listed = probe.listedLibrary();
        return out;
    }

    static QList<bool> ownAnswers(const QList<QGDocProxyPtr> &documents)
    {
        QList<bool> out;
        for (const QGDocProxyPtr &document : documents)
            out.append(document->isLocal());
        return out;
    }

    QString account = QStringLiteral("user@example.com");
    QString root;
};

TEST_F(LocalFilesProbeTest, EveryAnswerIsTheDocumentsOwn)
{
    QList<QGDocProxyPtr> documents = makeDocuments(QGLocalFilesProbe::kDirectChecks * 3);
    // Before and after the listing: a file; a folder without the file (its
    // properties alone); a file of another name in the document's folder;
    // the file's name as a folder; a new document without an identifier yet;
    // one whose identifier names no folder; a proxy without an entry.
    for (const int i : {3, QGLocalFilesProbe::kDirectChecks + 5, QGLocalFilesProbe::kDirectChecks * 3 - 1})
        writeFile(documents.at(i)->localPath());
    for (const int i : {4, QGLocalFilesProbe::kDirectChecks + 6})
        ASSERT_TRUE(QDir().mkpath(root + QLatin1Char('/') + documents.at(i)->resourceID() + QStringLiteral("/.cordwyn")));
    writeFile(root + QLatin1Char('/') + documents.at(QGLocalFilesProbe::kDirectChecks + 7)->resourceID() + QStringLiteral("/Other.txt"));
    ASSERT_TRUE(QDir().mkpath(documents.at(QGLocalFilesProbe::kDirectChecks + 8)->localPath()));
    documents.at(QGLocalFilesProbe::kDirectChecks + 9)->representedObject()->setResourceID(QString());
    documents.at(QGLocalFilesProbe::kDirectChecks + 10)->representedObject()->setResourceID(QStringLiteral("../escape"));
    documents.append(QGDataEntryDocBaseProxy::create());

    const QList<bool> own = ownAnswers(documents);
    ASSERT_EQ(own.count(true), 4) << "three files and the folder named as the file";
    bool listed = false;
    EXPECT_EQ(probeAnswers(documents, &listed), own);
    EXPECT_TRUE(listed);
    // Fewer documents than that are each asked on their own.
    EXPECT_EQ(probeAnswers(documents.mid(0, 10), &listed), own.mid(0, 10));
    EXPECT_FALSE(listed);
}

TEST_F(LocalFilesProbeTest, AFileComingOrGoingIsSeenByTheNextProbe)
{
    const QList<QGDocProxyPtr> documents = makeDocuments(QGLocalFilesProbe::kDirectChecks * 2);
    const QGDocProxyPtr last = documents.last();
    EXPECT_FALSE(probeAnswers(documents).contains(true));

    writeFile(last->localPath());
    EXPECT_EQ(probeAnswers(documents).indexOf(true), documents.size() - 1);

    // Gone, its folder left behind.
    ASSERT_TRUE(QFile::remove(last->localPath()));
    EXPECT_FALSE(probeAnswers(documents).contains(true));

    // Its folder gone too, then both back.
    ASSERT_TRUE(QDir(QFileInfo(last->localPath()).path()).removeRecursively());
    EXPECT_FALSE(probeAnswers(documents).contains(true));
    writeFile(last->localPath());
    EXPECT_TRUE(probeAnswers(documents).last());
}

TEST_F(LocalFilesProbeTest, WithoutALibraryNothingIsLocal)
{
    const QList<QGDocProxyPtr> documents = makeDocuments(QGLocalFilesProbe::kDirectChecks * 2);
    const struct {
        const char *library;
        std::function<void()> make;
    } cases[] = {
        {"never made", [] {}},
        {"a file in its place", [this] { writeFile(root); }},
        {"signed out", [this, &documents] {
             writeFile(documents.last()->localPath());
             account.clear();
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.library);
        QDir(root).removeRecursively();
        QFile::remove(root);
        account = QStringLiteral("user@example.com");
        c.make();
        bool listed = false;
        EXPECT_FALSE(probeAnswers(documents, &listed).contains(true));
        EXPECT_TRUE(listed);
        EXPECT_FALSE(ownAnswers(documents).contains(true));
    }
}

// Paths asked of a probe get QFileInfo::exists()'s answer, in the library
// and out of it, before and after its listing, and a file made between two
// probes is seen by the next.
TEST_F(LocalFilesProbeTest, APathIsThereExactlyWhenQFileInfoFindsIt)
{
    const QTemporaryDir outside;
    ASSERT_TRUE(outside.isValid());
    writeFile(root + QStringLiteral("/file:a/A.txt"));
    writeFile(root + QStringLiteral("/A loose file.txt"));
    writeFile(outside.filePath(QStringLiteral("folder/B.txt")));
    QStringList paths = {
        root + QStringLiteral("/file:a/A.txt"),
        root + QStringLiteral("/file:a/Other.txt"),
        root + QStringLiteral("/file:a"),
        root + QStringLiteral("/file:b/B.txt"),
        root + QStringLiteral("/A loose file.txt"),
        root + QStringLiteral("/./file:a/A.txt"),
        root + QStringLiteral("/../") + QFileInfo(root).fileName() + QStringLiteral("/file:a/A.txt"),
        root,
        outside.filePath(QStringLiteral("folder/B.txt")),
        outside.filePath(QStringLiteral("folder/C.txt")),
        QString(),
    };
    // Enough unknown documents before them that they are asked after the listing.
    QStringList many;
    for (int i = 0; i < QGLocalFilesProbe::kDirectChecks * 2; ++i)
        many.append(root + QStringLiteral("/file:none-%1/None.txt").arg(i));
    const auto answers = [](const QStringList &asked, bool *listed) {
        QGLocalFilesProbe probe;
        QList<bool> out;
        for (const QString &path : asked)
            out.append(probe.exists(path));
        *listed = probe.listedLibrary();
        return out;
    };
    const auto own = [](const QStringList &asked) {
        QList<bool> out;
        for (const QString &path : asked)
            out.append(!path.isEmpty() && QFileInfo::exists(path));
        return out;
    };
    bool listed = false;
    ASSERT_EQ(own(paths).count(true), 7);
    EXPECT_EQ(answers(paths, &listed), own(paths));
    EXPECT_FALSE(listed);
    EXPECT_EQ(answers(many + paths, &listed), own(many + paths));
    EXPECT_TRUE(listed);

    writeFile(root + QStringLiteral("/file:b/B.txt"));
    EXPECT_EQ(answers(many + paths, &listed).mid(many.size()), own(paths));
    EXPECT_TRUE(answers(many + paths, &listed).at(many.size() + 3));
}

} // namespace
