// Documents kept as zipped HTML: which documents are archived, the paths of
// their archive and pages, and the unpacking of the archive into the
// document's folder: all or nothing, on a thread of its own, reported on the
// main thread.
#include "FakeRequestService.h"

#include "dataapi/GDataEntryFileDoc.h"
#include "dataapi/GDataEntryPresentationDoc.h"
#include "dataapi/GDataEntrySpreadsheetDoc.h"
#include "datalayer/QGDataDocRevision.h"
#include "datalayer/QGDataEntryDocBaseProxy.h"
#include "datalayer/QGDataLayer.h"
#include "platform/Clock.h"
#include "platform/PropertyList.h"
#include "platform/UserDefaults.h"
#include "foundation/QCLogger.h"
#include "platform/tests/EventLoopWait.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <minizip/zip.h>

#include <gtest/gtest.h>

#include <map>
#include <utility>
#include <vector>

namespace {

using Entries = std::vector<std::pair<QByteArray, QByteArray>>;
// The Unix file mode sits in the upper 16 bits of a zip entry's external attributes. Octal 0120777
// is the symbolic link type with permissions 0777, or 0xA1FF, which gives 0xA1FF0000 after the
// shift.
constexpr uLong kUnixSymbolicLink = 0120777ul << 16;

// An archive with exactly the names given; entries named in `links` are symbolic links.
void makeZip(const QString &path, const Entries &entries, const QList<QByteArray> &links = {})
{
    // Creates the file anew, so a second archive written to the same path replaces the first
    // instead of adding to it.
    zipFile zf = zipOpen(QFile::encodeName(path).constData(), APPEND_STATUS_CREATE);
    ASSERT_NE(zf, nullptr);
    for (const auto &[name, data] : entries) {
        zip_fileinfo info{};
        // The fields run from seconds to year and months count from 0, so this is 10:30:00 on 15
        // June 2020.
        info.tmz_date = {0, 30, 10, 15, 5, 2020};
        // For a link, the entry's data is the path it points to.
        if (links.contains(name))
            info.external_fa = kUnixSymbolicLink;
        ASSERT_EQ(zipOpenNewFileInZip(zf, name.constData(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, Z_DEFAULT_COMPRESSION),
                  ZIP_OK);
        ASSERT_EQ(zipWriteInFileInZip(zf, data.constData(), unsigned(data.size())), ZIP_OK);
        ASSERT_EQ(zipCloseFileInZip(zf), ZIP_OK);
    }
    // Closing writes the central directory at the end of the file; without it the archive could
    // not be opened.
    ASSERT_EQ(zipClose(zf, nullptr), ZIP_OK);
}

void writeFile(const QString &path, const QByteArray &data)
{
    // Makes missing parent folders first, so callers can name a path in a folder that does not
    // exist yet. An existing file is overwritten.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(data), data.size());
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    // The marker keeps a file that is missing or cannot be opened apart from an empty one.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Everything below a folder: each path with its kind and permissions, each
// file's contents and modification time.
QStringList snapshot(const QString &folder)
{
    QStringList out;
    const QDir base(folder);
    // A std::function, because the lambda has to call itself by name for the folders below.
    std::function<void(const QString &)> walk = [&](const QString &path) {
        // Hidden brings in names that begin with a dot, such as .cordwyn and the staging folders;
        // System brings in broken links.
        for (const QFileInfo &item : QDir(path).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System)) {
            QString line = QStringLiteral("%1 %2").arg(base.relativeFilePath(item.filePath())).arg(int(item.permissions()), 0, 16);
            // Links are tested first, as isDir() follows them and the walk could then leave the
            // folder or run in a circle.
            if (item.isSymLink())
                line += QStringLiteral(" -> ") + item.symLinkTarget();
            else if (item.isDir())
                walk(item.filePath());
            else
                line += QStringLiteral(" %1 %2")
                            .arg(QString::fromLatin1(QCryptographicHash::hash(readFile(item.filePath()), QCryptographicHash::Sha1).toHex()))
                            .arg(item.lastModified().toMSecsSinceEpoch());
            // A folder gets only its path and permissions. Its modification time is left out, so a
            // staging folder made and removed again does not count as a change.
            out << line;
        }
    };
    walk(folder);
    // The walk adds a folder after its contents and in the listing's order; sorting makes two
    // snapshots comparable line by line.
    out.sort();
    return out;
}

QStringList stagingFolders(const QString &folder)
{
    // The names begin with a dot, so without Hidden the list would be empty whatever was left
    // behind.
    return QDir(folder).entryList({QStringLiteral(".cordwyn-unpack-*")}, QDir::AllEntries | QDir::Hidden | QDir::System);
}

class ArchivedDocumentTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QGDataLayer::setAccountNameSource([] { return QStringLiteral("user@example.com"); });
        // Text documents count as archived only while this format is "zip"; tests that need
        // another format change it themselves.
        UserDefaults::standard().setValue(QGLocalCacheFormatForGoogleDocuments, QStringLiteral("zip"));
    }
    static QGDocProxyPtr makeProxy(const GDataEntryDocBasePtr &entry)
    {
        QGDocProxyPtr proxy = QGDataEntryDocBaseProxy::create();
        proxy->setResourceID(entry->resourceID());
        proxy->switchRepresentedObject(entry);
        QGDataLayer::sharedDataLayer().addDocProxy(proxy);
        return proxy;
    }
    // A text document whose folder holds what an earlier unpacking left: the
    // document's file, its pictures, its own property list and a revision.
    QGDocProxyPtr makeUnpackedDocument(const QString &resourceID)
    {
        const QGDocProxyPtr proxy = makeProxy(makeDocument(resourceID, QStringLiteral("Essay")));
        const QString folder = proxy->archiveContentCacheFolder();
        writeFile(proxy->localPath(), "<html>the document</html>");
        // old.png is in none of the test archives, while shared.png is also in the good one.
        // Together they tell a replaced pictures folder from a merged one.
        writeFile(folder + QStringLiteral("/images/old.png"), "old picture");
        writeFile(folder + QStringLiteral("/images/shared.png"), "shared, old");
        PropertyList::writeFile(folder + QStringLiteral("/.cordwyn"), QVariantMap{{QStringLiteral("other"), 1}});
        writeFile(folder + QStringLiteral("/Revisions/2010-01-01T00-00-00/Essay.html"), "kept revision");
        return proxy;
    }

