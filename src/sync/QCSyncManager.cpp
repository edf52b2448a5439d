#include "sync/QCSyncManager.h"

#include "foundation/QCLogger.h"
#include "platform/Clock.h"
#include "platform/DelayedPerform.h"
#include "sync/QCErrorDelegateProtocol.h"
#include "sync/QCFileAttributes.h"
#include "sync/QCFolderSyncProvider.h"
#include "sync/QCPathUtils.h"
#include "sync/QCSyncFilePairPool.h"
#include "sync/QCSyncManagerDelegateProtocol.h"

#include <QMetaMethod>

#include <algorithm>
#include <array>
#include <optional>

namespace {
constexpr const char *kPassKey = "delayedInitializeFileTransfersWithOptions:";
constexpr const char *kStartKey = "startFileTransfer:";
constexpr const char *kRemovalKey = "removeFileTransferAndVerifyActiveFileTransfers:";
constexpr const char *kRetryKey = "retryFailedTransfer:";
constexpr const char *kAddKey = "addFileTransfer:";

using FileChange = QCSyncFileProtocol::FileChange;
} // namespace

QCSyncManager::QCSyncManager(const QCSyncProviderPtr &primary, const QCSyncProviderPtr &secondary, QObject *parent)
    : QObject(parent)
    , m_primarySyncProvider(primary)
    , m_secondarySyncProvider(secondary)
    , m_syncFilePairClass(&QCSyncFilePair::filePair)
    , m_syncFileTransferClass(&QCSyncFileTransfer::fileTransfer)
{
    NotificationCenter &center = NotificationCenter::defaultCenter();
    for (const QCSyncProviderPtr &provider : {primary, secondary}) {
        if (!provider)
            continue;
        provider->setChangeDelegate(this);
        center.addObserver(this, QCSyncProviderFileDiscoveryStartedNotification, provider.data(),
                           [this](const Notification &n) { fileDiscoveryStartedNotification(n); });
        center.addObserver(this, QCSyncProviderFileDiscoveryFinishedNotification, provider.data(),
                           [this](const Notification &n) { fileDiscoveryFinishedNotification(n); });
    }
    center.addObserver(this, QCSyncFileTransferStartedNotification, nullptr,
                       [this](const Notification &n) { fileTransferStartedNotification(n); });
    center.addObserver(this, QCSyncFileTransferFinishedNotification, nullptr,
                       [this](const Notification &n) { fileTransferFinishedNotification(n); });
    center.addObserver(this, QCSyncFileTransferFailedNotification, nullptr,
                       [this](const Notification &n) { fileTransferFailedNotification(n); });
}

QCSyncManager::~QCSyncManager()
{
    NotificationCenter::defaultCenter().removeObserver(this);
    DelayedPerform::cancelAll(this);
    // Pairs that outlive the manager are listed nowhere.
    clearFilePairs();
    for (const QCSyncProviderPtr &provider : {m_primarySyncProvider, m_secondarySyncProvider}) {
        if (provider && provider->changeDelegate() == this)
            provider->setChangeDelegate(nullptr);
    }
}

QString QCSyncManager::performKey(const char *name, const void *object)
{
    return QLatin1String(name) + QString::number(reinterpret_cast<quintptr>(object), 16);
}

QString QCSyncManager::relativePathOf(const QCSyncFileTransferPtr &transfer)
{
    return transfer && transfer->filePair() ? transfer->filePair()->relativePath() : QString();
}

// ---------------------------------------------------------------------------
// Accessors

void QCSyncManager::setQuarantinePath(const QString &path)
{
    if (path == m_quarantinePath)
        return;
    m_quarantinePath = path;
    m_quarantineProvider.reset();
    if (path.isEmpty())
        return;
    m_quarantineProvider = newQuarantineProvider(path);
    if (m_quarantineProvider)
        m_quarantineProvider->startFilesDiscovery();
}

QCSyncProviderPtr QCSyncManager::newQuarantineProvider(const QString &path)
{
    return QCSyncProviderPtr(new QCFolderSyncProvider(path));
}

// ---------------------------------------------------------------------------
// Intake and pairing

void QCSyncManager::updateSyncProvider(const QCSyncProviderPtr &provider)
{
    if (provider)
        provider->startFilesDiscovery();
}

bool QCSyncManager::updatingSyncProvider(const QCSyncProvider *provider) const
{
    if (provider && provider == m_primarySyncProvider.data())
        return m_updatingPrimarySyncProvider;
    if (provider && provider == m_secondarySyncProvider.data())
        return m_updatingSecondarySyncProvider;
    return false;
}

void QCSyncManager::syncProvider(QCSyncProvider *provider, qint32 fileChange, const QCSyncFilePtr &file)
{
    if (!m_delegate || !file)
        return;
    QCSyncProvider *side = file->provider();
    const bool isPrimary = side && side == m_primarySyncProvider.data();
    if (!isPrimary && !(side && side == m_secondarySyncProvider.data())) {
        QCLOG(2, QStringLiteral("Ignored a change of %1: its record belongs to neither side.").arg(file->path()));
        return;
    }
    // The path is read where the record keeps it. A record this manager
    // paired before finds its pair through the list of pairs and needs no
    // key; any other is hashed first and copied after, so that both tables'
    // slots are asked for at once (the look-ups that follow then wait for one
    // fetch from memory rather than two in a row) and the copy counts a
    // reference on memory the hash has just brought in.
    QString copy;
    const QString *path = file->pathString();
    if (!path) {
        copy = file->path();
        path = &copy;
    }
    QCHashedPath key;
    if (file->m_pairedBy != this || static_cast<size_t>(file->m_pairedAt) >= m_filePairs.size()) {
        const size_t hash = QCHashedPath::hashOf(*path);
        m_filePairsByPath.prefetch(hash);
        const QCSyncProviderPtr &other = isPrimary ? m_secondarySyncProvider : m_primarySyncProvider;
        if (other)
            other->prefetchFileWithRelativePath(hash);
        // A side reports its new files one by one in the order it entered
        // them: the slots the next one will look at are asked for now, so
        // that they arrive while this one is taken in (this file's were asked
        // for by the call before, in the same way).
        QCSyncProvider::EntryCursor &cursor = isPrimary ? m_primaryEntries : m_secondaryEntries;
        if (size_t next; side->hashOfFileEnteredAfter(*file, hash, *path, cursor, &next)) {
            m_filePairsByPath.prefetch(next);
            if (other)
                other->prefetchFileWithRelativePath(next);
        }
        key = QCHashedPath(*path, hash);
    }
    takeFile(provider, side, fileChange, file, isPrimary, *path, key, false);
}

