/*
 * Uploads an entry's content in chunks through a session. start() sends the entry's XML and learns
 * the session address, then sendChunk() sends one chunk at a time; a 308 answer leads through
 * resumeAfterRange() to the next chunk, while other errors go to retryOrFail(), which may ask the
 * session how far it got. Results reach the caller through done(), but a cancelled ticket can end
 * the chain without one. The object must be held by a shared pointer, since the callbacks keep it
 * alive that way.
 */
#include "dataapi/GDataResumableUpload.h"

#include "dataapi/GDataDefines.h"
#include "dataapi/GDataServiceBase.h"

// The ticket and entry must not be null. Chunk size and total are read once, so all offsets are
// measured against the same numbers.
GDataResumableUpload::GDataResumableUpload(GDataServiceBase *service, const GDataServiceTicketPtr &ticket, const GDataEntryDocPtr &entry,
    const QUrl &url, const QByteArray &method, int retryLimit)
    : m_service(service)
    , m_ticket(ticket)
    , m_entry(entry)
    , m_url(url)
    , m_method(method)
    , m_retryLimit(retryLimit)
{
    m_chunkSize = ticket->uploadChunkSize();
    m_total = entry->uploadLength();
}

// Gives the offset of the first byte the session still lacks. The end of a range is inclusive, so
// "bytes=0-399" gives 400; a missing or malformed header gives 0, as if nothing had arrived.
qint64 GDataResumableUpload::nextOffsetFromRange(const QByteArray &rangeHeader)
{
    const QByteArray value = rangeHeader.trimmed();
    if (!value.startsWith("bytes="))
        return 0;
    const int dash = value.indexOf('-');
    if (dash < 0)
        return 0;
    bool ok = false;
    const qint64 last = value.mid(dash + 1).toLongLong(&ok);
    return ok && last >= 0 ? last + 1 : 0;
}

void GDataResumableUpload::start(Completion completion)
{
    m_completion = std::move(completion);
    // Passed on only for PUT. The asterisk stands in for a missing ETag; in HTTP preconditions it
    // matches any existing version.
    const QString ETag = m_entry->ETag().isEmpty() ? QStringLiteral("*") : m_entry->ETag();
    QNetworkRequest request = m_service->requestForURL(m_url, m_method == "PUT" ? ETag : QString());
    const QString mime = m_entry->uploadMIMEType().isEmpty() ? QStringLiteral("application/octet-stream") : m_entry->uploadMIMEType();
    request.setRawHeader("X-Upload-Content-Type", mime.toUtf8());
    request.setRawHeader("X-Upload-Content-Length", QByteArray::number(m_total));
    if (!m_entry->uploadSlug().isEmpty())
        request.setRawHeader("Slug", GDataServiceBase::slugHeader(m_entry->uploadSlug()));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/atom+xml; charset=UTF-8"));
    const QByteArray body = m_entry->XMLData();
    // Captured by the callbacks so that the object outlives the request even if the caller lets go
    // of it.
    auto self = shared_from_this();
    m_service->perform(m_ticket, request, m_method, &body,
        [self](const GDataHTTPFetcherPtr &fetcher, const QByteArray &) {
            self->m_session = QUrl(QString::fromUtf8(fetcher->responseHeader("Location")));
            // Tested before resolving: an empty address resolved against m_url would give m_url
            // itself, and the chunks would go there.
            if (self->m_session.isEmpty()) {
                self->done(QByteArray(), fetcher->statusCode(),
                    QCError(kGDataServiceErrorDomain, kGDataCouldNotParseError,
                        {{kGDataServerErrorStringKey, QStringLiteral("The upload session has no address")}}));
                return;
            }
            self->m_session = self->m_url.resolved(self->m_session);
            self->sendChunk(0);
        },
        [self](const GDataHTTPFetcherPtr &fetcher, const QCError &error) { self->done(QByteArray(), fetcher->statusCode(), error); });
}

QNetworkRequest GDataResumableUpload::sessionRequest() const
{
    QNetworkRequest request = m_service->requestForURL(m_session);
    request.setHeader(QNetworkRequest::ContentTypeHeader,
        (m_entry->uploadMIMEType().isEmpty() ? QStringLiteral("application/octet-stream") : m_entry->uploadMIMEType()).toUtf8());
    return request;
}

