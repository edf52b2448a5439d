/*
 * Keeps secrets as a list of items in one property-list file, each item found by its attributes.
 * Every change goes through modify, which takes a lock on a neighbouring file, reads the current
 * items, lets an edit function alter them in memory and then writes the whole list back. Lookups
 * read the file without the lock. A file that is not exactly in the expected form is refused
 * rather than repaired, and since the read comes before the write, a refused file is never
 * overwritten.
 */
#include "platform/FileSecretStore.h"

#include "platform/AtomicFile.h"
#include "platform/Places.h"
#include "platform/PropertyList.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// parseItems accepts this number and no other, so raising it makes every existing file unreadable
// unless the reader also learns the old form.
constexpr qint64 kFormatVersion = 1;
// A secrets file holds a handful of small items; anything near this size is
// not one of ours.
constexpr qint64 kMaxFileBytes = qint64(16) << 20;
// How long a change waits for the other process to finish its own.
constexpr int kLockWaitMs = 10'000;

// These names are part of the file format: a file written with other names is refused by
// parseItems.
const QString kVersionKey = QStringLiteral("Version");
const QString kItemsKey = QStringLiteral("Items");
const QString kAttributesKey = QStringLiteral("Attributes");
const QString kLabelKey = QStringLiteral("Label");
const QString kSecretKey = QStringLiteral("Secret");

// Reads errno, so call it right after the failed system call, before another call can change the
// value.
QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

// True when every pair in `match` is also in `attributes`; further attributes do not matter. With
// match {a=1}, an item {a=1, b=2} matches, but match {a=1, b=2} does not match an item {a=1}. An
// empty `match` fits every item, so callers run checkMatch first.
bool matches(const SecretStore::Attributes &attributes, const SecretStore::Attributes &match)
{
    for (auto it = match.cbegin(); it != match.cend(); ++it) {
        const auto found = attributes.constFind(it.key());
        if (found == attributes.cend() || found.value() != it.value())
            return false;
    }
    return true;
}

// An exclusive flock on the lock file beside the secrets file, held while the
// object lives. The lock file stays; it holds nothing.
class FileLock {
public:
    ~FileLock()
    {
        if (m_fd >= 0)
            ::close(m_fd); // closing the only descriptor lets go of the lock
    }

    // Call it once per object, since a second call would overwrite the first descriptor without
    // closing it. After a failure the destructor still closes whatever was opened.
    bool acquire(const QString &path, QString *error)
    {
        const QByteArray native = QFile::encodeName(path);
        // Close-on-exec keeps a program started meanwhile from inheriting the descriptor and with
        // it the lock. With O_NOFOLLOW the open fails if the path is a symbolic link.
        m_fd = ::open(native.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (m_fd < 0)
            return SecretStore::fail(error, QStringLiteral("cannot open the lock file %1: %2").arg(path, systemError()));
        // The mode given to open counts only when the file is created, so a lock file that already
        // exists with other permissions is set back here, provided this user owns it. Failure is
        // ignored, because the lock works without it.
        struct stat st {};
        if (::fstat(m_fd, &st) == 0 && st.st_uid == ::getuid() && (st.st_mode & 0777) != 0600)
            ::fchmod(m_fd, 0600);
        // Polled rather than blocking, so that a process stuck while holding
        // the lock costs a clear error instead of a hang.
        const QDeadlineTimer deadline(kLockWaitMs);
        // The pauses run 1, 2, 4, 8, 16 and then 20 ms each, so a short wait ends quickly and a
        // long one stays cheap. The deadline is checked only after a failed try, so at least one
        // attempt is made.
        int pauseMs = 1;
        while (::flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
            if (errno != EWOULDBLOCK && errno != EINTR)
                return SecretStore::fail(error, QStringLiteral("cannot lock %1: %2").arg(path, systemError()));
            if (deadline.hasExpired())
                return SecretStore::fail(error, QStringLiteral("cannot lock %1: another process holds it").arg(path));
            QThread::msleep(static_cast<unsigned long>(pauseMs));
            pauseMs = std::min(pauseMs * 2, 20);
        }
        return true;
    }

private:
    // -1 until a file is opened, so the destructor closes nothing after a failed open.
    int m_fd = -1;
};

// The items of a parsed file, or false with the reason when it is not in the
// form this store writes. Nothing unknown is accepted, since a later write
// would drop it.
bool parseItems(const QVariant &root, QList<SecretStore::Item> *items, QString *why)
{
    // Types are compared exactly, without conversion: a version stored as the string "1" is
    // refused, not read as a number.
    if (root.typeId() != QMetaType::QVariantMap) {
        *why = QStringLiteral("the top level is not a dictionary");
        return false;
    }
    const QVariantMap top = root.toMap();
    for (auto it = top.cbegin(); it != top.cend(); ++it) {
        if (it.key() != kVersionKey && it.key() != kItemsKey) {
            *why = QStringLiteral("unknown key \"%1\"").arg(it.key());
            return false;
        }
    }
    const QVariant version = top.value(kVersionKey);
    if (version.typeId() != QMetaType::LongLong) {
        *why = QStringLiteral("no format version");
        return false;
    }
    if (version.toLongLong() != kFormatVersion) {
        *why = QStringLiteral("format version %1, this program reads version %2").arg(version.toLongLong()).arg(kFormatVersion);
        return false;
    }
    const QVariant list = top.value(kItemsKey);
    if (list.typeId() != QMetaType::QVariantList) {
        *why = QStringLiteral("no list of items");
        return false;
    }
    const QVariantList entries = list.toList();
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const QString where = QStringLiteral("item %1: ").arg(i);
        if (entries[i].typeId() != QMetaType::QVariantMap) {
            *why = where + QStringLiteral("not a dictionary");
            return false;
        }
        const QVariantMap entry = entries[i].toMap();
        const QVariant attributes = entry.value(kAttributesKey);
        const QVariant label = entry.value(kLabelKey);
        const QVariant secret = entry.value(kSecretKey);
        // A missing key yields an invalid value and fails its type check. With all three keys
        // present, a size of exactly 3 also proves that there is no fourth, unknown one.
        if (entry.size() != 3 || attributes.typeId() != QMetaType::QVariantMap || label.typeId() != QMetaType::QString
            || secret.typeId() != QMetaType::QByteArray) {
            *why = where + QStringLiteral("not an attributes dictionary, a label string and secret data");
            return false;
        }
        SecretStore::Item item;
        const QVariantMap attributeMap = attributes.toMap();
        for (auto it = attributeMap.cbegin(); it != attributeMap.cend(); ++it) {
            if (it.value().typeId() != QMetaType::QString) {
                *why = where + QStringLiteral("attribute \"%1\" is not a string").arg(it.key());
                return false;
            }
            item.attributes.insert(it.key(), it.value().toString());
        }
        // An item without attributes could not be told apart from others or found by any
        // attribute.
        if (item.attributes.isEmpty()) {
            *why = where + QStringLiteral("no attributes");
            return false;
        }
        item.label = label.toString();
        item.secret = secret.toByteArray();
        // Items are appended as they are parsed, so a fault in item 2 leaves items 0 and 1 in the
        // list; readItems clears it then.
        items->append(item);
    }
    return true;
}

