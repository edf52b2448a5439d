// Writing through the volume end to end: the helper started as its own
// process, signed in to the local document service and its volume mounted by
// FUSE. Programs create, write, truncate, rename, unlink and close files with
// plain system calls; what they read back must be what they wrote, and every
// write a program closed must reach the service, whatever came around it
// (renames, a second edit, the upload itself, a crash of the helper).
#include "MountedHelperFixture.h"

#include <algorithm>
#include <cstdio>
#include <ostream>
#include <random>
#include <string>
#include <tuple>
#include <vector>

namespace tarndiskwrite {

const QString allItems = QStringLiteral("All Items");
const QString myFolders = QStringLiteral("My Folders");

// How long the service may take to hold what was closed: generous, a passing
// run is done long before.
constexpr int serviceMsec = 45000;

using volumefs::bytesTagged;

std::string errnoText(int error)
{
    return error == 0 ? std::string("success") : std::string(std::strerror(error));
}

// Where two contents part: their sizes and the first offset that differs.
std::string difference(const QByteArray &got, const QByteArray &expected)
{
    if (got == expected)
        return "the same";
    qsizetype at = 0;
    const qsizetype common = std::min(got.size(), expected.size());
    while (at < common && got[at] == expected[at])
        ++at;
    return std::to_string(got.size()) + " bytes where " + std::to_string(expected.size()) + " were expected, first difference at "
        + std::to_string(at);
}

std::string joined(const QStringList &names)
{
    return names.isEmpty() ? std::string("(none)") : names.join(QStringLiteral(" | ")).toStdString();
}

// --- calls on an open file, as a program makes them ---------------------------

struct Opened {
    int fd = -1;
    int error = 0;
};

Opened openAt(const QString &path, int flags)
{
    Opened out;
    out.fd = ::open(volumefs::native(path).constData(), flags | O_CLOEXEC, 0644);
    if (out.fd < 0)
        out.error = errno;
    return out;
}

// Reads the range, in as many calls as it takes; short only at the end.
volumefs::Outcome readAt(int fd, qint64 offset, qint64 size)
{
    volumefs::Outcome out;
    out.bytes.resize(size);
    qint64 done = 0;
    while (done < size) {
        const ssize_t count = ::pread(fd, out.bytes.data() + done, size_t(size - done), off_t(offset + done));
        if (count < 0) {
            out.error = errno;
            break;
        }
        if (count == 0)
            break;
        done += count;
    }
    out.bytes.resize(done);
    return out;
}

// Writes every byte at the offset; the count written and the error that stopped it.
struct Written {
    qint64 count = 0;
    int error = 0;
};

Written writeAt(int fd, const QByteArray &bytes, qint64 offset)
{
    Written out;
    while (out.count < bytes.size()) {
        const ssize_t count = ::pwrite(fd, bytes.constData() + out.count, size_t(bytes.size() - out.count), off_t(offset + out.count));
        if (count < 0) {
            out.error = errno;
            break;
        }
        out.count += count;
    }
    return out;
}

int truncateAt(int fd, qint64 size)
{
    return volumefs::result(::ftruncate(fd, off_t(size)));
}

struct Status {
    int error = 0;
    qint64 size = -1;
};

Status statusOf(int fd)
{
    Status out;
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        out.error = errno;
    else
        out.size = st.st_size;
    return out;
}

int closeAt(int fd)
{
    return volumefs::result(::close(fd));
}

// The regular files below `root` holding exactly `bytes`, `skipped` and
// what lies below it left out.
QStringList filesHolding(const QString &root, const QString &skipped, const QByteArray &bytes)
{
    QStringList out;
    QStringList folders {root};
    while (!folders.isEmpty()) {
        const QString folder = folders.takeLast();
        DIR *dir = ::opendir(volumefs::native(folder).constData());
        if (!dir)
            continue;
        while (const dirent *entry = ::readdir(dir)) {
            const QString name = QFile::decodeName(entry->d_name);
            if (name == QLatin1String(".") || name == QLatin1String(".."))
                continue;
            const QString path = folder + QLatin1Char('/') + name;
            // Never through the volume: it is not what is looked for, and stat on it would wait on the helper.
            if (path == skipped)
                continue;
            struct stat st {};
            if (::lstat(volumefs::native(path).constData(), &st) != 0)
                continue;
            if (S_ISDIR(st.st_mode)) {
                folders.append(path);
            } else if (S_ISREG(st.st_mode) && st.st_size == bytes.size()) {
                QFile file(path);
                if (file.open(QIODevice::ReadOnly) && file.readAll() == bytes)
                    out.append(path);
            }
        }
        ::closedir(dir);
    }
    out.sort();
    return out;
}

// --- the random operations ----------------------------------------------------

// One file of the random run: where it is, what it must hold, and its
// descriptor while a program holds it open.
struct RandomFile {
    QString folder;          // volume folder, relative to the volume
    QString tag;             // "w3": part of each of its names
    QString name;            // its name now
    QStringList formerNames; // the names it was renamed from
    QByteArray model;        // what it must hold
    bool created = false;
    int fd = -1;
    int renames = 0;

    QString path() const { return folder + QLatin1Char('/') + name; }
};

quint32 numberFromEnvironment(const char *name, quint32 fallback)
{
    bool ok = false;
    const quint32 value = qEnvironmentVariable(name).toUInt(&ok);
    return ok ? value : fallback;
}

// A fixed seed: a run that fails can be run again as it was.
constexpr quint32 defaultSeed = 5620;
// About half a minute of operations in a test of at most a minute.
constexpr quint32 defaultOperations = 300;

} // namespace tarndiskwrite

// The account every case starts from: one document, so that the helper is
// known to have taken the account in before a case writes.
class TarndiskWriteTest : public MountedHelperFixture {
public:
    void addAccountDocuments() override
    {
        server.addFile(email, QStringLiteral("Seed.pdf"), QStringLiteral("application/pdf"), tarndiskwrite::bytesTagged("seed", 2000));
    }
    QStringList expectedAllItems() const override { return {QStringLiteral("Seed.pdf")}; }

    // --- the rows of the table ---
    void keepsAnEditRenamedRightAfterItsClose();
    void sendsAnEditMadeWhileTheFirstUploadRuns();
    void sendsAnEditMadeOnceTheFirstUploadEnded();
    void uploadsNewFilesNeverWritten();
    void keepsANewFileRenamedTwiceAroundItsUpload();
    void uploadsALargeFile();
    void uploadsALargeFileResumablyWhereOneRequestIsRefused();
    void uploadsALargeFileInAFolderThroughASession();
    void keepsTheNamesOfNewFilesOfOneNameInTwoFolders();
    void keepsANewFileUnlinkedWhileOpenUntilItsClose();
    void keepsAnUploadedFileUnlinkedWhileOpenUntilItsClose();
    void usesADescriptorOfAnUnlinkedFile(int fd, const QByteArray &first, const QByteArray &more);
    void keepsAnUploadedFileOnceOnDisk();

protected:
    // --- the volume, from a worker thread ---
    volumefs::Outcome readVolume(const QString &relative)
    {
        return onVolume([path = volume(relative)] { return volumefs::read(path); });
    }
    int writeVolume(const QString &relative, const QByteArray &bytes)
    {
        return onVolume([path = volume(relative), bytes] { return volumefs::write(path, bytes); });
    }
    int renameVolume(const QString &from, const QString &to)
    {
        return onVolume([source = volume(from), destination = volume(to)] { return volumefs::rename(source, destination); });
    }
    int mkdirVolume(const QString &relative)
    {
        return onVolume([path = volume(relative)] { return volumefs::mkdir(path); });
    }
    tarndiskwrite::Opened openVolume(const QString &relative, int flags)
    {
        return onVolume([path = volume(relative), flags] { return tarndiskwrite::openAt(path, flags); });
    }
    volumefs::Outcome readOpen(int fd, qint64 offset, qint64 size)
    {
        return onVolume([=] { return tarndiskwrite::readAt(fd, offset, size); });
    }
    tarndiskwrite::Written writeOpen(int fd, const QByteArray &bytes, qint64 offset)
    {
        return onVolume([=] { return tarndiskwrite::writeAt(fd, bytes, offset); });
    }
    int truncateOpen(int fd, qint64 size)
    {
        return onVolume([=] { return tarndiskwrite::truncateAt(fd, size); });
    }
    tarndiskwrite::Status statusOpen(int fd)
    {
        return onVolume([=] { return tarndiskwrite::statusOf(fd); });
    }
    int closeOpen(int fd)
    {
        return onVolume([=] { return tarndiskwrite::closeAt(fd); });
    }
    // "mkdir My Folders/<name>", once the service holds the folder: its
    // identifier (empty, with a failure, when it never did).
    QString makeFolder(const QString &name)
    {
        EXPECT_EQ(mkdirVolume(tarndiskwrite::myFolders + QLatin1Char('/') + name), 0) << name.toStdString();
        const bool made = spinUntil([&] {
            const QList<const DocsItem *> items = itemsTitled(name);
            return items.size() == 1 && items.first()->isFolder();
        });
        EXPECT_TRUE(made) << "the service never held the folder " << name.toStdString() << ": " << describeItems(name);
        return made ? itemsTitled(name).first()->resourceId : QString();
    }

