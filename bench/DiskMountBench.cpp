// The mounted volume end to end, through the kernel: the volume (libfuse3 and
// the account's delegate over a data layer loaded from a saved list of 10,000
// documents, no network) is mounted in this process at a temporary folder,
// and each figure is set against a bare local baseline of the same run.
//
// - A cached 200 MiB document read in 1 MiB blocks through the volume, against
//   a direct read of its library file. "ratio_vs_direct" is the volume's
//   throughput over the direct read's (the goal is 0.7 or more);
//   "ratio_vs_bare_volume" sets it against a volume that does nothing but
//   read the library file, the cost of libfuse and the kernel alone. Both
//   reads are warm (from the page cache); the first read after a download
//   ("FirstRead") drops both from the page cache before each pass, so both
//   come from the disk, as a program opening the document for the first time
//   finds them. Each iteration reads the baselines and the volume in turn;
//   the ratios are of their medians.
// - "ls -l" of "All Items" (readdir, then an lstat of every entry) with the
//   tree's and the kernel's caches of the folder dropped before each
//   iteration, against the same over a local folder of 10,000 empty files.
//   The time per iteration is the figure (the goal is under 1 s for 10,000
//   documents, under 3 s for 100,000 items); "ratio_vs_local" sets its
//   median against the local folder's, listed in turn with it in every
//   iteration. A listing that misses a document fails the run; "listed" is
//   the count.
// - The process's resident memory ("Memory"): with the data layer loaded,
//   once the volume's tree is built, and after two cold listings of "All
//   Items" ("rss_*_MiB"); "tree_MiB" and "listings_MiB" are the growths, and
//   "data_layer_KiB_per_document" the data layer's own cost.
// - The first "ls -l" of "All Items" right after the mount, while the data
//   layer reads the saved list anew (as after signing in): the listing waits
//   for the whole list rather than answer part of it. The time is the
//   listing's, from its start; "since_load_ms" counts from the start of the
//   list's load, the mount made meanwhile.
//
// The file calls run on a worker thread while the main thread turns its event
// loop: the volume posts its notices (mounted, refreshes) to the main thread.
// The volume benchmarks are registered only once a trial mount worked.
#include "BenchFigures.h"
#include "DocumentListXML.h"
#include "PrivateHomeMain.h"

#include "datalayer/QGDataLayer.h"
#include "disk/GMUserFileSystem.h"
#include "disk/QGDFreedMemoryReleaser.h"
#include "disk/QGDocsFileSystemController.h"
#include "disk/QGDocsFileSystemDelegate.h"
#include "disk/QGDocsFileSystemHierarchy.h"
#include "disk/QGDocsFileSystemNode.h"
#include "disk/QGMacFuseRunTimeProxy.h"
#include "platform/MountTable.h"
#include "platform/NotificationCenter.h"
#include "platform/PropertyList.h"
#include "platform/SingletonRegistry.h"
#include "platform/UserDefaults.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <future>
#include <memory>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace {

int countFromEnvironment(const char *name, int fallback)
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok && value >= 0 ? value : fallback;
}

const int kDocuments = std::max(5, countFromEnvironment("CORDWYN_BENCH_DOCUMENTS", 10000));
const int kFolders = countFromEnvironment("CORDWYN_BENCH_FOLDERS", 0);
constexpr int kPageSize = 100;
constexpr qint64 kBlock = 1024 * 1024;
constexpr qint64 kLargeDocumentSize = 200 * kBlock;
constexpr int kMountTimeoutMsec = 10000;

// The saved list's entries: every kind but folders (which "All Items" does not
// hold), so the 10,000 documents all land in the listed group.
int entryIndex(int document)
{
    static const int kinds[] = {0, 1, 2, 4, 5};
    return document / 5 * 6 + kinds[document % 5];
}

// The saved list's entries of folders: the fourth kind.
int folderEntryIndex(int folder)
{
    return folder * 6 + 3;
}

// The fourth document is a PDF; its library file is written, so it is cached.
const QString kLargeDocumentID = QStringLiteral("pdf:k%1abcdefghij").arg(entryIndex(3));

QString g_localFolder;
QString g_largeDocumentLocalPath;
// The process's resident memory before and after the data layer took the saved list in.
qint64 g_residentBeforeDataLayer = 0;
qint64 g_residentWithDataLayer = 0;

