/*
 * Reads and writes named values on QObjects and dictionaries, and follows keys through nested
 * variants. The private read and write overloads hide the kind of store from the header's
 * templates, which compare or merge first and write only on a change.
 */
#include "foundation/QCObjectExtensions.h"

#include <QMetaProperty>

namespace {
bool isList(const QVariant &value)
{
    // Exact types are compared because a plain string would also convert to a list.
    return value.metaType() == QMetaType::fromType<QVariantList>() || value.metaType() == QMetaType::fromType<QStringList>();
}
} // namespace

QVariant QCObjectExtensions::read(const QObject *object, const QString &key)
{
    return object ? object->property(key.toUtf8().constData()) : QVariant();
}

QVariant QCObjectExtensions::read(const QVariantMap &dictionary, const QString &key)
{
    return dictionary.value(key);
}

bool QCObjectExtensions::write(QObject *object, const QString &key, const QVariant &value)
{
    if (!object)
        return false;
    const QByteArray name = key.toUtf8();
    // setProperty() returns false for a dynamic property even when it stores the value, so its
    // answer counts just for declared ones.
    const bool declared = object->metaObject()->indexOfProperty(name.constData()) >= 0;
    const bool set = object->setProperty(name.constData(), value);
    return declared ? set : true; // a dynamic property always stores
}

bool QCObjectExtensions::write(QVariantMap &dictionary, const QString &key, const QVariant &value)
{
    dictionary.insert(key, value);
    return true;
}

bool QCObjectExtensions::mergedList(const QVariant &current, const QVariantList &array, QVariantList *merged)
{
    if (current.isValid() && !isList(current))
        return false;
    *merged = current.toList();
    bool added = false;
    for (const QVariant &element : array) {
        // Testing against the growing result also drops repeats within `array`: [1] merged with
        // [2, 2, 1] gives [1, 2].
        if (!merged->contains(element)) {
            merged->append(element);
            added = true;
        }
    }
    return added;
}

QVariant QCObjectExtensions::valueForKey(const QVariant &object, const QString &key)
{
    if (object.metaType() == QMetaType::fromType<QVariantMap>())
        return object.toMap().value(key);
    if (object.metaType() == QMetaType::fromType<QVariantList>()) {
        QVariantList gathered;
        // An element without the key adds an invalid value, so answers keep the positions of their
        // elements; nested lists give nested answers.
        for (const QVariant &element : object.toList())
            gathered << valueForKey(element, key);
        return gathered;
    }
    if (object.canConvert<QObject *>())
        return read(object.value<QObject *>(), key);
    return {};
}

QVariant QCObjectExtensions::valueForKeyPath(const QVariant &object, const QString &keyPath)
{
    QVariant value = object;
    // A list met on the way spreads the rest of the path over its elements. Once a step gives an
    // invalid value, the later ones do too.
    for (const QString &key : keyPath.split(QLatin1Char('.')))
        value = valueForKey(value, key);
    return value;
}

