#pragma once

#include <QString>

class DocsStore;

// Reads the "accounts.json" that earlier versions of the service kept in
// their data directory, so a store can take its accounts in once.
class DocsPersistence {
public:
    static QString filePath(const DocsStore &store);
    // No file is not an error. A file that cannot be read is moved aside
    // (".broken-<time>") rather than overwritten later, and the store stays empty.
    static bool load(DocsStore &store, QString *error);
};