using BenchFigures::residentBytes;

double mebibytes(qint64 bytes)
{
    return double(bytes) / (1024.0 * 1024.0);
}

QString errnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Turns the main event loop until `done` answers true or the time is up.
bool spinUntil(const std::function<bool()> &done, int timeoutMsec)
{
    QElapsedTimer clock;
    clock.start();
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(2);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done() || clock.elapsed() > timeoutMsec)
            loop.quit();
    });
    if (!done()) {
        poll.start();
        loop.exec();
    }
    return done();
}

// Runs `work` on a worker thread while the main event loop turns.
template <class Work> auto offMainThread(Work work)
{
    QEventLoop loop;
    auto future = std::async(std::launch::async, [&] {
        auto result = work();
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
        return result;
    });
    loop.exec();
    return future.get();
}

// --- the data layer --------------------------------------------------------

// Loads the data layer from a saved list of 10,000 documents and writes the
// large document's library file; answers why it could not.
QString prepareDataLayer()
{
    SingletonRegistry::resetAll();
    NotificationCenter::resetDefaultCenter();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The helper's defaults, with every document shown whether downloaded or not.
    UserDefaults::setStandardDomain(QString::fromLatin1(UserDefaults::HelperDomain));
    UserDefaults::forDomain(QString::fromLatin1(UserDefaults::HelperDomain))
        .setValue(QGDocsFileSystemDelegate::ShouldDisplayNonDownloadedFilesKey, true);
    QGDataLayer::setAccountNameSource([] { return QStringLiteral("alice@cordwyn.test"); });
    QGDataLayer::setNetworkCommunicationAllowedSource([] { return false; });
    QGDataLayer::setDocumentsCountLimit(0);
    QGDataLayer::setTrashedDocumentsCountLimit(0);

    QGDataLayer &dataLayer = QGDataLayer::sharedDataLayer();
    const QString listPath = dataLayer.persistentDocListPath();
    QVariantList pages;
    const int items = kDocuments + kFolders;
    for (int first = 0; first < items; first += kPageSize) {
        QByteArray xml = DocumentListXML::feedStart(QString());
        for (int i = first; i < std::min(items, first + kPageSize); ++i)
            xml += DocumentListXML::entryXML(i < kDocuments ? entryIndex(i) : folderEntryIndex(i - kDocuments));
        pages.append(xml + DocumentListXML::feedEnd());
    }
    QDir().mkpath(QFileInfo(listPath).absolutePath());
    if (!PropertyList::writeFile(listPath, pages))
        return QStringLiteral("the saved list could not be written at %1").arg(listPath);
    pages.clear();
    dataLayer.persistentPropertiesStore().makeEmpty();
    dataLayer.savePersistentProperties(dataLayer.persistentPropertiesPath());

    QGDFreedMemoryReleaser::releaseFreedMemory();
    g_residentBeforeDataLayer = residentBytes();
    dataLayer.loadDocList(listPath);
    if (!spinUntil([&] { return !dataLayer.loadingPersistentDocumentList(); }, 600000))
        return QStringLiteral("the saved list did not load within ten minutes");
    dataLayer.stopPeristentPropertiesPeriodicallySaveTimer();
    if (dataLayer.docProxiesDictionary().size() != items)
        return QStringLiteral("%1 of the %2 saved items were loaded").arg(dataLayer.docProxiesDictionary().size()).arg(items);
    QGDFreedMemoryReleaser::releaseFreedMemory();
    g_residentWithDataLayer = residentBytes();

    QGDocProxyPtr large;
    for (const QGDocProxyPtr &proxy : dataLayer.docProxiesDictionary()) {
        if (proxy && proxy->resourceID() == kLargeDocumentID)
            large = proxy;
    }
    if (!large || large->localPath().isEmpty())
        return QStringLiteral("the document %1 has no library path").arg(kLargeDocumentID);
    g_largeDocumentLocalPath = large->localPath();
    QDir().mkpath(QFileInfo(g_largeDocumentLocalPath).absolutePath());
    QFile file(g_largeDocumentLocalPath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return QStringLiteral("%1 could not be written: %2").arg(g_largeDocumentLocalPath, file.errorString());
    QByteArray block(kBlock, Qt::Uninitialized);
    for (qint64 written = 0; written < kLargeDocumentSize; written += kBlock) {
        for (qint64 i = 0; i < kBlock; ++i)
            block[i] = char((written / kBlock * 131 + i * 7) & 0xff);
        if (file.write(block) != kBlock)
            return QStringLiteral("%1 could not be written: %2").arg(g_largeDocumentLocalPath, file.errorString());
    }
    return QString();
}

// The local folder of the listing's baseline: as many empty files as documents.
QString prepareLocalFolder()
{
    g_localFolder = QDir::home().filePath(QStringLiteral("local-folder"));
    QDir().mkpath(g_localFolder);
    for (int i = 0; i < kDocuments; ++i) {
        QFile file(g_localFolder + QStringLiteral("/Quarterly budget review %1").arg(entryIndex(i)));
        if (!file.open(QIODevice::WriteOnly))
            return QStringLiteral("%1 could not be made: %2").arg(file.fileName(), file.errorString());
    }
    return QString();
}

// --- the volume ------------------------------------------------------------

// The least a volume can do: one file, "/document", read straight from the
// library file. Mounted beside the account's volume, it shows what the
// kernel's round trips through libfuse cost by themselves.
class LibraryFileDelegate : public GMUserFileSystemDelegate {
public:
    explicit LibraryFileDelegate(const QString &libraryFile) : m_libraryFile(QFile::encodeName(libraryFile)) {}

    std::optional<QStringList> contentsOfDirectoryAtPath(const QString &path, QCError *error) override
    {
        if (path == QLatin1String("/"))
            return QStringList {QStringLiteral("document")};
        return GMUserFileSystemDelegate::contentsOfDirectoryAtPath(path, error);
    }
    std::optional<QVariantMap> attributesOfItemAtPath(const QString &path, const GMUserData &, QCError *) override
    {
        if (path == QLatin1String("/"))
            return QVariantMap {{NSFileType, NSFileTypeDirectory}};
        if (path == QLatin1String("/document"))
            return QVariantMap {{NSFileType, NSFileTypeRegular}, {NSFileSize, kLargeDocumentSize}};
        return std::nullopt;
    }
    bool openFileAtPath(const QString &path, GMFileOpenInfo &, GMUserData *userData, QCError *) override
    {
        const int fd = path == QLatin1String("/document") ? ::open(m_libraryFile.constData(), O_RDONLY | O_CLOEXEC) : -1;
        *userData = fd;
        return fd >= 0;
    }
    void releaseFileAtPath(const QString &, const GMUserData &userData) override { ::close(userData.toInt()); }
    qint64 readFileAtPath(const QString &, const GMUserData &userData, char *buffer, qint64 size, qint64 offset, QCError *) override
    {
        return ::pread(userData.toInt(), buffer, static_cast<size_t>(size), offset);
    }

private:
    QByteArray m_libraryFile;
};

// A delegate mounted at a temporary folder for one benchmark.
class Mount {
public:
    explicit Mount(GMUserFileSystemDelegate *delegate)
        : m_volumeDelegate(dynamic_cast<QGDocsFileSystemVolumeDelegate *>(delegate)),
          m_fileSystem(std::make_unique<GMUserFileSystem>(delegate, true))
    {
        // The account's volume tells the kernel of changes through its file system, as the mount controller sets it up.
        if (m_volumeDelegate)
            m_volumeDelegate->setFileSystem(m_fileSystem.get());
        if (!m_folder.isValid()) {
            m_error = QStringLiteral("no temporary mount folder: %1").arg(m_folder.errorString());
            return;
        }
        QObject observer;
        const auto failed = [this](const Notification &notification) {
            const QCError error = notification.userInfo.value(kGMUserFileSystemErrorKey).value<QCError>();
            m_error = error ? error.localizedDescription() : QStringLiteral("the mount failed");
        };
        NotificationCenter::defaultCenter().addObserver(&observer, kGMUserFileSystemMountFailed, m_fileSystem.get(), failed);
        m_fileSystem->mountAtPath(m_folder.path(), QGDocsFileSystemController::mountOptions());
        if (!spinUntil([this] { return m_fileSystem->isMounted() || !m_error.isEmpty(); }, kMountTimeoutMsec) && m_error.isEmpty())
            m_error = QStringLiteral("the volume was not mounted within %1 s").arg(kMountTimeoutMsec / 1000);
        NotificationCenter::defaultCenter().removeObserver(&observer);
    }

    // Unmounts and joins libfuse's threads; the delegate may go after this.
    ~Mount()
    {
        m_fileSystem.reset();
        if (m_volumeDelegate)
            m_volumeDelegate->setFileSystem(nullptr);
        // Removing the folder while something is still mounted there would remove what the volume holds.
        if (!MountTable::entriesAt(m_folder.path()).isEmpty())
            m_folder.setAutoRemove(false);
    }

    Mount(const Mount &) = delete;
    Mount &operator=(const Mount &) = delete;

    // Why the volume is not mounted; empty when it is.
    QString error() const { return m_error; }
    // The local path of a volume path.
    QString localPath(const QString &volumePath) const { return m_folder.path() + volumePath; }
    GMUserFileSystem &fileSystem() { return *m_fileSystem; }

private:
    QTemporaryDir m_folder;
    QString m_error;
    QGDocsFileSystemVolumeDelegate *m_volumeDelegate;
    std::unique_ptr<GMUserFileSystem> m_fileSystem;
};

// The account's volume mounted at a temporary folder for one benchmark.
class MountedVolume {
public:
    MountedVolume()
        : m_delegate(std::make_unique<QGDocsFileSystemDelegate>(&QGDataLayer::sharedDataLayer())),
          m_mount(std::make_unique<Mount>(m_delegate.get()))
    {
    }
    // The file system first, then its delegate.
    ~MountedVolume()
    {
        m_mount.reset();
        m_delegate.reset();
    }

    MountedVolume(const MountedVolume &) = delete;
    MountedVolume &operator=(const MountedVolume &) = delete;

    QString error() const { return m_mount->error(); }
    QString localPath(const QString &volumePath) const { return m_mount->localPath(volumePath); }
    QGDocsFileSystemDelegate &delegate() { return *m_delegate; }
    GMUserFileSystem &fileSystem() { return m_mount->fileSystem(); }

private:
    std::unique_ptr<QGDocsFileSystemDelegate> m_delegate;
    std::unique_ptr<Mount> m_mount;
};

// --- the passes ------------------------------------------------------------

struct ReadPass {
    double seconds = 0;
    qint64 bytes = 0;
    QString error;
};

// Opens the file and reads it to its end in 1 MiB blocks.
ReadPass readWhole(const QString &path)
{
    ReadPass pass;
    std::vector<char> buffer(kBlock);
    QElapsedTimer clock;
    clock.start();
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        pass.error = QStringLiteral("%1 could not be opened: %2").arg(path, errnoText(errno));
        return pass;
    }
    for (;;) {
        const ssize_t got = ::read(fd, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            pass.error = QStringLiteral("%1 could not be read at %2: %3").arg(path).arg(pass.bytes).arg(errnoText(errno));
            break;
        }
        if (got == 0)
            break;
        pass.bytes += got;
    }
    ::close(fd);
    pass.seconds = clock.nsecsElapsed() / 1e9;
    return pass;
}

