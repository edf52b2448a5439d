/*
 * Keeps a mock volume as a flat map from absolute path to node, and answers file system callbacks
 * from it. A test builds the map with the setters, lets the file system call in, then reads back
 * nodes and the call log. A callback is first counted as in flight, then takes the mutex, then
 * passes through begin, which logs it and may return a prepared failure before the map is touched;
 * release logs directly instead. Opening a backed file puts a real descriptor in the user data,
 * which later reads, writes and size changes use in place of the path, until release closes it.
 */
#pragma once

// A volume held in memory, for tests that mount a GMUserFileSystem: folders
// and files, where a file's bytes live in memory or in a real local file (for
// large or sparse contents, read and written with pread/pwrite at 64-bit
// offsets). Every operation may run on several threads at once. Each call is
// recorded, and any operation can be told to fail, with an error or without.
#include "disk/GMUserFileSystem.h"
#include "platform/Clock.h"

#include <QDateTime>
#include <QFile>
#include <QMap>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <thread>
#include <unistd.h>
#include <vector>

class InMemoryFileSystemDelegate : public GMUserFileSystemDelegate {
public:
    // Both kinds of listing are recorded as Contents, so a failure set for Contents hits the plain
    // listing and the one with attributes alike.
    enum class Operation {
        Contents,
        Attributes,
        FileSystemAttributes,
        SetAttributes,
        Open,
        Create,
        Release,
        Read,
        Write,
        CreateDirectory,
        Remove,
        RemoveDirectory,
        Move,
        Exchange,
        ListExtendedAttributes,
        GetExtendedAttribute,
        SetExtendedAttribute,
        RemoveExtendedAttribute,
        Synchronize,
    };

    // One call as the delegate received it: the destination of a move or
    // exchange in `otherPath`, the attributes of setAttributes, create and
    // createDirectory in `attributes` (a synchronize's "dataOnly" too), the
    // attribute name of the xattr calls in `name`.
    struct Call {
        // Failures are matched against `operation` and `path` only, so a failing move or exchange
        // must be registered under its first path, not its destination.
        Operation operation;
        QString path;
        QString otherPath;
        QVariantMap attributes;
        QString name;
    };

    // In memory, files hold at most this much (a test asking for more is wrong).
    static constexpr qint64 kMemoryLimit = qint64(64) << 20;

    // The root has to exist from the start: creating "/a" looks up its parent "/", and without
    // that node every creation would end in ENOENT.
    InMemoryFileSystemDelegate() { m_nodes.insert(QStringLiteral("/"), Node::folder(0755)); }

    // --- Building the volume (parents must exist; the setters below take an
    // item made before) ---

    void addFolder(const QString &path, int permissions = 0755)
    {
        // Neither the parent nor an existing item is checked here, unlike in
        // createDirectoryAtPath. An item already at the path is replaced whole, with its extended
        // attributes and overrides.
        std::lock_guard lock(m_mutex);
        m_nodes.insert(path, Node::folder(permissions));
    }
    void addFile(const QString &path, const QByteArray &contents, int permissions = 0644)
    {
        std::lock_guard lock(m_mutex);
        Node node = Node::file(permissions);
        node.data = contents;
        m_nodes.insert(path, node);
    }
    // A file whose bytes are those of `localPath`, a real file.
    void addBackedFile(const QString &path, const QString &localPath, int permissions = 0644)
    {
        std::lock_guard lock(m_mutex);
        Node node = Node::file(permissions);
        // Only the path is stored. The local file is opened afresh by each open call and measured
        // by stat when its size is asked for, so changes made to it outside show up here.
        node.localPath = localPath;
        m_nodes.insert(path, node);
    }
    // Attributes answered as they are, instead of those of the item.
    void setAttributesOverride(const QString &path, const std::optional<QVariantMap> &attributes)
    {
        std::lock_guard lock(m_mutex);
        // The map's operator[] inserts a default node, an empty file, when the path is unknown;
        // hence the rule that the item must be made first. The setters below work the same way.
        m_nodes[path].attributesOverride = attributes;
    }
    // A size reported instead of the real one (such as 0 for a document
    // whose size is not known yet).
    void setReportedSize(const QString &path, std::optional<qint64> size)
    {
        std::lock_guard lock(m_mutex);
        // An empty optional brings the real size back. Only attributes looked up by path use this
        // value; an open backed file reports the size of its descriptor.
        m_nodes[path].reportedSize = size;
    }
    // Opening the file asks for direct I/O.
    void setUsesDirectIO(const QString &path, bool direct)
    {
        std::lock_guard lock(m_mutex);
        m_nodes[path].directIO = direct;
    }
    void setModificationDate(const QString &path, const QDateTime &date)
    {
        std::lock_guard lock(m_mutex);
        m_nodes[path].modified = date;
    }
    void setExtendedAttributeValue(const QString &path, const QString &name, const QByteArray &value)
    {
        std::lock_guard lock(m_mutex);
        m_nodes[path].xattrs.insert(name, value);
    }
    void setFileSystemAttributes(const QVariantMap &attributes)
    {
        std::lock_guard lock(m_mutex);
        m_fileSystemAttributes = attributes;
    }
    // Every call takes at least this long (outside the delegate's lock), so
    // tests can see whether calls overlap.
    void setCallDuration(int msec) { m_callDuration = msec; }