void QCSyncManager::syncProviderFiles(QCSyncProvider *provider, qint32 fileChange, const QList<QCSyncFilePtr> &files)
{
    if (!m_delegate || files.isEmpty())
        return;
    const FilePairsBatch batch(this);
    // Room for a pair per file, or for as many pairs as there are, whichever
    // is more: the first side of a first discovery makes room for all of its
    // files, and the second side's files mostly find their pairs made. (A
    // later batch of many new files may still grow the table once.)
    if (fileChange != FileChange::FileChangeRemoved)
        reserveFilePairs(std::max(m_filePairsCount, files.size()));

    // The files go in windows: first each one's side, path and hash, with
    // the table slots its look-ups will start at asked for (or, for a record
    // this manager paired before, the pair it names); then the intake of
    // each, in order. What was asked for arrives while the files before are
    // taken.
    constexpr qsizetype Window = 16;
    struct ReadAhead {
        QCSyncProvider *side = nullptr;
        bool pairedEarlier = false;
        QCHashedPath key;
    };
    std::array<ReadAhead, Window> window;
    const qsizetype count = files.size();
    for (qsizetype first = 0; first < count; first += Window) {
        const qsizetype inWindow = std::min(Window, count - first);
        for (qsizetype i = 0; i < inWindow; ++i) {
            const QCSyncFilePtr &file = files[first + i];
            ReadAhead &read = window[static_cast<size_t>(i)];
            read.side = file ? file->provider() : nullptr;
            if (!read.side)
                continue;
            read.pairedEarlier = file->m_pairedBy == this && static_cast<size_t>(file->m_pairedAt) < m_filePairs.size();
            if (read.pairedEarlier) {
                read.key = QCHashedPath();
                __builtin_prefetch(m_filePairs[static_cast<size_t>(file->m_pairedAt)].get());
                continue;
            }
            read.key = QCHashedPath(file->path());
            m_filePairsByPath.prefetch(read.key.hash());
            if (read.side == m_primarySyncProvider.data() && m_secondarySyncProvider)
                m_secondarySyncProvider->prefetchFileWithRelativePath(read.key.hash());
            else if (read.side == m_secondarySyncProvider.data() && m_primarySyncProvider)
                m_primarySyncProvider->prefetchFileWithRelativePath(read.key.hash());
        }
        for (qsizetype i = 0; i < inWindow; ++i) {
            const QCSyncFilePtr &file = files[first + i];
            ReadAhead &read = window[static_cast<size_t>(i)];
            // A policy answer for an earlier file may have moved this one:
            // what was read ahead counts only while it still holds.
            const bool isPrimary = read.side && read.side == m_primarySyncProvider.data();
            if (!file || !m_delegate || file->provider() != read.side
                || (!isPrimary && read.side != m_secondarySyncProvider.data())) {
                syncProvider(provider, fileChange, file);
                continue;
            }
            const QString path = file->path();
            if (read.pairedEarlier) {
                // Its key is made only when the pair it names is not its pair.
                QCHashedPath none;
                takeFile(provider, read.side, fileChange, file, isPrimary, path, none, false);
            } else if (path.constData() == read.key.path().constData() && path.size() == read.key.path().size()) {
                takeFile(provider, read.side, fileChange, file, isPrimary, path, read.key, true);
            } else {
                QCHashedPath key(path);
                takeFile(provider, read.side, fileChange, file, isPrimary, path, key, false);
            }
        }
    }
}

void QCSyncManager::reserveFilePairs(qsizetype count)
{
    if (count > m_filePairsByPath.capacity())
        m_filePairsByPath.reserve(count);
    if (static_cast<size_t>(count) > m_filePairs.capacity())
        m_filePairs.reserve(static_cast<size_t>(count));
}

QCSyncFilePairPtr QCSyncManager::makeFilePair()
{
    if (!m_plainFilePairClass)
        return m_syncFilePairClass();
    if (!m_filePairPool)
        m_filePairPool = QCSyncFilePairPool::create();
    return m_filePairPool->make();
}

void QCSyncManager::setSyncFilePairClass(const QCSyncFilePairClass &pairClass)
{
    m_sparePair.reset();
    using Factory = QCSyncFilePairPtr (*)();
    const Factory *factory = pairClass.target<Factory>();
    m_plainFilePairClass = !pairClass || (factory && *factory == &QCSyncFilePair::filePair);
    m_syncFilePairClass = pairClass ? pairClass : QCSyncFilePairClass(&QCSyncFilePair::filePair);
}

void QCSyncManager::takeFile(QCSyncProvider *provider, QCSyncProvider *side, qint32 fileChange,
                             const QCSyncFilePtr &file, bool isPrimary, const QString &path, QCHashedPath &key,
                             bool slotsAtHand)
{
    if (path.isEmpty()) {
        QCLOG(2, QStringLiteral("Ignored a change of a record without a path."));
        return;
    }

    if (fileChange == FileChange::FileChangeRemoved) {
        // The destination of a copy under way has not arrived yet: its side
        // finding nothing there is no deletion, and must never delete the source.
        const QCSyncFileTransferPtr copying = m_activeFileTransfersDictionary.value(path);
        if (copying && copying->destinationFile() == file) {
            file->setFileChange(FileChange::FileChangeNone);
            return;
        }
    }

    qint32 answer = 0;
    switch (fileChange) {
    case FileChange::FileChangeAdded:
        answer = m_delegate->newFile(file, provider);
        break;
    case FileChange::FileChangeRemoved:
        answer = m_delegate->deletedFile(file, provider);
        break;
    case FileChange::FileChangeModified:
        answer = m_delegate->fileChanged(file, provider);
        break;
    default:
        break;
    }
    if (answer != PolicyAccept) {
        if (file->fileChange() == FileChange::FileChangeModified)
            file->setFileChange(FileChange::FileChangeNone);
        return;
    }

    // A key that is not made yet is made of the path as it is now.
    const auto keyed = [&key, &path]() -> QCHashedPath & {
        if (key.path().isNull())
            key = QCHashedPath(path);
        return key;
    };
    if (fileChange == FileChange::FileChangeRemoved) {
        // The next pass acts on a paired record. One without a pair has
        // nothing left to do: drop it now, or it would sit marked removed and
        // hide the file if it came back.
        if (!m_filePairsByPath.contains(keyed()))
            side->removeFile(file);
        return;
    }

    // A side that reports more files than there are pairs (its first
    // discovery) makes room for them at once rather than growing step by step.
    if (const qsizetype reported = side->filesCount(); reported > m_filePairsByPath.capacity())
        reserveFilePairs(reported);
    QCPathTable<QCSyncFilePair, ListedPath>::Place place;
    QCSyncFilePair *slot = file->m_pairedBy == this ? pairedEarlier(*file, isPrimary, path) : nullptr;
    QCSyncFilePairPtr newPair;
    QStringView parentPath;
    QCFolderPairs *folder = nullptr;
    quint64 folderChanges = 0;
    if (!slot) {
        QCHashedPath &made = keyed();
        // What a new path needs is made ready while the tables' slots are on
        // their way from memory: its pair (kept for the next new path when
        // this one has a pair) and its folder's list, when that is the one
        // used last (the files of a scan come folder by folder). Slots asked
        // for well ahead are at hand already: the pair is then made last
        // (below), as nothing is waiting to hide its making.
        if (!slotsAtHand)
            newPair = m_sparePair ? std::move(m_sparePair) : makeFilePair();
        parentPath = QCPathUtils::parentPathView(made.path());
        if (m_lastFolder && sameFolderPath(m_lastFolderPath, parentPath))
            folder = m_lastFolder;
        folderChanges = m_folderChanges;
        slot = m_filePairsByPath.value(made, &place);
        if (slot && newPair)
            m_sparePair = std::move(newPair);
    }
    if (slot) {
        if (isPrimary && slot->primaryFile() != file)
            slot->setPrimaryFile(file);
        else if (!isPrimary && slot->secondaryFile() != file)
            slot->setSecondaryFile(file);
        // The reported record first: the other side's is seldom at hand.
        const QCSyncFilePtr &otherRecord = isPrimary ? slot->secondaryFile() : slot->primaryFile();
        if (otherRecord && file->fileChange() == FileChange::FileChangeAdded
            && otherRecord->fileChange() == FileChange::FileChangeAdded) {
            const QCSyncFilePtr &primary = slot->primaryFile();
            const QCSyncFilePtr &secondary = slot->secondaryFile();
            primary->setFileChange(FileChange::FileChangeNone);
            secondary->setFileChange(FileChange::FileChangeNone);
        }
        return;
    }

    // Everything the new pair will hold is taken before it is filled: a
    // count of references goes up at once only while no write to memory not
    // yet at hand (the new pair's) is waiting before it.
    const QCSyncProviderPtr &other = isPrimary ? m_secondarySyncProvider : m_primarySyncProvider;
    // The other side's string of the path comes along: its record's report
    // then finds the pair without reading the characters again.
    const QString *heldPath = nullptr;
    const QCSyncFilePtr *found = other ? other->lentFileWithRelativePath(key, &heldPath) : nullptr;
    QCSyncFilePtr counterpart;
    QString alias;
    if (found) {
        counterpart = *found;
        alias = *heldPath;
    }
    QCSyncFilePtr own = file;
    if (counterpart) {
        // Present on both sides when first paired: counts as in step.
        file->setFileChange(FileChange::FileChangeNone);
        counterpart->setFileChange(FileChange::FileChangeNone);
    } else if (other) {
        // A placeholder for the other side, entered in its tables only when a
        // transfer to it starts.
        counterpart = other->syncFileClass()();
        counterpart->setProvider(other.data());
        counterpart->setIdentifier(file->identifier());
        counterpart->setPath(key.path());
        counterpart->setParentPath(file->parentPath());
        counterpart->setMetaData(file->metaData());
        counterpart->setFileSize(file->fileSize());
        if (file->respondsToMetaDataExtension() && counterpart->respondsToMetaDataExtension())
            counterpart->setMetaDataExtension(file->metaDataExtension());
    }
    const size_t hash = key.hash();
    if (!newPair)
        newPair = m_sparePair ? std::move(m_sparePair) : makeFilePair();
    QCSyncFilePair &made = *newPair;
    // The key's own string becomes the pair's path (the caller has no more
    // use for it); the pair is listed nowhere yet, so nothing was listed
    // under an earlier one.
    made.m_relativePath = std::move(key.m_path);
    made.m_listing.alias = std::move(alias);
    made.m_listing.hash = hash;
    if (isPrimary) {
        made.m_primaryFile = std::move(own);
        made.m_secondaryFile = std::move(counterpart);
    } else {
        made.m_primaryFile = std::move(counterpart);
        made.m_secondaryFile = std::move(own);
    }
    m_filePairsByPath.insert(hash, &made, place);
    // The folder list found before holds while the folder table is as it was.
    enterFilePair(std::move(newPair), parentPath, file.data(), folderChanges == m_folderChanges ? folder : nullptr);
    for (QCSyncFileProtocol *record : {made.m_primaryFile.data(), made.m_secondaryFile.data()}) {
        if (record) {
            record->m_pairedBy = this;
            record->m_pairedAt = made.m_listing.index;
        }
    }
}

