/*
 * Fetches one document over HTTP and queues its bytes until a reader takes them. open() ties the
 * fetcher's callbacks to the stream; each arriving block goes through take(), into the memory
 * queue or onto the end of a temporary file, and then the delegate is told. read() empties memory
 * first and the file second, which keeps the bytes in order because take() adds nothing to memory
 * while the file holds unread bytes. Failures meet in fail(), and m_status decides which callbacks
 * still count.
 */
#include "syncengine/QGDataEntryDocInputStream.h"

#include "dataapi/GDataDefines.h"
#include "dataapi/GDataQuery.h"
#include "dataapi/GDataServiceGoogleDocs.h"
#include "foundation/QCLogger.h"
#include "platform/Places.h"

#include <QTemporaryFile>

#include <cstring>

#ifdef Q_OS_LINUX
#include <fcntl.h>
#endif

namespace {

// Read-back disk is given back in steps of at least this much.
constexpr qint64 kReleaseStep = 4LL * 1024 * 1024;

} // namespace

QGDataEntryDocInputStream::QGDataEntryDocInputStream(const QUrl &url, QObject *parent) : QObject(parent), m_url(url)
{
}

QGDataEntryDocInputStream::~QGDataEntryDocInputStream()
{
    stopFetcher();
}

GDataServiceGoogleDocs *QGDataEntryDocInputStream::docsService() const
{
    return m_docsService;
}

void QGDataEntryDocInputStream::setDocsService(GDataServiceGoogleDocs *service)
{
    m_docsService = service;
}

void QGDataEntryDocInputStream::open()
{
    // A stream opens once: neither close() nor fail() returns the status to NotOpen.
    if (m_status != Status::NotOpen)
        return;
    m_status = Status::Opening;
    const QUrl address = GDataQuery(m_url).URL();
    GDataServiceGoogleDocs *service = m_docsService;
    m_fetcher = GDataHTTPFetcher::httpFetcherWithRequest(service ? service->requestForURL(address) : QNetworkRequest(address));
    // Like every request a service makes: never off the configured servers.
    if (service)
        m_fetcher->setConfiguredServersOnly(true);
    // The body goes straight to the reader or the temporary file, never
    // whole into memory: a document of any size may come.
    m_fetcher->setStreamsReceivedData(true);
    m_fetcher->setMaximumResponseLength(kMaximumDocumentLength);
    // The callbacks hold a guarded pointer, which turns null when the stream is destroyed, so a
    // late callback does nothing.
    QPointer<QGDataEntryDocInputStream> self(this);
    m_fetcher->setReceivedDataSelector([self](const GDataHTTPFetcherPtr &, const QByteArray &data) {
        if (self)
            self->fetcherReceivedData(data);
    });
    m_receivedLength = 0;
    m_readLength = 0;
    m_fetcher->beginFetchWithDelegate(
        this,
        [self](const GDataHTTPFetcherPtr &, const QByteArray &) {
            if (self)
                self->fetcherFinished();
        },
        [self](const GDataHTTPFetcherPtr &, const QCError &error) {
            if (self)
                self->fetcherFailed(error);
        });
    // A refusal may have been told while starting.
    if (m_status == Status::Opening)
        m_status = Status::Open;
}

void QGDataEntryDocInputStream::fetcherReceivedData(const QByteArray &data)
{
    if (m_status != Status::Open || data.isEmpty())
        return;
    if (m_fetcher)
        m_totalLength = m_fetcher->expectedContentLength();
    // On failure fail() has already told the delegate, which may have destroyed the stream, so no
    // member is touched after this.
    if (!take(data))
        return;
    send(Event::HasBytesAvailable);
}

void QGDataEntryDocInputStream::fetcherFinished()
{
    if (m_status != Status::Open)
        return;
    if (m_fetcher)
        m_totalLength = m_fetcher->expectedContentLength();
    // Every byte of a streamed answer came through the received-data
    // callback, each telling its own event: only the end is left to tell.
    send(Event::EndEncountered);
}