    // --- Failures ---

    // The operation fails with `error` (a null error: a failure without one),
    // on `path` only when given, until the failures are cleared.
    void failOperation(Operation operation, const QCError &error = QCError(), const QString &path = QString())
    {
        std::lock_guard lock(m_mutex);
        // Failures add up and the first match in order of registration wins, so a general failure
        // registered earlier hides a later one for a single path.
        m_failures.push_back({operation, path, error});
    }
    void clearFailures()
    {
        std::lock_guard lock(m_mutex);
        m_failures.clear();
    }

    // --- Reading back ---

    bool exists(const QString &path) const
    {
        std::lock_guard lock(m_mutex);
        // Tells only whether a node is in the map; a backed file counts as existing even when its
        // local file is gone.
        return m_nodes.contains(path);
    }
    bool isFolder(const QString &path) const
    {
        std::lock_guard lock(m_mutex);
        // The contains test comes first because value() on a missing path would hand back a
        // default node rather than report the absence.
        return m_nodes.contains(path) && m_nodes.value(path).isFolder;
    }
    // The bytes of an in-memory file (a backed file's are in its local file).
    QByteArray contents(const QString &path) const
    {
        std::lock_guard lock(m_mutex);
        // A missing path gives empty bytes, the same as an empty file; use exists() to tell them
        // apart.
        return m_nodes.value(path).data;
    }
    int permissions(const QString &path) const
    {
        std::lock_guard lock(m_mutex);
        // A missing path answers 0644, the default of a fresh Node, so this cannot serve as a test
        // of existence.
        return m_nodes.value(path).permissions;
    }
    std::optional<QByteArray> extendedAttributeValue(const QString &path, const QString &name) const
    {
        std::lock_guard lock(m_mutex);
        const auto xattrs = m_nodes.value(path).xattrs;
        // Separates an attribute that is absent (no value) from one that is present but empty (an
        // empty byte array).
        if (!xattrs.contains(name))
            return std::nullopt;
        return xattrs.value(name);
    }

    std::vector<Call> calls() const
    {
        std::lock_guard lock(m_mutex);
        // Returns a copy taken under the lock, so the test can walk it while other threads go on
        // adding calls.
        return m_calls;
    }
    std::vector<Call> callsOf(Operation operation) const
    {
        std::lock_guard lock(m_mutex);
        std::vector<Call> found;
        std::copy_if(m_calls.begin(), m_calls.end(), std::back_inserter(found),
                     [operation](const Call &call) { return call.operation == operation; });
        return found;
    }
    void clearCalls()
    {
        std::lock_guard lock(m_mutex);
        // Leaves registered failures and the concurrency maximum as they are.
        m_calls.clear();
    }
    // The most calls that were ever in the delegate at once.
    int maxConcurrentCalls() const { return m_maxInFlight.load(); }

    // --- The delegate ---

    std::optional<QStringList> contentsOfDirectoryAtPath(const QString &path, QCError *error) override
    {
        // Must be declared before the lock, here and in the other callbacks. The constructor
        // sleeps for the call duration, and doing so under the mutex would run calls one after
        // another and hide their overlap. Destruction runs in reverse, so the mutex is released
        // before the call stops counting.
        const InFlight flight(this);
        std::lock_guard lock(m_mutex);
        if (!beginListing(path, error))
            return std::nullopt;
        return childNames(path);
    }

