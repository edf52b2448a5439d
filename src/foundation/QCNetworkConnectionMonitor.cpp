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

void QCNetworkConnectionMonitor::resetSharedNetworkConnectionMonitor()
{
    QMutexLocker lock(&g_monitorLock);
    delete g_monitor;
    g_monitor = nullptr;
}

bool QCNetworkConnectionMonitor::networkConnectionStatusOK()
{
    return sharedNetworkConnectionMonitor().networkConnectionStatus() == Connected;
}

QCNetworkConnectionMonitor::QCNetworkConnectionMonitor() = default;

QCNetworkConnectionMonitor::~QCNetworkConnectionMonitor()
{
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
    if (m_reachabilityRef) {
        m_networkAvailable = serverAccesible();
        updateConnectionStatus();
        if (m_reachabilityRef->setCallback([this](int flags) { reachabilityCallBack(flags); })) {
            if (m_reachabilityRef->schedule()) {
                m_networkCallbackSet = true;
                return;
            }
            m_reachabilityRef->setCallback(nullptr);
        }
    }

    // No callback: poll.
    m_networkAvailable = serverAccesible();
    delete m_networkMonitorTimer;
    m_networkMonitorTimer = new QTimer(this);
    connect(m_networkMonitorTimer, &QTimer::timeout, this, &QCNetworkConnectionMonitor::networkConnectionTimer);
    m_networkMonitorTimer->start(qMax(1, int(m_pollingInterval * 1000.0)));
    updateConnectionStatus();
}

void QCNetworkConnectionMonitor::unmonitorServer()
{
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
    if (!m_networkAvailable && !m_networkCallbackSet)
        m_networkAvailable = serverAccesible();
    updateConnectionStatus();
}

bool QCNetworkConnectionMonitor::serverAccesible()
{
    if (m_serverURL.isEmpty())
        return true;
    if (!m_reachabilityRef) {
        m_reachabilityRef = Reachability::withHostName(m_serverURL.host());
        if (!m_reachabilityRef)
            return false;
    }
    const std::optional<int> flags = m_reachabilityRef->flags();
    return flags && Reachability::isReachable(*flags);
}

void QCNetworkConnectionMonitor::countFailure(int &count, QDateTime &lastDate)
{
    const QDateTime now = Clock::now();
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
    if (error.domain() == NSURLErrorDomain && !m_networkCallbackSet)
        m_networkAvailable = serverAccesible();
    if (m_networkAvailable) {
        const qint64 code = error.code();
        if (code == kHTTPConnectionLost || code == QCURLErrorNetworkConnectionLost)
            countFailure(m_droppedConnectionsCount, m_lastDroppedConnectionDate);
        else if (code == QCURLErrorTimedOut)
            countFailure(m_timeoutCount, m_lastTimeoutDate);
        else if (code >= kFirstServerErrorStatus && code <= kLastServerErrorStatus)
            countFailure(m_otherServerErrorsCount, m_lastServerErrorDate);
    }
    updateConnectionStatus();
}

void QCNetworkConnectionMonitor::startBackOff(double seconds)
{
    m_delaySinceDate = Clock::now();
    m_delayWaitTimeInterval = seconds;
}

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
        if (m_delaySinceDate.msecsTo(Clock::now()) < qint64(m_delayWaitTimeInterval * 1000.0))
            return;
        m_delayWaitTimeInterval = 0.0;
        m_delaySinceDate = QDateTime();
    }
    if (status != m_networkConnectionStatus) {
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
    if (!m_networkCallbackSet)
        m_networkAvailable = serverAccesible();
    updateConnectionStatus();
}
