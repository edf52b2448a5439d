// The mount controller against real FUSE mounts: the statuses of a mount and
// an unmount, a volume unmounted from outside, a dead volume left at the
// folder, folders that cannot take the volume, a failed mount, and signing in
// again while mounted. Cases that mount skip where FUSE is missing.
#include "datalayer/QGDataLayer.h"
#include "disk/QGDAuthenticationController.h"
#include "disk/QGDocsFileSystemController.h"
#include "disk/QGMacFuseRunTimeProxy.h"
#include "platform/MountTable.h"
#include "platform/Places.h"
#include "platform/UserDefaults.h"
#include "platform/tests/EventLoopWait.h"
#include "platform/tests/FakeNotificationServer.h"

// libfuse reads this macro when fuse.h is included, so it has to stand above that include. It
// selects the 3.12 interface, in which the child of the dead-volume case calls fuse_new and
// fuse_mount.
#define FUSE_USE_VERSION 312
#include <fuse.h>

#include <QDir>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// An empty volume that counts the reloads it is asked for.
class CountingVolumeDelegate : public QGDocsFileSystemVolumeDelegate {
public:
    void reloadFileSystem() override { ++reloads; }

    // Atomic, so the test can poll the count whichever thread the reload is made on.
    std::atomic<int> reloads {0};
};

// The file-system type and source mounted at `path` (the top mount there); empty when none.
QStringList mountAt(const QString &path)
{
    // Mounts can be stacked on one folder, and the last entry is taken as the one on top.
    const QList<MountEntry> mounts = MountTable::entriesAt(path);
    return mounts.isEmpty() ? QStringList() : QStringList {mounts.last().type, mounts.last().source};
}

int mountsAt(const QString &path)
{
    // Counts the whole stack: 1 after mounting over an older volume means that the older one was
    // removed, not merely covered.
    return int(MountTable::entriesAt(path).size());
}

} // namespace

class MountControllerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Apart from the unfit-folder case, which sets a path of its own, the tests rely on this
        // being the controller's default folder.
        folder = QDir::home().filePath(QStringLiteral("Tarndisk"));
        // The factory gives the delegate away and keeps a bare pointer to it, so lastDelegate may
        // be used only while the controller still holds that delegate.
        QGDocsFileSystemController::setDelegateFactory([this](QGDataLayer *) {
            auto delegate = std::make_unique<CountingVolumeDelegate>();
            lastDelegate = delegate.get();
            ++mountsMade;
            return delegate;
        });
        // Keeps the order of the changes, so a test can compare the whole path of a mount and not
        // just its end.
        QObject::connect(&controller(), &QGDocsFileSystemController::mountedStatusChanged, &controller(),
                         [this](int status) { statuses.append(status); });
    }

    void TearDown() override
    {
        // The controller lets go of its own mount first. The lazy unmount below is for a mount
        // that is still there after that.
        controller().shutdown(5000);
        // A failing case leaves nothing mounted behind it.
        if (mountsAt(folder) > 0)
            QProcess::execute(QGMacFuseRunTimeProxy::fusermountPath(), {QStringLiteral("-u"), QStringLiteral("-z"), folder});
    }

    static QGDocsFileSystemController &controller() { return QGDocsFileSystemController::sharedFileSystemController(); }
    static bool waitForStatus(int status, int msec = 10000)
    {
        return testwait::waitFor([status] { return controller().mountedStatus() == status; }, msec);
    }
    // mountWithProvider only starts the mount, so success is the status reaching Mounted within
    // ten seconds.
    bool mount()
    {
        controller().mountWithProvider(&QGDataLayer::sharedDataLayer());
        return waitForStatus(QGDocsFileSystemController::Mounted);
    }

    QString folder;
    // In these lists 0 is unmounted, 1 a mount under way, 2 an unmount under way and 3 mounted.
    QList<int> statuses;
    CountingVolumeDelegate *lastDelegate = nullptr;
    // Each mount makes its own delegate (a freed file system's address may come back).
    int mountsMade = 0;
};

