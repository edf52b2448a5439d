#include "datalayer/QGPropertyDictionary.h"

#include <QSet>

#include <algorithm>

QGPropertyDictionary::QGPropertyDictionary(const QVariantMap &values)
    : m_values(values)
{
}

void QGPropertyDictionary::setValue(const QString &key, const QVariant &value, bool announceChange)
{
    if (!value.isValid()) {
        if (m_values.remove(key) == 0)
            return;
    } else {
        auto it = m_values.constFind(key);
        // Same type and equal value: nothing to store or announce.
        if (it != m_values.constEnd() && it->metaType() == value.metaType() && *it == value)
            return;
        m_values.insert(key, value);
    }
    if (announceChange)
        announce(key);
}

void QGPropertyDictionary::replaceAll(const QVariantMap &values)
{
    QSet<QString> changed;
    for (auto it = m_values.constBegin(); it != m_values.constEnd(); ++it) {
        if (!values.contains(it.key()) || values.value(it.key()) != it.value())
            changed.insert(it.key());
    }
    for (auto it = values.constBegin(); it != values.constEnd(); ++it) {
        if (!m_values.contains(it.key()))
            changed.insert(it.key());
    }
    m_values = values;
    for (const QString &key : changed)
        announce(key);
}

void QGPropertyDictionary::addObserver(const void *owner, Observer observer)
{
    m_observers.emplace_back(owner, std::move(observer));
}

void QGPropertyDictionary::removeObserver(const void *owner)
{
    std::erase_if(m_observers, [owner](const auto &entry) { return entry.first == owner; });
}

void QGPropertyDictionary::announce(const QString &key)
{
    // An observer may come or go while it is told.
    for (size_t i = 0; i < m_observers.size(); ++i) {
        const Observer observer = m_observers[i].second;
        observer(key);
    }
}