    struct Outcome {
        int finished = 0;
        int failed = 0;
        QGDocProxyPtr proxy;
        // Starts true and is and-ed with each report, so a single report on another thread turns
        // it false for good.
        bool onMainThread = true;
    };
    // Unpacks and waits for the report, then a little longer for a second one that must not come.
    Outcome unpack(const QGDocProxyPtr &proxy, const QString &destination)
    {
        // Shared with the callbacks, so a report that arrives after the wait has timed out still
        // writes to live memory and not to a finished stack frame.
        auto outcome = std::make_shared<Outcome>();
        // Makes the two callbacks, which differ only in the counter they raise.
        auto record = [outcome](bool succeeded) {
            return [outcome, succeeded](const QGDocProxyPtr &reported) {
                (succeeded ? outcome->finished : outcome->failed) += 1;
                outcome->proxy = reported;
                outcome->onMainThread = outcome->onMainThread && QThread::currentThread() == QCoreApplication::instance()->thread();
            };
        };
        proxy->unarchiveToPath(destination, record(true), record(false));
        // The report has to come later through the event loop, even for a failure that could be
        // seen at once, so callers can rely on code after the call running first.
        EXPECT_EQ(outcome->finished + outcome->failed, 0) << "reported before the call returned";
        EXPECT_TRUE(testwait::waitFor([outcome] { return outcome->finished + outcome->failed > 0; }, 20000));
        // A second report would be posted with the first, at the unpacking's end.
        EXPECT_TRUE(testwait::waitPast(0));
        return *outcome;
    }
};

