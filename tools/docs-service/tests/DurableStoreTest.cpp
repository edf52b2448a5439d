/*
 * Checks that what the document service has written is still there when a service opens the same
 * data directory again. Restart tests write inside an inner scope, so that the first DocsService
 * is destroyed and gives up the directory before a second one opens it and is compared. Failure
 * tests make the SQLite connection of a running service refuse writes, then look at the HTTP
 * answer, the state in memory and the files on disk. The last test runs the program as a child
 * process, kills it amid requests and holds the restarted program against a model kept by the
 * test.
 */
#include "AtomTestReader.h"
#include "HttpTestClient.h"
#include "ServiceProgram.h"

#include "docs-service/DocsDatabase.h"
#include "docs-service/DocsService.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <map>
#include <thread>

namespace {
// A POST here creates an item; with a slash and the escaped resource id added, it is the address
// of one entry.
const QString feedPath = QStringLiteral("/feeds/default/private/full");

// Makes a resource id fit for a URL path: "document:old1" becomes "document%3Aold1". Only colons
// are replaced, any other reserved character would go through as it is.
QString escaped(const QString &resourceId)
{
    return QString(resourceId).replace(QLatin1Char(':'), QLatin1String("%3A"));
}

// The export address takes the id without its kind: "document:old1" gives "id=old1". Everything
// after the first colon is kept, and an id without a colon would give an empty one.
QString exportPath(const QString &resourceId)
{
    return QStringLiteral("/feeds/download/file/Export?id=") + resourceId.section(QLatin1Char(':'), 1);
}

// Hidden files count too, so a leftover under a dotted name would show up. A content directory
// that does not exist gives an empty list, the same as an empty one. The names come sorted, so two
// lists taken at different times can be compared directly.
QStringList contentFiles(const QString &dataDir)
{
    return QDir(dataDir + QStringLiteral("/content")).entryList(QDir::Files | QDir::Hidden);
}

// Takes the directory from the caller, so that one run of the program can go on with what the run
// before it left. Callers treat an empty result as a failed start.
QString startProgram(QProcess &process, const QString &dataDir)
{
    return ServiceProgram::start(process, {QStringLiteral("--data"), dataDir});
}

// The title is escaped before it goes between the tags, so that an ampersand or angle bracket in
// it still gives well-formed XML.
QByteArray titleXml(const QString &title)
{
    return "<entry xmlns=\"http://www.w3.org/2005/Atom\"><title>" + title.toHtmlEscaped().toUtf8() + "</title></entry>";
}

// An in-process service on its own data directory, signed in as "dora".
struct DurableService {
    explicit DurableService(const QString &dir) : service(dir) {}

    // Must succeed before upload() or client is used, as client is null until then. The steps
    // depend on each other: the store is opened before the service starts, the client needs the
    // base address, and the token needs the account's email. ADD_FAILURE with a returned false
    // stands in for ASSERT_TRUE, which cannot be used in a function that returns a value; callers
    // assert on the result.
    bool open()
    {
        QString error;
        if (!service.open(&error)) {
            ADD_FAILURE() << qPrintable(error);
            return false;
        }
        base = service.start();
        email = service.addAccount(QStringLiteral("dora"), QStringLiteral("pw"));
        client = std::make_unique<HttpTestClient>(base);
        client->setAuthorization("GoogleLogin auth=" + service.issueToken(email, QStringLiteral("writely")).toUtf8());
        return true;
    }

    // The body is the bare content, so the title travels in the Slug header. A stored upload
    // answers 201, one that could not be saved 503.
    HttpTestClient::Response upload(const QString &title, const QByteArray &bytes)
    {
        return client->send("POST", feedPath, bytes,
                            {{"Content-Type", "application/octet-stream"}, {"Slug", title.toUtf8()}, {"GData-Version", "3.0"}});
    }

    // Declared before client, so it is destroyed after it: the client is gone before the service
    // it talks to.
    DocsService service;
    QString base;
    QString email;
    std::unique_ptr<HttpTestClient> client;
};
} // namespace

