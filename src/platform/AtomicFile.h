#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

class QIODevice;

// Whole-file writes that never leave a half-written file under the final name:
// the bytes go to a temporary file in the same folder, are flushed to disk, and
// the temporary file is renamed over the target.
class AtomicFile {
public:
    // `mode` applies to the new file (e.g. 0600 for secrets); -1 keeps the umask default.
    static bool write(const QString &path, const QByteArray &data, QString *error = nullptr, int mode = -1);
    // The same for bytes made as they are written: `produce` writes into the
    // temporary file and answers whether it finished. When it does not, the
    // target stays as it was and `error` gets what `produce` put in its own.
    static bool writeWith(const QString &path, const std::function<bool(QIODevice &file, QString *error)> &produce,
                          QString *error = nullptr, int mode = -1);
    // Renames the finished file `from` over `to` (in the same file system) in
    // one step: there is never a moment without a file at `to`. On failure
    // `error` gets the system's reason and errno stays as the rename left it.
    static bool replace(const QString &from, const QString &to, QString *error = nullptr);
};
