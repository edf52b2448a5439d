#pragma once

#include "sync/QCOutputStream.h"

#include <QString>

#include <memory>

class QFileDevice;

// Writes a file. Unless appending, the bytes go to a temporary file in the
// same folder that replaces the file only when the stream closes complete;
// closed incomplete, or destroyed first, it leaves the file as it was.
class QCFileOutputStream : public QCOutputStream {
public:
    QCFileOutputStream(const QString &path, bool append);
    ~QCFileOutputStream() override;

    bool open() override;
    qint64 write(const char *data, qint64 length) override;
    bool close(bool complete) override;
    QCError streamError() const override { return m_error; }
    // Not for an appending stream: it writes in place.
    bool guardDestination(const QCError &changedError) override;

private:
    // What identifies the item at the path and its content's version.
    struct DestinationState {
        bool exists = false;
        quint64 device = 0;
        quint64 inode = 0;
        qint64 size = 0;
        qint64 modifiedSeconds = 0;
        qint64 modifiedNanoseconds = 0;
        bool operator==(const DestinationState &) const = default;
    };
    DestinationState currentDestinationState() const;
    void setError(const QString &what);

    QString m_path;
    bool m_append;
    std::unique_ptr<QFileDevice> m_file;
    QCError m_error;
    bool m_guarded = false;
    DestinationState m_guardedState;
    QCError m_changedError;
};
