/*
 * Carries one Data API request from its making to a single recorded outcome. runOperation() checks
 * what the request needs, then either hands it to the service, which answers through
 * finishWithEntry(), or starts a raw download, which reports to downloadReceived() and
 * downloadEnded(). Answer, failure, cancel and time-out compete for m_hasOutcome under
 * m_stateMutex: the first one in sets the error and the result, and later ones leave them as they
 * are. Fetchers and tickets are stopped outside that mutex. The service, chunk size and data
 * handler have to be set before runOperation(), which reads them while making the request.
 */
#include "disk/QGDocsFileSystemGDataOperation.h"

#include "dataapi/GDataDefines.h"
#include "datalayer/QGDataLayer.h"
#include "disk/QCErrorPOSIX.h"
#include "foundation/QCLogger.h"

#include <QCoreApplication>
#include <QThread>

#include <cerrno>
#include <future>
#include <tuple>
#include <utility>

namespace {

// Whether inserts go in chunks. The document list is the main thread's: the
// question is asked there, and a main thread too busy to answer within
// moments gets an upload in one request.
bool resumableUploadsOn()
{
    // Queuing the question from the main thread would make that thread wait for itself, so there,
    // and without an application object, the setting is read directly.
    QCoreApplication *application = QCoreApplication::instance();
    if (!application || QThread::currentThread() == application->thread())
        return QGDataLayer::shouldUseResumableUploads();
    // The promise is shared with the queued call because this function may give up first: an
    // answer that comes after 6 seconds still finds a live promise to set, though nobody reads it
    // any more.
    auto answer = std::make_shared<std::promise<bool>>();
    std::future<bool> future = answer->get_future();
    QMetaObject::invokeMethod(application, [answer] { answer->set_value(QGDataLayer::shouldUseResumableUploads()); }, Qt::QueuedConnection);
    if (future.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
        QCLOG(1, QStringLiteral("The main thread did not say whether uploads are resumable; the upload goes in one request"));
        return false;
    }
    return future.get();
}

// What a download has received and announced; -1 for both before its answer's head.
std::pair<qint64, qint64> lengthsOf(const GDataHTTPFetcher &fetcher)
{
    // Status code 0 means no head has come yet. The -1 keeps "no answer so far" apart from an
    // answer whose body is still empty.
    if (!fetcher.statusCode())
        return {-1, -1};
    return {fetcher.receivedLength(), fetcher.expectedContentLength()};
}

} // namespace

QGDocsFileSystemGDataOperationPtr QGDocsFileSystemGDataOperation::queryOperationWithURL(const QUrl &url)
{
    return std::make_shared<QGDocsFileSystemGDataOperation>(Query, nullptr, url);
}

QGDocsFileSystemGDataOperationPtr QGDocsFileSystemGDataOperation::updateOperationForDocument(const GDataEntryDocBasePtr &document, const QUrl &entryURL)
{
    return std::make_shared<QGDocsFileSystemGDataOperation>(Update, document, entryURL);
}

QGDocsFileSystemGDataOperationPtr QGDocsFileSystemGDataOperation::deleteOperationForDocument(const GDataEntryDocBasePtr &document, const QUrl &entryURL)
{
    return std::make_shared<QGDocsFileSystemGDataOperation>(Delete, document, entryURL);
}

QGDocsFileSystemGDataOperationPtr QGDocsFileSystemGDataOperation::insertOperationForDocument(const GDataEntryDocBasePtr &document, const QUrl &postURL)
{
    return std::make_shared<QGDocsFileSystemGDataOperation>(Insert, document, postURL);
}

QGDocsFileSystemGDataOperationPtr QGDocsFileSystemGDataOperation::fetchOperationForURL(const QUrl &url)
{
    return std::make_shared<QGDocsFileSystemGDataOperation>(Fetch, nullptr, url);
}

