#pragma once

#include "foundation/QCError.h"
#include "platform/NotificationCenter.h"
#include "sync/QCFolderPairs.h"
#include "sync/QCHashedPath.h"
#include "sync/QCIndexedList.h"
#include "sync/QCPathTable.h"
#include "sync/QCSyncFilePair.h"
#include "sync/QCSyncFileTransfer.h"
#include "sync/QCSyncProvider.h"
#include "sync/QCSyncProviderChangeDelegateProtocol.h"
#include "sync/QCSleepListener.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

class QCErrorDelegateProtocol;
class QCSyncFilePairPool;
class QCSyncManagerDelegateProtocol;

// Keeps a primary and a secondary provider in step. It takes each change a
// provider reports, asks its policy delegate whether to act on it, keeps one
// file pair per relative path, and after each discovery works through the
// affected pairs in timed passes that make transfers, settle conflicts and
// carry deletions across. Transfers wait in a queue sorted newest first and
// run one at a time; failed ones are kept for a later retry, except a copy
// whose destination was changed while it ran: that pair goes through the
// conflict rule with both versions kept. Errors for the user reach the
// registered error delegates through postError().
//
// Follow-up work is never done inside the call that announces it: passes,
// transfer starts, removals and retries run on later turns of the event loop.
// Registered for sleep (QCPower), it hears of sleep and wake; the base does
// nothing with them.
class QCSyncManager : public QObject, public QCSyncProviderChangeDelegateProtocol, public QCSleepListener {
    Q_OBJECT
public:
    // mode
    enum Mode {
        ModeIdle = 0,
        ModeTransferring = 1,
        ModeDiscovering = 3,
    };
    // Policy answers.
    enum PolicyAnswer {
        PolicyAccept = 1,
        // filePairSync: leave the pair alone in this pass.
        PolicySkipPair = 2,
    };
    // filePairConflict answers: the low two bits name the winner, 0x10 asks for
    // a quarantine copy of the loser.
    enum ConflictAnswer {
        ConflictUndecided = 0,
        ConflictPrimaryWins = 1,
        ConflictSecondaryWins = 2,
        ConflictNoTransfer = 3,
        ConflictWinnerMask = 0x3,
        ConflictQuarantineLoser = 0x10,
    };

    static constexpr double DefaultPassInterval = 0.2;
    static constexpr int PairsPerPass = 100;
    // A transfer that keeps failing is retried on its own this many times at
    // the most; after that it waits in the failed list until queued again.
    static constexpr int MaximumAutomaticRetries = 10;

    // Becomes the change delegate of both providers. start() is not called.
    QCSyncManager(const QCSyncProviderPtr &primary, const QCSyncProviderPtr &secondary, QObject *parent = nullptr);
    ~QCSyncManager() override;

    // --- accessors ---
    // The policy delegate (not owned).
    QCSyncManagerDelegateProtocol *delegate() const { return m_delegate; }
    void setDelegate(QCSyncManagerDelegateProtocol *delegate) { m_delegate = delegate; }
    QCSyncProviderPtr primarySyncProvider() const { return m_primarySyncProvider; }
    QCSyncProviderPtr secondarySyncProvider() const { return m_secondarySyncProvider; }
    QCSyncProviderPtr quarantineProvider() const { return m_quarantineProvider; }
    QString quarantinePath() const { return m_quarantinePath; }
    // A new path replaces the quarantine provider with one over that folder
    // and starts its discovery.
    void setQuarantinePath(const QString &path);
    QString intermediatePath() const { return m_intermediatePath; }
    void setIntermediatePath(const QString &path) { m_intermediatePath = path; }
    QList<QCSyncFilePairPtr> filePairs() const;
    qsizetype filePairsCount() const { return m_filePairsCount; }
    QCSyncFilePairClass syncFilePairClass() const { return m_syncFilePairClass; }
    // An empty class stands for the plain QCSyncFilePair.
    void setSyncFilePairClass(const QCSyncFilePairClass &pairClass);
    QCSyncFileTransferClass syncFileTransferClass() const { return m_syncFileTransferClass; }
    void setSyncFileTransferClass(const QCSyncFileTransferClass &transferClass) { m_syncFileTransferClass = transferClass; }
    bool updatingPrimarySyncProvider() const { return m_updatingPrimarySyncProvider; }
    bool updatingSecondarySyncProvider() const { return m_updatingSecondarySyncProvider; }
    bool initializingFileTransfers() const { return m_initializingFileTransfers; }
    // Seconds between two passes (0.2 by default).
    double passInterval() const { return m_passInterval; }
    void setPassInterval(double seconds) { m_passInterval = seconds; }