// Data in memory takes precedence over the file handle. The device is positioned on each call
// because a resume may go back to an earlier offset, and a short read counts as failure because
// the Content-Range header states the exact length.
bool GDataResumableUpload::readChunk(qint64 offset, qint64 length, QByteArray *chunk)
{
    if (!m_entry->uploadData().isNull()) {
        *chunk = m_entry->uploadData().mid(offset, length);
        return chunk->size() == length;
    }
    const std::shared_ptr<QIODevice> device = m_entry->uploadFileHandle();
    if (!device || !device->isOpen() || !device->seek(offset))
        return false;
    *chunk = device->read(length);
    return chunk->size() == length;
}

void GDataResumableUpload::sendChunk(qint64 offset)
{
    // Ends the chain without calling the completion.
    if (m_ticket->isCancelled())
        return;
    if (offset < 0 || offset >= m_total) {
        // The session claims bytes that were never sent, or all of them without finishing.
        fail(308, QStringLiteral("The upload session reports %1 of %2 bytes received").arg(offset).arg(m_total));
        return;
    }
    // The last chunk takes what is left: a total of 1000 with chunks of 400 gives lengths 400, 400
    // and 200.
    const qint64 length = qMin(m_chunkSize, m_total - offset);
    QByteArray chunk;
    if (!readChunk(offset, length, &chunk)) {
        // Status 0, as no server answer is involved; a local read error is not retried.
        done(QByteArray(), 0,
            QCError(NSCocoaErrorDomain, 256, {{NSLocalizedDescriptionKey, QStringLiteral("The upload content cannot be read at byte %1").arg(offset)}}));
        return;
    }
    QNetworkRequest request = sessionRequest();
    // The end is inclusive, hence the minus one: the last chunk of that example is "bytes
    // 800-999/1000".
    request.setRawHeader("Content-Range", QStringLiteral("bytes %1-%2/%3").arg(offset).arg(offset + length - 1).arg(m_total).toLatin1());
    // Noted before sending, since the server may keep bytes of a request that then fails. The
    // maximum matters when an earlier chunk is sent again.
    m_furthestSent = qMax(m_furthestSent, offset + length);
    const bool lastChunk = offset + length == m_total;
    auto self = shared_from_this();
    m_service->perform(m_ticket, request, "PUT", &chunk,
        [self, lastChunk](const GDataHTTPFetcherPtr &fetcher, const QByteArray &data) { self->finishWithAnswer(fetcher, data, lastChunk); },
        [self](const GDataHTTPFetcherPtr &fetcher, const QCError &error) {
            // 308 arrives as an error but is the ordinary answer while bytes are still missing.
            if (error.domain() == kGDataServiceErrorDomain && error.code() == 308) {
                self->resumeAfterRange(fetcher->responseHeader("Range"), false);
                return;
            }
            self->retryOrFail(error, fetcher->statusCode());
        },
        GDataServiceBase::uploadProgress(m_ticket, offset, m_total));
}

// Goes on from the position the session reports, which may lie before the end of the last chunk.
// Pass failureCounted as true when m_failures already includes the failure that led here, or it
// would count twice.
void GDataResumableUpload::resumeAfterRange(const QByteArray &rangeHeader, bool failureCounted)
{
    const qint64 next = nextOffsetFromRange(rangeHeader);
    if (next > m_furthestSent) {
        fail(308, QStringLiteral("The upload session claims %1 bytes, but only %2 were sent").arg(next).arg(m_furthestSent));
        return;
    }
    // Progress is only what the session never acknowledged before: a Range
    // that swings back and forth counts as none.
    if (next > m_furthestAcknowledged) {
        m_furthestAcknowledged = next;
        // The limit thus applies to failures since the last new bytes, not to the whole upload.
        // With a limit of 2, the third failure without progress ends it.
        m_failures = 0;
    } else if ((failureCounted ? m_failures : ++m_failures) > m_retryLimit) {
        fail(308, QStringLiteral("The upload stopped: the server kept asking for bytes it already had and took none after byte %1 of %2")
                      .arg(m_furthestAcknowledged)
                      .arg(m_total));
        return;
    }
    // Reports what the session holds, so the number can fall when the session steps back.
    if (auto progress = m_ticket->uploadProgressSelector())
        progress(m_ticket, quint64(next), quint64(m_total));
    sendChunk(next);
}

