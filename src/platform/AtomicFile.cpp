/*
 * Fills a QSaveFile and commits it as the last step, so a failure on the way leaves the target as
 * it was. write() is only a producer handed to writeWith(), which makes the folder, opens the
 * file, sets the mode, runs the producer and commits, in that order. replace() stands apart and
 * renames a file that is already finished.
 */
#include "platform/AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <sys/stat.h>

bool AtomicFile::write(const QString &path, const QByteArray &data, QString *error, int mode)
{
    return writeWith(
        path,
        [&](QIODevice &file, QString *why) {
            // A short write fails too: 7 bytes taken of 10 answers false, just as -1 does.
            if (file.write(data) == data.size())
                return true;
            *why = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
            return false;
        },
        error, mode);
}

bool AtomicFile::writeWith(const QString &path, const std::function<bool(QIODevice &file, QString *error)> &produce,
                           QString *error, int mode)
{
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder)) {
        if (error)
            *error = QStringLiteral("cannot create folder %1").arg(folder);
        return false;
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        if (error)
            *error = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
        return false;
    }
    // Set the mode on the temporary file itself, before any byte is in it.
    if (mode >= 0 && ::fchmod(file.handle(), static_cast<mode_t>(mode)) != 0) {
        if (error)
            *error = QStringLiteral("cannot set the mode of %1").arg(path);
        file.cancelWriting();
        return false;
    }
    // A string of its own, so `produce` can store a reason even when the caller passed no `error`.
    QString why;
    if (!produce(file, &why)) {
        if (error)
            *error = why;
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        if (error)
            *error = QStringLiteral("cannot save %1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

bool AtomicFile::replace(const QString &from, const QString &to, QString *error)
{
    if (std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0)
        return true;
    // Saved at once, because building the message may itself change errno; it is put back before
    // returning.
    const int code = errno;
    if (error)
        *error = QString::fromLocal8Bit(std::strerror(code));
    errno = code;
    return false;
}