// Drops what the page cache holds of the files (written back first), so the
// next read of each comes from the disk. Works for the volume's files too:
// the kernel keeps their pages apart from the library file's.
void evictFromPageCache(const QStringList &paths)
{
    for (const QString &path : paths) {
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        ::fdatasync(fd);
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        ::close(fd);
    }
}

// Reads both files in step; empty when they hold the same bytes. It also
// brings both into the page cache (the volume's reads are served from the
// library file).
QString compareContents(const QString &path, const QString &expectedPath)
{
    QFile file(path);
    QFile expected(expectedPath);
    if (!file.open(QIODevice::ReadOnly) || !expected.open(QIODevice::ReadOnly))
        return QStringLiteral("%1 or %2 could not be opened").arg(path, expectedPath);
    for (qint64 offset = 0;; offset += kBlock) {
        const QByteArray got = file.read(kBlock);
        const QByteArray want = expected.read(kBlock);
        if (got != want)
            return QStringLiteral("%1 differs from %2 in the block at %3").arg(path, expectedPath).arg(offset);
        if (want.isEmpty())
            return QString();
    }
}

struct ListPass {
    double seconds = 0;
    QStringList names;
    int statFailures = 0;
    QString error;
};

// What "ls -l" asks of the kernel: the folder's names, then an lstat of each
// and its security label (an extended attribute), which "ls -l" stops asking
// for once the file system answers that it has no labels.
ListPass listAndStat(const QString &folder)
{
    ListPass pass;
    const QByteArray prefix = QFile::encodeName(folder) + '/';
    QElapsedTimer clock;
    clock.start();
    DIR *dir = ::opendir(prefix.constData());
    if (!dir) {
        pass.error = QStringLiteral("%1 could not be listed: %2").arg(folder, errnoText(errno));
        return pass;
    }
    std::vector<QByteArray> names;
    while (const dirent *entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names.emplace_back(entry->d_name);
    }
    ::closedir(dir);
    struct stat info {};
    char label[256];
    bool labels = true;
    for (const QByteArray &name : names) {
        const QByteArray path = prefix + name;
        if (::lstat(path.constData(), &info) != 0)
            ++pass.statFailures;
        if (labels && ::lgetxattr(path.constData(), "security.selinux", label, sizeof(label)) < 0
            && (errno == ENOTSUP || errno == EINVAL || errno == ENOSYS))
            labels = false;
    }
    pass.seconds = clock.nsecsElapsed() / 1e9;
    for (const QByteArray &name : names)
        pass.names.append(QFile::decodeName(name));
    return pass;
}

