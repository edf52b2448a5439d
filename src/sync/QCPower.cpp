/*
 * Stands between one power-event source and a list of listeners, both kept in a state built on
 * first use and deleted by the registry's reset. The list drives the source: its first entry
 * prompts an attempt to open one, and its emptying closes it. The source's signals arrive at three
 * static handlers, which ask or tell the listeners and, for the two sleep events, then answer the
 * source.
 */
#include "sync/QCPower.h"

#include "foundation/QCLogger.h"
#include "platform/LogindPowerEventSource.h"
#include "platform/SingletonRegistry.h"
#include "sync/QCSleepListener.h"

#include <QObject>

namespace {
struct PowerState {
    QList<QCSleepListener *> targets;
    std::unique_ptr<PowerEventSource> source;
    QCPower::SourceFactory factory;
};

PowerState *g_state = nullptr;

PowerState &state()
{
    if (!g_state) {
        g_state = new PowerState;
        // Putting null back lets the next state() call build a fresh state, with no targets and no
        // factory.
        SingletonRegistry::registerReset([] {
            delete g_state;
            g_state = nullptr;
        });
    }
    return *g_state;
}

void logAs(const char *function, const QString &text, int level)
{
    QCLogger::sharedLogger().logMessage(QStringLiteral("%1 - %2").arg(QLatin1String(function), text), level);
}
} // namespace

void QCPower::setSourceFactory(SourceFactory factory)
{
    // Read only when a source is opened; one already open stays as it is.
    state().factory = std::move(factory);
}

QList<QCSleepListener *> QCPower::targets()
{
    return state().targets;
}

bool QCPower::isRegisteredForSleepNotifications()
{
    // May be false while targets are listed, since a failed start leaves the source null.
    return state().source != nullptr;
}

void QCPower::registerTargetForSleep(QCSleepListener *target)
{
    PowerState &s = state();
    if (!target || s.targets.contains(target))
        return;
    // Tested before the append below, as only the step from no target to one opens a source.
    if (s.targets.isEmpty())
        registerForSleepNotifications();
    // Kept even when registering failed; a later attempt comes only once the
    // list has been emptied.
    s.targets.append(target);
}

void QCPower::unregisterTargetForSleep(QCSleepListener *target)
{
    PowerState &s = state();
    if (!s.targets.removeOne(target) || !s.targets.isEmpty())
        return;
    unregisterForSleepNotifications();
}

void QCPower::registerForSleepNotifications()
{
    PowerState &s = state();
    if (s.source) {
        logAs("registerForSleepNotifications", QStringLiteral("Already registered for sleep notifications."), 1);
        return;
    }
    // A factory that returns null is treated like an absent login manager.
    std::unique_ptr<PowerEventSource> source = s.factory ? s.factory() : std::make_unique<LogindPowerEventSource>();
    const PowerEventSource::Start started = source ? source->start() : PowerEventSource::Start::Absent;
    if (started == PowerEventSource::Start::Absent) {
        // Usual where no login manager runs (containers, bare sessions): only
        // worth a line when everything is logged.
        logAs("registerForSleepNotifications",
              QStringLiteral("No login manager (systemd-logind) answers on the system bus: sleep and wake are not watched."), 1);
        return;
    }
    if (started == PowerEventSource::Start::Failed) {
        logAs("registerForSleepNotifications",
              QStringLiteral("Listening to the login manager (systemd-logind) for sleep and wake failed."), 2);
        return;
    }
    // Reached only after a successful start. Until the move below the source is a local, so the
    // early returns destroy it and leave the state without one.
    QObject::connect(source.get(), &PowerEventSource::canSystemSleep, &QCPower::canSystemSleep);
    QObject::connect(source.get(), &PowerEventSource::systemWillSleep, &QCPower::systemWillSleep);
    QObject::connect(source.get(), &PowerEventSource::systemHasPoweredOn, &QCPower::systemHasPoweredOn);
    s.source = std::move(source);
}

void QCPower::unregisterForSleepNotifications()
{
    PowerState &s = state();
    if (!s.source) {
        logAs("unregisterForSleepNotifications", QStringLiteral("Not registered for sleep notifications."), 1);
        return;
    }
    s.source->stop();
    s.source.reset();
}

void QCPower::canSystemSleep()
{
    PowerState &s = state();
    // The loop runs over its own copy, so what a target changes in the list during its call shows
    // only at the next event.
    const QList<QCSleepListener *> targets = s.targets;
    for (QCSleepListener *target : targets) {
        if (!target->allowSleep()) {
            if (s.source)
                s.source->cancelPowerChange();
            return;
        }
    }
    // Tested because a target that unregisters during its call can empty the list and so close the
    // source.
    if (s.source)
        s.source->allowPowerChange();
}

void QCPower::systemWillSleep()
{
    PowerState &s = state();
    const QList<QCSleepListener *> targets = s.targets;
    for (QCSleepListener *target : targets)
        target->systemWillSleep();
    if (s.source)
        s.source->allowPowerChange();
}

void QCPower::systemHasPoweredOn()
{
    // Waking calls for no answer, so the source is left alone.
    const QList<QCSleepListener *> targets = state().targets;
    for (QCSleepListener *target : targets)
        target->systemResumedFromSleep();
}
