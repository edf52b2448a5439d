// FUSE presence and version checks, the task runner, and the message asking
// the user to install FUSE. Missing parts are pretended with fake paths; the
// message goes to a stand-in notification server on a private bus.
#include "disk/GMUserFileSystem.h"
#include "disk/QGMacFuseRunTimeProxy.h"
#include "foundation/QCLogger.h"
#include "platform/SingletonRegistry.h"
#include "platform/tests/EventLoopWait.h"
#include "platform/tests/FakeNotificationServer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Looks the shared object up on each call and keeps no reference, so the reset test reads its
// state through a new lookup after resetAll().
QGMacFuseRunTimeProxy &proxy()
{
    return QGMacFuseRunTimeProxy::sharedRunTimeProxy();
}

// A fake /dev/fuse and a folder holding a fake fusermount3, each of which
// the test may leave out.
class FakeFuse {
public:
    // Both paths go into static settings of the proxy, and no destructor puts them back. They stay
    // set after this object is gone, so a test that depends on the parts being present or missing
    // has to build its own FakeFuse first.
    FakeFuse(bool device, bool tool)
    {
        // The path is handed to the proxy even when no file is made there, so a missing device
        // means a path that does not exist and the real /dev/fuse cannot answer instead.
        const QString devicePath = m_dir.filePath(QStringLiteral("fuse"));
        if (device) {
            QFile file(devicePath);
            file.open(QIODevice::WriteOnly);
        }
        // Made in both cases, so that without the tool the search runs through a real but empty
        // folder.
        QDir(m_dir.path()).mkpath(QStringLiteral("bin"));
        if (tool) {
            QFile file(binPath() + QStringLiteral("/fusermount3"));
            file.open(QIODevice::WriteOnly);
            file.write("#!/bin/sh\nexit 0\n");
            // The owner's execute bit is what makes the file count as fusermount3; the same file
            // without it is not found, as a later test checks.
            file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        }
        QGMacFuseRunTimeProxy::setDevicePathForTesting(devicePath);
        QGMacFuseRunTimeProxy::setSearchPathForTesting({binPath()});
    }
    QString binPath() const { return m_dir.filePath(QStringLiteral("bin")); }

private:
    // Deletes the folder and the fake parts with this object, so the object must live as long as a
    // check needs them.
    QTemporaryDir m_dir;
};

} // namespace

