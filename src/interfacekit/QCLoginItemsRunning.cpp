// Whether an application runs, and asking it to quit: both through this
// session's bus, by the well-known name the application owns while it runs.
// No process is looked for, or signalled, by its name or its path: another
// login's copy, a test's, or any program that happens to share the name is
// none of ours.
#include "interfacekit/QCLoginItems.h"

#include "foundation/QCLogger.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

const QString BusService = QStringLiteral("org.freedesktop.DBus");
const QString BusPath = QStringLiteral("/org/freedesktop/DBus");
const QString BusInterface = QStringLiteral("org.freedesktop.DBus");
const QString NoOwnerError = QStringLiteral("org.freedesktop.DBus.Error.NameHasNoOwner");

// A question to the bus itself about `name`, answered within the bound.
QDBusMessage askBus(QDBusConnection &bus, const QString &question, const QString &name)
{
    QDBusMessage call = QDBusMessage::createMethodCall(BusService, BusPath, BusInterface, question);
    call << name;
    return bus.call(call, QDBus::Block, QCLoginItems::BusAnswerTimeout);
}

bool quitFailed(const QString &reason, QString *error)
{
    QCLogger::sharedLogger().logMessage(
        QStringLiteral("%1 - %2").arg(QLatin1String("QCLoginItems::stopApplicationWithName"),
                                      QStringLiteral("Error occurred while quitting application: %1").arg(reason)),
        2);
    if (error)
        *error = reason;
    return false;
}

// Errors after which the application may still be on its way out: it left
// before it answered, or answers slowly while it saves.
bool mayStillQuit(const QDBusError &error)
{
    return error.type() == QDBusError::NoReply || error.type() == QDBusError::Disconnected
        || error.type() == QDBusError::Timeout || error.type() == QDBusError::TimedOut;
}

} // namespace

bool QCLoginItems::applicationIsRunning(const QString &serviceName, QDBusConnection bus)
{
    if (serviceName.isEmpty())
        return false;
    if (!bus.isConnected()) {
        QCLOG(2, QStringLiteral("Cannot tell whether %1 runs: no session bus (%2)").arg(serviceName, bus.lastError().message()));
        return false;
    }
    const QDBusMessage answer = askBus(bus, QStringLiteral("NameHasOwner"), serviceName);
    if (answer.type() != QDBusMessage::ReplyMessage || answer.arguments().isEmpty()) {
        QCLOG(2, QStringLiteral("Cannot tell whether %1 runs: the session bus did not answer (%2)").arg(serviceName, answer.errorMessage()));
        return false;
    }
    return answer.arguments().constFirst().toBool();
}

bool QCLoginItems::stopApplicationWithName(const BusApplication &application, QString *error, double timeoutSeconds, QDBusConnection bus)
{
    const QString &name = application.serviceName;
    if (name.isEmpty())
        return quitFailed(QStringLiteral("the application's bus name is empty"), error);
    if (!bus.isConnected())
        return quitFailed(QStringLiteral("%1 cannot be asked to quit: no session bus (%2)").arg(name, bus.lastError().message()), error);

    // Watched before the owner is asked for, so that its leaving cannot slip
    // between the two.
    QDBusServiceWatcher watcher(name, bus, QDBusServiceWatcher::WatchForOwnerChange);
    const QDBusMessage ownerAnswer = askBus(bus, QStringLiteral("GetNameOwner"), name);
    if (ownerAnswer.type() == QDBusMessage::ErrorMessage && ownerAnswer.errorName() == NoOwnerError)
        return true; // nothing runs
    if (ownerAnswer.type() != QDBusMessage::ReplyMessage || ownerAnswer.arguments().isEmpty())
        return quitFailed(QStringLiteral("the session bus did not say who owns %1 (%2)").arg(name, ownerAnswer.errorMessage()), error);
    const QString owner = ownerAnswer.arguments().constFirst().toString();

    bool gone = false;
    QString refusal;
    QEventLoop loop;
    QObject::connect(&watcher, &QDBusServiceWatcher::serviceOwnerChanged, &loop,
                     [&](const QString &, const QString &, const QString &newOwner) {
                         if (newOwner != owner) {
                             gone = true;
                             loop.quit();
                         }
                     });

    // The quit goes to the process that owns the name, and to no other.
    const qint64 bound = std::max<qint64>(0, std::llround(timeoutSeconds * 1000.0));
    const QDBusMessage quit = QDBusMessage::createMethodCall(owner, application.quitObjectPath, application.quitInterface,
                                                             application.quitMethod);
    QDBusPendingCallWatcher answer(bus.asyncCall(quit, static_cast<int>(std::min<qint64>(bound, INT_MAX))));
    QObject::connect(&answer, &QDBusPendingCallWatcher::finished, &loop, [&] {
        if (answer.isError() && !mayStillQuit(answer.error())) {
            refusal = answer.error().message().isEmpty() ? answer.error().name() : answer.error().message();
            loop.quit();
        }
    });
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    deadline.start(static_cast<int>(std::min<qint64>(bound, INT_MAX)));
    // Timers, events and other sources are served while it quits.
    loop.exec();
    if (gone)
        return true;
    // It may have left while the refusal or the deadline was on its way.
    if (!applicationIsRunning(name, bus))
        return true;
    if (!refusal.isEmpty())
        return quitFailed(QStringLiteral("%1 did not take the request to quit: %2").arg(name, refusal), error);
    return quitFailed(QStringLiteral("%1 still runs %2 s after it was asked to quit").arg(name).arg(timeoutSeconds), error);
}