// Why the listing is not the whole of "All Items": each document once,
// every name found by its lstat. Empty when it is.
QString incompleteListing(const ListPass &pass)
{
    if (!pass.error.isEmpty())
        return pass.error;
    if (pass.statFailures > 0)
        return QStringLiteral("%1 listed entries could not be found").arg(pass.statFailures);
    const qsizetype distinct = QSet<QString>(pass.names.cbegin(), pass.names.cend()).size();
    if (pass.names.size() != kDocuments || distinct != kDocuments)
        return QStringLiteral("%1 entries (%2 distinct) listed of the %3 documents").arg(pass.names.size()).arg(distinct).arg(kDocuments);
    return QString();
}

// --- the benchmarks --------------------------------------------------------

// One timed read of the whole file; -1 (the run marked failed) when it failed or came short.
// One timed read of the whole file; with `evict`, the files named are
// dropped from the page cache first (outside the timing).
double readSeconds(benchmark::State &state, const QString &path, const QStringList &evict = {})
{
    const ReadPass pass = offMainThread([&] {
        evictFromPageCache(evict);
        return readWhole(path);
    });
    if (!pass.error.isEmpty() || pass.bytes != kLargeDocumentSize) {
        state.SkipWithError(qPrintable(pass.error.isEmpty() ? QStringLiteral("%1 came short").arg(path) : pass.error));
        return -1;
    }
    return pass.seconds;
}