// The reverse of parseItems: the value types put in here must stay the ones it checks for, such as
// the 64-bit version number, or the store could not read its own file.
QVariant toPropertyList(const QList<SecretStore::Item> &items)
{
    QVariantList entries;
    entries.reserve(items.size());
    for (const SecretStore::Item &item : items) {
        QVariantMap attributes;
        for (auto it = item.attributes.cbegin(); it != item.attributes.cend(); ++it)
            attributes.insert(it.key(), it.value());
        entries.append(QVariantMap{{kAttributesKey, attributes}, {kLabelKey, item.label}, {kSecretKey, item.secret}});
    }
    return QVariantMap{{kVersionKey, kFormatVersion}, {kItemsKey, entries}};
}

} // namespace

FileSecretStore::FileSecretStore(const QString &path)
    : m_path(path)
{
}

QString FileSecretStore::backendName() const
{
    return QStringLiteral("file");
}

// A file that does not exist counts as an empty store and succeeds. On every failure the list is
// left empty, so no caller sees part of a file.
bool FileSecretStore::readItems(QList<Item> *items, QString *error) const
{
    items->clear();
    const QByteArray native = QFile::encodeName(m_path);
    struct stat st {};
    // lstat looks at a link itself, so a symbolic link, even a dangling one, is refused below as
    // not a regular file instead of being followed or taken as missing.
    if (::lstat(native.constData(), &st) != 0) {
        if (errno == ENOENT)
            return true; // nothing stored yet
        return SecretStore::fail(error, QStringLiteral("cannot read the secrets file %1: %2").arg(m_path, systemError()));
    }
    const QString leftAlone = QStringLiteral("the secrets file %1 is not one this program can use (%2); it is left as it is");
    if (!S_ISREG(st.st_mode))
        return SecretStore::fail(error, leftAlone.arg(m_path, QStringLiteral("not a regular file")));
    if (st.st_size > kMaxFileBytes)
        return SecretStore::fail(error, leftAlone.arg(m_path, QStringLiteral("%1 bytes, too large").arg(st.st_size)));
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly))
        return SecretStore::fail(error, QStringLiteral("cannot read the secrets file %1: %2").arg(m_path, file.errorString()));
    // The file may have grown since its size was checked. Asking for one byte over the limit shows
    // that without reading the rest.
    const QByteArray data = file.read(kMaxFileBytes + 1);
    if (data.size() > kMaxFileBytes)
        return SecretStore::fail(error, leftAlone.arg(m_path, QStringLiteral("too large")));
    PropertyListLimits limits;
    limits.maxBytes = kMaxFileBytes;
    limits.maxElements = 1'000'000;
    QString why;
    const QVariant root = PropertyList::fromData(data, &why, limits);
    if (!root.isValid() || !parseItems(root, items, &why)) {
        items->clear();
        return SecretStore::fail(error, leftAlone.arg(m_path, why));
    }
    return true;
}