QCSyncFilePair *QCSyncManager::pairedEarlier(const QCSyncFileProtocol &file, bool isPrimary, const QString &path) const
{
    // The listed pair holding this very record under the record's path is
    // the one the path table would answer: paths are held once.
    if (file.m_pairedBy != this || file.m_pairedAt < 0 || static_cast<size_t>(file.m_pairedAt) >= m_filePairs.size())
        return nullptr;
    QCSyncFilePair *pair = m_filePairs[static_cast<size_t>(file.m_pairedAt)].get();
    if (!pair || (isPrimary ? pair->m_primaryFile : pair->m_secondaryFile).data() != &file)
        return nullptr;
    return ListedPath::matches(*pair, QStringView(path)) ? pair : nullptr;
}

void QCSyncManager::encounteredError(const QCError &)
{
}

void QCSyncManager::updateFileWithPath(const QString &, QCSyncProvider *, QCSyncProvider *)
{
}

QList<QCSyncFilePairPtr> QCSyncManager::filePairs() const
{
    QList<QCSyncFilePairPtr> out;
    out.reserve(m_filePairsCount);
    for (const QCSyncFilePairPtr &pair : m_filePairs) {
        if (pair)
            out.append(pair);
    }
    return out;
}

bool QCSyncManager::addFilePair(const QCSyncFilePairPtr &pair)
{
    if (!pair || listsFilePair(pair.get()))
        return false;
    if (pair->m_listing.index >= 0) {
        QCLOG(2, QStringLiteral("The pair for %1 belongs to another manager and was not added.").arg(pair->relativePath()));
        return false;
    }
    const QString path = pair->relativePath();
    const QCHashedPath key(path);
    if (m_filePairsByPath.contains(key)) {
        QCLOG(2, QStringLiteral("A second pair for %1 was not added.").arg(path));
        return false;
    }
    pair->m_listing.hash = key.hash();
    m_filePairsByPath.insert(key.hash(), pair.get());
    enterFilePair(pair, QCPathUtils::stringByDeletingLastPathComponent(path), nullptr);
    return true;
}

void QCSyncManager::enterFilePair(QCSyncFilePairPtr pair, QStringView parentPath, const QCSyncFileProtocol *record,
                                  QCFolderPairs *folderOfPath)
{
    QCSyncFilePair *entered = pair.get();
    QCSyncFilePair::Listing &listing = entered->m_listing;
    listing.index = static_cast<qsizetype>(m_filePairs.size());
    m_filePairs.push_back(std::move(pair));
    ++m_filePairsCount;

    QCFolderPairs &folder = folderOfPath ? *folderOfPath : folderList(parentPath, record);
    listing.folderIndex = static_cast<qsizetype>(folder.size());
    folder.push_back(entered);

    filePairsDidChange();
}

QCFolderPairs &QCSyncManager::folderList(QStringView parentPath, const QCSyncFileProtocol *record)
{
    if (m_lastFolder && sameFolderPath(m_lastFolderPath, parentPath))
        return *m_lastFolder;
    auto folder = m_filePairsDictionary.find(QString::fromRawData(parentPath.data(), parentPath.size()));
    if (folder == m_filePairsDictionary.end()) {
        // Each document has a folder of its own: its record's string of the
        // folder serves as the key, rather than a copy for every document.
        QString key;
        if (record) {
            QString held = record->parentPath();
            if (!held.isNull() && sameFolderPath(held, parentPath))
                key = std::move(held);
        }
        if (key.isNull())
            key = QString(parentPath.constData(), parentPath.size());
        folder = m_filePairsDictionary.emplace(std::move(key));
    }
    m_lastFolder = &*folder;
    ++m_folderChanges;
    m_lastFolderPath = folder.key();
    return *folder;
}

QCSyncManager::FilePairsBatch::FilePairsBatch(QCSyncManager *manager)
    : m_manager(manager)
{
    ++m_manager->m_filePairsBatches;
}

QCSyncManager::FilePairsBatch::~FilePairsBatch()
{
    if (--m_manager->m_filePairsBatches > 0 || !std::exchange(m_manager->m_filePairsChangedInBatch, false))
        return;
    m_manager->announceFilePairs();
}

void QCSyncManager::announceFilePairs()
{
    if (!m_filePairsObserved.load(std::memory_order_relaxed))
        return;
    emit filePairsChanged();
    emit valueChanged(QStringLiteral("filePairs"));
}

void QCSyncManager::connectNotify(const QMetaMethod &signal)
{
    static const QMetaMethod filePairs = QMetaMethod::fromSignal(&QCSyncManager::filePairsChanged);
    static const QMetaMethod values = QMetaMethod::fromSignal(&QCSyncManager::valueChanged);
    // An invalid method stands for a connection to every signal.
    if (!signal.isValid() || signal == filePairs || signal == values)
        m_filePairsObserved.store(true, std::memory_order_relaxed);
    QObject::connectNotify(signal);
}

