/*
 * Keeps the file and folder records of one side and finds them by identity, by path, by parent
 * path and in order of entry. Each held record has one key in a key store; the order list, path
 * table and identity map point at that key, while the parent table shares the record itself. File
 * changes note the old totals, go through insertFile() or takeFile(), and then let
 * announceFileTables() emit signals once the tables agree again. Folders take a parallel route
 * without totals or signals. Records are accepted only between start() and stop(), and scanning
 * and file operations are left to overrides.
 */
#include "sync/QCSyncProvider.h"

#include "platform/Operation.h"
#include "sync/QCPathUtils.h"
#include "sync/QCSyncFile.h"

#include <QTimer>

#include <algorithm>
#include <utility>

QCSyncProvider::QCSyncProvider(QObject *parent)
    : QObject(parent)
{
    // Inside a constructor no override can run, so a subclass that extends start() has to call its
    // own version.
    QCSyncProvider::start();
}

QCSyncProvider::~QCSyncProvider()
{
    // The subclass part is already destroyed here, so any cleanup in an overridden stop() must
    // have run before this point.
    QCSyncProvider::stop();
}

void QCSyncProvider::start()
{
    // The totals are read before clearing so that the announcement can tell whether they moved; on
    // a restart with 3 files held, the count goes from 3 to 0 and is signalled.
    const quint32 oldCount = m_filesCount;
    const quint64 oldSize = m_totalFilesSize;
    clearTables();
    m_started = true;

    // Calling start() twice in a row must not leave two timers firing.
    delete m_scheduledScansTimer;
    m_scheduledScansTimer = new QTimer(this);
    // Seconds become whole milliseconds, with 0.5 added so that the cast rounds instead of
    // truncating: 0.0015 s gives 2 ms, not 1.
    m_scheduledScansTimer->setInterval(static_cast<int>(m_scheduledScansInterval * 1000.0 + 0.5));
    QTimer *timer = m_scheduledScansTimer;
    // The virtual call is resolved when the timer fires, so an override is reached even though the
    // connection is first made while the base is being constructed.
    connect(timer, &QTimer::timeout, this, [this, timer] { scheduledScansTimer(timer); });
    timer->start();
    announceFileTables(oldCount, oldSize);
}

void QCSyncProvider::stop()
{
    // Cancelling comes before clearTables(), which empties this very list.
    for (const auto &operation : std::as_const(m_runningScanOperations))
        operation->cancel();
    delete m_scheduledScansTimer;
    m_scheduledScansTimer = nullptr;

    const quint32 oldCount = m_filesCount;
    const quint64 oldSize = m_totalFilesSize;
    clearTables();
    m_started = false;
    announceFileTables(oldCount, oldSize);
}

void QCSyncProvider::clearTables()
{
    m_fileOrder.clear();
    m_folderOrder.clear();
    m_filesDictionary = Table();
    m_foldersDictionary = Table();
    m_fileKeys.clear();
    m_folderKeys.clear();
    // The stores go after the order lists, path tables and key maps, since those hold raw pointers
    // into the stores' blocks. Clearing also gives a store a new id, which is how an EntryCursor
    // kept from before is recognised as stale.
    m_fileKeyStore.clear();
    m_folderKeyStore.clear();
    m_filesCount = 0;
    m_totalFilesSize = 0;
    m_scheduledShallowScans.clear();
    m_scheduledDeepScans.clear();
    m_runningShallowScans.clear();
    m_runningDeepScans.clear();
    m_runningScanOperations.clear();
}

QString QCSyncProvider::relativePathOfFile(const QCSyncFilePtr &file) const
{
    const auto found = m_fileKeys.constFind(file.get());
    return found == m_fileKeys.cend() ? QString() : (*found)->path;
}

QCSyncFilePtr QCSyncProvider::fileWithRelativePath(const QString &path) const
{
    return fileWithRelativePath(QCHashedPath(path));
}

QCSyncFilePtr QCSyncProvider::fileWithRelativePath(const QCHashedPath &path) const
{
    const Key *key = m_filesDictionary.byPath.value(path);
    return key ? key->record : QCSyncFilePtr();
}

// Both results point into the record's key. Dropping the key empties it and lets its place be
// reused, so neither pointer may be kept across a removal. When nothing is found, heldPath is left
// as it was.
const QCSyncFilePtr *QCSyncProvider::lentFileWithRelativePath(const QCHashedPath &path, const QString **heldPath) const
{
    const Key *key = m_filesDictionary.byPath.value(path);
    if (!key)
        return nullptr;
    *heldPath = &key->path;
    return &key->record;
}