// A macro and not a function, because GTEST_SKIP returns from the function it is written in. From
// a helper it would leave the helper and let the test body go on.
#define SKIP_WITHOUT_FUSE()                                                                          \
    if (!QGMacFuseRunTimeProxy::fuseInstalled())                                                    \
    GTEST_SKIP() << "FUSE is not usable here (/dev/fuse or fusermount3 missing): nothing can be mounted"

TEST_F(MountControllerTest, MountsAndUnmountsThroughTheStatuses)
{
    SKIP_WITHOUT_FUSE();
    ASSERT_TRUE(mount());
    EXPECT_EQ(statuses, (QList<int> {1, 3}));
    EXPECT_EQ(controller().mountRootPath(), folder);
    // The mount table shows a FUSE volume's type as "fuse." followed by its subtype, and its
    // fsname as the source.
    EXPECT_EQ(mountAt(folder), (QStringList {QStringLiteral("fuse.cordwyn"), QStringLiteral("Tarndisk")}));
    EXPECT_TRUE(QDir(folder).exists());
    EXPECT_TRUE(QDir(folder).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());

    // Enabling again while mounted starts no second mount.
    GMUserFileSystem *mounted = controller().fileSystem();
    controller().setDocsFileSystemEnabled(true);
    EXPECT_EQ(controller().fileSystem(), mounted);

    // Changes of the document list come to one reload a tenth of a second later.
    emit QGDataLayer::sharedDataLayer().docProxiesDictionaryChanged();
    // Both signals are sent before the event loop runs again, so they have to be merged into one
    // reload.
    emit QGDataLayer::sharedDataLayer().docProxiesDictionaryChanged();
    ASSERT_TRUE(lastDelegate);
    EXPECT_TRUE(testwait::waitFor([this] { return lastDelegate->reloads == 1; }));
    // No second reload follows once another reload delay has passed.
    EXPECT_TRUE(testwait::waitPast(int(QGDocsFileSystemController::ReloadDelay * 1000) + 200));
    // The poll above stops as soon as the count is 1, which a second reload could still follow.
    // This check after the wait rules that out.
    EXPECT_EQ(lastDelegate->reloads, 1);

    controller().setDocsFileSystemEnabled(false);
    EXPECT_TRUE(waitForStatus(QGDocsFileSystemController::Unmounted));
    EXPECT_EQ(statuses, (QList<int> {1, 3, 2, 0}));
    // The root path is null, and not merely empty, once nothing is mounted.
    EXPECT_TRUE(controller().mountRootPath().isNull());
    EXPECT_EQ(controller().fileSystem(), nullptr);
    EXPECT_EQ(mountsAt(folder), 0);
}

TEST_F(MountControllerTest, AVolumeUnmountedFromOutsideIsUnmounted)
{
    SKIP_WITHOUT_FUSE();
    ASSERT_TRUE(mount());
    // Without the lazy flag, so an exit code of 0 means that the volume was mounted and not in
    // use.
    ASSERT_EQ(QProcess::execute(QGMacFuseRunTimeProxy::fusermountPath(), {QStringLiteral("-u"), folder}), 0);
    EXPECT_TRUE(waitForStatus(QGDocsFileSystemController::Unmounted));
    // Status 2 is missing because the controller did not start this unmount: it goes from mounted
    // straight to unmounted.
    EXPECT_EQ(statuses, (QList<int> {1, 3, 0}));
    EXPECT_EQ(controller().fileSystem(), nullptr);
    // And it mounts again.
    EXPECT_TRUE(mount());
}

