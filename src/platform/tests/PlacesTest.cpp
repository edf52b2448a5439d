/*
 * Checks the folders worked out from HOME and the XDG variables against the values the process
 * starts with, then changes some of those variables and asks again. The answers must follow the
 * environment as it is at each call.
 */
#include "platform/Places.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>

TEST(Places, FollowHomeAndXdgVariables)
{
    const QString home = QString::fromLocal8Bit(qgetenv("HOME"));
    EXPECT_EQ(Places::homeDir(), home);
    EXPECT_EQ(Places::applicationSupportDir(), home + "/.local/share");
    EXPECT_EQ(Places::libraryFolder("a@b.c"), home + "/.local/share/Quenlo/Cordwyn/a@b.c");
    EXPECT_EQ(Places::logFilePath("Cordwyn.log"), home + "/.local/share/Quenlo/Cordwyn/Cordwyn.log");
    EXPECT_EQ(Places::defaultsFile("com.quenlo.cordwyn"), home + "/.config/quenlo/com.quenlo.cordwyn.plist");
    EXPECT_EQ(Places::mountFolder(), home + "/Tarndisk");
    // An absolute path is taken as it is, less its trailing slash; a relative one is put below the
    // home folder.
    EXPECT_EQ(Places::mountFolder("/mnt/x/"), "/mnt/x");
    EXPECT_EQ(Places::mountFolder("Volumes/T"), home + "/Volumes/T");

    // The XDG rules have relative paths ignored, so the default stands.
    qputenv("XDG_DATA_HOME", "relative/ignored");
    EXPECT_EQ(Places::applicationSupportDir(), home + "/.local/share");
    qunsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(Places::configDir(), home + "/.config");
}

TEST(Places, TemporaryFolderIsPrivate)
{
    const QString runtime = QString::fromLocal8Bit(qgetenv("XDG_RUNTIME_DIR"));
    const QString tmp = Places::temporaryDir();
    EXPECT_EQ(tmp, runtime + "/cordwyn");
    struct stat st {};
    ASSERT_EQ(stat(QFile::encodeName(tmp).constData(), &st), 0);
    // The mask drops the file type bits: only the owner may read, write or enter.
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // Without a runtime folder it falls back to $TMPDIR with the user id in the name.
    const QString home = QString::fromLocal8Bit(qgetenv("HOME"));
    qunsetenv("XDG_RUNTIME_DIR");
    qputenv("TMPDIR", home.toLocal8Bit());
    const QString fallback = Places::temporaryDir();
    EXPECT_TRUE(fallback.startsWith(home + "/cordwyn-"));
    EXPECT_TRUE(QFileInfo(Places::temporarySubdir("Downloads")).isDir());
}