// Fills a store through the service's own methods, without HTTP, closes it by leaving the scope
// and compares field by field what a second service loads. The big file and the short document
// cover both ways of keeping content.
TEST(DurableStoreTest, EverythingSurvivesARestartWithItsETags)
{
    QTemporaryDir dir;
    QString docId;
    QString bigId;
    QString folder;
    quint64 savedEtagSerial = 0;
    const QByteArray big(300 * 1024, 'b');  // kept as a file of its own
    {
        DocsService first(dir.path());
        QString error;
        ASSERT_TRUE(first.open(&error)) << qPrintable(error);
        const QString email = first.addAccount(QStringLiteral("dora"), QStringLiteral("pw"));
        folder = first.addFolder(email, QStringLiteral("Keep"));
        docId = first.addDocument(email, DocsService::Document, QStringLiteral("Saved <doc>"), "<p>kept</p>", {folder});
        bigId = first.addFile(email, QStringLiteral("big.bin"), QStringLiteral("application/octet-stream"), big);
        first.setLabel(email, docId, QStringLiteral("starred"), true);
        // The photo starts with byte 0x89, which cannot start a UTF-8 character, so it would come
        // back changed if it were stored as text.
        first.addContact(email, QStringLiteral("Eve"), QStringLiteral("eve@x.test"), "\x89PNGphoto");
        first.setQuota(email, 12345678);
        // Read after the document has been filed and starred, so that this is its final serial and
        // the one the restart has to show.
        savedEtagSerial = first.item(email, docId)->etagSerial;
        // Small contents live in the database, not in memory.
        EXPECT_TRUE(first.item(email, docId)->content.inlineBytes.isEmpty());
        EXPECT_EQ(first.store().read(first.item(email, docId)->content), QByteArray("<p>kept</p>"));
    }
    DocsService second(dir.path());
    QString error;
    ASSERT_TRUE(second.open(&error)) << qPrintable(error);
    // The full address that belongs to "dora". The second service never calls addAccount, so an
    // account found under it can only come from the disk.
    const QString email = QStringLiteral("dora@cordwyn.test");
    const DocsAccount *account = second.store().account(email);
    ASSERT_NE(account, nullptr);
    EXPECT_EQ(account->password, QStringLiteral("pw"));
    EXPECT_EQ(account->quotaBytesTotal, 12345678);
    ASSERT_EQ(account->contacts.size(), 1);
    EXPECT_EQ(account->contacts.first().photo, QByteArray("\x89PNGphoto"));
    const DocsItem *doc = second.item(email, docId);
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(doc->title, QStringLiteral("Saved <doc>"));
    EXPECT_TRUE(doc->starred);
    EXPECT_EQ(doc->etagSerial, savedEtagSerial);  // an ETag stays what it was for the same contents
    EXPECT_EQ(doc->parents, QStringList{folder});
    // The document was created inside the folder "Keep" and nowhere else, so it must not turn up
    // in the root as well after loading.
    EXPECT_FALSE(doc->inRoot);
    EXPECT_EQ(doc->acl.size(), 1);
    EXPECT_EQ(doc->revisions.size(), 1);
    EXPECT_EQ(second.store().read(doc->content), QByteArray("<p>kept</p>"));
    // The first revision has its own reference to the content, which has to lead to the same bytes
    // as the item's.
    EXPECT_EQ(second.store().read(doc->revisions.first().content), QByteArray("<p>kept</p>"));
    const DocsItem *file = second.item(email, bigId);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(second.store().read(file->content), big);
    EXPECT_EQ(file->md5Hex, QCryptographicHash::hash(big, QCryptographicHash::Md5).toHex());
    // Later changes get ETags no earlier run gave out.
    const QString another = second.addFolder(email, QStringLiteral("New"));
    // A serial counter that began anew at each start could give this folder a number already used
    // before the restart.
    EXPECT_GT(second.item(email, another)->etagSerial, savedEtagSerial);
    // The lookup from folder to children has to work for loaded items too. Neither the big file
    // nor the new folder was put into "Keep", so the document is its only child.
    EXPECT_EQ(account->children(folder), QStringList{docId});
}

namespace {
// Everything the store keeps of an account's items, in one text.
QString digest(DocsService &service, const QString &email)
{
    QStringList lines;
    for (const DocsItem *item : service.store().account(email)->items()) {
        // One line per item, its fields joined by a bar. The five flags become digits in the order
        // starred, hidden, trashed, viewed, inRoot, so an item that is only starred and in the
        // root shows "10001". Content goes in as base64, which keeps arbitrary bytes comparable as
        // text.
        QStringList line{item->resourceId, item->title, item->ownerEmail, item->modifiedByName,
                         item->published.toString(Qt::ISODateWithMs), item->edited.toString(Qt::ISODateWithMs),
                         item->lastViewed.toString(Qt::ISODateWithMs), item->parents.join(QLatin1Char(',')),
                         QString::number(item->starred) + QString::number(item->hidden) + QString::number(item->trashed)
                             + QString::number(item->viewed) + QString::number(item->inRoot),
                         item->filename, QString::fromLatin1(item->md5Hex), QString::number(item->etagSerial),
                         QString::fromLatin1(service.store().read(item->content).toBase64())};
        // Rules and revisions are added in the order the item holds them, so a changed order after
        // loading counts as a difference. Revisions contribute number, author and size; their
        // bytes are not read here.
        for (const DocsAclRule &rule : item->acl)
            line << rule.scopeType + rule.scopeValue + rule.role + QString::number(rule.etagSerial);
        for (const DocsRevision &revision : item->revisions)
            line << QString::number(revision.number) + revision.authorEmail + QString::number(revision.content.size);
        lines.append(line.join(QLatin1Char('|')));
    }
    // Sorting takes the order in which items() hands out the items out of the comparison. A lost
    // or doubled item still changes the text.
    lines.sort();
    return lines.join(QLatin1Char('\n'));
}
} // namespace

