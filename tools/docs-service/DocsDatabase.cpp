/*
 * Keeps the accounts, contacts, items, access rules, revisions and content bytes of a DocsStore in
 * one SQLite file, in a data directory that a lock file reserves for one process at a time. open()
 * takes the lock, opens the file and prepares its tables, after which load() can fill a store from
 * it. Writes belong between begin() and commit() or rollback(). writeItem() moves bytes from
 * memory into rows and notes their ids in the item itself, so forgetStoredCopies() must be told
 * afterwards how the transaction ended. Cached statements share the main connection, while load()
 * reads the items over separate read-only connections.
 */
#include "docs-service/DocsDatabase.h"

#include "docs-service/DocsContext.h"
#include "docs-service/DocsStore.h"

#include <QDir>
#include <QHash>
#include <QSet>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <unistd.h>

namespace {
constexpr int schemaVersion = 1;

// Runs at every open, so each statement has to tolerate what already exists. IF NOT EXISTS adds a
// missing table but does not alter one that is there, so a changed column needs a migration of its
// own. WITHOUT ROWID keeps rows in primary key order, which suits the range reads and the ordered
// walk in readItemRange(). The column order matters too: writeItem() inserts into items, acl and
// revisions without naming columns.
const char schema[] = R"(
CREATE TABLE IF NOT EXISTS meta(key TEXT PRIMARY KEY, value INTEGER NOT NULL) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS accounts(email TEXT PRIMARY KEY, name TEXT, password TEXT, quota INTEGER,
  upload_any INTEGER, limits TEXT) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS contacts(account TEXT NOT NULL, position INTEGER NOT NULL, id TEXT, full_name TEXT,
  email TEXT, organization TEXT, phone TEXT, address TEXT, website TEXT, birthday TEXT, updated INTEGER,
  photo BLOB, photo_type TEXT, photo_etag INTEGER, PRIMARY KEY(account, position)) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS items(account TEXT NOT NULL, rid TEXT NOT NULL, title TEXT, owner_name TEXT,
  owner_email TEXT, modified_by_name TEXT, modified_by_email TEXT, published INTEGER, updated INTEGER,
  edited INTEGER, last_viewed INTEGER, content_changed INTEGER, flags INTEGER, parents TEXT, filename TEXT,
  md5 TEXT, content_blob INTEGER, content_file TEXT, content_size INTEGER, content_mime TEXT, etag INTEGER,
  PRIMARY KEY(account, rid)) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS acl(account TEXT NOT NULL, rid TEXT NOT NULL, position INTEGER NOT NULL,
  scope_type TEXT, scope_value TEXT, role TEXT, etag INTEGER, PRIMARY KEY(account, rid, position)) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS revisions(account TEXT NOT NULL, rid TEXT NOT NULL, number INTEGER NOT NULL,
  edited INTEGER, author_name TEXT, author_email TEXT, blob INTEGER, file TEXT, size INTEGER, mime TEXT,
  PRIMARY KEY(account, rid, number)) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS blobs(id INTEGER PRIMARY KEY, account TEXT NOT NULL, rid TEXT NOT NULL, bytes BLOB);
CREATE INDEX IF NOT EXISTS blobs_owner ON blobs(account, rid);
)";

// Slots in m_statements. One value must stand for one SQL text, because statement() looks at the
// text only when the slot is still empty; DropAcl and DropRevisions are used by both writeItem()
// and deleteItem() with identical text. StatementCount stays last, as it sizes the vector.
enum Statement {
    Begin, Commit, Rollback, PutMeta, PutAccount, DropContacts, PutContact, PutItem, DropItem, DropAcl, PutAcl,
    DropRevisions, PutRevision, PutBlob, DropBlobs, GetBlob, DropUnusedBlobs, CountRevisions, StatementCount
};

// itemAt() reads these by position, from 0 for account to 20 for etag. The order is also that of
// the table and of ?1 to ?21 in writeItem(), so a column's index is its parameter number less one.
const char itemColumns[] =
    "account, rid, title, owner_name, owner_email, modified_by_name, modified_by_email, published, updated, edited, "
    "last_viewed, content_changed, flags, parents, filename, md5, content_blob, content_file, content_size, "
    "content_mime, etag";
// aclAt() and the walk in readItemRange() rely on these positions: account and rid must stay at 0
// and 1.
const char aclColumns[] = "account, rid, position, scope_type, scope_value, role, etag";
const char revisionColumns[] = "account, rid, number, edited, author_name, author_email, blob, file, size, mime";

// Bits of the items.flags column. They are stored on disk, so existing values must keep their
// meaning and a new flag takes the next free bit, 64. A starred item in the root is stored as 1 +
// 32 = 33.
enum Flag { Starred = 1, Hidden = 2, Trashed = 4, Viewed = 8, WritersCanInvite = 16, InRoot = 32 };

// Text columns read back share one copy of each repeated value (owners,
// kinds, roles, types), which keeps 100,000 items small in memory.
class Strings {
public:
    // Reads a column as UTF-8; SQL NULL gives a null QString. Pass `shared` for values that repeat
    // across rows, and leave it off for ones like titles, where the pool would only grow.
    QString text(sqlite3_stmt *st, int column, bool shared = false)
    {
        const auto *bytes = reinterpret_cast<const char *>(sqlite3_column_text(st, column));
        QString value = bytes ? QString::fromUtf8(bytes, sqlite3_column_bytes(st, column)) : QString();
        return shared ? this->shared(value) : value;
    }

    // QString is implicitly shared, so handing out the pooled value lets its holders point at one
    // character buffer. The reference count keeps that buffer alive after the pool is gone. The
    // pool has no locking, which is why each call of readItemRange() has a Strings of its own.
    QString shared(const QString &value)
    {
        if (value.isEmpty())
            return value;
        const auto found = m_pool.constFind(value);
        if (found != m_pool.constEnd())
            return *found;
        m_pool.insert(value);
        return value;
    }

private:
    QSet<QString> m_pool;
};