    // An open backed file answers from its descriptor, wherever it is now
    // (removed or replaced while open).
    std::optional<QVariantMap> attributesOfItemAtPath(const QString &path, const GMUserData &userData, QCError *error) override
    {
        const InFlight flight(this);
        std::lock_guard lock(m_mutex);
        if (!begin({Operation::Attributes, path, {}, {}, {}}, error))
            return std::nullopt;
        // The descriptor is consulted before the map, so the answer holds even when the path has
        // no node any more. Attribute overrides and a reported size play no part on this route.
        if (const int fd = descriptorOf(userData); fd >= 0) {
            struct stat info {};
            if (::fstat(fd, &info) != 0)
                return failed<std::optional<QVariantMap>>(error, errno, std::nullopt);
            // The permissions are those saved in the user data at open time, not the current ones
            // of the node. The date is cut to whole seconds.
            return QVariantMap {{NSFileType, NSFileTypeRegular},
                                {NSFilePosixPermissions, userData.toMap().value(QStringLiteral("permissions"))},
                                {NSFileSize, qint64(info.st_size)},
                                {NSFileModificationDate, QDateTime::fromSecsSinceEpoch(info.st_mtim.tv_sec)}};
        }
        const auto it = m_nodes.constFind(path);
        // A missing item returns no value and leaves `error` untouched, unlike the ENOENT that the
        // changing operations set.
        if (it == m_nodes.cend())
            return std::nullopt;
        return attributesOf(*it);
    }

    // With setListsWithAttributes(true), a listing carries every entry's
    // attributes (one Contents call, no Attributes call).
    std::optional<QList<GMDirectoryEntry>> contentsOfDirectoryWithAttributesAtPath(const QString &path, QCError *error) override
    {
        // Checked before the lock is taken: the mutex is not recursive, so a base implementation
        // that calls back into this object would deadlock if it were held here.
        if (!m_listsWithAttributes.load())
            return GMUserFileSystemDelegate::contentsOfDirectoryWithAttributesAtPath(path, error);
        const InFlight flight(this);
        std::lock_guard lock(m_mutex);
        if (!beginListing(path, error))
            return std::nullopt;
        // The root already ends in a slash; adding another would build keys such as "//a", which
        // match no node.
        const QString prefix = path == QLatin1String("/") ? path : path + QLatin1Char('/');
        QList<GMDirectoryEntry> entries;
        for (const QString &name : childNames(path))
            entries.append({name, attributesOf(m_nodes.value(prefix + name))});
        return entries;
    }
    void setListsWithAttributes(bool with) { m_listsWithAttributes.store(with); }

    std::optional<QVariantMap> attributesOfFileSystemForPath(const QString &path, QCError *error) override
    {
        const InFlight flight(this);
        std::lock_guard lock(m_mutex);
        if (!begin({Operation::FileSystemAttributes, path, {}, {}, {}}, error))
            return std::nullopt;
        return m_fileSystemAttributes;
    }

    // An open backed file is sized through its descriptor (the rest of the
    // attributes go to the item at the path, when there is one).
    bool setAttributes(const QVariantMap &attributes, const QString &path, const GMUserData &userData, QCError *error) override
    {
        const InFlight flight(this);
        std::lock_guard lock(m_mutex);
        if (!begin({Operation::SetAttributes, path, {}, attributes, {}}, error))
            return false;
        // The size goes to the descriptor first, since the path may by now name another file or
        // nothing.
        if (const int fd = descriptorOf(userData); fd >= 0 && attributes.contains(NSFileSize)) {
            if (::ftruncate(fd, attributes.value(NSFileSize).toLongLong()) != 0)
                return failed(error, errno, false);
            // With the size alone the work is done, so resizing an open backed file succeeds even
            // after its path was removed. With other attributes present the code goes on to need a
            // node at the path.
            if (attributes.size() == 1)
                return true;
        }
        auto it = m_nodes.find(path);
        if (it == m_nodes.end())
            return failed(error, ENOENT, false);
        // The size is handled before the other attributes because it can be refused; a return from
        // here leaves the node's permissions, date and owners unchanged.
        if (attributes.contains(NSFileSize)) {
            const qint64 size = attributes.value(NSFileSize).toLongLong();
            if (it->isFolder)
                return failed(error, EISDIR, false);
            if (!it->localPath.isEmpty()) {
                // A backed file is resized on disk and is not held to kMemoryLimit, which is what
                // lets tests use very large sparse files.
                if (::truncate(QFile::encodeName(it->localPath).constData(), size) != 0)
                    return failed(error, errno, false);
            } else {
                if (size > kMemoryLimit)
                    return failed(error, EFBIG, false);
                // Growing fills with zero bytes and shrinking cuts the end off, as truncate does:
                // 3 bytes resized to 5 gain two zeros.
                it->data.resize(size, '\0');
            }
        }
        if (attributes.contains(NSFilePosixPermissions))
            it->permissions = attributes.value(NSFilePosixPermissions).toInt();
        if (attributes.contains(NSFileModificationDate))
            it->modified = attributes.value(NSFileModificationDate).toDateTime();
        if (attributes.contains(NSFileOwnerAccountID))
            it->owner = attributes.value(NSFileOwnerAccountID).toLongLong();
        if (attributes.contains(NSFileGroupOwnerAccountID))
            it->group = attributes.value(NSFileGroupOwnerAccountID).toLongLong();
        return true;
    }

