// A document's places in the library: the file name its title maps to, the
// resource identifiers that may name a folder, and documents from a hostile
// server that must not lead to any file outside the library.
#include "FakeRequestService.h"
#include "RecordingSyncManager.h"

#include "dataapi/GDataEntryFileDoc.h"
#include "dataapi/GDataFeedDocList.h"
#include "datalayer/QGDataEntryDocBaseProxy.h"
#include "datalayer/QGDataLayer.h"
#include "platform/PropertyList.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

class LibraryPathsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QGDataLayer::setAccountNameSource([] { return QStringLiteral("alice@cordwyn.test"); });
        QGDataLayer::setNetworkCommunicationAllowedSource([] { return true; });
        dataLayer().setRequestService(service);
        root = dataLayer().syncRootPath();
        ASSERT_FALSE(root.isEmpty());
    }

    static QGDataLayer &dataLayer() { return QGDataLayer::sharedDataLayer(); }

    // A proxy of an uploaded file whose local copy takes `format`.
    static QGDocProxyPtr fileProxy(const QString &resourceID, const QString &title, const QString &format)
    {
        auto entry = GDataEntryFileDoc::documentEntry();
        entry->setResourceID(resourceID);
        entry->setTitleWithString(title);
        QGDocProxyPtr proxy = QGDataEntryDocBaseProxy::create();
        proxy->setResourceID(resourceID);
        proxy->switchRepresentedObject(entry);
        // Stored for the identifier, so also for a later proxy with the same one; none: the title's extension.
        proxy->setPreferredFormat(format.isEmpty() ? QString() : format);
        return proxy;
    }

    static void writeFile(const QString &path, const QByteArray &content)
    {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(content), content.size());
    }

    static QByteArray readFile(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    std::shared_ptr<FakeRequestService> service = std::make_shared<FakeRequestService>();
    QString root;
};