double medianOf(QList<double> values)
{
    std::sort(values.begin(), values.end());
    const qsizetype middle = values.size() / 2;
    return values.size() % 2 ? values.at(middle) : (values.at(middle - 1) + values.at(middle)) / 2;
}

void BM_DirectRead_CachedDocument200MiB(benchmark::State &state)
{
    readWhole(g_largeDocumentLocalPath);
    for (auto _ : state) {
        const double seconds = readSeconds(state, g_largeDocumentLocalPath);
        if (seconds < 0)
            break;
        state.SetIterationTime(seconds);
    }
    state.SetBytesProcessed(state.iterations() * kLargeDocumentSize);
}

// The volume path of the cached document; empty (the benchmark skipped)
// when the volume or the document is missing.
QString largeDocumentOnVolume(benchmark::State &state, MountedVolume &volume)
{
    if (!volume.error().isEmpty()) {
        state.SkipWithError(qPrintable(volume.error()));
        return QString();
    }
    const QGDocsFileSystemNodePtr node = volume.delegate().fileSystemHierarchy().nodeWithID(kLargeDocumentID);
    if (!node) {
        state.SkipWithError("the volume does not hold the cached document");
        return QString();
    }
    return volume.localPath(QStringLiteral("/All Items/") + node->nodeTitle());
}