QCSyncFilePtr QCSyncProvider::folderWithRelativePath(const QString &path) const
{
    const Key *key = m_foldersDictionary.byPath.value(QCHashedPath(path));
    return key ? key->record : QCSyncFilePtr();
}

QList<QCSyncFilePtr> QCSyncProvider::filesWithParentPath(const QString &parentPath) const
{
    const auto inner = m_filesDictionary.byParent.constFind(parentPath);
    return inner == m_filesDictionary.byParent.cend() ? QList<QCSyncFilePtr>() : inner->values();
}

QList<QCSyncFilePtr> QCSyncProvider::foldersWithParentPath(const QString &parentPath) const
{
    const auto inner = m_foldersDictionary.byParent.constFind(parentPath);
    return inner == m_foldersDictionary.byParent.cend() ? QList<QCSyncFilePtr>() : inner->values();
}

QCSyncFileClass QCSyncProvider::syncFileClass() const
{
    return &QCSyncFile::file;
}

// Up to the point where the table takes over, records come in the order they were inserted; after
// that they come in hash order, so callers that need an order must sort.
QList<QCSyncFilePtr> QCSyncProvider::Children::values() const
{
    if (m_one)
        return {m_one};
    if (!m_more)
        return {};
    return m_more->many.isEmpty() ? m_more->few : m_more->many.values();
}

// Storage grows from the single record to the list to the table. Inserting a record already held
// never makes a second entry.
void QCSyncProvider::Children::insert(const QCSyncFilePtr &record)
{
    if (!m_more) {
        if (!m_one || m_one.get() == record.get()) {
            m_one = record;
            return;
        }
        // A second record: the list takes over.
        More &more = m_more.toChange();
        more.few.reserve(2);
        // Emptying m_one is what sends values() and remove() on to m_more from now on.
        more.few.append(std::exchange(m_one, QCSyncFilePtr()));
        more.few.append(record);
        return;
    }
    QList<QCSyncFilePtr> &few = m_more->few;
    QHash<const void *, QCSyncFilePtr> &many = m_more->many;
    // A table emptied by removals fails this test, and the next record starts again in the list.
    if (!many.isEmpty()) {
        many.insert(record.get(), record);
        return;
    }
    for (QCSyncFilePtr &held : few) {
        if (held.get() == record.get()) {
            held = record;
            return;
        }
    }
    // With kMostFew at 16, the sixteenth record still fits the list; the seventeenth moves all of
    // them into the table.
    if (few.size() < kMostFew) {
        few.append(record);
        return;
    }
    many.reserve(few.size() + 1);
    for (const QCSyncFilePtr &held : std::as_const(few))
        many.insert(held.get(), held);
    many.insert(record.get(), record);
    // Only one of the two containers may hold records, since values() and remove() look in just
    // one of them.
    few = {};
}

void QCSyncProvider::Children::remove(const void *record)
{
    if (m_one) {
        if (m_one.get() == record)
            m_one.reset();
        return;
    }
    if (!m_more)
        return;
    if (!m_more->many.isEmpty())
        m_more->many.remove(record);
    else
        m_more->few.removeIf([record](const QCSyncFilePtr &held) { return held.get() == record; });
}

void QCSyncProvider::Order::append(Key *key)
{
    key->order = static_cast<qsizetype>(m_keys.size());
    m_keys.push_back(key);
    ++m_count;
}

// Leaves a hole instead of shifting the later keys, whose stored places therefore stay right.
void QCSyncProvider::Order::remove(Key *key)
{
    const auto at = static_cast<size_t>(key->order);
    // A key that is not at its noted place in this list, or has already left it, is ignored.
    if (key->order < 0 || at >= m_keys.size() || m_keys[at] != key)
        return;
    m_keys[at] = nullptr;
    key->order = -1;
    --m_count;
    // Closing holes costs a pass over the list, so it waits until they outnumber the keys: 100
    // slots with 50 keys stay as they are, with 49 they are closed. Lists of 64 slots or fewer are
    // left alone.
    if (m_keys.size() <= 64 || static_cast<qsizetype>(m_keys.size()) <= 2 * m_count)
        return;
    std::erase(m_keys, nullptr);
    // Every key must learn its new place; with an old one, a later remove() would miss it and
    // leave a pointer to a dropped key.
    for (size_t i = 0; i < m_keys.size(); ++i)
        m_keys[i]->order = static_cast<qsizetype>(i);
}

void QCSyncProvider::Order::clear()
{
    // Swapping with an empty vector gives the memory back, which clear() alone need not do.
    std::vector<Key *>().swap(m_keys);
    m_count = 0;
}

