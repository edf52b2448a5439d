#pragma once

#include "dataapi/GDataHTTPFetcher.h"
#include "foundation/QCError.h"

#include <QObject>
#include <QPointer>
#include <QUrl>

#include <deque>
#include <functional>
#include <memory>

class GDataServiceGoogleDocs;
class QTemporaryFile;

// An input stream over the HTTP download of one document: the bytes can be
// read as soon as they arrive, and the delegate hears of new bytes, of the end
// and of a failure. Main thread only; the fetcher calls back on it.
//
// read() answers 0 while no byte is waiting, which is not the end: the end is
// told by the EndEncountered event, after which read() hands out what is left.
// hasBytesAvailable() and getBuffer() always answer false; readers rely on the
// events. There is no run-loop scheduling: the events come from the fetcher's
// callbacks on the main thread's event loop.
//
// Memory stays bounded whatever the document's size: bytes are let go once
// read, and unread bytes beyond spillThreshold() wait in an unnamed temporary
// file in the user's private temporary folder (Places::checkedTemporaryDir(),
// never a folder other users share; gone when the stream closes or is destroyed),
// so a reader that falls behind costs disk, not memory. Disk already read back
// is given back to the file system as the reader goes on. A temporary file
// that cannot be made, written or read fails the stream; no byte is dropped
// silently.
class QGDataEntryDocInputStream : public QObject {
    Q_OBJECT
public:
    enum class Status : quint32 {
        NotOpen = 0,
        Opening = 1,
        Open = 2,
        Closed = 6,
        Error = 7,
    };
    enum class Event : quint32 {
        HasBytesAvailable = 2,
        ErrorOccurred = 8,
        EndEncountered = 16,
    };
    using Delegate = std::function<void(QGDataEntryDocInputStream *stream, Event event)>;

    // Unread bytes held in memory before further ones go to the temporary file.
    static constexpr qint64 kDefaultSpillThreshold = 16LL * 1024 * 1024;
    // The largest download taken: far above any document, well past 4 GiB.
    static constexpr qint64 kMaximumDocumentLength = 1LL << 40;

    explicit QGDataEntryDocInputStream(const QUrl &url, QObject *parent = nullptr);
    // Stops a download still running; the temporary file goes with the stream.
    ~QGDataEntryDocInputStream() override;

    QUrl url() const { return m_url; }

    // The service whose authorised request fetches the document; without one
    // (or once it is gone) a plain request without credentials is sent.
    GDataServiceGoogleDocs *docsService() const;
    void setDocsService(GDataServiceGoogleDocs *service);

    // Starts the download; the stream is open at once (no event tells it).
    // Does nothing unless the stream was never opened.
    void open();
    // Copies up to `maxLength` of the bytes waiting into `buffer` and answers
    // how many; 0 when none is waiting (yet, or any more after the end).
    qint64 read(char *buffer, qint64 maxLength);
    // Stops the download, lets every byte go (the temporary file too); no
    // event follows.
    void close();

    Status streamStatus() const { return m_status; }
    // Why the stream failed (null unless streamStatus() is Error).
    QCError streamError() const { return m_error; }
    // The length the answer announced; -1 while unknown.
    qint64 totalLength() const { return m_totalLength; }

    Delegate delegate() const { return m_delegate; }
    void setDelegate(Delegate delegate) { m_delegate = std::move(delegate); }

    bool getBuffer(const char **buffer, qint64 *length) const;
    bool hasBytesAvailable() const { return false; }

    qint64 spillThreshold() const { return m_spillThreshold; }
    // Takes effect for the bytes arriving from now on (at least 1 byte).
    void setSpillThreshold(qint64 bytes) { m_spillThreshold = qMax<qint64>(1, bytes); }
    // Unread bytes held in memory, and waiting in the temporary file.
    qint64 bytesInMemory() const { return m_bytesInMemory; }
    qint64 bytesInTemporaryFile() const { return m_spillWritePosition - m_spillReadPosition; }
    // Bytes downloaded so far, and read so far.
    qint64 receivedLength() const { return m_receivedLength; }
    qint64 readLength() const { return m_readLength; }

private:
    void fetcherReceivedData(const QByteArray &data);
    void fetcherFinished();
    void fetcherFailed(const QCError &error);
    // Keeps the bytes until read; false when the temporary file failed (the stream has failed then).
    bool take(const QByteArray &data);
    bool spill(const QByteArray &data);
    qint64 readSpill(char *buffer, qint64 maxLength);
    // Gives back to the file system the part of the temporary file already read.
    void releaseReadSpill();
    // Status Error with this error, the download stopped, then the event (on a
    // later turn when `later`, for a failure found inside read()).
    void fail(const QCError &error, bool later = false);
    QCError temporaryFileError(const QString &what, const QString &reason) const;
    void stopFetcher();
    void dropBytes();
    // Tells the delegate, which may close or destroy the stream meanwhile.
    void send(Event event);

    QUrl m_url;
    QPointer<GDataServiceGoogleDocs> m_docsService;
    GDataHTTPFetcherPtr m_fetcher;
    Status m_status = Status::NotOpen;
    QCError m_error;
    Delegate m_delegate;
    qint64 m_totalLength = -1;
    // Bytes taken from the fetcher (the end pointer) and handed to the reader (the start pointer).
    qint64 m_receivedLength = 0;
    qint64 m_readLength = 0;

    // Unread bytes in memory, oldest first; they come before those in the file.
    std::deque<QByteArray> m_pieces;
    qint64 m_firstPieceOffset = 0;
    qint64 m_bytesInMemory = 0;
    qint64 m_spillThreshold = kDefaultSpillThreshold;
    std::unique_ptr<QTemporaryFile> m_spill;
    qint64 m_spillReadPosition = 0;
    qint64 m_spillWritePosition = 0;
    // The start of the file's part not yet given back.
    qint64 m_spillReleasedPosition = 0;
};
