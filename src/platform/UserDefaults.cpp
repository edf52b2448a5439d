/*
 * Answers typed settings from a property list file, with registered defaults behind it. Each read
 * goes through lookup(), which first lets reloadIfChanged() compare the file's mark with the last
 * one seen and read it again only if they differ. setValue() writes the whole map back, notes the
 * new mark and then signals. The generation count moves whenever the answers may have changed, and
 * a recursive mutex in each instance guards its state.
 */
#include "platform/UserDefaults.h"

#include "platform/Places.h"
#include "platform/PropertyList.h"

#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QPointer>

#include <memory>

#include <sys/stat.h>

namespace {

QString g_standardDomain = QString::fromLatin1(UserDefaults::ApplicationDomain);
std::map<QString, UserDefaults *> *g_domains = nullptr;

// Text is tried as a whole number first, then as a decimal cut toward zero: " 42 " gives 42, "3.7"
// gives 3, and "abc" gives 0.
qint64 toInteger(const QVariant &v)
{
    if (v.typeId() == QMetaType::QString) {
        bool ok = false;
        const qint64 n = v.toString().trimmed().toLongLong(&ok);
        return ok ? n : static_cast<qint64>(v.toString().trimmed().toDouble());
    }
    return v.toLongLong();
}

} // namespace

UserDefaults::UserDefaults(const QString &domain)
    : m_domain(domain)
{
}

UserDefaults &UserDefaults::standard()
{
    return forDomain(g_standardDomain);
}

void UserDefaults::setStandardDomain(const QString &domain)
{
    // Affects later calls of standard(); a reference already taken stays with its old domain.
    g_standardDomain = domain;
}

UserDefaults &UserDefaults::forDomain(const QString &domain)
{
    if (!g_domains)
        g_domains = new std::map<QString, UserDefaults *>;
    auto it = g_domains->find(domain);
    if (it == g_domains->end())
        it = g_domains->emplace(domain, new UserDefaults(domain)).first;
    // The map owns the instance, and the reference holds until resetAll().
    return *it->second;
}

void UserDefaults::resetAll()
{
    if (g_domains) {
        // Deletes the instances themselves, so no reference or pointer from forDomain() or
        // standard() may be used afterwards.
        for (auto &[name, defaults] : *g_domains)
            delete defaults;
        g_domains->clear();
    }
    g_standardDomain = QString::fromLatin1(ApplicationDomain);
}

QString UserDefaults::filePath() const
{
    return Places::defaultsFile(m_domain);
}