QList<QCSyncFilePtr> QCSyncProvider::Order::records() const
{
    QList<QCSyncFilePtr> out;
    out.reserve(m_count);
    forEach([&out](const QCSyncFilePtr &record) { out.append(record); });
    return out;
}

// Enters the record without signalling and answers whether the tables changed, so that callers can
// announce a whole batch once.
bool QCSyncProvider::insertFile(const QCSyncFilePtr &file)
{
    // Identity decides here: a held record whose path has since changed is still refused and stays
    // under its old path.
    if (!m_started || !file || m_fileKeys.contains(file.get()))
        return false;
    const QString path = file->path();
    const QString parentPath = file->parentPath();
    if (path.isEmpty() || parentPath.isEmpty())
        return false;
    const QCHashedPath hashedPath(path);
    if (const Key *other = m_filesDictionary.byPath.value(hashedPath)) {
        // This copy is needed because takeFile() empties the key that other->record lives in, and
        // a reference to it would turn null halfway through.
        const QCSyncFilePtr held = other->record;
        takeFile(held);
    }
    // The size is stored in the key so that takeFile() subtracts the same amount later. Replacing
    // a 100-byte record with a 40-byte one takes a total of 500 to 400, then 440.
    const qint64 size = file->fileSize();
    Key *key = m_fileKeyStore.make(Key{path, file, parentPath, size, hashedPath.hash()});
    m_fileOrder.append(key);
    m_filesDictionary.byPath.insert(key->hash, key);
    m_filesDictionary.byParent[parentPath].insert(file);
    m_fileKeys.insert(file.get(), key);
    m_filesCount += 1;
    m_totalFilesSize += static_cast<quint64>(std::max<qint64>(size, 0));
    return true;
}

bool QCSyncProvider::takeFile(const QCSyncFilePtr &file)
{
    Key *taken = file ? m_fileKeys.take(file.get()) : nullptr;
    if (!taken)
        return false;
    m_fileOrder.remove(taken);
    // The key's contents are moved out because drop() wipes them, while the parent path and size
    // are still needed below.
    const Key key = std::move(*taken);
    m_filesDictionary.byPath.remove(key.hash, taken);
    m_fileKeyStore.drop(taken);
    // An emptied inner file table goes: documents each have a folder of
    // their own, and one that left would otherwise leave its table for good.
    const auto inner = m_filesDictionary.byParent.find(key.parentPath);
    if (inner != m_filesDictionary.byParent.end()) {
        // The lookup uses the parent path noted on entry, so a record that has moved since still
        // leaves the right folder.
        inner->remove(file.get());
        if (inner->isEmpty())
            m_filesDictionary.byParent.erase(inner);
    }
    m_filesCount -= 1;
    // The size counted when the record came in, whatever it holds now.
    m_totalFilesSize -= std::min<quint64>(m_totalFilesSize, static_cast<quint64>(std::max<qint64>(key.size, 0)));
    return true;
}

// Replacing a file with another of equal size emits filesChanged() alone, as both totals end where
// they began.
void QCSyncProvider::announceFileTables(quint32 oldCount, quint64 oldSize)
{
    emit filesChanged();
    if (oldCount != m_filesCount)
        emit filesCountChanged();
    if (oldSize != m_totalFilesSize)
        emit totalFilesSizeChanged();
}

void QCSyncProvider::addFile(const QCSyncFilePtr &file)
{
    const quint32 oldCount = m_filesCount;
    const quint64 oldSize = m_totalFilesSize;
    if (insertFile(file))
        announceFileTables(oldCount, oldSize);
}

void QCSyncProvider::removeFile(const QCSyncFilePtr &file)
{
    const quint32 oldCount = m_filesCount;
    const quint64 oldSize = m_totalFilesSize;
    if (takeFile(file))
        announceFileTables(oldCount, oldSize);
}

void QCSyncProvider::addFiles(const QList<QCSyncFilePtr> &files)
{
    const quint32 oldCount = m_filesCount;
    const quint64 oldSize = m_totalFilesSize;
    bool changed = false;
    // insertFile() stands left of the || so that it runs for each file; the other way round,
    // short-circuiting would skip everything after the first success.
    for (const QCSyncFilePtr &file : files)
        changed = insertFile(file) || changed;
    if (changed)
        announceFileTables(oldCount, oldSize);
}

void QCSyncProvider::removeFiles(const QList<QCSyncFilePtr> &files)
{
    const quint32 oldCount = m_filesCount;
    const quint64 oldSize = m_totalFilesSize;
    bool changed = false;
    for (const QCSyncFilePtr &file : files)
        changed = takeFile(file) || changed;
    if (changed)
        announceFileTables(oldCount, oldSize);
}