    // --- the service's side ---
    // The requests that change the account, from `from` on, one line each.
    std::string changesSince(qsizetype from) const
    {
        static const QStringList routes = {QStringLiteral("put"),    QStringLiteral("delete"), QStringLiteral("folders"),
                                           QStringLiteral("batch"),  QStringLiteral("upload"), QStringLiteral("resumable")};
        QStringList out;
        const QList<DocsService::RecordedRequest> all = server.requests();
        for (qsizetype i = from; i < all.size(); ++i) {
            const DocsService::RecordedRequest &r = all[i];
            if (routes.contains(r.route))
                // In one pass: an address may hold "%3A" of its own.
                out.append(QStringLiteral("%1 %2 %3 -> %4 (%5 bytes sent)")
                               .arg(r.route, QString::fromLatin1(r.method), r.path, QString::number(r.status), QString::number(r.bodySize)));
        }
        return tarndiskwrite::joined(out);
    }
    // The live items of the title: identifier, size and folders of each.
    std::string describeItems(const QString &title)
    {
        QStringList out;
        for (const DocsItem *item : itemsTitled(title))
            out.append(QStringLiteral("%1 (%2 bytes, in %3)").arg(item->resourceId).arg(item->content.size).arg(item->parents.join(QLatin1Char(','))));
        return std::to_string(out.size()) + " item(s) titled \"" + title.toStdString() + "\": " + tarndiskwrite::joined(out);
    }
    // The service holds exactly one live item of the title, with the bytes
    // (and in the folder, when one is given).
    bool holdsOnly(const QString &title, const QByteArray &bytes, const QString &folderID = QString())
    {
        const QList<const DocsItem *> items = itemsTitled(title);
        return items.size() == 1 && (folderID.isEmpty() || items.first()->parents.contains(folderID))
            && server.store().read(items.first()->content) == bytes;
    }
    bool waitUntilHoldsOnly(const QString &title, const QByteArray &bytes, const QString &folderID = QString(),
                            int msec = tarndiskwrite::serviceMsec)
    {
        return spinUntil([&] { return holdsOnly(title, bytes, folderID); }, msec);
    }
    // The identifier of the one live item of the title once the helper has
    // taken its upload in (its library file is there); empty, with a
    // failure, when it never did.
    QString waitUntilTakenIn(const QString &title, const QByteArray &bytes)
    {
        QString resourceID;
        const bool taken = spinUntil([&] {
            const QList<const DocsItem *> items = itemsTitled(title);
            resourceID = items.size() == 1 ? items.first()->resourceId : QString();
            return !resourceID.isEmpty() && server.store().read(items.first()->content) == bytes && !libraryFileOf(resourceID, title).isEmpty();
        }, tarndiskwrite::serviceMsec);
        EXPECT_TRUE(taken) << "the upload of \"" << title.toStdString() << "\" never ended in the library: " << serviceSide(title, bytes);
        return taken ? resourceID : QString();
    }
    // What the service holds of the title, against what it should.
    std::string serviceSide(const QString &title, const QByteArray &expected)
    {
        std::string text = describeItems(title);
        for (const DocsItem *item : itemsTitled(title))
            text += "; " + item->resourceId.toStdString() + ": " + tarndiskwrite::difference(server.store().read(item->content), expected);
        return text;
    }

    // --- the helper's disk ---
    // The files in "Unsent uploads".
    QStringList unsentUploads() const { return QDir(unsentUploadsPath()).entryList(QDir::Files | QDir::Hidden); }
    // The files of the helper's home holding exactly these bytes (the volume left out).
    QStringList localCopiesOf(const QByteArray &bytes)
    {
        return onVolume([home = helperHome(), mount = mountPath(), bytes] { return tarndiskwrite::filesHolding(home, mount, bytes); });
    }
    QString libraryPath() const { return helperDataHome() + QStringLiteral("/Quenlo/Cordwyn/") + email; }

    // --- the random run ---
    void runRandomOperations(quint32 seed, quint32 operations);
};

// --- the table ---------------------------------------------------------------

namespace tarndiskwrite {

// One row: what a program did on the volume, and what must come of it.
struct WriteRow {
    const char *name;
    void (TarndiskWriteTest::*run)();
};

void PrintTo(const WriteRow &row, std::ostream *out)
{
    *out << row.name;
}

} // namespace tarndiskwrite

class TarndiskWriteTableTest : public TarndiskWriteTest, public ::testing::WithParamInterface<tarndiskwrite::WriteRow> {};

TEST_P(TarndiskWriteTableTest, KeepsWhatWasClosed)
{
    (this->*GetParam().run)();
}

INSTANTIATE_TEST_SUITE_P(
    Rows, TarndiskWriteTableTest,
    ::testing::Values(
        tarndiskwrite::WriteRow {"EditRenamedRightAfterItsClose", &TarndiskWriteTest::keepsAnEditRenamedRightAfterItsClose},
        tarndiskwrite::WriteRow {"EditMadeWhileTheFirstUploadRuns", &TarndiskWriteTest::sendsAnEditMadeWhileTheFirstUploadRuns},
        tarndiskwrite::WriteRow {"EditMadeOnceTheFirstUploadEnded", &TarndiskWriteTest::sendsAnEditMadeOnceTheFirstUploadEnded},
        tarndiskwrite::WriteRow {"NewFilesNeverWritten", &TarndiskWriteTest::uploadsNewFilesNeverWritten},
        tarndiskwrite::WriteRow {"NewFileRenamedTwiceAroundItsUpload", &TarndiskWriteTest::keepsANewFileRenamedTwiceAroundItsUpload},
        tarndiskwrite::WriteRow {"LargeFile", &TarndiskWriteTest::uploadsALargeFile},
        tarndiskwrite::WriteRow {"LargeFileWhereOneRequestIsRefused", &TarndiskWriteTest::uploadsALargeFileResumablyWhereOneRequestIsRefused},
        tarndiskwrite::WriteRow {"LargeFileInAFolder", &TarndiskWriteTest::uploadsALargeFileInAFolderThroughASession},
        tarndiskwrite::WriteRow {"NewFilesOfOneNameInTwoFolders", &TarndiskWriteTest::keepsTheNamesOfNewFilesOfOneNameInTwoFolders},
        tarndiskwrite::WriteRow {"NewFileUnlinkedWhileOpen", &TarndiskWriteTest::keepsANewFileUnlinkedWhileOpenUntilItsClose},
        tarndiskwrite::WriteRow {"UploadedFileUnlinkedWhileOpen", &TarndiskWriteTest::keepsAnUploadedFileUnlinkedWhileOpenUntilItsClose},
        tarndiskwrite::WriteRow {"UploadedFileKeptOnceOnDisk", &TarndiskWriteTest::keepsAnUploadedFileOnceOnDisk}),
    [](const ::testing::TestParamInfo<tarndiskwrite::WriteRow> &info) { return std::string(info.param.name); });