QGDocsFileSystemGDataOperation::QGDocsFileSystemGDataOperation(int operationType, const GDataEntryDocBasePtr &sourceDocument, const QUrl &url)
    : m_operationType(operationType)
    , m_sourceDocument(sourceDocument)
    , m_URL(url)
{
}

QGDocsFileSystemGDataOperation::~QGDocsFileSystemGDataOperation()
{
    // Both handles are moved out under the mutex and stopped after it is released. The request
    // callbacks hold only weak pointers, which can no longer be locked at this point, so a late
    // answer does not reach the dying object.
    GDataServiceTicketPtr ticket;
    GDataHTTPFetcherPtr fetcher;
    {
        QMutexLocker lock(&m_stateMutex);
        ticket = std::move(m_serviceTicket);
        fetcher = std::move(m_downloadFetcher);
    }
    if (fetcher)
        fetcher->stopFetching();
    if (ticket)
        ticket->cancelTicket();
}

GDataServiceBase *QGDocsFileSystemGDataOperation::usedService() const
{
    // The service is held by a QPointer, so this gives null once the service has been destroyed,
    // and runOperation() then ends with ENOTCONN.
    QMutexLocker lock(&m_stateMutex);
    return m_usedService.data();
}

void QGDocsFileSystemGDataOperation::setUsedService(GDataServiceBase *service)
{
    QMutexLocker lock(&m_stateMutex);
    m_usedService = service;
}

void QGDocsFileSystemGDataOperation::setUploadChunkSize(qint64 chunkSize)
{
    QMutexLocker lock(&m_stateMutex);
    // Negative sizes become 0, one request: -5 is stored as 0. The initial -1, which leaves the
    // choice to the operation's type, therefore cannot be set again from here.
    m_uploadChunkSize = qMax<qint64>(0, chunkSize);
}

void QGDocsFileSystemGDataOperation::setReceivedDataHandler(ReceivedData handler)
{
    QMutexLocker lock(&m_stateMutex);
    m_receivedData = std::move(handler);
}

QCError QGDocsFileSystemGDataOperation::error() const
{
    QMutexLocker lock(&m_stateMutex);
    return m_error;
}

GDataEntryDocBasePtr QGDocsFileSystemGDataOperation::resultEntry() const
{
    QMutexLocker lock(&m_stateMutex);
    return m_resultEntry;
}

QByteArray QGDocsFileSystemGDataOperation::downloadedData() const
{
    // While a download runs its bytes belong to the fetcher; once it has ended they are in
    // m_downloadedData. The mutex covers only the choice between the two, and the copied pointer
    // keeps the fetcher alive while it is read outside.
    GDataHTTPFetcherPtr fetcher;
    {
        QMutexLocker lock(&m_stateMutex);
        if (!m_downloadFetcher)
            return m_downloadedData;
        fetcher = m_downloadFetcher;
    }
    return fetcher->downloadedData();
}

qint64 QGDocsFileSystemGDataOperation::receivedLength() const
{
    GDataHTTPFetcherPtr fetcher;
    {
        // A running download is asked directly. After its end or a cancel the fetcher is gone from
        // the member, and the length saved at that moment answers instead.
        QMutexLocker lock(&m_stateMutex);
        if (!m_downloadFetcher)
            return m_receivedLength;
        fetcher = m_downloadFetcher;
    }
    return lengthsOf(*fetcher).first;
}

qint64 QGDocsFileSystemGDataOperation::expectedContentLength() const
{
    GDataHTTPFetcherPtr fetcher;
    {
        QMutexLocker lock(&m_stateMutex);
        if (!m_downloadFetcher)
            return m_expectedContentLength;
        fetcher = m_downloadFetcher;
    }
    return lengthsOf(*fetcher).second;
}

