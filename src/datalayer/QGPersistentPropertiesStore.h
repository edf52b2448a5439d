#pragma once

#include "datalayer/QGPropertyDictionary.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <memory>

class QThread;

// What the system remembers about every document between runs: one
// dictionary per resource identifier, saved together as one property list.
// The store is either not loaded ("nil") or loaded (possibly empty).
//
// Each document's dictionary is a shared QGPropertyDictionary: the proxy of
// that document holds the same object, so its writes land here directly.
//
// The store counts its changes (a dictionary filed, removed or replaced, a
// value changed in any of its dictionaries), so a save can be skipped when
// nothing changed since the last one. A save in the background takes a
// snapshot of the store on the calling thread (the dictionaries' values are
// implicitly shared: a copy is a reference) and builds and writes the file
// on a thread of its own. One write at a time: a save asked for while one is
// being written waits for it and follows it; a synchronous save, a load or
// the store's end wait for the write in progress first.
class QGPersistentPropertiesStore : public QObject {
    Q_OBJECT
public:
    explicit QGPersistentPropertiesStore(QObject *parent = nullptr);
    ~QGPersistentPropertiesStore() override;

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
    // The same in two steps, so that a large file is read and its
    // dictionaries made on another thread: `readFile` touches no store and
    // may run on any thread; `adopt` (on the store's thread) replaces the
    // store by what was read, moves a damaged file aside and logs as
    // loadFromFile does.
    struct Read {
        bool exists = false;
        bool readable = false;
        QString error;
        QHash<QString, QGPropertyDictionaryPtr> dictionaries;
        QStringList skipped;
    };
    static Read readFile(const QString &path);
    void adopt(Read read, const QString &path);
    // Writes the store (parent folders created) atomically, whether it changed
    // or not, after any write in progress. False on failure.
    bool saveToFile(const QString &path, QString *error = nullptr);
    // Saves the store to `path` in the background when it changed since it was
    // loaded or last saved; nothing is written otherwise. While a write is in
    // progress, the save is made once that write is over (a later request
    // replaces an earlier waiting one). Answers whether a write was started or
    // is to follow. The end of each write is told by saveFinished.
    bool saveInBackground(const QString &path);
    // Waits for the write in progress, if any, and tells its end.
    void waitForBackgroundSave();
    bool isSavingInBackground() const { return m_writer != nullptr; }
    // Whether the store changed since it was loaded or last saved.
    bool hasUnsavedChanges() const { return m_loaded && *m_changes != m_savedChanges; }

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

signals:
    // A save to `path` ended; on failure `error` says why, and the changes
    // stay unsaved, for the next save to write.
    void saveFinished(const QString &path, bool ok, const QString &error);

private:
    struct Snapshot;
    struct Write;
    std::shared_ptr<Snapshot> snapshot() const;
    static bool writeSnapshot(const QString &path, const Snapshot &snapshot, QString *error);
    // Starts counting the changes of a new set of dictionaries; those filed
    // before are no longer counted.
    void resetChangeCounter();
    void countChange() { ++*m_changes; }
    void finishWrite(std::shared_ptr<Write> write);

    bool m_loaded = false;
    QHash<QString, QGPropertyDictionaryPtr> m_dictionaries;
    QGPropertyDictionary::ChangeCounter m_changes;
    // The count of changes that the file holds.
    quint64 m_savedChanges = 0;
    // The write in progress and the save to make after it.
    QThread *m_writer = nullptr;
    std::shared_ptr<Write> m_write;
    QString m_pendingSavePath;
};
