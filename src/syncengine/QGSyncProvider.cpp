/*
 * Presents the account's online documents to the sync engine as the files of a provider. A
 * finished fetch of the document list leads to a refresh, which takes documents in by timed
 * batches, files them under their paths and reports additions, changes and removals to the change
 * delegate. Partial requests made while a refresh runs wait in a queue, guarded by
 * m_refreshingFiles. The same object moves contents: downloads land in a temporary file handed to
 * the transfer, and a changed document's entry is fetched again before its upload to detect a
 * conflict. A newest-first list kept alongside serves the count limits.
 */
#include "syncengine/QGSyncProvider.h"

#include "dataapi/GDataEntryDocBase.h"
#include "dataapi/GDataFeedDocList.h"
#include "dataapi/GDataHTTPFetcher.h"
#include "dataapi/GDataServiceGoogleDocs.h"
#include "datalayer/QGDataLayer.h"
#include "datalayer/QGEntryRequest.h"
#include "foundation/QCLogger.h"
#include "platform/UserDefaults.h"
#include "sync/QCFileAttributes.h"
#include "sync/QCFolderSyncProvider.h"
#include "sync/QCPathUtils.h"
#include "sync/QCSyncFileTransfer.h"
#include "sync/QCSyncProviderChangeDelegateProtocol.h"
#include "syncengine/QGSyncFileTransfer.h"
#include "syncengine/QGSyncManager.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <QUrlQuery>

#include <algorithm>


// The state of one refresh, carried from batch to batch through m_pendingBatch. fileList stays
// whole, because the end of a partial refresh reads each document's parent folder from it, while
// remainedFiles is emptied as next advances.
struct QGSyncProvider::RefreshOptions {
    QList<QGDocProxyPtr> fileList;
    // The documents still to take in are remainedFiles[next...].
    QList<QGDocProxyPtr> remainedFiles;
    qsizetype next = 0;
    bool isFullRefresh = false;
    // A full refresh that follows a completed fetch of the document list.
    bool afterFetch = false;
};

namespace {

const QString kRefreshEntryBeforeUploadRequest = QStringLiteral("refreshEntryBeforeUploadRequest");

// Wraps a message as an incomplete-transfer error, for failures found in this provider and not
// handed over by a fetch or a service.
QCError transferFailure(const QString &message)
{
    return QCError(QCSyncFileTransferErrorDomain, QCSyncFileTransfer::IncompleteTransferError, {{NSLocalizedDescriptionKey, message}});
}

} // namespace

// Sets up one timer for the next batch and one for the next periodic fetch, then subscribes to the
// fetch and discovery notifications. Neither timer repeats by itself: each is started again only
// when the code decides that more work is due.
QGSyncProvider::QGSyncProvider(QObject *parent) : QCSyncProvider(parent)
{
    m_batchTimer = new QTimer(this);
    m_batchTimer->setSingleShot(true);
    connect(m_batchTimer, &QTimer::timeout, this, [this] {
        // The slot is emptied before the batch runs, because the batch may fill it again through
        // scheduleBatch; clearing it afterwards would lose the next batch.
        if (std::shared_ptr<RefreshOptions> options = std::exchange(m_pendingBatch, nullptr))
            delayedRefreshFilesWithOptions(options);
    });
    m_periodicTimer = new QTimer(this);
    m_periodicTimer->setSingleShot(true);
    connect(m_periodicTimer, &QTimer::timeout, this, &QGSyncProvider::periodicallyRefreshFilesList);

    NotificationCenter &center = NotificationCenter::defaultCenter();
    center.addObserver(this, QGDataLayerFetchDocumentsFeedStartedNotification, nullptr,
                       [this](const Notification &) { fetchDocumentsFeedStarted(); });
    center.addObserver(this, QGDataLayerFetchDocumentsFeedFinishedNotification, nullptr,
                       [this](const Notification &) { fetchDocumentsFeedFinished(); });
    center.addObserver(this, QGDataLayerFetchDocumentsFeedFailedNotification, nullptr,
                       [this](const Notification &) { fetchDocumentsFeedFailed(); });
    // This provider posts the same notification itself, so libraryDiscoveryFinished checks who
    // sent it.
    center.addObserver(this, QCSyncProviderFileDiscoveryFinishedNotification, nullptr,
                       [this](const Notification &notification) { libraryDiscoveryFinished(notification); });
}

// The observers capture this, so they have to be gone before the object is.
QGSyncProvider::~QGSyncProvider()
{
    NotificationCenter::defaultCenter().removeObserver(this);
}

// Begins with no refresh under way and with m_periodicallyRefresh set, so the periodic timer may
// be armed once. The flags are reset before the base class starts, so whatever that sets off finds
// them fresh.
void QGSyncProvider::start()
{
    m_refreshingFiles = false;
    m_periodicallyRefresh = true;
    m_refreshWaitsForLibrary = false;
    m_waitingRefreshFollowsFetch = false;
    m_scheduledFileListRefreshes.clear();
    QCSyncProvider::start();
}

