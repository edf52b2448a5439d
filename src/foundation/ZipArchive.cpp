#include "foundation/ZipArchive.h"

#include "foundation/QCLogger.h"
#include "foundation/QCCRC.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStringDecoder>

#include <minizip/unzip.h>
#include <minizip/zip.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
constexpr int kChunkSize = 4096;

// Debian's minizip 1.1 is built without decryption, and its traditional
// encryption reads zlib's 32-bit CRC table as 64-bit entries, so the archives
// it writes with a password cannot be opened by anyone. Passwords are refused
// until the library can do both.
constexpr bool kZipLibraryEncrypts = false;

unzFile unz(void *handle) { return static_cast<unzFile>(handle); }
zipFile zip(void *handle) { return static_cast<zipFile>(handle); }

QString errnoText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// Writes `data` fully to `fd`, retrying short writes.
bool writeAll(int fd, const char *data, qsizetype length, int *error)
{
    while (length > 0) {
        const ssize_t written = ::write(fd, data, size_t(length));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            *error = errno;
            return false;
        }
        data += written;
        length -= written;
    }
    return true;
}

bool isInside(const QString &path, const QString &root)
{
    return path == root || path.startsWith(root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/'));
}

// True when `path` (lexically below `root`) really stays below it: its deepest
// existing ancestor, with links resolved, lies inside the resolved root. So a
// link already in the folder cannot carry an entry elsewhere.
bool resolvesInside(const QString &path, const QString &root)
{
    if (!QFileInfo::exists(root))
        return true;
    QString probe = path;
    while (!QFileInfo::exists(probe) && probe.size() > root.size())
        probe = QFileInfo(probe).path();
    const QString realProbe = QFileInfo(probe).canonicalFilePath();
    const QString realRoot = QFileInfo(root).canonicalFilePath();
    return !realProbe.isEmpty() && !realRoot.isEmpty() && isInside(realProbe, realRoot);
}
} // namespace

ZipArchive::~ZipArchive()
{
    CloseZipFile2();
    UnzipCloseFile();
}

QDateTime ZipArchive::Date1980()
{
    return QDateTime(QDate(1980, 1, 1), QTime(0, 0), Qt::LocalTime);
}

void ZipArchive::OutputErrorMessage(const QString &message) const
{
    if (m_delegate.ErrorMessage)
        m_delegate.ErrorMessage(message);
}

bool ZipArchive::OverWrite(const QString &file) const
{
    if (m_delegate.OverWriteOperation)
        return m_delegate.OverWriteOperation(file);
    return true;
}

// ---------------------------------------------------------------- reading

bool ZipArchive::UnzipOpenFile(const QString &zipFile)
{
    UnzipCloseFile();
    m_unzFile = unzOpen(QFile::encodeName(zipFile).constData());
    if (!m_unzFile)
        return false;
    unz_global_info info;
    if (unzGetGlobalInfo(unz(m_unzFile), &info) == UNZ_OK)
        QCLogger::sharedLogger().logMessage(QStringLiteral("%1 entries in the zip file").arg(info.number_entry), 1);
    return true;
}

bool ZipArchive::UnzipOpenFilePassword(const QString &zipFile, const QString &password)
{
    const bool opened = UnzipOpenFile(zipFile);
    m_password = password;
    return opened;
}

bool ZipArchive::UnzipCloseFile()
{
    m_password.clear();
    if (!m_unzFile)
        return true;
    const int ret = unzClose(unz(m_unzFile));
    m_unzFile = nullptr;
    return ret == UNZ_OK;
}

QString ZipArchive::targetPathFor(const QString &folder, const QString &name, QString *why)
{
    if (name.isEmpty() || name == QLatin1String("/")) {
        *why = QStringLiteral("entry has no name");
        return {};
    }
    if (name.startsWith(QLatin1Char('/'))) {
        *why = QStringLiteral("entry name is an absolute path");
        return {};
    }
    const QStringList parts = name.split(QLatin1Char('/'));
    if (parts.contains(QStringLiteral(".."))) {
        *why = QStringLiteral("entry name climbs out of the target folder");
        return {};
    }
    const QString target = QDir::cleanPath(folder + QLatin1Char('/') + name);
    if (!isInside(target, folder)) {
        *why = QStringLiteral("entry name leads outside the target folder");
        return {};
    }
    return target;
}

