#pragma once

#include "dataapi/GDataEntryDocBase.h"
#include "dataapi/GDataHTTPFetcher.h"
#include "dataapi/GDataServiceBase.h"
#include "dataapi/GDataServiceTicket.h"
#include "disk/QGDocsFileSystemOperation.h"
#include "foundation/QCError.h"

#include <QByteArray>
#include <QPointer>
#include <QUrl>


using GDataEntryDocBasePtr = std::shared_ptr<GDataEntryDocBase>;
class QGDocsFileSystemGDataOperation;
using QGDocsFileSystemGDataOperationPtr = std::shared_ptr<QGDocsFileSystemGDataOperation>;

// One Data API request for the volume: fetch, update, delete or insert an
// entry, or download the raw bytes at an address. The request runs on the
// network thread; a file-system thread waits for it (see the base class).
class QGDocsFileSystemGDataOperation : public QGDocsFileSystemOperation {
public:
    enum OperationType { Query = 0, Update = 1, Delete = 2, Insert = 3, Fetch = 4 };
    // Each piece of a download's body as it arrives (network thread; only the
    // body of a successful answer); false stops the download with a POSIX
    // EIO error.
    using ReceivedData = std::function<bool(const QByteArray &piece)>;

    static QGDocsFileSystemGDataOperationPtr queryOperationWithURL(const QUrl &url);
    static QGDocsFileSystemGDataOperationPtr updateOperationForDocument(const GDataEntryDocBasePtr &document, const QUrl &entryURL = QUrl());
    static QGDocsFileSystemGDataOperationPtr deleteOperationForDocument(const GDataEntryDocBasePtr &document, const QUrl &entryURL = QUrl());
    static QGDocsFileSystemGDataOperationPtr insertOperationForDocument(const GDataEntryDocBasePtr &document, const QUrl &postURL);
    static QGDocsFileSystemGDataOperationPtr fetchOperationForURL(const QUrl &url);

    QGDocsFileSystemGDataOperation(int operationType, const GDataEntryDocBasePtr &sourceDocument, const QUrl &url);
    ~QGDocsFileSystemGDataOperation() override;

    int operationType() const { return m_operationType; }
    GDataEntryDocBasePtr sourceDocument() const { return m_sourceDocument; }
    QUrl URL() const { return m_URL; }
    // The service to use; without one the operation fails at once.
    GDataServiceBase *usedService() const;
    void setUsedService(GDataServiceBase *service);
    // Inserts go in chunks of this many bytes (0: in one request); the
    // setting belongs to this request alone. Unless set, an insert is chunked
    // by kResumableChunkSize when resumable uploads are on, and an update
    // with content goes in one request.
    void setUploadChunkSize(qint64 chunkSize);
    // Downloads hand their bytes here instead of keeping them (downloadedData() stays empty).
    void setReceivedDataHandler(ReceivedData handler);

    // The outcome, once ended.
    QCError error() const;
    GDataEntryDocBasePtr resultEntry() const;
    // The bytes of a download kept in memory (no handler).
    QByteArray downloadedData() const;
    // Bytes of the download received so far; -1 before the answer's head.
    qint64 receivedLength() const;
    qint64 expectedContentLength() const;

    // Makes the request of the operation's type (on the calling thread; the
    // answer arrives on the network thread). An unknown type, a missing
    // service, document or address ends the operation at once with an error.
    void runOperation() override;
    // Stops the request; an operation without an outcome yet ends cancelled
    // (NSURLErrorDomain -999).
    void cancelOperation() override;

    // Inserts are chunked by this much when resumable uploads are on.
    static constexpr qint64 kResumableChunkSize = 10000000;

protected:
    void timedOut() override;

private:
    void finishWithEntry(const GDataEntryPtr &entry, const QCError &error);
    // Ends the operation with this outcome unless it has one already.
    void finishWithError(const QCError &error);
    // Records the outcome; false when the operation had one already.
    bool takeOutcome(const QCError &error);
    void startDownload(GDataServiceBase *service);
    void downloadReceived(const GDataHTTPFetcherPtr &fetcher, const QByteArray &piece);
    void downloadEnded(const GDataHTTPFetcherPtr &fetcher, const QByteArray &data, const QCError &error);
    // The service call of types 0-3 (made on this thread with this chunk size in force).
    GDataServiceTicketPtr sendServiceRequest(GDataServiceBase *service, const GDataServiceBase::EntryFinished &finished);
    qint64 chunkSizeForRequest() const;

    const int m_operationType;
    const GDataEntryDocBasePtr m_sourceDocument;
    const QUrl m_URL;
    mutable QMutex m_stateMutex;
    QPointer<GDataServiceBase> m_usedService;
    qint64 m_uploadChunkSize = -1; // -1: decided by the operation's type
    ReceivedData m_receivedData;
    GDataServiceTicketPtr m_serviceTicket;
    GDataHTTPFetcherPtr m_downloadFetcher;
    QByteArray m_downloadedData;
    qint64 m_receivedLength = -1;
    qint64 m_expectedContentLength = -1;
    QCError m_error;
    GDataEntryDocBasePtr m_resultEntry;
    // The outcome is taken once: by the answer, a cancel or a time-out.
    bool m_hasOutcome = false;
};