TEST(MacFuseRunTimeProxy, AnOlderInstalledVersionNeedsAnUpdate)
{
    struct Case {
        const char *installed;
        const char *required;
        bool update;
    };
    const Case cases[] = {
        {"2.2.0", "2.1.7", false},
        {"2.1.6", "2.1.7", true},
        {"2.1", "2.1.7", false}, // matches the start of the required version
        {"3", "2.1.7", false},
        {"2.1.7", "2.1.7", false},
        {"1.9.9.9", "2.1.7", true},
        {"3.9.1", "3.10.0", true}, // numbers, not text
        {"3.10.0", "3.9.9", false},
        {"3.14.0-rc1", "3.16.1", true},
        {"", "2.1.7", false},
        {"2.1.7", "", false},
        {"garbage", "2.1.7", false},
        {"2..7", "2.1.7", false},
        {"x.0.1", "2.1.7", false},
        {"2.1.6", "three", false},
        {"99999999999999999999999.1", "2.1.7", false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(QGMacFuseRunTimeProxy::shouldUpdate(QString::fromUtf8(c.installed), QString::fromUtf8(c.required)), c.update)
            << c.installed << " against " << c.required;
    }
}

TEST(MacFuseRunTimeProxy, TheLinkedLibraryKnowsItsVersions)
{
    EXPECT_FALSE(QGMacFuseRunTimeProxy::runningLibraryVersion().isEmpty());
    EXPECT_TRUE(QGMacFuseRunTimeProxy::builtLibraryVersion().startsWith(QLatin1String("3.")))
        << QGMacFuseRunTimeProxy::builtLibraryVersion().toStdString();
}

TEST(MacFuseRunTimeProxy, FuseCountsAsInstalledOnlyWithTheDeviceAndFusermount)
{
    // The linked library is what runs, so only the two parts decide here.
    ASSERT_FALSE(QGMacFuseRunTimeProxy::shouldUpdate(QGMacFuseRunTimeProxy::runningLibraryVersion(),
                                                     QGMacFuseRunTimeProxy::builtLibraryVersion()));
    for (const bool device : {true, false}) {
        for (const bool tool : {true, false}) {
            SCOPED_TRACE(testing::Message() << "device " << device << ", fusermount3 " << tool);
            // Built anew for each combination, so no part left by the previous pass can be found.
            FakeFuse fuse(device, tool);
            EXPECT_EQ(QGMacFuseRunTimeProxy::fuseDevicePresent(), device);
            EXPECT_EQ(QGMacFuseRunTimeProxy::fusermountPath(),
                      tool ? fuse.binPath() + QStringLiteral("/fusermount3") : QString());
            EXPECT_EQ(proxy().librariesInstalled(), device && tool);
            if (device && tool) {
                EXPECT_EQ(proxy().installedVersionString(),
                          QGMacFuseRunTimeProxy::runningLibraryVersion() + QStringLiteral(" (libfuse3)"));
            } else {
                // Checks for a null string, not merely an empty one: that is how the proxy says
                // nothing usable is installed.
                EXPECT_TRUE(proxy().installedVersionString().isNull());
            }
            EXPECT_EQ(proxy().loadBundle(), device && tool);
            EXPECT_EQ(proxy().bundleIsLoaded(), device && tool);
            // The loaded state lives in the shared object and outlasts the FakeFuse. Without this
            // unload, the first pass (both parts there) would make loadBundle() answer true in the
            // next one, where fusermount3 is missing.
            proxy().unloadBundle();
            EXPECT_FALSE(proxy().bundleIsLoaded());
        }
    }
}

TEST(MacFuseRunTimeProxy, AFusermountThatCannotBeRunIsNotFound)
{
    // The device is there, so the tool's permissions alone decide the answer below.
    FakeFuse fuse(true, false);
    QFile file(fuse.binPath() + QStringLiteral("/fusermount3"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.close();
    EXPECT_TRUE(QGMacFuseRunTimeProxy::fusermountPath().isEmpty());
    EXPECT_FALSE(proxy().librariesInstalled());
}

TEST(MacFuseRunTimeProxy, ALoadedBundleNamesTheFileSystemConstantsUntilUnloaded)
{
    // Held by pointer so that the test can delete the fake parts halfway through, while the bundle
    // is still loaded.
    auto fuse = std::make_unique<FakeFuse>(true, true);
    // A name that is known after loading still answers null before it.
    EXPECT_TRUE(proxy().valueOfStringSymbolWithName(QStringLiteral("kGMUserFileSystemDidMount")).isNull());
    ASSERT_TRUE(proxy().loadBundle());
    for (const QString &name : {kGMUserFileSystemDidMount, kGMUserFileSystemDidUnmount, kGMUserFileSystemMountFailed,
                                kGMUserFileSystemMountPathKey, kGMUserFileSystemErrorKey})
        EXPECT_EQ(proxy().valueOfStringSymbolWithName(name), name);
    EXPECT_TRUE(proxy().valueOfStringSymbolWithName(QStringLiteral("kGMUserFileSystemNoSuchThing")).isNull());

    // The answer is kept once loaded, and asked again after an unload.
    fuse.reset();
    // From here a new check must fail, so the true answer on the next line can only come from the
    // kept state.
    QGMacFuseRunTimeProxy::setDevicePathForTesting(QStringLiteral("/nonexistent/fuse"));
    EXPECT_TRUE(proxy().loadBundle());
    proxy().unloadBundle();
    EXPECT_TRUE(proxy().valueOfStringSymbolWithName(kGMUserFileSystemDidMount).isNull());
    EXPECT_FALSE(proxy().loadBundle());
}

TEST(MacFuseRunTimeProxy, AResetForgetsTheLoadedStateAndThePretendedParts)
{
    const FakeFuse fuse(true, true);
    ASSERT_TRUE(proxy().loadBundle());
    SingletonRegistry::resetAll();
    EXPECT_FALSE(proxy().bundleIsLoaded());
    // Compared with the machine's own device, so the test holds with or without FUSE installed.
    EXPECT_EQ(QGMacFuseRunTimeProxy::fuseDevicePresent(), QFileInfo::exists(QStringLiteral("/dev/fuse")));
    // The fake folder still exists here, so a different answer shows that the search path was
    // dropped and not that the file went away.
    EXPECT_NE(QGMacFuseRunTimeProxy::fusermountPath(), fuse.binPath() + QStringLiteral("/fusermount3"));
}

TEST(MacFuseRunTimeProxy, RunTaskAnswersTheExitCodeAndOnlyStandardOutput)
{
    // Filled beforehand to show that a task printing nothing still clears the caller's buffer,
    // even when it exits with an error.
    QByteArray output = "stale";
    EXPECT_EQ(QGMacFuseRunTimeProxy::runTask(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("exit 3")}, &output), 3);
    EXPECT_TRUE(output.isEmpty());
    EXPECT_EQ(QGMacFuseRunTimeProxy::runTask(QStringLiteral("/bin/sh"),
                                             {QStringLiteral("-c"), QStringLiteral("printf 'out put'; echo oops >&2")}, &output),
              0);
    EXPECT_EQ(output, QByteArray("out put"));
    EXPECT_EQ(QGMacFuseRunTimeProxy::runTask(QStringLiteral("/bin/true"), {}), 0);
}

TEST(MacFuseRunTimeProxy, TheTaskSeesNoneOfOurEnvironment)
{
    qputenv("CORDWYN_TASK_SECRET", "visible");
    QByteArray output;
    // The shell's ${NAME-unset} gives "unset" only when the variable does not exist; one passed on
    // with an empty value would print nothing and fail the comparison.
    EXPECT_EQ(QGMacFuseRunTimeProxy::runTask(QStringLiteral("/bin/sh"),
                                             {QStringLiteral("-c"), QStringLiteral("printf %s \"${CORDWYN_TASK_SECRET-unset}\"")},
                                             &output),
              0);
    EXPECT_EQ(output, QByteArray("unset"));
    // Run directly and not through a shell, which may add variables of its own. env prints
    // whatever it was given, so no output means an empty environment.
    EXPECT_EQ(QGMacFuseRunTimeProxy::runTask(QStringLiteral("/usr/bin/env"), {}, &output), 0);
    EXPECT_TRUE(output.isEmpty()) << output.toStdString();
    qunsetenv("CORDWYN_TASK_SECRET");
}

TEST(MacFuseRunTimeProxy, TasksThatCannotStartCrashOrOverrunAnswerMinusOne)
{
    QTemporaryDir dir;
    EXPECT_EQ(QGMacFuseRunTimeProxy::runTask(dir.filePath(QStringLiteral("no-such-program")), {}), -1);
    EXPECT_EQ(QGMacFuseRunTimeProxy::runTask(dir.path(), {}), -1); // a folder
    // $$ is the shell's own process ID, so the task itself dies of the signal. That must answer
    // -1, not a number made from the signal.
    EXPECT_EQ(QGMacFuseRunTimeProxy::runTask(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("kill -SEGV $$")}), -1);

    QElapsedTimer timer;
    timer.start();
    QByteArray output;
    // exec turns the shell into sleep, so stopping the task at 300 ms stops the sleep too and
    // leaves no child holding the output open.
    EXPECT_EQ(QGMacFuseRunTimeProxy::runTask(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("printf early; exec sleep 5")},
                                             &output, 300),
              -1);
    // Well above the 300 ms limit to allow for a slow machine, yet below the 5 seconds of sleep,
    // so it fails if the task was waited out.
    EXPECT_LT(timer.elapsed(), 4000);
    // What the task printed before it was stopped is still handed over.
    EXPECT_EQ(output, QByteArray("early"));
}