// A file written, uploaded, then edited (truncated and written anew), closed
// and renamed in its folder at once, as editors save: the new name reads the
// edit, the old one is gone; the service ends with the edit under the new
// name, in "All Items" and in a folder of "My Folders" alike.
void TarndiskWriteTest::keepsAnEditRenamedRightAfterItsClose()
{
    const QString folderID = makeFolder(QStringLiteral("E1"));
    ASSERT_FALSE(folderID.isEmpty());
    struct Place {
        QString folder;
        QString folderID;
        QString first;
        QString renamed;
        QByteArray before;
        QByteArray after;
    };
    QList<Place> places;
    for (const auto &[folder, id, tag] : {std::tuple {tarndiskwrite::allItems, QString(), QStringLiteral("top")},
                                          std::tuple {tarndiskwrite::myFolders + QStringLiteral("/E1"), folderID, QStringLiteral("filed")}}) {
        const QString first = QStringLiteral("edited-%1.bin").arg(tag);
        const QString renamed = QStringLiteral("edited-%1 renamed.bin").arg(tag);
        places.append({folder, id, first, renamed, tarndiskwrite::bytesTagged(qPrintable(first), 7000),
                       tarndiskwrite::bytesTagged(qPrintable(renamed), 5000)});
    }
    for (const Place &place : places)
        ASSERT_EQ(writeVolume(place.folder + QLatin1Char('/') + place.first, place.before), 0) << place.folder.toStdString();
    for (const Place &place : places)
        ASSERT_FALSE(waitUntilTakenIn(place.first, place.before).isEmpty()) << place.folder.toStdString();

    for (const Place &place : places) {
        SCOPED_TRACE(place.folder.toStdString());
        ASSERT_EQ(onVolume([path = volume(place.folder + QLatin1Char('/') + place.first), bytes = place.after] {
                      return volumefs::write(path, bytes, O_WRONLY | O_TRUNC);
                  }),
                  0);
        EXPECT_EQ(renameVolume(place.folder + QLatin1Char('/') + place.first, place.folder + QLatin1Char('/') + place.renamed), 0);
        const volumefs::Outcome read = readVolume(place.folder + QLatin1Char('/') + place.renamed);
        EXPECT_EQ(read.error, 0) << tarndiskwrite::errnoText(read.error);
        EXPECT_TRUE(read.bytes == place.after) << tarndiskwrite::difference(read.bytes, place.after);
        EXPECT_EQ(readVolume(place.folder + QLatin1Char('/') + place.first).error, ENOENT);
    }
    const bool held = spinUntil([&] {
        return std::all_of(places.cbegin(), places.cend(), [&](const Place &place) {
            return holdsOnly(place.renamed, place.after, place.folderID) && itemsTitled(place.first).isEmpty();
        });
    }, tarndiskwrite::serviceMsec);
    EXPECT_TRUE(held);
    for (const Place &place : places) {
        SCOPED_TRACE(place.folder.toStdString());
        EXPECT_TRUE(holdsOnly(place.renamed, place.after, place.folderID)) << serviceSide(place.renamed, place.after);
        EXPECT_TRUE(itemsTitled(place.first).isEmpty()) << describeItems(place.first);
        const volumefs::Outcome again = readVolume(place.folder + QLatin1Char('/') + place.renamed);
        EXPECT_TRUE(again.bytes == place.after) << "in the end: " << tarndiskwrite::errnoText(again.error) << ", "
                                                << tarndiskwrite::difference(again.bytes, place.after);
    }
}

// A new file closed, then edited and closed again while its first upload is
// under way (the service answers it late): the edit is sent after it, and the
// service ends with the edit.
void TarndiskWriteTest::sendsAnEditMadeWhileTheFirstUploadRuns()
{
    for (const char *route : {"upload", "resumable"})
        server.faults().setDelay(QString::fromLatin1(route), 3000);
    const QString path = tarndiskwrite::allItems + QStringLiteral("/edited while sent.bin");
    const QByteArray first = tarndiskwrite::bytesTagged("first while sent", 6000);
    const QByteArray second = tarndiskwrite::bytesTagged("second while sent", 4000);
    const qsizetype before = mark();
    ASSERT_EQ(writeVolume(path, first), 0);
    ASSERT_TRUE(spinUntil([&] { return !uploadsStarted(before).isEmpty(); })) << "the new file was never sent";
    ASSERT_EQ(onVolume([path = volume(path), second] { return volumefs::write(path, second, O_WRONLY | O_TRUNC); }), 0);

    const volumefs::Outcome read = readVolume(path);
    EXPECT_EQ(read.error, 0) << tarndiskwrite::errnoText(read.error);
    EXPECT_TRUE(read.bytes == second) << tarndiskwrite::difference(read.bytes, second);
    EXPECT_TRUE(waitUntilHoldsOnly(QStringLiteral("edited while sent.bin"), second))
        << serviceSide(QStringLiteral("edited while sent.bin"), second) << "; requests: " << changesSince(before);
    EXPECT_TRUE(unsentUploads().isEmpty()) << tarndiskwrite::joined(unsentUploads());
}

// A new file closed, uploaded, then edited and closed again: the edit is sent.
void TarndiskWriteTest::sendsAnEditMadeOnceTheFirstUploadEnded()
{
    const QString title = QStringLiteral("edited once sent.bin");
    const QString path = tarndiskwrite::allItems + QLatin1Char('/') + title;
    const QByteArray first = tarndiskwrite::bytesTagged("first once sent", 6000);
    const QByteArray second = tarndiskwrite::bytesTagged("second once sent", 9000);
    ASSERT_EQ(writeVolume(path, first), 0);
    ASSERT_FALSE(waitUntilTakenIn(title, first).isEmpty());
    const qsizetype before = mark();
    ASSERT_EQ(onVolume([path = volume(path), second] { return volumefs::write(path, second, O_WRONLY | O_TRUNC); }), 0);

    const volumefs::Outcome read = readVolume(path);
    EXPECT_EQ(read.error, 0) << tarndiskwrite::errnoText(read.error);
    EXPECT_TRUE(read.bytes == second) << tarndiskwrite::difference(read.bytes, second);
    EXPECT_TRUE(waitUntilHoldsOnly(title, second)) << serviceSide(title, second) << "; requests: " << changesSince(before);
}

