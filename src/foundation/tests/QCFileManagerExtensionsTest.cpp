#include "foundation/QCApplicationExtensions.h"
#include "foundation/QCBundleExtensions.h"
#include "foundation/QCDateExtensions.h"
#include "foundation/QCFileManagerExtensions.h"

#include "platform/BundleInfo.h"
#include "platform/Clock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using F = QCFileManagerExtensions;

TEST(QCFileManagerExtensions, FolderAndHiddenTests)
{
    QTemporaryDir tmp;
    QDir().mkpath(tmp.filePath("folder"));
    ASSERT_TRUE(QFile::link(tmp.filePath("folder"), tmp.filePath("link")));
    EXPECT_TRUE(F::isFolderAtPath(tmp.filePath("folder")));
    EXPECT_FALSE(F::isFolderAtPath(tmp.filePath("link"))) << "a link is not followed";
    EXPECT_FALSE(F::isFolderAtPath(tmp.filePath("missing")));
    EXPECT_FALSE(F::isFolderAtPath(QString()));

    EXPECT_TRUE(F::isHiddenFileAtPath("/a/.hidden"));
    EXPECT_FALSE(F::isHiddenFileAtPath("/a/.hidden/visible"));
    EXPECT_FALSE(F::isHiddenFileAtPath("/a/b"));
}

TEST(QCFileManagerExtensions, VolumeFacts)
{
    QTemporaryDir tmp;
    EXPECT_TRUE(F::fsTypeForFolder(QString()).isNull());
    EXPECT_TRUE(F::mountPathForFolder(tmp.filePath("missing")).isNull());
    EXPECT_FALSE(F::fsTypeForFolder(tmp.path()).isEmpty());
    const QString mount = F::mountPathForFolder(tmp.path());
    ASSERT_FALSE(mount.isEmpty());
    EXPECT_TRUE(tmp.path().startsWith(mount));
    EXPECT_TRUE(F::isValidMountPoint(mount));
    QDir().mkpath(tmp.filePath("sub"));
    EXPECT_FALSE(F::isValidMountPoint(tmp.filePath("sub")));
    EXPECT_FALSE(F::hasIgnoreOwnership(QString()));
}

TEST(QCFileManagerExtensions, PermissionTests)
{
    QTemporaryDir tmp;
    const QString file = tmp.filePath("f");
    QFile(file).open(QIODevice::WriteOnly);
    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &st), 0);
    const uid_t me = st.st_uid, someoneElse = st.st_uid + 1;
    const gid_t myGroup = st.st_gid, otherGroup = st.st_gid + 1;

    const struct {
        mode_t mode;
        uid_t user;
        gid_t group;
        bool read, write, execute;
    } cases[] = {
        {0640, someoneElse, myGroup, true, false, false},  // same group
        {0640, me, otherGroup, true, true, false},         // owner
        {0640, someoneElse, otherGroup, false, false, false},
        {0755, someoneElse, otherGroup, true, false, true},
        {0070, me, myGroup, false, false, false},          // the owner bits decide for the owner
    };
    for (const auto &c : cases) {
        ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), c.mode), 0);
        EXPECT_EQ(F::userGroupHasReadPermissionMountPath(c.user, c.group, file, QString()), c.read) << std::oct << c.mode;
        EXPECT_EQ(F::userGroupHasWritePermissionMountPath(c.user, c.group, file, QString()), c.write) << std::oct << c.mode;
        EXPECT_EQ(F::userGroupHasExecutePermissionMountPath(c.user, c.group, file, QString()), c.execute) << std::oct << c.mode;
    }
    EXPECT_FALSE(F::userGroupHasReadPermissionMountPath(me, myGroup, QString(), QString()));
    EXPECT_FALSE(F::userGroupHasReadPermissionMountPath(me, myGroup, tmp.filePath("missing"), QString()));

    // A volume that keeps no owners allows everything.
    ::chmod(QFile::encodeName(file).constData(), 0);
    F::setIgnoreOwnershipOverride([](const QString &) { return true; });
    EXPECT_TRUE(F::hasIgnoreOwnership(file));
    EXPECT_TRUE(F::userGroupHasReadPermissionMountPath(someoneElse, otherGroup, file, QString()));
    EXPECT_TRUE(F::userGroupHasWritePermissionMountPath(someoneElse, otherGroup, file, "/given/mount"));
    EXPECT_TRUE(F::userGroupHasExecutePermissionMountPath(someoneElse, otherGroup, file, QString()));
}