QDateTime dateAt(sqlite3_stmt *st, int column)
{
    // Without this test NULL would be read as 0 and become 1 January 1970 instead of an invalid
    // date.
    if (sqlite3_column_type(st, column) == SQLITE_NULL)
        return QDateTime();
    return QDateTime::fromMSecsSinceEpoch(sqlite3_column_int64(st, column), Qt::UTC);
}

void bindText(sqlite3_stmt *st, int index, const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    // SQLITE_TRANSIENT makes SQLite copy the bytes at once, which is necessary because `utf8` is
    // gone when this function returns.
    sqlite3_bind_text(st, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
}

// The key every item row starts with: account and resource ID as ?1 and ?2.
// The bytes outlive the statement's run, which clears its bindings.
void bindKey(sqlite3_stmt *st, const QByteArray &account, const QByteArray &rid)
{
    sqlite3_bind_text(st, 1, account.constData(), int(account.size()), SQLITE_STATIC);
    sqlite3_bind_text(st, 2, rid.constData(), int(rid.size()), SQLITE_STATIC);
}

void bindDate(sqlite3_stmt *st, int index, const QDateTime &date)
{
    // An invalid date is stored as NULL, the counterpart of the test in dateAt().
    if (date.isValid())
        sqlite3_bind_int64(st, index, date.toMSecsSinceEpoch());
    else
        sqlite3_bind_null(st, index);
}

// Runs a bound statement to its end and makes it ready for the next use.
bool run(sqlite3_stmt *st)
{
    // A single step completes a statement that returns no rows. SQLITE_ROW counts as failure here,
    // so a SELECT has to be stepped by its caller. The reset happens whatever the result, since a
    // statement that is still active cannot be bound again.
    const int rc = sqlite3_step(st);
    sqlite3_reset(st);
    sqlite3_clear_bindings(st);
    return rc == SQLITE_DONE;
}

// A statement for one use, finalized with the object, unlike the cached ones from statement().
// Copying is disabled because two copies would finalize the same handle.
class Query {
public:
    // Calls `row` for each row; false when the table could not be read to its end.
    template<typename Row>
    bool forEach(Row row) const
    {
        // The constructor reports nothing when preparing fails; it shows here, or through valid().
        if (!m_st)
            return false;
        int rc;
        // Rows are handed over as they arrive, so `row` may already have run for some of them when
        // an error ends the loop. Callers have to treat their partial result as unusable when this
        // returns false. Column pointers hold only during the call for their row.
        while ((rc = sqlite3_step(m_st)) == SQLITE_ROW)
            row(m_st);
        return rc == SQLITE_DONE;
    }

    Query(sqlite3 *db, const QByteArray &sql) { sqlite3_prepare_v2(db, sql.constData(), int(sql.size()), &m_st, nullptr); }
    ~Query() { sqlite3_finalize(m_st); }
    Query(const Query &) = delete;
    Query &operator=(const Query &) = delete;
    sqlite3_stmt *get() const { return m_st; }
    bool valid() const { return m_st != nullptr; }

private:
    sqlite3_stmt *m_st = nullptr;
};
} // namespace

// Takes ownership of the lock descriptor but opens nothing. A null statement means one not
// prepared yet.
DocsDatabase::DocsDatabase(const QString &dataDir, int lockDescriptor)
    : m_dataDir(dataDir), m_lock(lockDescriptor), m_statements(StatementCount, nullptr)
{
}

DocsDatabase::~DocsDatabase()
{
    // The order matters: sqlite3_close() refuses to close a connection that still has unfinalized
    // statements, and the lock goes last so that another process cannot enter while this one still
    // has the database open. Finalizing a null statement does nothing.
    for (sqlite3_stmt *st : m_statements)
        sqlite3_finalize(st);
    if (m_db)
        sqlite3_close(m_db);
    if (m_lock >= 0)
        ::close(m_lock);  // releases the directory
}

// Returns null with `error` set when the directory is held by another process, the file cannot be
// opened or its format is not accepted. The lock comes first, so the database file is not touched
// without it.
std::unique_ptr<DocsDatabase> DocsDatabase::open(const QString &dataDir, QString *error)
{
    const QByteArray lockPath = QFile::encodeName(dataDir + QStringLiteral("/lock"));
    // O_CLOEXEC keeps a program started by this process from inheriting the descriptor, which
    // would hold the lock on after this process ends. O_CREAT makes the file but not the
    // directory, which must already exist.
    const int fd = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        *error = QStringLiteral("cannot use %1: %2").arg(dataDir, QString::fromLocal8Bit(std::strerror(errno)));
        return nullptr;
    }
    // LOCK_NB makes a held lock fail at once with EWOULDBLOCK instead of waiting. The kernel drops
    // the lock when the descriptor closes, also after a crash, so a leftover lock file does not
    // block the next start.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Saved first because close() may overwrite errno.
        const int code = errno;
        ::close(fd);
        *error = code == EWOULDBLOCK
            ? QStringLiteral("%1 is in use by another cordwyn-docs-service").arg(dataDir)
            : QStringLiteral("cannot lock %1: %2").arg(dataDir, QString::fromLocal8Bit(std::strerror(code)));
        return nullptr;
    }
    // From here the object owns the descriptor, so the early returns below release the lock
    // through its destructor.
    std::unique_ptr<DocsDatabase> database(new DocsDatabase(dataDir, fd));
    const QByteArray path = QFile::encodeName(dataDir + QLatin1Char('/') + fileName());
    // SQLITE_OPEN_NOMUTEX leaves out the connection's own mutex: two threads must not use m_db at
    // the same time. A failed open usually still yields a handle, which lastError() reads and the
    // destructor closes.
    if (sqlite3_open_v2(path.constData(), &database->m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK) {
        *error = QStringLiteral("cannot open %1: %2").arg(QString::fromLocal8Bit(path), database->lastError());
        return nullptr;
    }
    if (!database->prepareSchema(error)) {
        *error = QStringLiteral("cannot use %1: %2").arg(QString::fromLocal8Bit(path), *error);
        return nullptr;
    }
    return database;
}