TEST_F(ArchivedDocumentTest, OnlyTextDocumentsKeptAsZipAreArchived)
{
    auto spreadsheet = GDataEntrySpreadsheetDoc::documentEntry();
    spreadsheet->setResourceID(QStringLiteral("spreadsheet:s"));
    auto presentation = GDataEntryPresentationDoc::documentEntry();
    presentation->setResourceID(QStringLiteral("presentation:p"));
    auto file = GDataEntryFileDoc::documentEntry();
    file->setResourceID(QStringLiteral("file:f"));
    // The title ends in .zip to show that an uploaded zip file is not taken for an archived
    // document.
    file->setTitleWithString(QStringLiteral("a.zip"));
    const struct {
        const char *what;
        GDataEntryDocBasePtr entry;
        QString format;
        bool archived;
    } cases[] = {
        {"a text document kept as zip", makeDocument(QStringLiteral("document:z")), "zip", true},
        {"a text document kept as PDF, with an old archive beside it", makeDocument(QStringLiteral("document:p")), "pdf", false},
        {"a spreadsheet", spreadsheet, "zip", false},
        {"a presentation", presentation, "zip", false},
        {"an uploaded zip file", file, "zip", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        UserDefaults::standard().setValue(QGLocalCacheFormatForGoogleDocuments, c.format);
        const QGDocProxyPtr proxy = makeProxy(c.entry);
        // Each case has an archive file on disk, so the answer must come from the entry's kind and
        // the cache format, not from the file being there.
        writeFile(proxy->archiveTemporaryFilePath(), "an old archive");
        EXPECT_EQ(proxy->isArchivedDocument(), c.archived);
    }
}

TEST_F(ArchivedDocumentTest, PathsSizeAndPictures)
{
    const QGDocProxyPtr proxy = makeProxy(makeDocument(QStringLiteral("document:a"), QStringLiteral("Essay")));
    const QString folder = QFileInfo(proxy->localPath()).path();
    EXPECT_EQ(proxy->archiveTemporaryFilePath(), proxy->localPath() + QStringLiteral(".zip"));
    EXPECT_EQ(proxy->archiveContentCacheFolder(), folder);
    EXPECT_EQ(proxy->archiveIndexPageLocalPath(), folder + QStringLiteral("/index.html"));
    EXPECT_EQ(proxy->archiveImagesFolderLocalPath(), folder + QStringLiteral("/images"));

    // A missing archive has the size 0 and a missing folder means no pictures; neither is an
    // error.
    EXPECT_EQ(proxy->archiveSize(), 0u);
    EXPECT_FALSE(proxy->archiveHasImages());
    writeFile(proxy->archiveTemporaryFilePath(), QByteArray(1234, 'z'));
    EXPECT_EQ(proxy->archiveSize(), 1234u);
    writeFile(folder + QStringLiteral("/images"), "a file, not a folder");
    EXPECT_FALSE(proxy->archiveHasImages());
    // The file has to go first, since mkpath() cannot make a folder where a file has the name.
    ASSERT_TRUE(QFile::remove(folder + QStringLiteral("/images")));
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/images")));
    // The folder alone is enough: it is still empty here.
    EXPECT_TRUE(proxy->archiveHasImages());

    // Without an account there is no library, and so no paths.
    QGDataLayer::setAccountNameSource([] { return QString(); });
    // The same proxy gave paths above, so they depend on the account at the time of the call and
    // are not kept from before.
    EXPECT_TRUE(proxy->archiveTemporaryFilePath().isEmpty());
    EXPECT_TRUE(proxy->archiveIndexPageLocalPath().isEmpty());
    EXPECT_EQ(proxy->archiveSize(), 0u);
}

TEST_F(ArchivedDocumentTest, AGoodArchiveReplacesThePagesAndPicturesAndNothingElse)
{
    const QGDocProxyPtr proxy = makeUnpackedDocument(QStringLiteral("document:g"));
    const QString folder = proxy->archiveContentCacheFolder();
    // makeUnpackedDocument() writes no index page, so this one is added to show that an existing
    // page is overwritten.
    writeFile(proxy->archiveIndexPageLocalPath(), "an earlier index page");
    makeZip(proxy->archiveTemporaryFilePath(), {{"index.html", "<html>new</html>"},
                                                {"images/new.png", "new picture"},
                                                {"images/shared.png", "shared, new"},
                                                {"style.css", "p {}"}});
    // Kept to show below that unpacking neither removes nor changes the archive.
    const QByteArray archive = readFile(proxy->archiveTemporaryFilePath());

    const Outcome outcome = unpack(proxy, folder);
    EXPECT_EQ(outcome.finished, 1);
    EXPECT_EQ(outcome.failed, 0);
    EXPECT_EQ(outcome.proxy, proxy);
    EXPECT_TRUE(outcome.onMainThread);

    EXPECT_EQ(readFile(proxy->archiveIndexPageLocalPath()), "<html>new</html>");
    EXPECT_EQ(readFile(folder + QStringLiteral("/style.css")), "p {}");
    // old.png is gone, so the pictures folder is replaced as a whole and not merged with the new
    // one.
    EXPECT_EQ(QDir(proxy->archiveImagesFolderLocalPath()).entryList(QDir::Files), QStringList({"new.png", "shared.png"}));
    EXPECT_EQ(readFile(folder + QStringLiteral("/images/shared.png")), "shared, new");
    // The document's file waits for the transfer; the rest of the folder is untouched.
    EXPECT_EQ(readFile(proxy->localPath()), "<html>the document</html>");
    EXPECT_EQ(PropertyList::readFile(folder + QStringLiteral("/.cordwyn")), QVariantMap({{QStringLiteral("other"), 1}}));
    EXPECT_EQ(readFile(folder + QStringLiteral("/Revisions/2010-01-01T00-00-00/Essay.html")), "kept revision");
    EXPECT_EQ(readFile(proxy->archiveTemporaryFilePath()), archive);
    // The staging folder must be gone after a success as well.
    EXPECT_EQ(stagingFolders(folder), QStringList());
}

TEST_F(ArchivedDocumentTest, ABadArchiveLeavesTheFolderExactlyAsItWas)
{
    QTemporaryDir elsewhere;
    // An absolute path in a temporary folder outside the document's, so that a file written there
    // could be noticed.
    const QByteArray absolute = QFile::encodeName(elsewhere.filePath(QStringLiteral("absolute.html")));
    QByteArray good;
    {
        const QString scratch = elsewhere.filePath(QStringLiteral("good.zip"));
        // Pictures that do not compress, so that the middle of the archive is their data.
        QByteArray noise;
        // A fixed start value gives the same noise in each run. The top byte is used because the
        // low bits of such a generator repeat quickly. The first step gives 1103515245 + 12345 =
        // 1103527590, whose top byte is 65; later steps wrap at 32 bits.
        quint32 state = 1;
        for (int i = 0; i < 20000; ++i) {
            state = state * 1103515245u + 12345u;
            noise += char(state >> 24);
        }
        makeZip(scratch, {{"index.html", "<html>new</html>"}, {"images/new.png", noise}});
        good = readFile(scratch);
    }
    QByteArray damaged = good;
    // Inverts 64 bytes in the middle, which lie in the picture's data. The directory at the end
    // stays whole, so the archive opens and lists normally and the damage shows only when the
    // picture itself is read.
    for (qsizetype i = damaged.size() / 2; i < damaged.size() / 2 + 64; ++i)
        damaged[i] = char(~damaged[i]);
    // Says where a case's archive comes from: Zip builds it from entries and links, Bytes writes
    // the bytes as they are, and Missing writes none.
    enum Shape { Zip, Bytes, Missing };
    // In most archives built here a valid index page comes before the bad entry, so an unpacker
    // that wrote straight into the folder would already have changed it when it met the fault. The
    // truncated archive has lost its second half and with it the directory at the end.
    const struct {
        const char *what;
        Shape shape;
        Entries entries;
        QList<QByteArray> links;
        QByteArray bytes;
    } cases[] = {
        {"no index page at the top level", Zip, {{"pages/index.html", "x"}, {"images/new.png", "n"}}, {}, {}},
        {"an entry climbing out", Zip, {{"index.html", "new"}, {"images/new.png", "n"}, {"../escaped.html", "x"}}, {}, {}},
        {"an absolute entry", Zip, {{"index.html", "new"}, {absolute, "x"}}, {}, {}},
        {"a symbolic link", Zip, {{"index.html", "new"}, {"images/new.png", "/etc/passwd"}}, {"images/new.png"}, {}},
        {"an entry taking the revisions' place", Zip, {{"index.html", "new"}, {"Revisions/x", "x"}}, {}, {}},
        {"an entry taking the document's own list", Zip, {{"index.html", "new"}, {".cordwyn", "x"}}, {}, {}},
        {"a truncated archive", Bytes, {}, {}, good.left(good.size() / 2)},
        {"a damaged picture", Bytes, {}, {}, damaged},
        {"bytes that are no archive", Bytes, {}, {}, QByteArray("this is not a zip archive at all")},
        {"no archive at all", Missing, {}, {}, {}},
    };
    int index = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // A document of its own for each case, b0, b1 and so on, so that no case starts from a
        // folder another has used.
        const QGDocProxyPtr proxy = makeUnpackedDocument(QStringLiteral("document:b%1").arg(index++));
        const QString folder = proxy->archiveContentCacheFolder();
        if (c.shape == Zip)
            makeZip(proxy->archiveTemporaryFilePath(), c.entries, c.links);
        else if (c.shape == Bytes)
            writeFile(proxy->archiveTemporaryFilePath(), c.bytes);
        // Taken once the archive is in place, so the archive too must survive the failure
        // unchanged.
        const QStringList before = snapshot(folder);

        const Outcome outcome = unpack(proxy, folder);
        EXPECT_EQ(outcome.failed, 1);
        EXPECT_EQ(outcome.finished, 0);
        EXPECT_EQ(outcome.proxy, proxy);
        EXPECT_TRUE(outcome.onMainThread);
        // Hidden names are part of the snapshot, so this also catches a staging folder left
        // behind.
        EXPECT_EQ(snapshot(folder), before);
        // "../escaped.html" lands here when resolved from the document's folder. Resolved from a
        // staging folder it would land in the document's folder, where the snapshot shows it.
        EXPECT_FALSE(QFileInfo::exists(QFileInfo(folder).path() + QStringLiteral("/escaped.html")));
        EXPECT_FALSE(QFileInfo::exists(QString::fromUtf8(absolute)));
    }
}