// New files closed without a write reach the service all the same: "touch"
// (empty), sized by ftruncate alone or by truncate on the path (zeros), in a
// group and in a folder.
void TarndiskWriteTest::uploadsNewFilesNeverWritten()
{
    const QString folderID = makeFolder(QStringLiteral("F4"));
    ASSERT_FALSE(folderID.isEmpty());
    struct Unwritten {
        QString folder;
        QString folderID;
        QString name;
        qint64 size;
        std::function<int(const QString &path, qint64 size)> make;
    };
    const auto touch = [](const QString &path, qint64) { return volumefs::touch(path); };
    const auto sizeOpen = [](const QString &path, qint64 size) {
        const tarndiskwrite::Opened opened = tarndiskwrite::openAt(path, O_RDWR | O_CREAT | O_EXCL);
        if (opened.error)
            return opened.error;
        const int error = tarndiskwrite::truncateAt(opened.fd, size);
        const int closed = tarndiskwrite::closeAt(opened.fd);
        return error ? error : closed;
    };
    const auto sizePath = [](const QString &path, qint64 size) {
        if (const int error = volumefs::touch(path))
            return error;
        return volumefs::result(::truncate(volumefs::native(path).constData(), off_t(size)));
    };
    const QString filed = tarndiskwrite::myFolders + QStringLiteral("/F4");
    const QList<Unwritten> files = {{tarndiskwrite::allItems, QString(), QStringLiteral("touched.bin"), 0, touch},
                                    {tarndiskwrite::allItems, QString(), QStringLiteral("sized open.bin"), 5000, sizeOpen},
                                    {tarndiskwrite::allItems, QString(), QStringLiteral("sized by path.bin"), 3000, sizePath},
                                    {filed, folderID, QStringLiteral("touched in folder.bin"), 0, touch},
                                    {filed, folderID, QStringLiteral("sized in folder.bin"), 4096, sizeOpen}};
    for (const Unwritten &file : files) {
        const int error = onVolume([path = volume(file.folder + QLatin1Char('/') + file.name), make = file.make, size = file.size] {
            return make(path, size);
        });
        EXPECT_EQ(error, 0) << file.name.toStdString() << ": " << tarndiskwrite::errnoText(error);
    }
    for (const Unwritten &file : files) {
        const QByteArray zeros(file.size, '\0');
        const volumefs::Outcome read = readVolume(file.folder + QLatin1Char('/') + file.name);
        EXPECT_EQ(read.error, 0) << file.name.toStdString() << ": " << tarndiskwrite::errnoText(read.error);
        EXPECT_TRUE(read.bytes == zeros) << file.name.toStdString() << ": " << tarndiskwrite::difference(read.bytes, zeros);
    }
    const auto held = [&](const Unwritten &file) { return holdsOnly(file.name, QByteArray(file.size, '\0'), file.folderID); };
    EXPECT_TRUE(spinUntil([&] { return std::all_of(files.cbegin(), files.cend(), held); }, tarndiskwrite::serviceMsec));
    for (const Unwritten &file : files)
        EXPECT_TRUE(held(file)) << serviceSide(file.name, QByteArray(file.size, '\0'));
}

// A new file renamed before its upload starts and again while it runs: both
// renames answer 0; the last name is listed, reads the content and is the
// one the service ends with; no other name stays, none comes back.
void TarndiskWriteTest::keepsANewFileRenamedTwiceAroundItsUpload()
{
    for (const char *route : {"upload", "resumable"})
        server.faults().setDelay(QString::fromLatin1(route), 3000);
    const QString first = QStringLiteral("twice a.bin");
    const QString second = QStringLiteral("twice b.bin");
    const QString last = QStringLiteral("twice c.bin");
    const QByteArray bytes = tarndiskwrite::bytesTagged("renamed twice", 8000);
    const QString folder = tarndiskwrite::allItems + QLatin1Char('/');
    const qsizetype before = mark();
    ASSERT_EQ(writeVolume(folder + first, bytes), 0);
    // Well within the delay before its upload.
    EXPECT_EQ(renameVolume(folder + first, folder + second), 0);
    ASSERT_TRUE(spinUntil([&] { return !uploadsStarted(before).isEmpty(); })) << "the new file was never sent";
    EXPECT_EQ(renameVolume(folder + second, folder + last), 0);

    const auto onlyTheLastName = [&](const QStringList &names) {
        return names.contains(last) && !names.contains(first) && !names.contains(second);
    };
    EXPECT_TRUE(onlyTheLastName(listVolume(tarndiskwrite::allItems))) << tarndiskwrite::joined(lastListing());
    const volumefs::Outcome read = readVolume(folder + last);
    EXPECT_EQ(read.error, 0) << tarndiskwrite::errnoText(read.error);
    EXPECT_TRUE(read.bytes == bytes) << tarndiskwrite::difference(read.bytes, bytes);

    EXPECT_TRUE(waitUntilHoldsOnly(last, bytes)) << serviceSide(last, bytes) << "; requests: " << changesSince(before);
    EXPECT_TRUE(itemsTitled(first).isEmpty()) << describeItems(first);
    EXPECT_TRUE(itemsTitled(second).isEmpty()) << describeItems(second);
    EXPECT_TRUE(unsentUploads().isEmpty()) << tarndiskwrite::joined(unsentUploads());
    // Nothing takes the name back later.
    waitPastUploadDelay();
    EXPECT_TRUE(onlyTheLastName(listVolume(tarndiskwrite::allItems))) << tarndiskwrite::joined(lastListing());
    EXPECT_TRUE(holdsOnly(last, bytes)) << serviceSide(last, bytes);
}

// A file larger than an upload chunk (10,000,000 bytes) written and closed:
// on the service with its bytes, still listed, never in "Unsent uploads".
void TarndiskWriteTest::uploadsALargeFile()
{
    const QString title = QStringLiteral("large.bin");
    const QByteArray bytes = tarndiskwrite::bytesTagged("large", 12 * 1000 * 1000);
    ASSERT_EQ(writeVolume(tarndiskwrite::allItems + QLatin1Char('/') + title, bytes), 0);
    EXPECT_TRUE(waitUntilHoldsOnly(title, bytes)) << serviceSide(title, bytes) << "; requests: " << changesSince(0);
    EXPECT_TRUE(unsentUploads().isEmpty()) << tarndiskwrite::joined(unsentUploads());
    EXPECT_TRUE(listVolume(tarndiskwrite::allItems).contains(title)) << tarndiskwrite::joined(lastListing());
    const volumefs::Outcome read = readVolume(tarndiskwrite::allItems + QLatin1Char('/') + title);
    EXPECT_EQ(read.error, 0) << tarndiskwrite::errnoText(read.error);
    EXPECT_TRUE(read.bytes == bytes) << tarndiskwrite::difference(read.bytes, bytes);
}

// The same where the service refuses to take the file in one request (413,
// as it does past its request limit): it is sent in a resumable session, not
// dropped into "Unsent uploads".
void TarndiskWriteTest::uploadsALargeFileResumablyWhereOneRequestIsRefused()
{
    server.faults().setForcedStatus(QStringLiteral("upload"), 413, QStringLiteral("Request entity too large: file limit 10000000"));
    const QString title = QStringLiteral("large in pieces.bin");
    const QByteArray bytes = tarndiskwrite::bytesTagged("large in pieces", 12 * 1000 * 1000);
    ASSERT_EQ(writeVolume(tarndiskwrite::allItems + QLatin1Char('/') + title, bytes), 0);
    EXPECT_TRUE(waitUntilHoldsOnly(title, bytes)) << serviceSide(title, bytes) << "; requests: " << changesSince(0);
    EXPECT_FALSE(requestsOf(QStringLiteral("resumable")).isEmpty()) << changesSince(0);
    EXPECT_TRUE(unsentUploads().isEmpty()) << tarndiskwrite::joined(unsentUploads());
    EXPECT_TRUE(listVolume(tarndiskwrite::allItems).contains(title)) << tarndiskwrite::joined(lastListing());
}

// The same inside a folder of "My Folders", resumable uploads off as the
// helper has them by default: a file larger than one request may carry
// (10,000,000 bytes) goes through the folder's upload session, never as one
// request, and lands in the folder.
void TarndiskWriteTest::uploadsALargeFileInAFolderThroughASession()
{
    const QString folderID = makeFolder(QStringLiteral("L5"));
    ASSERT_FALSE(folderID.isEmpty());
    server.faults().setForcedStatus(QStringLiteral("upload"), 413, QStringLiteral("Request entity too large: file limit 10000000"));
    const QString title = QStringLiteral("large in folder.bin");
    const QByteArray bytes = tarndiskwrite::bytesTagged("large in folder", 12 * 1000 * 1000);
    const qsizetype before = mark();
    ASSERT_EQ(writeVolume(tarndiskwrite::myFolders + QStringLiteral("/L5/") + title, bytes), 0);
    EXPECT_TRUE(waitUntilHoldsOnly(title, bytes, folderID)) << serviceSide(title, bytes) << "; requests: " << changesSince(before);
    EXPECT_TRUE(requestsOf(QStringLiteral("upload")).isEmpty()) << changesSince(before);
    EXPECT_TRUE(unsentUploads().isEmpty()) << tarndiskwrite::joined(unsentUploads());
    EXPECT_EQ(listVolume(tarndiskwrite::myFolders + QStringLiteral("/L5")), QStringList {title});
}