// A large store is read back in several ranges at once: none is lost or read twice.
TEST(DurableStoreTest, ALargeStoreComesBackWhole)
{
    QTemporaryDir dir;
    QString before;
    {
        DocsService first(dir.path());
        QString error;
        ASSERT_TRUE(first.open(&error)) << qPrintable(error);
        const QString email = first.addAccount(QStringLiteral("dora"), QStringLiteral("pw"));
        // The digest is taken while the first service is open, as it reads every item's content
        // through the store.
        first.fillSample(email, 24000, 5);
        before = digest(first, email);
    }
    DocsService second(dir.path());
    QString error;
    ASSERT_TRUE(second.open(&error)) << qPrintable(error);
    const DocsAccount *account = second.store().account(QStringLiteral("dora"));
    ASSERT_NE(account, nullptr);
    EXPECT_EQ(account->itemCount(), 24000);
    // The comparison sits inside EXPECT_TRUE so that a mismatch does not print two texts of 24000
    // lines each.
    EXPECT_TRUE(digest(second, account->email) == before);
}

// Tries to open a directory in use twice, once from the same process and once from another. Both
// have to fail with the same message, leave the unfinished upload of the first service alone and
// not disturb its later work.
TEST(DurableStoreTest, ASecondServiceOnTheSameDirectoryIsRefusedAndTouchesNothing)
{
    QTemporaryDir dir;
    DurableService first(dir.path());
    ASSERT_TRUE(first.open());
    // An upload session under way keeps its part file in the data directory.
    const auto session = first.client->send("POST", QStringLiteral("/feeds/upload/create-session/default/private/full"),
                                            QByteArray(), {{"Content-Type", "application/octet-stream"},
                                                           {"X-Upload-Content-Type", "application/octet-stream"},
                                                           {"X-Upload-Content-Length", "100"}, {"Slug", "part"},
                                                           {"GData-Version", "3.0"}});
    ASSERT_EQ(session.status, 200) << session.body.constData();
    // The state before the two attempts. A newcomer that cleared out old part files before finding
    // the directory taken would change this list.
    const QStringList uploads = QDir(dir.path() + QStringLiteral("/uploads")).entryList(QDir::Files);

    // A lock that only tells processes apart would let this one through, since both services live
    // in the test process.
    DocsService inProcess(dir.path());
    QString error;
    EXPECT_FALSE(inProcess.open(&error));
    EXPECT_TRUE(error.contains(QLatin1String("in use by another cordwyn-docs-service"))) << qPrintable(error);

    // Started directly, because this run is meant to end by itself with exit code 1. Port 0 asks
    // for any free port, so a port clash cannot be what ends it.
    QProcess program;
    program.start(QStringLiteral(CORDWYN_DOCS_SERVICE_EXECUTABLE),
                  {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--data"), dir.path()});
    ASSERT_TRUE(program.waitForFinished(20000));
    EXPECT_EQ(program.exitCode(), 1);
    EXPECT_TRUE(program.readAllStandardError().contains("in use by another cordwyn-docs-service"));

    EXPECT_EQ(QDir(dir.path() + QStringLiteral("/uploads")).entryList(QDir::Files), uploads);
    // The refused attempts must not have released or damaged the first service's hold: it still
    // saves changes.
    EXPECT_EQ(first.upload(QStringLiteral("still mine"), "bytes").status, 201);
}

// Makes three changes fail, a small upload, a replacement and a large upload, and checks that each
// is answered with 503 and undone. Then it lets the database grow again, saves one more item and
// restarts to see that exactly the saved ones are there.
TEST(DurableStoreTest, AChangeThatCannotBeSavedIsUndoneAndAnsweredAsAFailure)
{
    QTemporaryDir dir;
    QString laterId;
    {
        DurableService s(dir.path());
        ASSERT_TRUE(s.open());
        const auto kept = s.upload(QStringLiteral("Kept"), QByteArray(1000, 'k'));
        ASSERT_EQ(kept.status, 201);
        const QString keptId = AtomTestReader::readEntry(kept.body).resourceId;
        const QString keptEtag = AtomTestReader::readEntry(kept.body).etag;
        const QStringList filesBefore = contentFiles(dir.path());

        // The database may not grow: as on a full disk.
        ASSERT_TRUE(s.service.store().database()->execute("PRAGMA max_page_count = 1"));
        // SQLite does not set the limit below the pages the database already has, so a limit of 1
        // means its present size. Reading still works, but 100 KiB of new content needs pages that
        // are no longer to be had.
        const auto small = s.upload(QStringLiteral("Lost small"), QByteArray(100 * 1024, 's'));
        EXPECT_EQ(small.status, 503);
        EXPECT_TRUE(small.body.contains("could not be saved"));
        // Unlike a failed upload, this one touches an existing item: undoing it has to bring back
        // the old content, ETag and revision list instead of just dropping the item.
        const auto replaced = s.client->send("PUT", QStringLiteral("/feeds/default/media/") + escaped(keptId),
                                             QByteArray(200 * 1024, 'r'),
                                             {{"Content-Type", "application/octet-stream"}, {"If-Match", "*"}});
        EXPECT_EQ(replaced.status, 503);
        // A large content is a file of its own, written before the rows: it goes with them.
        ASSERT_TRUE(s.service.store().database()->execute("PRAGMA query_only = 1"));
        // With large content only small rows go into the database, and those might fit into pages
        // it already has. query_only refuses any write on the connection, however small, while
        // reads go on.
        const auto large = s.upload(QStringLiteral("Lost large"), QByteArray(400 * 1024, 'l'));
        EXPECT_EQ(large.status, 503);
        ASSERT_TRUE(s.service.store().database()->execute("PRAGMA query_only = 0"));

        // Nothing of the three is left, in memory or on disk.
        const DocsAccount *account = s.service.store().account(s.email);
        EXPECT_EQ(account->itemCount(), 1);
        EXPECT_EQ(contentFiles(dir.path()), filesBefore);
        const auto entry = AtomTestReader::readEntry(s.client->get(feedPath + QLatin1Char('/') + escaped(keptId)).body);
        EXPECT_EQ(entry.etag, keptEtag);
        EXPECT_EQ(s.client->get(exportPath(keptId)).body, QByteArray(1000, 'k'));
        // Still the revision of the first upload alone; the failed replacement would have been the
        // second.
        EXPECT_EQ(s.service.item(s.email, keptId)->revisions.size(), 1);

        // Room again: the next change goes through and stays.
        ASSERT_TRUE(s.service.store().database()->execute("PRAGMA max_page_count = 1000000"));
        const auto later = s.upload(QStringLiteral("Later"), QByteArray(100 * 1024, 'x'));
        ASSERT_EQ(later.status, 201);
        laterId = AtomTestReader::readEntry(later.body).resourceId;
    }
    DocsService again(dir.path());
    QString error;
    ASSERT_TRUE(again.open(&error)) << qPrintable(error);
    // "Kept" and "Later". Had the two lost uploads reached the disk, there would be four.
    EXPECT_EQ(again.store().account(QStringLiteral("dora"))->itemCount(), 2);
    EXPECT_NE(again.item(QStringLiteral("dora"), laterId), nullptr);
}

// Sends new content in two halves and makes the save fail on the second. The session has to
// survive that, keep the first half and accept the second again, while the file goes on showing
// its old content.
TEST(DurableStoreTest, AResumableUploadWhoseSaveFailsWaitsForItsLastChunkAgain)
{
    QTemporaryDir dir;
    DurableService s(dir.path());
    ASSERT_TRUE(s.open());
    const auto kept = s.upload(QStringLiteral("Kept"), QByteArray(1000, 'k'));
    ASSERT_EQ(kept.status, 201);
    const QString keptId = AtomTestReader::readEntry(kept.body).resourceId;
    // A new content for the file, sent in a resumable session.
    const QByteArray bytes(400 * 1024, 'u');
    // 400 KiB are 409600 bytes, so the first chunk is "bytes 0-204799/409600" and the last "bytes
    // 204800-409599/409600". Both ends of a range are inclusive, hence the minus one.
    const QByteArray total = QByteArray::number(bytes.size());
    const auto session = s.client->send("PUT", QStringLiteral("/feeds/upload/create-session/default/private/full/") + escaped(keptId),
                                        QByteArray(), {{"X-Upload-Content-Type", "application/octet-stream"},
                                                       {"X-Upload-Content-Length", total}, {"If-Match", "*"}});
    ASSERT_EQ(session.status, 200) << session.body.constData();
    const QString location = QString::fromUtf8(session.header("Location"));
    const QByteArray half = QByteArray::number(bytes.size() / 2);
    // 308 means that the chunk was taken and more is expected. It comes before writes are blocked,
    // so only the final save can fail.
    ASSERT_EQ(s.client->send("PUT", location, bytes.left(bytes.size() / 2),
                             {{"Content-Range", "bytes 0-" + QByteArray::number(bytes.size() / 2 - 1) + '/' + total}}).status, 308);
    const QByteArray lastChunk = "bytes " + half + '-' + QByteArray::number(bytes.size() - 1) + '/' + total;
    ASSERT_TRUE(s.service.store().database()->execute("PRAGMA query_only = 1"));
    EXPECT_EQ(s.client->send("PUT", location, bytes.mid(bytes.size() / 2), {{"Content-Range", lastChunk}}).status, 503);
    ASSERT_TRUE(s.service.store().database()->execute("PRAGMA query_only = 0"));
    EXPECT_EQ(s.client->get(exportPath(keptId)).body, QByteArray(1000, 'k'));
    // The 1000 bytes of "Kept" live in the database, so any file found here would be left over
    // from the failed save.
    EXPECT_TRUE(contentFiles(dir.path()).isEmpty());

    // Asking how far the upload got hears of the first half only; the last chunk sent again finishes it.
    const auto status = s.client->send("PUT", location, QByteArray(), {{"Content-Range", "bytes */" + total}});
    EXPECT_EQ(status.status, 308);
    EXPECT_EQ(status.header("Range"), "bytes=0-" + QByteArray::number(bytes.size() / 2 - 1));
    EXPECT_EQ(s.client->send("PUT", location, bytes.mid(bytes.size() / 2), {{"Content-Range", lastChunk}}).status, 200);
    EXPECT_TRUE(s.client->get(exportPath(keptId)).body == bytes);
    // Once the content is saved, the session's part file has done its work and must be gone.
    EXPECT_TRUE(QDir(dir.path() + QStringLiteral("/uploads")).entryList(QDir::Files).isEmpty());
}

// However the directory is named, its content files are found again.
TEST(DurableStoreTest, ADataDirectoryNamedWithATrailingSlashKeepsItsFiles)
{
    QTemporaryDir dir;
    const QByteArray big(300 * 1024, 'z');
    QString id;
    {
        // The path ends in a slash here and in "/./" at the second opening: two spellings of one
        // directory, neither of them the plain path.
        DocsService first(dir.path() + QStringLiteral("/"));
        QString error;
        ASSERT_TRUE(first.open(&error)) << qPrintable(error);
        const QString email = first.addAccount(QStringLiteral("dora"), QStringLiteral("pw"));
        id = first.addFile(email, QStringLiteral("big.bin"), QStringLiteral("application/octet-stream"), big);
    }
    DocsService second(dir.path() + QStringLiteral("/./"));
    QString error;
    ASSERT_TRUE(second.open(&error)) << qPrintable(error);
    const DocsItem *item = second.item(QStringLiteral("dora"), id);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(second.store().read(item->content), big);
    // One file, neither removed nor doubled by opening the directory under another name.
    EXPECT_EQ(contentFiles(dir.path()).size(), 1);
}

// Builds a history of four contents, two short ones around a large one after the first, and checks
// number and bytes of each revision after a restart. Short and large contents alternate so that
// revisions kept in the database and in files are loaded side by side.
TEST(DurableStoreTest, EveryRevisionComesBackWithItsContent)
{
    QTemporaryDir dir;
    QString id;
    {
        DurableService s(dir.path());
        ASSERT_TRUE(s.open());
        const auto created = s.upload(QStringLiteral("History"), "v1");
        ASSERT_EQ(created.status, 201);
        id = AtomTestReader::readEntry(created.body).resourceId;
        // Each round makes one content change and one entry change. If the entry change added a
        // revision as well, there would be seven in the end instead of four. If-Match "*" accepts
        // whatever ETag the item has by then.
        for (const QByteArray &bytes : {QByteArray("v2"), QByteArray(300 * 1024, '3'), QByteArray("v4")}) {
            ASSERT_EQ(s.client->send("PUT", QStringLiteral("/feeds/default/media/") + escaped(id), bytes,
                                     {{"Content-Type", "application/octet-stream"}, {"If-Match", "*"}}).status, 200);
            // A change of another kind in between leaves the history as it is.
            ASSERT_EQ(s.client->send("PUT", feedPath + QLatin1Char('/') + escaped(id), titleXml(QStringLiteral("History")),
                                     {{"Content-Type", "application/atom+xml"}, {"If-Match", "*"}}).status, 200);
        }
    }
    DocsService again(dir.path());
    QString error;
    ASSERT_TRUE(again.open(&error)) << qPrintable(error);
    const DocsItem *item = again.item(QStringLiteral("dora"), id);
    ASSERT_NE(item, nullptr);
    ASSERT_EQ(item->revisions.size(), 4);
    const QList<QByteArray> expected{"v1", "v2", QByteArray(300 * 1024, '3'), "v4"};
    for (int i = 0; i < 4; ++i) {
        // Revision numbers start at 1, so the large content, at index 2, is revision 3.
        EXPECT_EQ(item->revisions.at(i).number, i + 1);
        EXPECT_TRUE(again.store().read(item->revisions.at(i).content) == expected.at(i)) << i;
    }
    EXPECT_EQ(again.store().read(item->content), QByteArray("v4"));
}

// Purges an item with a content file twice, first with the database refusing writes. Were the file
// deleted before the purge is saved, the failed first try would leave an item whose content is
// lost.
TEST(DurableStoreTest, APurgedItemsFileGoesOnlyOnceThePurgeIsSaved)
{
    QTemporaryDir dir;
    DurableService s(dir.path());
    ASSERT_TRUE(s.open());
    const QByteArray bytes(300 * 1024, 'p');
    const auto created = s.upload(QStringLiteral("Big"), bytes);
    ASSERT_EQ(created.status, 201);
    const QString id = AtomTestReader::readEntry(created.body).resourceId;
    ASSERT_EQ(contentFiles(dir.path()).size(), 1);

    ASSERT_TRUE(s.service.store().database()->execute("PRAGMA query_only = 1"));
    EXPECT_EQ(s.client->send("DELETE", feedPath + QLatin1Char('/') + escaped(id) + QStringLiteral("?delete=true")).status, 503);
    EXPECT_EQ(contentFiles(dir.path()).size(), 1);
    // The item is back in full after the failed purge: its bytes can still be read, not just its
    // entry.
    const auto exported = s.client->get(exportPath(id));
    EXPECT_EQ(exported.status, 200);
    EXPECT_EQ(exported.body, bytes);

    ASSERT_TRUE(s.service.store().database()->execute("PRAGMA query_only = 0"));
    EXPECT_EQ(s.client->send("DELETE", feedPath + QLatin1Char('/') + escaped(id) + QStringLiteral("?delete=true")).status, 200);
    EXPECT_TRUE(contentFiles(dir.path()).isEmpty());
    EXPECT_EQ(s.client->get(exportPath(id)).status, 404);
}

// Writes an accounts.json by hand and opens the directory twice. The first opening imports the
// file and renames it, the second finds the items in the database only. A truncated file in
// another directory covers the import that fails.
TEST(DurableStoreTest, AccountsOfTheEarlierFileComeInOnce)
{
    QTemporaryDir dir;
    // Kind and key together make the resource id looked up below, "document:old1". The size of 4
    // matches the four bytes of "old!", which are stored as base64.
    const QJsonObject item{
        {QStringLiteral("kind"), QStringLiteral("document")}, {QStringLiteral("key"), QStringLiteral("old1")},
        {QStringLiteral("title"), QStringLiteral("From before")}, {QStringLiteral("ownerEmail"), QStringLiteral("old@cordwyn.test")},
        {QStringLiteral("edited"), QStringLiteral("2026-01-02T03:04:05.000Z")}, {QStringLiteral("inRoot"), true},
        {QStringLiteral("content"), QJsonObject{{QStringLiteral("size"), 4}, {QStringLiteral("mime"), QStringLiteral("text/html")},
                                                {QStringLiteral("bytes"), QString::fromLatin1(QByteArray("old!").toBase64())}}},
        {QStringLiteral("acl"), QJsonArray{QJsonObject{{QStringLiteral("type"), QStringLiteral("user")},
                                                       {QStringLiteral("value"), QStringLiteral("old@cordwyn.test")},
                                                       {QStringLiteral("role"), QStringLiteral("owner")}}}}};
    const QJsonObject document{{QStringLiteral("version"), 1}, {QStringLiteral("serial"), QStringLiteral("900")},
                               {QStringLiteral("accounts"),
                                QJsonArray{QJsonObject{{QStringLiteral("email"), QStringLiteral("old@cordwyn.test")},
                                                       {QStringLiteral("password"), QStringLiteral("pw")},
                                                       {QStringLiteral("items"), QJsonArray{item}}}}}};
    QFile json(dir.path() + QStringLiteral("/accounts.json"));
    ASSERT_TRUE(json.open(QIODevice::WriteOnly));
    json.write(QJsonDocument(document).toJson());
    json.close();

    // The service is destroyed at the end of each run, so the second run is a real restart. An
    // item count of 1 there shows that nothing was imported again.
    for (int run = 0; run < 2; ++run) {
        DocsService service(dir.path());
        QString error;
        ASSERT_TRUE(service.open(&error)) << qPrintable(error);
        const DocsAccount *account = service.store().account(QStringLiteral("old@cordwyn.test"));
        ASSERT_NE(account, nullptr) << run;
        ASSERT_EQ(account->itemCount(), 1) << run;
        const DocsItem *doc = service.item(account->email, QStringLiteral("document:old1"));
        ASSERT_NE(doc, nullptr);
        EXPECT_EQ(doc->title, QStringLiteral("From before"));
        EXPECT_EQ(service.store().read(doc->content), QByteArray("old!"));
        // Numbering goes on above the serial of 900 in the imported file, so that new changes do
        // not reuse its numbers.
        EXPECT_GT(service.store().nextSerial(), 900u);
        EXPECT_FALSE(QFile::exists(dir.path() + QStringLiteral("/accounts.json")));
        EXPECT_TRUE(QFile::exists(dir.path() + QStringLiteral("/accounts.json.imported")));
    }

    // A file that cannot be read is put aside, never lost, and the service starts.
    QTemporaryDir broken;
    QFile bad(broken.path() + QStringLiteral("/accounts.json"));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    // The JSON breaks off inside the accounts array and cannot be parsed.
    bad.write("{\"version\": 1, \"accounts\": [");
    bad.close();
    DocsService service(broken.path());
    QString error;
    EXPECT_TRUE(service.open(&error)) << qPrintable(error);
    EXPECT_TRUE(service.store().accounts().isEmpty());
    // The unreadable file is kept under a new name with a varying ending, hence the wildcard.
    EXPECT_EQ(QDir(broken.path()).entryList({QStringLiteral("accounts.json.broken-*")}).size(), 1);
}

// Opening has to fail, with the file's name in the message, and must not replace or repair the
// file.
TEST(DurableStoreTest, ADatabaseThatCannotBeReadIsLeftAsItIs)
{
    QTemporaryDir dir;
    // 36 characters 300 times, 10800 bytes in all. They do not begin with the header every SQLite
    // database has, so SQLite rejects the file.
    const QByteArray garbage = QByteArray("not a database, but someone's bytes ").repeated(300);
    QFile file(dir.path() + QLatin1Char('/') + DocsDatabase::fileName());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(garbage);
    file.close();
    DocsService service(dir.path());
    QString error;
    EXPECT_FALSE(service.open(&error));
    EXPECT_TRUE(error.contains(DocsDatabase::fileName())) << qPrintable(error);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), garbage);
}

