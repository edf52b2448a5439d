#include "foundation/QCObjectExtensions.h"

#include <QMetaProperty>

namespace {
QVariant property(const QObject *object, const QString &key)
{
    return object ? object->property(key.toUtf8().constData()) : QVariant();
}

// True when the value was stored (a dynamic property counts as stored).
bool setProperty(QObject *object, const QString &key, const QVariant &value)
{
    if (!object)
        return false;
    const QByteArray name = key.toUtf8();
    const bool declared = object->metaObject()->indexOfProperty(name.constData()) >= 0;
    const bool set = object->setProperty(name.constData(), value);
    return declared ? set : true;
}

bool isList(const QVariant &value)
{
    return value.metaType() == QMetaType::fromType<QVariantList>() || value.metaType() == QMetaType::fromType<QStringList>();
}
} // namespace

QVariant QCObjectExtensions::valueForKey(const QVariant &object, const QString &key)
{
    if (object.metaType() == QMetaType::fromType<QVariantMap>())
        return object.toMap().value(key);
    if (object.metaType() == QMetaType::fromType<QVariantList>()) {
        QVariantList gathered;
        for (const QVariant &element : object.toList())
            gathered << valueForKey(element, key);
        return gathered;
    }
    if (object.canConvert<QObject *>())
        return property(object.value<QObject *>(), key);
    return {};
}

QVariant QCObjectExtensions::valueForKeyPath(const QVariant &object, const QString &keyPath)
{
    QVariant value = object;
    for (const QString &key : keyPath.split(QLatin1Char('.')))
        value = valueForKey(value, key);
    return value;
}

bool QCObjectExtensions::boolValueForKey(const QObject *object, const QString &key) { return property(object, key).toBool(); }
int QCObjectExtensions::intValueForKey(const QObject *object, const QString &key) { return property(object, key).toInt(); }
long QCObjectExtensions::longValueForKey(const QObject *object, const QString &key) { return long(property(object, key).toLongLong()); }
qint64 QCObjectExtensions::longLongValueForKey(const QObject *object, const QString &key) { return property(object, key).toLongLong(); }
double QCObjectExtensions::doubleValueForKey(const QObject *object, const QString &key) { return property(object, key).toDouble(); }

void QCObjectExtensions::setBoolValue(QObject *object, bool value, const QString &key) { setProperty(object, key, value); }
void QCObjectExtensions::setIntValue(QObject *object, int value, const QString &key) { setProperty(object, key, value); }
void QCObjectExtensions::setLongValue(QObject *object, long value, const QString &key) { setProperty(object, key, QVariant::fromValue(value)); }
void QCObjectExtensions::setLongLongValue(QObject *object, qint64 value, const QString &key) { setProperty(object, key, value); }
void QCObjectExtensions::setDoubleValue(QObject *object, double value, const QString &key) { setProperty(object, key, value); }

bool QCObjectExtensions::testAndSetValue(QObject *object, const QVariant &value, const QString &key)
{
    if (!object)
        return false;
    const QVariant current = property(object, key);
    if (current.isValid() == value.isValid() && current == value)
        return false;
    return setProperty(object, key, value);
}

bool QCObjectExtensions::testAndSetBoolValue(QObject *object, bool value, const QString &key) { return testAndSetValue(object, value, key); }
bool QCObjectExtensions::testAndSetIntValue(QObject *object, int value, const QString &key) { return testAndSetValue(object, value, key); }
bool QCObjectExtensions::testAndSetLongValue(QObject *object, long value, const QString &key) { return testAndSetValue(object, QVariant::fromValue(value), key); }
bool QCObjectExtensions::testAndSetLongLongValue(QObject *object, qint64 value, const QString &key) { return testAndSetValue(object, value, key); }
bool QCObjectExtensions::testAndSetDoubleValue(QObject *object, double value, const QString &key) { return testAndSetValue(object, value, key); }

bool QCObjectExtensions::testAndMergeArrayValue(QObject *object, const QVariantList &array, const QString &key)
{
    if (!object)
        return false;
    const QVariant current = property(object, key);
    if (current.isValid() && !isList(current))
        return false;
    QVariantList merged = current.toList();
    bool added = false;
    for (const QVariant &element : array) {
        if (!merged.contains(element)) {
            merged << element;
            added = true;
        }
    }
    return added && setProperty(object, key, merged);
}