// Two new files of one name in two folders: each is listed under that name
// in its folder until it is uploaded, and the service holds both under that
// name, each in its folder with its bytes. The volume shows one name per
// document, so then one of them is told apart by a number, in its folder
// too, and reads its own bytes there.
void TarndiskWriteTest::keepsTheNamesOfNewFilesOfOneNameInTwoFolders()
{
    const QString name = QStringLiteral("same.bin");
    struct Copy {
        QString folder;
        QString folderID;
        QByteArray bytes;
    };
    QList<Copy> copies;
    for (const QString &folder : {QStringLiteral("A8"), QStringLiteral("B8")}) {
        const QString folderID = makeFolder(folder);
        ASSERT_FALSE(folderID.isEmpty());
        copies.append({tarndiskwrite::myFolders + QLatin1Char('/') + folder, folderID, tarndiskwrite::bytesTagged(qPrintable(folder), 3000)});
    }
    for (const Copy &copy : copies)
        ASSERT_EQ(writeVolume(copy.folder + QLatin1Char('/') + name, copy.bytes), 0) << copy.folder.toStdString();
    for (const Copy &copy : copies)
        EXPECT_EQ(listVolume(copy.folder), QStringList {name}) << copy.folder.toStdString();

    const auto bothHeld = [&] {
        const QList<const DocsItem *> items = itemsTitled(name);
        return items.size() == 2 && std::all_of(copies.cbegin(), copies.cend(), [&](const Copy &copy) {
                   return std::any_of(items.cbegin(), items.cend(), [&](const DocsItem *item) {
                       return item->parents.contains(copy.folderID) && server.store().read(item->content) == copy.bytes;
                   });
               });
    };
    EXPECT_TRUE(spinUntil(bothHeld, tarndiskwrite::serviceMsec)) << describeItems(name) << "; " << describeItems(QStringLiteral("same (2).bin"));
    const QString numbered = QStringLiteral("same (2).bin");
    const auto settled = [&] {
        QStringList shown;
        for (const Copy &copy : copies) {
            const volumefs::Outcome listed = onVolume([path = volume(copy.folder)] { return volumefs::list(path); });
            if (listed.error || listed.names.size() != 1)
                return false;
            shown.append(listed.names.first());
        }
        shown.sort();
        return shown == QStringList {numbered, name};
    };
    EXPECT_TRUE(spinUntil(settled, tarndiskwrite::serviceMsec));
    for (const Copy &copy : copies) {
        SCOPED_TRACE(copy.folder.toStdString());
        const QStringList listed = listVolume(copy.folder);
        ASSERT_EQ(listed.size(), 1);
        const volumefs::Outcome read = readVolume(copy.folder + QLatin1Char('/') + listed.first());
        EXPECT_EQ(read.error, 0) << tarndiskwrite::errnoText(read.error);
        EXPECT_TRUE(read.bytes == copy.bytes) << tarndiskwrite::difference(read.bytes, copy.bytes);
    }
}

// fstat, pread and pwrite on the descriptor of a file unlinked while open,
// which holds `first`: its size and bytes, then `more` written after them.
void TarndiskWriteTest::usesADescriptorOfAnUnlinkedFile(int fd, const QByteArray &first, const QByteArray &more)
{
    const tarndiskwrite::Status status = statusOpen(fd);
    EXPECT_EQ(status.error, 0) << "fstat: " << tarndiskwrite::errnoText(status.error);
    EXPECT_EQ(status.size, first.size());
    const volumefs::Outcome read = readOpen(fd, 0, 1 << 20);
    EXPECT_EQ(read.error, 0) << "pread: " << tarndiskwrite::errnoText(read.error);
    EXPECT_TRUE(read.bytes == first) << tarndiskwrite::difference(read.bytes, first);
    const tarndiskwrite::Written written = writeOpen(fd, more, first.size());
    EXPECT_EQ(written.error, 0) << "pwrite: " << tarndiskwrite::errnoText(written.error);
    const volumefs::Outcome reread = readOpen(fd, 0, 1 << 20);
    EXPECT_EQ(reread.error, 0) << "pread: " << tarndiskwrite::errnoText(reread.error);
    EXPECT_TRUE(reread.bytes == first + more) << tarndiskwrite::difference(reread.bytes, first + more);
}

// A new file unlinked while a program holds it open: fstat, pread, pwrite
// and ftruncate keep working until the program closes it, and the close
// answers 0; nothing of it reaches the service.
void TarndiskWriteTest::keepsANewFileUnlinkedWhileOpenUntilItsClose()
{
    const QString title = QStringLiteral("unlinked new.bin");
    const QString path = tarndiskwrite::allItems + QLatin1Char('/') + title;
    const QByteArray first = tarndiskwrite::bytesTagged("unlinked new", 5000);
    const QByteArray more = tarndiskwrite::bytesTagged("unlinked new, more", 3000);
    const tarndiskwrite::Opened opened = openVolume(path, O_RDWR | O_CREAT | O_EXCL);
    ASSERT_EQ(opened.error, 0) << tarndiskwrite::errnoText(opened.error);
    const int fd = opened.fd;
    EXPECT_EQ(writeOpen(fd, first, 0).error, 0);
    EXPECT_EQ(unlinkVolume(path), 0);
    EXPECT_FALSE(listVolume(tarndiskwrite::allItems).contains(title)) << tarndiskwrite::joined(lastListing());

    usesADescriptorOfAnUnlinkedFile(fd, first, more);
    EXPECT_EQ(truncateOpen(fd, 100), 0);
    EXPECT_EQ(statusOpen(fd).size, 100);
    EXPECT_EQ(closeOpen(fd), 0);

    // Gone for good: nothing of it reaches the service.
    waitPastUploadDelay();
    EXPECT_TRUE(itemsTitled(title).isEmpty()) << describeItems(title);
    EXPECT_FALSE(listVolume(tarndiskwrite::allItems).contains(title)) << tarndiskwrite::joined(lastListing());
}

// The same with a file already uploaded: its removal deletes it on the
// service, and the writes after it never bring it back.
void TarndiskWriteTest::keepsAnUploadedFileUnlinkedWhileOpenUntilItsClose()
{
    const QString title = QStringLiteral("unlinked uploaded.bin");
    const QString path = tarndiskwrite::allItems + QLatin1Char('/') + title;
    const QByteArray first = tarndiskwrite::bytesTagged("unlinked uploaded", 6000);
    const QByteArray more = tarndiskwrite::bytesTagged("unlinked uploaded, more", 2000);
    ASSERT_EQ(writeVolume(path, first), 0);
    const QString resourceID = waitUntilTakenIn(title, first);
    ASSERT_FALSE(resourceID.isEmpty());

    const tarndiskwrite::Opened opened = openVolume(path, O_RDWR);
    ASSERT_EQ(opened.error, 0) << tarndiskwrite::errnoText(opened.error);
    const int fd = opened.fd;
    const volumefs::Outcome head = readOpen(fd, 0, 100);
    EXPECT_TRUE(head.bytes == first.left(100)) << tarndiskwrite::difference(head.bytes, first.left(100));
    EXPECT_EQ(unlinkUnlessBusy(path), 0);

    usesADescriptorOfAnUnlinkedFile(fd, first, more);
    EXPECT_EQ(closeOpen(fd), 0);

    EXPECT_TRUE(waitForItem(resourceID, [](const DocsItem *item) { return item == nullptr; })) << describeItems(title);
    waitPastUploadDelay();
    EXPECT_TRUE(itemsTitled(title).isEmpty()) << describeItems(title);
    EXPECT_FALSE(listVolume(tarndiskwrite::allItems).contains(title)) << tarndiskwrite::joined(lastListing());
}