// Drops the refresh work in every state it can be in: waiting on the batch timer, queued behind
// another refresh, or held back for the library scan. The files lose their provider before the
// base class stops, so the loop does not depend on what that leaves in files().
void QGSyncProvider::stop()
{
    m_refreshingFiles = false;
    m_periodicallyRefresh = false;
    m_refreshWaitsForLibrary = false;
    m_waitingRefreshFollowsFetch = false;
    m_scheduledFileListRefreshes.clear();
    m_pendingBatch.reset();
    m_batchTimer->stop();
    m_periodicTimer->stop();
    for (const QCSyncFilePtr &file : files())
        file->setProvider(nullptr);
    QCSyncProvider::stop();
}

QCSyncFileClass QGSyncProvider::syncFileClass() const
{
    return [] { return QCSyncFilePtr(QGDataEntryDocBaseProxy::create()); };
}

// Until a local provider is set, requestRefresh only notes that a refresh is wanted.
void QGSyncProvider::setLocalSyncProvider(QCFolderSyncProvider *provider)
{
    m_localSyncProvider = provider;
}

// ---------------------------------------------------------------- taking the documents in

void QGSyncProvider::refreshFilesWithDocuments(const QList<QGDocProxyPtr> &documents)
{
    // An empty list asks for a full refresh, not for none: requestRefresh then takes every
    // document of the data layer.
    requestRefresh(documents, false);
}

// Starts a refresh, or puts the request off. A stopped provider ignores it. Before the library's
// first deep scan only the wish is noted, and it comes back later as a full refresh, whatever
// documents were named. During a fetch the request is dropped. While another refresh runs, a
// partial request joins the queue and a full one takes the running one's place.
void QGSyncProvider::requestRefresh(const QList<QGDocProxyPtr> &documents, bool afterFetch)
{
    if (!isStarted())
        return;
    QGDataLayer &dataLayer = QGDataLayer::sharedDataLayer();
    if (!m_localSyncProvider || !m_localSyncProvider->firstDeepScanFinished()) {
        // Paired against a library not yet scanned, every document would look
        // missing there; the refresh runs when the scan ends.
        m_waitingRefreshFollowsFetch = m_waitingRefreshFollowsFetch || afterFetch;
        m_refreshWaitsForLibrary = true;
        return;
    }
    // The fetch's end asks for a refresh of everything anyway.
    if (dataLayer.refreshingDocList())
        return;
    const bool full = documents.isEmpty();
    auto options = std::make_shared<RefreshOptions>();
    options->fileList = full ? dataLayer.docProxiesArray() : documents;
    options->remainedFiles = options->fileList;
    options->isFullRefresh = full;
    // Only a full refresh can carry this mark, since only its end posts the document list
    // notification that passes it on.
    options->afterFetch = full && afterFetch;
    if (m_refreshingFiles) {
        if (!full) {
            m_scheduledFileListRefreshes.append(documents);
            return;
        }
        // A refresh of everything replaces the one under way, and takes over
        // what that one followed.
        m_scheduledFileListRefreshes.clear();
        if (m_pendingBatch && m_pendingBatch->afterFetch)
            options->afterFetch = true;
    }
    m_refreshingFiles = true;
    // There is one pending slot, so filling it is what makes a full refresh replace the rest of
    // the one under way.
    scheduleBatch(options);
}

// Stores the refresh in the pending slot and restarts the timer, which lets the event loop run
// between batches. The interval is in seconds, so 0.5 gives 500 milliseconds.
void QGSyncProvider::scheduleBatch(const std::shared_ptr<RefreshOptions> &options)
{
    m_pendingBatch = options;
    m_batchTimer->start(static_cast<int>(m_refreshBatchInterval * 1000.0));
}

// Files one document under its current path and notes its change for the delegate. A document not
// yet held at that path is added; one already held there becomes modified when the server's date
// has passed the synced date. Folders are filed but not reported.
void QGSyncProvider::takeDocument(const QGDocProxyPtr &document, ChangeReports &reports)
{
    const QString path = document->path();
    // A document whose identifier cannot name a folder has no place in the library.
    if (path.isEmpty())
        return;
    const bool folder = document->isFolderProxy();
    document->setMetaData({{NSFileType, folder ? NSFileTypeDirectory : NSFileTypeRegular}});
    if (folder) {
        if (!folderWithRelativePath(path)) {
            document->setProvider(this);
            addFolder(document);
        }
        return;
    }
    const QCSyncFilePtr held = fileWithRelativePath(path);
    if (!held) {
        // Held under an older path (its name changed since): that record goes first.
        const QString entered = relativePathOfFile(document);
        // A null path means the document is held nowhere yet. Otherwise the signal carries the old
        // path, sent after the old record is gone and before the new one is added.
        if (!entered.isNull()) {
            removeFile(document);
            emit documentPathChanged(document, entered);
        }
        document->setProvider(this);
        addFile(document);
        document->setFileChange(QCSyncFileProtocol::FileChangeAdded);
    } else if (held == document) {
        // A document without a valid synced date is not called modified. One synced at 10:00 with
        // a server date of 10:05 is, but only when no other change is pending: an addition not yet
        // dealt with must not turn into a modification.
        const QDateTime synced = document->syncedUpdatedDate();
        if (synced.isValid() && synced < document->serverUpdatedDate() && document->fileChange() == QCSyncFileProtocol::FileChangeNone)
            document->setFileChange(QCSyncFileProtocol::FileChangeModified);
    }
    // A change still pending from an earlier pass is reported again, not just one set above.
    if (const qint32 change = document->fileChange(); change != QCSyncFileProtocol::FileChangeNone)
        reports.report(change, document);
}