bool QCSyncManager::unlistFilePair(const QCSyncFilePairPtr &pair)
{
    if (!listsFilePair(pair.get()))
        return false;
    QCSyncFilePair::Listing &listing = pair->m_listing;
    QString key;
    if (QCFolderPairs *list = folderListOf(pair.get(), &key)) {
        QCFolderPairs &members = *list;
        // The folder's last pair takes the leaving one's place.
        const auto at = static_cast<size_t>(listing.folderIndex);
        if (at + 1 < members.size()) {
            members[at] = members.back();
            members[at]->m_listing.folderIndex = listing.folderIndex;
        }
        members.pop_back();
        if (members.empty()) {
            m_lastFolder = nullptr;
            ++m_folderChanges;
            m_filePairsDictionary.remove(key);
        }
    }
    const qsizetype index = listing.index;
    listing.clear();
    // Last: this may drop the manager's share of the pair.
    m_filePairs[static_cast<size_t>(index)].reset();
    --m_filePairsCount;
    if (m_filePairs.size() > 64 && static_cast<qsizetype>(m_filePairs.size()) > 2 * m_filePairsCount)
        compactFilePairs();
    return true;
}

QCFolderPairs *QCSyncManager::folderListOf(const QCSyncFilePair *pair, QString *key)
{
    const auto holds = [pair](const QCFolderPairs &members) {
        const auto at = static_cast<size_t>(pair->m_listing.folderIndex);
        return at < members.size() && members[at] == pair;
    };
    // The folder it was entered under, unless its path changed since.
    const QString path = pair->relativePath();
    const QString parent = QCPathUtils::parentPathForLookup(path);
    if (const auto folder = m_filePairsDictionary.find(parent); folder != m_filePairsDictionary.end() && holds(*folder)) {
        *key = folder.key();
        return &*folder;
    }
    for (auto folder = m_filePairsDictionary.begin(); folder != m_filePairsDictionary.end(); ++folder) {
        if (holds(*folder)) {
            *key = folder.key();
            return &*folder;
        }
    }
    return nullptr;
}

void QCSyncManager::compactFilePairs()
{
    std::erase_if(m_filePairs, [](const QCSyncFilePairPtr &pair) { return !pair; });
    for (size_t i = 0; i < m_filePairs.size(); ++i)
        m_filePairs[i]->m_listing.index = static_cast<qsizetype>(i);
}

void QCSyncManager::clearFilePairs()
{
    for (const QCSyncFilePairPtr &pair : m_filePairs) {
        if (pair)
            pair->m_listing.clear();
    }
    m_filePairs.clear();
    m_filePairsCount = 0;
    m_sparePair.reset();
    // Pairs still held elsewhere keep the pool's blocks; the next pair
    // comes from a new pool.
    if (m_filePairPool)
        std::exchange(m_filePairPool, nullptr)->release();
    m_filePairsByPath.clear();
    m_lastFolder = nullptr;
    ++m_folderChanges;
    m_filePairsDictionary.clear();
}

void QCSyncManager::removeFilePair(const QCSyncFilePairPtr &pair)
{
    if (!pair || !listsFilePair(pair.get()))
        return;
    // Holds the pair while it leaves every table.
    const QCSyncFilePairPtr leaving = pair;
    // Found by the path it was listed under, even when its path changed since.
    m_filePairsByPath.remove(leaving->m_listing.hash, leaving.get());
    unlistFilePair(leaving);
    filePairsDidChange();
}

QCSyncFilePairPtr QCSyncManager::filePairWithRelativePath(const QString &path) const
{
    const QCSyncFilePair *pair = m_filePairsByPath.value(QCHashedPath(path));
    return listsFilePair(pair) ? m_filePairs[static_cast<size_t>(pair->m_listing.index)] : QCSyncFilePairPtr();
}

void QCSyncManager::setUpdating(const QCSyncProvider *provider, bool updating)
{
    if (provider == m_primarySyncProvider.data())
        m_updatingPrimarySyncProvider = updating;
    else
        m_updatingSecondarySyncProvider = updating;
    refreshValueForKeyOnMainThread(QStringLiteral("mode"));
}

void QCSyncManager::fileDiscoveryStartedNotification(const Notification &notification)
{
    setUpdating(qobject_cast<QCSyncProvider *>(notification.object), true);
}

void QCSyncManager::fileDiscoveryFinishedNotification(const Notification &notification)
{
    setUpdating(qobject_cast<QCSyncProvider *>(notification.object), false);

    QList<QCSyncFilePairPtr> pairs;
    if (notification.userInfo.value(QStringLiteral("isShallowScan")).toBool()) {
        const QStringList folders = notification.userInfo.value(QStringLiteral("folders")).toStringList();
        for (const QString &folder : folders) {
            const auto inner = m_filePairsDictionary.constFind(folder);
            if (inner == m_filePairsDictionary.cend())
                continue;
            pairs.reserve(pairs.size() + static_cast<qsizetype>(inner->size()));
            for (const QCSyncFilePair *pair : *inner)
                pairs.append(m_filePairs[static_cast<size_t>(pair->m_listing.index)]);
        }
    } else {
        pairs = filePairs();
    }
    initializeFileTransfersForPairs(std::move(pairs));
}

void QCSyncManager::initializeFileTransfersForPairs(QList<QCSyncFilePairPtr> pairs)
{
    if (m_updatingPrimarySyncProvider || m_updatingSecondarySyncProvider || m_initializingFileTransfers) {
        m_scheduledFileTransferInitializations.append(pairs);
        return;
    }
    m_initializingFileTransfers = true;
    auto options = std::make_shared<PassOptions>();
    options->remainedFilePairs = std::move(pairs);
    schedulePass(options);
}

void QCSyncManager::cancelFileTransferInitializationOperations()
{
    m_initializingFileTransfers = false;
}

void QCSyncManager::updateFileChangeFlagsForFilePair(const QCSyncFilePairPtr &)
{
}

void QCSyncManager::schedulePass(const std::shared_ptr<PassOptions> &options)
{
    DelayedPerform::perform(this, QLatin1String(kPassKey), m_passInterval,
                            [this, options] { delayedInitializeFileTransfersWithOptions(options); });
}

QCSyncFileTransferPtr QCSyncManager::newTransfer(const QCSyncFilePairPtr &pair, const QCSyncProviderPtr &from,
                                                 const QCSyncProviderPtr &to) const
{
    QCSyncFileTransferPtr transfer = m_syncFileTransferClass();
    transfer->setFilePair(pair);
    transfer->setSource(from);
    transfer->setDestination(to);
    return transfer;
}

void QCSyncManager::delayedInitializeFileTransfersWithOptions(const std::shared_ptr<PassOptions> &options)
{
    QList<QCSyncFileTransferPtr> toAdd;
    QList<QCSyncFileTransferPtr> toRemove;
    // Pairs removed in the pass are announced once, at its end.
    std::optional<FilePairsBatch> batch(std::in_place, this);
    const qsizetype count = std::min<qsizetype>(PairsPerPass, options->remaining());
    for (qsizetype i = 0; i < count; ++i) {
        // Leave the pair behind as it goes, so a long chain holds only what it still has to treat.
        const QCSyncFilePairPtr pair = std::exchange(options->remainedFilePairs[options->next++], QCSyncFilePairPtr());
        treatPair(pair, toAdd, toRemove);
    }
    batch.reset();
    addFileTransfers(toAdd, false, false);
    removeFileTransfers(toRemove, false);

    if (options->remaining() > 0) {
        schedulePass(options);
        return;
    }

    // The chain ends.
    sortActiveTransfersList();
    verifyActiveTransfersList();
    removeDeletedFolders(m_primarySyncProvider, m_secondarySyncProvider);
    removeDeletedFolders(m_secondarySyncProvider, m_primarySyncProvider);
    if (m_scheduledFileTransferInitializations.isEmpty()) {
        m_initializingFileTransfers = false;
        return;
    }
    options->remainedFilePairs = std::exchange(m_scheduledFileTransferInitializations, {});
    options->next = 0;
    schedulePass(options);
}

