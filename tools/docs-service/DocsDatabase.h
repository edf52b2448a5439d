#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class DocsAccount;
class DocsStore;
struct DocsItem;
struct sqlite3;
struct sqlite3_stmt;

// The durable copy of a store under its data directory: one SQLite database
// ("docs.sqlite3", write-ahead log, every commit flushed to disk) holding the
// accounts, their items with ACLs and revisions, small contents, and the
// counters ETags and keys come from. Large contents are files under
// "content/", referenced from the rows. The directory is locked for as long
// as the database is open, so two services never share one.
class DocsDatabase {
public:
    ~DocsDatabase();
    DocsDatabase(const DocsDatabase &) = delete;
    DocsDatabase &operator=(const DocsDatabase &) = delete;

    // Locks `dataDir` and opens (or creates) its database. Null with `error`
    // set when another service holds the directory or the database is unusable.
    static std::unique_ptr<DocsDatabase> open(const QString &dataDir, QString *error);

    static QString fileName() { return QStringLiteral("docs.sqlite3"); }

    // Fills an empty store with everything saved.
    bool load(DocsStore &store, QString *error);

    // Starts a transaction that will write about `items` items. A large one
    // (a sample, an import) gets a page cache that holds all it writes, so
    // its pages are not spilled to the log and read back again and again;
    // the cache goes back to its usual size when the transaction ends.
    bool begin(QString *error, qsizetype items = 0);
    bool commit(QString *error);
    void rollback();

    bool writeMeta(quint64 serial, quint64 keyCounter, QString *error);
    bool writeAccount(const DocsAccount &account, QString *error);
    // Saves the item as it is now. Contents still held in memory go to the
    // database too, and `item` refers to them there (see `forgetStoredCopies`).
    bool writeItem(const QString &email, DocsItem &item, QString *error);
    // Once the transaction that stored them is committed: the item's contents
    // held in the database are dropped from memory. When it is not, they
    // refer to nothing again (`forgetStoredCopies(item, false)`).
    static void forgetStoredCopies(DocsItem &item, bool committed);
    // Removes an item's rows (its content files are the store's to remove).
    bool deleteItem(const QString &email, const QString &resourceId, QString *error);
    // The item as last committed, or null: `readable` tells a missing row
    // from a database that could not be read.
    std::unique_ptr<DocsItem> readItem(const QString &email, const QString &resourceId, bool *readable);
    // At most `limit` bytes of a stored content (-1: all).
    QByteArray readBlob(qint64 id, qint64 limit) const;

    // Runs a statement of our own (tests use it to stand in for a full disk).
    bool execute(const char *sql, QString *error = nullptr);

private:
    void restoreCache();
    DocsDatabase(const QString &dataDir, int lockDescriptor);
    bool prepareSchema(QString *error);
    sqlite3_stmt *statement(int which, const char *sql) const;
    QString lastError() const;

    QString m_dataDir;
    int m_lock = -1;
    bool m_cacheWidened = false;
    sqlite3 *m_db = nullptr;
    mutable std::vector<sqlite3_stmt *> m_statements;  // prepared on first use, one per kind
};
