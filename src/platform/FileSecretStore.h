#pragma once

#include "platform/SecretStore.h"

#include <QList>

#include <functional>

// Secrets kept in a private file (mode 0600, in a folder of mode 0700) as an
// XML property list, for systems without a Secret Service:
//
//   { Version = 1; Items = ( { Attributes = {...}; Label = "..."; Secret = <data>; }, ... ) }
//
// Nothing is cached: every call reads the file again, since the other Cordwyn
// program may have written it. A change reads, edits and replaces the file while
// holding an exclusive flock on "<file>.lock" beside it, so two processes never
// lose each other's items. A file that cannot be read, or is not in this exact
// form, is never overwritten: every call then fails with an error naming it,
// and the file is left for the user to look at or remove.
class FileSecretStore : public SecretStore {
public:
    explicit FileSecretStore(const QString &path);

    QString path() const { return m_path; }
    QString backendName() const override;
    std::optional<Item> findItem(const Attributes &match, QString *error = nullptr) override;
    bool storeItem(const Item &item, QString *error = nullptr) override;
    bool replaceItem(const Attributes &match, const Item &item, QString *error = nullptr) override;
    bool removeItems(const Attributes &match, QString *error = nullptr) override;
    bool lock(QString *error = nullptr) override;
    bool unlock(QString *error = nullptr) override;

private:
    // The items in the file, in order; none when there is no file yet.
    bool readItems(QList<Item> *items, QString *error) const;
    // Under the lock: reads the items, lets `edit` change them, and writes them
    // back when it answers true.
    bool modify(const std::function<bool(QList<Item> &items, QString *error)> &edit, QString *error);

    QString m_path;
};