void QCSyncManager::treatPair(const QCSyncFilePairPtr &pair, QList<QCSyncFileTransferPtr> &toAdd,
                              QList<QCSyncFileTransferPtr> &toRemove)
{
    // A pair removed since it was queued is not treated again: its records
    // are gone, and acting on them could delete a newer file at that path.
    if (!listsFilePair(pair.get()))
        return;
    updateFileChangeFlagsForFilePair(pair);
    if (m_delegate && m_delegate->filePairSync(pair) == PolicySkipPair)
        return;
    const QCSyncFilePtr primary = pair->primaryFile();
    const QCSyncFilePtr secondary = pair->secondaryFile();
    if (!primary || !secondary)
        return;
    const QString path = pair->relativePath();
    const qint32 p = primary->fileChange();
    const qint32 s = secondary->fileChange();
    const qsizetype addedBefore = toAdd.size();
    auto addUnlessFailed = [&](const QCSyncProviderPtr &from, const QCSyncProviderPtr &to) {
        if (!failedTransferWithRelativePath(path))
            toAdd.append(newTransfer(pair, from, to));
    };

    if (p == FileChange::FileChangeAdded || s == FileChange::FileChangeAdded) {
        if (p == FileChange::FileChangeAdded)
            addUnlessFailed(m_primarySyncProvider, m_secondarySyncProvider);
        else
            addUnlessFailed(m_secondarySyncProvider, m_primarySyncProvider);
    }

    // A conflict waits while a copy of that path is still queued: settled now,
    // the loser's quarantine copy could not be queued beside it.
    if (p == FileChange::FileChangeModified && s == FileChange::FileChangeModified
        && !m_activeFileTransfersDictionary.contains(path)) {
        const qint32 answer = m_delegate ? m_delegate->filePairConflict(pair) : ConflictUndecided;
        const qint32 winner = answer & ConflictWinnerMask;
        if (winner == ConflictPrimaryWins) {
            secondary->setFileChange(FileChange::FileChangeNone);
            if (answer & ConflictQuarantineLoser)
                quarantineLoser(pair, secondary, toAdd);
        } else if (winner == ConflictSecondaryWins) {
            primary->setFileChange(FileChange::FileChangeNone);
            if (answer & ConflictQuarantineLoser)
                quarantineLoser(pair, primary, toAdd);
        }
    }

    const bool primaryChanged = primary->fileChange() == FileChange::FileChangeModified;
    const bool secondaryChanged = secondary->fileChange() == FileChange::FileChangeModified;
    if (primaryChanged && !secondaryChanged)
        addUnlessFailed(m_primarySyncProvider, m_secondarySyncProvider);
    else if (secondaryChanged && !primaryChanged)
        addUnlessFailed(m_secondarySyncProvider, m_primarySyncProvider);

    if (p == FileChange::FileChangeRemoved || s == FileChange::FileChangeRemoved) {
        for (const QCSyncFilePtr &record : {primary, secondary}) {
            if (QCSyncProvider *owner = record->provider())
                owner->removeFile(record);
        }
        if (p != FileChange::FileChangeRemoved && m_primarySyncProvider)
            m_primarySyncProvider->removeFileAtPath(primary->path());
        if (s != FileChange::FileChangeRemoved && m_secondarySyncProvider)
            m_secondarySyncProvider->removeFileAtPath(secondary->path());
        toRemove.append(fileTransfersWithRelativePath(path));
        // What this pass made for the pair goes with it: a copy queued for a
        // pair that no longer exists could only fail, and its failed entry
        // would then keep every later file of that path from being copied.
        toAdd.remove(addedBefore, toAdd.size() - addedBefore);
        removeFilePair(pair);
    }
}

void QCSyncManager::quarantineLoser(const QCSyncFilePairPtr &pair, const QCSyncFilePtr &loser,
                                    QList<QCSyncFileTransferPtr> &toAdd)
{
    QCSyncProvider *loserSide = loser->provider();
    if (!m_quarantineProvider || !loserSide)
        return;
    const QCSyncProviderPtr from = loserSide == m_primarySyncProvider.data() ? m_primarySyncProvider
                                                                             : m_secondarySyncProvider;
    const QCSyncFilePairPtr copyPair = makeFilePair();
    copyPair->setPrimaryFile(loser);
    copyPair->setRelativePath(pair->relativePath());
    const QCSyncFilePtr copy = m_quarantineProvider->syncFileClass()();
    copy->setProvider(m_quarantineProvider.data());
    copy->setParentPath(loser->parentPath());
    // Never over an earlier quarantined version, kept or still to be copied.
    const QString dated = QCPathUtils::fileNameWithDate(Clock::now(), QStringLiteral("%Y-%m-%dT%H;%M;%S"), loser->identifier());
    // A number, when needed, goes right after the date stamp.
    const qsizetype stampEnd = std::min(dated.lastIndexOf(QLatin1Char('@')) + 20, dated.size());
    for (int n = 1;; ++n) {
        const QString name = n == 1 ? dated : dated.left(stampEnd) + QStringLiteral(" %1").arg(n) + dated.mid(stampEnd);
        copy->setIdentifier(name);
        copy->setPath(QCPathUtils::stringByAppendingPathComponent(loser->parentPath(), name));
        if (!quarantineHolds(copy->path()))
            break;
    }
    copy->setMetaData(loser->metaData());
    copy->setFileSize(loser->fileSize());
    copyPair->setSecondaryFile(copy);
    toAdd.append(newTransfer(copyPair, from, m_quarantineProvider));
}

void QCSyncManager::removeDeletedFolders(const QCSyncProviderPtr &from, const QCSyncProviderPtr &to)
{
    if (!from || !to)
        return;
    const QStringList deleted = from->removeDeletedFolders();
    for (auto it = deleted.crbegin(); it != deleted.crend(); ++it) {
        to->removeFolder(to->folderWithRelativePath(*it));
        to->removeFileAtPath(*it);
    }
}

// ---------------------------------------------------------------------------
// Transfer queue

bool QCSyncManager::isQuarantineTransfer(const QCSyncFileTransferPtr &transfer) const
{
    return m_quarantineProvider && transfer->destination() == m_quarantineProvider;
}

void QCSyncManager::addFileTransfer(const QCSyncFileTransferPtr &transfer)
{
    addFileTransferVerifyActiveTransfers(transfer, true);
}

void QCSyncManager::addFileTransferAndVerifyActiveFileTransfers(const QCSyncFileTransferPtr &transfer)
{
    addFileTransferVerifyActiveTransfers(transfer, true);
}