TEST_F(ArchivedDocumentTest, WithoutCallbacksTheUnpackingStillRunsToItsEnd)
{
    // Each unpacking's end is logged, just before the report it would give.
    QTemporaryDir logs;
    // A log file in a new folder, so the count of finished unpackings starts at 0.
    QCLogger::sharedLogger().setLogFilePath(logs.filePath(QStringLiteral("unpack.log")));
    QCLogger::sharedLogger().setLogLevel(1);
    // With no callbacks, the log is the one signal of the end that the test can wait for.
    const auto unpackedLogged = [] { return QCLogger::sharedLogger().logContents().count(QStringLiteral("Unpacked the archive")); };

    const QGDocProxyPtr proxy = makeUnpackedDocument(QStringLiteral("document:n"));
    const QString folder = proxy->archiveContentCacheFolder();
    makeZip(proxy->archiveTemporaryFilePath(), {{"index.html", "quiet"}});
    proxy->unarchiveToPath(folder, nullptr, nullptr);
    EXPECT_TRUE(testwait::waitFor([&] { return unpackedLogged() == 1; }, 20000));
    EXPECT_EQ(readFile(proxy->archiveIndexPageLocalPath()), "quiet");
    EXPECT_TRUE(stagingFolders(folder).isEmpty());

    // Only the failure is asked for: a success says nothing.
    int failures = 0;
    makeZip(proxy->archiveTemporaryFilePath(), {{"index.html", "again"}});
    proxy->unarchiveToPath(folder, nullptr, [&failures](const QGDocProxyPtr &) { ++failures; });
    // The log still holds the first unpacking's line, so the second one's end brings the count to
    // 2.
    EXPECT_TRUE(testwait::waitFor([&] { return unpackedLogged() == 2; }, 20000));
    EXPECT_EQ(readFile(proxy->archiveIndexPageLocalPath()), "again");
    EXPECT_EQ(failures, 0);
}

