// The times the volume shows, end to end: the helper started as its own
// process, signed in to the local document service and its volume mounted by
// FUSE. A modification time a program sets on a file ("touch -d", "cp -p",
// "tar x", "rsync -t") is what stat answers until the file changes again,
// through its upload and every reload of the document list; a folder's
// modification and change times move on whenever its entries change.
#include "MountedHelperFixture.h"

#include <QDirIterator>

#include <ctime>
#include <string>

namespace tarndisktimes {

const QString allItems = QStringLiteral("All Items");
const QString projects = QStringLiteral("My Folders/Projects");
const QString other = QStringLiteral("My Folders/Other");

// How long the service may take to hold what was closed: generous, a passing
// run is done long before.
constexpr int serviceMsec = 45000;

// 2001-02-03 04:05:06.250 UTC, a time no file of the run has of its own. The
// volume keeps milliseconds: this one comes back whole.
constexpr struct timespec setTime {981173106, 250000000};
// Folder times set in the past before each change.
constexpr struct timespec pastTime {981158400, 0};

struct Times {
    int error = 0;
    struct timespec modified {};
    struct timespec changed {};
};

Times timesOf(const QString &path)
{
    Times out;
    struct stat st {};
    if (::stat(volumefs::native(path).constData(), &st) != 0) {
        out.error = errno;
        return out;
    }
    out.modified = st.st_mtim;
    out.changed = st.st_ctim;
    return out;
}

// "touch -m -d": the modification time by name, the access time left.
int setModified(const QString &path, const struct timespec &time)
{
    const struct timespec times[2] = {{0, UTIME_OMIT}, time};
    return volumefs::result(::utimensat(AT_FDCWD, volumefs::native(path).constData(), times, 0));
}

// "cp -p": creates the file, writes it, sets the time on the open file, closes it.
int copyKeepingTime(const QString &path, const QByteArray &bytes, const struct timespec &time)
{
    const int fd = ::open(volumefs::native(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return errno;
    int error = ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size() ? 0 : (errno ? errno : EIO);
    const struct timespec times[2] = {{0, UTIME_OMIT}, time};
    if (error == 0 && ::futimens(fd, times) != 0)
        error = errno;
    if (::close(fd) != 0 && error == 0)
        error = errno;
    return error;
}

// "tar x": creates and writes the file, closes it, then sets its time by name.
int extractKeepingTime(const QString &path, const QByteArray &bytes, const struct timespec &time)
{
    if (const int error = volumefs::write(path, bytes))
        return error;
    return setModified(path, time);
}

// "touch -m -d" on a document of the account, read once first (downloaded).
int touchDocument(const QString &path, const QByteArray &, const struct timespec &time)
{
    const volumefs::Outcome read = volumefs::read(path);
    if (read.error)
        return read.error;
    return setModified(path, time);
}

// Now, to the millisecond below: the volume's times have milliseconds.
struct timespec now()
{
    struct timespec time {};
    ::clock_gettime(CLOCK_REALTIME, &time);
    time.tv_nsec -= time.tv_nsec % 1000000;
    return time;
}

bool same(const struct timespec &a, const struct timespec &b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

bool atOrAfter(const struct timespec &a, const struct timespec &b)
{
    return a.tv_sec > b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec >= b.tv_nsec);
}

std::string text(const struct timespec &time)
{
    char buffer[64];
    struct tm parts {};
    ::gmtime_r(&time.tv_sec, &parts);
    std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S", &parts);
    return std::string(buffer) + "." + std::to_string(time.tv_nsec / 1000000) + " UTC";
}

// Files named `name` below `root`, the volume's mount left out.
QStringList filesNamed(const QString &root, const QString &name)
{
    QStringList found;
    QDirIterator it(root, {name}, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        found.append(it.next());
    return found;
}

} // namespace tarndisktimes

class TarndiskTimesTest : public MountedHelperFixture {
public:
    void addAccountDocuments() override
    {
        server.addFile(email, QStringLiteral("Existing.txt"), QStringLiteral("text/plain"), "an existing document");
        server.addFile(email, QStringLiteral("Doomed.txt"), QStringLiteral("text/plain"), "deleted for good");
        const QString projects = server.addFolder(email, QStringLiteral("Projects"));
        server.addFolder(email, QStringLiteral("Other"));
        server.addFolder(email, QStringLiteral("Empty"), {projects});
        for (const char *name : {"Leaving.txt", "Rename me.txt", "Moving.txt"})
            server.addFile(email, QString::fromLatin1(name), QStringLiteral("text/plain"), QByteArray("in Projects: ") + name, {projects});
    }
    QStringList expectedAllItems() const override { return {QStringLiteral("Existing.txt"), QStringLiteral("Doomed.txt")}; }

protected:
    tarndisktimes::Times timesOfVolume(const QString &relative)
    {
        return onVolume([path = volume(relative)] { return tarndisktimes::timesOf(path); });
    }
    int setModifiedOnVolume(const QString &relative, const struct timespec &time)
    {
        return onVolume([path = volume(relative), time] { return tarndisktimes::setModified(path, time); });
    }
    // The resource identifier of the one live item of the title on the service (empty when not one).
    QString itemIDTitled(const QString &title)
    {
        const QList<const DocsItem *> items = itemsTitled(title);
        return items.size() == 1 ? items.first()->resourceId : QString();
    }
};

// touch -m -d, cp -p and tar x on new files (in a group and in a folder of
// "My Folders") and on a downloaded document: the time set is what stat
// answers before the upload, once the service holds the file and the
// helper has moved it into its library, and after a refresh of the document
// list; the document's library file is left as it was (the engine would take
// a new date for an edit) and nothing is sent. A write moves the time on.
TEST_F(TarndiskTimesTest, ATimeSetOnAFileHoldsThroughItsUploadAndListRefreshesUntilItIsWrittenAgain)
{
    using namespace tarndisktimes;
    const struct timespec started = now();
    ASSERT_TRUE(waitForListed(projects, QStringLiteral("Moving.txt")));
    struct Row {
        const char *what;
        QString folder;
        QString title;
        QByteArray bytes;
        int (*setUp)(const QString &path, const QByteArray &bytes, const struct timespec &time);
        bool isNew;
    };
    const QList<Row> rows = {
        {"a new file in a group, its time set on the open file (cp -p)", allItems, QStringLiteral("copied.txt"),
         volumefs::bytesTagged("copied", 3000), copyKeepingTime, true},
        {"a new file in a folder of My Folders, its time set by name after its close (tar x)", projects,
         QStringLiteral("extracted.txt"), volumefs::bytesTagged("extracted", 5000), extractKeepingTime, true},
        {"a downloaded document (touch -m -d)", allItems, QStringLiteral("Existing.txt"), QByteArray("an existing document"),
         touchDocument, false},
    };
    const QString existingID = itemIDTitled(QStringLiteral("Existing.txt"));
    ASSERT_FALSE(existingID.isEmpty());
    const qsizetype existingRevisions = server.item(email, existingID)->revisions.size();
    const auto path = [](const Row &row) { return row.folder + QLatin1Char('/') + row.title; };
    const auto expectSetTime = [&](const char *when) {
        for (const Row &row : rows) {
            SCOPED_TRACE(row.what);
            const Times times = timesOfVolume(path(row));
            EXPECT_EQ(times.error, 0) << std::strerror(times.error);
            EXPECT_TRUE(same(times.modified, setTime)) << when << ": " << text(times.modified) << " where " << text(setTime) << " was set";
        }
    };

    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        const int error = onVolume([target = volume(path(row)), bytes = row.bytes, setUp = row.setUp] { return setUp(target, bytes, setTime); });
        ASSERT_EQ(error, 0) << std::strerror(error);
    }
    expectSetTime("set");

    // Uploaded: the service holds the new files, and the helper has moved
    // them from their staged copies into its library.
    for (const Row &row : rows) {
        if (!row.isNew)
            continue;
        SCOPED_TRACE(row.what);
        QString resourceID;
        EXPECT_TRUE(spinUntil([&] {
            resourceID = itemIDTitled(row.title);
            return !resourceID.isEmpty() && contentOf(resourceID) == row.bytes && !libraryFileOf(resourceID, row.title).isEmpty()
                && filesNamed(helperRuntimePath(), row.title).isEmpty();
        }, serviceMsec)) << "the upload of " << row.title.toStdString() << " never ended in the library";
    }
    expectSetTime("uploaded");

    waitPastAListRefresh();
    expectSetTime("after a refresh of the document list");
    // The downloaded document was not sent again, and its library file keeps its own date.
    EXPECT_EQ(server.item(email, existingID)->revisions.size(), existingRevisions);
    const QString existingLibraryFile = libraryFileOf(existingID, QStringLiteral("Existing.txt"));
    ASSERT_FALSE(existingLibraryFile.isEmpty());
    const struct timespec libraryTime = timesOf(existingLibraryFile).modified;
    EXPECT_TRUE(atOrAfter(libraryTime, started)) << text(libraryTime);

    // Written again through the volume: the time of the write.
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        const struct timespec before = now();
        ASSERT_EQ(onVolume([target = volume(path(row))] { return volumefs::write(target, "written again", O_WRONLY | O_TRUNC); }), 0);
        const Times times = timesOfVolume(path(row));
        EXPECT_TRUE(atOrAfter(times.modified, before)) << text(times.modified) << " where the write began at " << text(before);
    }
}

// Each change of a folder's entries through the volume moves the folder's
// modification and change times to the time of the change (both folders of
// a move), in a group and in a folder of "My Folders"; a refresh of the
// document list does not throw them back.
TEST_F(TarndiskTimesTest, EveryChangeOfAFoldersEntriesMovesItsModificationAndChangeTimesForward)
{
    using namespace tarndisktimes;
    ASSERT_TRUE(waitForListed(projects, QStringLiteral("Empty")));
    ASSERT_TRUE(waitForListed(projects, QStringLiteral("Moving.txt")));
    ASSERT_TRUE(waitForListed(QStringLiteral("My Folders"), QStringLiteral("Other")));
    struct Row {
        const char *what;
        QStringList folders;
        std::function<int()> change;
    };
    const auto at = [this](const QString &relative) { return volume(relative); };
    const QList<Row> rows = {
        {"a file made in a group", {allItems}, [&] { return volumefs::touch(at(allItems + QStringLiteral("/made.txt"))); }},
        {"a file made in a folder", {projects}, [&] { return volumefs::touch(at(projects + QStringLiteral("/made.txt"))); }},
        {"a folder made in My Folders", {QStringLiteral("My Folders")},
         [&] { return volumefs::mkdir(at(QStringLiteral("My Folders/Made"))); }},
        {"a folder made in a folder", {projects}, [&] { return volumefs::mkdir(at(projects + QStringLiteral("/Sub"))); }},
        {"a document unlinked from a group", {allItems}, [&] { return volumefs::unlink(at(allItems + QStringLiteral("/Doomed.txt"))); }},
        {"a document unlinked from a folder", {projects}, [&] { return volumefs::unlink(at(projects + QStringLiteral("/Leaving.txt"))); }},
        {"an empty folder removed", {projects},
         [&] { return volumefs::result(::rmdir(volumefs::native(at(projects + QStringLiteral("/Empty"))).constData())); }},
        {"a document renamed in its folder", {projects},
         [&] { return volumefs::rename(at(projects + QStringLiteral("/Rename me.txt")), at(projects + QStringLiteral("/Renamed.txt"))); }},
        {"a document moved to another folder", {projects, other},
         [&] { return volumefs::rename(at(projects + QStringLiteral("/Moving.txt")), at(other + QStringLiteral("/Moving.txt"))); }},
    };
    QHash<QString, struct timespec> changedAt;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        // Set back first: a folder never changed answers a time of its own.
        for (const QString &folder : row.folders)
            ASSERT_EQ(setModifiedOnVolume(folder, pastTime), 0) << folder.toStdString();
        const struct timespec before = now();
        const int error = onVolume(row.change);
        ASSERT_EQ(error, 0) << std::strerror(error);
        for (const QString &folder : row.folders) {
            SCOPED_TRACE(folder.toStdString());
            const Times times = timesOfVolume(folder);
            ASSERT_EQ(times.error, 0) << std::strerror(times.error);
            EXPECT_TRUE(atOrAfter(times.modified, before)) << "modified " << text(times.modified) << ", the change began at " << text(before);
            EXPECT_TRUE(atOrAfter(times.changed, before)) << "changed " << text(times.changed) << ", the change began at " << text(before);
            changedAt.insert(folder, before);
        }
    }

    waitPastAListRefresh();
    for (auto it = changedAt.cbegin(); it != changedAt.cend(); ++it) {
        SCOPED_TRACE(it.key().toStdString());
        const Times times = timesOfVolume(it.key());
        EXPECT_TRUE(atOrAfter(times.modified, it.value())) << text(times.modified) << " after the change at " << text(it.value());
        EXPECT_TRUE(atOrAfter(times.changed, it.value())) << text(times.changed) << " after the change at " << text(it.value());
    }
}
