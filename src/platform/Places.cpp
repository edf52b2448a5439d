#include "platform/Places.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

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
    QString base = envPath("XDG_RUNTIME_DIR");
    QString path;
    if (!base.isEmpty() && QFileInfo(base).isDir()) {
        path = base + QStringLiteral("/cordwyn");
    } else {
        base = envPath("TMPDIR");
        if (base.isEmpty())
            base = QStringLiteral("/tmp");
        path = base + QStringLiteral("/cordwyn-") + QString::number(getuid());
    }
    makePrivateDir(path);
    return path;
}

QString Places::temporarySubdir(const QString &name)
{
    const QString path = temporaryDir() + QLatin1Char('/') + name;
    makePrivateDir(path);
    return path;
}

QString Places::mountFolder(const QString &override)
{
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
    if (lstat(native.constData(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        if (error)
            *error = QStringLiteral("%1 is not a folder").arg(path);
        return false;
    }
    if (st.st_uid == getuid() && (st.st_mode & 0777) != 0700 && chmod(native.constData(), 0700) != 0) {
        if (error)
            *error = QStringLiteral("cannot make %1 private: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    return true;
}