    // --- intake and pairing ---
    // Starts discovery on the provider.
    void updateSyncProvider(const QCSyncProviderPtr &provider);
    bool updatingSyncProvider(const QCSyncProvider *provider) const;
    void syncProvider(QCSyncProvider *provider, qint32 fileChange, const QCSyncFilePtr &file) override;
    // A batch, taken file by file as syncProvider() takes them, with one
    // "filePairs" notice at the end for all the pairs it added; the tables
    // make room for the whole batch first, and each file's look-ups are
    // started a few files ahead.
    void syncProviderFiles(QCSyncProvider *provider, qint32 fileChange, const QList<QCSyncFilePtr> &files) override;
    // Errors reported by providers; the base does nothing with them.
    void encounteredError(const QCError &error) override;
    // Does nothing in the base.
    virtual void updateFileWithPath(const QString &path, QCSyncProvider *fromProvider, QCSyncProvider *toProvider);
    // One pair per relative path: a pair for a path that already has another
    // is not added (false).
    bool addFilePair(const QCSyncFilePairPtr &pair);
    void removeFilePair(const QCSyncFilePairPtr &pair);
    QCSyncFilePairPtr filePairWithRelativePath(const QString &path) const;
    virtual void fileDiscoveryStartedNotification(const Notification &notification);
    virtual void fileDiscoveryFinishedNotification(const Notification &notification);
    // Lets the next discovery result start a new chain of passes at once; a
    // pass already scheduled still runs.
    void cancelFileTransferInitializationOperations();
    // Called for every pair at the start of its treatment in a pass; empty here.
    virtual void updateFileChangeFlagsForFilePair(const QCSyncFilePairPtr &pair);

    // --- transfer queue ---
    void addFileTransfer(const QCSyncFileTransferPtr &transfer);
    void addFileTransferAndVerifyActiveFileTransfers(const QCSyncFileTransferPtr &transfer);
    void addFileTransferVerifyActiveTransfers(const QCSyncFileTransferPtr &transfer, bool verifyActiveTransfers);
    // True when at least one transfer entered the active list.
    bool addFileTransfers(const QList<QCSyncFileTransferPtr> &transfers, bool verifyActiveTransfers,
                          bool shouldSortTransfers);
    void removeFileTransfer(const QCSyncFileTransferPtr &transfer);
    void removeFileTransferAndVerifyActiveFileTransfers(const QCSyncFileTransferPtr &transfer);
    void removeFileTransferVerifyActiveTransfers(const QCSyncFileTransferPtr &transfer, bool verifyActiveTransfers);
    void removeFileTransfers(const QList<QCSyncFileTransferPtr> &transfers, bool verifyActiveTransfers);
    // Starts the next transfer when none runs (a waiting quarantine copy
    // first, else the first of the active list); true when it did.
    bool verifyActiveTransfersList();
    void sortActiveTransfersList();
    // Moves a queued transfer to `index` of the active list (which must lie inside
    // it) and dates it so the list's later sorts keep it there: at the head it is
    // dated `now` or just after the newest; further down, like the transfer it
    // now stands before (the one it follows at the tail). False when it is not
    // queued or the index is out of the list. Announces nothing.
    bool moveActiveTransferToIndex(const QCSyncFileTransferPtr &transfer, qsizetype index, const QDateTime &now);
    // The queued transfer of that path, then every quarantine transfer of it.
    QList<QCSyncFileTransferPtr> fileTransfersWithRelativePath(const QString &path) const;
    // Whether any transfer is active or in quarantine: with none, no path need be worked out to look one up.
    bool hasFileTransfers() const { return !m_activeFileTransfersDictionary.isEmpty() || !m_quarantineFileTransfers.isEmpty(); }
    QList<QCSyncFileTransferPtr> activeFileTransfers() const { return m_activeFileTransfers.toList(); }
    QList<QCSyncFileTransferPtr> runningFileTransfers() const { return m_runningFileTransfers; }
    QList<QCSyncFileTransferPtr> quarantineFileTransfers() const { return m_quarantineFileTransfers; }
    // Hooks called when transfers were queued; empty here.
    virtual void fileTransferQueued(const QCSyncFileTransferPtr &transfer);
    virtual void fileTransfersQueued(const QList<QCSyncFileTransferPtr> &transfers);
    // Announces a change of an observed key ("filePairs", "activeFileTransfers",
    // "runningFileTransfers", "failedFileTransfers", "mode").
    void refreshValueForKeyOnMainThread(const QString &key);

