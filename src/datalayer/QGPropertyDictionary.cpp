#include "datalayer/QGPropertyDictionary.h"

#include <QSet>

QGPropertyDictionary::QGPropertyDictionary(const QVariantMap &values, QObject *parent)
    : QObject(parent)
    , m_values(values)
{
}

void QGPropertyDictionary::setValue(const QString &key, const QVariant &value)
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
    emit valueChanged(key);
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
        emit valueChanged(key);
}
