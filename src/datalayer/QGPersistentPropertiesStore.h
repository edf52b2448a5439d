#pragma once

#include "datalayer/QGPropertyDictionary.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

// What the system remembers about every document between runs: one
// dictionary per resource identifier, saved together as one property list.
// The store is either not loaded ("nil") or loaded (possibly empty).
//
// Each document's dictionary is a shared QGPropertyDictionary: the proxy of
// that document holds the same object, so its writes land here directly.
class QGPersistentPropertiesStore : public QObject {
    Q_OBJECT
public:
    explicit QGPersistentPropertiesStore(QObject *parent = nullptr);

    bool isLoaded() const { return m_loaded; }
    // Drops everything and goes back to "not loaded".
    void unload();
    // Becomes loaded and empty.
    void makeEmpty();

    // Replaces the store by the property list at `path`. A file that is missing
    // or cannot be read gives an empty store. A file that exists but cannot be
    // read is first moved aside to "<path>.damaged" (and logged), so that the
    // next save does not destroy what might still be recovered from it. Entries
    // whose value is not a dictionary are skipped and logged; the others load.
    void loadFromFile(const QString &path);
    // Writes the store (parent folders created) atomically. False on failure.
    bool saveToFile(const QString &path, QString *error = nullptr) const;

    bool contains(const QString &resourceID) const { return m_dictionaries.contains(resourceID); }
    // The dictionary of `resourceID`, filed empty on first request when `create`.
    // Null when not loaded, for an empty identifier, or missing without `create`.
    QGPropertyDictionaryPtr dictionaryForResourceID(const QString &resourceID, bool create);
    // Files `values` under `resourceID`, replacing what was there (loads an empty store first when needed).
    void setDictionary(const QString &resourceID, const QVariantMap &values);
    void removeDictionary(const QString &resourceID);
    QStringList resourceIDs() const { return m_dictionaries.keys(); }
    // Room for this many documents, so a large list filed at once does not regrow the table.
    void reserve(qsizetype count) { m_dictionaries.reserve(count); }
    // The whole store as plain property-list values.
    QVariantMap toVariantMap() const;

private:
    bool m_loaded = false;
    QHash<QString, QGPropertyDictionaryPtr> m_dictionaries;
};
