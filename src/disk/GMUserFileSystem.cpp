#define FUSE_USE_VERSION 314

#include "disk/GMUserFileSystem.h"

#include "disk/GMUserFileSystemListing.h"

#include "disk/QGMacFuseRunTimeProxy.h"
#include "foundation/QCLogger.h"
#include "platform/Clock.h"
#include "platform/FreedMemory.h"
#include "platform/MountTable.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QHash>
#include <QMetaObject>
#include <QPointer>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTimeZone>

#include <fuse.h>
#include <fuse_lowlevel.h>
#include <linux/fuse.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <linux/limits.h>
#include <poll.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace {

// libfuse starts a worker per request in flight, up to this many.
constexpr unsigned kMaxWorkerThreads = 16;
// The block size the volume reports to statfs and in st_blksize.
constexpr qint64 kBlockSize = GMUserFileSystemListing::BlockSize;
// The unit of the volume's size and free space: small, so the sizes the
// delegate gives come out (nearly) exact.
constexpr qint64 kFragmentSize = 512;
constexpr unsigned long kNameMax = 255;

template <typename T>
T refused(QCError *error, T value)
{
    if (error)
        *error = QCError(NSPOSIXErrorDomain, ENOTSUP);
    return value;
}

} // namespace

// ---------------------------------------------------------------------------
// The delegate's defaults: everything is refused except where the header says.

std::optional<QStringList> GMUserFileSystemDelegate::contentsOfDirectoryAtPath(const QString &, QCError *error)
{
    return refused(error, std::optional<QStringList>());
}
std::optional<QList<GMDirectoryEntry>> GMUserFileSystemDelegate::contentsOfDirectoryWithAttributesAtPath(const QString &path, QCError *error)
{
    const std::optional<QStringList> names = contentsOfDirectoryAtPath(path, error);
    if (!names)
        return std::nullopt;
    QList<GMDirectoryEntry> entries;
    entries.reserve(names->size());
    for (const QString &name : *names)
        entries.append({name, QVariantMap()});
    return entries;
}
bool GMUserFileSystemDelegate::visitContentsOfDirectoryWithAttributesAtPath(const QString &path, const GMDirectoryEntryVisitor &visit,
                                                                             QCError *error)
{
    const std::optional<QList<GMDirectoryEntry>> entries = contentsOfDirectoryWithAttributesAtPath(path, error);
    if (!entries)
        return false;
    for (const GMDirectoryEntry &entry : *entries)
        visit(entry.name, entry.attributes);
    return true;
}
std::optional<QVariantMap> GMUserFileSystemDelegate::attributesOfItemAtPath(const QString &, const GMUserData &, QCError *error)
{
    return refused(error, std::optional<QVariantMap>());
}
std::optional<QVariantMap> GMUserFileSystemDelegate::attributesOfFileSystemForPath(const QString &, QCError *) { return QVariantMap(); }
bool GMUserFileSystemDelegate::setAttributes(const QVariantMap &, const QString &, const GMUserData &, QCError *error) { return refused(error, false); }
bool GMUserFileSystemDelegate::openFileAtPath(const QString &, GMFileOpenInfo &, GMUserData *, QCError *error) { return refused(error, false); }
bool GMUserFileSystemDelegate::createFileAtPath(const QString &, const QVariantMap &, GMFileOpenInfo &, GMUserData *, QCError *error)
{
    return refused(error, false);
}
void GMUserFileSystemDelegate::releaseFileAtPath(const QString &, const GMUserData &) {}
qint64 GMUserFileSystemDelegate::readFileAtPath(const QString &, const GMUserData &, char *, qint64, qint64, QCError *error)
{
    return refused(error, qint64(-1));
}
qint64 GMUserFileSystemDelegate::writeFileAtPath(const QString &, const GMUserData &, const char *, qint64, qint64, QCError *error)
{
    return refused(error, qint64(-1));
}
bool GMUserFileSystemDelegate::synchronizeFileAtPath(const QString &, const GMUserData &, bool, QCError *) { return true; }
bool GMUserFileSystemDelegate::createDirectoryAtPath(const QString &, const QVariantMap &, QCError *error) { return refused(error, false); }
bool GMUserFileSystemDelegate::removeItemAtPath(const QString &, QCError *error) { return refused(error, false); }
bool GMUserFileSystemDelegate::removeDirectoryAtPath(const QString &, QCError *error) { return refused(error, false); }
bool GMUserFileSystemDelegate::moveItemAtPath(const QString &, const QString &, QCError *error) { return refused(error, false); }
bool GMUserFileSystemDelegate::exchangeDataOfItemAtPath(const QString &, const QString &, QCError *error) { return refused(error, false); }
std::optional<QStringList> GMUserFileSystemDelegate::extendedAttributesOfItemAtPath(const QString &, QCError *error)
{
    return refused(error, std::optional<QStringList>());
}
std::optional<QByteArray> GMUserFileSystemDelegate::valueOfExtendedAttribute(const QString &, const QString &, qint64, QCError *error)
{
    return refused(error, std::optional<QByteArray>());
}
bool GMUserFileSystemDelegate::setExtendedAttribute(const QString &, const QString &, const QByteArray &, qint64, int, QCError *error)
{
    return refused(error, false);
}
bool GMUserFileSystemDelegate::removeExtendedAttribute(const QString &, const QString &, QCError *error) { return refused(error, false); }

// ---------------------------------------------------------------------------
// State shared between the owner's thread, the serving thread and libfuse's
// workers.

struct GMUserFileSystem::Private {
    GMUserFileSystemDelegate *delegate = nullptr;
    bool threadSafe = true;
    // From the mount options; set before libfuse's workers start.
    bool hardRemove = false;
    // Files removed while open are kept serving under libfuse's hidden names
    // (hard_remove asked for, and each request's kind known); set before
    // libfuse's workers start.
    bool keepsRemovedOpenFiles = false;
    // Made on the owner's thread; posts from the serving thread check it.
    QPointer<GMUserFileSystem> owner;

    // Serialises the calls of a delegate that is not thread-safe.
    std::mutex delegateMutex;

    // Open files by fuse_file_info::fh: the path libfuse knows the file by
    // now (kept through renames; it stands in where libfuse passes none, for
    // a file whose name it forgot) and the delegate's user data.
    struct OpenFile {
        QString path;
        GMUserData userData;
    };
    // A file removed while open, under the hidden name libfuse keeps it by
    // until its last handle is closed: the path the delegate knew it by, and
    // whether that name is gone (the delegate removed the file, or a rename
    // put another file there). A name not gone still holds the file: a
    // rename over it was hidden and then refused.
    struct HiddenFile {
        QString path;
        bool gone = false;
    };
    using Listing = GMUserFileSystemListing;
    std::mutex listingsMutex;
    std::unordered_map<uint64_t, std::shared_ptr<const Listing>> listings;
    uint64_t nextListing = 1;

    std::mutex handlesMutex;
    std::unordered_map<uint64_t, OpenFile> handles;
    QHash<QString, HiddenFile> hiddenFiles;
    uint64_t nextHandle = 1;

