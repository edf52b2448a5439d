// A big account as its user meets it: the real programs, offscreen, against
// the local document service holding a generated account of 100,000 items
// (CORDWYN_BENCH_ITEMS sets another number). Each case starts from the same
// account: the sample is built once into a data folder of the bench's home
// and copied for every run. The window program (cordwyn) runs in a home of
// its own on a private session bus, signed in to the service as the demo
// signs it in ("Keep me logged in"), with Tarndisk off and, in a second case,
// on (Cordwyn then starts its helper cordwyn-tarndisk, which mounts the
// volume; the case is skipped where FUSE is not usable).
//
// Everything is read from outside the programs:
// - The main thread's stalls: Cordwyn's own bus object is called back to back
//   (isLoggedIn); the longest round trip and the count of those over 200 ms,
//   for the first start until the whole list is in, 45 s of idling after it
//   (CORDWYN_BENCH_IDLE_SECONDS; it covers the 15 s periodic save), and a
//   second start from the saved list until its list is in and as long again
//   as the idle after it.
// - The pids of the window's runs are printed, for a profiler to attach to;
//   CORDWYN_BENCH_HELPER_END_SECONDS sets how long the helper is given to end
//   after the window's first quit (120 s) before the second start.
// - Signed in: the first "true" of isLoggedIn. First documents and whole list:
//   the lines the data layer logs at the DEBUG level, which the bench turns on
//   in the settings ("Fetched N document entries" for the first page, "Found N
//   missing documents" when a refresh has taken in every page, "Document list
//   loaded" when the saved list is read at a second start, whose first
//   documents are the first page of the saved list or of the refresh beside
//   it, whichever is taken in first). With Tarndisk on the window logs none
//   of these (it mirrors the helper's engine): its first documents are when
//   it logs that its mirror holds the first ones ("Mirrored the first N
//   documents"), the helper's own lines are read, and the window's whole
//   list is when its CPU use has fallen under 25% of a core for 3 s once it
//   is connected to the helper and the helper's list is in.
// - Resident memory (VmRSS) of the window and the helper after the list and
//   the idle; the helper's again after two listings of the volume.
// - "ls -l" of the volume's "All Items": readdir and lstat of every entry, by
//   the bench itself, timed, with the number of entries (Tarndisk on).
// - Quit: from SIGTERM (which Cordwyn takes as Quit) to the end of the
//   process, and the size of the saved list (".documentlist") and properties
//   store (".cordwyn") in the library folder after it.
// Every figure goes to stderr as a labelled table and to the counters; a
// figure that could not be read is -1.
#include "BenchFigures.h"
#include "DocsServiceProgram.h"
#include "platform/tests/PrivateBusDaemon.h"

#include "app/QGApplicationBusObject.h"
#include "disk/QGDocsFileSystemController.h"
#include "disk/QGMacFuseRunTimeProxy.h"
#include "engineconnection/QGEngineConnectionNames.h"
#include "platform/MountTable.h"
#include "platform/PropertyList.h"
#include "platform/UserDefaults.h"
#include "syncengine/QGSyncPoliciesController.h"
#include "syncengine/QGSyncPolicyNone.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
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
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kStartMsec = 120000;
constexpr double kStallMsec = 200;
const QString kAccount = QStringLiteral("demo@cordwyn.test");
const QString kPassword = QStringLiteral("demo");
// What the window logs once it is connected to its helper's engine.
const QByteArray kConnectedToHelper = "Connected successfully to the server application";
// What the window logs once its mirror holds the first documents of its helper.
const QByteArray kMirroredFirstDocuments = "Mirrored the first";

int itemCount()
{
    return BenchFigures::environmentNumber("CORDWYN_BENCH_ITEMS", 100000);
}
// How long the helper is given to end by itself after Cordwyn quit (CORDWYN_BENCH_HELPER_END_SECONDS).
int helperEndMsec()
{
    return BenchFigures::environmentNumber("CORDWYN_BENCH_HELPER_END_SECONDS", 120) * 1000;
}
int idleSeconds()
{
    return BenchFigures::environmentNumber("CORDWYN_BENCH_IDLE_SECONDS", 45);
}
// However slow a start, a phase ends by this bound (the figures then say what was not reached).
int phaseBoundSeconds()
{
    return BenchFigures::environmentNumber("CORDWYN_BENCH_PHASE_SECONDS", 1200);
}