TEST_F(ArchivedDocumentTest, SeveralDocumentsUnpackAtOnce)
{
    QList<QGDocProxyPtr> proxies;
    for (int i = 0; i < 4; ++i) {
        proxies << makeUnpackedDocument(QStringLiteral("document:c%1").arg(i));
        // Page number and picture letter differ by document, so the contents can be told apart if
        // two unpackings got mixed up.
        Entries entries{{"index.html", QByteArray("page ") + QByteArray::number(i)}};
        for (int picture = 0; picture < 50; ++picture)
            entries.push_back({"images/p" + QByteArray::number(picture) + ".png", QByteArray(2000, char('a' + i))});
        makeZip(proxies.last()->archiveTemporaryFilePath(), entries);
    }
    // Filled without a lock, because the reports arrive on the main thread, one after another.
    QList<QGDocProxyPtr> finished;
    // No failure callback is given: a failed unpacking shows as the wait below running out.
    for (const QGDocProxyPtr &proxy : proxies)
        proxy->unarchiveToPath(proxy->archiveContentCacheFolder(), [&finished](const QGDocProxyPtr &p) { finished << p; }, nullptr);
    ASSERT_TRUE(testwait::waitFor([&] { return finished.size() == proxies.size(); }, 20000));
    // The order of the reports is left open. Four reports that include all four documents also
    // mean that none was reported twice.
    for (int i = 0; i < proxies.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(finished.contains(proxies.at(i)));
        EXPECT_EQ(readFile(proxies.at(i)->archiveIndexPageLocalPath()), QByteArray("page ") + QByteArray::number(i));
        EXPECT_EQ(QDir(proxies.at(i)->archiveImagesFolderLocalPath()).entryList(QDir::Files).size(), 50);
    }
}