// Once a new file is uploaded its bytes are on disk once beside its library
// copy: the library holds them, the helper's scratch folders (below its
// run-time folder) no more.
void TarndiskWriteTest::keepsAnUploadedFileOnceOnDisk()
{
    const QString title = QStringLiteral("kept once.bin");
    const QByteArray bytes = tarndiskwrite::bytesTagged("kept once", 300 * 1024);
    ASSERT_EQ(writeVolume(tarndiskwrite::allItems + QLatin1Char('/') + title, bytes), 0);
    ASSERT_TRUE(waitUntilHoldsOnly(title, bytes)) << serviceSide(title, bytes);
    QStringList copies;
    const auto inLibrary = [&] { return !copies.filter(libraryPath() + QLatin1Char('/')).isEmpty(); };
    const auto inScratch = [&] { return !copies.filter(helperRuntimePath() + QLatin1Char('/')).isEmpty(); };
    const bool once = spinUntil([&] {
        copies = localCopiesOf(bytes);
        return inLibrary() && !inScratch();
    });
    EXPECT_TRUE(once) << (inLibrary() ? "" : "no library copy; ") << (inScratch() ? "a scratch copy stays; " : "") << copies.size()
                      << " copies: " << tarndiskwrite::joined(copies);
}

// --- beyond the table ---------------------------------------------------------

// A write past what the account takes for the file fails with EFBIG at once,
// not a close that answers success and a file that vanishes later: the file
// keeps what was written before and reaches the service with it.
class TarndiskSmallAccountWriteTest : public TarndiskWriteTest {
public:
    static constexpr qint64 kLimit = 11 * 1000 * 1000;
    void addAccountDocuments() override
    {
        TarndiskWriteTest::addAccountDocuments();
        for (const char *kind : {"file", "pdf"})
            server.setMaxUploadSize(email, QString::fromLatin1(kind), kLimit);
    }
};

TEST_F(TarndiskSmallAccountWriteTest, RefusesAWriteBeyondWhatTheAccountTakes)
{
    const QString title = QStringLiteral("too large.bin");
    const QString path = tarndiskwrite::allItems + QLatin1Char('/') + title;
    const QByteArray bytes = tarndiskwrite::bytesTagged("too large", 12 * 1000 * 1000);
    const tarndiskwrite::Opened opened = openVolume(path, O_WRONLY | O_CREAT | O_EXCL);
    ASSERT_EQ(opened.error, 0) << tarndiskwrite::errnoText(opened.error);
    qint64 written = 0;
    int error = 0;
    constexpr qint64 piece = 1 << 20;
    while (written < bytes.size() && error == 0) {
        const tarndiskwrite::Written put = writeOpen(opened.fd, bytes.mid(written, piece), written);
        written += put.count;
        error = put.error;
    }
    EXPECT_EQ(error, EFBIG) << "after " << written << " bytes: " << tarndiskwrite::errnoText(error);
    EXPECT_LE(written, kLimit);
    EXPECT_EQ(closeOpen(opened.fd), 0);

    const volumefs::Outcome read = readVolume(path);
    EXPECT_EQ(read.error, 0) << tarndiskwrite::errnoText(read.error);
    EXPECT_TRUE(read.bytes == bytes.left(written)) << tarndiskwrite::difference(read.bytes, bytes.left(written));
    EXPECT_TRUE(waitUntilHoldsOnly(title, bytes.left(written))) << serviceSide(title, bytes.left(written)) << "; " << changesSince(0);
    EXPECT_TRUE(unsentUploads().isEmpty()) << tarndiskwrite::joined(unsentUploads());
}

// The helper killed (SIGKILL) right after new files were closed, before
// their uploads started, then started again with the same home: each file
// reaches the service with its bytes, or is kept in "Unsent uploads" with a
// notice to the user. Never lost.
// fsync and fdatasync of a file being written answer once what was written
// is on the helper's disk: a new file on its way to the service and a
// scratch file alike. The new file's content reaches the service as any.
TEST_F(TarndiskWriteTest, SynchronizesFilesBeingWritten)
{
    const QString title = QStringLiteral("synced.bin");
    const QByteArray bytes = tarndiskwrite::bytesTagged("synced", 70000);
    for (const QString &name : {title, QStringLiteral(".synced scratch")}) {
        SCOPED_TRACE(name.toStdString());
        const tarndiskwrite::Opened opened = openVolume(tarndiskwrite::allItems + QLatin1Char('/') + name, O_RDWR | O_CREAT | O_TRUNC);
        ASSERT_EQ(opened.error, 0) << tarndiskwrite::errnoText(opened.error);
        EXPECT_EQ(writeOpen(opened.fd, bytes, 0).error, 0);
        EXPECT_EQ(onVolume([fd = opened.fd] { return volumefs::result(::fsync(fd)); }), 0);
        EXPECT_EQ(writeOpen(opened.fd, "more", bytes.size()).error, 0);
        EXPECT_EQ(onVolume([fd = opened.fd] { return volumefs::result(::fdatasync(fd)); }), 0);
        EXPECT_EQ(closeOpen(opened.fd), 0);
    }
    EXPECT_TRUE(waitUntilHoldsOnly(title, bytes + "more")) << serviceSide(title, bytes + "more");
}

TEST_F(TarndiskWriteTest, FindsFilesClosedBeforeACrashAfterTheRestart)
{
    serveNotifications();
    const QString folderID = makeFolder(QStringLiteral("K"));
    ASSERT_FALSE(folderID.isEmpty());
    struct Closed {
        QString folder;
        QString folderID;
        QString name;
        QByteArray bytes;
    };
    const QList<Closed> files = {
        {tarndiskwrite::allItems, QString(), QStringLiteral("closed before crash.bin"), tarndiskwrite::bytesTagged("crash", 200 * 1024)},
        {tarndiskwrite::myFolders + QStringLiteral("/K"), folderID, QStringLiteral("closed in folder before crash.bin"),
         tarndiskwrite::bytesTagged("crash in folder", 3000)}};
    const qsizetype before = mark();
    for (const Closed &file : files)
        ASSERT_EQ(writeVolume(file.folder + QLatin1Char('/') + file.name, file.bytes), 0) << file.name.toStdString();
    // Right after the closes, before the uploads that follow them have started.
    killHelper();
    ASSERT_FALSE(HasFatalFailure());
    const std::string beforeTheCrash = changesSince(before);

    startHelper();
    ASSERT_FALSE(HasFatalFailure());
    // Uploaded, or kept with a notice that names it.
    const auto found = [&](const Closed &file) {
        if (holdsOnly(file.name, file.bytes, file.folderID))
            return true;
        const bool kept = !tarndiskwrite::filesHolding(unsentUploadsPath(), QString(), file.bytes).isEmpty();
        const bool told = std::any_of(notifications().cbegin(), notifications().cend(),
                                      [&](const ReceivedNotification &notice) {
                                          // The body may be markup: its shown text names the file.
                                          return notice.body.contains(file.name) || shownTextOfMarkup(notice.body).contains(file.name);
                                      });
        return kept && told;
    };
    const bool all = spinUntil([&] { return std::all_of(files.cbegin(), files.cend(), found); }, tarndiskwrite::serviceMsec);
    EXPECT_TRUE(all);
    for (const Closed &file : files) {
        if (found(file))
            continue;
        ADD_FAILURE() << file.name.toStdString() << " was lost: " << serviceSide(file.name, file.bytes) << "; in \"Unsent uploads\": "
                      << tarndiskwrite::joined(unsentUploads()) << "; " << notifications().size()
                      << " notice(s); copies on disk: " << tarndiskwrite::joined(localCopiesOf(file.bytes))
                      << "; sent before the crash: " << beforeTheCrash;
    }
}

