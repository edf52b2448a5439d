#include "sync/QCFileOutputStream.h"

#include <QFile>
#include <QSaveFile>

#include <cerrno>

QCFileOutputStream::QCFileOutputStream(const QString &path, bool append)
    : m_path(path)
    , m_append(append)
{
}

QCFileOutputStream::~QCFileOutputStream()
{
    if (m_file)
        close(false);
}

bool QCFileOutputStream::open()
{
    bool opened = false;
    if (m_append) {
        auto file = std::make_unique<QFile>(m_path);
        opened = file->open(QIODevice::WriteOnly | QIODevice::Append);
        m_file = std::move(file);
    } else {
        auto file = std::make_unique<QSaveFile>(m_path);
        opened = file->open(QIODevice::WriteOnly);
        m_file = std::move(file);
    }
    if (!opened) {
        setError(QStringLiteral("Cannot write"));
        m_file.reset();
    }
    return opened;
}

qint64 QCFileOutputStream::write(const char *data, qint64 length)
{
    if (!m_file)
        return -1;
    const qint64 written = m_file->write(data, length);
    // Buffered bytes must reach the disk now, so a full disk shows here.
    if (written != length || !m_file->flush()) {
        setError(QStringLiteral("Cannot write"));
        return written == length ? -1 : written;
    }
    return written;
}

bool QCFileOutputStream::close(bool complete)
{
    if (!m_file)
        return false;
    bool kept = true;
    if (auto *save = dynamic_cast<QSaveFile *>(m_file.get())) {
        if (complete) {
            kept = save->commit();
            if (!kept)
                setError(QStringLiteral("Cannot save"));
        } else {
            save->cancelWriting();
            kept = false;
        }
    } else {
        m_file->close();
    }
    m_file.reset();
    return kept;
}

void QCFileOutputStream::setError(const QString &what)
{
    const int code = errno;
    const QString reason = m_file ? m_file->errorString() : QString();
    m_error = QCError(NSPOSIXErrorDomain, code, QCError::userInfoWithMessage(QStringLiteral("%1 %2: %3").arg(what, m_path, reason)));
}
