#pragma once

#include "platform/SecretStore.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

// One password item of the keychain. The setters write through at once: the
// value changes here even when the keychain write fails, and the answer says
// whether the keychain took it. Main thread.
class EMKeychainItem : public QObject {
    Q_OBJECT
public:
    QString password() const { return m_password; }
    QString username() const { return m_username; }
    QString label() const { return m_label; }

    // Writes the secret (the password's UTF-8 bytes). A null or empty
    // password removes the item from the keychain: forgetting a password
    // never leaves the old one stored.
    bool setPassword(const QString &password);
    // A null value is refused and changes nothing.
    bool setUsername(const QString &username);
    bool setLabel(const QString &label);

    // The attributes that find this item in the store.
    SecretStore::Attributes coreKeychainItem() const { return m_coreKeychainItem; }

    // Attribute tags of the keychain.
    static QString accountTag() { return QStringLiteral("acct"); }
    static QString labelTag() { return QStringLiteral("labl"); }
    static QString serviceTag() { return QStringLiteral("svce"); }
    static QString serverTag() { return QStringLiteral("srvr"); }
    static QString pathTag() { return QStringLiteral("path"); }
    static QString portTag() { return QStringLiteral("port"); }
    static QString protocolTag() { return QStringLiteral("ptcl"); }
    static QString classTag() { return QStringLiteral("class"); }

    // Logs a keychain failure as "Error (<operation>) - <reason>".
    static void logError(const char *operation, const QString &error);

signals:
    void passwordChanged();
    void usernameChanged();
    void labelChanged();

protected:
    EMKeychainItem(std::shared_ptr<SecretStore> store, const SecretStore::Attributes &coreKeychainItem, const QString &username,
                   const QString &password, const QString &label);

    // Writes one attribute of the stored item (the label is the item's own).
    bool modifyAttributeWithTag(const QString &tag, const QString &value);

private:
    // Reads the stored item, lets `change` alter it and writes it back;
    // a failure is logged under the operation's name.
    bool rewriteStoredItem(const char *operation, const std::function<void(SecretStore::Item &)> &change);

    std::shared_ptr<SecretStore> m_store;
    SecretStore::Attributes m_coreKeychainItem;
    QString m_password;
    QString m_username;
    QString m_label;
};
