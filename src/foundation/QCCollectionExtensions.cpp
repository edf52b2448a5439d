/*
 * Sorts lists of variants by a key path and searches them by a key's value, reading the elements
 * through QCObjectExtensions.
 */
#include "foundation/QCCollectionExtensions.h"

namespace {
int compareCaseInsensitively(const QVariant &a, const QVariant &b)
{
    // One text is enough to compare both sides as text, so the number 10 sorts before the text
    // "9".
    if (a.metaType() == QMetaType::fromType<QString>() || b.metaType() == QMetaType::fromType<QString>())
        return a.toString().compare(b.toString(), Qt::CaseInsensitive);
    const QPartialOrdering order = QVariant::compare(a, b);
    if (order == QPartialOrdering::Less)
        return -1;
    if (order == QPartialOrdering::Greater)
        return 1;
    // Values that have no order between them count as equal here, so the sort keeps them as they
    // came.
    return 0;
}
} // namespace

QVariantList QCCollectionExtensions::arraySortedByKey(const QVariantList &array, const QString &keyPath)
{
    QList<std::pair<QVariant, QVariant>> keyed;
    // Each key is looked up once and kept beside its element, so the comparisons during the sort
    // need no further lookups.
    for (const QVariant &element : array)
        keyed.append({QCObjectExtensions::valueForKeyPath(element, keyPath), element});
    // The stable sort keeps elements with equal keys, such as "abc" and "ABC", in their original
    // order.
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto &a, const auto &b) { return compareCaseInsensitively(a.first, b.first) < 0; });
    QVariantList sorted;
    for (const auto &entry : keyed)
        sorted << entry.second;
    return sorted;
}

QVariant QCCollectionExtensions::firstItemWithValue(const QVariantList &set, const QVariant &value, const QString &key)
{
    for (const QVariant &element : set) {
        if (QCObjectExtensions::valueForKey(element, key) == value)
            return element;
    }
    return {};
}