TEST_F(ArchivedDocumentTest, ARevisionOfAnArchivedDocumentKeepsItsPictures)
{
    // A fixed clock, so the revisions do not depend on the time the test is run.
    Clock::setOverride([] { return QDateTime(QDate(2010, 3, 4), QTime(17, 5, 9), Qt::LocalTime); });
    const QGDocProxyPtr proxy = makeUnpackedDocument(QStringLiteral("document:r"));
    proxy->setSyncedUpdatedDate(QDateTime(QDate(2010, 3, 1), QTime(0, 0), Qt::UTC));
    // A folder inside the pictures folder, to show that the copy goes down into subfolders.
    ASSERT_TRUE(QDir().mkpath(proxy->archiveImagesFolderLocalPath() + QStringLiteral("/nested")));
    writeFile(proxy->archiveImagesFolderLocalPath() + QStringLiteral("/nested/deep.png"), "deep");
    const QGDataDocRevisionPtr revision = proxy->makeRevisionByCurrentUser(false);
    ASSERT_TRUE(revision);
    // The pictures are expected beside the revision's own file, as they are beside the document's.
    const QString images = QFileInfo(revision->localPath()).path() + QStringLiteral("/images");
    EXPECT_EQ(readFile(images + QStringLiteral("/old.png")), "old picture");
    EXPECT_EQ(readFile(images + QStringLiteral("/nested/deep.png")), "deep");

    // A document kept in another format copies no pictures.
    UserDefaults::standard().setValue(QGLocalCacheFormatForGoogleDocuments, QStringLiteral("html"));
    Clock::setOverride([] { return QDateTime(QDate(2010, 3, 4), QTime(17, 5, 10), Qt::LocalTime); });
    const QGDocProxyPtr other = makeUnpackedDocument(QStringLiteral("document:h"));
    other->setSyncedUpdatedDate(QDateTime(QDate(2010, 3, 1), QTime(0, 0), Qt::UTC));
    const QGDataDocRevisionPtr plain = other->makeRevisionByCurrentUser(false);
    ASSERT_TRUE(plain);
    // This document had pictures too, as makeUnpackedDocument() writes them, so their absence from
    // the revision comes from the format alone.
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(plain->localPath()).path() + QStringLiteral("/images")));
}

} // namespace
