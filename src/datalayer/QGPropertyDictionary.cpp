#include "datalayer/QGPropertyDictionary.h"

#include "foundation/QCNumberExtensions.h"

#include <QSet>

#include <algorithm>
#include <mutex>
#include <unordered_set>

namespace {

// Up to this many keys, a dictionary's list takes exactly the room its keys need.
constexpr qsizetype kGrowsOneByOne = 8;

bool isUnsignedLarge(const QVariant &value)
{
    return value.typeId() == QMetaType::ULongLong || value.typeId() == QMetaType::ULong;
}

// Equal values: of the same type and equal, or two numbers of the same value
// whatever their width (a saved store reads every integer back as 64 bits).
bool sameValue(const QVariant &stored, const QVariant &value)
{
    if (stored.metaType() == value.metaType())
        return stored == value;
    if (QCNumberExtensions::isIntegral(stored) && QCNumberExtensions::isIntegral(value)) {
        if (isUnsignedLarge(stored) || isUnsignedLarge(value)) {
            const QVariant &wide = isUnsignedLarge(stored) ? stored : value;
            const QVariant &other = isUnsignedLarge(stored) ? value : stored;
            if (!isUnsignedLarge(other) && other.toLongLong() < 0)
                return false;
            return wide.toULongLong() == other.toULongLong();
        }
        return stored.toLongLong() == value.toLongLong();
    }
    if (QCNumberExtensions::isNumber(stored) && QCNumberExtensions::isNumber(value))
        return stored.toDouble() == value.toDouble();
    return false;
}

struct KeyHash {
    size_t operator()(const QString &text) const noexcept { return qHash(text); }
};

// Every key text a dictionary was given, each once, for the life of the
// program; a node-based set, so a text never moves.
class KeyTexts {
public:
    // Never destroyed: a dictionary may still be read while the program's
    // statics are torn down.
    static KeyTexts &shared()
    {
        static KeyTexts *const texts = new KeyTexts;
        return *texts;
    }
    const QString *textOf(const QString &text)
    {
        std::lock_guard lock(m_mutex);
        return &*m_texts.insert(text).first;
    }

private:
    std::mutex m_mutex;
    std::unordered_set<QString, KeyHash> m_texts;
};

} // namespace

QGPropertyDictionary::Key::Key()
    : m_text(KeyTexts::shared().textOf(QString()))
{
}

QGPropertyDictionary::Key::Key(const QString &text)
    : m_text(KeyTexts::shared().textOf(text))
{
}

QGPropertyDictionary::QGPropertyDictionary(const QVariantMap &values)
    : m_values(entriesOf(values))
{
}

QList<QGPropertyDictionary::Entry> QGPropertyDictionary::entriesOf(const QVariantMap &values)
{
    // A map's keys come in order already.
    QList<Entry> entries;
    entries.reserve(values.size());
    for (auto it = values.constBegin(); it != values.constEnd(); ++it)
        entries.append({Key(it.key()), it.value()});
    return entries;
}

qsizetype QGPropertyDictionary::lowerBound(const QString &key) const
{
    const auto it = std::lower_bound(m_values.cbegin(), m_values.cend(), key,
                                     [](const Entry &entry, const QString &k) { return entry.first.text() < k; });
    return it - m_values.cbegin();
}

qsizetype QGPropertyDictionary::indexOf(const QString &key) const
{
    const qsizetype i = lowerBound(key);
    return holdsAt(i, key) ? i : -1;
}

QVariant QGPropertyDictionary::value(const QString &key) const
{
    const qsizetype i = indexOf(key);
    return i >= 0 ? m_values.at(i).second : QVariant();
}

QStringList QGPropertyDictionary::keys() const
{
    QStringList out;
    out.reserve(m_values.size());
    for (const auto &entry : m_values)
        out.append(entry.first.text());
    return out;
}

QVariantMap QGPropertyDictionary::toVariantMap() const
{
    QVariantMap out;
    for (const auto &entry : m_values)
        out.insert(out.cend(), entry.first.text(), entry.second);
    return out;
}