// The benchmark's timed reads of the whole file (`evict` as readSeconds()).
// Each iteration first reads every baseline of `baselines` the same way,
// untimed, so that each read and its baselines meet the machine as it is
// then. Answers the median time of the measured read, then of each
// baseline in order; empty when a read failed.
QList<double> alternatedReads(benchmark::State &state, const QString &path, const QStringList &baselines, const QStringList &evict = {})
{
    QList<QList<double>> times(baselines.size() + 1);
    for (auto _ : state) {
        for (qsizetype i = 0; i < baselines.size(); ++i) {
            const double seconds = readSeconds(state, baselines.at(i), evict);
            if (seconds < 0)
                return {};
            times[i + 1].append(seconds);
        }
        const double seconds = readSeconds(state, path, evict);
        if (seconds < 0)
            return {};
        state.SetIterationTime(seconds);
        times[0].append(seconds);
    }
    if (state.iterations() == 0 || state.error_occurred())
        return {};
    state.SetBytesProcessed(state.iterations() * kLargeDocumentSize);
    QList<double> medians;
    for (const QList<double> &series : std::as_const(times))
        medians.append(medianOf(series));
    return medians;
}

// Every read is warm: each file is read once before the timing, so none pays
// for the disk, and the volume's reads are served from the library file in
// the page cache. The volume's figure is then its own cost: the kernel's
// round trips through libfuse and the delegate's work, the first of which
// the bare volume's figure shows alone ("ratio_vs_bare_volume").
void BM_MountRead_CachedDocument200MiB(benchmark::State &state)
{
    MountedVolume volume;
    const QString path = largeDocumentOnVolume(state, volume);
    if (path.isEmpty())
        return;
    const QString mismatch = offMainThread([&] { return compareContents(path, g_largeDocumentLocalPath); });
    if (!mismatch.isEmpty()) {
        state.SkipWithError(qPrintable(mismatch));
        return;
    }
    // The baselines of the same run, read in turn with the volume, for the ratios.
    LibraryFileDelegate delegate(g_largeDocumentLocalPath);
    Mount mount(&delegate);
    if (!mount.error().isEmpty()) {
        state.SkipWithError(qPrintable(mount.error()));
        return;
    }
    const QString barePath = mount.localPath(QStringLiteral("/document"));
    if (readSeconds(state, barePath) < 0 || readSeconds(state, path) < 0)
        return;
    const QList<double> medians = alternatedReads(state, path, {g_largeDocumentLocalPath, barePath});
    if (medians.isEmpty())
        return;
    const double mounted = medians.at(0);
    const double direct = medians.at(1);
    const double bare = medians.at(2);
    state.counters["ratio_vs_direct"] = direct / mounted;
    state.counters["ratio_vs_bare_volume"] = bare / mounted;
    state.counters["direct_MiB_per_s"] = double(kLargeDocumentSize / kBlock) / direct;
    state.counters["bare_volume_MiB_per_s"] = double(kLargeDocumentSize / kBlock) / bare;
}

// The first read after the document was downloaded: nothing of it is in the
// page cache, neither the library file's pages nor the volume's, so both
// reads come from the disk, as a program opening the document through the
// volume for the first time finds it.
void BM_MountFirstRead_CachedDocument200MiB(benchmark::State &state)
{
    MountedVolume volume;
    const QString path = largeDocumentOnVolume(state, volume);
    if (path.isEmpty())
        return;
    const QStringList bothCopies {g_largeDocumentLocalPath, path};
    const QList<double> medians = alternatedReads(state, path, {g_largeDocumentLocalPath}, bothCopies);
    if (medians.isEmpty())
        return;
    const double mounted = medians.at(0);
    const double direct = medians.at(1);
    state.counters["ratio_vs_direct"] = direct / mounted;
    state.counters["direct_MiB_per_s"] = double(kLargeDocumentSize / kBlock) / direct;
}

void BM_LocalFolderList(benchmark::State &state)
{
    listAndStat(g_localFolder);
    qsizetype listed = 0;
    for (auto _ : state) {
        const ListPass pass = offMainThread([] { return listAndStat(g_localFolder); });
        if (!pass.error.isEmpty() || pass.statFailures > 0) {
            state.SkipWithError(qPrintable(pass.error.isEmpty() ? QStringLiteral("an entry could not be found") : pass.error));
            break;
        }
        state.SetIterationTime(pass.seconds);
        listed = pass.names.size();
    }
    state.counters["listed"] = static_cast<double>(listed);
}