TEST_F(LibraryPathsTest, EachDocumentTakesOneSafeFileNameInItsOwnFolder)
{
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80"); // four bytes of UTF-8, two UTF-16 units
    const QString e = QString(QChar(0x00E9));                    // two bytes of UTF-8
    const QString longID = QStringLiteral("document:") + QString(246, QLatin1Char('a')); // 255 bytes
    struct Case {
        const char *what;
        QString resourceID;
        QString title;
        QString format; // of the local copy
        QString expected; // relative to the library; empty: the document has no place there
    };
    const QList<Case> cases = {
        // Names as libraries have always stored them.
        {"an ordinary title", "document:1a2b3C_x-9", "Quarterly report", "pdf", "/document:1a2b3C_x-9/Quarterly report.pdf"},
        {"a title with its format", "file:0B.x", "notes.txt", "txt", "/file:0B.x/notes.txt"},
        {"another letter case is another format", "file:f", "Report.PDF", "PDF", "/file:f/Report.PDF.PDF"},
        {"no format at all", "file:f", "README", "", "/file:f/README"},
        {"letters beyond ASCII, percent and spaces", "folder:abc", QString::fromUtf8("\xC3\x9C" "berblick 100% \xE2\x80\x93 Plan"), "pdf",
         QString::fromUtf8("/folder:abc/\xC3\x9C" "berblick 100% \xE2\x80\x93 Plan.pdf")},
        {"colon and slash", "document:a", "Notes: Q1/Q2", "html", "/document:a/Notes%3A Q1%2FQ2.html"},
        {"no title", "document:a", "", "pdf", "/document:a/document:a.pdf"},
        {"the longest identifier", longID, "T", "pdf", QLatin1Char('/') + longID + QStringLiteral("/T.pdf")},
        {"no title and the longest identifier", longID, "", "pdf",
         QLatin1Char('/') + longID + QStringLiteral("/document:") + QString(242, QLatin1Char('a')) + QStringLiteral(".pdf")},
        // Names that would mean another folder, or no single name.
        {"a title '..' without format", "file:f", "..", "", "/file:f/%2E%2E"},
        {"a title '..' with a format, a plain file name as before", "document:a", "..", "pdf", "/document:a/...pdf"},
        {"a title '.'", "file:f", ".", "", "/file:f/%2E"},
        {"a title '...' is a name like any", "file:f", "...", "", "/file:f/..."},
        {"control characters", "document:a", QStringLiteral("a\tb\x7f" "c\nd") + QChar(0), "pdf", "/document:a/a%09b%7Fc%0Ad%00.pdf"},
        {"a format with a control character", "file:f", "a.t\rx", "t\rx", "/file:f/a.t%0Dx.t%0Dx"},
        // Names too long for one file name: cut to 255 bytes, the extension kept.
        {"10,004 characters", "document:a", QString(10004, QLatin1Char('x')), "pdf",
         "/document:a/" + QString(251, QLatin1Char('x')) + ".pdf"},
        {"two-byte characters", "document:a", e.repeated(5000), "pdf", "/document:a/" + e.repeated(125) + ".pdf"},
        {"four-byte characters and the title's own extension", "file:f", emoji.repeated(100) + ".txt", "txt",
         "/file:f/" + emoji.repeated(62) + ".txt"},
        {"escapes are never cut", "document:a", QString(200, QLatin1Char(':')), "pdf", "/document:a/" + QStringLiteral("%3A").repeated(83) + ".pdf"},
        {"an extension longer than a name", "file:f", "a." + QString(300, QLatin1Char('b')), QString(300, QLatin1Char('b')),
         "/file:f/a." + QString(253, QLatin1Char('b'))},
        // Identifiers that are not safe as a folder name.
        {"an identifier leading out", "../../outside", "Secret", "pdf", ""},
        {"an identifier with a slash", "a/b", "Secret", "pdf", ""},
        {"an identifier '..'", "..", "Secret", "pdf", ""},
        {"an identifier '.'", ".", "Secret", "pdf", ""},
        {"an empty identifier", "", "Secret", "pdf", ""},
        {"an identifier with a space", "document:a b", "Secret", "pdf", ""},
        {"an identifier with a newline", "document:a\n", "Secret", "pdf", ""},
        {"an identifier beyond ASCII", QString::fromUtf8("document:\xC3\xA9"), "Secret", "pdf", ""},
        {"an identifier too long", QString(256, QLatin1Char('a')), "Secret", "pdf", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QGDocProxyPtr proxy = fileProxy(c.resourceID, c.title, c.format);
        EXPECT_EQ(proxy->path(), c.expected);
        if (c.expected.isEmpty()) {
            EXPECT_TRUE(proxy->localPath().isEmpty());
            EXPECT_TRUE(proxy->individualPersistentPropertiesPath().isEmpty());
            EXPECT_FALSE(proxy->savePersistentProperties());
            continue;
        }
        ASSERT_EQ(proxy->preferredFormat(), c.format);
        EXPECT_EQ(proxy->localPath(), root + c.expected);
        EXPECT_EQ(proxy->individualPersistentPropertiesPath(), root + QLatin1Char('/') + c.resourceID + QStringLiteral("/.cordwyn"));
        const QString fileName = c.expected.section(QLatin1Char('/'), 2);
        EXPECT_LE(fileName.toUtf8().size(), 255);
        // The name can be written as one file of the document's own folder.
        const QString local = proxy->localPath();
        ASSERT_TRUE(QDir().mkpath(QFileInfo(local).absolutePath()));
        QFile file(local);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly)) << file.errorString().toStdString();
        file.close();
        EXPECT_TRUE(proxy->isLocal());
        EXPECT_EQ(QFileInfo(local).absolutePath(), root + QLatin1Char('/') + c.resourceID);
        QFile::remove(local);
    }
}

