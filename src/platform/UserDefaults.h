#pragma once

#include <QDateTime>
#include <QHash>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QVariant>

#include <atomic>

// One defaults domain ("com.quenlo.cordwyn", "com.quenlo.cordwyndrive"), kept as
// an XML property list under $XDG_CONFIG_HOME/quenlo/. Registered defaults live
// in memory and answer for keys the file does not hold. Every write is saved at
// once; reads pick up changes another process saved to the same file.
//
// A damaged file is reported in `lastError()` and treated as empty; it is left
// alone until the program writes a key, and then kept beside the new file as
// "<file>.damaged", so nothing is lost.
class UserDefaults : public QObject {
    Q_OBJECT
public:
    static constexpr const char *ApplicationDomain = "com.quenlo.cordwyn";
    static constexpr const char *HelperDomain = "com.quenlo.cordwyndrive";

    // The program's own domain (set once at start with setStandardDomain).
    static UserDefaults &standard();
    static void setStandardDomain(const QString &domain);
    // Any domain by name; one instance per domain and process.
    static UserDefaults &forDomain(const QString &domain);
    // Forgets every instance and the standard domain; tests call it between cases.
    static void resetAll();

    QString domain() const { return m_domain; }
    QString filePath() const;

    void registerDefaults(const QVariantMap &defaults);

    QVariant objectForKey(const QString &key) const;
    bool boolForKey(const QString &key) const;
    qint64 integerForKey(const QString &key) const;
    double doubleForKey(const QString &key) const;
    QString stringForKey(const QString &key) const;
    QDateTime dateForKey(const QString &key) const;
    QVariantList arrayForKey(const QString &key) const;
    QVariantMap dictionaryForKey(const QString &key) const;
    // A value as boolForKey and stringForKey read a key's.
    static bool boolValue(const QVariant &value);
    static QString stringValue(const QVariant &value);
    // True when the file (not the registered defaults) holds the key.
    bool hasPersistentValue(const QString &key) const;

    // Writes `value` (an invalid QVariant removes the key) and saves the domain.
    bool setValue(const QString &key, const QVariant &value);
    bool removeObjectForKey(const QString &key) { return setValue(key, QVariant()); }
    // Re-reads the file now (reads do this by themselves when the file changed).
    void synchronize();

    QString lastError() const;
    // Counts the changes of what this domain answers (writes, registered
    // defaults, the file read again), so a caller can keep a value worked out
    // from the defaults until the count moves.
    quint64 generation() const { return m_generation.load(std::memory_order_acquire); }

signals:
    // A key's effective value was written by this process (or seen changed on disk).
    void changed(const QString &key);

private:
    explicit UserDefaults(const QString &domain);
    void reloadIfChanged() const;
    QVariant lookup(const QString &key) const;

    QString m_domain;
    mutable QRecursiveMutex m_mutex;
    QVariantMap m_registered;
    mutable QVariantMap m_persistent;
    // What the file was when last read: its modification time (ns), its
    // inode (a file written atomically is a new one) and its size (-1: none
    // was there; -2: read it again whatever it is).
    mutable qint64 m_fileStamp = 0;
    mutable quint64 m_fileInode = 0;
    mutable qint64 m_fileSize = -1;
    mutable QString m_lastError;
    // The file on disk could not be read: it is moved aside before the next write.
    mutable bool m_fileDamaged = false;
    mutable std::atomic<quint64> m_generation {0};
};