double secondsSince(const std::chrono::steady_clock::time_point &start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

using BenchFigures::pollUntil;

// Whether the process runs: a helper whose parent (Cordwyn) has ended may
// stay a zombie nobody reaps, which has ended all the same.
bool processAlive(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (pid <= 0 || !stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    const qsizetype close = line.lastIndexOf(')');
    const char state = close >= 0 && close + 2 < line.size() ? line.at(close + 2) : 'X';
    return state != 'Z' && state != 'X';
}

// A field of /proc/<pid>/status ("VmRSS"), in bytes; -1 when it cannot be read.
qint64 statusBytes(qint64 pid, const char *field)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (pid <= 0 || !status.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray prefix = QByteArray(field) + ':';
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').value(0).toLongLong() * 1024;
    }
    return -1;
}

double residentMiB(qint64 pid)
{
    const qint64 bytes = statusBytes(pid, "VmRSS");
    return bytes < 0 ? -1 : double(bytes) / (1024 * 1024);
}

// User and system CPU time of a process, in clock ticks (-1 when gone).
qint64 cpuTicks(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (pid <= 0 || !stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray line = stat.readAll();
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    return fields.size() > 12 ? fields[11].toLongLong() + fields[12].toLongLong() : -1;
}

bool copyTree(const QString &from, const QString &to)
{
    if (!QDir().mkpath(to))
        return false;
    QDirIterator walk(from, QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (walk.hasNext()) {
        const QFileInfo entry(walk.next());
        const QString target = to + entry.filePath().mid(from.size());
        if (entry.fileName() == QLatin1String("lock"))
            continue;
        if (entry.isDir() ? !QDir().mkpath(target) : !QFile::copy(entry.filePath(), target))
            return false;
    }
    return true;
}

// Watches log files from their present end for lines holding given texts,
// and notes when each was first seen (seconds since `start`), on a thread of
// its own, so a probe call held up by a stall does not delay the notes.
class LogWatcher {
public:
    struct Pattern {
        QString file;
        QByteArray text;
    };

    LogWatcher(std::chrono::steady_clock::time_point start, std::vector<Pattern> patterns)
        : m_start(start), m_patterns(std::move(patterns)), m_seen(m_patterns.size(), -1)
    {
        for (const Pattern &pattern : m_patterns)
            m_offsets.emplace(pattern.file, QFileInfo(pattern.file).size());
        m_thread = std::thread([this] {
            while (!m_stop.load()) {
                poll();
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        });
    }
    ~LogWatcher()
    {
        m_stop.store(true);
        m_thread.join();
    }
    // Seconds after the start when the pattern's line appeared; -1 while not seen.
    double seen(size_t which) const
    {
        std::lock_guard lock(m_mutex);
        return m_seen[which];
    }

private:
    void poll()
    {
        for (auto &[path, offset] : m_offsets) {
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly))
                continue;
            if (file.size() < offset)
                offset = 0;  // rotated
            file.seek(offset);
            QByteArray fresh = file.readAll();
            const qsizetype end = fresh.lastIndexOf('\n');
            if (end < 0)
                continue;
            fresh.truncate(end + 1);
            offset += fresh.size();
            const double now = secondsSince(m_start);
            std::lock_guard lock(m_mutex);
            for (size_t i = 0; i < m_patterns.size(); ++i) {
                if (m_seen[i] < 0 && m_patterns[i].file == path && fresh.contains(m_patterns[i].text))
                    m_seen[i] = now;
            }
        }
    }

    std::chrono::steady_clock::time_point m_start;
    std::vector<Pattern> m_patterns;
    std::map<QString, qint64> m_offsets;
    std::vector<double> m_seen;
    mutable std::mutex m_mutex;
    std::atomic<bool> m_stop {false};
    std::thread m_thread;
};

// The round trips of calls to Cordwyn's bus object over one phase.
struct Stalls {
    double worstMsec = 0;
    int over200 = 0;
    int calls = 0;

    void add(double msec)
    {
        ++calls;
        worstMsec = std::max(worstMsec, msec);
        if (msec > kStallMsec)
            ++over200;
    }
};

// The figures of one case; -1 where a figure could not be read.
struct CaseFigures {
    bool tarndisk = false;
    double signedIn = -1;
    double firstDocuments = -1;
    double helperListIn = -1;
    double wholeList = -1;
    Stalls firstStart;
    Stalls idle;
    double windowMiB = -1;
    double helperMiB = -1;
    double listingSeconds[2] = {-1, -1};
    qint64 listedEntries = -1;
    double helperAfterListingsMiB = -1;
    double quitSeconds = -1;
    double helperEndSeconds = -1;
    double savedListMiB = -1;
    double propertiesMiB = -1;
    double secondFirstDocuments = -1;
    double secondDocuments = -1;
    double secondWholeList = -1;
    Stalls secondStart;
    double secondQuitSeconds = -1;
    double helperQuitSeconds = -1;
};

// The account's service: the cached sample copied into a data folder of its own.
struct Service {
    QProcess process;
    QString base;
    QString email;

    bool start(const QString &data, QString *error)
    {
        if (startDocsServiceProgram(process, QStringLiteral(CORDWYN_DOCS_SERVICE_EXECUTABLE), {QStringLiteral("--data"), data}, kStartMsec,
                                    &base, &email))
            return true;
        *error = QStringLiteral("the document service did not start: %1").arg(QString::fromUtf8(process.readAllStandardError()));
        return false;
    }
    ~Service()
    {
        process.terminate();
        if (!process.waitForFinished(60000)) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
};

// The sample account, built once per bench process; its data folder and the
// time the service took from its start to its first answer with it.
struct Sample {
    QString folder;
    double buildSeconds = -1;
};
std::optional<Sample> g_sample;
QString g_benchHome;

bool ensureSample(QString *error)
{
    if (g_sample)
        return true;
    Sample sample;
    sample.folder = g_benchHome + QStringLiteral("/sample-%1").arg(itemCount());
    QProcess process;
    QString base;
    QString email;
    const auto start = std::chrono::steady_clock::now();
    const bool started = startDocsServiceProgram(process, QStringLiteral(CORDWYN_DOCS_SERVICE_EXECUTABLE),
                                                 {QStringLiteral("--data"), sample.folder, QStringLiteral("--sample"),
                                                  QString::number(itemCount())},
                                                 60 * 60 * 1000, &base, &email);
    sample.buildSeconds = secondsSince(start);
    process.terminate();
    const bool ended = process.waitForFinished(120000);
    if (!started || !ended || process.exitCode() != 0) {
        *error = QStringLiteral("the sample account could not be built: %1").arg(QString::fromUtf8(process.readAllStandardError()));
        return false;
    }
    std::fprintf(stderr, "sample of %d items built in %.1f s (cordwyn-docs-service --data <dir> --sample %d, until it listened)\n", itemCount(),
                 sample.buildSeconds, itemCount());
    g_sample = sample;
    return true;
}

// One run of Cordwyn's window (and, with Tarndisk on, its helper) in a home
// of its own on a private bus, against its own copy of the sample account.
class BigAccountRun {
public:
    explicit BigAccountRun(bool tarndisk) : m_tarndisk(tarndisk) {}

    ~BigAccountRun() { stopAll(); }

    QString home() const { return m_home.path(); }
    QString dataHome() const { return home() + QStringLiteral("/.local/share"); }
    QString supportFolder() const { return dataHome() + QStringLiteral("/Quenlo/Cordwyn"); }
    QString windowLog() const { return supportFolder() + QStringLiteral("/Cordwyn.log"); }
    QString helperLog() const { return supportFolder() + QStringLiteral("/Cordwyn Tarndisk.log"); }
    QString libraryFolder() const { return supportFolder() + QLatin1Char('/') + kAccount; }
    QString mountPath() const { return home() + QStringLiteral("/Tarndisk"); }

    bool prepare(QString *error)
    {
        if (!m_home.isValid()) {
            *error = QStringLiteral("no temporary home");
            return false;
        }
        const QString data = home() + QStringLiteral("/docs-service");
        if (!copyTree(g_sample->folder, data)) {
            *error = QStringLiteral("the sample could not be copied to %1").arg(data);
            return false;
        }
        if (!m_service.start(data, error))
            return false;
        m_bus = std::make_unique<PrivateBusDaemon>();
        if (!m_bus->isUp()) {
            *error = QStringLiteral("no private bus (dbus-daemon missing?)");
            return false;
        }
        m_connection = m_bus->connect(QStringLiteral("big-account-bench"));
        QDir().mkpath(runtimePath());
        QFile::setPermissions(runtimePath(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        // Signed in as the demo signs in, then the bench's own settings.
        QProcess remember;
        remember.setProcessEnvironment(environment());
        remember.start(QStringLiteral(CORDWYN_DEMO_ACCOUNT_EXECUTABLE),
                       {QStringLiteral("--feeds"), m_service.base + QStringLiteral("/feeds/"), QStringLiteral("--account"), kAccount,
                        QStringLiteral("--password"), kPassword});
        if (!remember.waitForFinished(kStartMsec) || remember.exitCode() != 0) {
            *error = QStringLiteral("cordwyn-demo-account failed: %1").arg(QString::fromUtf8(remember.readAllStandardError()));
            return false;
        }
        // The library keeps no downloads: a scripted quit is then never held
        // by the "file transfers are in progress" alert, which waits for a click.
        const qint64 noDownloads = qint64(QGSyncPolicyNone::Tag);
        return setDefaults(UserDefaults::ApplicationDomain,
                           {{QStringLiteral("QCLogLevel"), 1}, {QStringLiteral("QGDocsFileSystemEnabled"), m_tarndisk},
                            {QGSyncPoliciesController::SyncPolicyDefaultsKey, noDownloads}},
                           error)
            && setDefaults(UserDefaults::HelperDomain,
                           {{QStringLiteral("QCLogLevel"), 1}, {QGDocsFileSystemController::MountPathDefaultsKey, mountPath()},
                            {QGSyncPoliciesController::SyncPolicyDefaultsKey, noDownloads},
                            {QStringLiteral("QGShouldDisplayNonDownloadedFiles"), true}},
                           error);
    }

    // The first start until the whole list is in, the idle after it, the
    // memory, the listings, the quit, and the second start with its quit.
    bool measure(CaseFigures &figures, QString *error)
    {
        const auto start = std::chrono::steady_clock::now();
        if (!startWindow(error))
            return false;
        {
            LogWatcher logs(start, {{windowLog(), "document entries"}, {windowLog(), "missing documents"},
                                    {helperLog(), "document entries"}, {helperLog(), "missing documents"},
                                    {windowLog(), kConnectedToHelper}, {windowLog(), kMirroredFirstDocuments}});
            figures.firstStart = probeUntil("first start", start, [&](double) {
                if (figures.signedIn < 0 && m_loggedIn)
                    figures.signedIn = secondsSince(start);
                return wholeListIn(logs, figures.helperListIn, figures.wholeList);
            });
            figures.firstDocuments = m_tarndisk ? -1 : logs.seen(0);
            if (m_tarndisk)
                figures.firstDocuments = logs.seen(5);
            if (!m_tarndisk)
                figures.wholeList = logs.seen(1);
        }
        if (m_window.state() != QProcess::Running) {
            *error = QStringLiteral("Cordwyn ended during its first start (see %1)").arg(home());
            return false;
        }
        const auto idleStart = std::chrono::steady_clock::now();
        figures.idle = probeUntil("idle", idleStart, [&](double elapsed) { return elapsed >= idleSeconds(); });
        figures.windowMiB = residentMiB(m_window.processId());
        m_helperPid = helperPid();
        figures.helperMiB = residentMiB(m_helperPid);
        if (m_tarndisk) {
            for (double &seconds : figures.listingSeconds) {
                const auto listing = std::chrono::steady_clock::now();
                figures.listedEntries = listAllItems();
                seconds = figures.listedEntries < 0 ? -1 : secondsSince(listing);
            }
            figures.helperAfterListingsMiB = residentMiB(m_helperPid);
        }
        figures.quitSeconds = quitWindow();
        // The helper Cordwyn started saves and ends after it (a second start
        // of the window then starts a new one, which reads its saved list).
        if (m_tarndisk) {
            const qint64 pid = m_helperPid;
            const auto asked = std::chrono::steady_clock::now();
            if (pollUntil([pid] { return !processAlive(pid); }, helperEndMsec()))
                figures.helperEndSeconds = secondsSince(asked);
            else
                std::fprintf(stderr, "  the helper still runs %d s after Cordwyn quit: the second start uses it\n", helperEndMsec() / 1000);
        }
        figures.savedListMiB = fileMiB(libraryFolder() + QStringLiteral("/.documentlist"));
        figures.propertiesMiB = fileMiB(libraryFolder() + QStringLiteral("/.cordwyn"));

        const auto second = std::chrono::steady_clock::now();
        if (!startWindow(error))
            return false;
        {
            LogWatcher logs(second, {{windowLog(), "Document list loaded in"}, {windowLog(), "missing documents"},
                                     {windowLog(), kConnectedToHelper}, {windowLog(), "Document list: first documents"},
                                     {windowLog(), "document entries"}, {windowLog(), kMirroredFirstDocuments}});
            double wholeSeen = -1;
            double signedIn = -1;
            figures.secondStart = probeUntil("second start", second, [&](double elapsed) {
                if (signedIn < 0 && m_loggedIn)
                    signedIn = elapsed;
                if (wholeSeen < 0) {
                    double whole = -1;
                    // Mirrored: once connected to the helper, the window takes in its list.
                    const double connected = logs.seen(2);
                    if (m_tarndisk ? signedIn >= 0 && connected >= 0 && windowSettled(whole, std::max(signedIn, connected)) : logs.seen(1) >= 0)
                        wholeSeen = m_tarndisk ? whole : logs.seen(1);
                    return false;
                }
                // As long again as the idle after the first start: the passes that follow a list.
                return elapsed >= wholeSeen + idleSeconds();
            });
            figures.secondDocuments = m_tarndisk ? logs.seen(5) : logs.seen(0);
            // The first shown of the saved list or of the refresh beside it, whichever came first.
            if (m_tarndisk) {
                figures.secondFirstDocuments = logs.seen(5);
            } else {
                for (const double seen : {logs.seen(3), logs.seen(4)}) {
                    if (seen >= 0 && (figures.secondFirstDocuments < 0 || seen < figures.secondFirstDocuments))
                        figures.secondFirstDocuments = seen;
                }
            }
            figures.secondWholeList = wholeSeen;
        }
        figures.secondQuitSeconds = quitWindow();
        if (m_tarndisk)
            figures.helperQuitSeconds = quitHelper();
        return true;
    }

private:
    QString runtimePath() const { return home() + QStringLiteral("/run"); }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "SESSION_MANAGER", "DBUS_SYSTEM_BUS_ADDRESS", "XAUTHORITY"})
            environment.remove(QString::fromLatin1(name));
        environment.insert(QStringLiteral("HOME"), home());
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home() + QStringLiteral("/.config"));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), dataHome());
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), home() + QStringLiteral("/.cache"));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimePath());
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_bus->address());
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        return environment;
    }

    bool setDefaults(const char *domain, const QVariantMap &values, QString *error) const
    {
        const QString path = home() + QStringLiteral("/.config/quenlo/") + QString::fromLatin1(domain) + QStringLiteral(".plist");
        QDir().mkpath(QFileInfo(path).path());
        QVariantMap settings = QFileInfo::exists(path) ? PropertyList::readFile(path, error).toMap() : QVariantMap();
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            settings.insert(it.key(), it.value());
        return PropertyList::writeFile(path, settings, error);
    }

    bool startWindow(QString *error)
    {
        m_loggedIn = false;
        m_reportedHelperPid = -1;
        m_window.setProcessEnvironment(environment());
        m_window.setWorkingDirectory(home());
        m_window.setStandardOutputFile(home() + QStringLiteral("/cordwyn-output.txt"), QIODevice::Append);
        m_window.setStandardErrorFile(home() + QStringLiteral("/cordwyn-output.txt"), QIODevice::Append);
        m_window.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        m_window.start(QStringLiteral(CORDWYN_WINDOW_EXECUTABLE), {});
        if (!m_window.waitForStarted(kStartMsec)) {
            *error = QStringLiteral("Cordwyn did not start: %1").arg(m_window.errorString());
            return false;
        }
        // For a profiler to attach to.
        std::fprintf(stderr, "  cordwyn runs as pid %lld\n", qint64(m_window.processId()));
        return true;
    }

    // Calls isLoggedIn again 2 ms after each answer (so the probe itself
    // keeps the window's main thread no busier than a user would) until
    // `done` (given the seconds since `start`) holds, the phase bound passes
    // or the window ends. Calls made before Cordwyn serves on the bus are not
    // counted.
    Stalls probeUntil(const char *phase, std::chrono::steady_clock::time_point start, const std::function<bool(double)> &done)
    {
        Stalls stalls;
        const double bound = phaseBoundSeconds();
        m_phaseStart = start;
        m_cpu.clear();
        while (!m_window.waitForFinished(0) && m_window.state() == QProcess::Running) {
            QDBusMessage call = QDBusMessage::createMethodCall(QGApplicationServiceName, QGApplicationObjectPath, QGApplicationInterfaceName,
                                                               QStringLiteral("isLoggedIn"));
            call.setAutoStartService(false);
            const auto sent = std::chrono::steady_clock::now();
            const QDBusMessage reply = m_connection.call(call, QDBus::Block, int(bound * 1000));
            const double msec = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - sent).count();
            if (reply.type() == QDBusMessage::ReplyMessage) {
                stalls.add(msec);
                if (msec > kStallMsec)
                    std::fprintf(stderr, "  %s: stall of %.2f s ending at %.1f s\n", phase, msec / 1000, secondsSince(start));
                m_loggedIn = reply.arguments().value(0).toBool();
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            trackCpu();
            if (m_tarndisk && m_reportedHelperPid <= 0 && (m_reportedHelperPid = helperPid()) > 0)
                std::fprintf(stderr, "  cordwyn-tarndisk runs as pid %lld\n", m_reportedHelperPid);
            const double elapsed = secondsSince(start);
            if (done(elapsed) || elapsed > bound)
                break;
        }
        return stalls;
    }

    // Local list: the window's own line. Mirrored list: the helper's line,
    // then the window's CPU settling.
    bool wholeListIn(const LogWatcher &logs, double &helperListIn, double &wholeList)
    {
        if (!m_tarndisk)
            return logs.seen(1) >= 0;
        if (helperListIn < 0)
            helperListIn = logs.seen(3);
        const double connected = logs.seen(4);
        return helperListIn >= 0 && connected >= 0 && windowSettled(wholeList, std::max(helperListIn, connected));
    }

    // Samples of the window's CPU time, one about every half second.
    void trackCpu()
    {
        const double now = secondsSince(m_phaseStart);
        if (!m_cpu.empty() && now - m_cpu.back().first < 0.5)
            return;
        m_cpu.emplace_back(now, cpuTicks(m_window.processId()));
    }

    // True once the window used under 25% of a core over the last 3 s (the
    // probe's own calls cost it a few percent), all
    // of them after `after` (seconds of the phase); `when` gets the phase's
    // second at which that 3 s began.
    bool windowSettled(double &when, double after)
    {
        if (m_cpu.size() < 2)
            return false;
        const auto &[lastTime, lastTicks] = m_cpu.back();
        for (auto it = m_cpu.rbegin(); it != m_cpu.rend(); ++it) {
            if (lastTime - it->first < 3)
                continue;
            const double phaseSecond = it->first;
            const double used = double(lastTicks - it->second) / double(sysconf(_SC_CLK_TCK));
            if (phaseSecond >= after && used < 0.25 * (lastTime - it->first)) {
                when = phaseSecond;
                return true;
            }
            return false;
        }
        return false;
    }

    qint64 helperPid()
    {
        const QDBusReply<uint> pid = m_connection.interface()->servicePid(QGDocsFileSystemHelperServiceName);
        return pid.isValid() ? qint64(pid.value()) : -1;
    }

    // readdir and lstat of every entry of "All Items", as "ls -l" does; the count, -1 when it could not be listed.
    qint64 listAllItems() const
    {
        const QByteArray folder = QFile::encodeName(mountPath() + QStringLiteral("/All Items"));
        DIR *dir = ::opendir(folder.constData());
        if (!dir)
            return -1;
        qint64 count = 0;
        struct stat info {};
        while (const dirent *entry = ::readdir(dir)) {
            if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
                continue;
            ::fstatat(::dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW);
            ++count;
        }
        ::closedir(dir);
        return count;
    }

    // SIGTERM, which Cordwyn takes as Quit, until the process ended; seconds,
    // -1 when it did not end within the phase bound (an alert waiting for a click).
    double quitWindow()
    {
        if (m_window.state() != QProcess::Running)
            return -1;
        const auto asked = std::chrono::steady_clock::now();
        ::kill(pid_t(m_window.processId()), SIGTERM);
        if (!m_window.waitForFinished(phaseBoundSeconds() * 1000)) {
            std::fprintf(stderr, "  Cordwyn did not quit within %d s: it is killed\n", phaseBoundSeconds());
            m_window.kill();
            m_window.waitForFinished(10000);
            return -1;
        }
        return secondsSince(asked);
    }

    // The helper asked on the bus to save and quit, as the demo stops it; seconds until its process ended.
    double quitHelper()
    {
        const qint64 current = helperPid();
        const qint64 pid = current > 0 ? current : m_helperPid;
        if (pid <= 0)
            return -1;
        const auto asked = std::chrono::steady_clock::now();
        QDBusMessage call = QDBusMessage::createMethodCall(QGDocsFileSystemHelperServiceName, QGEngineServerObjectPath,
                                                           QGEngineServerInterfaceName, QStringLiteral("savePersistentCachesAndTerminate"));
        call.setAutoStartService(false);
        m_connection.call(call, QDBus::Block, 300000);
        if (!pollUntil([pid] { return !processAlive(pid); }, 300000))
            return -1;
        return secondsSince(asked);
    }

    static double fileMiB(const QString &path)
    {
        const QFileInfo info(path);
        return info.exists() ? double(info.size()) / (1024 * 1024) : -1;
    }

    bool mounted() const
    {
        const QList<MountEntry> mounts = MountTable::entriesAt(mountPath());
        return std::any_of(mounts.cbegin(), mounts.cend(), [](const MountEntry &m) { return m.type == QLatin1String("fuse.cordwyn"); });
    }

    // Everything this run started goes, each by its own process ID.
    void stopAll()
    {
        if (m_window.state() != QProcess::NotRunning) {
            ::kill(pid_t(m_window.processId()), SIGTERM);
            if (!m_window.waitForFinished(120000)) {
                m_window.kill();
                m_window.waitForFinished(5000);
            }
        }
        if (m_bus && m_bus->isUp()) {
            const qint64 pid = helperPid() > 0 ? helperPid() : m_helperPid;
            if (processAlive(pid)) {
                quitHelper();
                if (processAlive(pid)) {
                    ::kill(pid_t(pid), SIGTERM);
                    if (!pollUntil([pid] { return !processAlive(pid); }, 60000))
                        ::kill(pid_t(pid), SIGKILL);
                }
            }
        } else if (processAlive(m_helperPid)) {
            ::kill(pid_t(m_helperPid), SIGTERM);
            pollUntil([this] { return !processAlive(m_helperPid); }, 60000);
        }
        if (mounted())
            QProcess::execute(QGMacFuseRunTimeProxy::fusermountPath(), {QStringLiteral("-u"), QStringLiteral("-z"), mountPath()});
    }

    bool m_tarndisk;
    QTemporaryDir m_home {QDir::tempPath() + QStringLiteral("/cordwyn-big-account-XXXXXX")};
    Service m_service;
    std::unique_ptr<PrivateBusDaemon> m_bus;
    QDBusConnection m_connection {QString()};
    QProcess m_window;
    qint64 m_helperPid = -1;
    qint64 m_reportedHelperPid = -1;
    bool m_loggedIn = false;
    std::chrono::steady_clock::time_point m_phaseStart = std::chrono::steady_clock::now();
    std::vector<std::pair<double, qint64>> m_cpu;  // seconds since m_phaseStart, CPU ticks
};