    // The user data of an open file: {"fd": descriptor of a backed file's
    // local file, else -1; "permissions": the file's then}. Reads and writes
    // refuse invalid user data (EBADF), so a caller that loses it is caught.
    bool openFileAtPath(const QString &path, GMFileOpenInfo &info, GMUserData *userData, QCError *error) override
    {
        const InFlight flight(this);
        std::lock_guard lock(m_mutex);
        if (!begin({Operation::Open, path, {}, {}, {}}, error))
            return false;
        const auto it = m_nodes.constFind(path);
        // A missing path fails without setting an error, whereas a folder gives EISDIR.
        if (it == m_nodes.cend())
            return false;
        if (it->isFolder)
            return failed(error, EISDIR, false);
        return openNode(*it, info, userData, error);
    }

    bool createFileAtPath(const QString &path, const QVariantMap &attributes, GMFileOpenInfo &info, GMUserData *userData,
                          QCError *error) override
    {
        const InFlight flight(this);
        std::lock_guard lock(m_mutex);
        if (!begin({Operation::Create, path, {}, attributes, {}}, error))
            return false;
        if (const int code = checkNewItem(path))
            return failed(error, code, false);
        // Only the permissions are taken from `attributes`; anything else passed in shows up in
        // the call log alone.
        const Node node = Node::file(attributes.value(NSFilePosixPermissions, 0644).toInt());
        m_nodes.insert(path, node);
        // A new node has no local path, so opening it cannot fail on a local file and the user
        // data carries -1 as its descriptor.
        return openNode(node, info, userData, error);
    }

    void releaseFileAtPath(const QString &path, const GMUserData &userData) override
    {
        const InFlight flight(this);
        std::lock_guard lock(m_mutex);
        // Logged directly instead of through begin: the method has no way to report an error, so
        // registered failures are not consulted and the descriptor is closed regardless.
        m_calls.push_back({Operation::Release, path, {}, {}, {}});
        // User data without an "fd" entry, or an in-memory file's -1, closes nothing. A real
        // descriptor belongs to the user data and must be released exactly once, as its number may
        // be reused after the close.
        const int fd = userData.toMap().value(QStringLiteral("fd"), -1).toInt();
        if (fd >= 0)
            ::close(fd);
    }

    qint64 readFileAtPath(const QString &path, const GMUserData &userData, char *buffer, qint64 size, qint64 offset,
                          QCError *error) override
    {
        const InFlight flight(this);
        std::lock_guard lock(m_mutex);
        if (!begin({Operation::Read, path, {}, {}, {}}, error))
            return -1;
        if (!userData.isValid())
            return failed(error, EBADF, qint64(-1));
        const int fd = userData.toMap().value(QStringLiteral("fd"), -1).toInt();
        // A backed file is read through its descriptor with no look at the map, so reading goes on
        // after the path was moved or removed. An in-memory file is found by path on each read and
        // gives ENOENT once that path is gone.
        if (fd >= 0) {
            const ssize_t count = ::pread(fd, buffer, static_cast<size_t>(size), static_cast<off_t>(offset));
            return count < 0 ? failed(error, errno, qint64(-1)) : qint64(count);
        }
        const auto it = m_nodes.constFind(path);
        if (it == m_nodes.cend())
            return failed(error, ENOENT, qint64(-1));
        // Reading at or past the end is no error but a count of 0, the usual sign of end of file.
        if (offset >= it->data.size())
            return 0;
        // Shortens a read that crosses the end: with 10 bytes held, 8 asked for at offset 6 gives
        // min(8, 4) = 4.
        const qint64 count = std::min<qint64>(size, it->data.size() - offset);
        std::copy_n(it->data.constData() + offset, count, buffer);
        return count;
    }