TEST_F(MountControllerTest, ADeadVolumeLeftAtTheFolderIsLetGoOfAndMountedOver)
{
    SKIP_WITHOUT_FUSE();
    ASSERT_TRUE(QDir().mkpath(folder));
    // A helper that mounted and died: its volume stays, and answers nothing.
    const QByteArray path = QFile::encodeName(folder);
    // The child mounts and leaves through _exit without unmounting. The mount stays in the kernel
    // while the process that should answer it is gone, and _exit skips the exit handlers copied
    // from the test process.
    const pid_t child = ::fork();
    if (child == 0) {
        char name[] = "dead-helper";
        char option[] = "-o";
        // The same source and subtype as the controller's own mounts show, so the mount table
        // cannot tell this volume from one of them.
        char options[] = "fsname=Tarndisk,subtype=cordwyn";
        char *argv[] = {name, option, options, nullptr};
        fuse_args args = FUSE_ARGS_INIT(3, argv);
        // No operation is filled in, since the child exits before it would serve a request.
        fuse_operations operations {};
        fuse *fs = fuse_new(&args, &operations, sizeof operations, nullptr);
        ::_exit(fs && fuse_mount(fs, path.constData()) == 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    struct stat info {};
    // A FUSE mount whose server has died answers ENOTCONN. Without this check the case could pass
    // on an ordinary empty folder.
    ASSERT_NE(::lstat(path.constData(), &info), 0);
    ASSERT_EQ(errno, ENOTCONN);

    ASSERT_TRUE(mount());
    // One mount and not two: the dead volume was taken away before the new one came.
    EXPECT_EQ(mountsAt(folder), 1);
    EXPECT_EQ(::lstat(path.constData(), &info), 0);
}

struct UnfitFolder {
    const char *name;
    // Prepares the path given to it. An ASSERT in it leaves only this function, not the test.
    std::function<void(const QString &folder)> make;
    const char *reason;
};

TEST_F(MountControllerTest, AFolderThatCannotTakeTheVolumeIsLeftAloneAndTheUserTold)
{
    SKIP_WITHOUT_FUSE();
    // The bus must be serving before the mount is tried, as the refusal is told during or soon
    // after that call.
    NotificationBus bus;
    ASSERT_TRUE(bus.isUp() && bus.serve());
    const UnfitFolder cases[] = {
        {"holds a file",
         [](const QString &folder) {
             QDir().mkpath(folder);
             QFile file(folder + QStringLiteral("/notes.txt"));
             ASSERT_TRUE(file.open(QIODevice::WriteOnly));
             file.write("mine");
         },
         "is not empty"},
        {"holds a hidden file",
         [](const QString &folder) {
             QDir().mkpath(folder);
             QFile file(folder + QStringLiteral("/.hidden"));
             ASSERT_TRUE(file.open(QIODevice::WriteOnly));
         },
         "is not empty"},
        {"is a file",
         [](const QString &folder) {
             QFile file(folder);
             ASSERT_TRUE(file.open(QIODevice::WriteOnly));
             file.write("a file, not a folder");
         },
         "is not a folder"},
    };
    for (const UnfitFolder &c : cases) {
        // Each case gets a folder of its own, for example "holds a file" becomes "holds-a-file",
        // which the check after the loop opens again.
        const QString unfit = QDir::home().filePath(QString::fromUtf8(c.name).replace(QLatin1Char(' '), QLatin1Char('-')));
        c.make(unfit);
        UserDefaults::standard().setValue(QGDocsFileSystemController::MountPathDefaultsKey, unfit);
        // Notifications pile up over the cases, so waiting for more than this number makes the
        // last one belong to this case.
        const qsizetype before = bus.server.received().size();
        controller().mountWithProvider(&QGDataLayer::sharedDataLayer());
        // The folder is refused before the first status change, so the list stays empty through
        // all the cases.
        EXPECT_TRUE(statuses.isEmpty()) << c.name;
        EXPECT_EQ(controller().fileSystem(), nullptr) << c.name;
        EXPECT_EQ(mountsAt(unfit), 0) << c.name;
        ASSERT_TRUE(testwait::waitFor([&] { return bus.server.received().size() > before; })) << c.name;
        EXPECT_EQ(bus.server.received().last().summary, QStringLiteral("Tarndisk could not be mounted")) << c.name;
        EXPECT_TRUE(bus.server.received().last().body.contains(QString::fromUtf8(c.reason))) << c.name;
    }
    // What the folders held is untouched.
    QFile kept(QDir::home().filePath(QStringLiteral("holds-a-file/notes.txt")));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("mine"));
}

TEST_F(MountControllerTest, AFailedMountReturnsToUnmountedAndTellsTheUser)
{
    SKIP_WITHOUT_FUSE();
    NotificationBus bus;
    ASSERT_TRUE(bus.isUp() && bus.serve());
    controller().mountWithProvider(&QGDataLayer::sharedDataLayer());
    // The file system exists as soon as the call returns. It is needed here as the sender of the
    // failure.
    ASSERT_NE(controller().fileSystem(), nullptr);
    // The failure arrives while the mount is under way.
    NotificationCenter::defaultCenter().post(
        kGMUserFileSystemMountFailed, controller().fileSystem(),
        {{kGMUserFileSystemErrorKey, QVariant::fromValue(QCError(NSPOSIXErrorDomain, EACCES, {{QCErrorMessageKey, QStringLiteral("refused")}}))}});
    // Read without waiting: the failure is handled inside the post.
    EXPECT_EQ(controller().mountedStatus(), QGDocsFileSystemController::Unmounted);
    EXPECT_EQ(statuses, (QList<int> {1, 0}));
    EXPECT_EQ(controller().fileSystem(), nullptr);
    EXPECT_EQ(controller().fileSystemDelegate(), nullptr);
    ASSERT_TRUE(testwait::waitFor([&] { return !bus.server.received().isEmpty(); }));
    EXPECT_EQ(bus.server.received().last().summary, QStringLiteral("Google Docs filesystem mount failed"));
    EXPECT_EQ(bus.server.received().last().body, QStringLiteral("refused"));
    // Nothing stays mounted, and the next mount works.
    EXPECT_TRUE(testwait::waitFor([this] { return mountsAt(folder) == 0; }));
    EXPECT_TRUE(mount());
}

TEST_F(MountControllerTest, SigningInAgainWhileMountedMountsAnewOnceUnmounted)
{
    SKIP_WITHOUT_FUSE();
    QGDAuthenticationController &authentication = QGDAuthenticationController::sharedAuthenticationController();
    ASSERT_TRUE(mount());
    authentication.authenticationManagerLoggedIn();
    EXPECT_TRUE(testwait::waitFor([this] { return statuses.size() == 6; }));
    EXPECT_EQ(statuses, (QList<int> {1, 3, 2, 0, 1, 3}));
    // Counted by delegates made, one for the first mount and one for the mount after the sign-in.
    EXPECT_EQ(mountsMade, 2);

    // While unmounting, a sign-in asks for a mount, which waits for nothing and does nothing.
    controller().unmount();
    // The sign-in below must fall between the start and the end of the unmount, so the status is
    // checked first.
    ASSERT_EQ(controller().mountedStatus(), QGDocsFileSystemController::Unmounting);
    authentication.authenticationManagerLoggedIn();
    EXPECT_TRUE(waitForStatus(QGDocsFileSystemController::Unmounted));
    // Nor does one come with the next look for the end of an unmount.
    EXPECT_TRUE(testwait::waitPast(int(QGDAuthenticationController::RemountCheckInterval * 1000) + 100));
    EXPECT_EQ(controller().mountedStatus(), QGDocsFileSystemController::Unmounted);
}

TEST_F(MountControllerTest, WithoutFuseNothingMountsAndTheUserIsToldWhatToInstall)
{
    NotificationBus bus;
    ASSERT_TRUE(bus.isUp() && bus.serve());
    // A device path that does not exist makes FUSE look missing on any machine, so this case needs
    // no skip.
    QGMacFuseRunTimeProxy::setDevicePathForTesting(QDir::home().filePath(QStringLiteral("no-fuse")));
    controller().setDocsFileSystemEnabled(true);
    EXPECT_TRUE(statuses.isEmpty());
    EXPECT_EQ(controller().fileSystem(), nullptr);
    // The mount folder is not created when the mount cannot go ahead.
    EXPECT_FALSE(QDir(folder).exists());
    ASSERT_TRUE(testwait::waitFor([&] { return !bus.server.received().isEmpty(); }));
    EXPECT_TRUE(bus.server.received().last().body.contains(QStringLiteral("fuse3")));
}
