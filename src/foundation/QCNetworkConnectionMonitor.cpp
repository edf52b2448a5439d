/*
 * Joins the reachability of one host with runs of failed requests into a single published status.
 * The reachability callback, the polling timer, finished look-ups and reported errors all feed
 * into updateConnectionStatus(), which alone stores the status and emits its signal. Apart from
 * the atomic status, the state has no lock and belongs to the monitor's thread, so errors from
 * other threads are queued to it. Look-ups may answer at once or much later; m_watch numbers the
 * watches so that a late answer for an earlier server can be told apart.
 */
#include "foundation/QCNetworkConnectionMonitor.h"

#include "platform/Clock.h"
#include "platform/Reachability.h"
#include "platform/SingletonRegistry.h"

#include <QCoreApplication>
#include <QMutex>
#include <QThread>
#include <QTimer>

namespace {
QMutex g_monitorLock;
QCNetworkConnectionMonitor *g_monitor = nullptr;

// Error codes the monitor counts, whatever the error's domain.
constexpr qint64 kHTTPConnectionLost = 302;
constexpr qint64 kFirstServerErrorStatus = 500;
constexpr qint64 kLastServerErrorStatus = 599;
} // namespace

QCNetworkConnectionMonitor &QCNetworkConnectionMonitor::sharedNetworkConnectionMonitor()
{
    QMutexLocker lock(&g_monitorLock);
    if (!g_monitor) {
        g_monitor = new QCNetworkConnectionMonitor;
        // The shared monitor lives on the main thread even when a worker asks first.
        if (QCoreApplication *app = QCoreApplication::instance())
            g_monitor->moveToThread(app->thread());
        SingletonRegistry::registerReset(&QCNetworkConnectionMonitor::resetSharedNetworkConnectionMonitor);
    }
    return *g_monitor;
}

// References obtained earlier dangle after this; the next request for the shared monitor creates a
// new one.
void QCNetworkConnectionMonitor::resetSharedNetworkConnectionMonitor()
{
    QMutexLocker lock(&g_monitorLock);
    delete g_monitor;
    g_monitor = nullptr;
}

// False before any server is watched too, since the status is then NotStarted.
bool QCNetworkConnectionMonitor::networkConnectionStatusOK()
{
    return sharedNetworkConnectionMonitor().networkConnectionStatus() == Connected;
}

QCNetworkConnectionMonitor::QCNetworkConnectionMonitor() = default;

QCNetworkConnectionMonitor::~QCNetworkConnectionMonitor()
{
    // Detaches the reachability callback, which holds a bare pointer to this monitor.
    unmonitorServer();
    delete m_networkMonitorTimer;
}

void QCNetworkConnectionMonitor::monitorServer(const QUrl &url)
{
    if (!url.isEmpty() && url == m_serverURL)
        return;
    unmonitorServer();
    m_serverURL = url;
    if (url.isEmpty())
        return;

    m_reachabilityRef = Reachability::withHostName(url.host());
    // Taken after unmonitorServer() has raised the number, so it stands for this watch. Status
    // signals sent below can re-enter monitorServer() and change it.
    const quint64 watch = m_watch;
    if (m_reachabilityRef) {
        // Shared rather than local, because the look-up may answer after this function has
        // returned.
        auto answered = std::make_shared<bool>(false);
        serverAccesible([this, answered] {
            *answered = true;
            updateConnectionStatus();
        });
        // Until a looked-up answer is in, the status goes by what was known.
        if (watch == m_watch && !*answered)
            updateConnectionStatus();
        if (watch != m_watch)
            return; // an observer of the status watches another server now
        if (m_reachabilityRef->setCallback([this](int flags) { reachabilityCallBack(flags); })) {
            if (m_reachabilityRef->schedule()) {
                // From here on flags arrive by themselves, and neither the timer nor a reported
                // error asks for a fresh look.
                m_networkCallbackSet = true;
                return;
            }
            m_reachabilityRef->setCallback(nullptr);
        }
    }

    // No callback: poll.
    delete m_networkMonitorTimer;
    // unmonitorServer() leaves a running timer alone, so the one from an earlier watch is replaced
    // here, which also applies a changed interval.
    m_networkMonitorTimer = new QTimer(this);
    connect(m_networkMonitorTimer, &QTimer::timeout, this, &QCNetworkConnectionMonitor::networkConnectionTimer);
    // The default of 10.0 seconds becomes 10000 ms; zero, negative or tiny intervals are raised to
    // 1 ms.
    m_networkMonitorTimer->start(qMax(1, int(m_pollingInterval * 1000.0)));
    if (m_reachabilityRef) {
        updateConnectionStatus();
        return; // its answer is on its way, or in
    }
    serverAccesible([this] { updateConnectionStatus(); });
}

