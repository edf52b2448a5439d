/*
 * Runs one upload or download on a detached thread and lets readers take a download's bytes while
 * the rest is still arriving. The thread starts an operation and polls it; received pieces go
 * through appendData() into a scratch file, then m_fetchedLength grows and waiting readers wake.
 * m_mutex guards the shared state, while file access happens outside it, which works because bytes
 * below m_fetchedLength are not written again. A fetcher serves for one fetch: it leaves Idle
 * once, and whichever of finish() and stopFetch() comes first decides how it ends.
 */
#include "disk/QGDocsFileSystemAsynchronousFetcher.h"

#include "dataapi/GDataServiceBase.h"
#include "disk/QCErrorPOSIX.h"
#include "foundation/QCLogger.h"

#include <QDir>
#include <QFileInfo>
#include <QUuid>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <limits>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

// The helpers below cast 64-bit offsets to off_t; a 32-bit type would cut them off in files beyond
// 2 GB.
static_assert(sizeof(off_t) >= 8, "scratch files need 64-bit offsets");

namespace {

// How often the fetcher's thread looks whether the fetch was cancelled.
constexpr int kWatchStepMsec = 250;
// How often a waiting reader asks whether it was interrupted.
constexpr auto kReaderStep = std::chrono::milliseconds(100);

// Shared by stopFetch() and outcomeOf(), so a cancel reads the same whichever of them reports it.
QCError cancelledError()
{
    return QCError(NSURLErrorDomain, QCURLErrorCancelled, {{NSLocalizedDescriptionKey, QStringLiteral("The download was cancelled")}});
}

QString systemMessage(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

// The fetcher's thread only watches; it yields to everything else.
void lowerThisThreadsPriority()
{
#if defined(__linux__)
    // On Linux a thread has a nice value of its own.
    const id_t thread = id_t(::syscall(SYS_gettid));
    // -1 is also a valid nice value, so only errno, cleared beforehand, tells a failure. The new
    // value is 10 higher but at most 19: 0 becomes 10, 15 becomes 19.
    errno = 0;
    int current = ::getpriority(PRIO_PROCESS, thread);
    if (errno != 0)
        current = 0;
    ::setpriority(PRIO_PROCESS, thread, std::min(current + 10, 19));
#endif
}

// 0, or the error number of the failed write.
int pwriteFully(int fd, const char *data, qint64 size, qint64 offset)
{
    // A write may take only part of the data. If 60 of 100 bytes at offset 500 are taken, the next
    // round writes the remaining 40 at 560. The explicit offset leaves the file position alone, so
    // readers can use the same descriptor meanwhile.
    while (size > 0) {
        const ssize_t written = ::pwrite(fd, data, size_t(size), off_t(offset));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        // Without this exit a write that takes nothing would repeat forever.
        if (written == 0)
            return EIO;
        data += written;
        size -= written;
        offset += written;
    }
    return 0;
}

// 0, or the error number of the failed read (EIO for a file shorter than it should be).
int preadFully(int fd, char *buffer, qint64 size, qint64 offset)
{
    while (size > 0) {
        const ssize_t read = ::pread(fd, buffer, size_t(size), off_t(offset));
        if (read < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        // The end of the file came before the requested bytes did. The callers ask only for bytes
        // already counted as fetched, so this means the file was shortened.
        if (read == 0)
            return EIO;
        buffer += read;
        size -= read;
        offset += read;
    }
    return 0;
}

} // namespace

QGDocsFileSystemAsynchronousFetcherPtr QGDocsFileSystemAsynchronousFetcher::asynchronousFetcherWithFetchURL(const QUrl &fetchURL, GDataServiceBase *usedService,
                                                                                                       const GDataEntryDocBasePtr &sourceDocument, int fetcherType)
{
    // The fetcher must live in a shared pointer, because startFetch() and the notices call
    // shared_from_this().
    return std::make_shared<QGDocsFileSystemAsynchronousFetcher>(fetchURL, usedService, sourceDocument, fetcherType);
}

QGDocsFileSystemAsynchronousFetcher::QGDocsFileSystemAsynchronousFetcher(const QUrl &fetchURL, GDataServiceBase *usedService,
                                                                         const GDataEntryDocBasePtr &sourceDocument, int fetcherType)
    : m_fetchURL(fetchURL)
    , m_fetcherType(fetcherType)
    , m_sourceDocument(sourceDocument)
    , m_usedService(usedService)
{
}

QGDocsFileSystemAsynchronousFetcher::~QGDocsFileSystemAsynchronousFetcher()
{
    // Nobody can read or write any more: the thread and the download hold the fetcher while they run.
    if (m_fd < 0)
        return;
    ::close(m_fd);
    // A file handed out by takeFetchedFile() belongs to its taker and stays; otherwise it is
    // removed here. A file that has already disappeared (ENOENT) is not worth a log line.
    if (m_fileTaken || ::unlink(QFile::encodeName(m_scratchPath).constData()) == 0)
        return;
    const int code = errno;
    if (code != ENOENT)
        QCLOG(2, QStringLiteral("The download's scratch file %1 could not be removed: %2").arg(m_scratchPath, systemMessage(code)));
}

QString QGDocsFileSystemAsynchronousFetcher::scratchPath() const
{
    std::lock_guard lock(m_mutex);
    return m_scratchPath;
}

void QGDocsFileSystemAsynchronousFetcher::setScratchPath(const QString &path)
{
    std::lock_guard lock(m_mutex);
    // Once the fetch has left Idle the path is fixed, since the open file, the error messages and
    // the removal in the destructor all refer to it.
    if (m_fetcherState == Idle)
        m_scratchPath = path;
}

void QGDocsFileSystemAsynchronousFetcher::setStarted(Notice notice)
{
    // Set it before startFetch(): the new thread copies the notice as one of its first steps, and
    // one set later may be missed.
    std::lock_guard lock(m_mutex);
    m_started = std::move(notice);
}

void QGDocsFileSystemAsynchronousFetcher::setFinished(Notice notice)
{
    std::lock_guard lock(m_mutex);
    m_finished = std::move(notice);
}

bool QGDocsFileSystemAsynchronousFetcher::startFetch()
{
    if (m_fetcherType != Download && m_fetcherType != Upload)
        return false;
    std::unique_lock lock(m_mutex);
    // This also refuses a fetcher that was stopped before it started, as stopFetch() moves it from
    // Idle to Failed.
    if (m_fetcherState != Idle)
        return false;
    if (m_fetcherType == Download) {
        if (m_scratchPath.isEmpty())
            m_scratchPath = QDir::temp().filePath(QStringLiteral("cordwyn-download-%1").arg(QUuid::createUuid().toString(QUuid::WithoutBraces)));
        const QString folder = QFileInfo(m_scratchPath).absolutePath();
        QDir().mkpath(folder);
        // One descriptor serves both the writing thread and the readers, hence read-write.
        // Leftover content is emptied, a symbolic link at the path is refused, child programs do
        // not inherit the descriptor, and a newly made file is open to its owner only.
        const int fd = ::open(QFile::encodeName(m_scratchPath).constData(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) {
            // Copied at once, because the calls that build the message may change errno.
            const int code = errno;
            m_fetcherState = Failed;
            m_fetchError = QCErrorPOSIX::errorWithPOSIXCode(code, QStringLiteral("The download's scratch file %1 cannot be made: %2").arg(m_scratchPath, systemMessage(code)));
            QCLOG(2, m_fetchError.localizedDescription());
            lock.unlock();
            m_changed.notify_all();
            return false;
        }
        m_fd = fd;
    }
    // Set before the thread exists, since appendData() turns pieces away unless the state is
    // Running.
    m_fetcherState = Running;
    m_fetchedLength = 0;
    m_threadRunning = true;
    // Let go before the thread is made, because the catch branch and finish() lock the mutex
    // themselves.
    lock.unlock();

    QGDocsFileSystemAsynchronousFetcherPtr self = shared_from_this();
    try {
        // The thread holds the fetcher: it outlives nothing it uses.
        std::thread([self] {
            if (self->m_fetcherType == Download)
                self->downloadThread();
            else
                self->uploadThread();
            // Cleared only after the finished notice has returned. The lock guard ends before the
            // lambda gives up its pointer, so if that was the last one, the mutex is unlocked
            // before it is destroyed.
            std::lock_guard ended(self->m_mutex);
            self->m_threadRunning = false;
        }).detach();
    } catch (const std::system_error &error) {
        {
            std::lock_guard ended(m_mutex);
            m_threadRunning = false;
        }
        // Here the finished notice runs on the caller's thread, before startFetch() returns.
        finish(Failed, QCErrorPOSIX::errorWithPOSIXCode(EAGAIN, QStringLiteral("No thread for the download: %1").arg(QString::fromLocal8Bit(error.what()))), nullptr);
        return false;
    }
    return true;
}

void QGDocsFileSystemAsynchronousFetcher::stopFetch()
{
    QGDocsFileSystemGDataOperationPtr operation;
    {
        std::lock_guard lock(m_mutex);
        if (m_isCanceled)
            return;
        m_isCanceled = true;
        // Nobody waits for a fetch that was given up; a finished one stays finished.
        if (m_fetcherState == Idle || m_fetcherState == Running) {
            m_fetcherState = Failed;
            m_fetchError = cancelledError();
        }
        // Only copied under the lock and stopped after it, so that a handler of the operation that
        // needs m_mutex, as appendData() does, cannot block against this thread.
        operation = m_fetchOperation;
    }
    m_changed.notify_all();
    if (operation)
        operation->stopOperation();
}

bool QGDocsFileSystemAsynchronousFetcher::isThreadRunning() const
{
    std::lock_guard lock(m_mutex);
    return m_threadRunning;
}

bool QGDocsFileSystemAsynchronousFetcher::isCanceled() const
{
    std::lock_guard lock(m_mutex);
    return m_isCanceled;
}

int QGDocsFileSystemAsynchronousFetcher::fetcherState() const
{
    std::lock_guard lock(m_mutex);
    return m_fetcherState;
}

qint64 QGDocsFileSystemAsynchronousFetcher::fetchedLength() const
{
    std::lock_guard lock(m_mutex);
    return m_fetchedLength;
}

QCError QGDocsFileSystemAsynchronousFetcher::fetchError() const
{
    std::lock_guard lock(m_mutex);
    return m_fetchError;
}

GDataEntryDocBasePtr QGDocsFileSystemAsynchronousFetcher::fetchedDocument() const
{
    std::lock_guard lock(m_mutex);
    return m_fetchedDocument;
}

// Tells how many bytes a read can get now, with -1 for "not yet". With 100 bytes fetched, a read
// of 50 at 80 gets -1 while the fetch runs and 20 once it has finished; a read at 150 then gets 0,
// the end of the file.
qint64 QGDocsFileSystemAsynchronousFetcher::answerableLength(qint64 offset, qint64 size, qint64 fetchedLength, bool finished)
{
    if (offset < 0 || size < 0)
        return -1;
    // The range's end, kept from running past the largest offset.
    const qint64 end = offset + std::min(size, std::numeric_limits<qint64>::max() - offset);
    if (fetchedLength >= end)
        return end - offset;
    if (finished)
        return std::max<qint64>(0, fetchedLength - offset);
    return -1;
}

// The variant that does not wait, and gives the whole range or nothing: with 100 bytes fetched, 20
// at offset 90 are refused even after the fetch has finished. A range that starts at or past the
// fetched length is refused too, even an empty one.
bool QGDocsFileSystemAsynchronousFetcher::getFetchedDataWithRange(qint64 offset, qint64 length, char *buffer, qint64 *count) const
{
    if (offset < 0 || length < 0 || (!buffer && length > 0))
        return false;
    qint64 fetched;
    int fd;
    {
        std::lock_guard lock(m_mutex);
        fetched = m_fetchedLength;
        fd = m_fd;
    }
    if (offset >= fetched || answerableLength(offset, length, fetched, false) != length)
        return false;
    if (length > 0 && preadFully(fd, buffer, length, offset) != 0)
        return false;
    if (count)
        *count = length;
    return true;
}

// Waits until the range can be answered, then returns the count, 0 at the end of the document, or
// -1 with the error set. The range is tested before the failure, so bytes that arrived before a
// failed fetch can still be read.
qint64 QGDocsFileSystemAsynchronousFetcher::readFetchedData(char *buffer, qint64 size, qint64 offset, int timeoutMsec,
                                                            const std::function<bool()> &interrupted, QCError *error)
{
    auto fail = [error](const QCError &failure) -> qint64 {
        if (error)
            *error = failure;
        return -1;
    };
    if (error)
        *error = QCError();
    if (offset < 0 || size < 0 || (!buffer && size > 0))
        return fail(QCErrorPOSIX::errorWithPOSIXCode(EINVAL, QStringLiteral("A read of %1 bytes at %2 is not possible").arg(size).arg(offset)));
    if (size == 0)
        return 0;

    using Clock = std::chrono::steady_clock;
    // The timeout covers the whole call, not a single wait; a negative one means no deadline.
    const Clock::time_point deadline = timeoutMsec < 0 ? Clock::time_point::max() : Clock::now() + std::chrono::milliseconds(timeoutMsec);
    // Counted among the waiting readers from its first wait until it returns.
    struct WaitingReader {
        std::atomic<int> &readers;
        bool counted = false;
        void count()
        {
            if (!counted)
                ++readers;
            counted = true;
        }
        // Runs on every way out, including the error returns, so the count cannot stay too high. A
        // reader answered at once is not counted at all.
        ~WaitingReader()
        {
            if (counted)
                --readers;
        }
    } waiting {m_waitingReaders};
    std::unique_lock lock(m_mutex);
    qint64 count;
    while (true) {
        count = answerableLength(offset, size, m_fetchedLength, m_fetcherState == Finished);
        if (count >= 0)
            break;
        if (m_fetcherState == Failed) {
            const QString reason = m_fetchError.localizedDescription();
            return fail(QCErrorPOSIX::errorWithPOSIXCode(EIO, QStringLiteral("The document's download failed: %1").arg(reason)));
        }
        // The state is noted because the lock is released for the interruption callback, which is
        // foreign code. A wake-up sent in that gap would find nobody waiting, so the comparison
        // after locking again takes its place.
        const qint64 seenLength = m_fetchedLength;
        const int seenState = m_fetcherState;
        lock.unlock();
        if (interrupted && interrupted())
            return fail(QCErrorPOSIX::errorWithPOSIXCode(EINTR, QStringLiteral("The read was interrupted")));
        const Clock::time_point now = Clock::now();
        if (now >= deadline)
            return fail(QCErrorPOSIX::errorWithPOSIXCode(EIO, QStringLiteral("The document's bytes did not arrive in time")));
        lock.lock();
        // Something arrived while the lock was let go: look again at once.
        if (m_fetchedLength != seenLength || m_fetcherState != seenState)
            continue;
        // The remaining time is rounded down to milliseconds, so one is added: 0.4 ms left gives a
        // wait of 1 ms instead of 0, which would spin. The upper bound of 100 ms makes sure the
        // interruption is asked about even when no data comes.
        const auto step = deadline - now < kReaderStep ? std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now) + std::chrono::milliseconds(1) : kReaderStep;
        waiting.count();
        m_changed.wait_for(lock, step);
    }
    const int fd = m_fd;
    lock.unlock();
    if (count == 0)
        return 0;
    // No lock is needed here, as the counted bytes were completely written before the length was
    // raised.
    const int code = preadFully(fd, buffer, count, offset);
    if (code != 0)
        return fail(QCErrorPOSIX::errorWithPOSIXCode(code, QStringLiteral("The downloaded bytes cannot be read: %1").arg(systemMessage(code))));
    return count;
}

// Passes the scratch file to the caller, once: a second call gets an empty path. The descriptor
// stays open, so reads through the fetcher go on working after the file is taken.
QString QGDocsFileSystemAsynchronousFetcher::takeFetchedFile()
{
    std::lock_guard lock(m_mutex);
    if (m_fetcherState != Finished || m_fileTaken || m_fd < 0)
        return QString();
    m_fileTaken = true;
    return m_scratchPath;
}

void QGDocsFileSystemAsynchronousFetcher::tellStarted()
{
    Notice started;
    {
        std::lock_guard lock(m_mutex);
        // Copied under the lock and called without it, so the notice may use the fetcher's own
        // methods, which lock the mutex.
        started = m_started;
    }
    if (started)
        started(shared_from_this());
}

void QGDocsFileSystemAsynchronousFetcher::downloadThread()
{
    lowerThisThreadsPriority();
    tellStarted();
    QGDocsFileSystemGDataOperationPtr operation = QGDocsFileSystemGDataOperation::fetchOperationForURL(m_fetchURL);
    // The fetcher keeps the operation in m_fetchOperation, so a strong pointer in the operation's
    // handler would make the two hold each other.
    std::weak_ptr<QGDocsFileSystemAsynchronousFetcher> weak = weak_from_this();
    operation->setReceivedDataHandler([weak](const QByteArray &piece) {
        auto self = weak.lock();
        return self && self->appendData(piece);
    });
    watchOperation(operation);
    const QCError error = outcomeOf(operation);
    finish(error.isNull() ? Finished : Failed, error, nullptr);
}

void QGDocsFileSystemAsynchronousFetcher::uploadThread()
{
    lowerThisThreadsPriority();
    tellStarted();
    QGDocsFileSystemGDataOperationPtr operation = QGDocsFileSystemGDataOperation::insertOperationForDocument(m_sourceDocument, m_fetchURL);
    watchOperation(operation);
    const QCError error = outcomeOf(operation);
    finish(error.isNull() ? Finished : Failed, error, operation->resultEntry());
}

void QGDocsFileSystemAsynchronousFetcher::watchOperation(const QGDocsFileSystemGDataOperationPtr &operation)
{
    {
        // The operation is published under the same lock that stopFetch() uses, so a cancel either
        // finds it there or is seen by the test below. In neither order does it get lost.
        std::lock_guard lock(m_mutex);
        operation->setUsedService(m_usedService.data());
        m_fetchOperation = operation;
    }
    operation->setBlockUntilFinished(false);
    // A cancel that came before the operation was known here stops it now
    // (a later one stops it itself).
    if (isCanceled()) {
        operation->stopOperation();
        return;
    }
    operation->startOperation();
    // Waits in steps of 250 ms, so that a cancel is noticed between two of them.
    while (!operation->waitUntilFinished(kWatchStepMsec)) {
        if (isCanceled()) {
            operation->stopOperation();
            return;
        }
    }
}

// The order decides which cause is reported: a cancel first, then a failed write, then the
// operation's own error, and last the length check, which concerns downloads only.
QCError QGDocsFileSystemAsynchronousFetcher::outcomeOf(const QGDocsFileSystemGDataOperationPtr &operation) const
{
    qint64 fetched;
    {
        std::lock_guard lock(m_mutex);
        if (m_isCanceled)
            return cancelledError();
        if (!m_writeError.isNull())
            return m_writeError;
        fetched = m_fetchedLength;
    }
    const QCError error = operation->error();
    if (!error.isNull() || m_fetcherType != Download)
        return error;
    // Every byte announced, and not one more, or the document is not what the server holds.
    const qint64 expected = operation->expectedContentLength();
    // A negative length means that none was announced, and the check is skipped. With 1000 bytes
    // announced, 990 and 1010 fetched both count as failures.
    if (expected >= 0 && fetched != expected)
        return QCErrorPOSIX::errorWithPOSIXCode(EIO, QStringLiteral("The download ended after %1 of the %2 bytes announced").arg(fetched).arg(expected));
    return QCError();
}

bool QGDocsFileSystemAsynchronousFetcher::appendData(const QByteArray &piece)
{
    qint64 offset;
    int fd;
    {
        std::lock_guard lock(m_mutex);
        // False tells the operation that the piece was not taken, here because the fetch has been
        // cancelled or has ended.
        if (m_isCanceled || m_fetcherState != Running || m_fd < 0)
            return false;
        offset = m_fetchedLength;
        fd = m_fd;
    }
    if (piece.isEmpty())
        return true;
    // Only the network thread appends: the offset stays ours while the lock is let go.
    const int code = pwriteFully(fd, piece.constData(), piece.size(), offset);
    if (code != 0) {
        const QCError failure = QCErrorPOSIX::errorWithPOSIXCode(code, QStringLiteral("The download cannot be written to %1: %2").arg(m_scratchPath, systemMessage(code)));
        std::lock_guard lock(m_mutex);
        // The first write error is kept, as it is the one that outcomeOf() reports.
        if (m_writeError.isNull())
            m_writeError = failure;
        return false;
    }
    {
        std::lock_guard lock(m_mutex);
        // Raised only after the write has succeeded: readers take this length as the promise that
        // the bytes are in the file.
        m_fetchedLength = offset + piece.size();
    }
    m_changed.notify_all();
    return true;
}

// If a cancel slips in after outcomeOf(), the state passed here may say Finished while the fetcher
// stays Failed. A notice should therefore ask fetcherState() for the result.
void QGDocsFileSystemAsynchronousFetcher::finish(int state, const QCError &error, const GDataEntryDocBasePtr &document)
{
    Notice finished;
    bool cancelled;
    {
        std::lock_guard lock(m_mutex);
        cancelled = m_isCanceled;
        // A cancel has ended the fetch already.
        if (m_fetcherState == Running) {
            m_fetcherState = state;
            m_fetchError = error;
            m_fetchedDocument = document;
        }
        finished = m_finished;
    }
    m_changed.notify_all();
    // A cancel is logged at level 1, other failures at 2. User information and query are left out
    // of the address, so what they carry does not reach the log.
    if (state == Failed)
        QCLOG(cancelled ? 1 : 2, QStringLiteral("The fetch of %1 failed: %2").arg(m_fetchURL.toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery), error.localizedDescription()));
    if (finished)
        finished(shared_from_this());
}
