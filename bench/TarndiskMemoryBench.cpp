// The resident memory of the helper, Cordwyn Tarndisk, as a user's programs
// drive its volume: the real cordwyn-tarndisk program, signed in to the
// cordwyn-docs-service program on loopback (its own data folder) over a
// private session bus, with its volume mounted by FUSE in a home of its own.
// The bench process only writes files through the mount and reads the
// helper's /proc figures; it holds no engine of its own.
//
// - A large file (1 GiB; CORDWYN_BENCH_LARGE_MB sets another size) written
//   into a folder of "My Folders", closed, and uploaded: the helper's resident
//   memory before the write, its peak from the write until the file has left
//   the helper's uploads folder for the library, and the growth between them
//   ("growth_MiB"; the goal is under 64). The time is the whole write and
//   upload.
// - Files created, written (4 KiB), closed, uploaded and removed, 100 at a
//   time, 2,200 in all (CORDWYN_BENCH_CYCLE_FILES sets another number): the
//   helper's resident memory once it is idle after the first 200 and after
//   the last; "growth_KiB_per_1000" is the growth between them per thousand
//   files (the goal is under 1024). Every batch's figure goes to stderr.
//
// "Idle" is the helper's CPU time standing still for longer than the helper
// waits before it gives freed memory back after a burst of work. Only the
// measured work is timed, never the start of the service or the helper.
#include "BenchFigures.h"
#include "DocsServiceProgram.h"
#include "PrivateHomeMain.h"
#include "platform/tests/PrivateBusDaemon.h"

#include "disk/QGDFreedMemoryReleaser.h"
#include "disk/QGDocsFileSystemController.h"
#include "disk/QGMacFuseRunTimeProxy.h"
#include "engineconnection/QGEngineConnectionNames.h"
#include "platform/MountTable.h"
#include "platform/PropertyList.h"
#include "platform/UserDefaults.h"
#include "syncengine/QGSyncPoliciesController.h"
#include "syncengine/QGSyncPolicyNone.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr int kStartMsec = 120000;
constexpr int kCycleBatch = 100;
constexpr qint64 kMiB = 1024 * 1024;

using BenchFigures::pollUntil;

QByteArray native(const QString &path)
{
    return QFile::encodeName(path);
}

// The local document service, a program of its own with its own data.
struct Service {
    QTemporaryDir data;
    QProcess process;
    QString base;
    QString email;

    bool start(QString *error)
    {
        if (startDocsServiceProgram(process, QStringLiteral(CORDWYN_DOCS_SERVICE_EXECUTABLE), {QStringLiteral("--data"), data.path()},
                                    kStartMsec, &base, &email))
            return true;
        *error = QStringLiteral("the document service did not start: %1").arg(QString::fromUtf8(process.readAllStandardError()));
        return false;
    }
    ~Service()
    {
        process.terminate();
        process.waitForFinished(20000);
    }
};

// The helper as Cordwyn starts it: its own home, the private bus, signed in.
struct Helper {
    QTemporaryDir home {QDir::tempPath() + QStringLiteral("/cordwyn-bench-helper-XXXXXX")};
    std::unique_ptr<PrivateBusDaemon> bus;
    QDBusConnection cordwyn {QString()};
    QProcess process;

    QString mountPath() const { return home.path() + QStringLiteral("/Volume"); }
    QString volume(const QString &relative) const { return mountPath() + QLatin1Char('/') + relative; }
    QString runtimePath() const { return home.path() + QStringLiteral("/run"); }
    QString uploadsFolder() const { return runtimePath() + QStringLiteral("/cordwyn/Quenlo/Cordwyn/Filesystem/Uploads"); }
    QString libraryRoot(const QString &email) const { return home.path() + QStringLiteral("/.local/share/Quenlo/Cordwyn/") + email; }

    bool mounted() const
    {
        const QList<MountEntry> mounts = MountTable::entriesAt(mountPath());
        return std::any_of(mounts.cbegin(), mounts.cend(), [](const MountEntry &m) { return m.type == QLatin1String("fuse.cordwyn"); });
    }

