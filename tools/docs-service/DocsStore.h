#pragma once

#include "docs-service/DocsAccount.h"

#include <QDateTime>
#include <QHash>
#include <QString>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>

// Every account of the service, the sign-in tokens, and the content files
// under the data directory.
class DocsStore {
public:
    struct Token {
        QString email;
        QString service;  // writely, wise, cp, or "oauth" (good for all)
        QString grant;    // OAuth grant the token belongs to, empty for ClientLogin
        bool revoked = false;
    };

    explicit DocsStore(const QString &dataDir);

    QString dataDir() const { return m_dataDir; }
    QString defaultDomain = QStringLiteral("cordwyn.test");

    DocsAccount *account(const QString &email) const;
    DocsAccount *addAccount(const QString &userOrEmail, const QString &password);
    QString completeEmail(const QString &userOrEmail) const;
    QList<DocsAccount *> accounts() const;

    quint64 nextSerial() { return ++m_serial; }
    quint64 lastSerial() const { return m_serial; }
    // After loading saved state: later serials (and so ETags) never repeat a saved one.
    void raiseSerial(quint64 serial) { m_serial = std::max(m_serial, serial); }
    QString newKey();
    QDateTime now() const;
    void setClock(std::function<QDateTime()> clock) { m_clock = std::move(clock); }

    QString issueToken(const QString &email, const QString &service, const QString &grant = QString());
    const Token *token(const QString &token) const;
    void revokeTokensOf(const QString &email);
    void revokeGrant(const QString &grant);

    // Content: small blobs stay in memory, larger ones go to a file of ours.
    DocsContent storeBytes(const QByteArray &bytes, const QString &mimeType);
    DocsContent adoptFile(const QString &path, qint64 size, const QString &mimeType);
    QByteArray read(const DocsContent &content) const;
    QString newContentPath();

private:
    QString m_dataDir;
    std::map<QString, std::unique_ptr<DocsAccount>> m_accounts;
    QHash<QString, Token> m_tokens;
    quint64 m_serial = 0;
    quint64 m_keyCounter = 0;
    std::function<QDateTime()> m_clock;
};