void QGDocsFileSystemGDataOperation::runOperation()
{
    {
        QMutexLocker lock(&m_stateMutex);
        // Cancelled before it ran: nothing is sent.
        if (m_hasOutcome) {
            // The mutex is released before the base class is told of the end, so whatever that
            // sets going can take it to read the outcome.
            lock.unlock();
            stopOperation();
            return;
        }
    }
    // The type is a plain int, so it may lie outside the enum: 5, for example, ends here with
    // EINVAL instead of falling into the update branch of sendServiceRequest().
    if (m_operationType < Query || m_operationType > Fetch) {
        finishWithError(QCErrorPOSIX::errorWithPOSIXCode(EINVAL, QStringLiteral("Unknown operation type %1; nothing was sent").arg(m_operationType)));
        return;
    }
    GDataServiceBase *service = usedService();
    if (!service) {
        finishWithError(QCErrorPOSIX::errorWithPOSIXCode(ENOTCONN, QStringLiteral("No service to send the request with; nothing was sent")));
        return;
    }
    const bool needsDocument = m_operationType == Update || m_operationType == Delete || m_operationType == Insert;
    if (needsDocument && !m_sourceDocument) {
        finishWithError(QCErrorPOSIX::errorWithPOSIXCode(EINVAL, QStringLiteral("The operation has no document; nothing was sent")));
        return;
    }
    // Update and Delete are left out because an empty address is valid for them:
    // sendServiceRequest() then makes the call that takes the document alone.
    const bool needsURL = m_operationType == Query || m_operationType == Insert || m_operationType == Fetch;
    if (needsURL && !m_URL.isValid()) {
        finishWithError(QCErrorPOSIX::errorWithPOSIXCode(EINVAL, QStringLiteral("The operation has no valid address; nothing was sent")));
        return;
    }
    if (m_operationType == Fetch) {
        startDownload(service);
        return;
    }

    // A weak pointer lets the caller drop the operation while the request is under way.
    // shared_from_this() needs the object to be owned by a shared_ptr already, as it is when made
    // by the static functions above.
    std::weak_ptr<QGDocsFileSystemGDataOperation> weak = std::static_pointer_cast<QGDocsFileSystemGDataOperation>(shared_from_this());
    const GDataServiceTicketPtr ticket = sendServiceRequest(service, [weak](const GDataServiceTicketPtr &, const GDataEntryPtr &entry, const QCError &error) {
        if (auto self = weak.lock())
            self->finishWithEntry(entry, error);
    });
    bool ended;
    {
        // The answer may arrive on the network thread before this point. The ticket is kept only
        // if no outcome exists yet; otherwise a finished request's ticket would stay behind in the
        // member.
        QMutexLocker lock(&m_stateMutex);
        ended = m_hasOutcome;
        if (!ended)
            m_serviceTicket = ticket;
    }
    // Cancelled (or timed out) while the call was being made.
    if (ended && ticket)
        ticket->cancelTicket();
}

qint64 QGDocsFileSystemGDataOperation::chunkSizeForRequest() const
{
    {
        // An explicit size wins, 0 included. The mutex is released before resumableUploadsOn() is
        // asked, since that can wait up to 5 seconds and would hold up a cancel or an answer for
        // as long.
        QMutexLocker lock(&m_stateMutex);
        if (m_uploadChunkSize >= 0)
            return m_uploadChunkSize;
    }
    if (m_operationType == Insert)
        return resumableUploadsOn() ? kResumableChunkSize : 0;
    return 0;
}

