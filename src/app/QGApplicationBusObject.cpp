#include "app/QGApplicationBusObject.h"

#include "app/QGApplication.h"
#include "auth/QGAuthenticationManager.h"
#include "foundation/QCLogger.h"
#include "platform/BusCallers.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QFileInfo>
#include <QTimer>

namespace {

// Long enough for a busy first start to answer, short enough not to hang a second one.
constexpr int kForwardTimeoutMsec = 10000;

} // namespace

QGApplicationBusObject::QGApplicationBusObject(QObject *parent)
    : QObject(parent)
{
}

bool QGApplicationBusObject::registerOnBus(QDBusConnection connection)
{
    unregisterFromBus();
    if (!connection.isConnected()) {
        QCLOG(2, QStringLiteral("No session bus: a second start of Cordwyn cannot find this one"));
        return true;
    }
    QDBusConnectionInterface *bus = connection.interface();
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply =
        bus ? bus->registerService(QGApplicationServiceName, QDBusConnectionInterface::DontQueueService,
                                   QDBusConnectionInterface::DontAllowReplacement)
            : QDBusReply<QDBusConnectionInterface::RegisterServiceReply>();
    if (!reply.isValid() || reply.value() != QDBusConnectionInterface::ServiceRegistered)
        return false;
    if (!connection.registerObject(QGApplicationObjectPath, this, QDBusConnection::ExportScriptableSlots)) {
        bus->unregisterService(QGApplicationServiceName);
        return false;
    }
    m_connection = connection;
    return true;
}

void QGApplicationBusObject::unregisterFromBus()
{
    if (!m_connection)
        return;
    m_connection->unregisterObject(QGApplicationObjectPath);
    if (QDBusConnectionInterface *bus = m_connection->interface())
        bus->unregisterService(QGApplicationServiceName);
    m_connection.reset();
}

bool QGApplicationBusObject::forwardToRunningInstance(QDBusConnection connection, const QStringList &files)
{
    if (!connection.isConnected())
        return false;
    // The calls wait for their answers: the running Cordwyn asks the bus who
    // called, which it can only while this process is still there.
    if (!files.isEmpty()) {
        QDBusMessage open = QDBusMessage::createMethodCall(QGApplicationServiceName, QGApplicationObjectPath,
                                                           QGApplicationInterfaceName, QStringLiteral("openFiles"));
        open << files;
        if (connection.call(open, QDBus::Block, kForwardTimeoutMsec).type() != QDBusMessage::ReplyMessage)
            return false;
    }
    const QDBusMessage reopen = QDBusMessage::createMethodCall(QGApplicationServiceName, QGApplicationObjectPath,
                                                               QGApplicationInterfaceName, QStringLiteral("reopen"));
    return connection.call(reopen, QDBus::Block, kForwardTimeoutMsec).type() == QDBusMessage::ReplyMessage;
}

bool QGApplicationBusObject::callerAccepted()
{
    QString why;
    if (BusCallers::isFromOwnUser(connection(), message(), &why))
        return true;
    QCLOG(2, why);
    return false;
}

// The work runs on a later turn: the caller gets its answer at once, even
// when the work puts an alert before the user (the first-upload reminder).
void QGApplicationBusObject::reopen()
{
    if (callerAccepted())
        QTimer::singleShot(0, this, [] { QGApplication::applicationShouldHandleReopen(); });
}

void QGApplicationBusObject::openFiles(const QStringList &paths)
{
    if (!callerAccepted())
        return;
    // Only absolute paths of this machine are taken; the rest is noise.
    QStringList files;
    for (const QString &path : paths) {
        if (QFileInfo(path).isAbsolute())
            files.append(path);
    }
    QTimer::singleShot(0, this, [files] { QGApplication::openFiles(files); });
}

bool QGApplicationBusObject::isLoggedIn()
{
    if (!callerAccepted())
        return false;
    const QGAuthenticationManager *manager = QGAuthenticationManager::sharedAuthenticationManager();
    return manager && manager->isLoggedIn();
}