// Collects files for as long as the change stays the same. The sequence added, added, modified,
// added reaches the delegate as three calls with two, one and one files, the last of them sent by
// the caller's final flush.
void QGSyncProvider::ChangeReports::report(qint32 change, const QCSyncFilePtr &file)
{
    if (change != m_change)
        flush();
    m_change = change;
    m_files.append(file);
}

void QGSyncProvider::ChangeReports::flush()
{
    if (m_files.isEmpty())
        return;
    // The list is emptied before the delegate is called, so no file is handed over twice. Without
    // a delegate the collected files are dropped.
    const QList<QCSyncFilePtr> files = std::exchange(m_files, {});
    if (QCSyncProviderChangeDelegateProtocol *delegate = m_provider->changeDelegate())
        delegate->syncProviderFiles(m_provider, m_change, files);
}

// Takes the next slice of a refresh, then schedules the rest or finishes. With a batch count of
// 100, for example, 250 documents would go as 0 to 99, 100 to 199 and 200 to 249, because the end
// is clipped to the size of the list.
void QGSyncProvider::delayedRefreshFilesWithOptions(const std::shared_ptr<RefreshOptions> &options)
{
    const QHash<QString, QGDocProxyPtr> &known = QGDataLayer::sharedDataLayer().docProxiesDictionary();
    const qsizetype end = std::min(options->remainedFiles.size(), options->next + RefreshFilesBatchCount);
    // The batch's changes go to the delegate together, in order (one report
    // for each run of documents with the same change).
    ChangeReports reports(this);
    for (; options->next < end; ++options->next) {
        // Let each document go as it is taken, so a long refresh holds only what it still has to do.
        const QGDocProxyPtr document = std::exchange(options->remainedFiles[options->next], QGDocProxyPtr());
        // A document dropped from the data layer since the refresh was asked for is skipped.
        if (document && known.value(document->resourceID()) == document)
            takeDocument(document, reports);
    }
    // The delegate has to hear of this batch's changes before finishRefresh announces the
    // discovery as finished.
    reports.flush();
    if (options->next < options->remainedFiles.size()) {
        scheduleBatch(options);
        return;
    }
    finishRefresh(options);
}

// Closes a refresh. A full one first rebuilds the newest-first list and reports the held documents
// that the data layer no longer knows. Then the discovery is announced as finished, with the
// folders it touched, and requests queued in the meantime start as one new refresh.
void QGSyncProvider::finishRefresh(const std::shared_ptr<RefreshOptions> &options)
{
    QGDataLayer &dataLayer = QGDataLayer::sharedDataLayer();
    QStringList folders;
    if (options->isFullRefresh) {
        sortProxiesWithProxies(dataLayer.docProxiesArray());
        const QHash<QString, QGDocProxyPtr> &known = dataLayer.docProxiesDictionary();
        for (const QCSyncFilePtr &file : files()) {
            const QGDocProxyPtr document = QGDataEntryDocBaseProxy::fromSyncFile(file);
            // Known means the same object under the same resource ID, so a held proxy whose ID now
            // leads to another object counts as removed too. Files that are not document proxies
            // are passed over.
            if (!document || known.value(document->resourceID()) == document)
                continue;
            // The removal is marked and reported; this loop does not take the record out of the
            // provider.
            document->setFileChange(QCSyncFileProtocol::FileChangeRemoved);
            if (QCSyncProviderChangeDelegateProtocol *delegate = changeDelegate())
                delegate->syncProvider(this, QCSyncFileProtocol::FileChangeRemoved, document);
        }
        // The root stands for the whole tree, which goes with the notification's isShallowScan
        // being false.
        folders.append(QStringLiteral("/"));
    } else {
        // A partial refresh names the parent folder of each of its documents; a folder shared by
        // two of them is listed twice.
        for (const QGDocProxyPtr &document : std::as_const(options->fileList)) {
            if (const QString parent = document->parentPath(); !parent.isEmpty())
                folders.append(parent);
        }
    }
    NotificationCenter &center = NotificationCenter::defaultCenter();
    center.post(QCSyncProviderFileDiscoveryFinishedNotification, this,
                {{QStringLiteral("folders"), folders}, {QStringLiteral("isShallowScan"), !options->isFullRefresh}});
    if (options->isFullRefresh) {
        // Posted after the discovery notification, and for full refreshes only. The afterFetch
        // value tells observers whether a completed fetch led to this refresh.
        center.post(QGSyncProviderDocumentListUpdatedNotification, nullptr, {{QStringLiteral("afterFetch"), options->afterFetch}});
        // Taking a whole list in frees much among the records it made.
        dataLayer.releaseFreedMemorySoon();
    }

    // The flag is cleared only when nothing is queued. While queued work follows it stays set, so
    // a partial request arriving in between joins the queue and does not start a second refresh.
    if (m_scheduledFileListRefreshes.isEmpty()) {
        m_refreshingFiles = false;
        return;
    }
    // However many requests were queued, they become a single partial refresh, since isFullRefresh
    // keeps its default of false.
    auto next = std::make_shared<RefreshOptions>();
    next->fileList = std::exchange(m_scheduledFileListRefreshes, {});
    next->remainedFiles = next->fileList;
    scheduleBatch(next);
}

