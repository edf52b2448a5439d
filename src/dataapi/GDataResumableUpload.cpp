#include "dataapi/GDataResumableUpload.h"

#include "dataapi/GDataDefines.h"
#include "dataapi/GDataServiceBase.h"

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
    const QString ETag = m_entry->ETag().isEmpty() ? QStringLiteral("*") : m_entry->ETag();
    QNetworkRequest request = m_service->requestForURL(m_url, m_method == "PUT" ? ETag : QString());
    const QString mime = m_entry->uploadMIMEType().isEmpty() ? QStringLiteral("application/octet-stream") : m_entry->uploadMIMEType();
    request.setRawHeader("X-Upload-Content-Type", mime.toUtf8());
    request.setRawHeader("X-Upload-Content-Length", QByteArray::number(m_total));
    if (!m_entry->uploadSlug().isEmpty())
        request.setRawHeader("Slug", QUrl::toPercentEncoding(m_entry->uploadSlug(), QByteArrayLiteral(" .,()[]'!&+=@~")));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/atom+xml; charset=UTF-8"));
    const QByteArray body = m_entry->XMLData();
    auto self = shared_from_this();
    m_service->perform(m_ticket, request, m_method, &body,
        [self](const GDataHTTPFetcherPtr &fetcher, const QByteArray &) {
            self->m_session = QUrl(QString::fromUtf8(fetcher->responseHeader("Location")));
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
    if (m_ticket->isCancelled())
        return;
    if (offset < 0 || offset >= m_total) {
        // The session claims bytes that were never sent, or all of them without finishing.
        done(QByteArray(), 308,
            QCError(kGDataServiceErrorDomain, kGDataCouldNotParseError,
                {{kGDataServerErrorStringKey, QStringLiteral("The upload session reports %1 of %2 bytes received").arg(offset).arg(m_total)}}));
        return;
    }
    const qint64 length = qMin(m_chunkSize, m_total - offset);
    QByteArray chunk;
    if (!readChunk(offset, length, &chunk)) {
        done(QByteArray(), 0,
            QCError(NSCocoaErrorDomain, 256, {{NSLocalizedDescriptionKey, QStringLiteral("The upload content cannot be read at byte %1").arg(offset)}}));
        return;
    }
    QNetworkRequest request = sessionRequest();
    request.setRawHeader("Content-Range", QStringLiteral("bytes %1-%2/%3").arg(offset).arg(offset + length - 1).arg(m_total).toLatin1());
    auto self = shared_from_this();
    m_service->perform(m_ticket, request, "PUT", &chunk,
        [self](const GDataHTTPFetcherPtr &fetcher, const QByteArray &data) {
            if (auto progress = self->m_ticket->uploadProgressSelector())
                progress(self->m_ticket, quint64(self->m_total), quint64(self->m_total));
            self->done(data, fetcher->statusCode(), QCError());
        },
        [self, offset](const GDataHTTPFetcherPtr &fetcher, const QCError &error) {
            if (error.domain() == kGDataServiceErrorDomain && error.code() == 308) {
                const qint64 next = nextOffsetFromRange(fetcher->responseHeader("Range"));
                // A session that keeps answering without taking the chunk is given up on like a failing one.
                if (next > offset) {
                    self->m_failures = 0;
                } else if (++self->m_failures > self->m_retryLimit) {
                    self->done(QByteArray(), 308,
                        QCError(kGDataServiceErrorDomain, 308,
                            {{kGDataServerErrorStringKey, QStringLiteral("The upload session takes no bytes after byte %1").arg(next)}}));
                    return;
                }
                if (auto progress = self->m_ticket->uploadProgressSelector())
                    progress(self->m_ticket, quint64(next), quint64(self->m_total));
                self->sendChunk(next);
                return;
            }
            self->retryOrFail(error, fetcher->statusCode());
        },
        GDataServiceBase::uploadProgress(m_ticket, offset, m_total));
}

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
            // Everything had arrived: the session answers with the entry.
            self->done(data, fetcher->statusCode(), QCError());
        },
        [self](const GDataHTTPFetcherPtr &fetcher, const QCError &error) {
            if (error.domain() == kGDataServiceErrorDomain && error.code() == 308) {
                self->sendChunk(nextOffsetFromRange(fetcher->responseHeader("Range")));
                return;
            }
            self->retryOrFail(error, fetcher->statusCode());
        });
}

void GDataResumableUpload::done(const QByteArray &data, int status, const QCError &error)
{
    Completion completion = std::move(m_completion);
    m_completion = nullptr;
    if (completion)
        completion(data, status, error);
}
