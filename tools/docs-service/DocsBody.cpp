/*
 * Gives upload handlers one way to read a request body, whether it sits in memory or in a file.
 * of() picks the source, and both indexOf() and copyTo() go through read() for files, at most
 * about 1 MiB at a time. The file is opened anew for each read, so it must stay in place while the
 * body is in use.
 */
#include "docs-service/DocsBody.h"

#include "docs-service/DocsRequest.h"

#include <QFile>

namespace {
constexpr qint64 piece = 1024 * 1024;
} // namespace

DocsBody DocsBody::of(const DocsRequest &request)
{
    DocsBody body;
    if (request.bodyFile.isEmpty()) {
        body.m_bytes = request.body;
        body.m_size = request.body.size();
    } else {
        body.m_path = request.bodyFile;
        body.m_size = request.bodySize;
    }
    return body;
}

QByteArray DocsBody::read(qint64 offset, qint64 length) const
{
    if (offset < 0 || length <= 0 || offset >= m_size)
        return QByteArray();
    // Limits the length to what is left, so callers may ask for more than the body holds.
    length = std::min(length, m_size - offset);
    if (!isFile())
        return m_bytes.mid(offset, length);
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly) || !file.seek(offset))
        return QByteArray();
    return file.read(length);
}

qint64 DocsBody::indexOf(const QByteArray &needle, qint64 from) const
{
    if (!isFile())
        return m_bytes.indexOf(needle, from);
    // Pieces overlap by the needle's length, so a match across a seam is found.
    for (qint64 start = std::max<qint64>(from, 0); start < m_size; start += piece) {
        const QByteArray block = read(start, piece + needle.size() - 1);
        const qsizetype at = block.indexOf(needle);
        if (at >= 0)
            return start + at;
        // A block shorter than a piece means the end was reached or the read failed, so there is
        // nothing further to search.
        if (block.size() < piece)
            break;
    }
    return -1;
}

bool DocsBody::copyTo(QIODevice &device, qint64 offset, qint64 length) const
{
    for (qint64 done = 0; done < length; done += piece) {
        // An empty block means a failed read or a range past the end, and both make the copy fail.
        const QByteArray block = read(offset + done, std::min(piece, length - done));
        if (block.isEmpty() || device.write(block) != block.size())
            return false;
    }
    return true;
}