void QCSyncManager::addFileTransferVerifyActiveTransfers(const QCSyncFileTransferPtr &transfer,
                                                         bool verifyActiveTransfers)
{
    if (!transfer || !transfer->filePair())
        return;
    const QString path = relativePathOf(transfer);
    if (m_activeFileTransfersDictionary.contains(path))
        return;
    if (const QCSyncFileTransferPtr failed = failedTransferWithRelativePath(path))
        dequeueFailedTransfer(failed);
    const bool quarantine = isQuarantineTransfer(transfer);
    if (quarantine) {
        if (!m_quarantineFileTransfers.contains(transfer))
            m_quarantineFileTransfers.append(transfer);
    } else {
        m_activeFileTransfers.append(transfer);
        m_activeFileTransfersDictionary.insert(path, transfer);
    }
    sortActiveTransfersList();
    if (verifyActiveTransfers)
        verifyActiveTransfersList();
    refreshValueForKeyOnMainThread(QStringLiteral("activeFileTransfers"));
    refreshValueForKeyOnMainThread(QStringLiteral("runningFileTransfers"));
    refreshValueForKeyOnMainThread(QStringLiteral("mode"));
    if (!quarantine)
        fileTransferQueued(transfer);
}

bool QCSyncManager::addFileTransfers(const QList<QCSyncFileTransferPtr> &transfers, bool verifyActiveTransfers,
                                     bool shouldSortTransfers)
{
    bool added = false;
    for (const QCSyncFileTransferPtr &transfer : transfers) {
        if (!transfer || !transfer->filePair())
            continue;
        const QString path = relativePathOf(transfer);
        if (m_activeFileTransfersDictionary.contains(path))
            continue;
        if (const QCSyncFileTransferPtr failed = failedTransferWithRelativePath(path))
            dequeueFailedTransfer(failed);
        if (isQuarantineTransfer(transfer)) {
            if (!m_quarantineFileTransfers.contains(transfer))
                m_quarantineFileTransfers.append(transfer);
        } else if (m_activeFileTransfers.append(transfer)) {
            m_activeFileTransfersDictionary.insert(path, transfer);
            added = true;
        }
    }
    if (shouldSortTransfers)
        sortActiveTransfersList();
    const bool started = verifyActiveTransfers && verifyActiveTransfersList();
    if (!added && !started)
        return false;
    refreshValueForKeyOnMainThread(QStringLiteral("activeFileTransfers"));
    refreshValueForKeyOnMainThread(QStringLiteral("runningFileTransfers"));
    refreshValueForKeyOnMainThread(QStringLiteral("mode"));
    QList<QCSyncFileTransferPtr> queued;
    for (const QCSyncFileTransferPtr &transfer : transfers) {
        if (transfer && !isQuarantineTransfer(transfer))
            queued.append(transfer);
    }
    fileTransfersQueued(queued);
    return added;
}

void QCSyncManager::scheduleStart(const QCSyncFileTransferPtr &transfer)
{
    DelayedPerform::perform(this, performKey(kStartKey, transfer.get()), 0, [transfer] { transfer->start(); });
}

bool QCSyncManager::verifyActiveTransfersList()
{
    if (!m_runningFileTransfers.isEmpty())
        return false;
    // A quarantine copy goes first: it saves the version that the winner's
    // copy, queued in the same pass, is about to overwrite.
    const QCSyncFileTransferPtr next = !m_quarantineFileTransfers.isEmpty() ? m_quarantineFileTransfers.first()
                                                                            : m_activeFileTransfers.first();
    if (!next)
        return false;
    m_runningFileTransfers.append(next);
    scheduleStart(next);
    return true;
}

void QCSyncManager::removeFileTransfer(const QCSyncFileTransferPtr &transfer)
{
    removeFileTransferVerifyActiveTransfers(transfer, false);
}

void QCSyncManager::removeFileTransferAndVerifyActiveFileTransfers(const QCSyncFileTransferPtr &transfer)
{
    removeFileTransferVerifyActiveTransfers(transfer, true);
}

bool QCSyncManager::takeTransfer(const QCSyncFileTransferPtr &transfer, bool *cancelled)
{
    // A transfer taken off the queue never starts afterwards.
    DelayedPerform::cancel(this, performKey(kStartKey, transfer.get()));
    if (m_runningFileTransfers.removeOne(transfer)) {
        transfer->cancel();
        *cancelled = true;
    }
    m_quarantineFileTransfers.removeOne(transfer);
    if (!m_activeFileTransfers.remove(transfer))
        return false;
    const QString path = relativePathOf(transfer);
    if (m_activeFileTransfersDictionary.value(path) == transfer)
        m_activeFileTransfersDictionary.remove(path);
    return true;
}

void QCSyncManager::removeFileTransferVerifyActiveTransfers(const QCSyncFileTransferPtr &transfer,
                                                            bool verifyActiveTransfers)
{
    if (!transfer)
        return;
    bool runningChanged = false;
    const bool leftActive = takeTransfer(transfer, &runningChanged);
    if (verifyActiveTransfers)
        runningChanged = verifyActiveTransfersList() || runningChanged;
    refreshValueForKeyOnMainThread(QStringLiteral("mode"));
    if (leftActive)
        refreshValueForKeyOnMainThread(QStringLiteral("activeFileTransfers"));
    if (runningChanged)
        refreshValueForKeyOnMainThread(QStringLiteral("runningFileTransfers"));
}

void QCSyncManager::removeFileTransfers(const QList<QCSyncFileTransferPtr> &transfers, bool verifyActiveTransfers)
{
    bool runningChanged = false;
    for (const QCSyncFileTransferPtr &transfer : transfers) {
        if (transfer)
            takeTransfer(transfer, &runningChanged);
    }
    if (verifyActiveTransfers)
        runningChanged = verifyActiveTransfersList() || runningChanged;
    refreshValueForKeyOnMainThread(QStringLiteral("mode"));
    refreshValueForKeyOnMainThread(QStringLiteral("activeFileTransfers"));
    if (runningChanged)
        refreshValueForKeyOnMainThread(QStringLiteral("runningFileTransfers"));
}

void QCSyncManager::sortActiveTransfersList()
{
    m_activeFileTransfers.stableSort([](const QCSyncFileTransferPtr &a, const QCSyncFileTransferPtr &b) {
        return a->queueSortDate() > b->queueSortDate();
    });
    refreshValueForKeyOnMainThread(QStringLiteral("activeFileTransfers"));
}

bool QCSyncManager::moveActiveTransferToIndex(const QCSyncFileTransferPtr &transfer, qsizetype index, const QDateTime &now)
{
    if (index < 0 || index >= m_activeFileTransfers.size() || !m_activeFileTransfers.contains(transfer))
        return false;
    m_activeFileTransfers.remove(transfer);
    const QList<QCSyncFileTransferPtr> rest = m_activeFileTransfers.toList();
    // The list runs newest first and its sort is stable.
    QDateTime date = now;
    if (index == 0) {
        if (!rest.isEmpty() && rest.first()->queueSortDate().isValid() && rest.first()->queueSortDate() >= date)
            date = rest.first()->queueSortDate().addMSecs(1);
    } else if (index < rest.size()) {
        date = rest.at(index)->queueSortDate();
    } else if (!rest.isEmpty()) {
        date = rest.last()->queueSortDate();
    }
    transfer->setQueueSortDate(date);
    m_activeFileTransfers.insert(index, transfer);
    return true;
}

QList<QCSyncFileTransferPtr> QCSyncManager::fileTransfersWithRelativePath(const QString &path) const
{
    QList<QCSyncFileTransferPtr> out;
    if (const QCSyncFileTransferPtr active = m_activeFileTransfersDictionary.value(path))
        out.append(active);
    for (const QCSyncFileTransferPtr &transfer : m_quarantineFileTransfers) {
        if (relativePathOf(transfer) == path)
            out.append(transfer);
    }
    return out;
}

void QCSyncManager::fileTransferQueued(const QCSyncFileTransferPtr &)
{
}

