#pragma once

// The disk helper as a user runs it: cordwyn-tarndisk started as a child
// process with a home of its own, on a private session bus, signed in to the
// in-process document service with the bus call Cordwyn makes, and its volume
// mounted by FUSE in a temporary folder.
//
// The service runs on the test's main thread: a file operation on the volume
// that needs the service would wait for it forever if it ran there. So every
// file operation runs on a worker thread while the main thread spins.
#include "dataapi/tests/DocsServiceFixture.h"

#include "docs-service/DocsAccount.h"

#include "disk/QGDApplication.h"
#include "disk/QGDocsFileSystemContext.h"
#include "disk/QGDocsFileSystemController.h"
#include "disk/QGDocsFileSystemDelegate.h"
#include "disk/QGMacFuseRunTimeProxy.h"
#include "engineconnection/QGEngineConnectionNames.h"
#include "platform/MountTable.h"
#include "platform/PropertyList.h"
#include "platform/UserDefaults.h"
#include "platform/tests/EventLoopWait.h"
#include "platform/tests/FakeNotificationServer.h"
#include "platform/tests/PrivateBusDaemon.h"
#include "syncengine/QGSyncPoliciesController.h"
#include "syncengine/QGSyncPolicyNone.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <random>
#include <string>
#include <memory>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <thread>
#include <type_traits>
#include <unistd.h>
#include <vector>

#ifndef CORDWYN_TARNDISK_EXECUTABLE
#define CORDWYN_TARNDISK_EXECUTABLE ""
#endif

// File operations as a program makes them: plain system calls on a path,
// answering errno (0 on success) and what they read.
namespace volumefs {

struct Outcome {
    int error = 0;
    QByteArray bytes;   // read: the content; getxattr: the value
    QStringList names;  // list: the entries but "." and ".."
};

inline QByteArray native(const QString &path)
{
    return QFile::encodeName(path);
}

// Bytes of the size, the same for the same tag, unlike any other tag's.
inline QByteArray bytesTagged(const std::string &tag, qsizetype size)
{
    std::seed_seq seeds(tag.cbegin(), tag.cend());
    std::mt19937 random(seeds);
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char(random() & 0xff);
    return bytes;
}

inline int result(int code)
{
    return code == 0 ? 0 : errno;
}

inline Outcome list(const QString &path)
{
    Outcome out;
    DIR *dir = ::opendir(native(path).constData());
    if (!dir) {
        out.error = errno;
        return out;
    }
    errno = 0;
    while (const dirent *entry = ::readdir(dir)) {
        const QString name = QFile::decodeName(entry->d_name);
        if (name != QLatin1String(".") && name != QLatin1String(".."))
            out.names.append(name);
    }
    out.error = errno;
    ::closedir(dir);
    out.names.sort();
    return out;
}

// Reads the whole file through one descriptor.
inline Outcome read(const QString &path)
{
    Outcome out;
    const int fd = ::open(native(path).constData(), O_RDONLY);
    if (fd < 0) {
        out.error = errno;
        return out;
    }
    char buffer[65536];
    for (;;) {
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count < 0) {
            out.error = errno;
            break;
        }
        if (count == 0)
            break;
        out.bytes.append(buffer, count);
    }
    ::close(fd);
    return out;
}

// Opens (creating by default), writes every byte and closes: the close is
// where the volume's errors of a write may come too.
inline int write(const QString &path, const QByteArray &bytes, int flags = O_WRONLY | O_CREAT | O_TRUNC)
{
    const int fd = ::open(native(path).constData(), flags, 0644);
    if (fd < 0)
        return errno;
    qint64 done = 0;
    int error = 0;
    while (done < bytes.size()) {
        const ssize_t count = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (count < 0) {
            error = errno;
            break;
        }
        done += count;
    }
    if (::close(fd) != 0 && error == 0)
        error = errno;
    return error;
}

// "touch": creates the file empty, or opens it.
inline int touch(const QString &path)
{
    const int fd = ::open(native(path).constData(), O_WRONLY | O_CREAT, 0644);
    if (fd < 0)
        return errno;
    return ::close(fd) == 0 ? 0 : errno;
}

