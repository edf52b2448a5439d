#pragma once

#include "foundation/QCError.h"

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QPair>
#include <QString>
#include <QUrl>
#include <QWaitCondition>

#include <atomic>
#include <functional>
#include <memory>

// One GET whose successful body goes into a file, run on a thread of its own:
// the socket is read with blocking waits into one reused buffer, and each
// piece is written into the file at once, so the bytes cross no event loop
// and no other thread on their way to the disk. GDataHTTPFetcher uses it for
// its downloads into a file (when canHandle says so) and hears of it on the
// network thread, as it hears of a connection.
//
// It speaks HTTP/1.1 over one connection of its own, closed after the answer:
// bodies framed by Content-Length, chunked or ended by the close; gzip and
// deflate bodies unpacked as they come (QCURLContentDecoder); redirects and
// interim answers are not followed (a 3xx is the answer). An answer other
// than 2xx is kept in memory (its body is its reason); a 2xx body goes into a
// new file beside the path, whose writing to the disk a helper thread starts
// as the bytes arrive; it is synced to the disk, then handed over by its name
// (the receiver renames it into place, or removes it).
class GDataFileDownload : public std::enable_shared_from_this<GDataFileDownload> {
public:
    using Headers = QList<QPair<QByteArray, QByteArray>>;

    struct Settings {
        QUrl url;
        Headers headerFields;
        // Where a successful body is saved.
        QString path;
        // The most a successful body, and another answer's body, may hold.
        qint64 maximumLength = 0;
        qint64 maximumErrorLength = 0;
        // Without any byte moving, and for the whole request (ms).
        int timeoutMsec = 60000;
        int deadlineMsec = 300000;
    };

    // Told on the thread of the receiver given to start, in this order, and
    // never once cancel() has returned on that thread.
    struct Events {
        // The answer's head (after any interim answers). `expectedLength` is
        // -1 when unknown, as for a packed body.
        std::function<void(int status, qint64 expectedLength, const Headers &headers)> response;
        // How much of a successful body arrived: for the first piece, then at
        // most every kProgressIntervalMsec, and for the last piece.
        std::function<void(qint64 received)> progress;
        // The answer ended. A successful body is in the file at
        // `temporaryPath`, which the receiver renames or removes; any other
        // answer's body is in `body`. `received` counts what the body held
        // (unpacked), which may fall short of the expected length when the
        // server closed early.
        std::function<void(const QString &temporaryPath, const QByteArray &body, qint64 received)> ended;
        // The request failed. `connectionFailure` tells a failed connection
        // (refused, lost, timed out, unreadable) from an answer refused here
        // (too long, not savable), which says nothing of the network.
        std::function<void(const QCError &error, bool connectionFailure)> failed;
    };

    static constexpr int kProgressIntervalMsec = 50;
    static constexpr qint64 kBufferSize = 256 * 1024;

    // Whether a request can go this way: a plain GET over http, or https
    // where TLS is available, with no proxy to go through.
    static bool canHandle(const QUrl &url, const QByteArray &method, bool hasBody);

    // Starts the download; events reach `receiver`'s thread.
    static std::shared_ptr<GDataFileDownload> start(const Settings &settings, Events events, QObject *receiver);

    // Stops the download: no event follows once this returns on the
    // receiver's thread, and a partly written file is discarded.
    void cancel() { m_cancelled.store(true); }
    bool isCancelled() const { return m_cancelled.load(); }
    // The end was told and its file moved where it goes (or removed): the
    // download's thread may sync it to the disk now. Told by itself after
    // the ended event; at most kReleaseWaitMsec are waited for.
    void release();
    static constexpr int kReleaseWaitMsec = 5000;

    GDataFileDownload(const Settings &settings, Events events, QObject *receiver);

private:
    class Run;
    void post(std::function<void(GDataFileDownload &)> event);
    // The end, whose file is removed when nobody takes it.
    void postEnded(const QString &temporaryPath, const QByteArray &body, qint64 received);

    void waitForRelease();

    const Settings m_settings;
    const Events m_events;
    QObject *m_receiver;
    std::atomic<bool> m_cancelled {false};
    QMutex m_releaseLock;
    QWaitCondition m_releasedCondition;
    bool m_released = false;
};
