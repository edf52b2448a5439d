/*
 * Keeps the accounts in memory and collects what changes in them until `commit` writes it as one
 * transaction. The change callback set by `watch` fills the set of changed items, while content
 * methods note the files they create and the files to drop. A successful commit ends in `settle`,
 * which deletes the dropped files; a failed one ends in `undoUncommitted`, which reads the
 * committed items back and deletes the created files. `open` must come before changes that are
 * meant to last, since without a database `commit` only settles. Tokens stay in memory and are no
 * part of a commit.
 */
#include "docs-service/DocsStore.h"

#include "docs-service/DocsDatabase.h"
#include "docs-service/DocsPersistence.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <fcntl.h>
#include <unistd.h>

namespace {
// The limit is inclusive: 262,144 bytes stay inline, 262,145 go to a file.
constexpr qint64 inlineLimit = 256 * 1024;
// Exactly 64 characters, so any six bits are a valid index and each character is equally likely.
const char keyAlphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-";

// Flushes a file's bytes to disk.
bool syncFile(const QString &path)
{
    // ReadWrite keeps the bytes already in the file; WriteOnly alone would truncate it.
    QFile file(path);
    return file.open(QIODevice::ReadWrite) && ::fsync(file.handle()) == 0;
}

// Flushes a directory's entries (a file renamed or linked into it) to disk.
bool syncDirectory(const QString &path)
{
    // QFile does not open directories, so the descriptor comes from the system call and must be
    // closed by hand.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
}
} // namespace

// The cleaned path is the base of every content path made here; `open` compares cleaned paths when
// it looks for unused files.
DocsStore::DocsStore(const QString &dataDir) : m_dataDir(QDir::cleanPath(dataDir))
{
    QDir().mkpath(m_dataDir + QStringLiteral("/content"));
}

// Defined here because the header only declares DocsDatabase, and destroying the unique_ptr needs
// the complete type.
DocsStore::~DocsStore() = default;

// Loads first and attaches the database only once loading has succeeded, so a failed load leaves
// `m_database` null. A second call after success returns true at once.
bool DocsStore::open(QString *error)
{
    if (m_database)
        return true;
    std::unique_ptr<DocsDatabase> database = DocsDatabase::open(m_dataDir, error);
    if (!database)
        return false;
    // Items being loaded are already on disk; recording them as changes would write them all again
    // at the next commit.
    m_quiet = true;
    const bool loaded = database->load(*this, error);
    m_quiet = false;
    if (!loaded)
        return false;
    m_database = std::move(database);
    // Accounts of earlier versions, kept in one JSON file, come in once.
    if (QFile::exists(DocsPersistence::filePath(*this))) {
        QString importError;
        const bool imported = DocsPersistence::load(*this, &importError);
        if (!imported)
            qWarning("cordwyn-docs-service: %s", qPrintable(importError));
        // Loaded items were not recorded as changes, so each account and item is marked by hand
        // for the commit below to write it.
        for (DocsAccount *account : accounts()) {
            accountChanged(account->email);
            for (const DocsItem *item : account->items())
                m_changedItems[account->email].insert(item->resourceId);
        }
        if (!commit(error))
            return false;
        // Renamed only after the commit: if the service stops before this, the old file is still
        // found and imported at the next start.
        if (imported)
            QFile::rename(DocsPersistence::filePath(*this), DocsPersistence::filePath(*this) + QStringLiteral(".imported"));
    }
    // Ours alone now: upload sessions never outlive a service, and a content
    // file no item refers to belongs to a change that was never committed.
    QDir(m_dataDir + QStringLiteral("/uploads")).removeRecursively();
    // Older revisions count as well as current content, since each may have its own file. Inline
    // content adds just an empty path, which matches no file.
    QSet<QString> referenced;
    for (const DocsAccount *account : accounts()) {
        for (const DocsItem *item : account->items()) {
            referenced.insert(QDir::cleanPath(item->content.filePath));
            for (const DocsRevision &revision : item->revisions)
                referenced.insert(QDir::cleanPath(revision.content.filePath));
        }
    }
    // Hidden files are included so that `.part-` files left by an interrupted `writeDurably` are
    // swept too.
    QDirIterator files(m_dataDir + QStringLiteral("/content"), QDir::Files | QDir::Hidden);
    while (files.hasNext()) {
        const QString path = QDir::cleanPath(files.next());
        if (!referenced.contains(path))
            QFile::remove(path);
    }
    return true;
}

