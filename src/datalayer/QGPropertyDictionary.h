#pragma once

#include <QSharedPointer>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

// A mutable dictionary that tells its observers which key changed. The
// persistent-properties store keeps one per document and the document's proxy
// holds the very same object, so a write through either is seen by both.
// (A plain object rather than a QObject: the engine keeps one or two per
// document, for every document of the account.)
class QGPropertyDictionary {
public:
    using Observer = std::function<void(const QString &key)>;
    // A key as dictionaries keep it: the one copy of its text the program
    // keeps (a dictionary's keys are the names of a few kinds of values, the
    // same in every document's), pointed to. A document's entry takes a
    // third less room than with a string of its own.
    class Key {
    public:
        Key();
        explicit Key(const QString &text);
        const QString &text() const { return *m_text; }

    private:
        const QString *m_text;
    };
    using Entry = std::pair<Key, QVariant>;
    // Counts the changes of every dictionary that shares it (one store's
    // dictionaries share one), so a save can tell whether anything changed.
    using ChangeCounter = std::shared_ptr<quint64>;

    explicit QGPropertyDictionary(const QVariantMap &values = {});
    QGPropertyDictionary(const QGPropertyDictionary &) = delete;
    QGPropertyDictionary &operator=(const QGPropertyDictionary &) = delete;

    QVariant value(const QString &key) const;
    bool contains(const QString &key) const { return indexOf(key) >= 0; }
    bool isEmpty() const { return m_values.isEmpty(); }
    qsizetype count() const { return m_values.size(); }
    // In key order, as a QVariantMap gives them.
    QStringList keys() const;
    QVariantMap toVariantMap() const;
    // The keys and values in key order; implicitly shared, so a copy is cheap
    // and stays as it is whatever happens to the dictionary afterwards.
    QList<Entry> entries() const { return m_values; }

    // Every later change of a value counts once in `counter` (none: not counted).
    void setChangeCounter(ChangeCounter counter) { m_changes = std::move(counter); }

    // Stores `value` under `key`; an invalid (null) QVariant removes the key.
    // Announces the key only when something changed (and `announce` is set).
    void setValue(const QString &key, const QVariant &value, bool announce = true);
    void remove(const QString &key) { setValue(key, QVariant()); }
    // Replaces every value; each key that changed is announced.
    void replaceAll(const QVariantMap &values);

    // Observers hear each changed key; `owner` names an observer for its removal.
    void addObserver(const void *owner, Observer observer);
    void removeObserver(const void *owner);

private:
    void announce(const QString &key);
    bool isObserving(const void *owner) const;
    void countChange()
    {
        if (m_changes)
            ++*m_changes;
    }
    static QList<Entry> entriesOf(const QVariantMap &values);
    // Where `key` is, or where it would go to keep the keys in order.
    qsizetype lowerBound(const QString &key) const;
    // Whether the entry at `index` (as lowerBound gives it) is `key`'s.
    bool holdsAt(qsizetype index, const QString &key) const { return index < m_values.size() && m_values.at(index).first.text() == key; }
    // Where `key` is; -1 when it is not there.
    qsizetype indexOf(const QString &key) const;

    // The keys and their values, in key order. A document's dictionary holds
    // a few keys (its last ETag nearly always): a short list takes one block,
    // where a map takes a block of its own and a node for each key.
    QList<Entry> m_values;
    // Nearly every dictionary has one observer (the proxy that holds it): the
    // first is kept here, in the dictionary, and any others in a list of
    // their own, in the order they came.
    const void *m_firstOwner = nullptr;
    Observer m_firstObserver;
    std::unique_ptr<std::vector<std::pair<const void *, Observer>>> m_moreObservers;
    ChangeCounter m_changes;
};

using QGPropertyDictionaryPtr = QSharedPointer<QGPropertyDictionary>;