TEST(MacFuseRunTimeProxy, InstallingAsksTheUserForTheFuse3PackageAndAnswersNo)
{
    NotificationBus bus;
    if (!bus.isUp())
        GTEST_SKIP() << "no message bus daemon for a private bus";
    ASSERT_TRUE(bus.serve());
    QTemporaryDir logs;
    // Sends the log to a file of this test's own, so the log checks at the end read what was
    // written here.
    QCLogger::sharedLogger().setLogFilePath(logs.filePath(QStringLiteral("test.log")));

    // Only the device is missing, so the message must name it and leave out fusermount3, which is
    // there.
    const FakeFuse fuse(false, true);
    EXPECT_FALSE(proxy().installFuse());
    // The notification arrives through the event loop after installFuse() has returned. This must
    // be an ASSERT, since first() below may not be called on an empty list.
    ASSERT_TRUE(testwait::waitFor([&] { return !bus.server.received().isEmpty(); }, 20000));
    const ReceivedNotification &got = bus.server.received().first();
    EXPECT_EQ(got.summary, QStringLiteral("Tarndisk needs FUSE"));
    // The body is markup, in which quotes may be escaped, so the checks search the text as the
    // user sees it.
    const QString body = shownTextOfMarkup(got.body);
    EXPECT_TRUE(body.contains(QLatin1String("\"fuse3\""))) << body.toStdString();
    EXPECT_TRUE(body.contains(QLatin1String("/dev/fuse"))) << body.toStdString();
    EXPECT_FALSE(body.contains(QLatin1String("fusermount3"))) << body.toStdString();
    const QString log = QCLogger::sharedLogger().logContents();
    EXPECT_TRUE(log.contains(QStringLiteral("Tarndisk needs FUSE"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("/dev/fuse"))) << log.toStdString();
}

TEST(MacFuseRunTimeProxy, TheMessageNamesAMissingFusermount)
{
    NotificationBus bus;
    if (!bus.isUp())
        GTEST_SKIP() << "no message bus daemon for a private bus";
    ASSERT_TRUE(bus.serve());
    // The reverse of the case above: the device is there and the tool is not, so the two body
    // checks swap.
    const FakeFuse fuse(true, false);
    EXPECT_FALSE(proxy().installFuse());
    ASSERT_TRUE(testwait::waitFor([&] { return !bus.server.received().isEmpty(); }, 20000));
    const QString body = shownTextOfMarkup(bus.server.received().first().body);
    EXPECT_TRUE(body.contains(QLatin1String("fusermount3"))) << body.toStdString();
    EXPECT_FALSE(body.contains(QLatin1String("/dev/fuse"))) << body.toStdString();
}