std::map<QString, CaseFigures> g_results;

void reportCase(const QString &name, const CaseFigures &f)
{
    const auto line = [](const char *what, double value, const char *unit) {
        if (value < 0)
            std::fprintf(stderr, "  %-52s %10s\n", what, "n/a");
        else
            std::fprintf(stderr, "  %-52s %10.2f %s\n", what, value, unit);
    };
    const auto stalls = [](const char *what, const Stalls &s) {
        std::fprintf(stderr, "  %-52s %10.2f s, %d over 200 ms (%d calls)\n", what, s.worstMsec / 1000, s.over200, s.calls);
    };
    std::fprintf(stderr, "\n== big account, %s, %d items ==\n", qPrintable(name), itemCount());
    line("first start: signed in", f.signedIn, "s");
    line(f.tarndisk ? "first start: first documents (mirrored)" : "first start: first documents", f.firstDocuments, "s");
    if (f.tarndisk)
        line("first start: helper's whole list", f.helperListIn, "s");
    line(f.tarndisk ? "first start: whole list (window settled)" : "first start: whole list", f.wholeList, "s");
    stalls("first start: worst stall", f.firstStart);
    stalls("idle after the list: worst stall", f.idle);
    line("window memory after list and idle (VmRSS)", f.windowMiB, "MiB");
    line("helper memory after list and idle (VmRSS)", f.helperMiB, "MiB");
    line("ls -l \"All Items\": first listing", f.listingSeconds[0], "s");
    line("ls -l \"All Items\": second listing", f.listingSeconds[1], "s");
    line("ls -l \"All Items\": entries", double(f.listedEntries), "");
    line("helper memory after two listings (VmRSS)", f.helperAfterListingsMiB, "MiB");
    line("quit after the first start", f.quitSeconds, "s");
    line("helper ended after the window's quit", f.helperEndSeconds, "s");
    line("saved list (.documentlist) after it", f.savedListMiB, "MiB");
    line("properties store (.cordwyn) after it", f.propertiesMiB, "MiB");
    line("second start: first documents", f.secondFirstDocuments, "s");
    line(f.tarndisk ? "second start: documents (mirrored)" : "second start: documents (saved list read)",
         f.secondDocuments, "s");
    line(f.tarndisk ? "second start: whole list (window settled)" : "second start: whole list (refresh done)", f.secondWholeList, "s");
    stalls("second start: worst stall (list in + idle time)", f.secondStart);
    line("quit after the second start", f.secondQuitSeconds, "s");
    line("helper quit (save and terminate on the bus)", f.helperQuitSeconds, "s");
}