    // --- failed transfers and errors ---
    void queueFailedTransfer(const QCSyncFileTransferPtr &transfer);
    void dequeueFailedTransfer(const QCSyncFileTransferPtr &transfer);
    void retryFailedTransfer(const QCSyncFileTransferPtr &transfer);
    QList<QCSyncFileTransferPtr> failedFileTransfers() const { return m_failedFileTransfers.toList(); }
    QCSyncFileTransferPtr failedTransferWithRelativePath(const QString &path) const;
    QCSyncFileTransferPtr failedTransferForTransfer(const QCSyncFileTransferPtr &transfer) const;
    // Error delegates are not owned; one removes itself before it goes away.
    void addErrorDelegate(QCErrorDelegateProtocol *delegate);
    void removeErrorDelegate(QCErrorDelegateProtocol *delegate);
    QList<QCErrorDelegateProtocol *> errorDelegates() const { return m_errorDelegates; }
    // Hands the error to every error delegate, in the order they were added.
    void postError(const QCError &error);
    // Wraps the error with the extra user info and level, then postError().
    void postErrorAdditionalUserInfoErrorLevel(const QCError &error, const QVariantMap &additionalUserInfo,
                                               int errorLevel);

    // --- lifecycle ---
    // Empties every list, starts the providers, then their discovery.
    virtual void start();
    // Withdraws every pending pass, start, removal and retry, cancels the
    // queued transfers, empties every list and stops the providers.
    virtual void stop();
    int mode() const;

    // --- transfer notifications (of this manager's transfers) ---
    virtual void fileTransferStartedNotification(const Notification &notification);
    virtual void fileTransferFinishedNotification(const Notification &notification);
    virtual void fileTransferFailedNotification(const Notification &notification);

signals:
    void valueChanged(const QString &key);
    void filePairsChanged();
    void activeFileTransfersChanged();
    void runningFileTransfersChanged();
    void failedFileTransfersChanged();
    void modeChanged();

protected:
    // Notes the first observer of the "filePairs" announcements.
    void connectNotify(const QMetaMethod &signal) override;

    // The pairs a chain of passes has still to treat.
    struct PassOptions {
        QList<QCSyncFilePairPtr> remainedFilePairs;
        qsizetype next = 0;
        qsizetype remaining() const { return remainedFilePairs.size() - next; }
    };
    // One pass: up to PairsPerPass pairs, then the next pass or the end of the chain.
    virtual void delayedInitializeFileTransfersWithOptions(const std::shared_ptr<PassOptions> &options);
    // Makes the quarantine provider over `path` and starts its discovery.
    virtual QCSyncProviderPtr newQuarantineProvider(const QString &path);
    QCSyncFileTransferPtr newTransfer(const QCSyncFilePairPtr &pair, const QCSyncProviderPtr &from,
                                      const QCSyncProviderPtr &to) const;

private:
    // Holds back the "filePairs" notices of pairs added and removed while it
    // lives, and gives one when the outermost batch ends and pairs changed.
    class FilePairsBatch {
    public:
        explicit FilePairsBatch(QCSyncManager *manager);
        ~FilePairsBatch();
        FilePairsBatch(const FilePairsBatch &) = delete;
        FilePairsBatch &operator=(const FilePairsBatch &) = delete;

