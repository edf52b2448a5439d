#pragma once

#include "foundation/QCObjectExtensions.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QVariant>
#include <QVariantList>

#include <algorithm>

// Operations on lists and sets that the program uses everywhere: identity
// membership, sorting by a key path, mapping, reversing and merging.
class QCCollectionExtensions {
public:
    // True when the very object (not an equal one) is an element.
    template<typename T>
    static bool containsObjectIdenticalTo(const QList<T *> &array, const T *object)
    {
        return std::any_of(array.cbegin(), array.cend(), [object](const T *e) { return e == object; });
    }

    // A new list sorted ascending by each element's value for the key path,
    // texts compared case-insensitively.
    static QVariantList arraySortedByKey(const QVariantList &array, const QString &keyPath);

    // The non-empty results of `selector` for each element, in order.
    template<typename T, typename F>
    static QVariantList resultArrayByMakingObjectsPerformSelector(const QList<T> &array, F selector)
    {
        QVariantList results;
        for (const T &element : array) {
            const QVariant result = selector(element);
            if (result.isValid() && !result.isNull())
                results << result;
        }
        return results;
    }
    template<typename T, typename F, typename A>
    static QVariantList resultArrayByMakingObjectsPerformSelectorWithObject(const QList<T> &array, F selector, const A &object)
    {
        return resultArrayByMakingObjectsPerformSelector(array, [&](const T &element) { return selector(element, object); });
    }

    // Each element's toDictionary() (or toDictionary(flag)) answer.
    template<typename T>
    static QVariantList toDictionary(const QList<T> &array)
    {
        QVariantList out;
        for (const T &element : array)
            out << QVariant(deref(element).toDictionary());
        return out;
    }
    template<typename T>
    static QVariantList toDictionary(const QList<T> &array, bool flag)
    {
        QVariantList out;
        for (const T &element : array)
            out << QVariant(deref(element).toDictionary(flag));
        return out;
    }

    // The element at count - 1 - index.
    template<typename T>
    static const T &objectAtReversedIndex(const QList<T> &array, qsizetype index)
    {
        return array.at(array.size() - 1 - index);
    }
    template<typename T>
    static QList<T> reversedArray(const QList<T> &array)
    {
        return QList<T>(array.crbegin(), array.crend());
    }

    // Appends, in order, each element of `array` the list does not yet contain.
    template<typename T>
    static void mergeWithArray(QList<T> &list, const QList<T> &array)
    {
        for (const T &element : array) {
            if (!list.contains(element))
                list << element;
        }
    }

    // The objects of `set` that `receiver` contains.
    template<typename T>
    static QSet<T> objectsIntersectingWithSet(const QSet<T> &receiver, const QSet<T> &set)
    {
        QSet<T> out;
        for (const T &element : set) {
            if (receiver.contains(element))
                out.insert(element);
        }
        return out;
    }
    // The first element whose value for `key` equals `value`; invalid when none.
    static QVariant firstItemWithValue(const QVariantList &set, const QVariant &value, const QString &key);

private:
    template<typename T>
    static const T &deref(const T &value) { return value; }
    template<typename T>
    static const T &deref(T *const &value) { return *value; }
};