inline int rename(const QString &from, const QString &to)
{
    return result(::rename(native(from).constData(), native(to).constData()));
}
inline int unlink(const QString &path)
{
    return result(::unlink(native(path).constData()));
}
inline int mkdir(const QString &path)
{
    return result(::mkdir(native(path).constData(), 0755));
}
// "mkdir -p": every missing folder of the path below `base`.
inline int mkdirs(const QString &base, const QString &relative)
{
    QString path = base;
    for (const QString &part : relative.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        path += QLatin1Char('/') + part;
        struct stat st {};
        if (::stat(native(path).constData(), &st) == 0 && S_ISDIR(st.st_mode))
            continue;
        if (const int error = mkdir(path))
            return error;
    }
    return 0;
}
inline int symlink(const QString &target, const QString &path)
{
    return result(::symlink(native(target).constData(), native(path).constData()));
}
inline int setxattr(const QString &path, const QString &name, const QByteArray &value)
{
    return result(::setxattr(native(path).constData(), name.toUtf8().constData(), value.constData(), size_t(value.size()), 0));
}
inline Outcome getxattr(const QString &path, const QString &name)
{
    Outcome out;
    char buffer[4096];
    const ssize_t size = ::getxattr(native(path).constData(), name.toUtf8().constData(), buffer, sizeof buffer);
    if (size < 0)
        out.error = errno;
    else
        out.bytes = QByteArray(buffer, size);
    return out;
}
} // namespace volumefs

class MountedHelperFixture : public DocsServiceFixture {
protected:
    static constexpr int kStartMsec = 60000;
    static constexpr int kOperationMsec = 60000;
    static constexpr int kEffectMsec = 30000;
    static constexpr int kStopMsec = 30000;
    // The helper uploads a new file this long after its close (its volume's default).
    static constexpr int kUploadDelayMsec = QGDocsFileSystemContext::Timing().uploadDelay;
    // Room for what the helper does when a delay of its own ends (a request,
    // a listing) to show here.
    static constexpr int kHelperRoomMsec = 500;

    // A file operation run on a worker thread; the main thread spins the
    // service until it is done.
    template <class Result> class Background {
    public:
        template <class F> explicit Background(F &&work)
            : m_state(std::make_shared<State>())
        {
            m_thread = std::thread([state = m_state, work = std::forward<F>(work)]() mutable {
                state->value = work();
                state->done.store(true);
            });
        }
        ~Background() { join(); }
        Background(const Background &) = delete;
        Background &operator=(const Background &) = delete;

        bool done() const { return m_state->done.load(); }
        void join()
        {
            if (m_thread.joinable())
                m_thread.join();
        }
        // Only once done().
        const Result &value() const { return m_state->value; }

    private:
        struct State {
            std::atomic<bool> done {false};
            Result value {};
        };
        std::shared_ptr<State> m_state;
        std::thread m_thread;
    };

    void SetUp() override
    {
        DocsServiceFixture::SetUp();
        if (HasFatalFailure())
            return;
        if (!QGMacFuseRunTimeProxy::fuseInstalled())
            GTEST_SKIP() << "FUSE is not usable here (/dev/fuse or fusermount3 missing): the helper cannot mount its volume";
        ASSERT_TRUE(QFileInfo(QStringLiteral(CORDWYN_TARNDISK_EXECUTABLE)).isExecutable())
            << "the helper was not built: " << CORDWYN_TARNDISK_EXECUTABLE;
        addAccountDocuments();
        startHelper();
    }

    void TearDown() override
    {
        if (m_helper && m_helper->state() != QProcess::NotRunning)
            stopHelper();
        // Operations that never came back have ended with the volume.
        m_pending.clear();
        if (HasFailure())
            printHelperDiagnostics();
        m_helper.reset();
        // Closes this test's connection to it too.
        m_bus.reset();
    }

    // The documents the account holds when the helper signs in.
    virtual void addAccountDocuments() {}
    // The names "All Items" lists once the helper has taken in the account.
    virtual QStringList expectedAllItems() const { return {}; }
    // The names "Trash" lists then (the trash comes in a later part of the list).
    virtual QStringList expectedTrash() const { return {}; }