// Runs one or more statements given as text, such as the whole schema, and ignores any rows.
// `error` may be null when the caller can go on without the result, as with the cache size.
bool DocsDatabase::execute(const char *sql, QString *error)
{
    char *message = nullptr;
    if (sqlite3_exec(m_db, sql, nullptr, nullptr, &message) == SQLITE_OK)
        return true;
    if (error)
        *error = QString::fromUtf8(message ? message : "unknown error");
    // SQLite allocated the message, so its own function must free it; null is accepted.
    sqlite3_free(message);
    return false;
}

bool DocsDatabase::prepareSchema(QString *error)
{
    // A file that is not a database fails here, before anything is written to it.
    int found = -1;
    {
        // The inner block finalizes this query before the journal mode is changed below.
        const Query version(m_db, "PRAGMA user_version");
        // `found` stays -1 if no row arrives, so that case fails as well as a read error.
        if (!version.forEach([&found](sqlite3_stmt *st) { found = sqlite3_column_int(st, 0); }) || found < 0) {
            *error = lastError();
            return false;
        }
    }
    if (found > schemaVersion) {
        *error = QStringLiteral("it was written by a newer version of the service (format %1)").arg(found);
        return false;
    }
    // Waits up to 2000 ms for a lock held by another connection before giving up with a busy
    // error. Of the settings that follow, WAL lets readers work beside a writer, and FULL syncs
    // the log at each commit. The log limit is 4 MiB. The version number is written last, so a
    // file whose tables could not be made is not marked as finished.
    sqlite3_busy_timeout(m_db, 2000);
    // The log is cut back after a large transaction (an import, a sample) once it is checkpointed.
    if (!execute("PRAGMA journal_mode=WAL", error) || !execute("PRAGMA synchronous=FULL", error)
        || !execute("PRAGMA journal_size_limit=4194304", error)
        || !execute(schema, error) || !execute("PRAGMA user_version=1", error))
        return false;
    return true;
}

// SQLite keeps only the outcome of the latest call on the connection, so the text has to be
// fetched before another call replaces it.
QString DocsDatabase::lastError() const
{
    return QString::fromUtf8(sqlite3_errmsg(m_db));
}

// Prepares a statement on first use and returns the same one afterwards, ignoring `sql` from then
// on. A failed prepare leaves the slot null, so the next call tries again. The caller must leave
// the statement reset, as run() does.
sqlite3_stmt *DocsDatabase::statement(int which, const char *sql) const
{
    if (!m_statements[which])
        sqlite3_prepare_v3(m_db, sql, -1, SQLITE_PREPARE_PERSISTENT, &m_statements[which], nullptr);
    return m_statements[which];
}

// `items` is the number of items the caller expects to write; a large one widens the page cache
// until the transaction ends.
bool DocsDatabase::begin(QString *error, qsizetype items)
{
    // About 1 KiB of pages an item (its row, rules, revision and small
    // content), twice over for the index pages around them; at most 512 MiB.
    constexpr qsizetype kWideFrom = 2000;
    constexpr qint64 kMostKiB = 512 * 1024;
    if (items >= kWideFrom) {
        const qint64 kib = std::min<qint64>(kMostKiB, qint64(items) * 2);
        m_cacheWidened = execute(QByteArray("PRAGMA cache_size=-" + QByteArray::number(kib)).constData());
    }
    // IMMEDIATE takes the write lock now, so a competing writer shows up here and not halfway
    // through the changes.
    if (run(statement(Begin, "BEGIN IMMEDIATE")))
        return true;
    *error = lastError();
    restoreCache();
    return false;
}

// After a failed commit the transaction can still be open, so the cache stays wide and the caller
// is expected to call rollback(), which restores it.
bool DocsDatabase::commit(QString *error)
{
    const bool committed = run(statement(Commit, "COMMIT"));
    if (!committed)
        *error = lastError();
    else
        restoreCache();
    return committed;
}

void DocsDatabase::rollback()
{
    // SQLite ends the transaction by itself after some errors, such as a full disk. Autocommit is
    // then on again and a ROLLBACK would itself fail, so it is skipped; this also makes the call
    // harmless when no transaction was begun.
    if (sqlite3_get_autocommit(m_db) == 0)
        run(statement(Rollback, "ROLLBACK"));
    restoreCache();
}

void DocsDatabase::restoreCache()
{
    // The pages the large transaction cached go with the smaller size.
    if (std::exchange(m_cacheWidened, false))
        execute("PRAGMA cache_size=-2000");
}

// One statement writes both counters, so neither is stored without the other. The casts keep the
// bit pattern of values above the signed range, and load() casts back.
bool DocsDatabase::writeMeta(quint64 serial, quint64 keyCounter, QString *error)
{
    sqlite3_stmt *st = statement(PutMeta, "INSERT OR REPLACE INTO meta(key, value) VALUES('serial', ?1), ('keys', ?2)");
    sqlite3_bind_int64(st, 1, qint64(serial));
    sqlite3_bind_int64(st, 2, qint64(keyCounter));
    if (run(st))
        return true;
    *error = lastError();
    return false;
}