void QCSyncManager::fileTransfersQueued(const QList<QCSyncFileTransferPtr> &)
{
}

void QCSyncManager::refreshValueForKeyOnMainThread(const QString &key)
{
    emit valueChanged(key);
    if (key == QLatin1String("activeFileTransfers"))
        emit activeFileTransfersChanged();
    else if (key == QLatin1String("runningFileTransfers"))
        emit runningFileTransfersChanged();
    else if (key == QLatin1String("failedFileTransfers"))
        emit failedFileTransfersChanged();
    else if (key == QLatin1String("mode"))
        emit modeChanged();
    else if (key == QLatin1String("filePairs"))
        emit filePairsChanged();
}

// ---------------------------------------------------------------------------
// Failed transfers and errors

void QCSyncManager::insertFailed(const QCSyncFileTransferPtr &transfer)
{
    if (m_failedFileTransfers.append(transfer))
        m_failedFileTransfersByPath[relativePathOf(transfer)].append(transfer);
}

bool QCSyncManager::takeFailed(const QCSyncFileTransferPtr &transfer)
{
    if (!m_failedFileTransfers.remove(transfer))
        return false;
    const QString path = relativePathOf(transfer);
    auto entry = m_failedFileTransfersByPath.find(path);
    if (entry != m_failedFileTransfersByPath.end()) {
        entry->removeOne(transfer);
        if (entry->isEmpty())
            m_failedFileTransfersByPath.erase(entry);
    }
    return true;
}

void QCSyncManager::queueFailedTransfer(const QCSyncFileTransferPtr &transfer)
{
    if (!transfer)
        return;
    insertFailed(transfer);
    refreshValueForKeyOnMainThread(QStringLiteral("failedFileTransfers"));
    const double interval = transfer->retryTimeInterval();
    if (interval <= 0)
        return;
    if (transfer->automaticRetryCount() >= MaximumAutomaticRetries) {
        QCLOG(2, QStringLiteral("Stopped retrying the transfer of %1 after %2 failures.")
                     .arg(relativePathOf(transfer))
                     .arg(transfer->automaticRetryCount() + 1));
        return;
    }
    transfer->setAutomaticRetryCount(transfer->automaticRetryCount() + 1);
    DelayedPerform::perform(this, performKey(kRetryKey, transfer.get()), interval,
                            [this, transfer] { retryFailedTransfer(transfer); });
}

void QCSyncManager::dequeueFailedTransfer(const QCSyncFileTransferPtr &transfer)
{
    if (!transfer)
        return;
    DelayedPerform::cancel(this, performKey(kRetryKey, transfer.get()));
    transfer->setError(QCError());
    if (takeFailed(transfer))
        refreshValueForKeyOnMainThread(QStringLiteral("failedFileTransfers"));
}

void QCSyncManager::retryFailedTransfer(const QCSyncFileTransferPtr &transfer)
{
    if (!transfer)
        return;
    DelayedPerform::perform(this, performKey(kAddKey, transfer.get()), 0, [this, transfer] { addFileTransfer(transfer); });
}

QCSyncFileTransferPtr QCSyncManager::failedTransferWithRelativePath(const QString &path) const
{
    const auto entry = m_failedFileTransfersByPath.constFind(path);
    return entry == m_failedFileTransfersByPath.cend() || entry->isEmpty() ? QCSyncFileTransferPtr() : entry->first();
}

QCSyncFileTransferPtr QCSyncManager::failedTransferForTransfer(const QCSyncFileTransferPtr &transfer) const
{
    return transfer ? failedTransferWithRelativePath(relativePathOf(transfer)) : QCSyncFileTransferPtr();
}

void QCSyncManager::addErrorDelegate(QCErrorDelegateProtocol *delegate)
{
    if (delegate && !m_errorDelegates.contains(delegate))
        m_errorDelegates.append(delegate);
}

void QCSyncManager::removeErrorDelegate(QCErrorDelegateProtocol *delegate)
{
    m_errorDelegates.removeOne(delegate);
}

void QCSyncManager::postError(const QCError &error)
{
    const QList<QCErrorDelegateProtocol *> delegates = m_errorDelegates;
    for (QCErrorDelegateProtocol *delegate : delegates)
        delegate->encounteredError(error);
}

void QCSyncManager::postErrorAdditionalUserInfoErrorLevel(const QCError &error, const QVariantMap &additionalUserInfo,
                                                          int errorLevel)
{
    postError(QCError::errorWithError(error, additionalUserInfo, errorLevel));
}

// ---------------------------------------------------------------------------
// Lifecycle

void QCSyncManager::clearLists()
{
    m_activeFileTransfers.clear();
    m_activeFileTransfersDictionary.clear();
    m_quarantineFileTransfers.clear();
    m_runningFileTransfers.clear();
    m_failedFileTransfers.clear();
    m_failedFileTransfersByPath.clear();
    clearFilePairs();
    m_scheduledFileTransferInitializations.clear();
    m_initializingFileTransfers = false;
}

void QCSyncManager::start()
{
    clearLists();
    for (const QCSyncProviderPtr &provider : {m_primarySyncProvider, m_secondarySyncProvider, m_quarantineProvider}) {
        if (provider)
            provider->start();
    }
    updateSyncProvider(m_primarySyncProvider);
    updateSyncProvider(m_secondarySyncProvider);
    for (const char *key : {"filePairs", "activeFileTransfers", "runningFileTransfers", "failedFileTransfers", "mode"})
        refreshValueForKeyOnMainThread(QLatin1String(key));
}

void QCSyncManager::stop()
{
    DelayedPerform::cancelAll(this);
    const QList<QCSyncFileTransferPtr> queued = m_activeFileTransfers.toList() + m_quarantineFileTransfers;
    for (const QCSyncFileTransferPtr &transfer : queued)
        transfer->cancel();
    clearLists();
    // Stopped providers end their discovery without a word.
    m_updatingPrimarySyncProvider = false;
    m_updatingSecondarySyncProvider = false;
    for (const QCSyncProviderPtr &provider : {m_primarySyncProvider, m_secondarySyncProvider, m_quarantineProvider}) {
        if (provider)
            provider->stop();
    }
    for (const char *key : {"filePairs", "activeFileTransfers", "runningFileTransfers", "failedFileTransfers", "mode"})
        refreshValueForKeyOnMainThread(QLatin1String(key));
}

int QCSyncManager::mode() const
{
    if (!m_activeFileTransfers.isEmpty())
        return ModeTransferring;
    if (m_updatingPrimarySyncProvider || m_updatingSecondarySyncProvider)
        return ModeDiscovering;
    return ModeIdle;
}

// ---------------------------------------------------------------------------
// Transfer notifications

QCSyncFileTransferPtr QCSyncManager::ownTransfer(const Notification &notification) const
{
    auto *transfer = qobject_cast<QCSyncFileTransfer *>(notification.object);
    if (!transfer)
        return QCSyncFileTransferPtr();
    const QCSyncFileTransferPtr shared = transfer->sharedFromThis();
    if (!shared)
        return QCSyncFileTransferPtr();
    if (m_runningFileTransfers.contains(shared) || m_activeFileTransfers.contains(shared)
        || m_quarantineFileTransfers.contains(shared))
        return shared;
    return QCSyncFileTransferPtr();
}

void QCSyncManager::scheduleRemoval(const QCSyncFileTransferPtr &transfer, std::function<void()> then)
{
    DelayedPerform::perform(this, performKey(kRemovalKey, transfer.get()), 0, [this, transfer, then = std::move(then)] {
        removeFileTransferAndVerifyActiveFileTransfers(transfer);
        if (then)
            then();
    });
}