    qint64 writeFileAtPath(const QString &path, const GMUserData &userData, const char *buffer, qint64 size, qint64 offset,
                           QCError *error) override
    {
        const InFlight flight(this);
        std::lock_guard lock(m_mutex);
        if (!begin({Operation::Write, path, {}, {}, {}}, error))
            return -1;
        if (!userData.isValid())
            return failed(error, EBADF, qint64(-1));
        const int fd = userData.toMap().value(QStringLiteral("fd"), -1).toInt();
        if (fd >= 0) {
            // pwrite may store fewer bytes than asked; the count is passed on as it is and not
            // retried here.
            const ssize_t count = ::pwrite(fd, buffer, static_cast<size_t>(size), static_cast<off_t>(offset));
            return count < 0 ? failed(error, errno, qint64(-1)) : qint64(count);
        }
        auto it = m_nodes.find(path);
        if (it == m_nodes.end())
            return failed(error, ENOENT, qint64(-1));
        // The end of the write counts, not its length: one byte at offset 64 MiB is refused, while
        // a write ending exactly at 64 MiB passes.
        if (offset + size > kMemoryLimit)
            return failed(error, EFBIG, qint64(-1));
        // Extends the data first so the copy has room, with zeros in any gap. With 3 bytes held,
        // writing 2 at offset 5 resizes to 7 and leaves bytes 3 and 4 zero. A write inside the
        // data never shortens it.
        if (it->data.size() < offset + size)
            it->data.resize(offset + size, '\0');
        std::copy_n(buffer, size, it->data.data() + offset);
        // Reached only for bytes in memory; a write through a descriptor has returned above and
        // leaves the node's own date alone.
        it->modified = Clock::now();
        return size;
    }

    bool synchronizeFileAtPath(const QString &path, const GMUserData &userData, bool dataOnly, QCError *error) override
    {
        const InFlight flight(this);
        std::lock_guard lock(m_mutex);
        // The flag is wrapped in a map so that a test can read it from the call's attributes.
        if (!begin({Operation::Synchronize, path, {}, {{QStringLiteral("dataOnly"), dataOnly}}, {}}, error))
            return false;
        // Nothing is flushed here; the call only checks that the user data from the open has
        // reached it.
        return userData.isValid() || failed(error, EBADF, false);
    }

    bool createDirectoryAtPath(const QString &path, const QVariantMap &attributes, QCError *error) override
    {
        const InFlight flight(this);
        std::lock_guard lock(m_mutex);
        if (!begin({Operation::CreateDirectory, path, {}, attributes, {}}, error))
            return false;
        // Run after begin, so a prepared failure takes precedence over EEXIST, ENOENT or ENOTDIR.
        if (const int code = checkNewItem(path))
            return failed(error, code, false);
        m_nodes.insert(path, Node::folder(attributes.value(NSFilePosixPermissions, 0755).toInt()));
        return true;
    }

    bool removeItemAtPath(const QString &path, QCError *error) override
    {
        const InFlight flight(this);
        std::lock_guard lock(m_mutex);
        if (!begin({Operation::Remove, path, {}, {}, {}}, error))
            return false;
        const auto it = m_nodes.constFind(path);
        if (it == m_nodes.cend())
            return failed(error, ENOENT, false);
        if (it->isFolder)
            return failed(error, EISDIR, false);
        // Only the node goes. A backing local file stays on disk, and descriptors already open on
        // it keep working.
        m_nodes.remove(path);
        return true;
    }

    bool removeDirectoryAtPath(const QString &path, QCError *error) override
    {
        const InFlight flight(this);
        std::lock_guard lock(m_mutex);
        if (!begin({Operation::RemoveDirectory, path, {}, {}, {}}, error))
            return false;
        const auto it = m_nodes.constFind(path);
        if (it == m_nodes.cend())
            return failed(error, ENOENT, false);
        if (!it->isFolder)
            return failed(error, ENOTDIR, false);
        // Children are tied to a folder by their keys alone, so removing a folder that has some
        // would leave nodes behind with no parent.
        if (!childNames(path).isEmpty())
            return failed(error, ENOTEMPTY, false);
        m_nodes.remove(path);
        return true;
    }

