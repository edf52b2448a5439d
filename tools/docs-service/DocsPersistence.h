#pragma once

#include <QString>

class DocsStore;

// Saves the accounts of a store to "accounts.json" in its data directory and
// reads them back, so the executable's --data directory survives restarts.
class DocsPersistence {
public:
    static QString filePath(const DocsStore &store);
    static bool save(const DocsStore &store, QString *error);
    // No file is not an error. A file that cannot be read is moved aside
    // (".broken-<time>") rather than overwritten later, and the store stays empty.
    static bool load(DocsStore &store, QString *error);
};