TEST_F(LibraryPathsTest, OnlyPathsInsideTheLibraryAreKept)
{
    const struct {
        QString path;
        QString kept;
    } cases[] = {
        {root + "/document:a/x.pdf", root + "/document:a/x.pdf"},
        {root + "//document:a/./x.pdf", root + "/document:a/x.pdf"},
        {root + "/document:a/../../outside/x.pdf", ""},
        {root + "/../" + QFileInfo(root).fileName() + "-other/x.pdf", ""},
        {root + "-other/x.pdf", ""},
        {root, ""},
        {root + "/", ""},
        {root + "/..", ""},
        {"/etc/passwd", ""},
        {"", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        EXPECT_EQ(QGDataEntryDocBaseProxy::pathInsideLibrary(c.path), c.kept);
    }
    // Without an account there is no library to be inside of.
    QGDataLayer::setAccountNameSource([] { return QString(); });
    EXPECT_TRUE(QGDataEntryDocBaseProxy::pathInsideLibrary(root + "/document:a/x.pdf").isEmpty());
}

// A document's local path is its path in the library cleaned, and inside
// it, however the library's own folder is spelled (an account name is taken
// as it comes).
TEST_F(LibraryPathsTest, ALocalPathIsTheLibraryPathCleanedWhateverTheAccountsName)
{
    const QStringList accounts = {
        QStringLiteral("alice@cordwyn.test"), QStringLiteral("a//b"), QStringLiteral("a/./b"), QStringLiteral("a/../b"),
        QStringLiteral("a/"), QStringLiteral("."), QStringLiteral(".."), QStringLiteral("a/.."),
    };
    const QGDocProxyPtr proxy = fileProxy(QStringLiteral("file:clean"), QStringLiteral("Notes"), QStringLiteral("txt"));
    for (const QString &account : accounts) {
        SCOPED_TRACE(account.toStdString());
        QGDataLayer::setAccountNameSource([account] { return account; });
        const QString library = dataLayer().syncRootPath();
        const QString expected = QGDataEntryDocBaseProxy::pathInsideLibrary(library + proxy->path(), library);
        EXPECT_EQ(proxy->localPath(), expected);
        EXPECT_EQ(proxy->localPath(), QDir::cleanPath(library + proxy->path())) << "the path lies inside its library";
    }
}

TEST_F(LibraryPathsTest, AHostileIdentifierFromTheServerTouchesNoFileOutsideTheLibrary)
{
    auto *manager = new RecordingSyncManager;
    QGDataLayer::setSyncManagerFactory([manager] { return std::unique_ptr<QGEngineSyncManager>(manager); });
    const QString hostile = QStringLiteral("../../outside");
    // Where the identifier would lead: a copy and an old properties file beside the library.
    const QString outside = QDir::cleanPath(root + QLatin1Char('/') + hostile);
    ASSERT_FALSE(outside.startsWith(root + QLatin1Char('/')));
    const QByteArray secret(4096, 's');
    writeFile(outside + QStringLiteral("/Secret.pdf"), secret);
    ASSERT_TRUE(PropertyList::writeFile(outside + QStringLiteral("/.cordwyn"), QVariantMap{{QStringLiteral("syncOption"), 2}}));
    const QByteArray oldProperties = readFile(outside + QStringLiteral("/.cordwyn"));
    // An older library, whose per-document files are imported in the first refresh.
    ASSERT_TRUE(PropertyList::writeFile(root + QStringLiteral("/document:0/.cordwyn"), QVariantMap{{QStringLiteral("syncOption"), 2}}));
    ASSERT_TRUE(dataLayer().shouldConvertOldPersistentProperties());

    dataLayer().refreshDocList();
    auto listed = GDataFeedDocList::feed();
    listed->addEntry(makeDocument(hostile, QStringLiteral("Secret")));
    listed->addEntry(makeDocument(QStringLiteral("document:0")));
    service->answerFeed(service->lastOfKind(QStringLiteral("feed")), listed);
    for (int part = 0; part < 3; ++part)
        service->answerFeed(service->lastOfKind(QStringLiteral("feed")), GDataFeedDocList::feed());
    ASSERT_FALSE(dataLayer().refreshingDocList());

    const QGDocProxyPtr proxy = dataLayer().docProxyWithResourceID(hostile);
    ASSERT_TRUE(proxy);
    EXPECT_TRUE(proxy->path().isEmpty());
    EXPECT_TRUE(proxy->localPath().isEmpty());
    EXPECT_FALSE(proxy->isLocal());
    // Not the size of the file outside: unknown, as the entry gives none.
    EXPECT_EQ(proxy->size(), -1);
    EXPECT_EQ(proxy->transferProgress(), 0.0);
    // The properties beside the library were not imported; the library's own were.
    const QVariantMap store = dataLayer().persistentPropertiesStore().toVariantMap();
    EXPECT_NE(store.value(hostile).toMap().value(QStringLiteral("syncOption")).toInt(), 2);
    EXPECT_EQ(store.value(QStringLiteral("document:0")).toMap().value(QStringLiteral("syncOption")).toInt(), 2);
    dataLayer().convertOldPersistentPropertiesForDocumet(proxy.data());
    EXPECT_NE(dataLayer().persistentPropertiesStore().toVariantMap().value(hostile).toMap().value(QStringLiteral("syncOption")).toInt(), 2);

    // Nothing is written there either, and the sync engine is given no path for it.
    proxy->setPersistentProperty(3, QStringLiteral("syncOption"));
    EXPECT_FALSE(proxy->savePersistentProperties());
    manager->calls.clear();
    proxy->removeFromLocalCache();
    proxy->retryTransfer();
    for (const QString &call : std::as_const(manager->calls))
        EXPECT_FALSE(call.endsWith(QLatin1Char(' '))) << call.toStdString();
    EXPECT_EQ(readFile(outside + QStringLiteral("/Secret.pdf")), secret);
    EXPECT_EQ(readFile(outside + QStringLiteral("/.cordwyn")), oldProperties);
    EXPECT_EQ(QDir(outside).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              (QStringList{QStringLiteral(".cordwyn"), QStringLiteral("Secret.pdf")}));
}

} // namespace