void QCSyncManager::fileTransferStartedNotification(const Notification &notification)
{
    const QCSyncFileTransferPtr transfer = ownTransfer(notification);
    if (!transfer || !transfer->destination())
        return;
    const QCSyncFilePtr record = transfer->destinationFile();
    if (record && !transfer->destination()->fileWithRelativePath(record->path()))
        transfer->destination()->addFile(record);
}

void QCSyncManager::fileTransferFinishedNotification(const Notification &notification)
{
    const QCSyncFileTransferPtr transfer = ownTransfer(notification);
    if (!transfer)
        return;
    if (!isQuarantineTransfer(transfer) && transfer->filePair()) {
        const QCSyncFilePairPtr pair = transfer->filePair();
        if (pair->primaryFile())
            pair->primaryFile()->setFileChange(FileChange::FileChangeNone);
        if (pair->secondaryFile())
            pair->secondaryFile()->setFileChange(FileChange::FileChangeNone);
        const QCSyncFilePtr record = transfer->destinationFile();
        const QCSyncProviderPtr side = transfer->destination();
        if (record && side) {
            const QVariantMap now = side->fileAttributesForFile(record);
            const QVariantMap written = transfer->writtenDestinationAttributes();
            if (!written.isEmpty() && !now.isEmpty() && !QCSyncFileTransfer::sameVersion(written, now)) {
                // Saved over after the copy arrived, while the transfer still
                // had work of its own: the record keeps what the copy left,
                // and the save is its side's change, taken in once the
                // transfer has left the queue, as a scan would report it.
                record->setMetaData(written);
                scheduleRemoval(transfer, [this, side, record] { reportSavedOverCopy(side, record); });
                return;
            }
            record->setMetaData(now);
        }
    }
    scheduleRemoval(transfer);
}

void QCSyncManager::reportSavedOverCopy(const QCSyncProviderPtr &side, const QCSyncFilePtr &record)
{
    if (side->fileWithRelativePath(record->path()) != record || record->fileChange() != FileChange::FileChangeNone)
        return;
    const QVariantMap now = side->fileAttributesForFile(record);
    if (now.isEmpty() || QCSyncFileTransfer::sameVersion(record->metaData(), now))
        return;
    QCLOG(1, QStringLiteral("%1 was saved over after its copy arrived; the save is taken as a change of its side.").arg(record->path()));
    record->setMetaData(now);
    record->setFileSize(now.value(NSFileSize).toLongLong());
    record->setFileChange(FileChange::FileChangeModified);
    syncProvider(side.data(), FileChange::FileChangeModified, record);
}

void QCSyncManager::fileTransferFailedNotification(const Notification &notification)
{
    const QCSyncFileTransferPtr transfer = ownTransfer(notification);
    if (!transfer)
        return;
    if (!isQuarantineTransfer(transfer) && QCSyncFileTransfer::isDestinationChangedError(transfer->error())) {
        destinationChangedDuringTransfer(transfer);
        return;
    }
    if (isQuarantineTransfer(transfer)) {
        quarantineCopyFailed(transfer);
    } else {
        QCLOG(2, QStringLiteral("File transfer failed with error: %1. Source path: %2.")
                     .arg(transfer->error().localizedDescription(), relativePathOf(transfer)));
        // A placeholder that the start entered into the destination's tables
        // leaves them again when nothing arrived there: a later scan would
        // take it for a deleted file and delete the source.
        const QCSyncFilePtr record = transfer->destinationFile();
        const QCSyncProviderPtr destination = transfer->destination();
        if (record && destination && destination->fileWithRelativePath(record->path()) == record
            && destination->fileAttributesForFile(record).isEmpty())
            destination->removeFile(record);
        queueFailedTransfer(transfer);
    }
    scheduleRemoval(transfer);
}

void QCSyncManager::destinationChangedDuringTransfer(const QCSyncFileTransferPtr &transfer)
{
    const QCSyncFilePairPtr pair = transfer->filePair();
    const QCSyncFilePtr source = transfer->sourceFile();
    const QCSyncFilePtr destination = transfer->destinationFile();
    const QCSyncProviderPtr destinationSide = transfer->destination();
    const QVariantMap now = destinationSide && destination ? destinationSide->fileAttributesForFile(destination) : QVariantMap();
    if (pair && source && !now.isEmpty() && destinationSide->fileWithRelativePath(destination->path()) != destination) {
        // Something its side has not reported yet: nothing was copied, and
        // once the side reports it the two are paired like any others.
        QCLOG(3, QStringLiteral("%1 is already on the other side, which has not reported it yet; nothing was copied.")
                     .arg(relativePathOf(transfer)));
        scheduleRemoval(transfer);
        return;
    }
    if (!pair || !source || now.isEmpty()) {
        // Removed meanwhile: its side's scan tells, and the policy decides.
        if (destination && destinationSide && destinationSide->fileWithRelativePath(destination->path()) == destination)
            destinationSide->removeFile(destination);
        scheduleRemoval(transfer);
        return;
    }
    QCLOG(2, QStringLiteral("%1 changed on its side while a copy ran; the change is kept and the pair is looked at again.")
                 .arg(relativePathOf(transfer)));
    postError(transfer->error());
    // Both sides now hold a version of their own: that is a conflict, settled
    // by the conflict rule (a quarantine copy of the loser, or the question),
    // never by this copy overwriting the newer one.
    destination->setMetaData(now);
    destination->setFileSize(now.value(NSFileSize).toLongLong());
    destination->setFileChange(FileChange::FileChangeModified);
    source->setFileChange(FileChange::FileChangeModified);
    if (!destinationSide->fileWithRelativePath(destination->path()))
        destinationSide->addFile(destination);
    // Looked at again once the copy has left the queue: a pass that found it
    // still there would not queue the quarantine copy for that path.
    scheduleRemoval(transfer, [this, pair] {
        if (listsFilePair(pair.get()))
            initializeFileTransfersForPairs({pair});
    });
}

void QCSyncManager::quarantineCopyFailed(const QCSyncFileTransferPtr &transfer)
{
    const QString path = relativePathOf(transfer);
    QCLOG(2, QStringLiteral("Could not keep the losing version of %1 aside: %2. It is not overwritten.")
                 .arg(path, transfer->error().localizedDescription()));
    postError(transfer->error());
    // The winner's copy would overwrite the only version left of the loser:
    // it waits, and the pair stays a conflict for a later pass to settle.
    const QCSyncFileTransferPtr winner = m_activeFileTransfersDictionary.value(path);
    if (!winner || m_runningFileTransfers.contains(winner))
        return;
    if (const QCSyncFilePtr loser = transfer->sourceFile())
        loser->setFileChange(FileChange::FileChangeModified);
    if (const QCSyncFilePtr winning = winner->sourceFile())
        winning->setFileChange(FileChange::FileChangeModified);
    removeFileTransfer(winner);
}

bool QCSyncManager::quarantineHolds(const QString &path) const
{
    if (!m_quarantineProvider)
        return false;
    if (m_quarantineProvider->fileWithRelativePath(path))
        return true;
    QCSyncFilePtr probe = m_quarantineProvider->syncFileClass()();
    probe->setPath(path);
    if (!m_quarantineProvider->fileAttributesForFile(probe).isEmpty())
        return true;
    return std::any_of(m_quarantineFileTransfers.cbegin(), m_quarantineFileTransfers.cend(),
                       [&path](const QCSyncFileTransferPtr &queued) {
                           const QCSyncFilePtr target = queued->destinationFile();
                           return target && target->path() == path;
                       });
}
