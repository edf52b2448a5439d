#pragma once

#include "dataapi/GDataEntryDocBase.h"
#include "dataapi/GDataHTTPFetcher.h"
#include "dataapi/GDataServiceTicket.h"

#include <functional>
#include <memory>

class GDataServiceBase;

// One resumable upload: opens a session (POST to create, PUT to replace the
// content, with the X-Upload headers and the entry), then sends the content in
// chunks of the ticket's chunk size. After a dropped chunk or a refused range
// it asks the session how much arrived and resumes from there, up to the retry
// limit without the session acknowledging bytes past the furthest it ever
// acknowledged. Reads one chunk at a time from the entry's data or file handle.
//
// The upload is done only when the session's answer confirms every byte: a
// success answer to the last chunk (unless its Range says less), or an answer
// whose Range or entry size covers the whole content. A success answer that
// confirms less, or a Range claiming bytes never sent, fails the upload with
// kGDataIncompleteUploadError.
class GDataResumableUpload : public std::enable_shared_from_this<GDataResumableUpload> {
public:
    using Completion = std::function<void(const QByteArray &data, int status, const QCError &error)>;

    GDataResumableUpload(GDataServiceBase *service, const GDataServiceTicketPtr &ticket, const GDataEntryDocPtr &entry, const QUrl &url,
        const QByteArray &method, int retryLimit);

    void start(Completion completion);

    // "bytes=0-1234" -> 1235 (the next byte to send); 0 when absent or malformed.
    static qint64 nextOffsetFromRange(const QByteArray &rangeHeader);

private:
    void sendChunk(qint64 offset);
    void queryStatus();
    void retryOrFail(const QCError &error, int status);
    // The session answered 308 with how much it holds: resumes from there, or
    // gives up when that claims bytes never sent or no progress comes
    // (`failureCounted`: the failure that led to asking was counted already).
    void resumeAfterRange(const QByteArray &rangeHeader, bool failureCounted);
    // A success answer: done when it confirms every byte, else an error.
    void finishWithAnswer(const GDataHTTPFetcherPtr &fetcher, const QByteArray &data, bool lastChunkSent);
    void fail(int status, const QString &reason);
    bool readChunk(qint64 offset, qint64 length, QByteArray *chunk);
    void done(const QByteArray &data, int status, const QCError &error);
    QNetworkRequest sessionRequest() const;

    GDataServiceBase *m_service;
    GDataServiceTicketPtr m_ticket;
    GDataEntryDocPtr m_entry;
    QUrl m_url;
    QByteArray m_method;
    int m_retryLimit;
    int m_failures = 0;
    qint64 m_furthestAcknowledged = 0; // the most bytes the session ever said it holds
    qint64 m_furthestSent = 0; // the end of the furthest chunk sent
    qint64 m_total = 0;
    qint64 m_chunkSize = 0;
    QUrl m_session;
    Completion m_completion;
};