// `edit` runs before modify returns, so it may capture the caller's variables by reference. When
// it returns false, nothing is written and the file stays as it was.
bool FileSecretStore::modify(const std::function<bool(QList<Item> &, QString *)> &edit, QString *error)
{
    QString why;
    if (!Places::makePrivateDir(QFileInfo(m_path).absolutePath(), &why))
        return SecretStore::fail(error, QStringLiteral("cannot keep secrets in %1: %2").arg(m_path, why));
    // Held until modify returns, so reading, editing and writing form one step for other processes
    // using this lock; reading before taking it could lose a change written in between. It is a
    // separate file because each write replaces the secrets file, and a lock on the replaced file
    // would not hold back a process that opens the new one.
    FileLock lock;
    if (!lock.acquire(m_path + QStringLiteral(".lock"), error))
        return false;
    QList<Item> items;
    if (!readItems(&items, error))
        return false;
    if (!edit(items, error))
        return false;
    const QByteArray xml = PropertyList::toXml(toPropertyList(items), &why);
    // Even with no items left there is a dictionary to write, so empty output can only mean that
    // the conversion failed. Removing the last item therefore leaves a file with an empty list.
    if (xml.isEmpty())
        return SecretStore::fail(error, QStringLiteral("cannot write the secrets file %1: %2").arg(m_path, why));
    // The new file is made with mode 0600 whatever the old one had.
    return AtomicFile::write(m_path, xml, error, 0600);
}

std::optional<SecretStore::Item> FileSecretStore::findItem(const Attributes &match, QString *error)
{
    if (!checkMatch(match, error))
        return std::nullopt;
    // Writes replace the file in one rename, so a read without the lock sees
    // either the old items or the new ones.
    QList<Item> items;
    if (!readItems(&items, error))
        return std::nullopt;
    // When several items match, the first in file order wins. An empty result stands both for no
    // match and for a failure.
    for (const Item &item : std::as_const(items)) {
        if (matches(item.attributes, match))
            return item;
    }
    return std::nullopt;
}

bool FileSecretStore::storeItem(const Item &item, QString *error)
{
    if (!checkItem(item, error))
        return false;
    return modify(
        [&item](QList<Item> &items, QString *) {
            // Here the whole attribute sets must be equal, unlike in matches: storing {a=1} leaves
            // an item {a=1, b=2} alone and adds a second one. An equal item keeps its place in the
            // list but takes the new label and secret.
            for (Item &existing : items) {
                if (existing.attributes == item.attributes) {
                    existing = item;
                    return true;
                }
            }
            items.append(item);
            return true;
        },
        error);
}

bool FileSecretStore::replaceItem(const Attributes &match, const Item &item, QString *error)
{
    if (!checkMatch(match, error) || !checkItem(item, error))
        return false;
    return modify(
        [this, &match, &item](QList<Item> &items, QString *error) {
            // Only the first matching item is replaced, and finding none is an error: unlike
            // storeItem, this never adds an item.
            qsizetype target = -1;
            for (qsizetype i = 0; i < items.size() && target < 0; ++i) {
                if (matches(items[i].attributes, match))
                    target = i;
            }
            if (target < 0)
                return SecretStore::fail(error, QStringLiteral("no secret in %1 matches the attributes to replace").arg(m_path));
            items[target] = item;
            // Attributes name one item: another that already had the new ones
            // is replaced by this one, as storeItem would.
            for (qsizetype i = items.size() - 1; i >= 0; --i) {
                // Going from the end down, a removal shifts only entries already checked, so
                // `target` stays valid for the indexes still to come. With target 2 and a
                // duplicate at 0, the new item moves to index 1 only after index 1 was checked.
                if (i != target && items[i].attributes == item.attributes)
                    items.removeAt(i);
            }
            return true;
        },
        error);
}

// Having nothing to remove counts as success.
bool FileSecretStore::removeItems(const Attributes &match, QString *error)
{
    if (!checkMatch(match, error))
        return false;
    const auto anyMatch = [&match](const QList<Item> &items) {
        return std::any_of(items.cbegin(), items.cend(), [&match](const Item &item) { return matches(item.attributes, match); });
    };
    // Nothing to remove needs no lock, and creates no file.
    QList<Item> current;
    if (!readItems(&current, error))
        return false;
    if (!anyMatch(current))
        return true;
    // The list read above only decides whether there is work to do. modify reads the file again
    // under the lock, so the removal applies to the current items, including any change made in
    // the meantime.
    return modify(
        [&match](QList<Item> &items, QString *) {
            items.removeIf([&match](const Item &item) { return matches(item.attributes, match); });
            return true;
        },
        error);
}

// The store has no locked state, so this and unlock just report success. Neither has to do with
// the file lock that modify takes.
bool FileSecretStore::lock(QString *)
{
    return true;
}

bool FileSecretStore::unlock(QString *)
{
    return true;
}
