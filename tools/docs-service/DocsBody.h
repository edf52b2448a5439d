#pragma once

#include <QByteArray>
#include <QString>

class QIODevice;
struct DocsRequest;

// A request's body as the upload handlers read it: bytes in memory, or the
// file the connection streamed them into. Read in pieces, never whole unless asked.
class DocsBody {
public:
    static DocsBody of(const DocsRequest &request);

    qint64 size() const { return m_size; }
    bool isFile() const { return !m_path.isEmpty(); }
    QString filePath() const { return m_path; }
    // Bytes [offset, offset + length); fewer when the body ends sooner or cannot be read.
    QByteArray read(qint64 offset, qint64 length) const;
    // The first place of `needle` at or after `from`, or -1.
    qint64 indexOf(const QByteArray &needle, qint64 from) const;
    // Writes bytes [offset, offset + length) to `device` in pieces; false when a read or write fails.
    bool copyTo(QIODevice &device, qint64 offset, qint64 length) const;

private:
    QByteArray m_bytes;
    QString m_path;
    qint64 m_size = 0;
};