    private:
        QCSyncManager *m_manager;
    };
    // "filePairs" now, or at the end of the batch under way.
    void filePairsDidChange()
    {
        if (m_filePairsBatches > 0)
            m_filePairsChangedInBatch = true;
        else if (m_filePairsObserved.load(std::memory_order_relaxed))
            announceFilePairs();
    }
    // "filePairs" to its observers; nothing at all while there are none.
    void announceFilePairs();
    // A new, empty pair of the pair class.
    QCSyncFilePairPtr makeFilePair();
    // Makes room for `count` pairs in all.
    void reserveFilePairs(qsizetype count);
    // The intake of one file reported under `path`, once the caller has
    // checked that the file belongs to one of the two sides (`side`, the
    // record's provider as the caller read it). `key` is that
    // path with its hash, or empty when the caller made none (it is made
    // here when a look-up needs it); a new pair takes over the key's string.
    // `slotsAtHand`: the tables' slots for the key were asked for well ahead.
    void takeFile(QCSyncProvider *provider, QCSyncProvider *side, qint32 fileChange, const QCSyncFilePtr &file,
                  bool isPrimary, const QString &path, QCHashedPath &key, bool slotsAtHand);
    // The listed pair that the record, reported under `path`, was paired in
    // by this manager, when the record's hint still holds; else null.
    QCSyncFilePair *pairedEarlier(const QCSyncFileProtocol &file, bool isPrimary, const QString &path) const;
    // Lists the pair (in order, and under its folder); `parentPath` may be a
    // view into the pair's path. A new folder's key is the parent path string
    // of `record` (the reported record) when it holds those characters,
    // shared with it, else a copy. `folderOfPath`, when given, is that
    // folder's list.
    void enterFilePair(QCSyncFilePairPtr pair, QStringView parentPath, const QCSyncFileProtocol *record,
                       QCFolderPairs *folderOfPath = nullptr);
    // The list of the folder's pairs, made when missing (see enterFilePair()).
    QCFolderPairs &folderList(QStringView parentPath, const QCSyncFileProtocol *record = nullptr);
    // Whether a folder's path holds these characters: a parent path is a
    // few characters long, and a plain comparison of the bytes costs less
    // than the general one.
    static bool sameFolderPath(const QString &folder, QStringView path)
    {
        return folder.size() == path.size()
               && (folder.constData() == path.data()
                   || std::memcmp(folder.constData(), path.data(), static_cast<size_t>(path.size()) * sizeof(QChar)) == 0);
    }
    bool listsFilePair(const QCSyncFilePair *pair) const
    {
        return pair && pair->m_listing.index >= 0 && static_cast<size_t>(pair->m_listing.index) < m_filePairs.size()
               && m_filePairs[static_cast<size_t>(pair->m_listing.index)].get() == pair;
    }
    // The folder list that holds the pair, or null.
    QCFolderPairs *folderListOf(const QCSyncFilePair *pair, QString *key);
    // Takes the pair off the list and its folder; false when it was not listed.
    bool unlistFilePair(const QCSyncFilePairPtr &pair);
    void compactFilePairs();
    void clearFilePairs();
    void setUpdating(const QCSyncProvider *provider, bool updating);
    void schedulePass(const std::shared_ptr<PassOptions> &options);
    // Starts a chain of passes over the pairs, or adds them to the next one.
    void initializeFileTransfersForPairs(QList<QCSyncFilePairPtr> pairs);
    // A copy found its destination changed by someone else while it ran.
    void destinationChangedDuringTransfer(const QCSyncFileTransferPtr &transfer);
    // A file saved over after its copy arrived and before that transfer
    // ended: reported as its side's change, unless something else has
    // taken it in since.
    void reportSavedOverCopy(const QCSyncProviderPtr &side, const QCSyncFilePtr &record);
    // A loser's quarantine copy failed: its winner's copy does not run.
    void quarantineCopyFailed(const QCSyncFileTransferPtr &transfer);
    // Whether something is, or is about to be, at that path of the quarantine.
    bool quarantineHolds(const QString &path) const;
    void treatPair(const QCSyncFilePairPtr &pair, QList<QCSyncFileTransferPtr> &toAdd,
                   QList<QCSyncFileTransferPtr> &toRemove);
    void quarantineLoser(const QCSyncFilePairPtr &pair, const QCSyncFilePtr &loser, QList<QCSyncFileTransferPtr> &toAdd);
    void removeDeletedFolders(const QCSyncProviderPtr &from, const QCSyncProviderPtr &to);
    // Takes the transfer off every list (cancelling it when it runs); true when it left the active list.
    bool takeTransfer(const QCSyncFileTransferPtr &transfer, bool *cancelled);
    void scheduleStart(const QCSyncFileTransferPtr &transfer);
    // Takes the transfer off the lists on a later turn of the loop, then does `then`.
    void scheduleRemoval(const QCSyncFileTransferPtr &transfer, std::function<void()> then = {});
    bool isQuarantineTransfer(const QCSyncFileTransferPtr &transfer) const;
    // The transfer a notification is about, when it is one of this manager's.
    QCSyncFileTransferPtr ownTransfer(const Notification &notification) const;
    void insertFailed(const QCSyncFileTransferPtr &transfer);
    bool takeFailed(const QCSyncFileTransferPtr &transfer);
    void clearLists();
    static QString relativePathOf(const QCSyncFileTransferPtr &transfer);
    static QString performKey(const char *name, const void *object);