    bool moveItemAtPath(const QString &source, const QString &destination, QCError *error) override
    {
        const InFlight flight(this);
        std::lock_guard lock(m_mutex);
        if (!begin({Operation::Move, source, destination, {}, {}}, error))
            return false;
        if (!m_nodes.contains(source))
            return failed(error, ENOENT, false);
        // A folder cannot move into itself: "/a" to "/a/b" is refused. The added slash keeps a
        // sibling such as "/ab" allowed.
        if (destination.startsWith(source + QLatin1Char('/')))
            return failed(error, EINVAL, false);
        if (m_nodes.contains(destination)) {
            // An existing destination is replaced when nothing lies below it. A file has no
            // children, so files always pass this test; the kinds of the two items are not
            // compared.
            if (!childNames(destination).isEmpty())
                return failed(error, ENOTEMPTY, false);
            m_nodes.remove(destination);
        } else if (const int code = checkNewItem(destination)) {
            // Reached only when the destination is free, so the code here is about its parent:
            // ENOENT when it is missing, ENOTDIR when it is a file.
            return failed(error, code, false);
        }
        // The item and everything below it.
        const QStringList paths = m_nodes.keys();
        // Walks a copy of the keys because the loop takes from and inserts into the map, which
        // would upset a live iterator.
        for (const QString &path : paths) {
            if (path == source || path.startsWith(source + QLatin1Char('/')))
                m_nodes.insert(destination + path.mid(source.size()), m_nodes.take(path));
        }
        return true;
    }

    bool exchangeDataOfItemAtPath(const QString &path1, const QString &path2, QCError *error) override
    {
        const InFlight flight(this);
        std::lock_guard lock(m_mutex);
        if (!begin({Operation::Exchange, path1, path2, {}, {}}, error))
            return false;
        auto first = m_nodes.find(path1);
        auto second = m_nodes.find(path2);
        if (first == m_nodes.end() || second == m_nodes.end())
            return failed(error, ENOENT, false);
        if (first->isFolder || second->isFolder)
            return failed(error, EISDIR, false);
        // Bytes and local path must be swapped together, as one file may be in memory and the
        // other backed. Permissions, dates and extended attributes stay with their paths, and a
        // descriptor already open still refers to the local file it was opened on.
        std::swap(first->data, second->data);
        std::swap(first->localPath, second->localPath);
        return true;
    }

    std::optional<QStringList> extendedAttributesOfItemAtPath(const QString &path, QCError *error) override
    {
        const InFlight flight(this);
        std::lock_guard lock(m_mutex);
        if (!begin({Operation::ListExtendedAttributes, path, {}, {}, {}}, error))
            return std::nullopt;
        const auto it = m_nodes.constFind(path);
        if (it == m_nodes.cend())
            return failed<std::optional<QStringList>>(error, ENOENT, std::nullopt);
        return it->xattrs.keys();
    }

    std::optional<QByteArray> valueOfExtendedAttribute(const QString &name, const QString &path, qint64, QCError *error) override
    {
        const InFlight flight(this);
        std::lock_guard lock(m_mutex);
        if (!begin({Operation::GetExtendedAttribute, path, {}, {}, name}, error))
            return std::nullopt;
        const auto it = m_nodes.constFind(path);
        if (it == m_nodes.cend())
            return failed<std::optional<QByteArray>>(error, ENOENT, std::nullopt);
        // The item exists but lacks this attribute: no value, and `error` is left alone, so the
        // caller can tell this from ENOENT.
        if (!it->xattrs.contains(name))
            return std::nullopt;
        return it->xattrs.value(name);
    }

    bool setExtendedAttribute(const QString &name, const QString &path, const QByteArray &value, qint64, int options,
                              QCError *error) override
    {
        const InFlight flight(this);
        std::lock_guard lock(m_mutex);
        if (!begin({Operation::SetExtendedAttribute, path, {}, {}, name}, error))
            return false;
        auto it = m_nodes.find(path);
        if (it == m_nodes.end())
            return failed(error, ENOENT, false);
        // XATTR_CREATE demands a new name and XATTR_REPLACE an existing one. With neither flag the
        // value is added or overwritten. The unnamed integer parameter is ignored, so the value is
        // always stored whole.
        if ((options & XATTR_CREATE) && it->xattrs.contains(name))
            return failed(error, EEXIST, false);
        if ((options & XATTR_REPLACE) && !it->xattrs.contains(name))
            return failed(error, ENODATA, false);
        it->xattrs.insert(name, value);
        return true;
    }