// Drops what the tree and the kernel hold of "All Items": the tree's caches,
// and the kernel's entries of the folder and of every name in it (else it
// would answer the lstat calls from the attributes it cached before).
void forgetAllItems(MountedVolume &volume, const QStringList &names)
{
    const QString group = QStringLiteral("/All Items");
    volume.delegate().fileSystemHierarchy().uncacheFileSystem();
    for (const QString &name : names)
        volume.fileSystem().invalidatePath(group + QLatin1Char('/') + name);
    volume.fileSystem().invalidatePath(group);
}

// Each iteration starts cold (forgetAllItems()), and lists the local folder
// (warm: its entries cannot be dropped from the kernel's caches without
// dropping the whole machine's) in turn with the volume.
void BM_MountList_AllItems(benchmark::State &state)
{
    MountedVolume volume;
    if (!volume.error().isEmpty()) {
        state.SkipWithError(qPrintable(volume.error()));
        return;
    }
    const QString folder = volume.localPath(QStringLiteral("/All Items"));
    listAndStat(g_localFolder);
    QStringList names;
    QList<double> locals;
    QList<double> mounted;
    for (auto _ : state) {
        locals.append(offMainThread([] { return listAndStat(g_localFolder); }).seconds);
        forgetAllItems(volume, names);
        const ListPass pass = offMainThread([&] { return listAndStat(folder); });
        const QString failure = incompleteListing(pass);
        if (!failure.isEmpty()) {
            state.SkipWithError(qPrintable(failure));
            break;
        }
        state.SetIterationTime(pass.seconds);
        mounted.append(pass.seconds);
        names = pass.names;
    }
    if (state.iterations() == 0 || state.error_occurred())
        return;
    state.counters["listed"] = static_cast<double>(names.size());
    state.counters["median_ms"] = medianOf(mounted) * 1000;
    state.counters["local_median_ms"] = medianOf(locals) * 1000;
    state.counters["ratio_vs_local"] = medianOf(mounted) / medianOf(locals);
}

// The resident memory: the data layer alone (measured when it was loaded),
// with the volume's tree built, and after two cold listings of "All Items".
// The allocator's free memory is given back before each figure, as the
// helper does once a burst of work has settled.
void BM_Memory_AllItems(benchmark::State &state)
{
    qint64 withTree = 0;
    qint64 afterListings = 0;
    qint64 afterListingsKept = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        MountedVolume volume;
        if (!volume.error().isEmpty()) {
            state.SkipWithError(qPrintable(volume.error()));
            return;
        }
        QGDFreedMemoryReleaser::releaseFreedMemory();
        withTree = residentBytes();
        const QString folder = volume.localPath(QStringLiteral("/All Items"));
        QStringList names;
        for (int listing = 0; listing < 2; ++listing) {
            forgetAllItems(volume, names);
            const ListPass pass = offMainThread([&] { return listAndStat(folder); });
            const QString failure = incompleteListing(pass);
            if (!failure.isEmpty()) {
                state.SkipWithError(qPrintable(failure));
                return;
            }
            names = pass.names;
        }
        names.clear();
        afterListingsKept = residentBytes();
        QGDFreedMemoryReleaser::releaseFreedMemory();
        afterListings = residentBytes();
        state.SetIterationTime(clock.nsecsElapsed() / 1e9);
    }
    const int items = kDocuments + kFolders;
    state.counters["rss_data_layer_MiB"] = mebibytes(g_residentWithDataLayer);
    state.counters["rss_tree_MiB"] = mebibytes(withTree);
    state.counters["rss_listed_twice_MiB"] = mebibytes(afterListings);
    state.counters["rss_listed_twice_untrimmed_MiB"] = mebibytes(afterListingsKept);
    state.counters["tree_MiB"] = mebibytes(withTree - g_residentWithDataLayer);
    state.counters["listings_MiB"] = mebibytes(afterListings - withTree);
    state.counters["data_layer_KiB_per_item"] = double(g_residentWithDataLayer - g_residentBeforeDataLayer) / 1024.0 / items;
}