void QCNetworkConnectionMonitor::unmonitorServer()
{
    // Answers still on their way belong to this watch: they are dropped, and
    // failures waiting for them are no longer looked at.
    ++m_watch;
    m_reportedErrors.clear();
    // The answer that would clear this flag is dropped with the old watch; left set, it would stop
    // countReportedErrors() for good.
    m_lookingForReportedError = false;
    if (m_reachabilityRef) {
        m_reachabilityRef->unschedule();
        m_reachabilityRef->setCallback(nullptr);
        m_reachabilityRef.reset();
        m_networkCallbackSet = false;
    }
    m_serverURL = QUrl();
}

void QCNetworkConnectionMonitor::reachabilityCallBack(int flags)
{
    m_networkAvailable = Reachability::isReachable(flags);
    updateConnectionStatus();
}

void QCNetworkConnectionMonitor::networkConnectionTimer()
{
    // A reachable host is tested again only after a failed request.
    if (!m_networkAvailable && !m_networkCallbackSet) {
        serverAccesible([this] { updateConnectionStatus(); });
        return;
    }
    // Even with nothing to look up, the tick is needed to end a back-off when no request fails in
    // the meantime.
    updateConnectionStatus();
}

// The continuation may run before this returns, so callers must have their state ready first. With
// no server set, the network counts as available.
void QCNetworkConnectionMonitor::serverAccesible(std::function<void()> then)
{
    if (m_serverURL.isEmpty()) {
        m_networkAvailable = true;
        then();
        return;
    }
    if (!m_reachabilityRef) {
        m_reachabilityRef = Reachability::withHostName(m_serverURL.host());
        if (!m_reachabilityRef) {
            m_networkAvailable = false;
            then();
            return;
        }
    }
    const quint64 watch = m_watch;
    m_reachabilityRef->readFlags([this, watch, then = std::move(then)](std::optional<int> flags) {
        if (watch != m_watch)
            return;
        // A look-up that yields no flags counts as unreachable.
        m_networkAvailable = flags && Reachability::isReachable(*flags);
        then();
    });
}

// The gap is measured from the previous failure, not from the start of the run. Failures 100
// seconds apart keep adding up; one that comes 121 seconds after the last sets the count back to
// 1. A gap of exactly 120 seconds still continues the run.
void QCNetworkConnectionMonitor::countFailure(int &count, QDateTime &lastDate, const QDateTime &now)
{
    if (!lastDate.isValid() || lastDate.msecsTo(now) > qint64(FailureRunGap * 1000.0))
        count = 0;
    lastDate = now;
    ++count;
}

void QCNetworkConnectionMonitor::updateConnectionStatusAfterError(const QCError &error)
{
    if (QThread::currentThread() != thread()) {
        // A request on another thread: the report is counted on the monitor's
        // own thread, where all its state and timers live.
        QMetaObject::invokeMethod(this, [this, error] { updateConnectionStatusAfterError(error); }, Qt::QueuedConnection);
        return;
    }
    if (m_networkConnectionStatus == NotStarted)
        return;
    // The time is noted now, so waiting for a look-up does not stretch the gaps between failures.
    // A fresh look is asked for only for URL errors, and only while no callback keeps reachability
    // current.
    m_reportedErrors.append({error.code(), Clock::now(), error.domain() == NSURLErrorDomain && !m_networkCallbackSet});
    countReportedErrors();
}