    bool removeExtendedAttribute(const QString &name, const QString &path, QCError *error) override
    {
        const InFlight flight(this);
        std::lock_guard lock(m_mutex);
        if (!begin({Operation::RemoveExtendedAttribute, path, {}, {}, name}, error))
            return false;
        auto it = m_nodes.find(path);
        if (it == m_nodes.end())
            return failed(error, ENOENT, false);
        // False without an error means that the attribute was not there.
        return it->xattrs.remove(name) > 0;
    }

private:
    struct Node {
        bool isFolder = false;
        int permissions = 0644;
        QByteArray data;
        // Empty for a file held in `data`. When set, the local file holds the bytes and `data` is
        // not used for size, reads or writes through an open descriptor.
        QString localPath;
        QDateTime modified = Clock::now();
        // A negative owner or group means not set and is left out of the attributes; 0 is a real
        // id and is reported.
        qint64 owner = -1;
        qint64 group = -1;
        std::optional<qint64> reportedSize;
        std::optional<QVariantMap> attributesOverride;
        bool directIO = false;
        QMap<QString, QByteArray> xattrs;

        static Node folder(int permissions)
        {
            Node node;
            node.isFolder = true;
            node.permissions = permissions;
            return node;
        }
        static Node file(int permissions)
        {
            Node node;
            node.permissions = permissions;
            return node;
        }
    };
    struct Failure {
        Operation operation;
        QString path;
        QCError error;
    };

    // Counts the calls in the delegate and lets each take the call duration.
    class InFlight {
    public:
        explicit InFlight(InMemoryFileSystemDelegate *owner) : m_owner(owner)
        {
            // The increment returns a count that includes this call, so a single call alone yields
            // 1. Calls sleeping or waiting for the mutex are counted too, which is why the maximum
            // can exceed 1 although the mutex admits one at a time.
            const int now = ++m_owner->m_inFlight;
            int seen = m_owner->m_maxInFlight.load();
            // Raises the maximum without a lock. A failed exchange reloads `seen`, so the loop
            // tries again only while this count is still larger: if 2 and 3 race, 3 remains
            // whichever comes first.
            while (now > seen && !m_owner->m_maxInFlight.compare_exchange_weak(seen, now)) {
            }
            if (const int msec = m_owner->m_callDuration.load())
                std::this_thread::sleep_for(std::chrono::milliseconds(msec));
        }
        ~InFlight() { --m_owner->m_inFlight; }
        InFlight(const InFlight &) = delete;
        InFlight &operator=(const InFlight &) = delete;

    private:
        InMemoryFileSystemDelegate *m_owner;
    };

    template <typename T>
    static T failed(QCError *error, int code, T value)
    {
        // The caller may pass a null `error`. Returning `value` lets a callback set the error and
        // return in one statement; callers returning an optional name T themselves, since
        // std::nullopt alone would deduce the wrong type.
        if (error)
            *error = QCError(NSPOSIXErrorDomain, code);
        return value;
    }

    // Records the call; false (with the error set) when it is told to fail.
    bool begin(const Call &call, QCError *error)
    {
        // Logged before failures are looked up, so refused calls appear in the log too. The mutex
        // must be held by the caller, as it guards both lists.
        m_calls.push_back(call);
        for (const Failure &failure : m_failures) {
            // An empty failure path matches any path. Otherwise the paths must be equal; a failure
            // on a folder does not cover what is inside it.
            if (failure.operation == call.operation && (failure.path.isEmpty() || failure.path == call.path)) {
                if (error)
                    *error = failure.error;
                return false;
            }
        }
        return true;
    }

    // Under the lock: records a listing of `path` and answers whether there is
    // a folder to list there (else `error` says why, or nothing when the path
    // is missing).
    bool beginListing(const QString &path, QCError *error)
    {
        if (!begin({Operation::Contents, path, {}, {}, {}}, error))
            return false;
        const auto it = m_nodes.constFind(path);
        if (it == m_nodes.cend())
            return false;
        if (!it->isFolder)
            return failed(error, ENOTDIR, false);
        return true;
    }

    static QString parentOf(const QString &path)
    {
        const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
        // "/a/b" has its last slash at 2 and gives "/a"; "/a" has it at 0 and gives "/" instead of
        // an empty string.
        return slash <= 0 ? QStringLiteral("/") : path.left(slash);
    }

