#include "datalayer/QGPersistentPropertiesStore.h"

#include "foundation/QCLogger.h"
#include "foundation/QCNumberExtensions.h"
#include "platform/PropertyList.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <algorithm>
#include <utility>
#include <vector>

namespace {

// The value as property-list types only: what a property list cannot hold (a
// type it has no form for, a date past the year 9999, text with a NUL) is left
// out and counted, so one odd value costs only itself, never the whole save.
QVariant propertyListValue(const QVariant &value, int *dropped)
{
    if (!PropertyList::canHold(value)) {
        ++*dropped;
        return {};
    }
    if (QCNumberExtensions::isNumber(value))
        return value;
    switch (value.typeId()) {
    case QMetaType::Bool:
    case QMetaType::QString:
    case QMetaType::QByteArray:
    case QMetaType::QDateTime:
        return value;
    case QMetaType::QStringList: {
        QStringList out;
        for (const QString &item : value.toStringList()) {
            if (PropertyList::canHold(item))
                out.append(item);
            else
                ++*dropped;
        }
        return out;
    }
    case QMetaType::QVariantList: {
        QVariantList out;
        for (const QVariant &item : value.toList()) {
            const QVariant kept = propertyListValue(item, dropped);
            if (kept.isValid())
                out.append(kept);
        }
        return out;
    }
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash: {
        QVariantMap out;
        const QVariantMap map = value.toMap();
        for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
            if (!PropertyList::canHoldKey(it.key())) {
                ++*dropped;
                continue;
            }
            const QVariant kept = propertyListValue(it.value(), dropped);
            if (kept.isValid())
                out.insert(it.key(), kept);
        }
        return out;
    }
    default:
        ++*dropped;
        return {};
    }
}

} // namespace

// The store as it was when a save began: each document's identifier and its
// dictionary's entries, shared with the dictionary until either changes.
struct QGPersistentPropertiesStore::Snapshot {
    // A document's identifier and its values.
    using Dictionary = std::pair<QString, QList<QGPropertyDictionary::Entry>>;
    std::vector<Dictionary> dictionaries;
    QGPropertyDictionary::ChangeCounter counter;
    quint64 changes = 0;
};

// One background write: what it writes, and how it ended (read once its thread is over).
struct QGPersistentPropertiesStore::Write {
    QString path;
    std::shared_ptr<Snapshot> snapshot;
    bool ok = false;
    QString error;
};

QGPersistentPropertiesStore::QGPersistentPropertiesStore(QObject *parent)
    : QObject(parent)
{
    resetChangeCounter();
}

QGPersistentPropertiesStore::~QGPersistentPropertiesStore()
{
    m_pendingSavePath.clear();
    waitForBackgroundSave();
}

void QGPersistentPropertiesStore::resetChangeCounter()
{
    m_changes = std::make_shared<quint64>(0);
    m_savedChanges = 0;
}

void QGPersistentPropertiesStore::unload()
{
    waitForBackgroundSave();
    m_dictionaries.clear();
    m_loaded = false;
    resetChangeCounter();
}

void QGPersistentPropertiesStore::makeEmpty()
{
    waitForBackgroundSave();
    m_dictionaries.clear();
    m_loaded = true;
    resetChangeCounter();
    // An empty store that no file holds yet.
    countChange();
}

void QGPersistentPropertiesStore::loadFromFile(const QString &path)
{
    // The file as the write in progress leaves it.
    waitForBackgroundSave();
    adopt(readFile(path), path);
}