void QCNetworkConnectionMonitor::countReportedErrors()
{
    // A count in progress further up the stack takes the new ones too.
    if (m_countingReportedErrors)
        return;
    m_countingReportedErrors = true;
    while (!m_reportedErrors.isEmpty() && !m_lookingForReportedError) {
        if (m_reportedErrors.first().looksAgain) {
            // Cleared before the look-up starts, so the same failure is not looked up twice when
            // the loop comes back to it.
            m_reportedErrors.first().looksAgain = false;
            m_lookingForReportedError = true;
            // If the answer comes at once, the nested call returns at the guard above and this
            // loop goes on; if later, that call restarts the counting.
            serverAccesible([this] {
                m_lookingForReportedError = false;
                countReportedErrors();
            });
            continue; // answered at once, or the loop stops until the answer
        }
        // Removed from the list before it is counted, since the status signal below may lead to
        // new reports being appended.
        const ReportedError error = m_reportedErrors.takeFirst();
        // Failures while the host is unreachable are discarded: they say nothing about how the
        // server behaves.
        if (m_networkAvailable) {
            if (error.code == kHTTPConnectionLost || error.code == QCURLErrorNetworkConnectionLost)
                countFailure(m_droppedConnectionsCount, m_lastDroppedConnectionDate, error.when);
            else if (error.code == QCURLErrorTimedOut)
                countFailure(m_timeoutCount, m_lastTimeoutDate, error.when);
            else if (error.code >= kFirstServerErrorStatus && error.code <= kLastServerErrorStatus)
                countFailure(m_otherServerErrorsCount, m_lastServerErrorDate, error.when);
        }
        // Observers of the status may report failures or watch another server.
        updateConnectionStatus();
    }
    m_countingReportedErrors = false;
}

void QCNetworkConnectionMonitor::startBackOff(double seconds)
{
    m_delaySinceDate = Clock::now();
    m_delayWaitTimeInterval = seconds;
}

// The order sets the priority: an unreachable host hides all runs and leaves their counts alone.
// Otherwise the tenth failure of a kind passes the limit of 9, clears its count and starts the
// back-off, so another ten are needed to renew it.
void QCNetworkConnectionMonitor::updateConnectionStatus()
{
    int status = Connected;
    if (!m_networkAvailable) {
        status = Unreachable;
    } else if (m_timeoutCount > FailureRunLimit) {
        m_timeoutCount = 0;
        startBackOff(TimeoutBackOff);
        status = RepeatedTimeouts;
    } else if (m_droppedConnectionsCount > FailureRunLimit) {
        m_droppedConnectionsCount = 0;
        startBackOff(DroppedConnectionBackOff);
        status = RepeatedDroppedConnections;
    } else if (m_otherServerErrorsCount > FailureRunLimit) {
        m_otherServerErrorsCount = 0;
        startBackOff(ServerErrorBackOff);
        status = RepeatedServerErrors;
    } else if (m_delayWaitTimeInterval > 0.0) {
        // Returning keeps the published status during the back-off. With 60.0 seconds, 59999 ms
        // still waits, while 60000 ms ends it and lets Connected through.
        if (m_delaySinceDate.msecsTo(Clock::now()) < qint64(m_delayWaitTimeInterval * 1000.0))
            return;
        m_delayWaitTimeInterval = 0.0;
        m_delaySinceDate = QDateTime();
    }
    if (status != m_networkConnectionStatus) {
        // Stored before the signal, so observers that ask for the status already get the new
        // value.
        m_networkConnectionStatus.store(status);
        emit networkConnectionStatusChanged(status);
    }
}

void QCNetworkConnectionMonitor::resetConnectionStatus()
{
    m_timeoutCount = 0;
    m_droppedConnectionsCount = 0;
    m_otherServerErrorsCount = 0;
    m_delayWaitTimeInterval = 0.0;
    if (!m_networkCallbackSet) {
        serverAccesible([this] { updateConnectionStatus(); });
        return;
    }
    updateConnectionStatus();
}
