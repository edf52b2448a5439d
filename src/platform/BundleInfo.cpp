/*
 * Keeps one process-wide map behind a mutex that each call holds while it reads or changes the
 * map.
 */
#include "platform/BundleInfo.h"

#include <mutex>

namespace {
std::mutex g_mutex;
QVariantMap &values()
{
    static QVariantMap v;
    return v;
}
} // namespace

QVariant BundleInfo::value(const QString &key)
{
    std::lock_guard lock(g_mutex);
    return values().value(key);
}

void BundleInfo::setValue(const QString &key, const QVariant &value)
{
    std::lock_guard lock(g_mutex);
    // An invalid QVariant removes the key, so value() then answers as for one never set.
    if (value.isValid())
        values().insert(key, value);
    else
        values().remove(key);
}

void BundleInfo::reset()
{
    std::lock_guard lock(g_mutex);
    values().clear();
}