void QGDataEntryDocInputStream::fetcherFailed(const QCError &error)
{
    // Opening counts too, because a fetch can fail before beginFetchWithDelegate() returns to
    // open().
    if (m_status != Status::Open && m_status != Status::Opening)
        return;
    QCLOG(2, QStringLiteral("The download of %1 failed: %2").arg(m_url.toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery), error.localizedDescription()));
    fail(error);
}

bool QGDataEntryDocInputStream::take(const QByteArray &data)
{
    // While the file holds unread bytes, even a small block must follow them there, or read()
    // would hand it out too early. Otherwise the threshold decides: with 15 MiB in memory and a
    // limit of 16 MiB, a block of 1 MiB still fits, while one of 2 MiB goes whole to the file.
    const bool toFile = bytesInTemporaryFile() > 0 || m_bytesInMemory + data.size() > m_spillThreshold;
    if (toFile) {
        if (!spill(data))
            return false;
    } else {
        m_pieces.push_back(data);
        m_bytesInMemory += data.size();
    }
    m_receivedLength += data.size();
    return true;
}

bool QGDataEntryDocInputStream::spill(const QByteArray &data)
{
    if (!m_spill) {
        // The document's bytes wait where only this user can reach them.
        QString why;
        const QString folder = Places::checkedTemporaryDir(&why);
        if (folder.isEmpty()) {
            fail(temporaryFileError(QStringLiteral("cannot be made"), why));
            return false;
        }
        m_spill = std::make_unique<QTemporaryFile>(folder + QStringLiteral("/cordwyn-stream-XXXXXX"));
        // Never asked for its name, so on Linux it stays unnamed.
        if (!m_spill->open()) {
            fail(temporaryFileError(QStringLiteral("cannot be made"), m_spill->errorString()));
            return false;
        }
        m_spillReadPosition = m_spillWritePosition = m_spillReleasedPosition = 0;
    }
    // readSpill() moves the position of the same file, so each write seeks to the end of the queue
    // first. The flush makes a write error, such as a full disk, show here, before the block is
    // counted as received.
    if (!m_spill->seek(m_spillWritePosition) || m_spill->write(data) != data.size() || !m_spill->flush()) {
        fail(temporaryFileError(QStringLiteral("cannot be written"), m_spill->errorString()));
        return false;
    }
    m_spillWritePosition += data.size();
    return true;
}

qint64 QGDataEntryDocInputStream::read(char *buffer, qint64 maxLength)
{
    if (!buffer || maxLength <= 0)
        return 0;
    qint64 count = 0;
    while (count < maxLength && !m_pieces.empty()) {
        const QByteArray &piece = m_pieces.front();
        // Takes what the buffer still has room for or what is left of the piece, whichever is
        // less. With pieces of 10 and 5 bytes and room for 12, the first is used up and dropped,
        // then 2 bytes come from the second; the offset stays at 2 and 3 bytes remain in memory.
        const qint64 n = qMin(maxLength - count, qint64(piece.size()) - m_firstPieceOffset);
        std::memcpy(buffer + count, piece.constData() + m_firstPieceOffset, size_t(n));
        count += n;
        m_firstPieceOffset += n;
        m_bytesInMemory -= n;
        if (m_firstPieceOffset == piece.size()) {
            m_pieces.pop_front();
            m_firstPieceOffset = 0;
        }
    }
    if (count < maxLength && bytesInTemporaryFile() > 0) {
        const qint64 n = readSpill(buffer + count, maxLength - count);
        if (n > 0)
            count += n;
    }
    m_readLength += count;
    return count;
}