    QCSyncProviderPtr m_primarySyncProvider;
    QCSyncProviderPtr m_secondarySyncProvider;
    QCSyncProviderPtr m_quarantineProvider;
    QString m_quarantinePath;
    QString m_intermediatePath;
    QCIndexedList<QCSyncFileTransferPtr> m_activeFileTransfers;
    QHash<QString, QCSyncFileTransferPtr> m_activeFileTransfersDictionary;
    QList<QCSyncFileTransferPtr> m_quarantineFileTransfers;
    QList<QCSyncFileTransferPtr> m_runningFileTransfers;
    QCIndexedList<QCSyncFileTransferPtr> m_failedFileTransfers;
    QHash<QString, QList<QCSyncFileTransferPtr>> m_failedFileTransfersByPath;
    // The pairs in the order they came, with holes where pairs left (closed
    // when they are more than half); each pair knows its place.
    std::vector<QCSyncFilePairPtr> m_filePairs;
    qsizetype m_filePairsCount = 0;
    // Pairs by relative path (the one each was listed under), and by parent
    // path (for the folders of a shallow scan; each pair knows its place in
    // its folder's list). Neither holds the pairs: the list of pairs does.
    struct ListedPath {
        static const QString &path(const QCSyncFilePair &pair) { return pair.listedPath(); }
        static size_t hash(const QCSyncFilePair &pair) { return pair.m_listing.hash; }
        static bool matches(const QCSyncFilePair &pair, QStringView path)
        {
            const QString &alias = pair.m_listing.alias;
            if (!alias.isNull() && alias.constData() == path.data() && alias.size() == path.size())
                return true;
            return QCHashedPath::same(pair.listedPath(), path);
        }
    };
    QCPathTable<QCSyncFilePair, ListedPath> m_filePairsByPath;
    QHash<QString, QCFolderPairs> m_filePairsDictionary;
    // The folder list used last and its key: the files of a scan come
    // folder by folder. Dropped whenever the folder table changes.
    QCFolderPairs *m_lastFolder = nullptr;
    QString m_lastFolderPath;
    // Counts every change of the folder used last (and so every change of
    // the folder table), so that a list found earlier can tell it holds.
    quint64 m_folderChanges = 0;
    // Batches under way, and whether pairs changed during them.
    int m_filePairsBatches = 0;
    bool m_filePairsChangedInBatch = false;
    // Set once anything connects to filePairsChanged or valueChanged (a
    // connection is told through connectNotify, whichever way it is made):
    // until then a pair added or removed announces nothing, at no cost.
    std::atomic<bool> m_filePairsObserved{false};
    QCSyncManagerDelegateProtocol *m_delegate = nullptr;
    bool m_updatingPrimarySyncProvider = false;
    bool m_updatingSecondarySyncProvider = false;
    bool m_initializingFileTransfers = false;
    QList<QCSyncFilePairPtr> m_scheduledFileTransferInitializations;
    QCSyncFilePairClass m_syncFilePairClass;
    // Pairs of the plain class are made directly, not through the factory.
    bool m_plainFilePairClass = true;
    // A new pair made for a path that turned out to have one already, kept
    // for the next path that has none.
    QCSyncFilePairPtr m_sparePair;
    // Where each side's reports of new files are expected to go on.
    QCSyncProvider::EntryCursor m_primaryEntries;
    QCSyncProvider::EntryCursor m_secondaryEntries;
    // Where pairs of the plain class are made (owned; made when first
    // needed, and let go with all the pairs at once, so that what its
    // blocks took goes back once the pairs are gone).
    QCSyncFilePairPool *m_filePairPool = nullptr;
    QCSyncFileTransferClass m_syncFileTransferClass;
    QList<QCErrorDelegateProtocol *> m_errorDelegates;
    double m_passInterval = DefaultPassInterval;
};