TEST(QCFileManagerExtensions, CreateDirectories)
{
    QTemporaryDir tmp;
    const QString base = tmp.path();
    EXPECT_TRUE(F::createDirectories("", base, {}));
    EXPECT_TRUE(QDir(base).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());

    EXPECT_TRUE(F::createDirectories("/a/b/c", base, {{NSFilePosixPermissions, 0700}}));
    EXPECT_TRUE(QFileInfo(base + "/a/b/c").isDir());
    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(base + "/a/b").constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_TRUE(F::createDirectories("a/b/d", base, {})) << "existing folders are passed over";

    EXPECT_FALSE(F::createDirectories("x", base + "/missing", {}));
    QFile(base + "/plain").open(QIODevice::WriteOnly);
    EXPECT_FALSE(F::createDirectories("x", base + "/plain", {}));
    EXPECT_FALSE(F::createDirectories("plain/x", base, {})) << "a file in the way";

    if (::geteuid() == 0) {
        EXPECT_TRUE(F::createDirectories("owned/inner", base, {{NSFileOwnerAccountID, 4321}}));
        ASSERT_EQ(::stat(QFile::encodeName(base + "/owned/inner").constData(), &st), 0);
        EXPECT_EQ(st.st_uid, 4321u);
    }
}

TEST(QCFileManagerExtensions, OnlyRegularFilesAreOpenedForReadingAndNothingWaits)
{
    QTemporaryDir tmp;
    const QString base = tmp.path();
    {
        QFile file(base + "/doc.pdf");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("content");
    }
    QFile(base + "/empty.pdf").open(QIODevice::WriteOnly);
    ASSERT_EQ(::mkfifo(QFile::encodeName(base + "/pipe.pdf").constData(), 0600), 0);
    ASSERT_TRUE(QFile::link(base + "/pipe.pdf", base + "/to-pipe.pdf"));
    ASSERT_TRUE(QFile::link(base + "/doc.pdf", base + "/to-doc.pdf"));
    QDir().mkpath(base + "/folder");
    const struct {
        QString path;
        const char *content; // null: refused
        const char *reason;
    } cases[] = {
        {base + "/doc.pdf", "content", nullptr},
        {base + "/empty.pdf", "", nullptr},
        {base + "/to-doc.pdf", "content", nullptr},
        // A pipe without a writer: opened for reading the usual way, it would wait for ever.
        {base + "/pipe.pdf", nullptr, "not a file or a folder"},
        {base + "/to-pipe.pdf", nullptr, "not a file or a folder"},
        {"/dev/zero", nullptr, "not a file or a folder"},
        {"/dev/null", nullptr, "not a file or a folder"},
        {base + "/folder", nullptr, "not a file or a folder"},
        {base + "/missing.pdf", nullptr, "cannot be opened"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        QString why;
        const std::unique_ptr<QFile> file = F::openRegularFileForReading(c.path, &why);
        ASSERT_EQ(file != nullptr, c.content != nullptr) << why.toStdString();
        if (file) {
            EXPECT_EQ(file->readAll(), QByteArray(c.content));
        } else {
            EXPECT_TRUE(why.contains(c.reason)) << why.toStdString();
        }
        // A copy opens its source the same way, and leaves no half target.
        const QString copy = base + "/copy";
        QFile::remove(copy);
        EXPECT_EQ(F::copyRegularFile(c.path, copy), c.content != nullptr);
        EXPECT_EQ(QFileInfo::exists(copy), c.content != nullptr);
    }
}

TEST(QCBundleExtensions, SettingsAndBuildKind)
{
    EXPECT_EQ(QCBundleExtensions::feedbackArea(), "Mac");
    EXPECT_EQ(QCBundleExtensions::feedbackProject(), "Feedback - All Products");
    EXPECT_EQ(QCBundleExtensions::scoutUsername(), "RadeRiv");
    EXPECT_DOUBLE_EQ(QCBundleExtensions::simulatedEventTimerInterval(), 10.0);
    EXPECT_TRUE(QCBundleExtensions::crashReporterDict().isEmpty());
    EXPECT_TRUE(QCBundleExtensions::fullVersion().isNull());

    BundleInfo::setValue("CFBundleVersion", "512");
    EXPECT_EQ(QCBundleExtensions::fullVersion(), "512");
    BundleInfo::setValue("CFBundleShortVersionString", "2.1");
    EXPECT_EQ(QCBundleExtensions::fullVersion(), "2.1.512");
    BundleInfo::setValue("QCScoutArea", "Linux");
    BundleInfo::setValue("QCSimulatedEventTimerInterval", 2.5);
    BundleInfo::setValue("QCCrashReporter", QVariantMap{{"url", "http://127.0.0.1/"}});
    EXPECT_EQ(QCBundleExtensions::feedbackArea(), "Linux");
    EXPECT_DOUBLE_EQ(QCBundleExtensions::simulatedEventTimerInterval(), 2.5);
    EXPECT_EQ(QCBundleExtensions::crashReporterDict().value("url"), "http://127.0.0.1/");
}

TEST(QCApplicationExtensions, BuildKindFromTheGetInfoString)
{
    EXPECT_FALSE(QCApplicationExtensions::isBeta()) << "no get-info string at all";
    EXPECT_FALSE(QCApplicationExtensions::isAlpha());
    const struct {
        const char *info;
        bool beta, alpha;
    } cases[] = {
        {"", false, false},
        {"Cordwyn 2.1", false, false},
        {"Cordwyn 2.1 BETA 3", true, false},
        {"Cordwyn 2.1b (beta)", true, false},
        {"Cordwyn 3.0 Alpha", false, true},
        {"alphabetastic", true, true},
    };
    for (const auto &c : cases) {
        BundleInfo::setValue("CFBundleGetInfoString", c.info);
        EXPECT_EQ(QCApplicationExtensions::isBeta(), c.beta) << c.info;
        EXPECT_EQ(QCApplicationExtensions::isAlpha(), c.alpha) << c.info;
    }
}

TEST(QCApplicationExtensions, SystemVersionTests)
{
    // This system reads its version, and has what both releases introduced.
    EXPECT_TRUE(QCApplicationExtensions::snowLeopardOrLater());
    EXPECT_TRUE(QCApplicationExtensions::leopardOrLater());
    QCApplicationExtensions::setupSystemVersionVariables();
    EXPECT_TRUE(QCApplicationExtensions::leopardOrLater());
}

TEST(QCDateExtensions, SmartDateStrings)
{
    // Wednesday 9 December 2026, noon; the week starts on Saturday the 5th at midnight.
    const QDateTime now(QDate(2026, 12, 9), QTime(12, 0), Qt::LocalTime);
    Clock::setOverride([now] { return now; });
    const QLocale locale;
    const struct {
        QDateTime date;
        QString expected;
    } cases[] = {
        {QDateTime(QDate(2026, 12, 9), QTime(9, 30), Qt::LocalTime), locale.toString(QTime(9, 30), QLocale::ShortFormat)},
        {QDateTime(QDate(2026, 12, 8), QTime(0, 30), Qt::LocalTime), locale.toString(QTime(0, 30), QLocale::ShortFormat)},
        {QDateTime(QDate(2026, 12, 6), QTime(18, 0), Qt::LocalTime), locale.dayName(7)},
        {QDateTime(QDate(2026, 12, 5), QTime(10, 0), Qt::LocalTime), locale.dayName(6)},
        {QDateTime(QDate(2026, 12, 4), QTime(10, 0), Qt::LocalTime), "4 " + locale.monthName(12)},
        {QDateTime(QDate(2025, 3, 17), QTime(10, 0), Qt::LocalTime), "17 " + locale.monthName(3)},
    };
    for (const auto &c : cases)
        EXPECT_EQ(QCDateExtensions::smartDateString(c.date), c.expected) << c.date.toString().toStdString();
}

TEST(QCDateExtensions, DateWithString)
{
    EXPECT_EQ(QCDateExtensions::dateWithString("2026-12-01 08:15:00", "yyyy-MM-dd HH:mm:ss"),
              QDateTime(QDate(2026, 12, 1), QTime(8, 15), Qt::LocalTime));
    EXPECT_FALSE(QCDateExtensions::dateWithString("yesterday", "yyyy-MM-dd").isValid());
    EXPECT_FALSE(QCDateExtensions::dateWithString("2026-13-01", "yyyy-MM-dd").isValid());
}