GDataServiceTicketPtr QGDocsFileSystemGDataOperation::sendServiceRequest(GDataServiceBase *service, const GDataServiceBase::EntryFinished &finished)
{
    switch (m_operationType) {
    case Query:
        return service->fetchEntryWithURL(m_URL, nullptr, finished);
    case Delete:
        if (m_URL.isEmpty())
            return service->deleteEntry(m_sourceDocument, nullptr, finished);
        // With an address of its own the deletion still carries the document's ETag, which tells
        // the server which version is meant.
        return service->deleteResourceURL(m_URL, m_sourceDocument->ETag(), nullptr, finished);
    default:
        break;
    }
    // The service takes the chunk size of the calling thread into the request
    // when it is made: it is in force for this call only, and the thread's own
    // setting (another upload's, say) is back right after.
    const bool chunked = m_operationType == Insert || m_sourceDocument->hasUploadContent();
    // An update that changes only the entry goes with size 0. One with content also gets 0 unless
    // a size was set, while an insert without a set size gets 10000000 or 0, depending on the
    // resumable setting.
    const qint64 chunkSize = chunked ? chunkSizeForRequest() : 0;
    const qint64 previous = service->serviceUploadChunkSize();
    service->setServiceUploadChunkSize(chunkSize);
    GDataServiceTicketPtr ticket;
    if (m_operationType == Insert)
        ticket = service->fetchEntryByInsertingEntry(m_sourceDocument, m_URL, nullptr, finished);
    else if (m_URL.isEmpty())
        ticket = service->fetchEntryByUpdatingEntry(m_sourceDocument, nullptr, finished);
    else
        ticket = service->fetchEntryByUpdatingEntryForEntryURL(m_sourceDocument, m_URL, nullptr, finished);
    service->setServiceUploadChunkSize(previous);
    return ticket;
}

void QGDocsFileSystemGDataOperation::startDownload(GDataServiceBase *service)
{
    std::weak_ptr<QGDocsFileSystemGDataOperation> weak = std::static_pointer_cast<QGDocsFileSystemGDataOperation>(shared_from_this());
    GDataHTTPFetcherPtr fetcher = GDataHTTPFetcher::httpFetcherWithRequest(service->requestForURL(m_URL));
    // The request is signed: it goes to the configured servers only.
    fetcher->setConfiguredServersOnly(true);
    bool streams;
    {
        // The fetcher is stored before it is begun so that a cancel can find it. If an outcome was
        // taken in the meantime, the method leaves here and nothing is sent.
        QMutexLocker lock(&m_stateMutex);
        if (m_hasOutcome)
            return;
        streams = bool(m_receivedData);
        m_downloadFetcher = fetcher;
    }
    // Whether to stream is settled once, before the fetch begins; a handler set later does not
    // turn a running download into a streaming one.
    if (streams) {
        fetcher->setStreamsReceivedData(true);
        fetcher->setReceivedDataSelector([weak](const GDataHTTPFetcherPtr &running, const QByteArray &piece) {
            if (auto self = weak.lock())
                self->downloadReceived(running, piece);
        });
    }
    fetcher->beginFetchWithDelegate(nullptr,
        [weak](const GDataHTTPFetcherPtr &ended, const QByteArray &data) {
            if (auto self = weak.lock())
                self->downloadEnded(ended, data, QCError());
        },
        [weak](const GDataHTTPFetcherPtr &ended, const QCError &error) {
            if (auto self = weak.lock())
                self->downloadEnded(ended, QByteArray(), error);
        });
    // A cancel that came while the fetch was being begun stopped it too early
    // to count (beginning starts it afresh): it is stopped again now.
    bool cancelled;
    {
        // The member also differs when the download has already ended by now; its outcome is
        // recorded then, and the extra stop does not alter it.
        QMutexLocker lock(&m_stateMutex);
        cancelled = m_downloadFetcher != fetcher;
    }
    if (cancelled)
        fetcher->stopFetching();
}