// Both cases side by side, once every case has run.
void reportSummary()
{
    if (g_results.empty())
        return;
    std::vector<std::pair<QString, CaseFigures>> cases(g_results.cbegin(), g_results.cend());
    std::fprintf(stderr, "\n== big account, %d items: summary ==\n  %-44s", itemCount(), "");
    for (const auto &entry : cases)
        std::fprintf(stderr, " %16s", qPrintable(entry.first));
    std::fprintf(stderr, "\n");
    const auto row = [&](const char *what, const std::function<QString(const CaseFigures &)> &value) {
        std::fprintf(stderr, "  %-44s", what);
        for (const auto &entry : cases)
            std::fprintf(stderr, " %16s", qPrintable(value(entry.second)));
        std::fprintf(stderr, "\n");
    };
    const auto number = [](double value, const char *unit) {
        return value < 0 ? QStringLiteral("n/a") : QStringLiteral("%1 %2").arg(value, 0, 'f', 2).arg(QLatin1String(unit));
    };
    const auto stalls = [](const Stalls &s) { return QStringLiteral("%1 s / %2").arg(s.worstMsec / 1000, 0, 'f', 2).arg(s.over200); };
    row("signed in", [&](const CaseFigures &f) { return number(f.signedIn, "s"); });
    row("first documents", [&](const CaseFigures &f) { return number(f.firstDocuments, "s"); });
    row("whole list", [&](const CaseFigures &f) { return number(f.wholeList, "s"); });
    row("first start: worst stall / stalls > 200 ms", [&](const CaseFigures &f) { return stalls(f.firstStart); });
    row("idle: worst stall / stalls > 200 ms", [&](const CaseFigures &f) { return stalls(f.idle); });
    row("second start: first documents", [&](const CaseFigures &f) { return number(f.secondFirstDocuments, "s"); });
    row("second start: documents", [&](const CaseFigures &f) { return number(f.secondDocuments, "s"); });
    row("second start: whole list", [&](const CaseFigures &f) { return number(f.secondWholeList, "s"); });
    row("second start: worst stall / stalls > 200 ms", [&](const CaseFigures &f) { return stalls(f.secondStart); });
    row("window memory (VmRSS)", [&](const CaseFigures &f) { return number(f.windowMiB, "MiB"); });
    row("helper memory (VmRSS)", [&](const CaseFigures &f) { return number(f.helperMiB, "MiB"); });
    row("helper memory after two listings", [&](const CaseFigures &f) { return number(f.helperAfterListingsMiB, "MiB"); });
    row("ls -l \"All Items\" (first, second)", [&](const CaseFigures &f) {
        return f.listingSeconds[0] < 0 ? QStringLiteral("n/a")
                                       : QStringLiteral("%1 s, %2 s").arg(f.listingSeconds[0], 0, 'f', 2).arg(f.listingSeconds[1], 0, 'f', 2);
    });
    row("ls -l \"All Items\" entries", [&](const CaseFigures &f) { return f.listedEntries < 0 ? QStringLiteral("n/a") : QString::number(f.listedEntries); });
    row("quit (first, second)", [&](const CaseFigures &f) {
        return QStringLiteral("%1, %2").arg(number(f.quitSeconds, "s"), number(f.secondQuitSeconds, "s"));
    });
    row("helper ended after the window's quit", [&](const CaseFigures &f) { return number(f.helperEndSeconds, "s"); });
    row("saved list (.documentlist)", [&](const CaseFigures &f) { return number(f.savedListMiB, "MiB"); });
    row("sample build (service --sample)", [&](const CaseFigures &) { return number(g_sample ? g_sample->buildSeconds : -1, "s"); });
}

