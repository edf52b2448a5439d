#include "docs-service/DocsStore.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>

namespace {
constexpr qint64 inlineLimit = 256 * 1024;
const char keyAlphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-";
} // namespace

DocsStore::DocsStore(const QString &dataDir) : m_dataDir(dataDir)
{
    QDir().mkpath(m_dataDir + QStringLiteral("/content"));
    // Upload sessions never outlive the service: what an earlier run left behind goes.
    QDir(m_dataDir + QStringLiteral("/uploads")).removeRecursively();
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

DocsAccount *DocsStore::addAccount(const QString &userOrEmail, const QString &password)
{
    const QString email = completeEmail(userOrEmail);
    if (DocsAccount *existing = account(email)) {
        existing->password = password;
        return existing;
    }
    const QString name = email.section(QLatin1Char('@'), 0, 0);
    auto account = std::make_unique<DocsAccount>(email, name, password);
    DocsAccount *raw = account.get();
    m_accounts.emplace(email, std::move(account));
    return raw;
}

QList<DocsAccount *> DocsStore::accounts() const
{
    QList<DocsAccount *> list;
    for (const auto &entry : m_accounts)
        list.append(entry.second.get());
    return list;
}

QString DocsStore::newKey()
{
    // A counter keeps keys unique; the random tail keeps them opaque.
    QString key = QString::number(++m_keyCounter, 36);
    key.prepend(QLatin1Char('0'));
    quint64 bits = QRandomGenerator::global()->generate64();
    for (int i = 0; i < 10; ++i) {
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
    m_tokens.insert(token, Token{completeEmail(email), service, grant, false});
    return token;
}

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
    QFile file(path);
    if (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size()) {
        content.filePath = path;
    } else {
        content.inlineBytes = bytes;  // disk trouble: keep the bytes rather than lose them
    }
    return content;
}

DocsContent DocsStore::adoptFile(const QString &path, qint64 size, const QString &mimeType)
{
    DocsContent content;
    content.size = size;
    content.mimeType = mimeType;
    if (size <= inlineLimit) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            content.inlineBytes = file.readAll();
        file.remove();
        return content;
    }
    const QString target = newContentPath();
    if (QFile::rename(path, target))
        content.filePath = target;
    else
        content.filePath = path;
    return content;
}

QByteArray DocsStore::read(const DocsContent &content) const
{
    if (content.filePath.isEmpty())
        return content.inlineBytes;
    QFile file(content.filePath);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}