// ---------------------------------------------------------------- discovery

void QGSyncProvider::startFilesDiscovery()
{
    QGDataLayer &dataLayer = QGDataLayer::sharedDataLayer();
    // The outcome arrives by notification: fetchDocumentsFeedFinished and fetchDocumentsFeedFailed
    // both see to the next periodic refresh.
    dataLayer.refreshDocList();
    // Not started (no network, no account yet): try again at the next periodic refresh.
    if (!dataLayer.refreshingDocList())
        schedulePeriodicRefresh();
}

// A fetch under way is not cancelled; its notifications are still handled while the provider is
// started.
void QGSyncProvider::stopFilesDiscovery()
{
}

// Runs when the periodic timer ends. It sets the flag that schedulePeriodicRefresh cleared, so
// that the fetch started here may arm the timer again.
void QGSyncProvider::periodicallyRefreshFilesList()
{
    if (!isStarted() || !QGDataLayer::isLoggedIn())
        return;
    m_periodicallyRefresh = true;
    startFilesDiscovery();
}

// Gives milliseconds, or -1 when no periodic refresh is scheduled.
int QGSyncProvider::periodicRefreshRemainingTime() const
{
    return m_periodicTimer->isActive() ? m_periodicTimer->remainingTime() : -1;
}

// Arms the timer once per round: m_periodicallyRefresh is cleared here and set again by start or
// by the timer's own end. A fetch that finishes in between therefore leaves the running countdown
// alone instead of pushing it back. The interval comes in seconds, so 300 would become 300000
// milliseconds.
void QGSyncProvider::schedulePeriodicRefresh()
{
    // Only a signed-in account is refreshed on a timer.
    if (!m_periodicallyRefresh || !isStarted() || !QGDataLayer::isLoggedIn())
        return;
    m_periodicallyRefresh = false;
    const int seconds = QGDataLayer::sharedDataLayer().periodicallyDocumentListRefreshTimeInterval();
    m_periodicTimer->start(seconds * 1000);
}

void QGSyncProvider::fetchDocumentsFeedStarted()
{
    if (isStarted())
        NotificationCenter::defaultCenter().post(QCSyncProviderFileDiscoveryStartedNotification, this);
}

// The empty list asks for a full refresh and the mark records that a fetch led to it. The next
// periodic fetch is armed at once, without waiting for the batches to finish.
void QGSyncProvider::fetchDocumentsFeedFinished()
{
    if (!isStarted())
        return;
    requestRefresh({}, true);
    schedulePeriodicRefresh();
}

// A failed fetch takes nothing in and reports no document as removed. The next periodic refresh is
// armed just as after a success.
void QGSyncProvider::fetchDocumentsFeedFailed()
{
    if (!isStarted())
        return;
    // Discovery ends with nothing found, so the manager does not wait for it.
    NotificationCenter::defaultCenter().post(QCSyncProviderFileDiscoveryFinishedNotification, this,
                                             {{QStringLiteral("folders"), QStringList()}, {QStringLiteral("isShallowScan"), true}});
    schedulePeriodicRefresh();
}

// Releases the refresh that requestRefresh held back, once the local provider itself reports a
// finished discovery and its first deep scan is done. The flag is cleared before the request is
// made, because the request would set it again if it had to wait once more.
void QGSyncProvider::libraryDiscoveryFinished(const Notification &notification)
{
    if (!m_refreshWaitsForLibrary || !m_localSyncProvider || notification.object != m_localSyncProvider.data()
        || !m_localSyncProvider->firstDeepScanFinished())
        return;
    m_refreshWaitsForLibrary = false;
    requestRefresh({}, std::exchange(m_waitingRefreshFollowsFetch, false));
}

// ---------------------------------------------------------------- documents newest first

QList<QGDocProxyPtr> QGSyncProvider::sortedProxies()
{
    // Built on first demand and then kept. An empty list counts as not built, so it is worked out
    // again at each call.
    if (m_sortedProxies.isEmpty())
        sortProxiesWithProxies(QGDataLayer::sharedDataLayer().docProxiesArray());
    return m_sortedProxies;
}

// Treats the document as the newest: moving the last of three gives the order third, first,
// second. Older places are removed before the insertion, so the document is listed once, and the
// limit is applied last because the list may have grown by one.
void QGSyncProvider::moveProxyToFront(const QGDocProxyPtr &document)
{
    if (m_sortedProxies.value(0) != document) {
        m_sortedProxies.removeAll(document);
        m_sortedProxies.prepend(document);
    }
    removeLastProxiesIfNecessary();
}

