#pragma once

#include "platform/SecretStore.h"

class QDBusConnection;

// Secrets in the desktop's Secret Service (org.freedesktop.secrets on the
// session bus), through libsecret's synchronous calls: each call blocks until
// the service answers, and may wait for the user when the service asks to
// unlock its collection.
//
// Items are written to the default collection with one more attribute,
// "xdg:schema" = "com.quenlo.Cordwyn.Secret", which every search also matches:
// Cordwyn never sees nor changes another program's items, and the attribute is
// not among those findItem hands back. Callers may not use that attribute.
class SecretServiceStore : public SecretStore {
public:
    SecretServiceStore() = default;

    QString backendName() const override;
    std::optional<Item> findItem(const Attributes &match, QString *error = nullptr) override;
    bool storeItem(const Item &item, QString *error = nullptr) override;
    bool replaceItem(const Attributes &match, const Item &item, QString *error = nullptr) override;
    bool removeItems(const Attributes &match, QString *error = nullptr) override;
    bool lock(QString *error = nullptr) override;
    bool unlock(QString *error = nullptr) override;

    // True when the Secret Service's name has an owner on `bus`, or `bus` can
    // start a program for it; false when `bus` is not connected.
    static bool isAvailableOn(const QDBusConnection &bus);
    // libsecret keeps one connection to the service per process; this drops it,
    // so the next call connects afresh (to a service that restarted, or to
    // another session bus).
    static void disconnectService();
};
