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
// limit without progress. Reads one chunk at a time from the entry's data or
// file handle.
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
    qint64 m_total = 0;
    qint64 m_chunkSize = 0;
    QUrl m_session;
    Completion m_completion;
};