namespace {
// The file's modification time in nanoseconds, inode and size; false when it cannot be looked at.
bool defaultsFileMark(const QString &path, qint64 *stamp, quint64 *inode, qint64 *size)
{
    struct stat status;
    // On failure the outputs stay untouched, which matters to setValue(), as it passes the member
    // fields directly.
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return false;
    *stamp = qint64(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
    *inode = quint64(status.st_ino);
    *size = qint64(status.st_size);
    return true;
}
} // namespace

void UserDefaults::reloadIfChanged() const
{
    // Callers such as lookup() already hold this mutex; it has to be recursive for that.
    QMutexLocker lock(&m_mutex);
    // Asked on every lookup: one stat, no more, while the file stays as it was.
    const QString path = filePath();
    qint64 stamp = 0;
    quint64 inode = 0;
    qint64 size = 0;
    if (!defaultsFileMark(path, &stamp, &inode, &size)) {
        // A damaged file someone removed is no longer anything to keep aside.
        if (m_fileDamaged) {
            m_fileDamaged = false;
            m_lastError.clear();
        }
        // Size -1 records that the missing file was already dealt with, so the generation moves
        // once and not on every lookup while it is gone.
        if (m_fileSize != -1) {
            m_persistent.clear();
            ++m_generation;
            m_fileSize = -1;
            m_fileStamp = 0;
            m_fileInode = 0;
        }
        return;
    }
    if (stamp == m_fileStamp && inode == m_fileInode && size == m_fileSize)
        return;
    // The mark is noted before reading. A damaged file is thus not parsed again on every lookup,
    // and a change made after the stat shows up as a new mark next time.
    m_fileStamp = stamp;
    m_fileInode = inode;
    m_fileSize = size;
    QString error;
    const QVariant root = PropertyList::readFile(path, &error);
    if (!root.isValid() || root.typeId() != QMetaType::QVariantMap) {
        m_lastError = root.isValid() ? QStringLiteral("%1: top level is not a dictionary").arg(path) : error;
        m_fileDamaged = true;
        m_persistent.clear();
        ++m_generation;
        return;
    }
    m_lastError.clear();
    m_fileDamaged = false;
    m_persistent = root.toMap();
    ++m_generation;
}

void UserDefaults::synchronize()
{
    QMutexLocker lock(&m_mutex);
    // No real file has a negative size, so the comparison in reloadIfChanged() can't match.
    m_fileSize = -2; // force a re-read
    reloadIfChanged();
}

QString UserDefaults::lastError() const
{
    QMutexLocker lock(&m_mutex);
    return m_lastError;
}

void UserDefaults::registerDefaults(const QVariantMap &defaults)
{
    QMutexLocker lock(&m_mutex);
    // Merges into what was registered before: a key given again takes the new value, and the
    // others stay.
    for (auto it = defaults.cbegin(); it != defaults.cend(); ++it)
        m_registered.insert(it.key(), it.value());
    ++m_generation;
}

QVariant UserDefaults::lookup(const QString &key) const
{
    QMutexLocker lock(&m_mutex);
    reloadIfChanged();
    // The file's value wins over the registered one. With neither, the result is an invalid
    // QVariant, which the typed readers turn into 0, false or empty.
    auto it = m_persistent.constFind(key);
    if (it != m_persistent.cend())
        return it.value();
    return m_registered.value(key);
}

bool UserDefaults::hasPersistentValue(const QString &key) const
{
    QMutexLocker lock(&m_mutex);
    reloadIfChanged();
    return m_persistent.contains(key);
}

QVariant UserDefaults::objectForKey(const QString &key) const { return lookup(key); }

bool UserDefaults::boolForKey(const QString &key) const
{
    return boolValue(lookup(key));
}

// For text, "yes" and "true" count in any case, as does a whole number other than zero: "YES" and
// "2" are true, while "no", "0" and "1.5" are false.
bool UserDefaults::boolValue(const QVariant &v)
{
    if (v.typeId() == QMetaType::QString) {
        const QString s = v.toString().trimmed().toLower();
        return s == QLatin1String("yes") || s == QLatin1String("true") || s.toLongLong() != 0;
    }
    return v.toBool();
}

qint64 UserDefaults::integerForKey(const QString &key) const { return toInteger(lookup(key)); }

double UserDefaults::doubleForKey(const QString &key) const { return lookup(key).toDouble(); }

QString UserDefaults::stringForKey(const QString &key) const
{
    return stringValue(lookup(key));
}

// Only text, booleans and numbers become text, so true gives "true" and 5 gives "5". A date, list
// or dictionary gives an empty string.
QString UserDefaults::stringValue(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::QString:
        return v.toString();
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Double:
        return v.toString();
    default:
        return {};
    }
}

QDateTime UserDefaults::dateForKey(const QString &key) const
{
    const QVariant v = lookup(key);
    return v.typeId() == QMetaType::QDateTime ? v.toDateTime() : QDateTime();
}

QVariantList UserDefaults::arrayForKey(const QString &key) const
{
    const QVariant v = lookup(key);
    // A list made in memory may be a QStringList, so both types are accepted; a single value is
    // not wrapped into a list.
    return v.typeId() == QMetaType::QVariantList || v.typeId() == QMetaType::QStringList ? v.toList() : QVariantList();
}

QVariantMap UserDefaults::dictionaryForKey(const QString &key) const
{
    const QVariant v = lookup(key);
    return v.typeId() == QMetaType::QVariantMap ? v.toMap() : QVariantMap();
}

bool UserDefaults::setValue(const QString &key, const QVariant &value)
{
    bool ok = true;
    {
        QMutexLocker lock(&m_mutex);
        // Starts from the file as it is now, so that keys another process saved are carried into
        // the new file.
        reloadIfChanged();
        // Changes go into a copy, so a failed write leaves the answers in memory as they were.
        QVariantMap next = m_persistent;
        if (value.isValid())
            next.insert(key, value);
        else
            next.remove(key);
        // A damaged file is kept aside rather than silently replaced.
        if (m_fileDamaged && QFileInfo::exists(filePath())) {
            const QString aside = filePath() + QStringLiteral(".damaged");
            // QFile::rename() refuses a target that exists, so an earlier file of that name has to
            // go first.
            QFile::remove(aside);
            if (!QFile::rename(filePath(), aside)) {
                m_lastError = QStringLiteral("cannot keep the damaged %1 aside; nothing written").arg(filePath());
                return false;
            }
            m_fileDamaged = false;
        }
        QString error;
        if (!PropertyList::writeFile(filePath(), next, &error)) {
            m_lastError = error;
            ok = false;
        } else {
            m_lastError.clear();
            m_persistent = next;
            ++m_generation;
            // Notes the mark of our own write, so the next lookup doesn't read it back. If the
            // stat fails, -2 makes that lookup read the file.
            if (!defaultsFileMark(filePath(), &m_fileStamp, &m_fileInode, &m_fileSize))
                m_fileSize = -2;
        }
    }
    // The signal goes out after the block has released its lock, and only for a value that was
    // saved.
    if (ok)
        emit changed(key);
    return ok;
}
