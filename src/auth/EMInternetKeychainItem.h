#pragma once

#include "auth/EMKeychainItem.h"

// An internet password: found by server, account, path, port and protocol
// (a four-character code such as 'ftp ').
class EMInternetKeychainItem : public EMKeychainItem {
    Q_OBJECT
public:
    static std::shared_ptr<EMInternetKeychainItem> internetKeychainItem(std::shared_ptr<SecretStore> store, const QString &server,
                                                                        const QString &username, const QString &password,
                                                                        const QString &path, int port, quint32 protocol,
                                                                        const QString &label = QString());
    // The attributes of the internet item: an absent path is the empty one,
    // the port is kept to 16 bits and written in decimal, the protocol as its
    // four characters.
    static SecretStore::Attributes attributesFor(const QString &server, const QString &username, const QString &path, int port,
                                                 quint32 protocol);
    static QString protocolText(quint32 protocol);

    QString server() const { return m_server; }
    QString path() const { return m_path; }
    int port() const { return m_port; }
    quint32 protocol() const { return m_protocol; }
    // Null texts are refused and change nothing.
    bool setServer(const QString &server);
    bool setPath(const QString &path);
    bool setPort(int port);
    bool setProtocol(quint32 protocol);

signals:
    void serverChanged();
    void pathChanged();
    void portChanged();
    void protocolChanged();

private:
    EMInternetKeychainItem(std::shared_ptr<SecretStore> store, const QString &server, const QString &username, const QString &password,
                           const QString &path, int port, quint32 protocol, const QString &label);
    QString m_server;
    QString m_path;
    int m_port = 0;
    quint32 m_protocol = 0;
};

// The four-character code of a protocol, as the keychain writes it: 'ftp '.
constexpr quint32 EMKeychainProtocol(const char (&code)[5])
{
    return (quint32(quint8(code[0])) << 24) | (quint32(quint8(code[1])) << 16) | (quint32(quint8(code[2])) << 8) | quint32(quint8(code[3]));
}