void setCounters(benchmark::State &state, const CaseFigures &f)
{
    state.counters["signed_in_s"] = f.signedIn;
    state.counters["first_docs_s"] = f.firstDocuments;
    state.counters["whole_list_s"] = f.wholeList;
    state.counters["first_worst_stall_s"] = f.firstStart.worstMsec / 1000;
    state.counters["first_stalls_over_200ms"] = f.firstStart.over200;
    state.counters["idle_worst_stall_s"] = f.idle.worstMsec / 1000;
    state.counters["idle_stalls_over_200ms"] = f.idle.over200;
    state.counters["window_MiB"] = f.windowMiB;
    state.counters["helper_MiB"] = f.helperMiB;
    state.counters["ls_l_s"] = f.listingSeconds[0];
    state.counters["ls_l_entries"] = double(f.listedEntries);
    state.counters["helper_after_ls_MiB"] = f.helperAfterListingsMiB;
    state.counters["quit_s"] = f.quitSeconds;
    state.counters["helper_end_after_quit_s"] = f.helperEndSeconds;
    state.counters["saved_list_MiB"] = f.savedListMiB;
    state.counters["second_first_docs_s"] = f.secondFirstDocuments;
    state.counters["second_docs_s"] = f.secondDocuments;
    state.counters["second_whole_list_s"] = f.secondWholeList;
    state.counters["second_worst_stall_s"] = f.secondStart.worstMsec / 1000;
    state.counters["second_stalls_over_200ms"] = f.secondStart.over200;
    state.counters["second_quit_s"] = f.secondQuitSeconds;
    state.counters["sample_build_s"] = g_sample ? g_sample->buildSeconds : -1;
}

