/*
 * Builds the program's paths from environment variables with fixed fallbacks, and creates the
 * private folders among them. The path functions read the environment again at each call and keep
 * no state. Folders are made in two ways: makePrivateDir() works on a whole path by name, while
 * makeOwnedDirsBelow() goes down one component at a time through open descriptors, so each check
 * applies to the very folder the next step starts from.
 */
#include "platform/Places.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Unset, empty and relative values all come back as an empty string, which callers take as the
// sign to use their fallback.
QString envPath(const char *name)
{
    const QByteArray v = qgetenv(name);
    if (v.isEmpty())
        return {};
    const QString path = QString::fromLocal8Bit(v);
    // XDG says relative values are invalid and must be ignored.
    return QDir::isAbsolutePath(path) ? QDir::cleanPath(path) : QString();
}

} // namespace

QString Places::homeDir()
{
    const QString home = envPath("HOME");
    return home.isEmpty() ? QDir::homePath() : home;
}

QString Places::applicationSupportDir()
{
    const QString xdg = envPath("XDG_DATA_HOME");
    return xdg.isEmpty() ? homeDir() + QStringLiteral("/.local/share") : xdg;
}

QString Places::configDir()
{
    const QString xdg = envPath("XDG_CONFIG_HOME");
    return xdg.isEmpty() ? homeDir() + QStringLiteral("/.config") : xdg;
}

QString Places::cordwynSupportDir()
{
    return applicationSupportDir() + QStringLiteral("/Quenlo/Cordwyn");
}

QString Places::libraryFolder(const QString &accountName)
{
    return cordwynSupportDir() + QLatin1Char('/') + accountName;
}

QString Places::logFilePath(const QString &fileName)
{
    return cordwynSupportDir() + QLatin1Char('/') + fileName;
}

QString Places::defaultsFile(const QString &domain)
{
    return configDir() + QStringLiteral("/quenlo/") + domain + QStringLiteral(".plist");
}

QString Places::temporaryDir()
{
    const QString path = temporaryDirPath();
    makePrivateDir(path);
    return path;
}

QString Places::temporaryDirPath()
{
    QString base = envPath("XDG_RUNTIME_DIR");
    // A runtime folder that is named but does not exist is passed over. The fallback may be shared
    // between users, hence the user id in the name: user 1000 gets /tmp/cordwyn-1000 when TMPDIR
    // is unset.
    if (!base.isEmpty() && QFileInfo(base).isDir())
        return base + QStringLiteral("/cordwyn");
    base = envPath("TMPDIR");
    if (base.isEmpty())
        base = QStringLiteral("/tmp");
    return base + QStringLiteral("/cordwyn-") + QString::number(getuid());
}

QString Places::checkedTemporaryDir(QString *error)
{
    const QFileInfo privateFolder(temporaryDirPath());
    // The path is split at its last component: for /tmp/cordwyn-1000, /tmp must already exist and
    // is opened as it is, and only cordwyn-1000 is created and checked.
    if (!makeOwnedDirsBelow(privateFolder.absolutePath(), privateFolder.fileName(), true, error))
        return QString();
    return privateFolder.absoluteFilePath();
}

QString Places::temporarySubdir(const QString &name)
{
    const QString path = temporaryDir() + QLatin1Char('/') + name;
    makePrivateDir(path);
    return path;
}

QString Places::mountFolder(const QString &override)
{
    // A relative override counts from the home folder, not the working directory: "Disks/A" gives
    // ~/Disks/A.
    if (!override.isEmpty())
        return QDir::isAbsolutePath(override) ? QDir::cleanPath(override) : homeDir() + QLatin1Char('/') + override;
    return homeDir() + QStringLiteral("/Tarndisk");
}

bool Places::makePrivateDir(const QString &path, QString *error)
{
    if (!QDir().mkpath(path)) {
        if (error)
            *error = QStringLiteral("cannot create folder %1").arg(path);
        return false;
    }
    const QByteArray native = QFile::encodeName(path);
    struct stat st {};
    // lstat() does not follow a link in the last place, so a link to a folder is refused here
    // although mkpath() accepts it.
    if (lstat(native.constData(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        if (error)
            *error = QStringLiteral("%1 is not a folder").arg(path);
        return false;
    }
    // mkpath() leaves the mode to the umask: with 022 a new folder has 0755 and is narrowed to
    // 0700 here.
    if (st.st_uid == getuid() && (st.st_mode & 0777) != 0700 && chmod(native.constData(), 0700) != 0) {
        if (error)
            *error = QStringLiteral("cannot make %1 private: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    return true;
}

bool Places::makeOwnedDirsBelow(const QString &base, const QString &relativePath, bool create, QString *error)
{
    const auto fail = [&](const QString &path, int code, const QString &reason) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(path, reason);
        // Set last, because building the text above may itself change errno.
        errno = code;
        return false;
    };
    int folder = ::open(QFile::encodeName(base).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        return fail(base, errno, QString::fromLocal8Bit(std::strerror(errno)));
    QString path = base;
    const uid_t user = getuid();
    bool first = true;
    for (const QString &component : relativePath.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        path += QLatin1Char('/') + component;
        const QByteArray name = QFile::encodeName(component);
        // ".." would climb out of base, and a NUL would cut the name short in the system calls.
        if (component == QLatin1String(".") || component == QLatin1String("..") || name.contains('\0')) {
            ::close(folder);
            return fail(path, EINVAL, QStringLiteral("not a folder name"));
        }
        // EEXIST is no failure: whatever stands there is judged by the open and fstat() below.
        if (create && ::mkdirat(folder, name.constData(), 0700) != 0 && errno != EEXIST) {
            const int code = errno;
            ::close(folder);
            return fail(path, code, QString::fromLocal8Bit(std::strerror(code)));
        }
        const int next = ::openat(folder, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        // Saved before close(), which may overwrite errno.
        const int openError = errno;
        ::close(folder);
        // Only one descriptor is held at a time. After a failed open it is negative, so the error
        // returns below have nothing to close.
        folder = next;
        if (folder < 0) {
            // A link (ELOOP) or anything but a folder (ENOTDIR) stands where the folder should be.
            if (openError == ELOOP || openError == ENOTDIR)
                return fail(path, EACCES, QStringLiteral("not a real folder (a symbolic link or a file)"));
            return fail(path, openError, QString::fromLocal8Bit(std::strerror(openError)));
        }
        struct stat st {};
        if (::fstat(folder, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != user) {
            ::close(folder);
            return fail(path, EACCES, QStringLiteral("not a folder of this user"));
        }
        // The mask takes in the set-id and sticky bits: a folder that inherited set-group-id from
        // its parent reads 02700 and is reset to 0700. Deeper folders keep the mode they have.
        if (first && (st.st_mode & 07777) != 0700 && ::fchmod(folder, 0700) != 0) {
            ::close(folder);
            return fail(path, EACCES, QStringLiteral("cannot be made private"));
        }
        first = false;
    }
    ::close(folder);
    return true;
}