void DocsStore::watch(DocsAccount &account)
{
    // Captured by value: the callback outlives this call and uses the address as the key into the
    // changed items.
    const QString email = account.email;
    account.onItemChanged = [this, email](const QString &resourceId) {
        if (!m_quiet)
            m_changedItems[email].insert(resourceId);
    };
}

// Writes accounts first, then items, then the counters; the first failure stops the loops and
// leads to rollback and undo. Without a database there is nothing to write, so the changes simply
// count as kept.
bool DocsStore::commit(QString *error)
{
    if (!m_database) {
        settle();
        return true;
    }
    if (!hasChangedItems() && m_changedAccounts.isEmpty())
        return true;
    std::vector<std::pair<QString, QString>> written;  // account, resource ID
    qsizetype changedCount = 0;
    for (const QSet<QString> &changed : std::as_const(m_changedItems))
        changedCount += changed.size();
    written.reserve(size_t(changedCount));
    bool ok = m_database->begin(error, changedCount);
    for (auto it = m_changedAccounts.cbegin(); ok && it != m_changedAccounts.cend(); ++it)
        if (const DocsAccount *changed = account(*it))
            ok = m_database->writeAccount(*changed, error);
    for (auto it = m_changedItems.cbegin(); ok && it != m_changedItems.cend(); ++it) {
        DocsAccount *owner = account(it.key());
        for (const QString &resourceId : it.value()) {
            // An ID recorded as changed but no longer in the account, or whose account is gone,
            // means the item was removed: its row is deleted.
            if (DocsItem *item = owner ? owner->item(resourceId) : nullptr) {
                ok = m_database->writeItem(it.key(), *item, error);
                written.emplace_back(it.key(), resourceId);
            } else
                ok = m_database->deleteItem(it.key(), resourceId, error);
            if (!ok)
                break;
        }
    }
    // The counters go into the same transaction as the items that used them, so the two cannot
    // disagree on disk.
    ok = ok && m_database->writeMeta(m_serial, m_keyCounter, error) && m_database->commit(error);
    // Copies in memory of what the database now holds go once it holds them
    // for good; if it does not, nothing may refer to its rows.
    for (const auto &[email, resourceId] : written)
        if (DocsItem *item = account(email)->item(resourceId))
            DocsDatabase::forgetStoredCopies(*item, ok);
    if (!ok) {
        // Rolled back first, because the undo reads rows and must see the last committed state,
        // not the half-written one.
        m_database->rollback();
        undoUncommitted();
        return false;
    }
    settle();
    return true;
}

void DocsStore::settle()
{
    // Only now that nothing refers to them do the files of removed items go.
    for (const QString &path : std::as_const(m_doomedFiles))
        QFile::remove(path);
    m_doomedFiles.clear();
    // Forgetting the new files here is what keeps a later undo from deleting content that is now
    // committed.
    m_newFiles.clear();
    m_changedItems.clear();
    m_changedAccounts.clear();
    m_undoActions.clear();
}