// Writes through the program for a while, kills it at a random moment and
// checks after a restart that every answered change is there, byte for byte,
// and that no ETag given out before the kill comes back for other contents.
TEST(DurableStoreTest, EveryAnsweredChangeSurvivesAKill)
{
    QTemporaryDir dir;
    // What the service last confirmed about an item. A purged item stays in the model, so that the
    // next round can check that it has not come back.
    struct Known {
        QString title;
        QByteArray bytes;
        bool purged = false;
    };
    std::map<QString, Known> model;
    // The ETags of the creations and changes that were answered, across all three rounds.
    QSet<QString> etagsGiven;
    for (unsigned round = 1; round <= 3; ++round) {
        // A fixed seed for each round, 7919 for the first and 15838 for the second. How many steps
        // are done before the kill still depends on timing.
        QRandomGenerator random(round * 7919);
        QProcess program;
        const QString base = startProgram(program, dir.path());
        ASSERT_FALSE(base.isEmpty()) << program.readAllStandardError().constData();
        HttpTestClient client(base);
        client.setAuthorization(ServiceProgram::signIn(base));

        // What the restart must show for every item answered so far.
        for (const auto &[id, known] : model) {
            const auto entry = client.get(feedPath + QLatin1Char('/') + escaped(id));
            if (known.purged) {
                EXPECT_EQ(entry.status, 404) << qPrintable(id);
                continue;
            }
            ASSERT_EQ(entry.status, 200) << qPrintable(id) << " round " << round;
            EXPECT_EQ(AtomTestReader::readEntry(entry.body).title, known.title);
            const auto exported = client.get(exportPath(id));
            EXPECT_EQ(exported.status, 200);
            // The sizes are compared first, as a difference there is readable; the bytes go
            // through EXPECT_TRUE to keep a failure from printing them.
            EXPECT_EQ(exported.body.size(), known.bytes.size()) << qPrintable(id);
            EXPECT_TRUE(exported.body == known.bytes) << qPrintable(id);
        }

        const qint64 pid = program.processId();
        // Between 300 and 1199 ms, as bounded(900) gives 0 to 899.
        const int killAfterMs = 300 + int(random.bounded(900));
        std::thread killer([pid, killAfterMs] {
            std::this_thread::sleep_for(std::chrono::milliseconds(killAfterMs));
            ::kill(pid_t(pid), SIGKILL);
        });
        QString uncertain;  // the change under way when the program died: either outcome will do
        for (int step = 0;; ++step) {
            // Worked out anew at each step, as creations and purges change which items can still
            // be the target of a change.
            const QStringList live = [&] {
                QStringList ids;
                for (const auto &[id, known] : model)
                    if (!known.purged)
                        ids.append(id);
                return ids;
            }();
            // With no live item only a creation is possible, so pick is 0. Otherwise, of ten
            // values, 0 to 3 create, 4 and 5 rename, 6 to 8 replace the content and 9 purges.
            const int pick = live.isEmpty() ? 0 : int(random.bounded(10));
            const QString target = live.isEmpty() ? QString() : live.at(int(random.bounded(int(live.size()))));
            // A random number in base 36 has at most 13 digits. One time in six it is repeated
            // 30000 times, up to 390000 bytes, otherwise 1 to 200 times, up to 2600 bytes, so
            // large and small contents both get caught by the kill.
            const QByteArray bytes = QByteArray::number(random.generate64(), 36).repeated(
                random.bounded(6) == 0 ? 30000 : 1 + int(random.bounded(200)));
            HttpTestClient::Response answer;
            if (pick < 4) {
                const QString title = QStringLiteral("Item %1-%2").arg(round).arg(step);
                answer = client.send("POST", feedPath, bytes,
                                     {{"Content-Type", "application/octet-stream"}, {"Slug", title.toUtf8()}});
                if (answer.status == 201) {
                    const auto entry = AtomTestReader::readEntry(answer.body);
                    // Entered only once the answer is there. A creation cut off by the kill leaves
                    // no id to check, so it does not set uncertain either.
                    model[entry.resourceId] = Known{title, bytes, false};
                    etagsGiven.insert(entry.etag);
                }
            } else if (pick < 6) {
                const QString title = QStringLiteral("Renamed %1-%2").arg(round).arg(step);
                // Set before the request goes out: if no answer comes, the change may or may not
                // have been saved, and the model cannot say which.
                uncertain = target;
                answer = client.send("PUT", feedPath + QLatin1Char('/') + escaped(target), titleXml(title),
                                     {{"Content-Type", "application/atom+xml"}, {"If-Match", "*"}});
                if (answer.status == 200) {
                    model[target].title = title;
                    etagsGiven.insert(AtomTestReader::readEntry(answer.body).etag);
                }
            } else if (pick < 9) {
                uncertain = target;
                answer = client.send("PUT", QStringLiteral("/feeds/default/media/") + escaped(target), bytes,
                                     {{"Content-Type", "application/octet-stream"}, {"If-Match", "*"}});
                if (answer.status == 200) {
                    model[target].bytes = bytes;
                    etagsGiven.insert(AtomTestReader::readEntry(answer.body).etag);
                }
            } else {
                uncertain = target;
                answer = client.send("DELETE", feedPath + QLatin1Char('/') + escaped(target) + QStringLiteral("?delete=true"));
                if (answer.status == 200)
                    model[target].purged = true;
            }
            // Status 0 stands for a request that got no HTTP answer, which here means that the
            // program is gone.
            if (answer.status == 0)
                break;  // killed
            ASSERT_LT(answer.status, 300) << answer.body.constData();
            // The answer has come and the model is up to date, so this item can be checked again.
            uncertain.clear();
        }
        killer.join();
        // The client spins the event loop, so the program may be known as finished already.
        ASSERT_TRUE(program.state() == QProcess::NotRunning || program.waitForFinished(20000));
        // A process ended by SIGKILL is reported as crashed; NormalExit would mean that the
        // program had stopped by itself before the kill.
        EXPECT_EQ(program.exitStatus(), QProcess::CrashExit);
        if (!uncertain.isEmpty())
            model.erase(uncertain);  // no longer known either way
    }

    // No ETag of before the kills is given out again for other contents.
    QProcess program;
    const QString base = startProgram(program, dir.path());
    ASSERT_FALSE(base.isEmpty());
    HttpTestClient client(base);
    client.setAuthorization(ServiceProgram::signIn(base));
    int changed = 0;
    for (const auto &[id, known] : model) {
        // Purged items cannot be renamed, and 20 renames are enough for the check.
        if (known.purged || changed == 20)
            continue;
        // "After" differs from the titles given in the rounds, which start with "Item" or
        // "Renamed", so the entry really changes and its ETag must be a new one.
        const auto answer = client.send("PUT", feedPath + QLatin1Char('/') + escaped(id), titleXml(QStringLiteral("After")),
                                        {{"Content-Type", "application/atom+xml"}, {"If-Match", "*"}});
        ASSERT_EQ(answer.status, 200);
        EXPECT_FALSE(etagsGiven.contains(AtomTestReader::readEntry(answer.body).etag));
        ++changed;
    }
    // Without a single live item the loop above would have checked nothing and passed.
    EXPECT_GT(changed, 0);
    // Asks the program to end, unlike the kills before, and expects it to be gone within 20
    // seconds.
    program.terminate();
    EXPECT_TRUE(program.waitForFinished(20000));
}
