#pragma once

#include "foundation/QCError.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QUrl>

#include <atomic>
#include <functional>
#include <memory>

class QTimer;
class Reachability;

// Whether the server is usable. One shared monitor watches one server (the
// document service's root) and joins two sources: the system's reachability of
// the server's host, and the failures of the program's own requests, which
// QCURLConnection reports. The published status:
//   -1 not started (no server watched yet), 0 connected, 1 host not reachable,
//    2 repeated time-outs, 3 repeated server errors, 4 repeated dropped connections.
// After a run of ten failures of one kind the failure status is held for a
// back-off time. Network-dependent actions ask networkConnectionStatusOK() first.
//
// Whether the host is reachable is read without blocking this thread: a name
// is looked up on a worker thread (Reachability::readFlags). Until the first
// answer for a newly watched host, the monitor goes by what it knew before
// (reachable at creation); a failure that calls for a fresh look is counted
// once the answer is in, in the order the failures were reported.
//
// Counted failures, whatever the error's domain: time-outs (-1001), dropped
// connections (-1005, and 302 of the HTTP layer) and server errors (an HTTP
// status of 500 to 599 given as the code, as the document-service client
// reports a failed request).
class QCNetworkConnectionMonitor : public QObject {
    Q_OBJECT
    Q_PROPERTY(int networkConnectionStatus READ networkConnectionStatus NOTIFY networkConnectionStatusChanged)
public:
    enum Status : int {
        NotStarted = -1,
        Connected = 0,
        Unreachable = 1,
        RepeatedTimeouts = 2,
        RepeatedServerErrors = 3,
        RepeatedDroppedConnections = 4,
    };

    // A failure counts toward the current run when it follows the previous one
    // of its kind within this many seconds; a longer gap starts a new run.
    static constexpr double FailureRunGap = 120.0;
    // A run longer than this many failures sets the failure status.
    static constexpr int FailureRunLimit = 9;
    static constexpr double TimeoutBackOff = 10.0;
    static constexpr double DroppedConnectionBackOff = 60.0;
    static constexpr double ServerErrorBackOff = 60.0;
    // Seconds between polls when no reachability callback can be installed.
    static constexpr double DefaultPollingInterval = 10.0;

    static QCNetworkConnectionMonitor &sharedNetworkConnectionMonitor();
    static void resetSharedNetworkConnectionMonitor();
    // True exactly when the shared monitor's status is 0.
    static bool networkConnectionStatusOK();

    QCNetworkConnectionMonitor();
    ~QCNetworkConnectionMonitor() override;

    // Readable from any thread.
    int networkConnectionStatus() const { return m_networkConnectionStatus.load(); }

    // Starts watching the URL's host (an equal URL changes nothing; an empty URL
    // only stops the current watch).
    void monitorServer(const QUrl &url);
    // Stops watching; the polling timer and the status stay as they are.
    void unmonitorServer();
    // Counts a failed request and updates the status; QCURLConnection calls it
    // for every failed connection. Ignored while the status is -1. Called on
    // another thread, the report is counted on the monitor's thread later.
    void updateConnectionStatusAfterError(const QCError &error);

    QUrl serverURL() const { return m_serverURL; }
    bool networkAvailable() const { return m_networkAvailable; }
    bool networkCallbackSet() const { return m_networkCallbackSet; }
    bool isPolling() const { return m_networkMonitorTimer != nullptr; }
    int timeoutCount() const { return m_timeoutCount; }
    int droppedConnectionsCount() const { return m_droppedConnectionsCount; }
    int otherServerErrorsCount() const { return m_otherServerErrorsCount; }

    // The polling interval in seconds, for polls started after the change.
    double pollingInterval() const { return m_pollingInterval; }
    void setPollingInterval(double seconds) { m_pollingInterval = seconds; }

signals:
    void networkConnectionStatusChanged(int networkConnectionStatus);

private:
    void reachabilityCallBack(int flags);
    void networkConnectionTimer();
    void updateConnectionStatus();
    // Sets networkAvailable from the host's reachability, then calls `then`:
    // at once when no name server needs asking, else when the look-up answers
    // (and not at all when another server is watched by then).
    void serverAccesible(std::function<void()> then);
    void resetConnectionStatus();
    // Counts the reported failures in order, each after the fresh look it calls for.
    void countReportedErrors();
    // Adds one failure to a run: a new run when the last one lies too far back.
    void countFailure(int &count, QDateTime &lastDate, const QDateTime &now);
    void startBackOff(double seconds);

    QTimer *m_networkMonitorTimer = nullptr;
    bool m_networkAvailable = true;
    bool m_networkCallbackSet = false;
    int m_timeoutCount = 0;
    int m_droppedConnectionsCount = 0;
    int m_otherServerErrorsCount = 0;
    QDateTime m_lastTimeoutDate;
    QDateTime m_lastDroppedConnectionDate;
    QDateTime m_lastServerErrorDate;
    QDateTime m_delaySinceDate;
    double m_delayWaitTimeInterval = 0.0;
    QUrl m_serverURL;
    std::unique_ptr<Reachability> m_reachabilityRef;
    std::atomic<int> m_networkConnectionStatus {NotStarted};
    double m_pollingInterval = DefaultPollingInterval;

    // A failure waiting to be counted: its code, when it was reported, and
    // whether the host's reachability is to be read again first.
    struct ReportedError {
        qint64 code = 0;
        QDateTime when;
        bool looksAgain = false;
    };
    QList<ReportedError> m_reportedErrors;
    // A fresh look for the first reported failure is under way.
    bool m_lookingForReportedError = false;
    bool m_countingReportedErrors = false;
    // Changes with every watch, so an answer for an earlier one is dropped.
    quint64 m_watch = 0;
};