// Rebuilds the newest-first list. Folders, deleted documents and proxies without an entry are left
// out. Each date is read once before the sorting, not in every comparison, and the stable sort
// keeps documents with equal dates in the order they came in.
void QGSyncProvider::sortProxiesWithProxies(const QList<QGDocProxyPtr> &proxies)
{
    struct Dated {
        QDateTime updated;
        QGDocProxyPtr proxy;
    };
    std::vector<Dated> dated;
    dated.reserve(static_cast<size_t>(proxies.size()));
    for (const QGDocProxyPtr &proxy : proxies) {
        const GDataEntryDocBasePtr entry = proxy ? proxy->representedObject() : nullptr;
        if (entry && !proxy->isFolderProxy() && !proxy->isDeleted())
            dated.push_back({entry->updatedDate(), proxy});
    }
    std::stable_sort(dated.begin(), dated.end(), [](const Dated &a, const Dated &b) { return a.updated > b.updated; });
    QList<QGDocProxyPtr> sorted;
    sorted.reserve(static_cast<qsizetype>(dated.size()));
    for (Dated &item : dated)
        sorted.append(std::move(item.proxy));
    m_sortedProxies = std::move(sorted);
}

// Takes documents out of the data layer, not out of this provider. A batch still to come skips
// them, and the next full refresh finds any that are still held to be unknown and reports them as
// removed.
void QGSyncProvider::dropDocuments(const QList<QGDocProxyPtr> &documents)
{
    QGDataLayer &dataLayer = QGDataLayer::sharedDataLayer();
    for (const QGDocProxyPtr &document : documents) {
        dataLayer.uncacheProxyBySelfLink(document);
        dataLayer.uncacheChildProxyForParents(document);
        dataLayer.removeDocProxyWithResourceID(document->resourceID());
    }
}

// Applies the limit on the number of documents; 0 or less means no limit. With a limit of 100 and
// 103 documents, the three at the end of the newest-first list are dropped and the first 100 stay.
void QGSyncProvider::removeLastProxiesIfNecessary()
{
    const qint64 limit = QGDataLayer::documentsCountLimit();
    const QList<QGDocProxyPtr> sorted = sortedProxies();
    if (limit <= 0 || sorted.size() <= limit)
        return;
    dropDocuments(sorted.mid(limit));
    m_sortedProxies = sorted.first(limit);
}

// Trashed documents have a limit of their own, since the newest-first list leaves them out, and
// are sorted here by date before the surplus goes. Proxies without an entry are filtered out
// first; the comparison reads each entry's date without checking for null.
void QGSyncProvider::removeLastTrashedProxiesIfNecessary()
{
    const qint64 limit = QGDataLayer::trashedDocumentsCountLimit();
    if (limit <= 0)
        return;
    QList<QGDocProxyPtr> trashed;
    for (const QGDocProxyPtr &proxy : QGDataLayer::sharedDataLayer().allDeletedProxies()) {
        if (proxy->representedObject() && !proxy->isFolderProxy())
            trashed.append(proxy);
    }
    if (trashed.size() <= limit)
        return;
    std::stable_sort(trashed.begin(), trashed.end(), [](const QGDocProxyPtr &a, const QGDocProxyPtr &b) {
        return a->representedObject()->updatedDate() > b->representedObject()->updatedDate();
    });
    dropDocuments(trashed.mid(limit));
}

// Follows a change of format that gave the document another path. The signal goes out whenever an
// old path is given, but the document is filed anew only if this very document is still held
// there.
void QGSyncProvider::preferredFormatChanged(const QGDocProxyPtr &document, const QString &oldPath)
{
    if (!document || oldPath.isEmpty())
        return;
    emit documentPathChanged(document, oldPath);
    if (fileWithRelativePath(oldPath) == QCSyncFilePtr(document)) {
        // With the synced date cleared and the old record removed, a refresh can take the document
        // in as an addition under its new path.
        document->setSyncedUpdatedDate(QDateTime());
        removeFile(document);
        refreshFilesWithDocuments({document});
    }
}

// ---------------------------------------------------------------- transfers

unsigned QGSyncProvider::optionalFileOperations() const
{
    // Announces the two optional operations implemented below: loading a file's contents, and
    // saving data together with the kind of change and a delegate.
    return LoadContentsOfFile | SaveDataToFileFileChangeDelegate;
}

// Picks the format and the service, then starts the download: zip for an archived document, the
// preferred format for others. Without an entry there is no source address, so the transfer is
// failed at once.
void QGSyncProvider::loadContentsOfFile(const QCSyncFilePtr &file, const QCSyncFileTransferPtr &delegate)
{
    const QGDocProxyPtr document = QGDataEntryDocBaseProxy::fromSyncFile(file);
    if (!document || !document->representedObject()) {
        if (delegate)
            delegate->transferFailedWithErrorFile(transferFailure(QStringLiteral("The document has no entry to download.")), file);
        return;
    }
    downloadDocument(document, document->isArchivedDocument() ? QStringLiteral("zip") : document->preferredFormat(),
                     document->preferredService(), delegate);
}

