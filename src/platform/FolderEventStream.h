#pragma once

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

class QSocketNotifier;
class QTimer;

// The changes below one folder, reported as the folders whose contents
// changed, in place of the old platform's file-system event streams. Built on
// inotify: one watch per folder, new folders watched as they appear; writes to
// a file in place are seen too. Events are coalesced: the first one starts the
// latency, and everything seen until it ends is reported at once.
//
// Paths are absolute and end in "/". When events were lost (the kernel's
// queue overflowed) or a folder could not be watched (the watch limit), the
// folder is reported among `mustScanSubDirs`: everything below it has to be
// scanned again, as no event can be trusted to tell what changed there.
class FolderEventStream : public QObject {
    Q_OBJECT
public:
    FolderEventStream(const QString &rootPath, double latency, QObject *parent = nullptr);
    ~FolderEventStream() override;

    // Watches the root and every folder below it; false when inotify is not
    // available. A folder that cannot be watched is reported (see above).
    bool start();
    void stop();
    bool isRunning() const { return m_fd >= 0; }
    QString rootPath() const { return m_rootPath; }
    double latency() const { return m_latency; }
    // Folders watched now.
    int watchCount() const { return static_cast<int>(m_paths.size()); }
    // The most folders this stream watches, below the system's own limit;
    // -1 (the default) leaves only the system's. Beyond it, as beyond the
    // system's, folders go unwatched and the root is reported for a deep scan.
    int maximumWatchCount() const { return m_maximumWatchCount; }
    void setMaximumWatchCount(int count) { m_maximumWatchCount = count; }

signals:
    void eventsReported(const QStringList &paths, const QStringList &mustScanSubDirs);

private:
    void readEvents();
    void watchTree(const QString &folder);
    void unwatchTree(const QString &folder);
    void note(const QString &folder, bool mustScanSubDirs);
    void flush();

    QString m_rootPath;
    double m_latency;
    int m_fd = -1;
    QSocketNotifier *m_notifier = nullptr;
    QTimer *m_latencyTimer = nullptr;
    QHash<int, QString> m_paths;
    QHash<QString, int> m_watches;
    QSet<QString> m_pending;
    QSet<QString> m_pendingDeep;
    bool m_limitReported = false;
    int m_maximumWatchCount = -1;
};