// Replaces the account's row and its whole contact list. The contacts are deleted and inserted
// again, with the list index as position, so removed ones disappear and the order survives. This
// takes several statements, so only a surrounding transaction keeps a failure from leaving half a
// list.
bool DocsDatabase::writeAccount(const DocsAccount &account, QString *error)
{
    QStringList limits;
    // Limits become one text, for example "document=1000;file=2000", which load() splits at ";"
    // and then at the first "=". A key must therefore contain neither character.
    for (auto it = account.maxUploadSizes.constBegin(); it != account.maxUploadSizes.constEnd(); ++it)
        limits.append(it.key() + QLatin1Char('=') + QString::number(it.value()));
    sqlite3_stmt *st = statement(PutAccount, "INSERT OR REPLACE INTO accounts(email, name, password, quota, upload_any, limits) "
                                             "VALUES(?1, ?2, ?3, ?4, ?5, ?6)");
    bindText(st, 1, account.email);
    bindText(st, 2, account.name);
    bindText(st, 3, account.password);
    sqlite3_bind_int64(st, 4, account.quotaBytesTotal);
    sqlite3_bind_int(st, 5, account.uploadAny ? 1 : 0);
    bindText(st, 6, limits.join(QLatin1Char(';')));
    bool ok = run(st);
    st = statement(DropContacts, "DELETE FROM contacts WHERE account = ?1");
    bindText(st, 1, account.email);
    ok = ok && run(st);
    for (int i = 0; ok && i < account.contacts.size(); ++i) {
        const DocsContact &c = account.contacts.at(i);
        st = statement(PutContact, "INSERT INTO contacts(account, position, id, full_name, email, organization, phone, "
                                   "address, website, birthday, updated, photo, photo_type, photo_etag) "
                                   "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14)");
        bindText(st, 1, account.email);
        sqlite3_bind_int(st, 2, i);
        bindText(st, 3, c.id);
        bindText(st, 4, c.fullName);
        bindText(st, 5, c.email);
        bindText(st, 6, c.organization);
        bindText(st, 7, c.phone);
        bindText(st, 8, c.address);
        bindText(st, 9, c.website);
        bindText(st, 10, c.birthday.toString(Qt::ISODate));
        bindDate(st, 11, c.updated);
        sqlite3_bind_blob64(st, 12, c.photo.constData(), sqlite3_uint64(c.photo.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 13, c.photoMimeType.constData(), int(c.photoMimeType.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int64(st, 14, qint64(c.photoEtagSerial));
        ok = run(st);
    }
    if (!ok)
        *error = lastError();
    return ok;
}

// Stores the item with its rules, revisions and in-memory bytes. The item is not const because its
// contents receive the ids of their new blob rows, and they do so before the transaction is
// committed.
bool DocsDatabase::writeItem(const QString &email, DocsItem &item, QString *error)
{
    const QByteArray account = email.toUtf8();
    const QByteArray rid = item.resourceId.toUtf8();
    const QString base = m_dataDir + QLatin1Char('/');
    // Paths inside the data directory lose that prefix, so the directory can be moved: with
    // /srv/docs as the directory, /srv/docs/content/a is stored as content/a. contentAt() puts the
    // prefix back.
    const auto relative = [&base](const QString &path) { return path.startsWith(base) ? path.mid(base.size()) : path; };
    // Bytes still in memory become a row of their own; an item and its
    // revisions often share one copy, which is stored once.
    QHash<const char *, qint64> stored;
    bool ok = true;
    // Gives a content its blob row unless it already has one, lives in a file or is empty. After a
    // failed insert the remaining contents are passed over.
    const auto settle = [&](DocsContent &content) {
        if (!ok || content.blobId != 0 || !content.filePath.isEmpty() || content.inlineBytes.isEmpty())
            return;
        // Implicitly shared byte arrays have the same data address, so the address identifies a
        // copy; equal bytes in separate buffers get separate rows. constData() is essential, as
        // data() would detach the array and change the address.
        const char *data = content.inlineBytes.constData();
        qint64 id = stored.value(data);
        if (id == 0) {
            sqlite3_stmt *st = statement(PutBlob, "INSERT INTO blobs(account, rid, bytes) VALUES(?1, ?2, ?3)");
            bindKey(st, account, rid);
            sqlite3_bind_blob64(st, 3, data, sqlite3_uint64(content.inlineBytes.size()), SQLITE_STATIC);
            ok = run(st);
            // SQLite chose the id, as the INSERT names none. It must be read before another insert
            // on this connection.
            id = sqlite3_last_insert_rowid(m_db);
            stored.insert(data, id);
        }
        content.blobId = id;
    };
    // Has to come before the item and revision rows, which store the ids assigned here.
    settle(item.content);
    for (DocsRevision &revision : item.revisions)
        settle(revision.content);
    if (!ok) {
        *error = lastError();
        return false;
    }

    sqlite3_stmt *st = statement(PutItem, "INSERT OR REPLACE INTO items VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, "
                                          "?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19, ?20, ?21)");
    bindKey(st, account, rid);
    bindText(st, 3, item.title);
    bindText(st, 4, item.ownerName);
    bindText(st, 5, item.ownerEmail);
    bindText(st, 6, item.modifiedByName);
    bindText(st, 7, item.modifiedByEmail);
    bindDate(st, 8, item.published);
    bindDate(st, 9, item.updated);
    bindDate(st, 10, item.edited);
    bindDate(st, 11, item.lastViewed);
    bindDate(st, 12, item.contentChanged);
    sqlite3_bind_int(st, 13, (item.starred ? Starred : 0) | (item.hidden ? Hidden : 0) | (item.trashed ? Trashed : 0)
                                 | (item.viewed ? Viewed : 0) | (item.writersCanInvite ? WritersCanInvite : 0)
                                 | (item.inRoot ? InRoot : 0));
    // A space separates the parents and itemAt() splits at it, so a parent ID must not contain
    // one.
    bindText(st, 14, item.parents.join(QLatin1Char(' ')));
    bindText(st, 15, item.filename);
    sqlite3_bind_text(st, 16, item.md5Hex.constData(), int(item.md5Hex.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int64(st, 17, item.content.blobId);
    bindText(st, 18, relative(item.content.filePath));
    sqlite3_bind_int64(st, 19, item.content.size);
    bindText(st, 20, item.content.mimeType);
    sqlite3_bind_int64(st, 21, qint64(item.etagSerial));
    ok = run(st);

    // Rules are rewritten in full. The index becomes the position, so their order is kept and a
    // shortened list leaves no old rows behind.
    st = statement(DropAcl, "DELETE FROM acl WHERE account = ?1 AND rid = ?2");
    bindKey(st, account, rid);
    ok = ok && run(st);
    for (int i = 0; ok && i < item.acl.size(); ++i) {
        const DocsAclRule &rule = item.acl.at(i);
        st = statement(PutAcl, "INSERT INTO acl VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7)");
        bindKey(st, account, rid);
        sqlite3_bind_int(st, 3, i);
        bindText(st, 4, rule.scopeType);
        bindText(st, 5, rule.scopeValue);
        bindText(st, 6, rule.role);
        sqlite3_bind_int64(st, 7, qint64(rule.etagSerial));
        ok = run(st);
    }

    // Revisions only ever grow at the end: the rows kept are left alone
    // unless they no longer match, so a change of an item with a long
    // history writes only what is new.
    st = statement(CountRevisions, "SELECT count(*), coalesce(max(number), 0) FROM revisions WHERE account = ?1 AND rid = ?2");
    bindKey(st, account, rid);
    qsizetype kept = 0;
    int lastStored = 0;
    // An aggregate query yields a row even when nothing matches, with 0 and 0 here, so anything
    // but a row is an error.
    if (ok && sqlite3_step(st) == SQLITE_ROW) {
        kept = sqlite3_column_int64(st, 0);
        lastStored = sqlite3_column_int(st, 1);
    } else {
        ok = false;
    }
    sqlite3_reset(st);
    sqlite3_clear_bindings(st);
    // Compares only the count and the last number. With 1, 2, 3 stored and 1 to 5 in the item,
    // kept is 3 and the third number matches, so only 4 and 5 are written. If 2 was removed,
    // leaving 1, 3, 4, 5, the third is 4 and not 3, so all are rewritten. A stored revision edited
    // in place goes unnoticed. Testing the size first keeps at(kept - 1) in range.
    if (ok && (kept > item.revisions.size() || (kept > 0 && item.revisions.at(kept - 1).number != lastStored))) {
        st = statement(DropRevisions, "DELETE FROM revisions WHERE account = ?1 AND rid = ?2");
        bindKey(st, account, rid);
        ok = run(st);
        kept = 0;
    }
    // sliced() requires a start within the list. The minimum guarantees that even after an error,
    // when `kept` may exceed the list's size.
    for (const DocsRevision &revision : item.revisions.sliced(std::min(kept, item.revisions.size()))) {
        if (!ok)
            break;
        st = statement(PutRevision, "INSERT OR REPLACE INTO revisions VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)");
        bindKey(st, account, rid);
        sqlite3_bind_int(st, 3, revision.number);
        bindDate(st, 4, revision.edited);
        bindText(st, 5, revision.authorName);
        bindText(st, 6, revision.authorEmail);
        sqlite3_bind_int64(st, 7, revision.content.blobId);
        bindText(st, 8, relative(revision.content.filePath));
        sqlite3_bind_int64(st, 9, revision.content.size);
        bindText(st, 10, revision.content.mimeType);
        ok = run(st);
    }
    // A content no longer the item's nor any revision's (a replaced first
    // content that had no revision) goes.
    st = statement(DropUnusedBlobs, "DELETE FROM blobs WHERE account = ?1 AND rid = ?2 AND id <> ?3 "
                                    "AND id NOT IN (SELECT blob FROM revisions WHERE account = ?1 AND rid = ?2)");
    // Must run after the revisions are written: the subquery looks for blobs they use, and would
    // otherwise miss those of new revisions. Contents without a blob store 0 and not NULL, which
    // matters because a NULL in the list would make NOT IN match nothing.
    bindKey(st, account, rid);
    sqlite3_bind_int64(st, 3, item.content.blobId);
    ok = ok && run(st);
    if (!ok) {
        *error = lastError();
        return false;
    }
    return true;
}

// Call it once the transaction that wrote the item has ended. A content with both a blob id and
// bytes in memory is one writeItem() has just stored. After a commit the bytes are dropped and can
// be fetched with readBlob(); after a rollback the id is cleared, so the next write stores them
// again.
void DocsDatabase::forgetStoredCopies(DocsItem &item, bool committed)
{
    const auto settle = [committed](DocsContent &content) {
        if (content.blobId == 0 || content.inlineBytes.isEmpty())
            return;
        if (committed)
            content.inlineBytes = QByteArray();
        else
            content.blobId = 0;  // its row went with the transaction
    };
    settle(item.content);
    for (DocsRevision &revision : item.revisions)
        settle(revision.content);
}

// The tables have no foreign keys, so rows are removed from each in turn. An item that does not
// exist is no error, as a DELETE without matches still succeeds. Content files on disk are left
// alone.
bool DocsDatabase::deleteItem(const QString &email, const QString &resourceId, QString *error)
{
    const QByteArray account = email.toUtf8();
    const QByteArray rid = resourceId.toUtf8();
    bool ok = true;
    for (const auto &[which, sql] : {std::pair{DropItem, "DELETE FROM items WHERE account = ?1 AND rid = ?2"},
                                     std::pair{DropAcl, "DELETE FROM acl WHERE account = ?1 AND rid = ?2"},
                                     std::pair{DropRevisions, "DELETE FROM revisions WHERE account = ?1 AND rid = ?2"},
                                     std::pair{DropBlobs, "DELETE FROM blobs WHERE account = ?1 AND rid = ?2"}}) {
        sqlite3_stmt *st = statement(which, sql);
        bindKey(st, account, rid);
        ok = ok && run(st);
    }
    if (!ok)
        *error = lastError();
    return ok;
}

// Returns at most `limit` bytes from the start of a blob, or the whole of it when `limit` is
// negative. An empty result can mean an empty blob, an unknown id or a failed read.
QByteArray DocsDatabase::readBlob(qint64 id, qint64 limit) const
{
    // substr() counts bytes for a blob and starts at 1, so a limit of 100 returns bytes 1 to 100.
    sqlite3_stmt *st = statement(GetBlob, "SELECT substr(bytes, 1, ?2) FROM blobs WHERE id = ?1");
    sqlite3_bind_int64(st, 1, id);
    sqlite3_bind_int64(st, 2, limit < 0 ? std::numeric_limits<int>::max() : limit);
    QByteArray bytes;
    // The bytes are copied here because the column pointer is no longer valid after the reset
    // below.
    if (sqlite3_step(st) == SQLITE_ROW)
        bytes = QByteArray(static_cast<const char *>(sqlite3_column_blob(st, 0)), sqlite3_column_bytes(st, 0));
    sqlite3_reset(st);
    sqlite3_clear_bindings(st);
    return bytes;
}

namespace {
// Content of a row: a stored copy, or a file of ours inside the data directory.
DocsContent contentAt(sqlite3_stmt *st, int blob, int file, int size, int mime, const QString &dataDir,
                      Strings &strings)
{
    // The column numbers are parameters because items and revisions hold the same four fields at
    // different places: 16 to 19 and 6 to 9.
    DocsContent content;
    content.blobId = sqlite3_column_int64(st, blob);
    const QString relative = strings.text(st, file);
    if (!relative.isEmpty()) {
        // cleanPath() resolves ".." before the prefix is tested. A stored "content/../lock"
        // becomes the lock file's path, fails the test and leaves filePath empty, while size and
        // type are still filled in.
        const QString path = QDir::cleanPath(dataDir + QLatin1Char('/') + relative);
        if (path.startsWith(dataDir + QStringLiteral("/content/")))
            content.filePath = path;
    }
    content.size = sqlite3_column_int64(st, size);
    content.mimeType = strings.text(st, mime, true);
    return content;
}

// Builds an item from a row selected with itemColumns. Rules and revisions are in other tables and
// are appended by the caller.
std::unique_ptr<DocsItem> itemAt(sqlite3_stmt *st, const QString &dataDir, Strings &strings)
{
    auto item = std::make_unique<DocsItem>();
    item->resourceId = strings.text(st, 1);
    // Kind and key are not stored separately: "document:abc" gives "document" and "abc". Only the
    // kind goes through the pool, since keys rarely repeat.
    const qsizetype colon = item->resourceId.indexOf(QLatin1Char(':'));
    item->kind = strings.shared(item->resourceId.left(colon));
    item->key = item->resourceId.mid(colon + 1);
    item->title = strings.text(st, 2);
    item->ownerName = strings.text(st, 3, true);
    item->ownerEmail = strings.text(st, 4, true);
    item->modifiedByName = strings.text(st, 5, true);
    item->modifiedByEmail = strings.text(st, 6, true);
    item->published = dateAt(st, 7);
    item->updated = dateAt(st, 8);
    item->edited = dateAt(st, 9);
    item->lastViewed = dateAt(st, 10);
    item->contentChanged = dateAt(st, 11);
    const int flags = sqlite3_column_int(st, 12);
    item->starred = flags & Starred;
    item->hidden = flags & Hidden;
    item->trashed = flags & Trashed;
    item->viewed = flags & Viewed;
    item->writersCanInvite = flags & WritersCanInvite;
    item->inRoot = flags & InRoot;
    const QString parents = strings.text(st, 13);
    if (!parents.isEmpty())
        item->parents = parents.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    item->filename = strings.text(st, 14);
    item->md5Hex = QByteArray(reinterpret_cast<const char *>(sqlite3_column_text(st, 15)), sqlite3_column_bytes(st, 15));
    item->content = contentAt(st, 16, 17, 18, 19, dataDir, strings);
    item->etagSerial = quint64(sqlite3_column_int64(st, 20));
    return item;
}

// The values are passed by position, so they must follow the order of the fields in DocsAclRule;
// swapping two texts would still compile.
DocsAclRule aclAt(sqlite3_stmt *st, Strings &strings)
{
    return DocsAclRule{strings.text(st, 3, true), strings.text(st, 4, true), strings.text(st, 5, true),
                       quint64(sqlite3_column_int64(st, 6))};
}

DocsRevision revisionAt(sqlite3_stmt *st, const QString &dataDir, Strings &strings)
{
    DocsRevision revision;
    revision.number = sqlite3_column_int(st, 2);
    revision.edited = dateAt(st, 3);
    revision.authorName = strings.text(st, 4, true);
    revision.authorEmail = strings.text(st, 5, true);
    revision.content = contentAt(st, 6, 7, 8, 9, dataDir, strings);
    return revision;
}

// Items whose key (account, resource ID) lies in [from, to); an empty bound is open.
struct ItemRange {
    // A null account marks an open bound. Neighbouring ranges share their boundary key, which
    // belongs to the later one, so no item falls between them.
    std::pair<QByteArray, QByteArray> from;
    std::pair<QByteArray, QByteArray> to;
    std::vector<std::pair<QString, std::unique_ptr<DocsItem>>> items;  // account, item
    // Not empty when reading failed. A reader thread has no return value to report with, so load()
    // checks this after joining.
    QString error;
};

// Reads a range's items and then attaches their rules and revisions, over a connection of its own
// so that several can run at once. It writes only to `range`, which no other thread may touch
// meanwhile. After an error the items already collected may be incomplete.
void readItemRange(const QByteArray &path, const QString &dataDir, ItemRange &range)
{
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
        // A failed open can still return a handle, needed for the message and then to be closed.
        range.error = QString::fromUtf8(sqlite3_errmsg(db));
        sqlite3_close(db);
        return;
    }
    const bool fromStart = range.from.first.isNull();
    const bool toEnd = range.to.first.isNull();
    QByteArray where;
    if (!fromStart)
        where += " WHERE (account, rid) >= (?1, ?2)";
    if (!toEnd)
        where += (fromStart ? " WHERE" : " AND") + QByteArray(" (account, rid) < (?3, ?4)");
    // The three tables share one WHERE clause and one key order. A middle range reads "(account,
    // rid) >= (?1, ?2) AND (account, rid) < (?3, ?4)", which compares the account first and the ID
    // second, so a boundary may lie inside an account.
    const auto query = [&](const char *columns, const char *table, const char *order) {
        auto prepared = std::make_unique<Query>(db, QByteArray("SELECT ") + columns + " FROM " + table + where + " ORDER BY " + order);
        if (prepared->valid()) {
            // All four are bound whichever bounds are open; one the clause does not use has no
            // effect. SQLITE_STATIC is enough because `range` outlives the query.
            sqlite3_bind_text(prepared->get(), 1, range.from.first.constData(), int(range.from.first.size()), SQLITE_STATIC);
            sqlite3_bind_text(prepared->get(), 2, range.from.second.constData(), int(range.from.second.size()), SQLITE_STATIC);
            sqlite3_bind_text(prepared->get(), 3, range.to.first.constData(), int(range.to.first.size()), SQLITE_STATIC);
            sqlite3_bind_text(prepared->get(), 4, range.to.second.constData(), int(range.to.second.size()), SQLITE_STATIC);
        }
        return prepared;
    };
    Strings strings;
    bool read = query(itemColumns, "items", "account, rid")->forEach([&](sqlite3_stmt *st) {
        QString email = strings.text(st, 0, true);
        std::unique_ptr<DocsItem> item = itemAt(st, dataDir, strings);
        // A row with a malformed ID is left out. Its rules and revisions then find no item below
        // and are skipped too.
        if (DocsContext::isResourceId(item->resourceId))
            range.items.emplace_back(std::move(email), std::move(item));
    });
    // The rows of the other two tables come in the same order, so each finds
    // its item by walking along the items rather than looking it up.
    size_t at = 0;
    QHash<QPair<QString, QString>, DocsItem *> byKey;
    const auto itemOf = [&](sqlite3_stmt *st) -> DocsItem * {
        const auto column = [st](int i) {
            // Views into SQLite's own buffer spare two string allocations per row, and hold only
            // until the next step.
            return QUtf8StringView(reinterpret_cast<const char *>(sqlite3_column_text(st, i)), sqlite3_column_bytes(st, i));
        };
        const auto order = [&](size_t i) {
            const int byAccount = QAnyStringView::compare(range.items[i].first, column(0));
            return byAccount != 0 ? byAccount
                                  : QAnyStringView::compare(range.items[i].second->resourceId, column(1));
        };
        // `at` only moves forward, so a pass costs about items plus rows. With items A, B, C and
        // rules for A, A, C it stays on A for two rows, then passes B to reach C. It is not
        // advanced on a match, because the next row may belong to the same item.
        while (at < range.items.size() && order(at) < 0)
            ++at;
        if (at < range.items.size() && order(at) == 0)
            return range.items[at].second.get();
        // Out of step (a row without its item, or text the two orders sort
        // apart): looked up instead.
        if (byKey.isEmpty())
            for (const auto &[email, item] : range.items)
                byKey.insert({email, item->resourceId}, item.get());
        // Gives null for a row without an item, which both callers skip.
        return byKey.value({column(0).toString(), column(1).toString()});
    };
    read = read && query(aclColumns, "acl", "account, rid, position")->forEach([&](sqlite3_stmt *st) {
        if (DocsItem *item = itemOf(st))
            item->acl.append(aclAt(st, strings));
    });
    // Revisions start again from the lowest key, so the walk does too.
    at = 0;
    read = read && query(revisionColumns, "revisions", "account, rid, number")->forEach([&](sqlite3_stmt *st) {
        if (DocsItem *item = itemOf(st))
            item->revisions.append(revisionAt(st, dataDir, strings));
    });
    // `read &&` stops further queries after a failure, so the message still belongs to the one
    // that failed.
    if (!read)
        range.error = QString::fromUtf8(sqlite3_errmsg(db));
    sqlite3_close(db);
}
} // namespace

// Fills the store in order of dependence: counters, accounts, then the contacts and items that are
// attached to them. When it returns false the store may be partly filled and should not be used.
bool DocsDatabase::load(DocsStore &store, QString *error)
{
    Strings strings;
    const Query meta(m_db, "SELECT key, value FROM meta");
    const bool metaRead = meta.forEach([&](sqlite3_stmt *st) {
        const QString key = strings.text(st, 0);
        const quint64 value = quint64(sqlite3_column_int64(st, 1));
        if (key == QLatin1String("serial"))
            store.raiseSerial(value);
        else if (key == QLatin1String("keys"))
            store.raiseKeyCounter(value);
    });
    const Query accounts(m_db, "SELECT email, name, password, quota, upload_any, limits FROM accounts");
    const bool accountsRead = metaRead && accounts.forEach([&](sqlite3_stmt *st) {
        DocsAccount *account = store.addAccount(strings.text(st, 0), strings.text(st, 2));
        account->name = strings.text(st, 1);
        account->quotaBytesTotal = sqlite3_column_int64(st, 3);
        account->uploadAny = sqlite3_column_int(st, 4) != 0;
        for (const QString &limit : strings.text(st, 5).split(QLatin1Char(';'), Qt::SkipEmptyParts))
            account->maxUploadSizes.insert(limit.section(QLatin1Char('='), 0, 0), limit.section(QLatin1Char('='), 1).toLongLong());
    });
    const Query contacts(m_db, "SELECT account, position, id, full_name, email, organization, phone, address, website, "
                               "birthday, updated, photo, photo_type, photo_etag FROM contacts ORDER BY account, position");
    const bool contactsRead = accountsRead && contacts.forEach([&](sqlite3_stmt *st) {
        // A contact whose account has no row is skipped.
        DocsAccount *account = store.account(strings.text(st, 0));
        if (!account)
            return;
        DocsContact contact;
        contact.id = strings.text(st, 2);
        contact.fullName = strings.text(st, 3);
        contact.email = strings.text(st, 4);
        contact.organization = strings.text(st, 5);
        contact.phone = strings.text(st, 6);
        contact.address = strings.text(st, 7);
        contact.website = strings.text(st, 8);
        contact.birthday = QDate::fromString(strings.text(st, 9), Qt::ISODate);
        contact.updated = dateAt(st, 10);
        contact.photo = QByteArray(static_cast<const char *>(sqlite3_column_blob(st, 11)), sqlite3_column_bytes(st, 11));
        contact.photoMimeType = strings.text(st, 12).toLatin1();
        contact.photoEtagSerial = quint64(sqlite3_column_int64(st, 13));
        account->contacts.append(contact);
    });
    if (!contactsRead) {
        *error = QStringLiteral("cannot read %1: %2").arg(fileName(), lastError());
        return false;
    }

    // Items are read in ranges of the key, each on a thread and a connection
    // of its own: building 100,000 items is mostly allocating, and that goes
    // faster side by side.
    int count = 0;
    const Query counted(m_db, "SELECT count(*) FROM items");
    // If counting fails, `count` stays 0 and a single range covers everything, so a real read
    // error is reported by that range.
    counted.forEach([&count](sqlite3_stmt *st) { count = sqlite3_column_int(st, 0); });
    // hardware_concurrency() may return 0 when unknown; the clamp turns that into one reader and
    // allows at most four.
    const int parts = count < 20000 ? 1 : int(std::clamp(std::thread::hardware_concurrency(), 1u, 4u));
    std::vector<ItemRange> ranges(static_cast<size_t>(parts));
    for (int i = 1; i < parts; ++i) {
        const Query boundary(m_db, "SELECT account, rid FROM items ORDER BY account, rid LIMIT 1 OFFSET ?1");
        // 100,000 items in four parts give boundaries at offsets 25,000, 50,000 and 75,000. The
        // division rounds down, and the last range, open at its end, takes the remainder.
        sqlite3_bind_int(boundary.get(), 1, count / parts * i);
        boundary.forEach([&](sqlite3_stmt *st) {
            const QByteArray account(reinterpret_cast<const char *>(sqlite3_column_text(st, 0)), sqlite3_column_bytes(st, 0));
            const QByteArray rid(reinterpret_cast<const char *>(sqlite3_column_text(st, 1)), sqlite3_column_bytes(st, 1));
            ranges[size_t(i - 1)].to = {account, rid};
            ranges[size_t(i)].from = {account, rid};
        });
    }
    const QByteArray path = QFile::encodeName(m_dataDir + QLatin1Char('/') + fileName());
    std::vector<std::thread> readers;
    // The first range is read on the calling thread, so a small store starts no thread. `i` is
    // captured by value because the loop changes it, while `ranges` keeps its size so that the
    // references stay valid.
    for (size_t i = 1; i < ranges.size(); ++i)
        readers.emplace_back([&, i] { readItemRange(path, m_dataDir, ranges[i]); });
    readItemRange(path, m_dataDir, ranges[0]);
    // Every reader is joined before any range is inspected, so returning early below cannot
    // destroy a running thread.
    for (std::thread &reader : readers)
        reader.join();

    DocsAccount *account = nullptr;
    for (ItemRange &range : ranges) {
        if (!range.error.isEmpty()) {
            *error = QStringLiteral("cannot read %1: %2").arg(fileName(), range.error);
            return false;
        }
        for (auto &[email, item] : range.items) {
            // Items arrive sorted by account, so the account is looked up again only when the
            // email changes.
            if (!account || account->email != email)
                account = store.account(email);
            // Items of an unknown account are dropped. The second test keeps the first copy if two
            // ranges deliver the same item, which can happen when a boundary query returned no row
            // and left the bounds open.
            if (account && !account->item(item->resourceId))
                account->insert(std::move(item));
        }
    }
    return true;
}

// Reads one item afresh from the file. A null result with `readable` true means there is no such
// item; with false, that reading failed.
std::unique_ptr<DocsItem> DocsDatabase::readItem(const QString &email, const QString &resourceId, bool *readable)
{
    Strings strings;
    const QByteArray account = email.toUtf8();
    const QByteArray rid = resourceId.toUtf8();
    const auto bound = [&](const QByteArray &sql) {
        auto query = std::make_unique<Query>(m_db, sql);
        // The key bytes are bound without a copy, so `account` and `rid` have to outlive each
        // query made here.
        bindKey(query->get(), account, rid);
        return query;
    };
    std::unique_ptr<DocsItem> item;
    *readable = bound(QByteArray("SELECT ") + itemColumns + " FROM items WHERE account = ?1 AND rid = ?2")->forEach([&](sqlite3_stmt *st) {
        item = itemAt(st, m_dataDir, strings);
    });
    if (!item || !*readable)
        return nullptr;
    *readable = bound(QByteArray("SELECT ") + aclColumns + " FROM acl WHERE account = ?1 AND rid = ?2 ORDER BY position")
                    ->forEach([&](sqlite3_stmt *st) { item->acl.append(aclAt(st, strings)); })
        && bound(QByteArray("SELECT ") + revisionColumns + " FROM revisions WHERE account = ?1 AND rid = ?2 ORDER BY number")
               ->forEach([&](sqlite3_stmt *st) { item->revisions.append(revisionAt(st, m_dataDir, strings)); });
    // An item whose rules or revisions could not be read in full is discarded, so a caller does
    // not get one with part of its history.
    return *readable ? std::move(item) : nullptr;
}
