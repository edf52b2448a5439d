/*
 * Keeps a policy's settings behind a mutex and, as the base rule, selects nothing. Only
 * setProperty tells the controller about a change, and only when this object is the current
 * policy; setProperties swaps the whole map silently.
 */
#include "syncengine/QGSyncPolicy.h"

#include "syncengine/QGSyncPoliciesController.h"

std::shared_ptr<QGSyncPolicy> QGSyncPolicy::syncPolicy()
{
    return std::make_shared<QGSyncPolicy>();
}

bool QGSyncPolicy::shouldSyncDocument(QGDataEntryDocBaseProxy *) const
{
    return false;
}

QVariantMap QGSyncPolicy::properties() const
{
    QMutexLocker lock(&m_mutex);
    return m_properties;
}

void QGSyncPolicy::setProperties(const QVariantMap &properties)
{
    QMutexLocker lock(&m_mutex);
    m_properties = properties;
}

QVariant QGSyncPolicy::propertyForKey(const QString &key) const
{
    QMutexLocker lock(&m_mutex);
    return m_properties.value(key);
}

void QGSyncPolicy::setProperty(const QVariant &value, const QString &key)
{
    QGSyncPoliciesController &controller = QGSyncPoliciesController::sharedSyncPoliciesController();
    const bool current = controller.currentSyncPolicy().get() == this;
    if (current)
        controller.currentSyncPolicyWillChange();
    {
        // The lock covers the map alone: the controller is called without it, since deciding
        // documents again may read these settings and the mutex is not recursive.
        QMutexLocker lock(&m_mutex);
        if (value.isValid())
            m_properties.insert(key, value);
        else
            m_properties.remove(key);
    }
    if (current)
        controller.currentSyncPolicyDidChange();
}
