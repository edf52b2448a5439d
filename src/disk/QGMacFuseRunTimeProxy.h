#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// FUSE as this program finds it: libfuse3 is linked, so "loading" it only
// checks that it is usable here, that is installed: the kernel's /dev/fuse
// and the fusermount3 tool. Also the version check, the task runner for
// fusermount3 and the message that asks the user to install FUSE.
class QGMacFuseRunTimeProxy {
public:
    static QGMacFuseRunTimeProxy &sharedRunTimeProxy();

    // Whether FUSE is installed; the answer is kept until unloadBundle().
    bool loadBundle();
    bool bundleIsLoaded() const { return m_loaded; }
    void unloadBundle() { m_loaded = false; }
    // The value of a kGMUserFileSystem... constant by its name; null when not
    // loaded or no such constant.
    QString valueOfStringSymbolWithName(const QString &name) const;

    static bool fuseDevicePresent();
    // The device and fusermount3 are both there.
    static bool fuseInstalled();
    // The fusermount3 on the search path; empty when there is none.
    static QString fusermountPath();
    // Tests pretend parts are missing (or present): another device path, and
    // the folders searched instead of PATH. Both are forgotten when the
    // singletons are reset.
    static void setDevicePathForTesting(const QString &path);
    static void setSearchPathForTesting(const QStringList &folders);

    // libfuse's version as loaded, and the one this program was built with.
    static QString runningLibraryVersion();
    static QString builtLibraryVersion();
    // Whether `installed` is older than `required`: the numbers are compared
    // position by position up to the shorter version's length, the first
    // difference decides, and all equal needs no update. A version that does
    // not read as numbers needs none either.
    static bool shouldUpdate(const QString &installed, const QString &required);

    // Installed, and the running libfuse not older than the built one.
    bool librariesInstalled() const;
    // "<running version> (libfuse3)"; null when FUSE is not installed.
    QString installedVersionString() const;
    // Runs the program with an empty environment and answers its exit code,
    // -1 when it could not start, crashed or ran past the limit (it is then
    // killed). Standard output goes to `output`; standard error is dropped.
    // Blocks the calling thread until the program has ended.
    static int runTask(const QString &path, const QStringList &arguments, QByteArray *output = nullptr,
                       int timeoutMsec = 15000);
    // Unmounts the volume at the folder lazily: it is detached at once, and
    // the kernel lets go of it when nothing on it is open any more. As root
    // directly, else through fusermount3. False when neither could.
    static bool lazyUnmount(const QString &path);
    // Installing FUSE is the package manager's job: tells the user to install
    // the "fuse3" package and what is missing; answers false.
    bool installFuse();
    // What keeps FUSE from being used here; empty when nothing does.
    QString missingParts() const;

private:
    QGMacFuseRunTimeProxy() = default;

    bool m_loaded = false;
};