// Each iteration, the data layer forgets its documents and reads the saved
// list again; the volume is mounted at once and "All Items" listed as soon
// as it is mounted, from a worker thread while the main thread takes the
// list in.
void BM_MountFirstList_AllItems(benchmark::State &state)
{
    QGDataLayer &dataLayer = QGDataLayer::sharedDataLayer();
    const QString listPath = dataLayer.persistentDocListPath();
    double sinceLoad = 0;
    qsizetype listed = 0;
    for (auto _ : state) {
        dataLayer.clearDocListRemovingCache(false);
        QElapsedTimer load;
        load.start();
        dataLayer.loadDocList(listPath);
        MountedVolume volume;
        if (!volume.error().isEmpty()) {
            state.SkipWithError(qPrintable(volume.error()));
            break;
        }
        const ListPass pass = offMainThread([&] { return listAndStat(volume.localPath(QStringLiteral("/All Items"))); });
        const double fromLoad = load.nsecsElapsed() / 1e9;
        const QString failure = incompleteListing(pass);
        if (!failure.isEmpty()) {
            state.SkipWithError(qPrintable(QStringLiteral("the first listing: %1").arg(failure)));
            break;
        }
        state.SetIterationTime(pass.seconds);
        sinceLoad += fromLoad;
        listed = pass.names.size();
        // The load has ended by now; its timer goes with the next one.
        spinUntil([&] { return !dataLayer.loadingPersistentDocumentList(); }, 60000);
        dataLayer.stopPeristentPropertiesPeriodicallySaveTimer();
    }
    if (state.iterations() == 0 || state.error_occurred())
        return;
    state.counters["listed"] = static_cast<double>(listed);
    state.counters["since_load_ms"] = sinceLoad * 1000 / static_cast<double>(state.iterations());
}

// Everything the runs need, made once outside them; the volume's benchmarks
// are added only when a trial mount works here.
void prepare()
{
    QString failure = prepareDataLayer();
    if (failure.isEmpty())
        failure = prepareLocalFolder();
    if (!failure.isEmpty()) {
        std::fprintf(stderr, "bench_disk_mount: cannot prepare the runs: %s\n", qPrintable(failure));
        return;
    }
    QString unusable;
    {
        const MountedVolume trial;
        unusable = trial.error();
    }
    const auto add = [](const QString &name, void (*function)(benchmark::State &)) {
        return benchmark::RegisterBenchmark(name.toStdString().c_str(), function)->UseManualTime()->Unit(benchmark::kMillisecond);
    };
    const QString documents = QString::number(kDocuments) + QStringLiteral("Documents");
    add(QStringLiteral("BM_DirectRead_CachedDocument200MiB"), BM_DirectRead_CachedDocument200MiB)->Iterations(5);
    if (unusable.isEmpty()) {
        add(QStringLiteral("BM_MountRead_CachedDocument200MiB"), BM_MountRead_CachedDocument200MiB)->Iterations(11);
        add(QStringLiteral("BM_MountFirstRead_CachedDocument200MiB"), BM_MountFirstRead_CachedDocument200MiB)->Iterations(5);
    }
    add(QStringLiteral("BM_LocalFolderList_%1Files").arg(kDocuments), BM_LocalFolderList);
    if (unusable.isEmpty()) {
        add(QStringLiteral("BM_MountList_AllItems%1").arg(documents), BM_MountList_AllItems)->Iterations(5);
        add(QStringLiteral("BM_MountFirstList_AllItems%1").arg(documents), BM_MountFirstList_AllItems)->Iterations(5);
        add(QStringLiteral("BM_Memory_AllItems%1").arg(documents), BM_Memory_AllItems)->Iterations(1);
    }
    if (!unusable.isEmpty())
        std::fprintf(stderr, "bench_disk_mount: the volume cannot be mounted here (%s): only the baselines run\n", qPrintable(unusable));
}

} // namespace

int main(int argc, char **argv)
{
    if (!QGMacFuseRunTimeProxy::fuseInstalled()) {
        std::printf("bench_disk_mount: FUSE is not usable here (/dev/fuse or fusermount3 missing): nothing is measured\n");
        return 0;
    }
    return runBenchmarksInPrivateHome(argc, argv, prepare);
}
