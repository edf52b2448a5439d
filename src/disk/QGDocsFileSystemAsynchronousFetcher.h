#pragma once

#include "dataapi/GDataEntryDocBase.h"
#include "disk/QGDocsFileSystemGDataOperation.h"
#include "foundation/QCError.h"

#include <QString>
#include <QUrl>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>


using GDataEntryDocBasePtr = std::shared_ptr<GDataEntryDocBase>;
class GDataServiceBase;
class QGDocsFileSystemAsynchronousFetcher;
using QGDocsFileSystemAsynchronousFetcherPtr = std::shared_ptr<QGDocsFileSystemAsynchronousFetcher>;

// One document's content on its way from the server, readable while it
// arrives. The download runs as a fetch operation watched by a thread of its
// own (low priority); the bytes go to a scratch file as they arrive, so a
// download of any size costs no memory, and readers on other threads read
// the ranges that are there and sleep until more arrives, the download ends,
// or their time is up. The fetcher (and its scratch file) lives as long as
// anyone holds it, its thread included.
//
// The scratch file is `scratchPath`; it is created (mode 0600) when the
// fetch starts and removed when the fetcher goes, unless it was taken
// (takeFetchedFile) after a finished download.
class QGDocsFileSystemAsynchronousFetcher : public std::enable_shared_from_this<QGDocsFileSystemAsynchronousFetcher> {
public:
    enum FetcherState { Idle = 0, Running = 1, Finished = 2, Failed = 3 };
    enum FetcherType { Download = 0, Upload = 1 };
    using Notice = std::function<void(const QGDocsFileSystemAsynchronousFetcherPtr &fetcher)>;

    static QGDocsFileSystemAsynchronousFetcherPtr asynchronousFetcherWithFetchURL(const QUrl &fetchURL, GDataServiceBase *usedService,
                                                                                 const GDataEntryDocBasePtr &sourceDocument, int fetcherType);
    QGDocsFileSystemAsynchronousFetcher(const QUrl &fetchURL, GDataServiceBase *usedService, const GDataEntryDocBasePtr &sourceDocument,
                                        int fetcherType);
    ~QGDocsFileSystemAsynchronousFetcher();

    QUrl fetchURL() const { return m_fetchURL; }
    int fetcherType() const { return m_fetcherType; }
    GDataEntryDocBasePtr sourceDocument() const { return m_sourceDocument; }
    // Where a download's bytes go; set before startFetch() (unset: a new
    // file in the system's temporary folder).
    QString scratchPath() const;
    void setScratchPath(const QString &path);
    // Told on the fetcher's thread when it starts and when it ends (state 2 or 3 set).
    void setStarted(Notice notice);
    void setFinished(Notice notice);

    // Starts the fetch in state 0 only (a fetcher runs once); false otherwise.
    // A scratch file that cannot be made fails the fetch at once (state 3,
    // the POSIX error as fetchError()).
    bool startFetch();
    // Cancels the fetch: the thread ends it within moments; the fetcher
    // ends in state 3 with a cancelled error, so no reader waits for it.
    void stopFetch();
    bool isCanceled() const;
    // The fetcher's thread has not ended yet (it may still be winding down
    // after a cancel).
    bool isThreadRunning() const;

    int fetcherState() const;
    // Bytes received so far.
    qint64 fetchedLength() const;
    QCError fetchError() const;
    // The entry an upload answered.
    GDataEntryDocBasePtr fetchedDocument() const;

    // Copies the range when the bytes received so far hold all of it: the
    // count is set to the range's length. False otherwise, in every state.
    bool getFetchedDataWithRange(qint64 offset, qint64 length, char *buffer, qint64 *count) const;

    // A reader's wait: the bytes at `offset` (up to `size`) once they are
    // there, or, once the download finished, the bytes that remain (possibly
    // none). Waits at most `timeoutMsec`, waking whenever bytes arrive, the
    // fetch ends, or `interrupted` (polled) says so. Answers the count, or
    // -1 with the error set: EIO for a failed or cancelled download or a
    // time-out, EINTR when interrupted.
    qint64 readFetchedData(char *buffer, qint64 size, qint64 offset, int timeoutMsec, const std::function<bool()> &interrupted,
                           QCError *error);
    // How many readers wait in readFetchedData() for bytes not there yet.
    int waitingReaders() const { return m_waitingReaders.load(); }

    // The rule of both reads: how many bytes at `offset` (of `size` asked
    // for) can be answered now, out of `fetchedLength` received so far and
    // whether the download has `finished`; -1 when the reader must wait (or,
    // for a download that will get no more bytes, fail). A range is answered
    // whole, or, once finished, up to the end.
    static qint64 answerableLength(qint64 offset, qint64 size, qint64 fetchedLength, bool finished);

    // After a finished download: hands the scratch file over to the caller
    // (who renames it into place); the fetcher no longer removes it.
    // Readers still holding the fetcher go on reading it through the
    // fetcher's own descriptor.
    QString takeFetchedFile();

private:
    void downloadThread();
    void uploadThread();
    // Appends a piece to the scratch file and wakes the readers (network thread).
    bool appendData(const QByteArray &piece);
    void finish(int state, const QCError &error, const GDataEntryDocBasePtr &document);
    // Runs the operation until it ends or the fetch is cancelled.
    void watchOperation(const QGDocsFileSystemGDataOperationPtr &operation);
    // The outcome of an ended operation (a cancel, a write failure, a short body).
    QCError outcomeOf(const QGDocsFileSystemGDataOperationPtr &operation) const;
    void tellStarted();

    const QUrl m_fetchURL;
    const int m_fetcherType;
    const GDataEntryDocBasePtr m_sourceDocument;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    QPointer<GDataServiceBase> m_usedService;
    QString m_scratchPath;
    int m_fd = -1;
    bool m_fileTaken = false;
    // The failure of a write to the scratch file, kept for the outcome.
    QCError m_writeError;
    int m_fetcherState = Idle;
    qint64 m_fetchedLength = 0;
    QCError m_fetchError;
    GDataEntryDocBasePtr m_fetchedDocument;
    bool m_isCanceled = false;
    bool m_threadRunning = false;
    std::atomic<int> m_waitingReaders {0};
    Notice m_started;
    Notice m_finished;
    QGDocsFileSystemGDataOperationPtr m_fetchOperation;
};
