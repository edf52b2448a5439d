#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>

#include <memory>
#include <optional>

// Where the user's secrets (the account password, sign-in tokens) are kept:
// the desktop's Secret Service when one answers on the session bus, else a
// private file in the data folder. An item is a set of string attributes (by
// which it is found), a label and the secret bytes. Both Cordwyn programs use
// the same store, so what one keeps the other finds.
class SecretStore {
public:
    using Attributes = QMap<QString, QString>;
    struct Item {
        Attributes attributes;
        QString label;
        QByteArray secret;
    };

    virtual ~SecretStore() = default;

    // The backend's name for log lines ("secret-service", "file").
    virtual QString backendName() const = 0;

    // The first item that carries every attribute of `match` with the same
    // value (it may carry more). Nullopt when there is none, and on failure
    // (then `error` says why). An empty `match` finds nothing.
    virtual std::optional<Item> findItem(const Attributes &match, QString *error = nullptr) = 0;
    // Adds the item; one with exactly the same attributes is replaced.
    virtual bool storeItem(const Item &item, QString *error = nullptr) = 0;
    // Gives the first item that `match` finds the attributes, label and secret
    // of `item`. False (with `error`) when none is found or the write failed.
    virtual bool replaceItem(const Attributes &match, const Item &item, QString *error = nullptr) = 0;
    // Removes every item that `match` finds. True when none is left, also when
    // there was none; an empty `match` removes nothing and fails.
    virtual bool removeItems(const Attributes &match, QString *error = nullptr) = 0;
    // Locks or unlocks the store's collection (the Secret Service may ask the
    // user); a store that cannot be locked answers true and does nothing.
    virtual bool lock(QString *error = nullptr) = 0;
    virtual bool unlock(QString *error = nullptr) = 0;

    // The process's store: the one set by setDefaultStore(), else the Secret
    // Service when available, else the file store at defaultFilePath(), chosen
    // at first use. Reset with the other singletons.
    static std::shared_ptr<SecretStore> defaultStore();
    static void setDefaultStore(std::shared_ptr<SecretStore> store);
    // True when the Secret Service's name has an owner on the session bus, or
    // the bus can start one for it.
    static bool secretServiceAvailable();
    // The file store's file, in the data folder.
    static QString defaultFilePath();

    // Sets `error` (when asked for) to `message` and answers false: how the
    // backends fail.
    static bool fail(QString *error, const QString &message);

protected:
    // The checks every backend makes before it goes to its storage: an empty
    // match finds nothing, and an item without attributes could never be found.
    static bool checkMatch(const Attributes &match, QString *error);
    static bool checkItem(const Item &item, QString *error);
};
