#pragma once

#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

// Key-value access on the things the program keeps its state in: a
// dictionary (QVariantMap) answers its entries, an object its properties, and
// a list gathers the answers of all its elements. The typed and set-if-changed
// forms work on an object's properties (declared or dynamic) and on a
// dictionary's entries alike: `store` is a QObject pointer or a QVariantMap.
class QCObjectExtensions {
public:
    static QVariant valueForKey(const QVariant &object, const QString &key);
    // Keys separated by ".", followed one after the other.
    static QVariant valueForKeyPath(const QVariant &object, const QString &keyPath);

    // The value for the key converted to the type (0 or false when absent).
    template<typename Store>
    static bool boolValueForKey(const Store &store, const QString &key) { return read(store, key).toBool(); }
    template<typename Store>
    static int intValueForKey(const Store &store, const QString &key) { return read(store, key).toInt(); }
    template<typename Store>
    static long longValueForKey(const Store &store, const QString &key) { return long(read(store, key).toLongLong()); }
    template<typename Store>
    static qint64 longLongValueForKey(const Store &store, const QString &key) { return read(store, key).toLongLong(); }
    template<typename Store>
    static double doubleValueForKey(const Store &store, const QString &key) { return read(store, key).toDouble(); }

    template<typename Store>
    static void setBoolValue(Store &&store, bool value, const QString &key) { write(store, key, value); }
    template<typename Store>
    static void setIntValue(Store &&store, int value, const QString &key) { write(store, key, value); }
    template<typename Store>
    static void setLongValue(Store &&store, long value, const QString &key) { write(store, key, QVariant::fromValue(value)); }
    template<typename Store>
    static void setLongLongValue(Store &&store, qint64 value, const QString &key) { write(store, key, value); }
    template<typename Store>
    static void setDoubleValue(Store &&store, double value, const QString &key) { write(store, key, value); }

    // Set only when the current value differs; true when a value was set.
    template<typename Store>
    static bool testAndSetValue(Store &&store, const QVariant &value, const QString &key)
    {
        const QVariant current = read(store, key);
        if (current.isValid() == value.isValid() && current == value)
            return false;
        return write(store, key, value);
    }
    template<typename Store>
    static bool testAndSetBoolValue(Store &&store, bool value, const QString &key) { return testAndSetValue(store, value, key); }
    template<typename Store>
    static bool testAndSetIntValue(Store &&store, int value, const QString &key) { return testAndSetValue(store, value, key); }
    template<typename Store>
    static bool testAndSetLongValue(Store &&store, long value, const QString &key)
    {
        return testAndSetValue(store, QVariant::fromValue(value), key);
    }
    template<typename Store>
    static bool testAndSetLongLongValue(Store &&store, qint64 value, const QString &key) { return testAndSetValue(store, value, key); }
    template<typename Store>
    static bool testAndSetDoubleValue(Store &&store, double value, const QString &key) { return testAndSetValue(store, value, key); }

    // Adds to the current list (none counts as empty) every element of `array`
    // it lacks and sets the result when something was added; true then. A
    // current value that is not a list answers false and changes nothing.
    template<typename Store>
    static bool testAndMergeArrayValue(Store &&store, const QVariantList &array, const QString &key)
    {
        QVariantList merged;
        if (!mergedList(read(store, key), array, &merged))
            return false;
        return write(store, key, merged);
    }

private:
    // The two kinds of store. Writing answers whether the value was stored (a
    // missing object stores nothing; a declared property may refuse a value).
    static QVariant read(const QObject *object, const QString &key);
    static QVariant read(const QVariantMap &dictionary, const QString &key);
    static bool write(QObject *object, const QString &key, const QVariant &value);
    static bool write(QVariantMap &dictionary, const QString &key, const QVariant &value);
    // The current list with the new elements added; false when nothing was
    // added or the current value is not a list.
    static bool mergedList(const QVariant &current, const QVariantList &array, QVariantList *merged);
};
