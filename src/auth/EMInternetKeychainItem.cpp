/*
 * Represents an internet password whose search key is built from server, account, path, port and
 * protocol. attributesFor turns the typed values into text, and the setters use the same
 * conversions, so a rewritten attribute has the form that a later search asks for. Each setter
 * changes the member, emits its signal and then has the base class write to the store, returning
 * that result.
 */
#include "auth/EMInternetKeychainItem.h"

EMInternetKeychainItem::EMInternetKeychainItem(std::shared_ptr<SecretStore> store, const QString &server, const QString &username,
                                               const QString &password, const QString &path, int port, quint32 protocol,
                                               const QString &label)
    : EMKeychainItem(std::move(store), attributesFor(server, username, path, port, protocol), username, password, label)
    , m_server(server)
    , m_path(path)
    , m_port(port)
    , m_protocol(protocol)
{
}

std::shared_ptr<EMInternetKeychainItem> EMInternetKeychainItem::internetKeychainItem(std::shared_ptr<SecretStore> store,
                                                                                   const QString &server, const QString &username,
                                                                                   const QString &password, const QString &path, int port,
                                                                                   quint32 protocol, const QString &label)
{
    return std::shared_ptr<EMInternetKeychainItem>(
        new EMInternetKeychainItem(std::move(store), server, username, password, path, port, protocol, label));
}

QString EMInternetKeychainItem::protocolText(quint32 protocol)
{
    // The highest byte comes first: 0x66747020 gives 0x66, 0x74, 0x70, 0x20, which reads 'ftp '.
    const char code[4] = {char(protocol >> 24), char(protocol >> 16), char(protocol >> 8), char(protocol)};
    // The length must be passed because the array has no terminating zero.
    return QString::fromLatin1(code, 4);
}

SecretStore::Attributes EMInternetKeychainItem::attributesFor(const QString &server, const QString &username, const QString &path, int port,
                                                              quint32 protocol)
{
    // The port wraps at 16 bits, so 65616 is written as "80" and -1 as "65535". A null path
    // becomes an empty one, so both find the same item.
    return {{classTag(), QStringLiteral("inet")},
            {serverTag(), server},
            {accountTag(), username},
            {pathTag(), path.isNull() ? QStringLiteral("") : path},
            {portTag(), QString::number(quint16(port))},
            {protocolTag(), protocolText(protocol)}};
}

bool EMInternetKeychainItem::setServer(const QString &server)
{
    if (server.isNull())
        return false;
    m_server = server;
    emit serverChanged();
    return modifyAttributeWithTag(serverTag(), server);
}

bool EMInternetKeychainItem::setPath(const QString &path)
{
    if (path.isNull())
        return false;
    m_path = path;
    emit pathChanged();
    return modifyAttributeWithTag(pathTag(), path);
}

bool EMInternetKeychainItem::setPort(int port)
{
    // The member keeps the full int; only the stored text is cut to 16 bits.
    m_port = port;
    emit portChanged();
    return modifyAttributeWithTag(portTag(), QString::number(quint16(port)));
}

bool EMInternetKeychainItem::setProtocol(quint32 protocol)
{
    m_protocol = protocol;
    emit protocolChanged();
    return modifyAttributeWithTag(protocolTag(), protocolText(protocol));
}