bool ZipArchive::UnzipFileTo(const QString &path, bool overWrite)
{
    const QString root = QDir::cleanPath(QDir(path).absolutePath());
    unzFile file = unz(m_unzFile);
    bool nothingLost = true;

    int ret = unzGoToFirstFile(file);
    if (ret != UNZ_OK)
        OutputErrorMessage(QStringLiteral("Failed"));

    do {
        const QByteArray password = m_password.toLatin1();
        ret = m_password.isEmpty() ? unzOpenCurrentFile(file) : unzOpenCurrentFilePassword(file, password.constData());
        if (ret != UNZ_OK) {
            OutputErrorMessage(QStringLiteral("Error occurs"));
            return false;
        }

        unz_file_info fileInfo;
        ret = unzGetCurrentFileInfo(file, &fileInfo, nullptr, 0, nullptr, 0, nullptr, 0);
        QByteArray rawName(qsizetype(fileInfo.size_filename), '\0');
        if (ret == UNZ_OK)
            ret = unzGetCurrentFileInfo(file, &fileInfo, rawName.data(), uLong(rawName.size()), nullptr, 0, nullptr, 0);
        if (ret != UNZ_OK) {
            OutputErrorMessage(QStringLiteral("Error occurs while getting file info"));
            unzCloseCurrentFile(file);
            return false;
        }

        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        QString name = utf8(rawName);
        const bool validName = !utf8.hasError() && !rawName.contains('\0');
        const bool isDirectory = name.endsWith(QLatin1Char('/')) || name.endsWith(QLatin1Char('\\'));
        name.replace(QLatin1Char('\\'), QLatin1Char('/'));

        QString why;
        const QString target = validName ? targetPathFor(root, name, &why) : QString();
        if (!validName)
            why = QStringLiteral("entry name is not valid UTF-8");

        const QString folder = isDirectory ? target : QFileInfo(target).path();
        if (!target.isNull() && !resolvesInside(folder, root))
            why = QStringLiteral("its folder lies outside the target folder");

        bool entryClosed = false;
        if (!why.isEmpty()) {
            OutputErrorMessage(QStringLiteral("Skipped entry \"%1\": %2").arg(name, why));
            nothingLost = false;
        } else if (isDirectory) {
            if (!QDir().mkpath(target)) {
                OutputErrorMessage(QStringLiteral("Cannot create folder %1").arg(target));
                nothingLost = false;
            }
        } else {
            QDir().mkpath(folder);
            const QFileInfo existing(target);
            const bool exists = existing.exists() || existing.isSymLink();
            if (!exists || overWrite || OverWrite(target)) {
                if (!writeCurrentEntry(target, name, fileInfo.tmu_date))
                    nothingLost = false;
                entryClosed = true;
            }
        }

        if (!entryClosed)
            unzCloseCurrentFile(file);
        ret = unzGoToNextFile(file);
    } while (ret == UNZ_OK);

    if (ret != UNZ_END_OF_LIST_OF_FILE) {
        OutputErrorMessage(QStringLiteral("Cannot move to the next entry of the zip file"));
        return false;
    }
    return nothingLost;
}