void QCSyncProvider::addFolder(const QCSyncFilePtr &folder)
{
    if (!m_started || !folder || m_folderKeys.contains(folder.get()))
        return;
    const QString path = folder->path();
    const QString parentPath = folder->parentPath();
    if (path.isEmpty() || parentPath.isEmpty())
        return;
    const QCHashedPath hashedPath(path);
    if (const Key *other = m_foldersDictionary.byPath.value(hashedPath)) {
        // As in insertFile(), the copy keeps the record valid while its key is emptied.
        const QCSyncFilePtr held = other->record;
        // Unlike takeFile(), this call is virtual, so a subclass's removeFolder() also sees
        // replaced folders.
        removeFolder(held);
    }
    Key *key = m_folderKeyStore.make(Key{path, folder, parentPath, 0, hashedPath.hash()});
    m_folderOrder.append(key);
    m_foldersDictionary.byPath.insert(key->hash, key);
    m_foldersDictionary.byParent[parentPath].insert(folder);
    m_folderKeys.insert(folder.get(), key);
}

// Only this record leaves; records of files and folders beneath it stay until they are removed
// themselves.
void QCSyncProvider::removeFolder(const QCSyncFilePtr &folder)
{
    Key *taken = folder ? m_folderKeys.take(folder.get()) : nullptr;
    if (!taken)
        return;
    m_folderOrder.remove(taken);
    const Key key = std::move(*taken);
    m_foldersDictionary.byPath.remove(key.hash, taken);
    m_folderKeyStore.drop(taken);
    // An emptied inner folder table goes.
    const auto inner = m_foldersDictionary.byParent.find(key.parentPath);
    if (inner != m_foldersDictionary.byParent.end()) {
        inner->remove(folder.get());
        if (inner->isEmpty())
            m_foldersDictionary.byParent.erase(inner);
    }
}

QList<QCSyncFilePtr> QCSyncProvider::recursiveSubFoldersOfFolder(const QCSyncFilePtr &folder) const
{
    QList<QCSyncFilePtr> out;
    if (!folder)
        return out;
    out.append(folder);
    QList<QCSyncFilePtr> children = foldersWithParentPath(folder->path());
    // Siblings are sorted because the parent table promises no order. With b and c inside a, and x
    // inside b, the result is a, b, x, c.
    std::sort(children.begin(), children.end(),
              [](const QCSyncFilePtr &a, const QCSyncFilePtr &b) { return a->path() < b->path(); });
    for (const QCSyncFilePtr &child : std::as_const(children)) {
        // A folder entered as its own parent would otherwise recurse without end.
        if (child != folder)
            out.append(recursiveSubFoldersOfFolder(child));
    }
    return out;
}

QStringList QCSyncProvider::removeDeletedFolders()
{
    // Folders are collected first, since removeFolder() can compact the order list while forEach()
    // is still walking it.
    QList<QCSyncFilePtr> deleted;
    m_folderOrder.forEach([&](const QCSyncFilePtr &folder) {
        if (folder->fileChange() == QCSyncFileProtocol::FileChangeRemoved)
            deleted.append(folder);
    });
    QStringList paths;
    for (const QCSyncFilePtr &folder : std::as_const(deleted)) {
        paths.append(folder->path());
        removeFolder(folder);
    }
    paths.sort();
    return paths;
}

void QCSyncProvider::startFilesDiscovery()
{
}

void QCSyncProvider::stopFilesDiscovery()
{
}

void QCSyncProvider::startFilesDiscoveryInFolders(const QStringList &, bool)
{
}

void QCSyncProvider::scheduleFilesDiscoveryForFolder(const QString &, bool)
{
}

void QCSyncProvider::scheduledScansTimer(QTimer *)
{
}

// Like the other operations below, answers with failure or an empty result, so a side without an
// override reports that nothing was done.
bool QCSyncProvider::createFolderAtPath(const QString &, const QVariantMap &)
{
    return false;
}

bool QCSyncProvider::createFileAtPath(const QString &, const QVariantMap &)
{
    return false;
}

bool QCSyncProvider::removeFileAtPath(const QString &)
{
    return false;
}

bool QCSyncProvider::moveFileAtPath(const QString &, const QString &, bool)
{
    return false;
}

QVariantMap QCSyncProvider::fileAttributesForFile(const QCSyncFilePtr &)
{
    return QVariantMap();
}

bool QCSyncProvider::setFileAttributes(const QVariantMap &, const QCSyncFilePtr &)
{
    return false;
}