// Requests the export and has it written to a temporary file. The callbacks hold the transfer and
// the document weakly, so a long download keeps neither alive, and they check what still exists
// before using it. The caller must have made sure that the document has an entry, which is read
// here without a check.
void QGSyncProvider::downloadDocument(const QGDocProxyPtr &document, const QString &exportFormat, GDataServiceBase *service,
                                      const QCSyncFileTransferPtr &delegate)
{
    QUrl url(document->representedObject()->contentSourceURLString());
    if (!url.isValid() || url.isRelative() || !service) {
        if (delegate)
            delegate->transferFailedWithErrorFile(transferFailure(QStringLiteral("The document has no address to download from.")), document);
        return;
    }
    QUrlQuery query(url);
    // The source address may already name a format. Removing it first turns exportFormat=doc into
    // exportFormat=pdf, where adding alone would leave both in the query.
    query.removeAllQueryItems(QStringLiteral("exportFormat"));
    query.addQueryItem(QStringLiteral("exportFormat"), exportFormat);
    url.setQuery(query);
    QCLOG(1, QStringLiteral("Downloading document from URL: %1").arg(url.toString()));

    // The export arrives in a file of its own beside the local copy, which
    // it replaces only once it is whole (see QGSyncFileTransfer).
    const QString temporary = document->isArchivedDocument() && exportFormat == QLatin1String("zip")
                                  ? document->archiveTemporaryFilePath()
                                  : QGSyncFileTransfer::temporaryDownloadPathForDocument(document);
    // mkpath also succeeds when the folder is already there. A failure is reported before any
    // request goes out.
    if (temporary.isEmpty() || !QDir().mkpath(QCPathUtils::stringByDeletingLastPathComponent(temporary))) {
        if (delegate)
            delegate->transferFailedWithErrorFile(
                transferFailure(QStringLiteral("There is no folder for the document %1 in the library.").arg(document->path())), document);
        return;
    }

    const GDataHTTPFetcherPtr fetcher = GDataHTTPFetcher::httpFetcherWithRequest(service->requestForURL(url));
    fetcher->setConfiguredServersOnly(true);
    fetcher->setDownloadPath(temporary);
    const QWeakPointer<QCSyncFileTransfer> weakDelegate = delegate;
    const QWeakPointer<QGDataEntryDocBaseProxy> weakDocument = document;
    fetcher->setReceivedDataSelector([weakDelegate, weakDocument](const GDataHTTPFetcherPtr &running, const QByteArray &) {
        const QCSyncFileTransferPtr transfer = weakDelegate.toStrongRef();
        const QGDocProxyPtr target = weakDocument.toStrongRef();
        if (transfer && target)
            transfer->transferProgressed(running->receivedLength(), running->expectedContentLength(), target);
    });
    // Both endings run this first, so the document no longer has a download fetcher when its
    // transfer is told of the result.
    auto ended = [weakDocument](const GDataHTTPFetcherPtr &) {
        if (const QGDocProxyPtr target = weakDocument.toStrongRef())
            target->setDownloadFetcher(QVariant());
    };
    fetcher->beginFetchWithDelegate(
        this,
        [weakDelegate, weakDocument, ended, temporary](const GDataHTTPFetcherPtr &done, const QByteArray &) {
            ended(done);
            const QCSyncFileTransferPtr transfer = weakDelegate.toStrongRef();
            const QGDocProxyPtr target = weakDocument.toStrongRef();
            auto *engineTransfer = qobject_cast<QGSyncFileTransfer *>(transfer.get());
            if (engineTransfer && target) {
                // From here the transfer deals with the temporary file; the other way out of this
                // callback deletes it.
                engineTransfer->transferFinishedWithDownloadedFile(temporary, done->expectedContentLength(), target);
                return;
            }
            // Nobody waits for it any more: the download goes.
            QFile::remove(temporary);
            if (transfer && target)
                transfer->transferFailedWithErrorFile(transferFailure(QStringLiteral("The download has no transfer to finish.")), target);
        },
        [weakDelegate, weakDocument, ended](const GDataHTTPFetcherPtr &done, const QCError &error) {
            ended(done);
            const QCSyncFileTransferPtr transfer = weakDelegate.toStrongRef();
            const QGDocProxyPtr target = weakDocument.toStrongRef();
            if (transfer && target)
                transfer->transferFailedWithErrorFile(error, target);
        });
    // Asked after the start because a fetch may end at once. Its callback has then already cleared
    // the document's fetcher, and storing it now would leave a finished one behind.
    if (fetcher->isFetching())
        document->setDownloadFetcher(QVariant::fromValue(fetcher));
}

