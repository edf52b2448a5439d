/*
 * Turns logind's PrepareForSleep signal into the will-sleep and powered-on signals of the base
 * class, and holds back sleep through a file descriptor. start() subscribes and takes the
 * inhibitor; allowPowerChange() closes it so that sleep can proceed, and the wake signal takes a
 * new one. m_listening and m_inhibitor are separate: the source can be listening while it holds no
 * inhibitor.
 */
#include "platform/LogindPowerEventSource.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusUnixFileDescriptor>

#include <unistd.h>

namespace {
const QString kLogindService = QStringLiteral("org.freedesktop.login1");
const QString kLogindPath = QStringLiteral("/org/freedesktop/login1");
const QString kLogindManagerInterface = QStringLiteral("org.freedesktop.login1.Manager");
} // namespace

LogindPowerEventSource::LogindPowerEventSource(const QDBusConnection &bus, QObject *parent)
    : PowerEventSource(parent)
    , m_bus(bus)
{
}

LogindPowerEventSource::~LogindPowerEventSource()
{
    stop();
}

PowerEventSource::Start LogindPowerEventSource::start()
{
    if (m_listening)
        return Start::Listening;
    if (!m_bus.isConnected() || !m_bus.interface() || !m_bus.interface()->isServiceRegistered(kLogindService))
        return Start::Absent;
    if (!m_bus.connect(kLogindService, kLogindPath, kLogindManagerInterface, QStringLiteral("PrepareForSleep"), this,
                       SLOT(prepareForSleep(bool))))
        return Start::Failed;
    m_listening = true;
    // Taken after the subscription succeeded, so that sleep is not delayed by a source that would
    // hear no announcement.
    takeInhibitor();
    return Start::Listening;
}

void LogindPowerEventSource::stop()
{
    if (!m_listening)
        return;
    m_bus.disconnect(kLogindService, kLogindPath, kLogindManagerInterface, QStringLiteral("PrepareForSleep"), this, SLOT(prepareForSleep(bool)));
    m_listening = false;
    releaseInhibitor();
}

void LogindPowerEventSource::allowPowerChange()
{
    // Sleep may go ahead once the delay inhibitor is gone.
    releaseInhibitor();
}

void LogindPowerEventSource::cancelPowerChange()
{
    // logind asks nothing that could be refused; a delay cannot veto.
}

void LogindPowerEventSource::prepareForSleep(bool start)
{
    if (start) {
        emit systemWillSleep();
    } else {
        // Taken before the wake is announced, so the next sleep is already delayed when handlers
        // run.
        takeInhibitor();
        emit systemHasPoweredOn();
    }
}

void LogindPowerEventSource::takeInhibitor()
{
    // Still held if the last announcement was not answered; a second descriptor would leak the
    // first.
    if (m_inhibitor >= 0)
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(kLogindService, kLogindPath, kLogindManagerInterface, QStringLiteral("Inhibit"));
    call << QStringLiteral("sleep") << QStringLiteral("Cordwyn") << QStringLiteral("Finishing file transfers")
         << QStringLiteral("delay");
    const QDBusReply<QDBusUnixFileDescriptor> reply = m_bus.call(call, QDBus::Block, 5000);
    // The reply closes its own descriptor when it goes, hence the duplicate. If the call fails,
    // m_inhibitor stays -1 and events still arrive, without the delay.
    if (reply.isValid() && reply.value().isValid())
        m_inhibitor = ::dup(reply.value().fileDescriptor());
}

void LogindPowerEventSource::releaseInhibitor()
{
    if (m_inhibitor < 0)
        return;
    ::close(m_inhibitor);
    // Marks it as released, so that a second release does not close a number reused elsewhere.
    m_inhibitor = -1;
}