QGPersistentPropertiesStore::Read QGPersistentPropertiesStore::readFile(const QString &path)
{
    Read read;
    if (path.isEmpty() || !QFileInfo::exists(path))
        return read;
    read.exists = true;
    const QVariant root = PropertyList::readFile(path, &read.error);
    if (root.typeId() != QMetaType::QVariantMap) {
        if (read.error.isEmpty())
            read.error = QStringLiteral("the file does not hold a dictionary");
        return read;
    }
    read.readable = true;
    const QVariantMap map = root.toMap();
    read.dictionaries.reserve(map.size());
    for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
        if (it.key().isEmpty() || it.value().typeId() != QMetaType::QVariantMap) {
            read.skipped.append(it.key());
            continue;
        }
        read.dictionaries.insert(it.key(), QGPropertyDictionaryPtr::create(it.value().toMap()));
    }
    return read;
}

void QGPersistentPropertiesStore::adopt(Read read, const QString &path)
{
    makeEmpty();
    if (!read.exists)
        return;
    if (!read.readable) {
        const QString aside = path + QStringLiteral(".damaged");
        QFile::remove(aside);
        const bool kept = QFile::rename(path, aside);
        QCLOG(2, QStringLiteral("Persistent properties at %1 could not be read (%2); %3")
                     .arg(path, read.error, kept ? QStringLiteral("kept as ") + aside : QStringLiteral("the file could not be kept aside")));
        return;
    }
    for (const QString &key : std::as_const(read.skipped))
        QCLOG(2, QStringLiteral("Skipping persistent properties of \"%1\": not a dictionary").arg(key));
    m_dictionaries = std::move(read.dictionaries);
    for (const QGPropertyDictionaryPtr &dictionary : std::as_const(m_dictionaries))
        dictionary->setChangeCounter(m_changes);
    // The file holds the store as it is now, unless something in it was left out.
    if (read.skipped.isEmpty())
        m_savedChanges = *m_changes;
}

std::shared_ptr<QGPersistentPropertiesStore::Snapshot> QGPersistentPropertiesStore::snapshot() const
{
    auto out = std::make_shared<Snapshot>();
    out->dictionaries.reserve(size_t(m_dictionaries.size()));
    for (auto it = m_dictionaries.constBegin(); it != m_dictionaries.constEnd(); ++it)
        out->dictionaries.emplace_back(it.key(), it.value()->entries());
    out->counter = m_changes;
    out->changes = *m_changes;
    return out;
}

bool QGPersistentPropertiesStore::writeSnapshot(const QString &path, const Snapshot &snapshot, QString *error)
{
    if (path.isEmpty()) {
        if (error)
            *error = QStringLiteral("no path");
        return false;
    }
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        if (error)
            *error = QStringLiteral("cannot create the folder of %1").arg(path);
        return false;
    }
    // Written one document at a time, in the order of the file's keys, each
    // value passed through propertyListValue() as it goes: the whole tree of a
    // hundred thousand documents would take tens of megabytes for the length
    // of the save, and the allocator would keep much of it afterwards.
    std::vector<const Snapshot::Dictionary *> order;
    order.reserve(snapshot.dictionaries.size());
    for (const Snapshot::Dictionary &dictionary : snapshot.dictionaries)
        order.push_back(&dictionary);
    std::sort(order.begin(), order.end(), [](const Snapshot::Dictionary *a, const Snapshot::Dictionary *b) { return a->first < b->first; });
    int dropped = 0;
    const auto source = [&order, &dropped](const PropertyList::DictionaryVisit &visit) {
        dropped = 0;
        for (const Snapshot::Dictionary *dictionary : order) {
            const auto &[resourceID, entries] = *dictionary;
            if (!PropertyList::canHoldKey(resourceID)) {
                ++dropped;
                continue;
            }
            QVariantMap values;
            for (const auto &[entryKey, value] : entries) {
                const QString &key = entryKey.text();
                if (!PropertyList::canHoldKey(key)) {
                    ++dropped;
                    continue;
                }
                QVariant kept = propertyListValue(value, &dropped);
                if (kept.isValid())
                    values.insert(values.cend(), key, std::move(kept));
            }
            if (!visit(resourceID, values))
                return;
        }
    };
    const bool written = PropertyList::writeDictionaryFile(path, source, error);
    if (dropped > 0)
        QCLOG(2, QStringLiteral("%1 persistent values that a property list cannot hold are not saved").arg(dropped));
    return written;
}