void runCase(benchmark::State &state, bool tarndisk)
{
    const QString name = tarndisk ? QStringLiteral("Tarndisk on") : QStringLiteral("Tarndisk off");
    if (tarndisk && !QGMacFuseRunTimeProxy::fuseInstalled()) {
        state.SkipWithError("FUSE is not usable here (/dev/fuse or fusermount3 missing): the Tarndisk case is not measured");
        return;
    }
    QString error;
    if (!ensureSample(&error)) {
        state.SkipWithError(qPrintable(error));
        return;
    }
    for (auto _ : state) {
        CaseFigures figures;
        figures.tarndisk = tarndisk;
        std::fprintf(stderr, "\n%s: first start, idle, quit, second start, quit...\n", qPrintable(name));
        BigAccountRun run(tarndisk);
        if (!run.prepare(&error) || !run.measure(figures, &error)) {
            state.SkipWithError(qPrintable(QStringLiteral("%1: %2 (home %3)").arg(name, error, run.home())));
            return;
        }
        state.SetIterationTime(std::max(0.001, figures.wholeList));
        reportCase(name, figures);
        setCounters(state, figures);
        g_results[name] = figures;
    }
}

void BM_BigAccount_TarndiskOff(benchmark::State &state)
{
    runCase(state, false);
}

void BM_BigAccount_TarndiskOn(benchmark::State &state)
{
    runCase(state, true);
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir home(QDir::tempPath() + QStringLiteral("/cordwyn-big-account-bench-XXXXXX"));
    g_benchHome = home.path();
    QCoreApplication app(argc, argv);
    using Case = void (*)(benchmark::State &);
    for (const auto &[name, function] : {std::pair<const char *, Case> {"BM_BigAccount_TarndiskOff", BM_BigAccount_TarndiskOff},
                                         std::pair<const char *, Case> {"BM_BigAccount_TarndiskOn", BM_BigAccount_TarndiskOn}})
        benchmark::RegisterBenchmark(name, function)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    reportSummary();
    return 0;
}