void DocsStore::undoUncommitted()
{
    m_quiet = true;
    for (auto it = m_changedItems.cbegin(); it != m_changedItems.cend(); ++it) {
        DocsAccount *owner = account(it.key());
        if (!owner)
            continue;
        // Items the failed change created go first, then the others take back
        // what was committed (their parents included).
        std::vector<std::unique_ptr<DocsItem>> saved;
        // Each changed ID has three outcomes: a committed row is kept for restoring, no row means
        // the item is new and is removed, and a failed read leaves the item alone. If a failed
        // change made a folder and moved a document into it, the folder goes in this loop and the
        // document gets its old parents in the next.
        for (const QString &resourceId : it.value()) {
            bool readable = true;
            std::unique_ptr<DocsItem> committed = m_database->readItem(it.key(), resourceId, &readable);
            if (committed)
                saved.push_back(std::move(committed));
            else if (readable)
                owner->remove(resourceId);
            else
                qWarning("cordwyn-docs-service: could not read back %s: it stays as it is in memory", qPrintable(resourceId));
        }
        for (std::unique_ptr<DocsItem> &committed : saved) {
            DocsItem *current = owner->item(committed->resourceId);
            // The failed change had removed this item, so the committed copy is put back whole.
            if (!current) {
                owner->insert(std::move(committed));
                continue;
            }
            // Parents are set through the account while `committed` still holds them; the move on
            // the next line empties it.
            owner->setParents(current, committed->parents);
            *current = std::move(*committed);
            owner->changed(current);
        }
    }
    m_quiet = false;
    // Account fields are set by the one who runs the service, never by a
    // request, so what is in memory stays and is written with the next commit.
    for (const QString &path : std::as_const(m_newFiles))
        QFile::remove(path);
    m_newFiles.clear();
    // Dropped without deleting anything: the restored items may refer to these files again.
    m_doomedFiles.clear();
    m_changedItems.clear();
    // Taken out of the member first, so an action that registers another undo does not alter the
    // list being walked. They run in the order they were registered, after the items are restored.
    const auto undo = std::move(m_undoActions);
    m_undoActions.clear();
    for (const auto &action : undo)
        action();
}

QString DocsStore::completeEmail(const QString &userOrEmail) const
{
    const QString trimmed = userOrEmail.trimmed().toLower();
    if (trimmed.isEmpty() || trimmed.contains(QLatin1Char('@')))
        return trimmed;
    return trimmed + QLatin1Char('@') + defaultDomain;
}

DocsAccount *DocsStore::account(const QString &email) const
{
    const auto it = m_accounts.find(completeEmail(email));
    return it == m_accounts.end() ? nullptr : it->second.get();
}

// For an existing account this sets the password and returns the same object, recording a change
// only if the password differs. The returned pointer is owned by the store.
DocsAccount *DocsStore::addAccount(const QString &userOrEmail, const QString &password)
{
    const QString email = completeEmail(userOrEmail);
    if (DocsAccount *existing = account(email)) {
        if (existing->password != password)
            accountChanged(email);
        existing->password = password;
        return existing;
    }
    const QString name = email.section(QLatin1Char('@'), 0, 0);
    auto account = std::make_unique<DocsAccount>(email, name, password);
    DocsAccount *raw = account.get();
    m_accounts.emplace(email, std::move(account));
    watch(*raw);
    accountChanged(email);
    return raw;
}

QList<DocsAccount *> DocsStore::accounts() const
{
    QList<DocsAccount *> list;
    for (const auto &entry : m_accounts)
        list.append(entry.second.get());
    return list;
}

// With the counter at 36 the key is "0", then "10" in base 36, then ten random characters. The
// tail has a fixed length, so keys from different counter values differ in length or in their
// counter digits and can never be equal.
QString DocsStore::newKey()
{
    // A counter keeps keys unique; the random tail keeps them opaque.
    QString key = QString::number(++m_keyCounter, 36);
    key.prepend(QLatin1Char('0'));
    quint64 bits = QRandomGenerator::global()->generate64();
    for (int i = 0; i < 10; ++i) {
        // Six bits a character, so ten characters use 60 of the 64 random bits.
        key += QLatin1Char(keyAlphabet[bits & 63]);
        bits >>= 6;
    }
    return key;
}

QDateTime DocsStore::now() const
{
    QDateTime time = m_clock ? m_clock() : QDateTime::currentDateTimeUtc();
    return time.toUTC();
}

QString DocsStore::issueToken(const QString &email, const QString &service, const QString &grant)
{
    QString token;
    for (int i = 0; i < 4; ++i)
        token += QString::number(QRandomGenerator::global()->generate64(), 36);
    // Stored under the completed address, the form `revokeTokensOf` compares with.
    m_tokens.insert(token, Token{completeEmail(email), service, grant, false});
    return token;
}