    bool start(const Service &service, QString *error)
    {
        const QString config = home.path() + QStringLiteral("/.config");
        const QString feeds = service.base + QStringLiteral("/feeds/");
        // The servers as Cordwyn's preferences chose them: the helper takes them from Cordwyn's domain.
        const QVariantMap servers = {{QStringLiteral("QGUsePrivateServer"), true},
                                     {QStringLiteral("QGPrivateServerAddress"), feeds},
                                     {QStringLiteral("QGUsePrivateUploadServer"), true},
                                     {QStringLiteral("QGPrivateUploadServerAddress"), feeds}};
        const QVariantMap defaults = {{QGSyncPoliciesController::SyncPolicyDefaultsKey, qint64(QGSyncPolicyNone::Tag)},
                                      {QStringLiteral("QGShouldDisplayNonDownloadedFiles"), true},
                                      {QGDocsFileSystemController::MountPathDefaultsKey, mountPath()}};
        QDir().mkpath(config + QStringLiteral("/quenlo"));
        QDir().mkpath(runtimePath());
        QFile::setPermissions(runtimePath(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QString written;
        if (!PropertyList::writeFile(config + QStringLiteral("/quenlo/") + QString::fromLatin1(UserDefaults::ApplicationDomain) + QStringLiteral(".plist"),
                                     servers, &written)
            || !PropertyList::writeFile(config + QStringLiteral("/quenlo/") + QString::fromLatin1(UserDefaults::HelperDomain) + QStringLiteral(".plist"),
                                        defaults, &written)) {
            *error = written;
            return false;
        }
        bus = std::make_unique<PrivateBusDaemon>();
        if (!bus->isUp()) {
            *error = QStringLiteral("no private bus (dbus-daemon missing?)");
            return false;
        }
        cordwyn = bus->connect(QStringLiteral("cordwyn"));
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "SESSION_MANAGER", "DBUS_SYSTEM_BUS_ADDRESS"})
            environment.remove(QString::fromLatin1(name));
        environment.insert(QStringLiteral("HOME"), home.path());
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
        environment.insert(QStringLiteral("XDG_DATA_HOME"), home.path() + QStringLiteral("/.local/share"));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimePath());
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus->address());
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        process.setProcessEnvironment(environment);
        process.setWorkingDirectory(home.path());
        process.setStandardOutputFile(home.path() + QStringLiteral("/helper-output.txt"));
        process.setStandardErrorFile(home.path() + QStringLiteral("/helper-output.txt"), QIODevice::Append);
        process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        process.start(QStringLiteral(CORDWYN_TARNDISK_EXECUTABLE), {});
        if (!process.waitForStarted(kStartMsec)) {
            *error = process.errorString();
            return false;
        }
        const auto onBus = [this] { return cordwyn.interface()->isServiceRegistered(QGDocsFileSystemHelperServiceName).value(); };
        if (!pollUntil(onBus, kStartMsec)) {
            *error = QStringLiteral("the helper never served on the bus");
            return false;
        }
        QDBusMessage login = QDBusMessage::createMethodCall(QGDocsFileSystemHelperServiceName, QGDocsFileSystemHelperObjectPath,
                                                            QGDocsFileSystemHelperInterfaceName, QGDocsFileSystemLogInMethodName);
        login.setArguments({service.email, QStringLiteral("demo")});
        login.setAutoStartService(false);
        cordwyn.send(login);
        if (!pollUntil([this] { return mounted(); }, kStartMsec)) {
            *error = QStringLiteral("the volume was never mounted");
            return false;
        }
        // Listed once the account is in.
        if (!pollUntil([this] { return QDir(volume(QStringLiteral("My Folders"))).exists(); }, kStartMsec)) {
            *error = QStringLiteral("the volume never listed its groups");
            return false;
        }
        return true;
    }

    ~Helper()
    {
        if (process.state() != QProcess::NotRunning) {
            ::kill(pid_t(process.processId()), SIGTERM);
            if (!process.waitForFinished(60000)) {
                process.kill();
                process.waitForFinished(5000);
            }
        }
        if (mounted())
            QProcess::execute(QGMacFuseRunTimeProxy::fusermountPath(), {QStringLiteral("-u"), QStringLiteral("-z"), mountPath()});
    }

    // The helper's resident memory, in bytes.
    qint64 residentBytes() const
    {
        QFile statm(QStringLiteral("/proc/%1/statm").arg(process.processId()));
        if (!statm.open(QIODevice::ReadOnly))
            return 0;
        const QList<QByteArray> fields = statm.readAll().split(' ');
        return fields.size() > 1 ? fields[1].toLongLong() * sysconf(_SC_PAGESIZE) : 0;
    }
    // A field of the helper's /proc status ("RssAnon", "RssFile"...), in bytes.
    qint64 statusBytes(const char *field) const
    {
        QFile status(QStringLiteral("/proc/%1/status").arg(process.processId()));
        if (!status.open(QIODevice::ReadOnly))
            return 0;
        const QByteArray prefix = QByteArray(field) + ':';
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith(prefix))
                return line.mid(prefix.size()).trimmed().split(' ').value(0).toLongLong() * 1024;
        }
        return 0;
    }
    // The helper's CPU time so far, in clock ticks.
    qint64 cpuTicks() const
    {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(process.processId()));
        if (!stat.open(QIODevice::ReadOnly))
            return -1;
        const QByteArray line = stat.readAll();
        // The fields after the command's closing parenthesis; utime and stime are the 12th and 13th of them.
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        return fields.size() > 12 ? fields[11].toLongLong() + fields[12].toLongLong() : -1;
    }
    // Waits until the helper's CPU time stands still for longer than it
    // waits before giving freed memory back after a burst (at most two minutes).
    void awaitIdle() const
    {
        const auto still = std::chrono::milliseconds(QGDFreedMemoryReleaser::SettleMsec + 1000);
        QElapsedTimer timer;
        timer.start();
        qint64 before = cpuTicks();
        while (timer.elapsed() < 120000) {
            std::this_thread::sleep_for(still);
            const qint64 now = cpuTicks();
            if (now == before)
                return;
            before = now;
        }
    }
};