// Sends local data to the server. An addition, or a document without an entry, goes straight to
// uploadData; a modification waits for a fresh entry and goes on in the callback, which does
// nothing once the provider is gone.
void QGSyncProvider::saveDataToFileFileChangeDelegate(const QByteArray &data, const QCSyncFilePtr &file, qint32 fileChange,
                                                      const QCSyncFileTransferPtr &delegate)
{
    const QGDocProxyPtr document = QGDataEntryDocBaseProxy::fromSyncFile(file);
    if (!document) {
        if (delegate)
            delegate->transferFailedWithErrorFile(transferFailure(QStringLiteral("The upload has no document.")), file);
        return;
    }
    if (fileChange != QCSyncFileProtocol::FileChangeModified || !document->representedObject()) {
        uploadData(data, document, fileChange, delegate);
        return;
    }
    // A changed document is fetched again first, so the upload knows whether
    // the server's copy moved on since it was last in step.
    const QWeakPointer<QCSyncFileTransfer> weakDelegate = delegate;
    const QPointer<QGSyncProvider> self(this);
    document->queueRequestWithIdentifier(
        kRefreshEntryBeforeUploadRequest, QGEntryRequest::Fetch, {}, {}, nullptr,
        [document](const QString &, const QVariantMap &) {
            const GDataEntryDocBasePtr entry = document->representedObject();
            return entry ? QUrl(entry->selfLink().href()) : QUrl();
        },
        [self, document, data, fileChange, weakDelegate](const QString &, const GDataEntryDocBasePtr &entry, const QVariantMap &,
                                                         const QCError &error) {
            if (!self)
                return;
            const QCSyncFileTransferPtr transfer = weakDelegate.toStrongRef();
            // If the fetch failed, the entry stays as it was and the comparison below works with
            // the dates already known.
            if (error.isNull() && entry)
                document->switchRepresentedObject(entry);
            const QDateTime synced = document->syncedUpdatedDate();
            // Synced at 10:00 against a server date of 10:05 is a conflict, unless the document's
            // conflict action is to accept the local side. Without a valid synced date there is
            // nothing to compare, and the upload goes ahead.
            const bool serverMovedOn = synced.isValid() && synced < document->serverUpdatedDate();
            if (serverMovedOn && document->conflictAction() != QGDataEntryDocBaseProxy::AcceptLocal) {
                self->failConflictingUpload(document, transfer);
                return;
            }
            self->uploadData(data, document, fileChange, transfer);
        },
        false);
}

// Ends an upload that would have replaced a newer online version. The error is stored on the
// document as well as sent to the transfer, so it is recorded even when the transfer no longer
// exists.
void QGSyncProvider::failConflictingUpload(const QGDocProxyPtr &document, const QCSyncFileTransferPtr &delegate)
{
    QCLOG(2, QStringLiteral("Not uploading %1: the document changed online since it was last in step").arg(document->path()));
    const QString explanation = QStringLiteral("\"%1\" was changed online since it was last synced; "
                                               "the local changes were kept and not uploaded.")
                                    .arg(document->name());
    // The transfer's failure puts its own message over this one: the
    // explanation stays as the description.
    QVariantMap info = QCError::userInfoWithMessage(explanation, QVariant::fromValue(document));
    info.insert(NSLocalizedDescriptionKey, explanation);
    const QCError conflict(QGSyncManagerErrorDomain, QGSyncManager::ConflictError, info);
    document->setTransferStatus(QGDataEntryDocBaseProxy::UploadError);
    document->setTransferError(conflict);
    // The server's version is news to this side: the pair is decided again as a conflict.
    document->setFileChange(QCSyncFileProtocol::FileChangeModified);
    if (delegate)
        delegate->transferFailedWithErrorFile(conflict, document);
}