// The helper killed while a file is being sent: the service already holds
// it but its answer never came back. At the restart the account is seen to
// hold the file (same title in the same folder, same size and MD5): it is
// there once, on the service and in the volume, and neither kept in
// "Unsent uploads" nor reported as unsent. A file closed just before the
// crash, whose upload never started, is kept and reported.
TEST_F(TarndiskWriteTest, AFileTheServiceHeldWhenTheHelperCrashedIsThereOnce)
{
    serveNotifications();
    const QString folderID = makeFolder(QStringLiteral("C2"));
    ASSERT_FALSE(folderID.isEmpty());
    const QString folder = tarndiskwrite::myFolders + QStringLiteral("/C2");
    const QString sent = QStringLiteral("arrived before crash.bin");
    const QString unsent = QStringLiteral("queued at crash.bin");
    const QByteArray sentBytes = tarndiskwrite::bytesTagged("sent before crash", 40000);
    const QByteArray unsentBytes = tarndiskwrite::bytesTagged("not sent before crash", 30000);
    // The service takes the upload in and answers only much later.
    server.faults().setDelay(QStringLiteral("upload"), 120000);
    ASSERT_EQ(writeVolume(folder + QLatin1Char('/') + sent, sentBytes), 0);
    ASSERT_TRUE(spinUntil([&] { return holdsOnly(sent, sentBytes, folderID); }, tarndiskwrite::serviceMsec)) << serviceSide(sent, sentBytes);
    // Queued behind the first, which never ends.
    ASSERT_EQ(writeVolume(folder + QLatin1Char('/') + unsent, unsentBytes), 0);
    killHelper();
    ASSERT_FALSE(HasFatalFailure());
    server.faults().clear();

    startHelper();
    ASSERT_FALSE(HasFatalFailure());
    const auto told = [&](const QString &name) {
        return std::any_of(notifications().cbegin(), notifications().cend(), [&](const ReceivedNotification &notice) {
            return notice.body.contains(name) || shownTextOfMarkup(notice.body).contains(name);
        });
    };
    const auto keptAside = [&](const QByteArray &bytes) { return !tarndiskwrite::filesHolding(unsentUploadsPath(), QString(), bytes).isEmpty(); };
    EXPECT_TRUE(spinUntil([&] { return told(unsent) && keptAside(unsentBytes); }, tarndiskwrite::serviceMsec))
        << "the file never sent was not kept and reported; in \"Unsent uploads\": " << tarndiskwrite::joined(unsentUploads());
    EXPECT_FALSE(told(sent)) << notifications().size() << " notice(s)";
    EXPECT_FALSE(keptAside(sentBytes)) << tarndiskwrite::joined(unsentUploads());
    EXPECT_TRUE(holdsOnly(sent, sentBytes, folderID)) << serviceSide(sent, sentBytes);
    EXPECT_TRUE(waitForListing(folder, [&](const QStringList &names) { return names == QStringList {sent}; }))
        << tarndiskwrite::joined(lastListing());
    // Nothing of the crashed run stays in the helper's scratch folders.
    EXPECT_TRUE(tarndiskwrite::filesHolding(helperRuntimePath(), QString(), sentBytes).isEmpty());
}

// --- the random operations ------------------------------------------------------