// Decides whether a success answer means a complete upload. A Range header settles it when
// present, since it must reach m_total. Without one, it is enough that the last byte was sent.
void GDataResumableUpload::finishWithAnswer(const GDataHTTPFetcherPtr &fetcher, const QByteArray &data, bool lastChunkSent)
{
    const QByteArray range = fetcher->responseHeader("Range");
    // -1 keeps a missing header apart from one that yields 0.
    const qint64 acknowledged = range.isEmpty() ? -1 : nextOffsetFromRange(range);
    bool confirmed = acknowledged == m_total || (acknowledged < 0 && lastChunkSent);
    if (!confirmed && acknowledged < 0) {
        // The entry's size may still show that everything arrived.
        QCError ignored;
        const auto entry = std::dynamic_pointer_cast<GDataEntryDocBase>(m_service->entryFromData(data, m_session, &ignored));
        confirmed = entry && entry->quotaBytesUsed() == m_total;
    }
    if (!confirmed) {
        const qint64 held = acknowledged >= 0 ? acknowledged : m_furthestAcknowledged;
        fail(fetcher->statusCode(), QStringLiteral("The server ended the upload after %1 of %2 bytes").arg(held).arg(m_total));
        return;
    }
    if (auto progress = m_ticket->uploadProgressSelector())
        progress(m_ticket, quint64(m_total), quint64(m_total));
    done(data, fetcher->statusCode(), QCError());
}

// Ends the upload as incomplete, with the reason under both the server's and the general
// description key. User name and password are left out of the reported address.
void GDataResumableUpload::fail(int status, const QString &reason)
{
    done(QByteArray(), status,
        QCError(kGDataServiceErrorDomain, kGDataIncompleteUploadError,
            {{kGDataServerErrorStringKey, reason}, {kGDataServerErrorURLKey, m_session.toString(QUrl::RemoveUserInfo)},
                {NSLocalizedDescriptionKey, reason}}));
}

// Network errors other than cancellation, and service errors 400 or 500 and up, lead to a status
// query; anything else, such as 404, ends the upload with the original error. The count is shared
// with resumeAfterRange(), which resets it on progress.
void GDataResumableUpload::retryOrFail(const QCError &error, int status)
{
    // A dropped connection or a refused range: ask the session where it stands.
    const bool resumable = (error.domain() == NSURLErrorDomain && error.code() != QCURLErrorCancelled)
        || (error.domain() == kGDataServiceErrorDomain && (error.code() == 400 || error.code() >= 500));
    if (!resumable || ++m_failures > m_retryLimit) {
        done(QByteArray(), status, error);
        return;
    }
    queryStatus();
}

// Asks for the session's position without sending content: the asterisk replaces the byte range,
// while the total stays.
void GDataResumableUpload::queryStatus()
{
    if (m_ticket->isCancelled())
        return;
    QNetworkRequest request = sessionRequest();
    request.setRawHeader("Content-Range", QStringLiteral("bytes */%1").arg(m_total).toLatin1());
    const QByteArray empty("");
    auto self = shared_from_this();
    m_service->perform(m_ticket, request, "PUT", &empty,
        [self](const GDataHTTPFetcherPtr &fetcher, const QByteArray &data) {
            // The session answers with the entry once everything had arrived.
            self->finishWithAnswer(fetcher, data, self->m_furthestSent == self->m_total);
        },
        [self](const GDataHTTPFetcherPtr &fetcher, const QCError &error) {
            if (error.domain() == kGDataServiceErrorDomain && error.code() == 308) {
                // The failure that led here was counted already.
                self->resumeAfterRange(fetcher->responseHeader("Range"), true);
                return;
            }
            // A failed query is counted too, so repeated queries stop at the retry limit.
            self->retryOrFail(error, fetcher->statusCode());
        });
}

void GDataResumableUpload::done(const QByteArray &data, int status, const QCError &error)
{
    // Moved out and cleared before the call, so the completion runs at most once, even if it leads
    // back here.
    Completion completion = std::move(m_completion);
    m_completion = nullptr;
    if (completion)
        completion(data, status, error);
}