void QGPropertyDictionary::setValue(const QString &key, const QVariant &value, bool announceChange)
{
    const qsizetype i = lowerBound(key);
    const bool found = holdsAt(i, key);
    if (!value.isValid()) {
        if (!found)
            return;
        m_values.removeAt(i);
    } else if (found) {
        // An equal value: nothing to store or announce.
        if (sameValue(m_values.at(i).second, value))
            return;
        m_values[i].second = value;
    } else {
        // Most dictionaries keep one or two keys (a document's last ETag, and
        // its change for the sync engine): a short list grows by one entry
        // at a time rather than by half again, so no room is kept for keys
        // that never come.
        if (m_values.size() < kGrowsOneByOne && m_values.size() == m_values.capacity()) {
            // Made anew at its new size: an insert, even after a reserve,
            // grows a list by half again when the room it needs is at its
            // front rather than its end.
            QList<Entry> grown;
            grown.reserve(m_values.size() + 1);
            for (qsizetype k = 0; k < i; ++k)
                grown.append(m_values.at(k));
            grown.append({Key(key), value});
            for (qsizetype k = i; k < m_values.size(); ++k)
                grown.append(m_values.at(k));
            m_values = std::move(grown);
        } else {
            m_values.insert(i, {Key(key), value});
        }
    }
    countChange();
    if (announceChange)
        announce(key);
}

void QGPropertyDictionary::replaceAll(const QVariantMap &values)
{
    QSet<QString> changed;
    for (const auto &[key, value] : std::as_const(m_values)) {
        if (!values.contains(key.text()) || values.value(key.text()) != value)
            changed.insert(key.text());
    }
    for (auto it = values.constBegin(); it != values.constEnd(); ++it) {
        if (indexOf(it.key()) < 0)
            changed.insert(it.key());
    }
    m_values = entriesOf(values);
    if (!changed.isEmpty())
        countChange();
    for (const QString &key : changed)
        announce(key);
}

void QGPropertyDictionary::addObserver(const void *owner, Observer observer)
{
    if (!m_firstObserver) {
        m_firstOwner = owner;
        m_firstObserver = std::move(observer);
        return;
    }
    if (!m_moreObservers)
        m_moreObservers = std::make_unique<std::vector<std::pair<const void *, Observer>>>();
    m_moreObservers->emplace_back(owner, std::move(observer));
}

void QGPropertyDictionary::removeObserver(const void *owner)
{
    if (m_moreObservers) {
        std::erase_if(*m_moreObservers, [owner](const auto &entry) { return entry.first == owner; });
    }
    if (!m_firstObserver || m_firstOwner != owner)
        return;
    m_firstOwner = nullptr;
    m_firstObserver = nullptr;
    // The next observer in order takes the first place.
    if (m_moreObservers && !m_moreObservers->empty()) {
        m_firstOwner = m_moreObservers->front().first;
        m_firstObserver = std::move(m_moreObservers->front().second);
        m_moreObservers->erase(m_moreObservers->begin());
    }
}

void QGPropertyDictionary::announce(const QString &key)
{
    if (!m_moreObservers || m_moreObservers->empty()) {
        if (m_firstObserver) {
            // Copied: the observer may go while it is told.
            const Observer observer = m_firstObserver;
            observer(key);
        }
        return;
    }
    // Observers may come or go while they are told: those there when the
    // change came are told in turn, each unless it left meanwhile.
    std::vector<std::pair<const void *, Observer>> told;
    told.reserve(m_moreObservers->size() + 1);
    if (m_firstObserver)
        told.emplace_back(m_firstOwner, m_firstObserver);
    told.insert(told.end(), m_moreObservers->begin(), m_moreObservers->end());
    for (const auto &[owner, observer] : told) {
        if (isObserving(owner))
            observer(key);
    }
}

bool QGPropertyDictionary::isObserving(const void *owner) const
{
    if (m_firstObserver && m_firstOwner == owner)
        return true;
    return m_moreObservers
        && std::any_of(m_moreObservers->begin(), m_moreObservers->end(), [owner](const auto &entry) { return entry.first == owner; });
}