    // The error number for making a new item at `path`, or 0.
    int checkNewItem(const QString &path) const
    {
        if (m_nodes.contains(path))
            return EEXIST;
        const auto parent = m_nodes.constFind(parentOf(path));
        if (parent == m_nodes.cend())
            return ENOENT;
        return parent->isFolder ? 0 : ENOTDIR;
    }

    static QVariantMap attributesOf(const Node &node)
    {
        // The override replaces the whole map, not single entries, so a test can also leave
        // attributes out.
        if (node.attributesOverride)
            return *node.attributesOverride;
        QVariantMap attributes {
            {NSFileType, node.isFolder ? NSFileTypeDirectory : NSFileTypeRegular},
            {NSFilePosixPermissions, node.permissions},
            {NSFileModificationDate, node.modified},
        };
        if (!node.isFolder)
            attributes.insert(NSFileSize, node.reportedSize.value_or(sizeOf(node)));
        if (node.owner >= 0)
            attributes.insert(NSFileOwnerAccountID, node.owner);
        if (node.group >= 0)
            attributes.insert(NSFileGroupOwnerAccountID, node.group);
        return attributes;
    }

    QStringList childNames(const QString &path) const
    {
        const QString prefix = path == QLatin1String("/") ? path : path + QLatin1Char('/');
        QStringList names;
        for (auto it = m_nodes.cbegin(); it != m_nodes.cend(); ++it) {
            const QString &key = it.key();
            // Keeps direct children only. For "/a" the prefix is "/a/": "/a/b" gives "b", "/a/b/c"
            // leaves "b/c" and is skipped, and "/ab" does not match. The root is excluded because
            // its own key would match its prefix. Names come out in the map's sorted key order.
            if (key != QLatin1String("/") && key.startsWith(prefix) && !key.mid(prefix.size()).contains(QLatin1Char('/')))
                names.append(key.mid(prefix.size()));
        }
        return names;
    }

    static qint64 sizeOf(const Node &node)
    {
        if (node.localPath.isEmpty())
            return node.data.size();
        struct stat info {};
        // A local file that cannot be examined counts as size 0 instead of failing the whole
        // attribute call.
        return ::stat(QFile::encodeName(node.localPath).constData(), &info) == 0 ? qint64(info.st_size) : 0;
    }

    static bool openNode(const Node &node, GMFileOpenInfo &info, GMUserData *userData, QCError *error)
    {
        int fd = -1;
        if (!node.localPath.isEmpty()) {
            // Opened for both reading and writing whatever the caller intends, so the local file
            // must permit both. The descriptor passes to the user data, and releaseFileAtPath
            // closes it.
            fd = ::open(QFile::encodeName(node.localPath).constData(), O_RDWR | O_CLOEXEC);
            if (fd < 0)
                return failed(error, errno, false);
        }
        info.setShouldUseDirectIO(node.directIO);
        *userData = QVariantMap {{QStringLiteral("fd"), fd}, {QStringLiteral("permissions"), node.permissions}};
        return true;
    }

    static int descriptorOf(const GMUserData &userData)
    {
        // Gives -1 for missing user data and for in-memory files alike; callers then fall back to
        // the item at the path.
        return userData.isValid() ? userData.toMap().value(QStringLiteral("fd"), -1).toInt() : -1;
    }

    // Guards the nodes, the file system attributes, the call log and the failures; mutable so that
    // the const readers can lock it. It is not recursive, so the private helpers expect it to be
    // held and must not lock it again.
    mutable std::mutex m_mutex;
    // Keys are absolute paths with no trailing slash, except for the root. The hierarchy exists
    // only in these strings, so moving or removing an item has to keep them consistent.
    QMap<QString, Node> m_nodes;
    QVariantMap m_fileSystemAttributes {
        {NSFileSystemSize, qint64(1) << 30},
        {NSFileSystemFreeSize, qint64(1) << 29},
        {NSFileSystemNodes, 100000},
        {NSFileSystemFreeNodes, 90000},
    };
    std::vector<Call> m_calls;
    std::vector<Failure> m_failures;
    // These four are atomic because they are used outside the mutex, before a callback locks it or
    // after it has let go.
    std::atomic<int> m_callDuration {0};
    std::atomic<bool> m_listsWithAttributes {false};
    std::atomic<int> m_inFlight {0};
    std::atomic<int> m_maxInFlight {0};
};
