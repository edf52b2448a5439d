#pragma once

#include "docs-service/DocsAccount.h"

#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>

class DocsDatabase;

// Every account of the service, the sign-in tokens, and the content files
// under the data directory. Once `open` has attached the directory's
// database, every change is kept there by `commit`; without one the store
// lives in memory only.
class DocsStore {
public:
    struct Token {
        QString email;
        QString service;  // writely, wise, cp, or "oauth" (good for all)
        QString grant;    // OAuth grant the token belongs to, empty for ClientLogin
        bool revoked = false;
    };

    explicit DocsStore(const QString &dataDir);
    ~DocsStore();

    QString dataDir() const { return m_dataDir; }

    // Locks the data directory and loads what its database holds (importing an
    // "accounts.json" of earlier versions once). False, with `error`, when the
    // directory is in use or its database cannot be read: nothing is changed then.
    bool open(QString *error);
    DocsDatabase *database() const { return m_database.get(); }
    // Writes every change since the last commit in one transaction. When that
    // fails the changes are undone in memory too, and the files they wrote go.
    bool commit(QString *error);
    // True when changes to items wait for `commit`.
    bool hasChangedItems() const { return !m_changedItems.isEmpty() || !m_newFiles.isEmpty() || !m_doomedFiles.isEmpty(); }
    // Account fields (password, quota, limits, contacts) changed.
    void accountChanged(const QString &email)
    {
        if (!m_quiet)
            m_changedAccounts.insert(completeEmail(email));
    }
    // Run when the changes since the last commit are undone (state kept
    // outside the store that must go with them).
    void onUndo(std::function<void()> action) { m_undoActions.push_back(std::move(action)); }
    // A content file no item uses any more: removed once the change is committed.
    void removeAfterCommit(const QString &path) { m_doomedFiles.append(path); }
    QString defaultDomain = QStringLiteral("cordwyn.test");

    DocsAccount *account(const QString &email) const;
    DocsAccount *addAccount(const QString &userOrEmail, const QString &password);
    QString completeEmail(const QString &userOrEmail) const;
    QList<DocsAccount *> accounts() const;

    quint64 nextSerial() { return ++m_serial; }
    // After loading saved state: later serials (and so ETags) never repeat a saved one.
    void raiseSerial(quint64 serial) { m_serial = std::max(m_serial, serial); }
    void raiseKeyCounter(quint64 counter) { m_keyCounter = std::max(m_keyCounter, counter); }
    QString newKey();
    QDateTime now() const;
    void setClock(std::function<QDateTime()> clock) { m_clock = std::move(clock); }

    QString issueToken(const QString &email, const QString &service, const QString &grant = QString());
    const Token *token(const QString &token) const;
    void revokeTokensOf(const QString &email);
    void revokeGrant(const QString &grant);

    // Content: small blobs stay in memory (or the database), larger ones go to a file of ours.
    DocsContent storeBytes(const QByteArray &bytes, const QString &mimeType);
    // The bytes of a finished upload's file; the file itself goes once the change is committed.
    DocsContent adoptFile(const QString &path, qint64 size, const QString &mimeType);
    // At most `limit` bytes of the content (-1: all of it).
    QByteArray read(const DocsContent &content, qint64 limit = -1) const;
    QString newContentPath();

private:
    void watch(DocsAccount &account);
    void undoUncommitted();
    // After a commit: removes the files no item uses any more and forgets the changes.
    void settle();
    // Writes `bytes` to `path` through a temporary file flushed to disk first.
    static bool writeDurably(const QString &path, const QByteArray &bytes);

    QString m_dataDir;
    std::unique_ptr<DocsDatabase> m_database;
    QHash<QString, QSet<QString>> m_changedItems;  // account -> resource IDs
    QSet<QString> m_changedAccounts;
    QStringList m_newFiles;     // written since the last commit
    QStringList m_doomedFiles;  // to remove after the next commit
    bool m_quiet = false;       // loading or undoing: no change to record
    std::vector<std::function<void()>> m_undoActions;
    std::map<QString, std::unique_ptr<DocsAccount>> m_accounts;
    QHash<QString, Token> m_tokens;
    quint64 m_serial = 0;
    quint64 m_keyCounter = 0;
    std::function<QDateTime()> m_clock;
};
