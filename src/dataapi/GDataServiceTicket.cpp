/*
 * Holds the state of one service call, with one mutex guarding its outcome, fetcher and
 * properties. A call ends once: whichever of finish and cancelTicket sets m_finished first settles
 * it, and the other then returns without effect. Both let go of the fetcher and the progress
 * callback and wake the waiters after unlocking. A wait that runs out of time ends the call
 * through cancelTicket.
 */
#include "dataapi/GDataServiceTicket.h"

#include "dataapi/GDataBlockingWait.h"
#include "dataapi/GDataDefines.h"


QVariant GDataServiceTicket::propertyForKey(const QString &key) const
{
    QMutexLocker lock(&m_mutex);
    return m_properties.value(key);
}

void GDataServiceTicket::setProperty(const QVariant &value, const QString &key)
{
    QMutexLocker lock(&m_mutex);
    if (value.isValid())
        m_properties.insert(key, value);
    else
        m_properties.remove(key);
}

void GDataServiceTicket::cancelTicket()
{
    GDataHTTPFetcherPtr fetcher;
    {
        QMutexLocker lock(&m_mutex);
        if (m_finished)
            return;
        m_cancelled = true;
        m_finished = true;
        m_error = QCError(NSURLErrorDomain, QCURLErrorCancelled, {{NSLocalizedDescriptionKey, QStringLiteral("The request was cancelled")}});
        // Taken out under the lock but stopped after it: the mutex is not recursive, so a stop
        // that led back into this ticket would deadlock.
        fetcher = std::move(m_fetcher);
        m_progress = nullptr;
    }
    if (fetcher)
        fetcher->stopFetching();
    m_done.wakeAll();
}

// Cancelling sets m_finished too, hence the second test; a call that finished with an error still
// counts.
bool GDataServiceTicket::hasCalledCallback() const
{
    QMutexLocker lock(&m_mutex);
    return m_finished && !m_cancelled;
}

bool GDataServiceTicket::isCancelled() const
{
    QMutexLocker lock(&m_mutex);
    return m_cancelled;
}

GDataFeedPtr GDataServiceTicket::fetchedFeed() const
{
    QMutexLocker lock(&m_mutex);
    return m_feed;
}

GDataEntryPtr GDataServiceTicket::fetchedEntry() const
{
    QMutexLocker lock(&m_mutex);
    return m_entry;
}

QCError GDataServiceTicket::fetchError() const
{
    QMutexLocker lock(&m_mutex);
    return m_error;
}

int GDataServiceTicket::statusCode() const
{
    QMutexLocker lock(&m_mutex);
    return m_status;
}

void GDataServiceTicket::setUploadSettings(qint64 chunkSize, UploadProgressCallback progress)
{
    QMutexLocker lock(&m_mutex);
    m_chunkSize = chunkSize;
    m_progress = std::move(progress);
}

void GDataServiceTicket::setCurrentFetcher(const GDataHTTPFetcherPtr &fetcher)
{
    QMutexLocker lock(&m_mutex);
    m_fetcher = fetcher;
}

GDataHTTPFetcherPtr GDataServiceTicket::currentFetcher() const
{
    QMutexLocker lock(&m_mutex);
    return m_fetcher;
}

// Returns true for the one call that records the outcome, so a caller can use it to decide whether
// to report.
bool GDataServiceTicket::finish(const GDataFeedPtr &feed, const GDataEntryPtr &entry, const QCError &error, int status)
{
    {
        QMutexLocker lock(&m_mutex);
        if (m_cancelled || m_finished)
            return false;
        m_finished = true;
        m_feed = feed;
        m_entry = entry;
        m_error = error;
        m_status = status;
        m_fetcher.reset();
        m_progress = nullptr;
    }
    m_done.wakeAll();
    return true;
}

bool GDataServiceTicket::waitForTicket(int msec)
{
    // Both paths below lock m_mutex again, so waitUntil has to return with it released.
    if (GDataBlockingWait::waitUntil(m_mutex, m_done, [this] { return m_finished; }, msec)) {
        QMutexLocker lock(&m_mutex);
        return !m_cancelled && m_error.isNull();
    }
    // Takes the mutex itself, so it must run before the lock below. The cancelled error it records
    // is then replaced by the time-out, while isCancelled() stays true.
    cancelTicket();
    QMutexLocker lock(&m_mutex);
    m_error = QCError(NSURLErrorDomain, QCURLErrorTimedOut, {{NSLocalizedDescriptionKey, QStringLiteral("The request timed out")}});
    return false;
}