// Null for an unknown token, but a revoked one is still returned, so callers must check `revoked`.
// The pointer refers into the hash and should not be held across `issueToken`.
const DocsStore::Token *DocsStore::token(const QString &token) const
{
    const auto it = m_tokens.constFind(token);
    return it == m_tokens.constEnd() ? nullptr : &it.value();
}

void DocsStore::revokeTokensOf(const QString &email)
{
    const QString address = completeEmail(email);
    for (auto it = m_tokens.begin(); it != m_tokens.end(); ++it)
        if (it->email == address)
            it->revoked = true;
}

void DocsStore::revokeGrant(const QString &grant)
{
    // An empty grant must match nothing: ClientLogin tokens all have an empty one and would be
    // revoked together.
    for (auto it = m_tokens.begin(); it != m_tokens.end(); ++it)
        if (!grant.isEmpty() && it->grant == grant)
            it->revoked = true;
}

QString DocsStore::newContentPath()
{
    return m_dataDir + QStringLiteral("/content/") + newKey();
}

DocsContent DocsStore::storeBytes(const QByteArray &bytes, const QString &mimeType)
{
    DocsContent content;
    content.size = bytes.size();
    content.mimeType = mimeType;
    if (bytes.size() <= inlineLimit) {
        content.inlineBytes = bytes;
        return content;
    }
    const QString path = newContentPath();
    if (writeDurably(path, bytes)) {
        content.filePath = path;
        // Noted so that an undo deletes the file along with the change that wrote it.
        m_newFiles.append(path);
    } else {
        content.inlineBytes = bytes;  // disk trouble: keep the bytes rather than lose them
    }
    return content;
}

bool DocsStore::writeDurably(const QString &path, const QByteArray &bytes)
{
    // The temporary file sits in the target's own directory, so the rename stays within one file
    // system.
    const QString part = QFileInfo(path).dir().filePath(QStringLiteral(".part-") + QFileInfo(path).fileName());
    QFile file(part);
    // `flush` hands Qt's buffer to the system and `fsync` puts it on disk; both come before the
    // rename, so the final name never stands for half-written bytes.
    bool written = file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.flush()
        && ::fsync(file.handle()) == 0;
    file.close();
    written = written && QFile::rename(part, path) && syncDirectory(QFileInfo(path).path());
    if (!written)
        QFile::remove(part);
    return written;
}

DocsContent DocsStore::adoptFile(const QString &path, qint64 size, const QString &mimeType)
{
    DocsContent content;
    content.size = size;
    content.mimeType = mimeType;
    // The upload's own file stays until the change is kept, so an upload
    // whose change is undone can be finished again.
    removeAfterCommit(path);
    if (size <= inlineLimit) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            content.inlineBytes = file.readAll();
        return content;
    }
    // Ours once its bytes are on disk: a second name for the same file, or a copy.
    const QString target = newContentPath();
    syncFile(path);
    // A hard link costs no copying but works only within one file system; otherwise the bytes are
    // copied. When the upload's name is removed after the commit, the data lives on under the new
    // one.
    const bool linked = ::link(QFile::encodeName(path).constData(), QFile::encodeName(target).constData()) == 0;
    if (linked || (QFile::copy(path, target) && syncFile(target))) {
        syncDirectory(QFileInfo(target).path());
        content.filePath = target;
        m_newFiles.append(target);
    } else {
        // Disk trouble: the bytes stay where they are, which the change then refers to.
        m_doomedFiles.removeAll(path);
        content.filePath = path;
        m_newFiles.append(path);
    }
    return content;
}

QByteArray DocsStore::read(const DocsContent &content, qint64 limit) const
{
    // A blob is read from the database only when no copy is in memory. Otherwise an empty
    // `filePath` means inline bytes, and what remains is a file, which gives an empty array if it
    // cannot be opened.
    if (content.blobId != 0 && content.inlineBytes.isEmpty() && m_database)
        return m_database->readBlob(content.blobId, limit);
    if (content.filePath.isEmpty())
        return limit < 0 ? content.inlineBytes : content.inlineBytes.left(limit);
    QFile file(content.filePath);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return limit < 0 ? file.readAll() : file.read(limit);
}