    // --- the helper ---

    QString helperHome() const { return m_home.path(); }
    QString helperConfigHome() const { return helperHome() + QStringLiteral("/.config"); }
    QString helperDataHome() const { return helperHome() + QStringLiteral("/.local/share"); }
    QString helperDefaultsPath() const
    {
        return helperConfigHome() + QStringLiteral("/quenlo/") + QString::fromLatin1(UserDefaults::HelperDomain) + QStringLiteral(".plist");
    }
    // Cordwyn's defaults file in the helper's home: where the helper takes its servers from.
    QString mainApplicationDefaultsPath() const
    {
        return helperConfigHome() + QStringLiteral("/quenlo/") + QString::fromLatin1(UserDefaults::ApplicationDomain) + QStringLiteral(".plist");
    }
    QString helperLogPath() const { return helperDataHome() + QStringLiteral("/Quenlo/Cordwyn/") + QGDApplication::LogFileName; }
    QString mountPath() const { return helperHome() + QStringLiteral("/Volume"); }
    // A path inside the volume ("" for its root).
    QString volume(const QString &relative = QString()) const
    {
        return relative.isEmpty() ? mountPath() : mountPath() + QLatin1Char('/') + relative;
    }

    // Rewrites keys of the helper's defaults file, keeping what the helper wrote there.
    void writeHelperDefaults(const QVariantMap &values) { writeDefaults(helperDefaultsPath(), values); }
    // Rewrites keys of Cordwyn's defaults file as Cordwyn does (an invalid
    // value removes the key), keeping the others.
    void writeMainApplicationDefaults(const QVariantMap &values) { writeDefaults(mainApplicationDefaultsPath(), values); }
    // The server settings Cordwyn's preferences write: `serviceBase`'s feeds
    // for the documents and the uploads.
    static QVariantMap privateServerDefaults(const QString &serviceBase)
    {
        const QString feeds = serviceBase + QStringLiteral("/feeds/");
        return {{QStringLiteral("QGUsePrivateServer"), true},
                {QStringLiteral("QGPrivateServerAddress"), feeds},
                {QStringLiteral("QGUsePrivateUploadServer"), true},
                {QStringLiteral("QGPrivateUploadServerAddress"), feeds}};
    }

