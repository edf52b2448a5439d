#pragma once

#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantList>

// Key-value access on the things the program keeps its state in: a
// dictionary (QVariantMap) answers its entries, an object its properties, and
// a list gathers the answers of all its elements. The typed and set-if-changed
// forms work on an object's properties (declared or dynamic).
class QCObjectExtensions {
public:
    static QVariant valueForKey(const QVariant &object, const QString &key);
    // Keys separated by ".", followed one after the other.
    static QVariant valueForKeyPath(const QVariant &object, const QString &keyPath);

    static bool boolValueForKey(const QObject *object, const QString &key);
    static int intValueForKey(const QObject *object, const QString &key);
    static long longValueForKey(const QObject *object, const QString &key);
    static qint64 longLongValueForKey(const QObject *object, const QString &key);
    static double doubleValueForKey(const QObject *object, const QString &key);

    static void setBoolValue(QObject *object, bool value, const QString &key);
    static void setIntValue(QObject *object, int value, const QString &key);
    static void setLongValue(QObject *object, long value, const QString &key);
    static void setLongLongValue(QObject *object, qint64 value, const QString &key);
    static void setDoubleValue(QObject *object, double value, const QString &key);

    // Set only when the current value differs; true when a value was set.
    static bool testAndSetValue(QObject *object, const QVariant &value, const QString &key);
    static bool testAndSetBoolValue(QObject *object, bool value, const QString &key);
    static bool testAndSetIntValue(QObject *object, int value, const QString &key);
    static bool testAndSetLongValue(QObject *object, long value, const QString &key);
    static bool testAndSetLongLongValue(QObject *object, qint64 value, const QString &key);
    static bool testAndSetDoubleValue(QObject *object, double value, const QString &key);
    // Adds to the current list (none counts as empty) every element of `array`
    // it lacks and sets the result when something was added; true then. A
    // current value that is not a list answers false and changes nothing.
    static bool testAndMergeArrayValue(QObject *object, const QVariantList &array, const QString &key);
};