// Prepares an entry and an address, then starts the request. A modification sends a copy of the
// present entry to that entry's own link; anything else sends a new entry to the document list's
// post link. The method returns once the request is made, and uploadFinished handles the answer.
void QGSyncProvider::uploadData(const QByteArray &data, const QGDocProxyPtr &document, qint32 fileChange,
                                const QCSyncFileTransferPtr &delegate)
{
    QGDataLayer &dataLayer = QGDataLayer::sharedDataLayer();
    GDataServiceGoogleDocs *service = dataLayer.docsService();
    // The extension of the library path, not the data, goes into the choice of MIME type and entry
    // kind.
    const QString extension = QFileInfo(document->path()).suffix();
    QString mimeType;
    QString entryKind;
    QGDataLayer::getMIMEType(&mimeType, &entryKind, extension, UserDefaults::standard().boolForKey(QStringLiteral("QGAllowGoogleConversion")));
    const QString slug = QCPathUtils::lastPathComponent(document->path());
    const bool resumable = QGDataLayer::shouldUseResumableUploadsForSize(data.size());

    GDataEntryDocBasePtr entry;
    QUrl target;
    const bool modified = fileChange == QCSyncFileProtocol::FileChangeModified && document->representedObject();
    if (modified) {
        // The title, data and slug are set on a copy, so giving up below for want of an address
        // leaves the document's own entry untouched.
        entry = std::dynamic_pointer_cast<GDataEntryDocBase>(document->representedObject()->copy());
        const GDataEntryDocBasePtr current = document->representedObject();
        // The size of the data decides between the two links: a resumable upload uses the upload
        // edit link, a plain one the edit media link.
        target = QUrl(resumable ? current->uploadEditLink().href() : current->editMediaLink().href());
        if (!document->allowConversion() && target.isValid()) {
            QUrlQuery query(target);
            query.addQueryItem(QStringLiteral("convert"), QStringLiteral("false"));
            target.setQuery(query);
        }
    } else {
        entry = GDataEntryDocBase::documentEntryForKindTerm(entryKind);
        const std::shared_ptr<GDataFeedDocList> feed = dataLayer.docListFeed();
        // Without a document list feed there is no post link; the empty address then fails the
        // check below.
        target = feed ? QUrl(feed->postLink().href()) : QUrl();
    }
    if (!entry || !target.isValid() || target.isRelative()) {
        if (delegate)
            delegate->transferFailedWithErrorFile(transferFailure(QStringLiteral("There is no address to upload \"%1\" to.").arg(slug)), document);
        return;
    }
    entry->setTitleWithString(document->identifier());
    // An emptied file is content all the same, not an update without any.
    entry->setUploadData(data.isNull() ? QByteArray("") : data);
    entry->setUploadMIMEType(mimeType);
    entry->setUploadSlug(slug);
    target = service->uploadURLForURL(target);

    const QWeakPointer<QCSyncFileTransfer> weakDelegate = delegate;
    const QWeakPointer<QGDataEntryDocBaseProxy> weakDocument = document;
    service->setServiceUploadProgressSelector([weakDelegate, weakDocument](const GDataServiceTicketPtr &, qint64 delivered, qint64 total) {
        const QGDocProxyPtr target = weakDocument.toStrongRef();
        if (!target)
            return;
        target->setTransferStatus(QGDataEntryDocBaseProxy::Uploading);
        if (const QCSyncFileTransferPtr transfer = weakDelegate.toStrongRef())
            transfer->transferProgressed(delivered, total, target);
    });
    service->setServiceUploadChunkSize(resumable ? QGSyncManager::ResumableUploadChunkSize : 0);
    const QPointer<QGSyncProvider> self(this);
    // The provider and the document are held weakly, so an answer that arrives after either is
    // gone is ignored.
    auto finished = [self, weakDelegate, weakDocument](const GDataServiceTicketPtr &, const GDataEntryPtr &answer, const QCError &error) {
        const QGDocProxyPtr target = weakDocument.toStrongRef();
        if (self && target)
            self->uploadFinished(target, answer, error, weakDelegate.toStrongRef());
    };
    GDataServiceTicketPtr ticket;
    if (modified) {
        QCLOG(1, QStringLiteral("Uploading document to edit URL: %1").arg(target.toString()));
        ticket = service->fetchEntryByUpdatingEntryForEntryURL(entry, target, this, finished);
    } else {
        ticket = service->fetchEntryByInsertingEntry(entry, target, this, finished);
    }
    // The chunk size and the progress callback sit on the service, not on the request. They are
    // put back as soon as the ticket is made, or the service's next upload would begin with this
    // document's settings.
    service->setServiceUploadChunkSize(0);
    service->setServiceUploadProgressSelector(nullptr);
    // The uploaded copy serves as the document's entry while the request runs; after a success
    // uploadFinished puts the server's entry in its place.
    document->setRepresentedObject(entry);
    document->setUploadTicket(QVariant::fromValue(ticket));
    // The first progress report changes this status to uploading.
    document->setTransferStatus(QGDataEntryDocBaseProxy::QueuedForUpload);
}

// Settles the document after an upload. Success takes both the absence of an error and a document
// entry in the answer; otherwise the transfer is failed and the synced date stays as it was.
void QGSyncProvider::uploadFinished(const QGDocProxyPtr &document, const GDataEntryPtr &answer, const QCError &error,
                                    const QCSyncFileTransferPtr &delegate)
{
    document->setUploadTicket(QVariant());
    const GDataEntryDocBasePtr entry = std::dynamic_pointer_cast<GDataEntryDocBase>(answer);
    if (!error.isNull() || !entry) {
        // The transfer tells the document and the user.
        if (delegate)
            delegate->transferFailedWithErrorFile(
                !error.isNull() ? error : transferFailure(QStringLiteral("The server gave no entry for the upload.")), document);
        return;
    }
    document->switchRepresentedObject(entry);
    // The document has just been updated online, so it goes to the head of the newest-first list
    // without a full sort.
    moveProxyToFront(document);
    // This has to follow the switch to the server's entry. With the synced and server dates equal,
    // takeDocument does not call the document modified, and the next upload does not see a
    // conflict until the server's date moves on.
    document->setSyncedUpdatedDate(document->serverUpdatedDate());
    // A choice to accept the local side is used up by this upload; left standing, it would let a
    // later one pass the conflict check.
    document->setConflictAction(QGDataEntryDocBaseProxy::NoConflictAction);
    document->setTransferStatus(QGDataEntryDocBaseProxy::Uploaded);
    if (delegate)
        delegate->transferFinishedForFile(document);
}

// Whatever is not a folder proxy, including a file that is no document at all, is described as a
// regular file.
QVariantMap QGSyncProvider::fileAttributesForFile(const QCSyncFilePtr &file)
{
    const QGDocProxyPtr document = QGDataEntryDocBaseProxy::fromSyncFile(file);
    const bool folder = document && document->isFolderProxy();
    return {{NSFileType, folder ? NSFileTypeDirectory : NSFileTypeRegular}};
}

// This operation and the four after it change nothing and answer true whatever their arguments;
// contents travel through downloadDocument and uploadData.
bool QGSyncProvider::createFolderAtPath(const QString &, const QVariantMap &)
{
    return true;
}

bool QGSyncProvider::createFileAtPath(const QString &, const QVariantMap &)
{
    return true;
}

bool QGSyncProvider::removeFileAtPath(const QString &)
{
    return true;
}

bool QGSyncProvider::moveFileAtPath(const QString &, const QString &, bool)
{
    return true;
}

bool QGSyncProvider::setFileAttributes(const QVariantMap &, const QCSyncFilePtr &)
{
    return true;
}