bool QGPersistentPropertiesStore::saveToFile(const QString &path, QString *error)
{
    waitForBackgroundSave();
    const std::shared_ptr<Snapshot> state = snapshot();
    QString why;
    const bool ok = writeSnapshot(path, *state, &why);
    if (ok && state->counter == m_changes)
        m_savedChanges = state->changes;
    if (!ok && error)
        *error = why;
    emit saveFinished(path, ok, why);
    return ok;
}

bool QGPersistentPropertiesStore::saveInBackground(const QString &path)
{
    if (!m_loaded || path.isEmpty())
        return false;
    if (m_writer) {
        // Made once the write in progress is over, from the store as it is then.
        m_pendingSavePath = path;
        return true;
    }
    if (!hasUnsavedChanges())
        return false;
    auto write = std::make_shared<Write>();
    write->path = path;
    write->snapshot = snapshot();
    m_write = write;
    m_writer = QThread::create([write] {
        write->ok = writeSnapshot(write->path, *write->snapshot, &write->error);
        // The snapshot's values go with the thread that built the file. What
        // building it took stays with the allocator for the next save: giving
        // it back every time would hold the main thread's allocations while
        // the whole heap is walked.
        write->snapshot->dictionaries = {};
    });
    m_writer->setObjectName(QStringLiteral("Persistent properties writer"));
    connect(m_writer, &QThread::finished, this, [this, write] { finishWrite(write); });
    m_writer->start(QThread::LowPriority);
    return true;
}

void QGPersistentPropertiesStore::waitForBackgroundSave()
{
    while (m_write)
        finishWrite(m_write);
}

void QGPersistentPropertiesStore::finishWrite(std::shared_ptr<Write> write)
{
    // Told already (a wait came before the thread's end was heard).
    if (!write || write != m_write)
        return;
    m_writer->wait();
    delete m_writer;
    m_writer = nullptr;
    m_write.reset();
    if (write->ok) {
        if (write->snapshot->counter == m_changes)
            m_savedChanges = write->snapshot->changes;
    } else {
        QCLOG(2, QStringLiteral("Error occurred while saving persistent properties: %1").arg(write->error));
    }
    emit saveFinished(write->path, write->ok, write->error);
    const QString next = std::exchange(m_pendingSavePath, QString());
    if (!next.isEmpty())
        saveInBackground(next);
}

QGPropertyDictionaryPtr QGPersistentPropertiesStore::dictionaryForResourceID(const QString &resourceID, bool create)
{
    if (!m_loaded || resourceID.isEmpty())
        return {};
    auto it = m_dictionaries.constFind(resourceID);
    if (it != m_dictionaries.constEnd())
        return *it;
    if (!create)
        return {};
    auto dictionary = QGPropertyDictionaryPtr::create();
    dictionary->setChangeCounter(m_changes);
    m_dictionaries.insert(resourceID, dictionary);
    countChange();
    return dictionary;
}

void QGPersistentPropertiesStore::setDictionary(const QString &resourceID, const QVariantMap &values)
{
    if (resourceID.isEmpty())
        return;
    if (!m_loaded)
        makeEmpty();
    auto dictionary = QGPropertyDictionaryPtr::create(values);
    dictionary->setChangeCounter(m_changes);
    m_dictionaries.insert(resourceID, dictionary);
    countChange();
}

void QGPersistentPropertiesStore::removeDictionary(const QString &resourceID)
{
    if (m_dictionaries.remove(resourceID))
        countChange();
}

QVariantMap QGPersistentPropertiesStore::toVariantMap() const
{
    QVariantMap out;
    for (auto it = m_dictionaries.constBegin(); it != m_dictionaries.constEnd(); ++it)
        out.insert(it.key(), it.value()->toVariantMap());
    return out;
}