    // The service as the private server chosen in Cordwyn's preferences, the
    // helper's defaults (nothing kept by the engine, every document listed,
    // the volume in the home), then the helper started, signed in, mounted
    // and listing the account.
    void startHelper()
    {
        ASSERT_TRUE(m_home.isValid());
        ASSERT_TRUE(QDir().mkpath(helperHome() + QStringLiteral("/run")));
        QFile::setPermissions(helperHome() + QStringLiteral("/run"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        writeMainApplicationDefaults(privateServerDefaults(base));
        if (HasFatalFailure())
            return;
        writeHelperDefaults({{QGSyncPoliciesController::SyncPolicyDefaultsKey, qint64(QGSyncPolicyNone::Tag)},
                             {QStringLiteral("QGShouldDisplayNonDownloadedFiles"), true},
                             {QGDocsFileSystemController::MountPathDefaultsKey, mountPath()},
                             // Every call on the volume is logged: what a failing case prints.
                             {QStringLiteral("QCLogLevel"), 1}});
        if (HasFatalFailure())
            return;

        m_bus = std::make_unique<PrivateBusDaemon>();
        ASSERT_TRUE(m_bus->isUp()) << "no private bus (dbus-daemon missing?)";
        m_cordwyn = m_bus->connect(QStringLiteral("cordwyn"));
        ASSERT_TRUE(m_cordwyn.isConnected());
        if (m_servesNotifications) {
            ASSERT_TRUE(registerNotificationServer()) << "the stand-in notification server could not take its name";
        }

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "SESSION_MANAGER", "DBUS_SYSTEM_BUS_ADDRESS"})
            environment.remove(QString::fromLatin1(name));
        environment.insert(QStringLiteral("HOME"), helperHome());
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), helperConfigHome());
        environment.insert(QStringLiteral("XDG_DATA_HOME"), helperDataHome());
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), helperHome() + QStringLiteral("/run"));
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_bus->address());
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        m_helper = std::make_unique<QProcess>();
        m_helper->setProcessEnvironment(environment);
        m_helper->setWorkingDirectory(helperHome());
        m_helper->setProcessChannelMode(QProcess::MergedChannels);
        // The helper goes (unmounting) should the test process die first.
        m_helper->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        QObject::connect(m_helper.get(), &QProcess::readyRead, m_helper.get(), [this] { m_output += m_helper->readAll(); });
        m_helper->start(QStringLiteral(CORDWYN_TARNDISK_EXECUTABLE), {});
        ASSERT_TRUE(m_helper->waitForStarted(10000)) << qPrintable(m_helper->errorString());

        // Cordwyn's sign-in call, once the helper serves on the bus.
        ASSERT_TRUE(spinUntil([this] { return helperOnBus() || m_helper->state() == QProcess::NotRunning; }, kStartMsec));
        ASSERT_TRUE(helperOnBus()) << "the helper ended before it served on the bus";
        QDBusMessage login = QDBusMessage::createMethodCall(QGDocsFileSystemHelperServiceName, QGDocsFileSystemHelperObjectPath,
                                                            QGDocsFileSystemHelperInterfaceName, QGDocsFileSystemLogInMethodName);
        login.setArguments({email, QStringLiteral("secret")});
        login.setAutoStartService(false);
        ASSERT_TRUE(m_cordwyn.send(login));

        ASSERT_TRUE(spinUntil([this] { return mounted() || m_helper->state() == QProcess::NotRunning; }, kStartMsec));
        ASSERT_TRUE(mounted()) << "the volume was never mounted at " << qPrintable(mountPath());
        const std::pair<QString, QStringList> listings[] = {{QStringLiteral("All Items"), expectedAllItems()},
                                                            {QStringLiteral("Trash"), expectedTrash()}};
        for (const auto &[folder, expected] : listings) {
            if (expected.isEmpty())
                continue;
            ASSERT_TRUE(waitForListing(folder, [&](const QStringList &names) { return containsAll(names, expected); }))
                << qPrintable(folder) << " lists " << qPrintable(lastListing().join(QStringLiteral(", ")));
        }
    }

    // SIGTERM, as a session ending sends it: the helper unmounts and exits 0.
    // Anything else fails the test, and the helper is killed and its volume
    // detached so nothing stays behind.
    void stopHelper()
    {
        if (!m_helper)
            return;
        if (m_helper->state() != QProcess::NotRunning) {
            ::kill(pid_t(m_helper->processId()), SIGTERM);
            if (!spinUntil([this] { return m_helper->state() == QProcess::NotRunning; }, kStopMsec)) {
                ADD_FAILURE() << "the helper did not end within " << kStopMsec << " ms of SIGTERM";
                m_helper->kill();
                m_helper->waitForFinished(5000);
            } else {
                EXPECT_EQ(m_helper->exitStatus(), QProcess::NormalExit) << "the helper crashed";
                EXPECT_EQ(m_helper->exitCode(), 0);
            }
        }
        m_output += m_helper->readAll();
        if (mounted()) {
            ADD_FAILURE() << "the volume stayed mounted after the helper ended";
            QProcess::execute(QGMacFuseRunTimeProxy::fusermountPath(), {QStringLiteral("-u"), QStringLiteral("-z"), mountPath()});
        }
    }

    // SIGKILL, as a crash ends it, sent to the helper's own process: nothing
    // of it runs after, nothing is cleaned up. Its dead volume is detached
    // then, so that startHelper() can mount it again with the same home.
    void killHelper()
    {
        if (!helperRunning())
            return;
        ASSERT_EQ(::kill(pid_t(m_helper->processId()), SIGKILL), 0) << std::strerror(errno);
        ASSERT_TRUE(spinUntil([this] { return m_helper->state() == QProcess::NotRunning; }, kStopMsec))
            << "the helper still ran " << kStopMsec << " ms after SIGKILL";
        m_output += m_helper->readAll();
        m_output += "--- the helper was killed (SIGKILL) ---\n";
        if (mounted())
            QProcess::execute(QGMacFuseRunTimeProxy::fusermountPath(), {QStringLiteral("-u"), QStringLiteral("-z"), mountPath()});
        ASSERT_TRUE(spinUntil([this] { return !mounted(); }, kStopMsec)) << "the dead volume stayed mounted at " << qPrintable(mountPath());
    }

    // A stand-in for the desktop's notification server on the helper's bus,
    // from now on and on the bus of every later start: the notices the
    // helper shows the user.
    void serveNotifications()
    {
        m_servesNotifications = true;
        if (m_bus) {
            ASSERT_TRUE(registerNotificationServer()) << "the stand-in notification server could not take its name";
        }
    }
    const QList<ReceivedNotification> &notifications() const { return m_notifications.received(); }

    bool helperRunning() const { return m_helper && m_helper->state() != QProcess::NotRunning; }
    // Cordwyn's connection to the helper's bus.
    QDBusConnection &busConnection() { return m_cordwyn; }
    QProcess &helperProcess() { return *m_helper; }

    bool mounted() const
    {
        const QList<MountEntry> mounts = MountTable::entriesAt(mountPath());
        return std::any_of(mounts.cbegin(), mounts.cend(), [](const MountEntry &m) { return m.type == QLatin1String("fuse.cordwyn"); });
    }

    // The engine fetches the document list again (what Cordwyn asks of it on the bus).
    void refreshDocumentList()
    {
        QDBusMessage refresh = QDBusMessage::createMethodCall(QGEngineServerServiceName, QGEngineServerObjectPath,
                                                              QGEngineServerInterfaceName, QStringLiteral("refreshDocumentsList"));
        refresh.setAutoStartService(false);
        ASSERT_TRUE(m_cordwyn.send(refresh));
    }

    // Cordwyn asks the engine to keep the document in step with the library
    // whatever the policy (sync option "always").
    void keepInStep(const QString &resourceID)
    {
        QDBusMessage call = QDBusMessage::createMethodCall(QGEngineServerServiceName, QGEngineServerObjectPath, QGEngineServerInterfaceName,
                                                           QStringLiteral("setSyncOptionForDocumentWithResourceIDsyncOption"));
        call << resourceID << 2;
        call.setAutoStartService(false);
        ASSERT_TRUE(m_cordwyn.send(call));
    }

    // The document's file in the helper's library folder; empty until the engine made it.
    QString libraryFileOf(const QString &resourceID, const QString &name) const
    {
        const QString path = helperDataHome() + QStringLiteral("/Quenlo/Cordwyn/") + email + QLatin1Char('/') + resourceID + QLatin1Char('/') + name;
        return QFileInfo::exists(path) ? path : QString();
    }

    // Cordwyn rewrote the helper's display defaults.
    void broadcastPreferencesChanged()
    {
        ASSERT_TRUE(m_cordwyn.send(QDBusMessage::createSignal(QGDocsFileSystemHelperObjectPath, QGDocsFileSystemHelperInterfaceName,
                                                              QGDocsFileSystemPreferencesChangedNotification)));
    }

    // The helper's private run-time folder ($XDG_RUNTIME_DIR): its scratch files live below it.
    QString helperRuntimePath() const { return helperHome() + QStringLiteral("/run"); }
    // Where the helper keeps the content of new files it could not upload.
    QString unsentUploadsPath() const { return helperDataHome() + QStringLiteral("/Quenlo/Cordwyn/Unsent uploads"); }

    QString helperLog() const
    {
        QFile file(helperLogPath());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    void printHelperDiagnostics()
    {
        if (m_helper)
            m_output += m_helper->readAll();
        const QString log = helperLog();
        std::fprintf(stderr, "--- helper output ---\n%s\n--- helper log (%s), last 200 lines ---\n%s\n", m_output.constData(),
                     qPrintable(helperLogPath()), qPrintable(log.split(QLatin1Char('\n')).mid(std::max<qsizetype>(0, log.count(QLatin1Char('\n')) - 200)).join(QLatin1Char('\n'))));
    }

    // --- waiting ---

    // Spins the event loop (the service and the bus) until `done` or the time is up.
    static bool spinUntil(const std::function<bool()> &done, int msec = kEffectMsec)
    {
        QElapsedTimer timer;
        timer.start();
        while (!done()) {
            if (timer.elapsed() > msec)
                return done();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        return true;
    }

    // Spins past the moment the helper would start the upload of a file
    // closed before the call: only ever to show that nothing more happens.
    static void waitPastUploadDelay() { EXPECT_TRUE(testwait::waitPast(kUploadDelayMsec + kHelperRoomMsec)); }

    // The engine fetches the list again and the volume has taken it in: the
    // list answered, then past the volume's reload and its coalesced refresh.
    void waitPastAListRefresh()
    {
        const qsizetype before = mark();
        refreshDocumentList();
        EXPECT_TRUE(spinUntil([&] {
            const QList<DocsService::RecordedRequest> all = server.requests();
            return std::any_of(all.cbegin() + std::min(before, all.size()), all.cend(),
                               [](const DocsService::RecordedRequest &r) { return r.route == QLatin1String("list") && r.status == 200; });
        })) << "the list was not fetched again";
        const double delays = QGDocsFileSystemController::ReloadDelay + QGDocsFileSystemDelegate::RefreshMountedVolumeDelay;
        EXPECT_TRUE(testwait::waitPast(int(delays * 1000) + kHelperRoomMsec));
    }

    // Starts the work on a worker thread.
    template <class F> std::shared_ptr<Background<std::invoke_result_t<F>>> start(F &&work)
    {
        auto job = std::make_shared<Background<std::invoke_result_t<F>>>(std::forward<F>(work));
        m_pending.push_back(job);
        return job;
    }

    // The job's result once done; a failure (and a default value) past the time.
    template <class Result> Result finish(const std::shared_ptr<Background<Result>> &job, int msec = kOperationMsec)
    {
        if (!spinUntil([&] { return job->done(); }, msec)) {
            // Kept until the helper has stopped, which ends the operation.
            ADD_FAILURE() << "a file operation on the volume was still waiting after " << msec << " ms";
            return Result {};
        }
        job->join();
        std::erase_if(m_pending, [&](const std::shared_ptr<void> &pending) { return pending.get() == job.get(); });
        return job->value();
    }

    // Runs the work on a worker thread and answers its result.
    template <class F> std::invoke_result_t<F> onVolume(F &&work, int msec = kOperationMsec)
    {
        return finish(start(std::forward<F>(work)), msec);
    }

    // Lists the folder (from a worker thread) until the names satisfy `accept`.
    bool waitForListing(const QString &relative, const std::function<bool(const QStringList &)> &accept, int msec = kEffectMsec)
    {
        QElapsedTimer timer;
        timer.start();
        for (;;) {
            const QString path = volume(relative);
            const volumefs::Outcome outcome = onVolume([path] { return volumefs::list(path); });
            m_lastListing = outcome.error ? QStringList {QStringLiteral("<%1>").arg(QString::fromLocal8Bit(std::strerror(outcome.error)))}
                                          : outcome.names;
            if (!outcome.error && accept(outcome.names))
                return true;
            if (timer.elapsed() > msec || HasFatalFailure())
                return false;
            spinUntil([] { return false; }, 100);
        }
    }
    // The folder's entries now (from a worker thread); also lastListing().
    QStringList listVolume(const QString &relative)
    {
        const QString path = volume(relative);
        const volumefs::Outcome outcome = onVolume([path] { return volumefs::list(path); });
        EXPECT_EQ(outcome.error, 0) << "listing " << qPrintable(relative) << ": " << std::strerror(outcome.error);
        m_lastListing = outcome.names;
        return outcome.names;
    }
    bool waitForListed(const QString &folder, const QString &name, int msec = kEffectMsec)
    {
        return waitForListing(folder, [&](const QStringList &names) { return names.contains(name); }, msec);
    }
    bool waitForUnlisted(const QString &folder, const QString &name, int msec = kEffectMsec)
    {
        return waitForListing(folder, [&](const QStringList &names) { return !names.contains(name); }, msec);
    }
    QStringList lastListing() const { return m_lastListing; }

    static bool containsAll(const QStringList &names, const QStringList &wanted)
    {
        return std::all_of(wanted.cbegin(), wanted.cend(), [&](const QString &name) { return names.contains(name); });
    }

    int unlinkVolume(const QString &relative)
    {
        return onVolume([path = volume(relative)] { return volumefs::unlink(path); });
    }
    // Unlinks, asking again while the volume answers EBUSY (a change of the
    // file still on its way to the service); the last answer.
    int unlinkUnlessBusy(const QString &relative)
    {
        int error = EBUSY;
        spinUntil([&] {
            error = unlinkVolume(relative);
            return error != EBUSY;
        });
        return error;
    }

    // --- the service's side ---

    qsizetype mark() const { return server.requests().size(); }
    // Uploads started from `from` on: simple uploads, media replacements and resumable sessions.
    QList<DocsService::RecordedRequest> uploadsStarted(qsizetype from = 0) const
    {
        QList<DocsService::RecordedRequest> out;
        const QList<DocsService::RecordedRequest> all = server.requests();
        for (qsizetype i = from; i < all.size(); ++i) {
            const DocsService::RecordedRequest &r = all[i];
            if (r.route == QLatin1String("upload") || (r.route == QLatin1String("resumable") && r.path.contains(QLatin1String("create-session"))))
                out.append(r);
        }
        return out;
    }

    // The requests of a route (see the service's protocol) whose path or query holds `text`.
    QList<DocsService::RecordedRequest> requestsOf(const QString &route, const QString &text = QString()) const
    {
        QList<DocsService::RecordedRequest> out;
        for (const DocsService::RecordedRequest &request : server.requests()) {
            if (request.route == route && (text.isEmpty() || request.path.contains(text) || request.query.contains(text)))
                out.append(request);
        }
        return out;
    }
    // The service's item once `holds` is true of it (null items included), within the time.
    bool waitForItem(const QString &resourceID, const std::function<bool(const DocsItem *)> &holds, int msec = kEffectMsec)
    {
        return spinUntil([&] { return holds(server.item(email, resourceID)); }, msec);
    }
    QByteArray contentOf(const QString &resourceID)
    {
        const DocsItem *item = server.item(email, resourceID);
        return item ? server.store().read(item->content) : QByteArray();
    }
    // The account's items (not trashed) of the title.
    QList<const DocsItem *> itemsTitled(const QString &title)
    {
        QList<const DocsItem *> out;
        if (const DocsAccount *account = server.store().account(email)) {
            for (const DocsItem *item : account->items()) {
                if (item->title == title && !item->trashed)
                    out.append(item);
            }
        }
        return out;
    }

private:
    void writeDefaults(const QString &path, const QVariantMap &values)
    {
        QVariantMap all = PropertyList::readFile(path).toMap();
        for (auto it = values.cbegin(); it != values.cend(); ++it) {
            if (it.value().isValid())
                all.insert(it.key(), it.value());
            else
                all.remove(it.key());
        }
        QString error;
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
        ASSERT_TRUE(PropertyList::writeFile(path, all, &error)) << qPrintable(error);
    }

    bool registerNotificationServer()
    {
        QDBusConnection service = m_bus->connect(QStringLiteral("notifications"));
        return service.isConnected() && service.registerService(QStringLiteral("org.freedesktop.Notifications"))
            && service.registerVirtualObject(QStringLiteral("/org/freedesktop/Notifications"), &m_notifications);
    }

    bool helperOnBus() const
    {
        return m_cordwyn.isConnected() && m_cordwyn.interface()->isServiceRegistered(QGDocsFileSystemHelperServiceName).value();
    }

    QTemporaryDir m_home {QDir::tempPath() + QStringLiteral("/cordwyn-tarndisk-XXXXXX")};
    // Outlives the bus its connection was on.
    FakeNotificationServer m_notifications;
    bool m_servesNotifications = false;
    std::unique_ptr<PrivateBusDaemon> m_bus;
    QDBusConnection m_cordwyn {QString()};
    std::unique_ptr<QProcess> m_helper;
    QByteArray m_output;
    QStringList m_lastListing;
    std::vector<std::shared_ptr<void>> m_pending;
};
