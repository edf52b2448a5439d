/*
 * Selects documents by age, measured from the server's update date to the current clock. The limit
 * is this policy's own setting, else the user default whose fallback value the constructor
 * registers. As the clock moves on, a document can drop out of the selection without being changed
 * itself.
 */
#include "syncengine/QGSyncPolicyTimeInterval.h"

#include "datalayer/QGDataEntryDocBaseProxy.h"
#include "platform/Clock.h"
#include "platform/SingletonRegistry.h"
#include "platform/UserDefaults.h"
#include "syncengine/QGSyncPoliciesController.h"


QGSyncPolicyTimeInterval::QGSyncPolicyTimeInterval()
{
    initializeClass();
}

void QGSyncPolicyTimeInterval::initializeClass()
{
    // Once, and again after the defaults are made afresh.
    static const char once = 0;
    if (SingletonRegistry::registerResetOnce(&once, [] {}))
        UserDefaults::standard().registerDefaults({{TimeIntervalDefaultsKey, DefaultTimeInterval}});
}

std::shared_ptr<QGSyncPolicyTimeInterval> QGSyncPolicyTimeInterval::syncPolicy()
{
    return std::make_shared<QGSyncPolicyTimeInterval>();
}

double QGSyncPolicyTimeInterval::timeInterval() const
{
    const QVariant stored = propertyForKey(TimeIntervalPropertyKey);
    if (stored.isValid())
        return stored.toDouble();
    return static_cast<double>(QGSyncPoliciesController::integerDefault(TimeIntervalDefaultsKey));
}

void QGSyncPolicyTimeInterval::setTimeInterval(double seconds)
{
    UserDefaults &defaults = UserDefaults::standard();
    defaults.setValue(TimeIntervalDefaultsKey, seconds);
    defaults.synchronize();
    setProperty(seconds, TimeIntervalPropertyKey);
}

bool QGSyncPolicyTimeInterval::shouldSyncDocument(QGDataEntryDocBaseProxy *document) const
{
    if (!document)
        return false;
    const QDateTime updated = document->serverUpdatedDate();
    if (!updated.isValid())
        return false;
    // At the registered limit of 864000 seconds, a document updated nine days ago (777600) is
    // selected and one exactly ten days old is not. A date ahead of the clock gives a negative
    // age.
    const double age = static_cast<double>(updated.msecsTo(Clock::now())) / 1000.0;
    return age < timeInterval();
}