qint64 QGDataEntryDocInputStream::readSpill(char *buffer, qint64 maxLength)
{
    // Asking for no more than the file holds unread means that a short count below is a failure,
    // not the end of the data.
    const qint64 wanted = qMin(maxLength, bytesInTemporaryFile());
    qint64 got = 0;
    if (m_spill->seek(m_spillReadPosition)) {
        while (got < wanted) {
            const qint64 n = m_spill->read(buffer + got, wanted - got);
            if (n <= 0)
                break;
            got += n;
        }
    }
    if (got < wanted) {
        // The event is put off because read() is still running and updates m_readLength
        // afterwards; a delegate called now could destroy the stream under it.
        fail(temporaryFileError(QStringLiteral("cannot be read back"), m_spill->errorString()), true);
        return got;
    }
    m_spillReadPosition += got;
    if (m_spillReadPosition == m_spillWritePosition) {
        // All read back: the file starts over empty, and later bytes go to memory again.
        m_spill->resize(0);
        m_spillReadPosition = m_spillWritePosition = m_spillReleasedPosition = 0;
    } else {
        releaseReadSpill();
    }
    return got;
}

void QGDataEntryDocInputStream::releaseReadSpill()
{
#ifdef Q_OS_LINUX
    // With nothing released yet, reading up to 3 MiB releases nothing; at 5 MiB all 5 MiB go at
    // once, and the next release waits for 9 MiB.
    if (m_spillReadPosition - m_spillReleasedPosition < kReleaseStep)
        return;
    // Only what was read back is punched out; a file system without holes
    // keeps the disk until the file empties or goes.
    const qint64 length = m_spillReadPosition - m_spillReleasedPosition;
    // Keeping the size leaves every offset valid, so the read and write positions need no change.
    // If the call fails, the released position stays, and a later call tries again with a longer
    // range.
    if (::fallocate(m_spill->handle(), FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, m_spillReleasedPosition, length) == 0)
        m_spillReleasedPosition = m_spillReadPosition;
#endif
}

void QGDataEntryDocInputStream::close()
{
    stopFetcher();
    m_fetcher.reset();
    dropBytes();
    m_status = Status::Closed;
}

bool QGDataEntryDocInputStream::getBuffer(const char **buffer, qint64 *length) const
{
    Q_UNUSED(buffer);
    Q_UNUSED(length);
    return false;
}

void QGDataEntryDocInputStream::fail(const QCError &error, bool later)
{
    // The status and error are set before the download stops and the event goes out, so later data
    // callbacks are ignored and the delegate can already ask for the reason. Unread bytes are kept
    // until close() or destruction.
    m_status = Status::Error;
    m_error = error;
    stopFetcher();
    if (!later) {
        send(Event::ErrorOccurred);
        return;
    }
    QPointer<QGDataEntryDocInputStream> self(this);
    QMetaObject::invokeMethod(this, [self] {
        // A close() before this turn changes the status, and the event is then not sent.
        if (self && self->m_status == Status::Error)
            self->send(Event::ErrorOccurred);
    }, Qt::QueuedConnection);
}

QCError QGDataEntryDocInputStream::temporaryFileError(const QString &what, const QString &reason) const
{
    QCLOG(2, QStringLiteral("The temporary file for the download of %1 %2: %3").arg(m_url.toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery), what, reason));
    return QCError(NSCocoaErrorDomain, 512,
        {{NSLocalizedDescriptionKey,
            QStringLiteral("The downloaded bytes waiting to be read need a temporary file in %1, which %2: %3").arg(Places::temporaryDirPath(), what, reason)},
            {kGDataServerErrorURLKey, m_url.toString(QUrl::RemoveUserInfo)}});
}

void QGDataEntryDocInputStream::stopFetcher()
{
    if (m_fetcher && m_fetcher->isFetching())
        m_fetcher->stopFetching();
}

void QGDataEntryDocInputStream::dropBytes()
{
    m_pieces.clear();
    m_firstPieceOffset = 0;
    m_bytesInMemory = 0;
    m_spill.reset();
    // The positions must go back to zero together with the file: read() and take() judge by their
    // difference whether the file holds bytes, and would otherwise use a file that is gone.
    m_spillReadPosition = m_spillWritePosition = m_spillReleasedPosition = 0;
}

void QGDataEntryDocInputStream::send(Event event)
{
    if (!m_delegate)
        return;
    // A copy: the delegate may replace itself, close or destroy the stream.
    const Delegate delegate = m_delegate;
    delegate(this, event);
}