    // The libfuse object while mounted, and who has unmounted it; guarded by
    // fuseMutex because unmount() and the serving thread's clean-up both
    // reach for it.
    std::mutex fuseMutex;
    struct fuse *fuse = nullptr;
    bool unmountRequested = false;
    bool unmountIssued = false;
    QString mountPath;  // as the owner gave it
    QString mountPoint; // resolved, as the kernel lists it
    QString device;     // "major:minor" of the mounted volume

    std::mutex endMutex;
    std::condition_variable endCondition;
    bool threadEnded = true;

    template <typename Fn>
    auto call(Fn &&fn)
    {
        std::unique_lock<std::mutex> lock(delegateMutex, std::defer_lock);
        if (!threadSafe)
            lock.lock();
        return fn(delegate);
    }

    uint64_t addHandle(const QString &path, const GMUserData &userData)
    {
        std::lock_guard lock(handlesMutex);
        const uint64_t handle = nextHandle++;
        handles.emplace(handle, OpenFile {path, userData});
        return handle;
    }
    bool findHandle(uint64_t handle, OpenFile *file)
    {
        std::lock_guard lock(handlesMutex);
        const auto it = handles.find(handle);
        if (it == handles.end())
            return false;
        if (file)
            *file = it->second;
        return true;
    }
    bool takeHandle(uint64_t handle, OpenFile *file)
    {
        std::lock_guard lock(handlesMutex);
        const auto it = handles.find(handle);
        if (it == handles.end())
            return false;
        *file = std::move(it->second);
        handles.erase(it);
        return true;
    }
    // Whether a handle is open on the file libfuse knows by `path`, and its
    // user data. Under handlesMutex.
    bool handleOpenAt(const QString &path, GMUserData *userData) const
    {
        for (const auto &[handle, file] : handles) {
            if (file.path == path) {
                *userData = file.userData;
                return true;
            }
        }
        return false;
    }
};

namespace {

using Private = GMUserFileSystem::Private;

Private *current()
{
    return static_cast<Private *>(fuse_get_context()->private_data);
}

// Volume paths and names arrive as UTF-8 bytes. One that is not valid UTF-8
// cannot be handed on without changing it, so it is refused (EILSEQ).
bool decode(const char *bytes, QString *out)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    *out = decoder(QByteArrayView(bytes));
    return !decoder.hasError();
}

// A volume path as the delegate takes it: valid UTF-8 (else EILSEQ), each
// of its names at most kNameMax bytes (else ENAMETOOLONG, as any file
// system answers a name it cannot hold, rather than a shortened name).
int decodePath(const char *bytes, QString *out)
{
    for (const char *name = bytes; *name;) {
        const char *end = std::strchr(name, '/');
        const size_t length = end ? size_t(end - name) : std::strlen(name);
        if (length > kNameMax)
            return -ENAMETOOLONG;
        if (!end)
            break;
        name = end + 1;
    }
    return decode(bytes, out) ? 0 : -EILSEQ;
}

// --- Files removed while open ----------------------------------------------
//
// With hard_remove, a file removed while open leaves the delegate at once,
// yet its handles keep working until the last is closed, as POSIX has it.
// libfuse keeps the file's node by renaming it to a hidden name in its folder
// (".fuse_hidden" and sixteen hex digits) and calls on with that name, also
// where the kernel names no handle (fstat, a re-read of the size). This
// layer takes that rename for what it stands for: in an unlink, the removal
// the delegate is told of; in a rename over an open file, nothing yet (the
// rename itself replaces the file). Calls on a hidden name then reach the
// delegate with the path it knew the file by and the user data of a handle
// open on it; at the last close libfuse removes the hidden name, which only
// this layer knew. Whether a hide comes from an unlink or a rename is read
// from the request itself, as the kernel sent it.

// The request the calling thread serves (libfuse handles each on the thread
// that read it): its kind and its number.
thread_local uint32_t t_requestOpcode = 0;
thread_local uint64_t t_requestUnique = 0;
// The hidden name a rename request gave the open file at its destination,
// with that request's number.
thread_local QString t_hiddenDestination;
thread_local uint64_t t_hiddenDestinationRequest = 0;

ssize_t readRequest(int fd, void *buffer, size_t size, void *)
{
    const ssize_t count = ::read(fd, buffer, size);
    if (count >= static_cast<ssize_t>(sizeof(fuse_in_header))) {
        const auto *header = static_cast<const fuse_in_header *>(buffer);
        t_requestOpcode = header->opcode;
        t_requestUnique = header->unique;
    }
    return count;
}

ssize_t writeReply(int fd, struct iovec *iov, int count, void *)
{
    return ::writev(fd, iov, count);
}

// The names libfuse gives files removed while open: ".fuse_hidden%08x%08x".
bool isHiddenName(const QString &path)
{
    static const QLatin1String prefix(".fuse_hidden");
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const QStringView name = QStringView(path).mid(slash + 1);
    if (name.size() != prefix.size() + 16 || !name.startsWith(prefix))
        return false;
    return std::all_of(name.begin() + prefix.size(), name.end(),
                       [](QChar c) { return c.unicode() < 0x80 && std::isxdigit(c.unicode()) != 0; });
}