std::unique_ptr<Service> g_service;
std::unique_ptr<Helper> g_helper;

bool ensureHelper(benchmark::State &state)
{
    if (g_helper)
        return true;
    QString error;
    g_service = std::make_unique<Service>();
    if (!g_service->start(&error)) {
        state.SkipWithError(qPrintable(error));
        return false;
    }
    g_helper = std::make_unique<Helper>();
    if (!g_helper->start(*g_service, &error)) {
        state.SkipWithError(qPrintable(QStringLiteral("the helper did not start: ") + error));
        g_helper.reset();
        return false;
    }
    return true;
}

// Writes `size` bytes (a pattern that changes every block) to a new file and closes it; errno or 0.
int writeNewFile(const QString &path, qint64 size, qint64 block)
{
    const int fd = ::open(native(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        return errno;
    QByteArray buffer(block, Qt::Uninitialized);
    for (qint64 i = 0; i < block; ++i)
        buffer[i] = char((i * 131) & 0xff);
    int error = 0;
    for (qint64 written = 0; written < size && error == 0;) {
        std::memcpy(buffer.data(), &written, sizeof written);
        const qint64 count = std::min(block, size - written);
        const ssize_t put = ::write(fd, buffer.constData(), size_t(count));
        if (put < 0)
            error = errno;
        else
            written += put;
    }
    if (::close(fd) != 0 && error == 0)
        error = errno;
    return error;
}

// A file of the name anywhere below `root`, of the size.
bool holdsFile(const QString &root, const QString &name, qint64 size)
{
    QDirIterator walk(root, {name}, QDir::Files, QDirIterator::Subdirectories);
    while (walk.hasNext()) {
        if (QFileInfo(walk.next()).size() == size)
            return true;
    }
    return false;
}

void BM_HelperMemory_UploadLargeFileInFolder(benchmark::State &state)
{
    if (!ensureHelper(state))
        return;
    Helper &helper = *g_helper;
    const qint64 size = qint64(BenchFigures::environmentNumber("CORDWYN_BENCH_LARGE_MB", 1024)) * kMiB;
    int run = 0;
    for (auto _ : state) {
        const QString folder = QStringLiteral("My Folders/Large %1").arg(++run);
        const QString name = QStringLiteral("large %1.bin").arg(run);
        if (::mkdir(native(helper.volume(folder)).constData(), 0755) != 0) {
            state.SkipWithError(qPrintable(QStringLiteral("mkdir: %1").arg(QString::fromLocal8Bit(std::strerror(errno)))));
            return;
        }
        helper.awaitIdle();
        const qint64 before = helper.residentBytes();
        std::atomic<qint64> peak {before};
        std::atomic<bool> sampling {true};
        std::thread sampler([&] {
            while (sampling.load()) {
                peak.store(std::max(peak.load(), helper.residentBytes()));
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
        QElapsedTimer timer;
        timer.start();
        const int error = writeNewFile(helper.volume(folder + QLatin1Char('/') + name), size, kMiB);
        const QString staged = helper.uploadsFolder() + QLatin1Char('/') + folder + QLatin1Char('/') + name;
        const bool uploaded = error == 0 && pollUntil([&] {
            return !QFileInfo::exists(staged) && holdsFile(helper.libraryRoot(g_service->email), name, size);
        }, 30 * 60 * 1000);
        const double seconds = double(timer.nsecsElapsed()) / 1e9;
        sampling.store(false);
        sampler.join();
        if (!uploaded) {
            state.SkipWithError(error ? "the large file could not be written" : "the large file never reached the library");
            return;
        }
        state.SetIterationTime(seconds);
        state.counters["before_MiB"] = double(before) / kMiB;
        state.counters["peak_MiB"] = double(peak.load()) / kMiB;
        state.counters["growth_MiB"] = double(peak.load() - before) / kMiB;
        state.counters["file_MiB"] = double(size) / kMiB;
        std::fprintf(stderr, "large file: %.0f MiB in %.1f s; helper %.1f MiB before, %.1f MiB at its peak\n", double(size) / kMiB, seconds,
                     double(before) / kMiB, double(peak.load()) / kMiB);
        // Its room on disk, for the next run.
        QFile::remove(helper.volume(folder + QLatin1Char('/') + name));
    }
}

void BM_HelperMemory_CreateUploadRemoveFiles(benchmark::State &state)
{
    if (!ensureHelper(state))
        return;
    Helper &helper = *g_helper;
    const int total = BenchFigures::environmentNumber("CORDWYN_BENCH_CYCLE_FILES", 2200);
    const QString folder = QStringLiteral("All Items");
    int run = 0;
    for (auto _ : state) {
        ++run;
        qint64 afterFirst = 0;
        qint64 last = 0;
        QElapsedTimer timer;
        timer.start();
        for (int done = 0; done < total; done += kCycleBatch) {
            QStringList names;
            for (int i = done; i < std::min(total, done + kCycleBatch); ++i) {
                const QString name = QStringLiteral("cycle %1-%2.bin").arg(run).arg(i);
                if (const int error = writeNewFile(helper.volume(folder + QLatin1Char('/') + name), 4096, 4096)) {
                    state.SkipWithError(qPrintable(QStringLiteral("%1: %2").arg(name, QString::fromLocal8Bit(std::strerror(error)))));
                    return;
                }
                names.append(name);
            }
            // Uploaded once they left the uploads folder; removed then (a
            // file still being sent answers EBUSY and is asked again).
            const QString staged = helper.uploadsFolder() + QLatin1Char('/') + folder + QLatin1Char('/');
            const bool sent = pollUntil([&] {
                return std::none_of(names.cbegin(), names.cend(), [&](const QString &name) { return QFileInfo::exists(staged + name); });
            }, 10 * 60 * 1000);
            QStringList left = names;
            const bool removed = sent && pollUntil([&] {
                left.removeIf([&](const QString &name) {
                    return ::unlink(native(helper.volume(folder + QLatin1Char('/') + name)).constData()) == 0 || errno == ENOENT;
                });
                return left.isEmpty();
            }, 10 * 60 * 1000);
            if (!removed) {
                state.SkipWithError(sent ? "files could not be removed" : "files were never uploaded");
                return;
            }
            const int count = std::min(total, done + kCycleBatch);
            if (count == 2 * kCycleBatch || count == total) {
                helper.awaitIdle();
                (count == total ? last : afterFirst) = helper.residentBytes();
            }
            std::fprintf(stderr, "%d files created, uploaded and removed: helper %.1f MiB (%.1f MiB anonymous, %.1f MiB of files)\n", count,
                         double(helper.residentBytes()) / kMiB, double(helper.statusBytes("RssAnon")) / kMiB,
                         double(helper.statusBytes("RssFile")) / kMiB);
        }
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        state.counters["after_200_MiB"] = double(afterFirst) / kMiB;
        state.counters["after_all_MiB"] = double(last) / kMiB;
        state.counters["growth_KiB_per_1000"] = double(last - afterFirst) / 1024 / (double(total - 2 * kCycleBatch) / 1000);
        state.counters["files"] = total;
    }
}

} // namespace

int main(int argc, char **argv)
{
    if (!QGMacFuseRunTimeProxy::fuseInstalled()) {
        std::printf("bench_tarndisk_memory: FUSE is not usable here (/dev/fuse or fusermount3 missing): nothing is measured\n");
        return 0;
    }
    QCoreApplication app(argc, argv);
    benchmark::RegisterBenchmark("BM_HelperMemory_UploadLargeFileInFolder", BM_HelperMemory_UploadLargeFileInFolder)
        ->UseManualTime()
        ->Unit(benchmark::kSecond)
        ->Iterations(1);
    benchmark::RegisterBenchmark("BM_HelperMemory_CreateUploadRemoveFiles", BM_HelperMemory_CreateUploadRemoveFiles)
        ->UseManualTime()
        ->Unit(benchmark::kSecond)
        ->Iterations(1);
    const int code = runBenchmarks(argc, argv);
    // The helper ends (unmounting) while the application still stands.
    g_helper.reset();
    g_service.reset();
    return code;
}
