#pragma once

#include "dataapi/GDataEntryBase.h"
#include "dataapi/GDataFeedBase.h"
#include "dataapi/GDataHTTPFetcher.h"
#include "foundation/QCError.h"

#include <QMutex>
#include <QVariantMap>
#include <QWaitCondition>

#include <functional>
#include <memory>

class GDataServiceBase;
class GDataServiceTicket;
using GDataServiceTicketPtr = std::shared_ptr<GDataServiceTicket>;

// The handle of one asynchronous service call. The caller keeps its context
// on it as properties (read and cleared by the completion), may cancel it,
// and a worker thread may wait for it with a time-out.
class GDataServiceTicket : public std::enable_shared_from_this<GDataServiceTicket> {
public:
    using UploadProgressCallback = std::function<void(const GDataServiceTicketPtr &ticket, quint64 numberOfBytesRead, quint64 dataLength)>;

    explicit GDataServiceTicket(GDataServiceBase *service) : m_service(service) {}

    GDataServiceBase *service() const { return m_service; }

    QVariant propertyForKey(const QString &key) const;
    // An invalid value removes the key.
    void setProperty(const QVariant &value, const QString &key);
    QVariant userData() const { return propertyForKey(QStringLiteral("_userData")); }
    void setUserData(const QVariant &data) { setProperty(data, QStringLiteral("_userData")); }

    // Stops the request; no callback follows and waiters wake with -999.
    void cancelTicket();
    bool hasCalledCallback() const;
    bool isCancelled() const;

    // The outcome, once the call has ended.
    GDataFeedPtr fetchedFeed() const;
    GDataEntryPtr fetchedEntry() const;
    QCError fetchError() const;
    int statusCode() const;

    // The upload settings this request was sent with (taken from the calling
    // thread's service settings when the call was made).
    qint64 uploadChunkSize() const { return m_chunkSize; }
    UploadProgressCallback uploadProgressSelector() const { return m_progress; }

    // Blocks until the call ended, at most `msec` (negative: no limit). On the
    // network thread the event loop keeps running meanwhile. A time-out cancels
    // the call and leaves fetchError() at NSURLErrorDomain -1001. True when the
    // call ended with success.
    bool waitForTicket(int msec);

    // Used by the service.
    void setUploadSettings(qint64 chunkSize, UploadProgressCallback progress);
    void setCurrentFetcher(const GDataHTTPFetcherPtr &fetcher);
    GDataHTTPFetcherPtr currentFetcher() const;
    // Records the outcome and wakes the waiters; false when the ticket was cancelled.
    bool finish(const GDataFeedPtr &feed, const GDataEntryPtr &entry, const QCError &error, int status);

private:
    GDataServiceBase *m_service;
    mutable QMutex m_mutex;
    QWaitCondition m_done;
    QVariantMap m_properties;
    bool m_cancelled = false;
    bool m_finished = false;
    GDataHTTPFetcherPtr m_fetcher;
    GDataFeedPtr m_feed;
    GDataEntryPtr m_entry;
    QCError m_error;
    int m_status = 0;
    qint64 m_chunkSize = 0;
    UploadProgressCallback m_progress;
};