void QGDocsFileSystemGDataOperation::downloadReceived(const GDataHTTPFetcherPtr &fetcher, const QByteArray &piece)
{
    ReceivedData handler;
    {
        // Pieces still under way after a cancel or an end are dropped here, so the handler gets no
        // new piece once the outcome is seen.
        QMutexLocker lock(&m_stateMutex);
        if (m_hasOutcome || m_downloadFetcher != fetcher)
            return;
        handler = m_receivedData;
    }
    // The handler runs without the mutex, so it may take its time or ask this operation for its
    // lengths without blocking itself. Without a handler the piece is ignored.
    if (!handler || handler(piece))
        return;
    const QCError refused = QCErrorPOSIX::errorWithPOSIXCode(EIO, QStringLiteral("The downloaded bytes could not be kept; the download was stopped"));
    {
        QMutexLocker lock(&m_stateMutex);
        if (m_hasOutcome)
            return;
        // The outcome is taken before the fetcher is stopped: an end reported because of the stop
        // then finds it set and cannot replace the EIO error.
        m_hasOutcome = true;
        m_error = refused;
        std::tie(m_receivedLength, m_expectedContentLength) = lengthsOf(*fetcher);
        m_downloadFetcher.reset();
    }
    fetcher->stopFetching();
    stopOperation();
}

void QGDocsFileSystemGDataOperation::downloadEnded(const GDataHTTPFetcherPtr &fetcher, const QByteArray &data, const QCError &error)
{
    {
        QMutexLocker lock(&m_stateMutex);
        if (m_hasOutcome)
            return;
        m_hasOutcome = true;
        m_error = error;
        m_downloadedData = data;
        // The lengths are copied before the fetcher is let go, because from then on
        // receivedLength() and expectedContentLength() answer from these members.
        std::tie(m_receivedLength, m_expectedContentLength) = lengthsOf(*fetcher);
        m_downloadFetcher.reset();
    }
    stopOperation();
}

void QGDocsFileSystemGDataOperation::finishWithEntry(const GDataEntryPtr &entry, const QCError &error)
{
    {
        QMutexLocker lock(&m_stateMutex);
        if (m_hasOutcome)
            return;
        m_hasOutcome = true;
        m_error = error;
        // An entry that is null or not a document entry gives a null result and leaves the error
        // as received, so callers need to check resultEntry() even when there is no error.
        m_resultEntry = std::dynamic_pointer_cast<GDataEntryDocBase>(entry);
        m_serviceTicket.reset();
    }
    stopOperation();
}

// Test and set happen under one lock, so of two threads ending the operation together just one
// gets true. It only records; telling the base class is left to the caller.
bool QGDocsFileSystemGDataOperation::takeOutcome(const QCError &error)
{
    QMutexLocker lock(&m_stateMutex);
    if (m_hasOutcome)
        return false;
    m_hasOutcome = true;
    m_error = error;
    return true;
}

void QGDocsFileSystemGDataOperation::finishWithError(const QCError &error)
{
    // The answer is ignored because an earlier outcome simply stays; stopOperation() is called
    // either way.
    takeOutcome(error);
    stopOperation();
}

void QGDocsFileSystemGDataOperation::cancelOperation()
{
    // An operation that has already ended keeps its first outcome; the handles are still taken out
    // below and stopped if there are any.
    takeOutcome(QCError(NSURLErrorDomain, QCURLErrorCancelled, {{NSLocalizedDescriptionKey, QStringLiteral("The request was cancelled")}}));
    GDataServiceTicketPtr ticket;
    GDataHTTPFetcherPtr fetcher;
    {
        QMutexLocker lock(&m_stateMutex);
        ticket = std::move(m_serviceTicket);
        fetcher = std::move(m_downloadFetcher);
    }
    if (fetcher) {
        {
            // The fetcher has left the member, so what it received is saved for the length
            // accessors before it is stopped.
            QMutexLocker lock(&m_stateMutex);
            std::tie(m_receivedLength, m_expectedContentLength) = lengthsOf(*fetcher);
        }
        fetcher->stopFetching();
    }
    if (ticket)
        ticket->cancelTicket();
}

void QGDocsFileSystemGDataOperation::timedOut()
{
    // An answer that comes after this finds the outcome taken and is dropped; one that came just
    // before wins, and the time-out error is discarded.
    takeOutcome(QCError(NSURLErrorDomain, QCURLErrorTimedOut, {{NSLocalizedDescriptionKey, QStringLiteral("The request timed out")}}));
    stopOperation();
}
