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
#include <vector>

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

// "1 MiB", "12 KiB" or "1500 bytes": a byte limit as people set it.
QString sizeText(qint64 bytes)
{
    constexpr qint64 kiB = 1024;
    constexpr qint64 miB = 1024 * kiB;
    if (bytes >= miB && bytes % miB == 0)
        return QStringLiteral("%1 MiB").arg(bytes / miB);
    if (bytes >= kiB && bytes % kiB == 0)
        return QStringLiteral("%1 KiB").arg(bytes / kiB);
    return QStringLiteral("%1 bytes").arg(bytes);
}

// A new hidden name beside the files of `folder`, such as ".unzip-0badf00d.part".
QByteArray siblingName(const QString &folder, const char *suffix)
{
    return QFile::encodeName(folder + QStringLiteral("/.unzip-%1.%2")
                                          .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'))
                                          .arg(QLatin1String(suffix)));
}

// Creates a new, empty hidden file beside the files of `folder` and answers
// its descriptor (or -1, with errno set) and its name in `*path`.
int createSibling(const QString &folder, const char *suffix, mode_t mode, QByteArray *path)
{
    int fd = -1;
    for (int attempt = 0; fd < 0 && attempt < 16; ++attempt) {
        *path = siblingName(folder, suffix);
        fd = ::open(path->constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    return fd;
}

// Puts the file `temp` in place of the existing file `target` in `folder`,
// keeping the target's earlier contents under a new hidden name beside it,
// returned in `*earlier`. A hard link keeps the target in place throughout;
// where one cannot be made the target is moved aside first, and back again
// when the new file cannot take its place.
bool replaceKeepingEarlier(const QByteArray &temp, const QByteArray &target, const QString &folder,
                           QByteArray *earlier, int *error)
{
    for (int attempt = 0; attempt < 16; ++attempt) {
        const QByteArray kept = siblingName(folder, "keep");
        if (::link(target.constData(), kept.constData()) == 0) {
            if (::rename(temp.constData(), target.constData()) != 0) {
                *error = errno;
                ::unlink(kept.constData());
                return false;
            }
            *earlier = kept;
            return true;
        }
        if (errno != EEXIST)
            break;
    }

    QByteArray kept;
    const int fd = createSibling(folder, "keep", 0600, &kept);
    if (fd < 0) {
        *error = errno;
        return false;
    }
    ::close(fd);
    if (::rename(target.constData(), kept.constData()) != 0) {
        *error = errno;
        ::unlink(kept.constData());
        return false;
    }
    if (::rename(temp.constData(), target.constData()) != 0) {
        *error = errno;
        ::rename(kept.constData(), target.constData());
        return false;
    }
    *earlier = kept;
    return true;
}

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

// The entry's external attributes carry a Unix mode in their upper half
// (whatever system the archive names as its maker) that says "link".
bool isSymbolicLinkEntry(uLong externalAttributes)
{
    return ((externalAttributes >> 16) & S_IFMT) == S_IFLNK;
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

// What one unpack changed in the target folder, in order: the files it
// created, the files it replaced (their earlier contents wait under a hidden
// name beside them) and the folders it created. When the unpack is over the
// changes are either kept, dropping the earlier contents, or undone. Should
// the process die in between, the earlier contents stay in those hidden
// ".unzip-*.keep" files.
class ZipArchive::UnzipJournal {
public:
    UnzipJournal() = default;
    ~UnzipJournal() { keep(); }
    UnzipJournal(const UnzipJournal &) = delete;
    UnzipJournal &operator=(const UnzipJournal &) = delete;

    void fileCreated(const QByteArray &path) { m_steps.push_back({Step::CreatedFile, path, {}}); }
    void fileReplaced(const QByteArray &path, const QByteArray &earlier)
    {
        m_steps.push_back({Step::ReplacedFile, path, earlier});
    }
    void folderCreated(const QByteArray &path) { m_steps.push_back({Step::CreatedFolder, path, {}}); }

    void keep()
    {
        for (const Step &step : m_steps) {
            if (step.kind == Step::ReplacedFile && ::unlink(step.earlier.constData()) != 0 && errno != ENOENT)
                QCLogger::sharedLogger().logMessage(QStringLiteral("Cannot remove %1: %2")
                                                        .arg(QFile::decodeName(step.earlier), errnoText(errno)), 2);
        }
        m_steps.clear();
    }

    // Undoes every change, the latest first; returns what could not be undone.
    QStringList undo()
    {
        QStringList problems;
        for (auto step = m_steps.rbegin(); step != m_steps.rend(); ++step) {
            const QString path = QFile::decodeName(step->path);
            switch (step->kind) {
            case Step::CreatedFile:
                if (::unlink(step->path.constData()) != 0 && errno != ENOENT)
                    problems << QStringLiteral("Cannot remove %1: %2").arg(path, errnoText(errno));
                break;
            case Step::ReplacedFile:
                if (::rename(step->earlier.constData(), step->path.constData()) != 0)
                    problems << QStringLiteral("Cannot put back the earlier %1 (kept as %2): %3")
                                    .arg(path, QFile::decodeName(step->earlier), errnoText(errno));
                break;
            case Step::CreatedFolder:
                if (::rmdir(step->path.constData()) != 0 && errno != ENOENT)
                    problems << QStringLiteral("Cannot remove folder %1: %2").arg(path, errnoText(errno));
                break;
            }
        }
        m_steps.clear();
        return problems;
    }

private:
    struct Step {
        enum Kind { CreatedFile, ReplacedFile, CreatedFolder } kind;
        QByteArray path;
        QByteArray earlier;
    };
    std::vector<Step> m_steps;
};

ZipArchive::~ZipArchive()
{
    CloseZipFile2();
    UnzipCloseFile();
}

QDateTime ZipArchive::Date1980()
{
    return QDateTime(QDate(1980, 1, 1), QTime(0, 0), Qt::LocalTime);
}

void ZipArchive::OutputErrorMessage(const QString &message)
{
    m_lastError = message;
    if (m_delegate.ErrorMessage)
        m_delegate.ErrorMessage(message);
}

bool ZipArchive::OverWrite(const QString &file) const
{
    if (m_delegate.OverWriteOperation)
        return m_delegate.OverWriteOperation(file);
    return true;
}

void ZipArchive::setUnzipLimits(qint64 maximumBytes, int maximumEntries)
{
    m_maximumUnzipBytes = qMax(maximumBytes, qint64(0));
    m_maximumUnzipEntries = qMax(maximumEntries, 0);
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
    m_lastError.clear();
    const QString root = QDir::cleanPath(QDir(path).absolutePath());
    unzFile file = unz(m_unzFile);
    bool nothingLost = true;
    UnzipJournal journal;
    qint64 written = 0;
    qint64 entries = 0;

    // Past a limit everything this unpack did is undone, and the caller told which limit it was.
    auto stopAtLimit = [&](bool bytes) {
        unzCloseCurrentFile(file);
        const QStringList problems = journal.undo();
        for (const QString &problem : problems)
            OutputErrorMessage(problem);
        const QString limit = bytes
            ? QStringLiteral("unpacks to more than %1").arg(sizeText(m_maximumUnzipBytes))
            : QStringLiteral("holds more than %1 files and folders").arg(m_maximumUnzipEntries);
        OutputErrorMessage(QStringLiteral("The archive %1, the limit for one unpack; %2")
                               .arg(limit, problems.isEmpty() ? QStringLiteral("nothing of it was kept.")
                                                              : QStringLiteral("not all it wrote could be removed.")));
        return false;
    };

    // Creates `folder` and the missing folders above it. Each folder created
    // inside the root counts as an entry, unless it is `named`, the folder an
    // entry names (already counted).
    enum class Folders { Made, Failed, OverEntryLimit };
    auto makeFolders = [&](const QString &folder, const QString &named) {
        QStringList missing;
        for (QString at = folder; !QFileInfo::exists(at) && !QFileInfo(at).isSymLink();) {
            missing.prepend(at);
            const QString up = QFileInfo(at).path();
            if (up == at)
                break;
            at = up;
        }
        for (const QString &at : std::as_const(missing)) {
            if (at != named && at.size() > root.size() && ++entries > m_maximumUnzipEntries)
                return Folders::OverEntryLimit;
            const QByteArray native = QFile::encodeName(at);
            if (::mkdir(native.constData(), 0777) == 0)
                journal.folderCreated(native);
            else if (errno != EEXIST || !QFileInfo(at).isDir())
                return Folders::Failed;
        }
        return QFileInfo(folder).isDir() ? Folders::Made : Folders::Failed;
    };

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
        if (++entries > m_maximumUnzipEntries)
            return stopAtLimit(false);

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
        // A link written now could carry later entries, or whoever reads the
        // unpacked files, anywhere on the disk.
        if (why.isEmpty() && isSymbolicLinkEntry(fileInfo.external_fa))
            why = QStringLiteral("entry is a symbolic link");

        bool entryClosed = false;
        if (!why.isEmpty()) {
            OutputErrorMessage(QStringLiteral("Skipped entry \"%1\": %2").arg(name, why));
            nothingLost = false;
        } else if (isDirectory) {
            const Folders made = makeFolders(target, target);
            if (made == Folders::OverEntryLimit)
                return stopAtLimit(false);
            if (made == Folders::Failed) {
                OutputErrorMessage(QStringLiteral("Cannot create folder %1").arg(target));
                nothingLost = false;
            }
        } else {
            // A folder that cannot be made shows when the entry's file cannot be opened.
            if (makeFolders(folder, QString()) == Folders::OverEntryLimit)
                return stopAtLimit(false);
            const QFileInfo existing(target);
            const bool exists = existing.exists() || existing.isSymLink();
            if (!exists || overWrite || OverWrite(target)) {
                const EntryWrite result = writeCurrentEntry(target, name, fileInfo.tmu_date, &written, journal);
                if (result == EntryWrite::OverByteLimit)
                    return stopAtLimit(true);
                if (result == EntryWrite::Failed)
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

ZipArchive::EntryWrite ZipArchive::writeCurrentEntry(const QString &target, const QString &name, const tm_unz_s &date,
                                                     qint64 *written, UnzipJournal &journal)
{
    unzFile file = unz(m_unzFile);
    auto refuse = [&](const QString &message) {
        OutputErrorMessage(message);
        unzCloseCurrentFile(file);
        return EntryWrite::Failed;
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
    const int fd = createSibling(folder, "part", 0666, &nativeTemp);
    if (fd < 0)
        return refuse(QStringLiteral("Cannot open %1 for writing: %2").arg(target, errnoText(errno)));

    bool ok = true;
    bool overLimit = false;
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
        // Counted as decompressed: the sizes in the archive's headers may lie.
        if (read > m_maximumUnzipBytes - *written) {
            overLimit = true;
            ok = false;
            break;
        }
        int writeError = 0;
        if (!writeAll(fd, buffer, read, &writeError)) {
            OutputErrorMessage(QStringLiteral("Cannot write %1: %2").arg(target, errnoText(writeError)));
            ok = false;
            break;
        }
        *written += read;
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
    if (ok) {
        int error = 0;
        QByteArray earlier;
        if (!replaces && ::rename(nativeTemp.constData(), nativeTarget.constData()) != 0)
            error = errno;
        else if (replaces && !replaceKeepingEarlier(nativeTemp, nativeTarget, folder, &earlier, &error))
            error = error ? error : EIO;
        if (error) {
            OutputErrorMessage(QStringLiteral("Cannot write %1: %2").arg(target, errnoText(error)));
            ok = false;
        } else if (replaces) {
            journal.fileReplaced(nativeTarget, earlier);
        } else {
            journal.fileCreated(nativeTarget);
        }
    }
    if (!ok)
        ::unlink(nativeTemp.constData());
    if (overLimit)
        return EntryWrite::OverByteLimit;
    return ok ? EntryWrite::Written : EntryWrite::Failed;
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
