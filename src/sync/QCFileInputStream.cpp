/*
 * Reads through a QFile that exists only between a successful open and the close; a failure is
 * kept as a POSIX error with the path and the reason.
 */
#include "sync/QCFileInputStream.h"

#include <QFile>

#include <cerrno>

QCFileInputStream::QCFileInputStream(const QString &path)
    : m_path(path)
{
}

QCFileInputStream::~QCFileInputStream() = default;

bool QCFileInputStream::open()
{
    m_file = std::make_unique<QFile>(m_path);
    if (m_file->open(QIODevice::ReadOnly))
        return true;
    // Built before the reset, since the reason text comes from the file object.
    m_error = QCError(NSPOSIXErrorDomain, errno,
                      QCError::userInfoWithMessage(QStringLiteral("Cannot read %1: %2").arg(m_path, m_file->errorString())));
    m_file.reset();
    return false;
}

qint64 QCFileInputStream::read(char *buffer, qint64 maxLength)
{
    if (!m_file)
        return -1;
    // 0 means the end of the file, not a failure.
    const qint64 count = m_file->read(buffer, maxLength);
    if (count < 0) {
        m_error = QCError(NSPOSIXErrorDomain, errno,
                          QCError::userInfoWithMessage(QStringLiteral("Cannot read %1: %2").arg(m_path, m_file->errorString())));
    }
    return count;
}

void QCFileInputStream::close()
{
    m_file.reset();
}