void TarndiskWriteTest::runRandomOperations(quint32 seed, quint32 operations)
{
    using tarndiskwrite::RandomFile;
    const QString folderName = QStringLiteral("RW");
    const QString folderID = makeFolder(folderName);
    ASSERT_FALSE(folderID.isEmpty());

    std::vector<RandomFile> files;
    for (int i = 0; i < 8; ++i) {
        RandomFile file;
        file.folder = i < 4 ? tarndiskwrite::allItems : tarndiskwrite::myFolders + QLatin1Char('/') + folderName;
        file.tag = QStringLiteral("w%1").arg(i);
        file.name = file.tag + QStringLiteral(".bin");
        files.push_back(file);
    }
    std::mt19937 random(seed);
    const auto uniform = [&](qint64 low, qint64 high) { return std::uniform_int_distribution<qint64>(low, high)(random); };
    const auto randomBytes = [&](qint64 size) {
        QByteArray bytes(size, Qt::Uninitialized);
        for (qint64 i = 0; i < size; ++i)
            bytes[i] = char(random() & 0xff);
        return bytes;
    };
    std::vector<std::string> log;
    std::string failure;
    const auto note = [&](quint32 index, const RandomFile *file, const std::string &what) {
        log.push_back("#" + std::to_string(index) + (file ? " " + file->tag.toStdString() + " \"" + file->path().toStdString() + "\"" : std::string())
                      + " " + what);
    };
    const auto fail = [&](const std::string &what) { failure = what; };
    const auto replay = [&] {
        std::string text = "seed " + std::to_string(seed) + ", " + std::to_string(operations) + " operations (CORDWYN_WRITE_SEED="
            + std::to_string(seed) + " CORDWYN_WRITE_OPS=" + std::to_string(operations) + " runs it again); the operations:\n";
        for (const std::string &line : log)
            text += "  " + line + "\n";
        return text;
    };

    enum class Step { Create, Reopen, Write, Truncate, ReadOpen, Stat, Close, Rename, ReadClosed };
    for (quint32 index = 0; index < operations && failure.empty() && !HasFatalFailure(); ++index) {
        // Now and then the program does nothing for a while, so that uploads
        // (due a second after a close) start between and during its calls.
        if (uniform(0, 99) < 3) {
            const int idle = int(uniform(0, kUploadDelayMsec * 3 / 2));
            note(index, nullptr, "idle " + std::to_string(idle) + " ms");
            spinUntil([] { return false; }, idle);
            continue;
        }
        RandomFile &file = files[size_t(uniform(0, qint64(files.size()) - 1))];
        Step step;
        if (!file.created) {
            step = Step::Create;
        } else if (file.fd < 0) {
            const qint64 pick = uniform(0, 6);
            step = pick < 4 ? Step::Reopen : pick < 5 ? Step::Rename : Step::ReadClosed;
        } else {
            const qint64 pick = uniform(0, 15);
            step = pick < 6   ? Step::Write
                 : pick < 8   ? Step::Truncate
                 : pick < 11  ? Step::ReadOpen
                 : pick < 12  ? Step::Stat
                 : pick < 15  ? Step::Close
                              : Step::Rename;
        }
        const qint64 size = file.model.size();
        switch (step) {
        case Step::Create: {
            const tarndiskwrite::Opened opened = openVolume(file.path(), O_RDWR | O_CREAT | O_EXCL);
            note(index, &file, "create -> " + tarndiskwrite::errnoText(opened.error));
            if (opened.error)
                fail("create answered " + tarndiskwrite::errnoText(opened.error));
            file.fd = opened.fd;
            file.created = !opened.error;
            break;
        }
        case Step::Reopen: {
            const bool truncating = uniform(0, 3) == 0;
            const tarndiskwrite::Opened opened = openVolume(file.path(), O_RDWR | (truncating ? O_TRUNC : 0));
            note(index, &file, std::string(truncating ? "open O_TRUNC" : "open") + " -> " + tarndiskwrite::errnoText(opened.error));
            if (opened.error)
                fail("open answered " + tarndiskwrite::errnoText(opened.error));
            file.fd = opened.fd;
            if (truncating)
                file.model.clear();
            break;
        }
        case Step::Write: {
            const qint64 offset = uniform(0, size + 2048);
            const qint64 length = uniform(0, 9) == 0 ? uniform(16384, 131072) : uniform(1, 8192);
            const QByteArray bytes = randomBytes(length);
            const tarndiskwrite::Written written = writeOpen(file.fd, bytes, offset);
            note(index, &file, "pwrite " + std::to_string(length) + " at " + std::to_string(offset) + " (size " + std::to_string(size)
                                   + ") -> " + tarndiskwrite::errnoText(written.error));
            if (written.error || written.count != length)
                fail("pwrite answered " + tarndiskwrite::errnoText(written.error) + " after " + std::to_string(written.count) + " bytes");
            if (offset + length > size)
                file.model.append(QByteArray(offset + length - size, '\0'));
            std::memcpy(file.model.data() + offset, bytes.constData(), size_t(length));
            break;
        }
        case Step::Truncate: {
            const qint64 newSize = uniform(0, size + 8192);
            const int error = truncateOpen(file.fd, newSize);
            note(index, &file, "ftruncate to " + std::to_string(newSize) + " (size " + std::to_string(size) + ") -> " + tarndiskwrite::errnoText(error));
            if (error)
                fail("ftruncate answered " + tarndiskwrite::errnoText(error));
            if (newSize < size)
                file.model.truncate(newSize);
            else
                file.model.append(QByteArray(newSize - size, '\0'));
            break;
        }
        case Step::ReadOpen: {
            const qint64 offset = uniform(0, size + 64);
            const qint64 length = uniform(1, 16384);
            const QByteArray expected = offset >= size ? QByteArray() : file.model.mid(offset, length);
            const volumefs::Outcome read = readOpen(file.fd, offset, length);
            note(index, &file, "pread " + std::to_string(length) + " at " + std::to_string(offset) + " (size " + std::to_string(size) + ") -> "
                                   + tarndiskwrite::errnoText(read.error) + ", " + tarndiskwrite::difference(read.bytes, expected));
            if (read.error || read.bytes != expected)
                fail("pread of the open file: " + tarndiskwrite::errnoText(read.error) + ", " + tarndiskwrite::difference(read.bytes, expected));
            break;
        }
        case Step::Stat: {
            const tarndiskwrite::Status status = statusOpen(file.fd);
            note(index, &file, "fstat -> " + tarndiskwrite::errnoText(status.error) + ", size " + std::to_string(status.size) + " (model "
                                   + std::to_string(size) + ")");
            if (status.error || status.size != size)
                fail("fstat of the open file: " + tarndiskwrite::errnoText(status.error) + ", size " + std::to_string(status.size)
                     + " where the file holds " + std::to_string(size));
            break;
        }
        case Step::Close: {
            const int error = closeOpen(file.fd);
            note(index, &file, "close (size " + std::to_string(size) + ") -> " + tarndiskwrite::errnoText(error));
            if (error)
                fail("close answered " + tarndiskwrite::errnoText(error));
            file.fd = -1;
            break;
        }
        case Step::Rename: {
            const QString name = QStringLiteral("%1-r%2.bin").arg(file.tag).arg(++file.renames);
            const QString from = file.path();
            const int error = renameVolume(from, file.folder + QLatin1Char('/') + name);
            note(index, &file, "rename to \"" + name.toStdString() + "\"" + (file.fd >= 0 ? " while open" : "") + " -> " + tarndiskwrite::errnoText(error));
            if (error)
                fail("rename answered " + tarndiskwrite::errnoText(error));
            file.formerNames.append(file.name);
            file.name = name;
            break;
        }
        case Step::ReadClosed: {
            const volumefs::Outcome read = readVolume(file.path());
            note(index, &file, "read whole (size " + std::to_string(size) + ") -> " + tarndiskwrite::errnoText(read.error) + ", "
                                   + tarndiskwrite::difference(read.bytes, file.model));
            if (read.error || read.bytes != file.model)
                fail("read of the closed file: " + tarndiskwrite::errnoText(read.error) + ", " + tarndiskwrite::difference(read.bytes, file.model));
            break;
        }
        }
    }
    for (RandomFile &file : files) {
        if (file.fd < 0)
            continue;
        const int error = closeOpen(file.fd);
        note(operations, &file, "close at the end -> " + tarndiskwrite::errnoText(error));
        if (error && failure.empty())
            fail("the last close answered " + tarndiskwrite::errnoText(error));
        file.fd = -1;
    }
    if (!failure.empty()) {
        ADD_FAILURE() << "the volume answered wrongly: " << failure << "\n" << replay();
        return;
    }

    // Every file reads what it must through the volume, under its last name only.
    std::vector<std::string> wrong;
    for (const RandomFile &file : files) {
        if (!file.created)
            continue;
        const volumefs::Outcome read = readVolume(file.path());
        if (read.error || read.bytes != file.model)
            wrong.push_back(file.tag.toStdString() + " \"" + file.path().toStdString() + "\" reads " + tarndiskwrite::errnoText(read.error) + ", "
                            + tarndiskwrite::difference(read.bytes, file.model));
        const QStringList listed = listVolume(file.folder);
        for (const QString &former : file.formerNames) {
            if (listed.contains(former))
                wrong.push_back(file.tag.toStdString() + ": its former name \"" + former.toStdString() + "\" is still listed");
        }
        if (!listed.contains(file.name))
            wrong.push_back(file.tag.toStdString() + ": \"" + file.name.toStdString() + "\" is not listed in " + file.folder.toStdString());
    }
    // And the service ends with exactly one item of each, with its bytes, in its folder.
    const auto held = [&](const RandomFile &file) {
        if (!file.created)
            return true;
        const bool formerGone = std::all_of(file.formerNames.cbegin(), file.formerNames.cend(),
                                            [&](const QString &former) { return itemsTitled(former).isEmpty(); });
        return formerGone && holdsOnly(file.name, file.model, file.folder == tarndiskwrite::allItems ? QString() : folderID);
    };
    spinUntil([&] { return std::all_of(files.cbegin(), files.cend(), held); }, tarndiskwrite::serviceMsec);
    for (const RandomFile &file : files) {
        if (held(file))
            continue;
        std::string text = file.tag.toStdString() + " on the service: " + serviceSide(file.name, file.model);
        for (const QString &former : file.formerNames) {
            if (!itemsTitled(former).isEmpty())
                text += "; its former name: " + describeItems(former);
        }
        wrong.push_back(text);
    }
    if (!wrong.empty()) {
        std::string text;
        for (const std::string &line : wrong)
            text += "  " + line + "\n";
        ADD_FAILURE() << wrong.size() << " file(s) end wrong:\n" << text << "the unsent uploads: " << tarndiskwrite::joined(unsentUploads()) << "\n"
                      << replay();
    }
}

// Files created in "All Items" and in a folder, written at random offsets
// (past the end too), truncated longer and shorter, read back while open and
// once closed, closed, opened again and renamed, all checked against what
// they must hold; then each reads its bytes under its last name and the
// service holds it once, with those bytes. The seed and the number of
// operations come from CORDWYN_WRITE_SEED and CORDWYN_WRITE_OPS when set.
TEST_F(TarndiskWriteTest, KeepsEveryClosedWriteUnderRandomOperations)
{
    const quint32 seed = tarndiskwrite::numberFromEnvironment("CORDWYN_WRITE_SEED", tarndiskwrite::defaultSeed);
    const quint32 operations = tarndiskwrite::numberFromEnvironment("CORDWYN_WRITE_OPS", tarndiskwrite::defaultOperations);
    RecordProperty("seed", std::to_string(seed));
    RecordProperty("operations", std::to_string(operations));
    std::printf("random writes: seed %u, %u operations\n", seed, operations);
    runRandomOperations(seed, operations);
}
