/*
 * Declares a file-backed input stream: open must succeed before read gives bytes, and close drops
 * the file but leaves the last error readable.
 */
#pragma once

#include "sync/QCInputStream.h"

#include <QString>

#include <memory>

class QFile;

// Reads a file.
class QCFileInputStream : public QCInputStream {
public:
    explicit QCFileInputStream(const QString &path);
    ~QCFileInputStream() override;

    bool open() override;
    qint64 read(char *buffer, qint64 maxLength) override;
    void close() override;
    QCError streamError() const override { return m_error; }

private:
    QString m_path;
    std::unique_ptr<QFile> m_file;
    QCError m_error;
};