bool ZipArchive::writeCurrentEntry(const QString &target, const QString &name, const tm_unz_s &date)
{
    unzFile file = unz(m_unzFile);
    auto refuse = [&](const QString &message) {
        OutputErrorMessage(message);
        unzCloseCurrentFile(file);
        return false;
    };

    // An existing target must be a file this process could open for writing;
    // anything else (a folder, a link, a device or pipe, no permission) is
    // reported and left as it is.
    const QByteArray nativeTarget = QFile::encodeName(target);
    struct stat existing;
    const bool replaces = ::lstat(nativeTarget.constData(), &existing) == 0;
    if (replaces) {
        if (!S_ISREG(existing.st_mode))
            return refuse(QStringLiteral("Cannot open %1 for writing: not a regular file").arg(target));
        const int probe = ::open(nativeTarget.constData(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (probe < 0)
            return refuse(QStringLiteral("Cannot open %1 for writing: %2").arg(target, errnoText(errno)));
        ::close(probe);
    }

    // The data goes into a new file beside the target, which replaces the
    // target only once the whole entry has been read and its checksum holds:
    // a damaged entry leaves an existing file as it was.
    const QString folder = QFileInfo(target).path();
    QByteArray nativeTemp;
    int fd = -1;
    for (int attempt = 0; fd < 0 && attempt < 16; ++attempt) {
        nativeTemp = QFile::encodeName(folder + QStringLiteral("/.unzip-%1.part").arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0')));
        fd = ::open(nativeTemp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0)
        return refuse(QStringLiteral("Cannot open %1 for writing: %2").arg(target, errnoText(errno)));

    bool ok = true;
    char buffer[kChunkSize];
    for (;;) {
        const int read = unzReadCurrentFile(file, buffer, kChunkSize);
        if (read < 0) {
            OutputErrorMessage(QStringLiteral("Failed to reading zip file"));
            ok = false;
            break;
        }
        if (read == 0)
            break;
        int writeError = 0;
        if (!writeAll(fd, buffer, read, &writeError)) {
            OutputErrorMessage(QStringLiteral("Cannot write %1: %2").arg(target, errnoText(writeError)));
            ok = false;
            break;
        }
    }
    if (ok) {
        if (replaces)
            ::fchmod(fd, existing.st_mode & 07777);
        const QDateTime modified(QDate(int(date.tm_year), int(date.tm_mon) + 1, int(date.tm_mday)),
                                 QTime(int(date.tm_hour), int(date.tm_min), int(date.tm_sec)), Qt::LocalTime);
        struct timespec times[2];
        times[0].tv_sec = 0;
        times[0].tv_nsec = UTIME_OMIT;
        times[1].tv_sec = modified.isValid() ? time_t(modified.toSecsSinceEpoch()) : 0;
        times[1].tv_nsec = 0;
        if (!modified.isValid() || ::futimens(fd, times) != 0)
            QCLogger::sharedLogger().logMessage(QStringLiteral("Failed to set attributes"), 2);
    }
    if (::close(fd) != 0 && ok) {
        OutputErrorMessage(QStringLiteral("Cannot write %1: %2").arg(target, errnoText(errno)));
        ok = false;
    }
    // The data's checksum is only checked once the entry has been read to its end.
    if (unzCloseCurrentFile(file) == UNZ_CRCERROR && ok) {
        OutputErrorMessage(QStringLiteral("Checksum mismatch in %1").arg(name));
        ok = false;
    }
    if (ok && ::rename(nativeTemp.constData(), nativeTarget.constData()) != 0) {
        OutputErrorMessage(QStringLiteral("Cannot write %1: %2").arg(target, errnoText(errno)));
        ok = false;
    }
    if (!ok)
        ::unlink(nativeTemp.constData());
    return ok;
}

// ---------------------------------------------------------------- writing

bool ZipArchive::CreateZipFile2(const QString &zipFile)
{
    CloseZipFile2();
    m_zipFile = zipOpen(QFile::encodeName(zipFile).constData(), APPEND_STATUS_CREATE);
    return m_zipFile != nullptr;
}

bool ZipArchive::CreateZipFile2Password(const QString &zipFile, const QString &password)
{
    if (!password.isEmpty() && !kZipLibraryEncrypts) {
        QCLogger::sharedLogger().logMessage(
            QStringLiteral("Cannot create %1: the zip library cannot encrypt entries").arg(zipFile), 2);
        return false;
    }
    const bool created = CreateZipFile2(zipFile);
    m_password = password;
    return created;
}

bool ZipArchive::addFileToZip(const QString &file, const QString &newname)
{
    if (!m_zipFile)
        return false;

    QFile input(file);
    if (!input.open(QIODevice::ReadOnly))
        return false;
    const QByteArray data = input.readAll();
    if (input.error() != QFileDevice::NoError)
        return false;
    const QDateTime modified = QFileInfo(file).lastModified().toLocalTime();
    input.close();

    zip_fileinfo zipInfo;
    std::memset(&zipInfo, 0, sizeof zipInfo);
    zipInfo.tmz_date.tm_sec = uInt(modified.time().second());
    zipInfo.tmz_date.tm_min = uInt(modified.time().minute());
    zipInfo.tmz_date.tm_hour = uInt(modified.time().hour());
    zipInfo.tmz_date.tm_mday = uInt(modified.date().day());
    zipInfo.tmz_date.tm_mon = uInt(modified.date().month() - 1);
    zipInfo.tmz_date.tm_year = uInt(modified.date().year());

    const QByteArray name = newname.toUtf8();
    const QByteArray password = m_password.toLatin1();
    // Encrypted entries carry the data's CRC in their header, so it is needed up front.
    const uLong crc = m_password.isEmpty() ? 0 : crc_32(0, data.constData(), int(data.size()));
    // Negative window bits: raw deflate data, as zip readers expect.
    int ret = zipOpenNewFileInZip3(zip(m_zipFile), name.constData(), &zipInfo, nullptr, 0, nullptr, 0, nullptr,
                                   Z_DEFLATED, Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS, DEF_MEM_LEVEL,
                                   Z_DEFAULT_STRATEGY, m_password.isEmpty() ? nullptr : password.constData(), crc);
    if (ret != ZIP_OK)
        return false;
    ret = zipWriteInFileInZip(zip(m_zipFile), data.constData(), unsigned(data.size()));
    const int closed = zipCloseFileInZip(zip(m_zipFile));
    return ret == ZIP_OK && closed == ZIP_OK;
}

bool ZipArchive::CloseZipFile2()
{
    m_password.clear();
    if (!m_zipFile)
        return false;
    const int ret = zipClose(zip(m_zipFile), nullptr);
    m_zipFile = nullptr;
    return ret == ZIP_OK;
}