QString parentPathOf(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

// `path` after `from` was renamed `to`: the same for a path elsewhere.
QString movedPath(const QString &path, const QString &from, const QString &to)
{
    if (path == from)
        return to;
    if (from != QLatin1String("/") && path.startsWith(from) && path.size() > from.size() && path.at(from.size()) == QLatin1Char('/'))
        return to + path.mid(from.size());
    return path;
}

// The open files and hidden names follow a rename libfuse made (both ways
// for an exchange). Under handlesMutex.
void followRename(Private *d, const QString &from, const QString &to, bool exchange)
{
    const auto rewrite = [&](const QString &path) {
        const QString moved = movedPath(path, from, to);
        return exchange && moved == path ? movedPath(path, to, from) : moved;
    };
    for (auto &[handle, file] : d->handles)
        file.path = rewrite(file.path);
    if (d->hiddenFiles.isEmpty())
        return;
    QHash<QString, Private::HiddenFile> moved;
    for (auto it = d->hiddenFiles.cbegin(); it != d->hiddenFiles.cend(); ++it)
        moved.insert(rewrite(it.key()), {rewrite(it->path), it->gone});
    d->hiddenFiles.swap(moved);
}

// What a call on a path is about.
struct Target {
    // The path the delegate knows the item by.
    QString path;
    // The open file's user data: the call's handle, or for a hidden name a
    // handle open on that file; invalid otherwise.
    GMUserData userData;
    // A file removed while open whose name is gone: it has no path of its own
    // any more, only its handles.
    bool gone = false;
    // The call's own handle is open.
    bool open = false;
};

// The target of a call that may come with an open file. libfuse passes no
// path for a file removed without hiding: the path its handle has stands in.
// A hidden name with no handle open on it (closed, its removal under way) is
// missing.
int resolve(Private *d, const char *bytes, const struct fuse_file_info *fi, Target *target)
{
    QString path;
    if (bytes) {
        if (const int res = decodePath(bytes, &path))
            return res;
    }
    std::lock_guard lock(d->handlesMutex);
    const Private::OpenFile *file = nullptr;
    if (fi) {
        const auto it = d->handles.find(fi->fh);
        if (it != d->handles.end()) {
            file = &it->second;
            target->userData = file->userData;
            target->open = true;
        }
    }
    if (!bytes) {
        if (!file)
            return fi ? -EBADF : -ESTALE;
        path = file->path;
    }
    target->path = path;
    if (d->hiddenFiles.isEmpty())
        return 0;
    const auto hidden = d->hiddenFiles.constFind(path);
    if (hidden == d->hiddenFiles.cend())
        return 0;
    target->path = hidden->path;
    target->gone = hidden->gone;
    const bool open = file || d->handleOpenAt(path, &target->userData);
    return open || !hidden->gone ? 0 : -ENOENT;
}

// The target of a call that names a path only (no handle).
int resolvePath(Private *d, const char *bytes, Target *target)
{
    return resolve(d, bytes, nullptr, target);
}

using Delegate = GMUserFileSystemDelegate;

// Calls `fn` with the delegate and the decoded path: 0 when it answers true,
// else its error's number (`fallback` without an error).
template <typename Fn>
int pathCall(const char *bytes, int fallback, Fn fn)
{
    QString path;
    if (const int res = decodePath(bytes, &path))
        return res;
    QCError error;
    const bool ok = current()->call([&](Delegate *delegate) { return fn(delegate, path, &error); });
    return ok ? 0 : GMUserFileSystem::errnoForError(error, fallback);
}

qint64 number(const QVariantMap &attributes, const QString &key, qint64 fallback)
{
    bool ok = false;
    const qint64 value = attributes.value(key).toLongLong(&ok);
    return ok ? value : fallback;
}

struct timespec timespecFromDate(const QDateTime &date)
{
    const qint64 msecs = date.toMSecsSinceEpoch();
    qint64 seconds = msecs / 1000;
    qint64 rest = msecs % 1000;
    if (rest < 0) {
        rest += 1000;
        --seconds;
    }
    struct timespec value {};
    value.tv_sec = static_cast<time_t>(seconds);
    value.tv_nsec = static_cast<long>(rest * 1000000);
    return value;
}

// `gone`: a file removed while open, which has no name left (no link).
void fillStat(const QVariantMap &attributes, struct stat *st, bool gone = false)
{
    std::memset(st, 0, sizeof(*st));
    const QString type = attributes.value(NSFileType).toString();
    mode_t kind = S_IFREG;
    qint64 permissions = 0644;
    if (type == NSFileTypeDirectory) {
        kind = S_IFDIR;
        permissions = 0755;
    } else if (type == NSFileTypeSymbolicLink) {
        kind = S_IFLNK;
        permissions = 0777;
    }
    permissions = number(attributes, NSFilePosixPermissions, permissions);
    st->st_mode = kind | static_cast<mode_t>(permissions & 07777);
    st->st_nlink = gone ? 0 : static_cast<nlink_t>(std::max<qint64>(1, number(attributes, NSFileReferenceCount, kind == S_IFDIR ? 2 : 1)));
    st->st_uid = static_cast<uid_t>(number(attributes, NSFileOwnerAccountID, getuid()));
    st->st_gid = static_cast<gid_t>(number(attributes, NSFileGroupOwnerAccountID, getgid()));
    const qint64 size = std::max<qint64>(0, number(attributes, NSFileSize, 0));
    st->st_size = static_cast<off_t>(size);
    st->st_blksize = kBlockSize;
    st->st_blocks = static_cast<blkcnt_t>((size + 511) / 512);
    QDateTime modified = attributes.value(NSFileModificationDate).toDateTime();
    if (!modified.isValid())
        modified = Clock::now();
    st->st_mtim = st->st_ctim = st->st_atim = timespecFromDate(modified);
}

int succeeded(bool ok, const QCError &error, int fallback)
{
    return ok ? 0 : GMUserFileSystem::errnoForError(error, fallback);
}

// --- Items -----------------------------------------------------------------

void *fsInit(struct fuse_conn_info *conn, struct fuse_config *cfg)
{
    // A truncating open then reaches the delegate as setAttributes with
    // NSFileSize 0, the one way truncation is told, rather than as a flag
    // of the open that a delegate might pass over.
    conn->want &= ~FUSE_CAP_ATOMIC_O_TRUNC;
    // The delegate works on paths, also for reads and writes.
    cfg->nullpath_ok = 0;
    cfg->use_ino = 0;
    // With hard_remove, a file removed while open leaves the delegate at
    // once; libfuse still keeps it under a hidden name while it is open,
    // which this layer answers for, unless it cannot tell an unlink from a
    // rename (then libfuse forgets the file's name at once).
    Private *d = current();
    cfg->hard_remove = d->hardRemove && !d->keepsRemovedOpenFiles ? 1 : 0;
    // What the kernel cached of a file stays across opens while the file's
    // size and modification date are unchanged: reading a file again costs
    // no trip through the delegate. A changed file is read afresh.
    cfg->auto_cache = 1;
    // Listings carry their entries' attributes whenever the delegate has
    // them: a program that lists a folder and then looks at every entry
    // ("ls -l", a file browser) costs one trip per listing block rather
    // than one per entry.
    if (conn->capable & FUSE_CAP_READDIRPLUS) {
        conn->want |= FUSE_CAP_READDIRPLUS;
        conn->want &= ~FUSE_CAP_READDIRPLUS_AUTO;
    }
    return fuse_get_context()->private_data;
}

int fsGetattr(const char *bytes, struct stat *st, struct fuse_file_info *fi)
{
    Private *d = current();
    Target target;
    if (const int res = resolve(d, bytes, fi, &target))
        return res;
    QCError error;
    const auto attributes = d->call([&](Delegate *delegate) {
        return delegate->attributesOfItemAtPath(target.path, target.userData, &error);
    });
    if (!attributes)
        return GMUserFileSystem::errnoForError(error, -ENOENT);
    fillStat(*attributes, st, target.gone);
    return 0;
}

int fsOpendir(const char *, struct fuse_file_info *fi)
{
    Private *d = current();
    std::lock_guard lock(d->listingsMutex);
    fi->fh = d->nextListing++;
    return 0;
}

int fsReleasedir(const char *, struct fuse_file_info *fi)
{
    Private *d = current();
    std::shared_ptr<const Private::Listing> released;
    {
        std::lock_guard lock(d->listingsMutex);
        if (const auto it = d->listings.find(fi->fh); it != d->listings.end()) {
            released = std::move(it->second);
            d->listings.erase(it);
        }
    }
    // A long listing read to its end is let go of here, on this thread:
    // what it took goes back to the system at once.
    if (released && released.use_count() == 1 && released->size() >= GMUserFileSystemListing::LongListingEntries) {
        released.reset();
        FreedMemory::release();
    }
    return 0;
}

// The folder's listing as the delegate gives it now ("." and ".." first).
int takeListing(Private *d, const QString &path, bool withAttributes, Private::Listing *listing)
{
    listing->append(QByteArrayLiteral("."), nullptr);
    listing->append(QByteArrayLiteral(".."), nullptr);
    // Each entry's attributes become its stat as the entry is handed out.
    const auto take = [&](const QString &name, const QVariantMap &attributes) {
        QByteArray encoded = name.toUtf8();
        if (encoded.isEmpty() || encoded == "." || encoded == ".." || encoded.contains('/') || encoded.contains('\0')) {
            QCLOG(2, QStringLiteral("Leaving out the invalid name \"%1\" listed in %2").arg(name, path));
            return;
        }
        struct stat st {};
        if (!attributes.isEmpty())
            fillStat(attributes, &st);
        listing->append(std::move(encoded), attributes.isEmpty() ? nullptr : &st);
    };
    QCError error;
    bool listed = false;
    if (withAttributes) {
        listed = d->call([&](Delegate *delegate) { return delegate->visitContentsOfDirectoryWithAttributesAtPath(path, take, &error); });
    } else if (const auto names = d->call([&](Delegate *delegate) { return delegate->contentsOfDirectoryAtPath(path, &error); })) {
        for (const QString &name : *names)
            take(name, QVariantMap());
        listed = true;
    }
    if (!listed)
        return GMUserFileSystem::errnoForError(error, -ENOENT);
    return 0;
}

// Offsets are positions in the listing taken when the folder was read from
// its start: each block of a long listing is served from there, neither
// listed again nor walked from the start.
int fsReaddir(const char *bytes, void *buffer, fuse_fill_dir_t filler, off_t offset, struct fuse_file_info *fi,
              enum fuse_readdir_flags flags)
{
    Private *d = current();
    const bool plus = (flags & FUSE_READDIR_PLUS) != 0;
    std::shared_ptr<const Private::Listing> listing;
    if (offset > 0) {
        std::lock_guard lock(d->listingsMutex);
        if (const auto it = d->listings.find(fi->fh); it != d->listings.end())
            listing = it->second;
    }
    if (!listing) {
        QString path;
        if (const int res = decodePath(bytes, &path))
            return res;
        auto taken = std::make_shared<Private::Listing>();
        if (const int res = takeListing(d, path, plus, taken.get()))
            return res;
        listing = taken;
        std::lock_guard lock(d->listingsMutex);
        d->listings[fi->fh] = listing;
    }
    const auto none = static_cast<enum fuse_fill_dir_flags>(0);
    struct stat st {};
    for (size_t i = size_t(std::max<off_t>(0, offset)); i < listing->size(); ++i) {
        const bool withAttributes = plus && listing->attributesAt(i, &st);
        if (filler(buffer, listing->nameAt(i).constData(), withAttributes ? &st : nullptr, off_t(i + 1),
                   withAttributes ? FUSE_FILL_DIR_PLUS : none)
            != 0)
            break;
    }
    return 0;
}

int fsMkdir(const char *bytes, mode_t mode)
{
    const QVariantMap attributes {{NSFilePosixPermissions, static_cast<int>(mode & 07777)}};
    return pathCall(bytes, -EIO, [&](Delegate *delegate, const QString &path, QCError *error) {
        return delegate->createDirectoryAtPath(path, attributes, error);
    });
}

int fsUnlink(const char *bytes)
{
    Private *d = current();
    if (d->keepsRemovedOpenFiles) {
        QString path;
        if (const int res = decodePath(bytes, &path))
            return res;
        std::lock_guard lock(d->handlesMutex);
        // The last handle of a file removed while open was closed: its
        // hidden name goes, which the delegate never knew. A file whose name
        // is not gone stays in the delegate, and libfuse goes on calling its
        // node by the hidden name (until the kernel looks the name up again):
        // that name keeps standing for the file's path.
        const auto hidden = d->hiddenFiles.constFind(path);
        if (hidden != d->hiddenFiles.cend()) {
            if (hidden->gone)
                d->hiddenFiles.erase(hidden);
            return 0;
        }
    }
    return pathCall(bytes, -EIO, [](Delegate *delegate, const QString &path, QCError *error) { return delegate->removeItemAtPath(path, error); });
}

int fsRmdir(const char *bytes)
{
    return pathCall(bytes, -EIO,
                    [](Delegate *delegate, const QString &path, QCError *error) { return delegate->removeDirectoryAtPath(path, error); });
}

// Whether a handle is open on the file libfuse knows by `path`, or the path
// is a hidden name (libfuse hides only open files).
bool isOpenAt(Private *d, const QString &path)
{
    std::lock_guard lock(d->handlesMutex);
    GMUserData ignored;
    return d->hiddenFiles.contains(path) || d->handleOpenAt(path, &ignored);
}

// libfuse hides an open file it is asked to remove, or to rename another
// file over: an unlink removes it from the delegate now; a rename leaves it
// to the rename that follows on this thread.
int hideOpenFile(Private *d, const QString &from, const QString &hidden)
{
    Private::HiddenFile file {from, false};
    bool wasHidden = false;
    {
        std::lock_guard lock(d->handlesMutex);
        // Hidden already and removed again by its hidden name.
        const auto it = d->hiddenFiles.constFind(from);
        if (it != d->hiddenFiles.cend()) {
            file = *it;
            wasHidden = true;
        }
    }
    if (t_requestOpcode == FUSE_UNLINK && !file.gone) {
        QCError error;
        if (!d->call([&](Delegate *delegate) { return delegate->removeItemAtPath(file.path, &error); }))
            return GMUserFileSystem::errnoForError(error, -EIO);
        file.gone = true;
    } else if (t_requestOpcode != FUSE_UNLINK) {
        t_hiddenDestination = hidden;
        t_hiddenDestinationRequest = t_requestUnique;
    }
    std::lock_guard lock(d->handlesMutex);
    if (wasHidden)
        d->hiddenFiles.remove(from);
    d->hiddenFiles.insert(hidden, file);
    for (auto &[handle, open] : d->handles) {
        if (open.path == from)
            open.path = hidden;
    }
    return 0;
}

int fsRename(const char *fromBytes, const char *toBytes, unsigned int flags)
{
    Private *d = current();
    QString from;
    QString to;
    if (const int res = decodePath(fromBytes, &from))
        return res;
    if (const int res = decodePath(toBytes, &to))
        return res;
    if (flags != 0 && flags != RENAME_NOREPLACE && flags != RENAME_EXCHANGE)
        return -EINVAL;
    QString hiddenDestination;
    if (d->keepsRemovedOpenFiles) {
        if (flags == 0 && isHiddenName(to) && parentPathOf(to) == parentPathOf(from) && isOpenAt(d, from))
            return hideOpenFile(d, from, to);
        if (t_hiddenDestinationRequest == t_requestUnique)
            hiddenDestination = std::exchange(t_hiddenDestination, QString());
        t_hiddenDestinationRequest = 0;
        std::lock_guard lock(d->handlesMutex);
        // A hidden name is libfuse's alone.
        if (d->hiddenFiles.contains(from) || d->hiddenFiles.contains(to))
            return -EBUSY;
    }
    QCError error;
    const int result = d->call([&](Delegate *delegate) {
        if (flags == RENAME_EXCHANGE)
            return succeeded(delegate->exchangeDataOfItemAtPath(from, to, &error), error, -EIO);
        if (flags == RENAME_NOREPLACE) {
            // The delegate has no move that refuses to replace: an item it
            // knows at the destination refuses the move here.
            QCError lookupError;
            if (delegate->attributesOfItemAtPath(to, GMUserData(), &lookupError))
                return -EEXIST;
        }
        return succeeded(delegate->moveItemAtPath(from, to, &error), error, -EIO);
    });
    if (result != 0)
        return result;
    std::lock_guard lock(d->handlesMutex);
    // The file open at the destination lost its name to the one moved there.
    if (!hiddenDestination.isEmpty()) {
        const auto replaced = d->hiddenFiles.find(hiddenDestination);
        if (replaced != d->hiddenFiles.end() && replaced->path == to)
            replaced->gone = true;
    }
    followRename(d, from, to, flags == RENAME_EXCHANGE);
    return 0;
}

int fsLink(const char *, const char *)
{
    return -ENOTSUP;
}

int fsSymlink(const char *, const char *)
{
    return -ENOTSUP;
}

// --- Attributes ------------------------------------------------------------

int setAttributes(const char *bytes, const QVariantMap &attributes, const struct fuse_file_info *fi)
{
    Private *d = current();
    Target target;
    if (const int res = resolve(d, bytes, fi, &target))
        return res;
    if (attributes.isEmpty())
        return 0;
    QCError error;
    const bool ok = d->call([&](Delegate *delegate) { return delegate->setAttributes(attributes, target.path, target.userData, &error); });
    return succeeded(ok, error, -EIO);
}

int fsTruncate(const char *bytes, off_t size, struct fuse_file_info *fi)
{
    return setAttributes(bytes, {{NSFileSize, static_cast<qint64>(size)}}, fi);
}

int fsChmod(const char *bytes, mode_t mode, struct fuse_file_info *fi)
{
    return setAttributes(bytes, {{NSFilePosixPermissions, static_cast<int>(mode & 07777)}}, fi);
}

int fsChown(const char *bytes, uid_t uid, gid_t gid, struct fuse_file_info *fi)
{
    QVariantMap attributes;
    if (uid != static_cast<uid_t>(-1))
        attributes.insert(NSFileOwnerAccountID, static_cast<qint64>(uid));
    if (gid != static_cast<gid_t>(-1))
        attributes.insert(NSFileGroupOwnerAccountID, static_cast<qint64>(gid));
    return setAttributes(bytes, attributes, fi);
}

int fsUtimens(const char *bytes, const struct timespec times[2], struct fuse_file_info *fi)
{
    // Only the modification date is kept; the access date is not.
    QVariantMap attributes;
    if (!times || times[1].tv_nsec == UTIME_NOW) {
        attributes.insert(NSFileModificationDate, Clock::now());
    } else if (times[1].tv_nsec != UTIME_OMIT) {
        const qint64 msecs = static_cast<qint64>(times[1].tv_sec) * 1000 + times[1].tv_nsec / 1000000;
        attributes.insert(NSFileModificationDate, QDateTime::fromMSecsSinceEpoch(msecs, QTimeZone::utc()));
    }
    return setAttributes(bytes, attributes, fi);
}

int fsStatfs(const char *bytes, struct statvfs *st)
{
    Private *d = current();
    QString path;
    if (const int res = decodePath(bytes, &path))
        return res;
    QCError error;
    const auto attributes = d->call([&](Delegate *delegate) { return delegate->attributesOfFileSystemForPath(path, &error); });
    if (!attributes)
        return GMUserFileSystem::errnoForError(error, -EIO);
    std::memset(st, 0, sizeof(*st));
    const auto count = [&](const QString &key) { return std::max<qint64>(0, number(*attributes, key, 0)); };
    st->f_bsize = kBlockSize;
    st->f_frsize = kFragmentSize;
    st->f_blocks = static_cast<fsblkcnt_t>(count(NSFileSystemSize) / kFragmentSize);
    st->f_bfree = st->f_bavail = static_cast<fsblkcnt_t>(count(NSFileSystemFreeSize) / kFragmentSize);
    st->f_files = static_cast<fsfilcnt_t>(count(NSFileSystemNodes));
    st->f_ffree = st->f_favail = static_cast<fsfilcnt_t>(count(NSFileSystemFreeNodes));
    st->f_namemax = kNameMax;
    return 0;
}

// --- Files -----------------------------------------------------------------

// Opens (or, with a mode, creates) a file and keeps the delegate's user
// data under a new handle.
int openFile(const char *bytes, struct fuse_file_info *fi, std::optional<mode_t> createMode)
{
    Private *d = current();
    Target target;
    if (const int res = resolvePath(d, bytes, &target))
        return res;
    // A file removed while open cannot be opened again: the delegate has
    // nothing at its path, or another file.
    if (target.gone)
        return -ENOENT;
    const QString &path = target.path;
    GMFileOpenInfo info;
    info.flags = fi->flags;
    GMUserData userData;
    QCError error;
    const bool ok = d->call([&](Delegate *delegate) {
        if (!createMode)
            return delegate->openFileAtPath(path, info, &userData, &error);
        const QVariantMap attributes {{NSFilePosixPermissions, static_cast<int>(*createMode & 07777)}};
        return delegate->createFileAtPath(path, attributes, info, &userData, &error);
    });
    if (!ok)
        return GMUserFileSystem::errnoForError(error, createMode ? -EIO : -ENOENT);
    // Known by the name libfuse has for it.
    QString name;
    decode(bytes, &name);
    fi->fh = d->addHandle(name, userData);
    fi->direct_io = info.shouldUseDirectIO ? 1 : 0;
    return 0;
}

int fsOpen(const char *bytes, struct fuse_file_info *fi)
{
    return openFile(bytes, fi, std::nullopt);
}

int fsCreate(const char *bytes, mode_t mode, struct fuse_file_info *fi)
{
    return openFile(bytes, fi, mode);
}

// Reads and writes call the delegate until the request is filled (a read
// also stops at the end, a 0). A failure after some bytes answers those
// bytes; the caller's next call meets the failure itself.
// The open file a call on a handle is for; 0, or the error to answer.
int openTarget(Private *d, const char *bytes, struct fuse_file_info *fi, Target *target)
{
    if (!fi)
        return -EBADF;
    if (const int res = resolve(d, bytes, fi, target))
        return res;
    return target->open ? 0 : -EBADF;
}

template <typename Buffer, typename Transfer>
int transfer(const char *bytes, Buffer buffer, size_t size, off_t offset, struct fuse_file_info *fi, bool reading, Transfer fn)
{
    Private *d = current();
    Target target;
    if (const int res = openTarget(d, bytes, fi, &target))
        return res;
    const QString &path = target.path;
    const GMUserData &userData = target.userData;
    const qint64 wanted = static_cast<qint64>(std::min<size_t>(size, INT_MAX));
    qint64 done = 0;
    while (done < wanted) {
        QCError error;
        const qint64 count = d->call([&](Delegate *delegate) {
            return fn(delegate, path, userData, buffer + done, wanted - done, static_cast<qint64>(offset) + done, &error);
        });
        if (count == 0 && reading)
            break;
        if (count <= 0 || count > wanted - done) {
            if (count > wanted - done)
                QCLOG(2, QStringLiteral("The delegate answered %1 bytes where %2 were asked at %3").arg(count).arg(wanted - done).arg(path));
            return done > 0 ? static_cast<int>(done) : GMUserFileSystem::errnoForError(error, -EIO);
        }
        done += count;
    }
    return static_cast<int>(done);
}

int fsRead(const char *bytes, char *buffer, size_t size, off_t offset, struct fuse_file_info *fi)
{
    return transfer(bytes, buffer, size, offset, fi, true, [](Delegate *delegate, auto... args) { return delegate->readFileAtPath(args...); });
}

int fsWrite(const char *bytes, const char *buffer, size_t size, off_t offset, struct fuse_file_info *fi)
{
    return transfer(bytes, buffer, size, offset, fi, false, [](Delegate *delegate, auto... args) { return delegate->writeFileAtPath(args...); });
}

int fsFlush(const char *, struct fuse_file_info *fi)
{
    return current()->findHandle(fi->fh, nullptr) ? 0 : -EBADF;
}

int fsFsync(const char *bytes, int datasync, struct fuse_file_info *fi)
{
    Private *d = current();
    Target target;
    if (const int res = openTarget(d, bytes, fi, &target))
        return res;
    QCError error;
    const bool ok = d->call([&](Delegate *delegate) {
        return delegate->synchronizeFileAtPath(target.path, target.userData, datasync != 0, &error);
    });
    return succeeded(ok, error, -EIO);
}

int fsRelease(const char *bytes, struct fuse_file_info *fi)
{
    Private *d = current();
    Private::OpenFile file;
    if (!d->takeHandle(fi->fh, &file))
        return -EBADF;
    QString path;
    if (!bytes || !decode(bytes, &path))
        path = file.path;
    {
        // A hidden name stays until libfuse removes it, after this.
        std::lock_guard lock(d->handlesMutex);
        const auto hidden = d->hiddenFiles.constFind(path);
        if (hidden != d->hiddenFiles.cend())
            path = hidden->path;
    }
    d->call([&](Delegate *delegate) { delegate->releaseFileAtPath(path, file.userData); });
    return 0;
}

// --- Extended attributes ---------------------------------------------------
//
// A file removed while open keeps none: the delegate's attributes live with
// its paths, and it has no path left.

// The security module's labels ("security.selinux"...): the volume keeps
// none and takes none, as a file system without label support answers, so
// a program that asks for every file's label ("ls -l") learns it from the
// first answer rather than asking once per file.
bool isSecurityLabel(const char *nameBytes)
{
    return nameBytes && std::strncmp(nameBytes, "security.", 9) == 0;
}

// The path and name of an extended-attribute call; `gone` for a file
// removed while open.
int attributeTarget(const char *bytes, const char *nameBytes, QString *path, QString *name, bool *gone)
{
    Target target;
    if (const int res = resolvePath(current(), bytes, &target))
        return res;
    if (nameBytes && !decode(nameBytes, name))
        return -EILSEQ;
    *path = target.path;
    *gone = target.gone;
    return 0;
}

int fsSetxattr(const char *bytes, const char *nameBytes, const char *value, size_t size, int flags)
{
    if (isSecurityLabel(nameBytes))
        return -ENOTSUP;
    QString path;
    QString name;
    bool gone = false;
    if (const int res = attributeTarget(bytes, nameBytes, &path, &name, &gone))
        return res;
    if (gone)
        return -ENOTSUP;
    const QByteArray data(value, static_cast<qsizetype>(size));
    QCError error;
    const bool ok = current()->call([&](Delegate *delegate) { return delegate->setExtendedAttribute(name, path, data, 0, flags, &error); });
    return succeeded(ok, error, -EIO);
}

// Copies `data` out as the xattr calls want it: its length for a size of 0,
// ERANGE for a buffer too short.
int answerBytes(const QByteArray &data, char *buffer, size_t size, size_t limit)
{
    const auto length = static_cast<size_t>(data.size());
    if (length > limit)
        return -E2BIG;
    if (size == 0)
        return static_cast<int>(length);
    if (size < length)
        return -ERANGE;
    std::memcpy(buffer, data.constData(), length);
    return static_cast<int>(length);
}

int fsGetxattr(const char *bytes, const char *nameBytes, char *buffer, size_t size)
{
    if (isSecurityLabel(nameBytes))
        return -ENOTSUP;
    QString path;
    QString name;
    bool gone = false;
    if (const int res = attributeTarget(bytes, nameBytes, &path, &name, &gone))
        return res;
    if (gone)
        return -ENODATA;
    QCError error;
    const auto value = current()->call([&](Delegate *delegate) { return delegate->valueOfExtendedAttribute(name, path, 0, &error); });
    if (!value)
        return GMUserFileSystem::errnoForError(error, -ENODATA);
    return answerBytes(*value, buffer, size, XATTR_SIZE_MAX);
}

int fsListxattr(const char *bytes, char *buffer, size_t size)
{
    QString path;
    QString ignored;
    bool gone = false;
    if (const int res = attributeTarget(bytes, nullptr, &path, &ignored, &gone))
        return res;
    if (gone)
        return 0;
    QCError error;
    const auto names = current()->call([&](Delegate *delegate) { return delegate->extendedAttributesOfItemAtPath(path, &error); });
    if (!names)
        return GMUserFileSystem::errnoForError(error, -EIO);
    QByteArray list;
    for (const QString &name : *names) {
        const QByteArray encoded = name.toUtf8();
        if (encoded.isEmpty() || encoded.contains('\0') || isSecurityLabel(encoded.constData()))
            continue;
        list += encoded;
        list += '\0';
    }
    return answerBytes(list, buffer, size, XATTR_LIST_MAX);
}

int fsRemovexattr(const char *bytes, const char *nameBytes)
{
    if (isSecurityLabel(nameBytes))
        return -ENOTSUP;
    QString path;
    QString name;
    bool gone = false;
    if (const int res = attributeTarget(bytes, nameBytes, &path, &name, &gone))
        return res;
    if (gone)
        return -ENODATA;
    QCError error;
    const bool ok = current()->call([&](Delegate *delegate) { return delegate->removeExtendedAttribute(name, path, &error); });
    return succeeded(ok, error, -ENODATA);
}

const struct fuse_operations *operations()
{
    static const struct fuse_operations table = [] {
        struct fuse_operations ops {};
        ops.init = fsInit;
        ops.getattr = fsGetattr;
        ops.opendir = fsOpendir;
        ops.readdir = fsReaddir;
        ops.releasedir = fsReleasedir;
        ops.mkdir = fsMkdir;
        ops.unlink = fsUnlink;
        ops.rmdir = fsRmdir;
        ops.rename = fsRename;
        ops.link = fsLink;
        ops.symlink = fsSymlink;
        ops.truncate = fsTruncate;
        ops.chmod = fsChmod;
        ops.chown = fsChown;
        ops.utimens = fsUtimens;
        ops.statfs = fsStatfs;
        ops.open = fsOpen;
        ops.create = fsCreate;
        ops.read = fsRead;
        ops.write = fsWrite;
        ops.flush = fsFlush;
        ops.fsync = fsFsync;
        ops.release = fsRelease;
        ops.setxattr = fsSetxattr;
        ops.getxattr = fsGetxattr;
        ops.listxattr = fsListxattr;
        ops.removexattr = fsRemovexattr;
        return ops;
    }();
    return &table;
}

// --- Mounting helpers ------------------------------------------------------

// libfuse's last error message on this thread, to explain a failed mount.
// libfuse prints some messages in pieces: they are gathered up to the line's end.
thread_local QString t_lastFuseError;
thread_local QString t_fuseLine;

void logFromFuse(enum fuse_log_level level, const char *format, va_list arguments)
{
    char text[1024];
    std::vsnprintf(text, sizeof(text), format, arguments);
    t_fuseLine += QString::fromLocal8Bit(text);
    if (!t_fuseLine.endsWith(QLatin1Char('\n')))
        return;
    const QString message = t_fuseLine.trimmed();
    t_fuseLine.clear();
    if (level <= FUSE_LOG_ERR)
        t_lastFuseError = message;
    QCLOG(level <= FUSE_LOG_ERR ? 2 : 1, QStringLiteral("libfuse: %1").arg(message));
}

// The "-o" arguments for fuse_new. "hard_remove" is no option libfuse 3
// parses but a setting of its configuration: it is taken out here and set
// when the volume starts.
QStringList fuseOptions(const QStringList &options, bool *hardRemove)
{
    QStringList lists;
    for (const QString &option : options) {
        QStringList kept;
        // A comma escaped with a backslash belongs to a value.
        for (const QString &part : option.split(QRegularExpression(QStringLiteral("(?<!\\\\),")))) {
            if (part == QLatin1String("hard_remove"))
                *hardRemove = true;
            else if (!part.isEmpty())
                kept.append(part);
        }
        if (!kept.isEmpty())
            lists.append(kept.join(QLatin1Char(',')));
    }
    return lists;
}

// The "major:minor" of the FUSE volume mounted at `mountPoint` (the top
// one, as mounts stack); empty when none.
QString fuseDeviceAt(const QString &mountPoint)
{
    QString device;
    for (const MountEntry &entry : MountTable::entriesAt(mountPoint)) {
        if (entry.type.startsWith(QLatin1String("fuse")))
            device = entry.device;
    }
    return device;
}

// Whether the kernel has ended the volume's connection.
bool connectionIsCut(struct fuse *fuse)
{
    struct pollfd device {};
    device.fd = fuse_session_fd(fuse_get_session(fuse));
    return device.fd < 0 || (::poll(&device, 1, 0) == 1 && (device.revents & POLLERR));
}

QString resolveMountPoint(const QString &mountPath, QString *reason, int *code)
{
    const QByteArray encoded = QFile::encodeName(mountPath);
    char *resolved = realpath(encoded.constData(), nullptr);
    if (!resolved) {
        *code = errno;
        *reason = errno == ENOENT ? QStringLiteral("the folder does not exist") : QString::fromLocal8Bit(std::strerror(errno));
        return QString();
    }
    const QString mountPoint = QFile::decodeName(resolved);
    std::free(resolved);
    struct stat info {};
    if (::stat(QFile::encodeName(mountPoint).constData(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        *code = ENOTDIR;
        *reason = QStringLiteral("it is not a folder");
        return QString();
    }
    return mountPoint;
}

} // namespace

// ---------------------------------------------------------------------------

GMUserFileSystem::GMUserFileSystem(GMUserFileSystemDelegate *delegate, bool isThreadSafe, QObject *parent)
    : QObject(parent), m_delegate(delegate), m_threadSafe(isThreadSafe), d(std::make_unique<Private>())
{
    d->delegate = delegate;
    d->threadSafe = isThreadSafe;
    d->owner = this;
}

GMUserFileSystem::~GMUserFileSystem()
{
    unmount();
    // A lazily unmounted volume lives on while files on it are open: the join
    // waits for the last of them to be closed.
    if (m_thread.joinable())
        m_thread.join();
}

bool GMUserFileSystem::currentRequestInterrupted()
{
    // Outside a request libfuse has no context for the thread and answers no.
    return fuse_interrupted() != 0;
}

int GMUserFileSystem::errnoForError(const QCError &error, int fallback)
{
    if (error.isNull())
        return fallback < 0 ? fallback : (fallback > 0 ? -fallback : -EIO);
    if (error.domain() == NSPOSIXErrorDomain && error.code() > 0 && error.code() < 4096)
        return -static_cast<int>(error.code());
    return -EIO;
}

QString GMUserFileSystem::mountPath() const
{
    std::lock_guard lock(d->fuseMutex);
    return d->mountPath;
}

void GMUserFileSystem::mountAtPath(const QString &mountPath, const QStringList &options)
{
    if (m_running.load())
        return;
    // The previous mount's thread has ended; collect it.
    if (m_thread.joinable())
        m_thread.join();
    static std::once_flag logOnce;
    std::call_once(logOnce, [] { fuse_set_log_func(logFromFuse); });
    {
        std::lock_guard lock(d->fuseMutex);
        d->fuse = nullptr;
        d->unmountRequested = false;
        d->unmountIssued = false;
        d->hardRemove = false;
        d->keepsRemovedOpenFiles = false;
        d->mountPath = mountPath;
        d->mountPoint.clear();
        d->device.clear();
    }
    {
        std::lock_guard lock(d->endMutex);
        d->threadEnded = false;
    }
    m_running = true;
    m_thread = std::thread(&GMUserFileSystem::serve, this, mountPath, options);
}

bool GMUserFileSystem::invalidatePath(const QString &path)
{
    const QByteArray encoded = path.toUtf8();
    std::lock_guard lock(d->fuseMutex);
    if (!d->fuse || d->unmountIssued || !m_mounted.load())
        return false;
    return fuse_invalidate_path(d->fuse, encoded.constData()) == 0;
}

void GMUserFileSystem::unmount()
{
    if (!m_running.load())
        return;
    QString mountPoint;
    QString device;
    {
        std::lock_guard lock(d->fuseMutex);
        // While mounting, the serving thread unmounts as soon as it has mounted.
        d->unmountRequested = true;
        if (!d->fuse || d->unmountIssued)
            return;
        d->unmountIssued = true;
        mountPoint = d->mountPoint;
        device = d->device;
    }
    // Not fuse_unmount() here: it closes the session's descriptor while
    // libfuse's workers still use it (a worker started later clones it, and
    // without a clone a worker reads it, by then closed or reused). So the
    // lazy unmount is asked for as libfuse would, and fuse_unmount() runs
    // once the loop has returned. The kernel detaches the volume at once and
    // lets go of it when no file on it is open any more; then it ends the
    // connection, the workers wake with ENODEV and the loop returns.
    if (!device.isEmpty() && fuseDeviceAt(mountPoint) != device)
        return; // already gone
    if (!QGMacFuseRunTimeProxy::lazyUnmount(mountPoint) && fuseDeviceAt(mountPoint) == device)
        QCLOG(2, QStringLiteral("The volume at %1 could not be unmounted").arg(mountPoint));
}

bool GMUserFileSystem::waitUntilUnmounted(int timeoutMsec)
{
    {
        std::unique_lock lock(d->endMutex);
        if (!d->endCondition.wait_for(lock, std::chrono::milliseconds(std::max(0, timeoutMsec)), [this] { return d->threadEnded; }))
            return false;
    }
    if (m_thread.joinable())
        m_thread.join();
    return true;
}

void GMUserFileSystem::serve(QString mountPath, QStringList options)
{
    // Ended before the post, so an observer may mount again at once; the
    // owner's join still waits for the post to be queued.
    const auto finish = [this](const QString &name, const QVariantMap &userInfo) {
        m_mounted = false;
        {
            std::lock_guard lock(d->endMutex);
            d->threadEnded = true;
            m_running = false;
        }
        d->endCondition.notify_all();
        postOnMainThread(name, userInfo);
    };
    const auto fail = [&](int code, const QString &reason) {
        const QString message = QStringLiteral("Could not mount the volume at %1: %2").arg(mountPath, reason);
        QCLOG(2, message);
        const QCError error(NSPOSIXErrorDomain, code, QCError::userInfoWithMessage(message));
        finish(kGMUserFileSystemMountFailed,
               {{kGMUserFileSystemMountPathKey, mountPath}, {kGMUserFileSystemErrorKey, QVariant::fromValue(error)}});
    };
    const QVariantMap pathInfo {{kGMUserFileSystemMountPathKey, mountPath}};

    if (!QGMacFuseRunTimeProxy::fuseDevicePresent())
        return fail(ENODEV, QStringLiteral("FUSE is not available on this system (/dev/fuse is missing)"));
    QString reason;
    int code = 0;
    const QString mountPoint = resolveMountPoint(mountPath, &reason, &code);
    if (mountPoint.isEmpty())
        return fail(code, reason);

    // Each option is passed as "-o <option>", after a program name.
    std::vector<QByteArray> strings {QByteArrayLiteral("cordwyn-tarndisk")};
    for (const QString &option : fuseOptions(options, &d->hardRemove)) {
        strings.push_back(QByteArrayLiteral("-o"));
        strings.push_back(option.toUtf8());
    }
    std::vector<char *> argv;
    for (QByteArray &string : strings)
        argv.push_back(string.data());
    argv.push_back(nullptr);
    struct fuse_args args = FUSE_ARGS_INIT(static_cast<int>(strings.size()), argv.data());
    t_lastFuseError.clear();
    struct fuse *fuse = fuse_new(&args, operations(), sizeof(struct fuse_operations), d.get());
    fuse_opt_free_args(&args);
    if (!fuse) {
        const QString refused = t_lastFuseError.isEmpty() ? options.join(QLatin1Char(' ')) : t_lastFuseError;
        return fail(EINVAL, QStringLiteral("the mount options were refused (%1)").arg(refused));
    }
    if (fuse_mount(fuse, QFile::encodeName(mountPoint).constData()) != 0) {
        fuse_destroy(fuse);
        return fail(EIO, t_lastFuseError.isEmpty() ? QStringLiteral("the kernel refused the mount") : t_lastFuseError);
    }
    if (d->hardRemove) {
        // The requests are read (and answered) through this layer, which
        // notes each request's kind on the thread that serves it: files
        // removed while open stay served (see hideOpenFile).
        static const struct fuse_custom_io io = {writeReply, readRequest, nullptr, nullptr};
        struct fuse_session *session = fuse_get_session(fuse);
        d->keepsRemovedOpenFiles = fuse_session_custom_io(session, &io, fuse_session_fd(session)) == 0;
        if (!d->keepsRemovedOpenFiles)
            QCLOG(2, QStringLiteral("Files removed while open on %1 are let go of at once").arg(mountPoint));
    }

    bool unmountedAtOnce = false;
    {
        std::lock_guard lock(d->fuseMutex);
        d->fuse = fuse;
        d->mountPoint = mountPoint;
        d->device = fuseDeviceAt(mountPoint);
        if (d->unmountRequested) {
            d->unmountIssued = true;
            fuse_unmount(fuse);
            unmountedAtOnce = true;
        }
    }
    if (!unmountedAtOnce) {
        m_mounted = true;
        QCLOG(1, QStringLiteral("Mounted the volume at %1").arg(mountPoint));
        postOnMainThread(kGMUserFileSystemDidMount, pathInfo);

        // No signal handlers: the owner decides when the volume goes.
        struct fuse_loop_config *config = fuse_loop_cfg_create();
        fuse_loop_cfg_set_clone_fd(config, 1);
        fuse_loop_cfg_set_max_threads(config, kMaxWorkerThreads);
        const int result = fuse_loop_mt(fuse, config);
        fuse_loop_cfg_destroy(config);
        if (result != 0)
            QCLOG(2, QStringLiteral("The volume at %1 stopped serving (%2)").arg(mountPoint).arg(result));
    }

    bool detached = false;
    {
        std::lock_guard lock(d->fuseMutex);
        d->fuse = nullptr;
        detached = d->unmountIssued;
        d->unmountIssued = true;
    }
    // Ended from outside (fusermount3 -u) or by our unmount, the connection
    // is cut and fuse_unmount() only closes the descriptor; ended by an error,
    // what is still mounted is unmounted, unless we detached it already (the
    // folder may hold another mount by now).
    if (!detached || connectionIsCut(fuse))
        fuse_unmount(fuse);
    fuse_destroy(fuse);

    // Files the kernel never closed (the connection was cut) are released,
    // so the delegate can finish them.
    std::unordered_map<uint64_t, Private::OpenFile> leftovers;
    {
        std::lock_guard lock(d->handlesMutex);
        leftovers.swap(d->handles);
        // Each by the path the delegate knows it by.
        for (auto &[handle, file] : leftovers)
            file.path = d->hiddenFiles.value(file.path, {file.path, false}).path;
        d->hiddenFiles.clear();
    }
    for (const auto &[handle, file] : leftovers)
        d->call([&](Delegate *delegate) { delegate->releaseFileAtPath(file.path, file.userData); });

    QCLOG(1, QStringLiteral("Unmounted the volume at %1").arg(mountPoint));
    finish(kGMUserFileSystemDidUnmount, pathInfo);
}

void GMUserFileSystem::postOnMainThread(const QString &name, const QVariantMap &userInfo)
{
    QCoreApplication *application = QCoreApplication::instance();
    if (!application)
        return;
    QMetaObject::invokeMethod(
        application,
        [owner = d->owner, name, userInfo] {
            if (owner)
                NotificationCenter::defaultCenter().post(name, owner.data(), userInfo);
        },
        Qt::QueuedConnection);
}
