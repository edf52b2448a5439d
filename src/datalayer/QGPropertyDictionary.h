#pragma once

#include <QObject>
#include <QSharedPointer>
#include <QString>
#include <QVariant>
#include <QVariantMap>

// A mutable dictionary that tells its observers which key changed. The
// persistent-properties store keeps one per document and the document's proxy
// holds the very same object, so a write through either is seen by both.
class QGPropertyDictionary : public QObject {
    Q_OBJECT
public:
    explicit QGPropertyDictionary(const QVariantMap &values = {}, QObject *parent = nullptr);

    QVariant value(const QString &key) const { return m_values.value(key); }
    bool contains(const QString &key) const { return m_values.contains(key); }
    bool isEmpty() const { return m_values.isEmpty(); }
    qsizetype count() const { return m_values.size(); }
    QStringList keys() const { return m_values.keys(); }
    const QVariantMap &toVariantMap() const { return m_values; }

    // Stores `value` under `key`; an invalid (null) QVariant removes the key.
    // Announces the key only when something changed.
    void setValue(const QString &key, const QVariant &value);
    void remove(const QString &key) { setValue(key, QVariant()); }
    // Replaces every value; each key that changed is announced.
    void replaceAll(const QVariantMap &values);

signals:
    void valueChanged(const QString &key);

private:
    QVariantMap m_values;
};

using QGPropertyDictionaryPtr = QSharedPointer<QGPropertyDictionary>;
