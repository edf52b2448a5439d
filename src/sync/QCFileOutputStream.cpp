/*
 * Writes bytes either straight onto the end of a file or into a QSaveFile that takes the
 * destination's place at commit. The append flag given to the constructor decides which, and close
 * tells the two apart by the object's type. Before a replacing close, the destination can be
 * compared with a state that guardDestination noted earlier. Failures are kept in one error, which
 * outlives the file object.
 */
#include "sync/QCFileOutputStream.h"

#include <QFile>
#include <QSaveFile>

#include <cerrno>
#include <sys/stat.h>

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
        // setError takes the reason from the file object, so the reset has to come after it.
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
        // A flush that fails after all bytes were accepted gives -1, so a full count never hides a
        // failure.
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
        // Checked as late as can be: the copy never replaces what was saved
        // at the destination while it ran.
        if (complete && m_guarded && currentDestinationState() != m_guardedState) {
            save->cancelWriting();
            m_file.reset();
            m_error = m_changedError;
            return false;
        }
        if (complete) {
            kept = save->commit();
            if (!kept)
                setError(QStringLiteral("Cannot save"));
        } else {
            save->cancelWriting();
            kept = false;
        }
    } else {
        // Appended bytes went into the file itself, so they stay whatever complete says.
        m_file->close();
    }
    m_file.reset();
    return kept;
}

bool QCFileOutputStream::guardDestination(const QCError &changedError)
{
    if (m_append)
        return false;
    // A missing destination is a state too: exists is false, and a file that appears before the
    // close counts as a change.
    m_guardedState = currentDestinationState();
    m_changedError = changedError;
    m_guarded = true;
    return true;
}

QCFileOutputStream::DestinationState QCFileOutputStream::currentDestinationState() const
{
    DestinationState state;
    struct stat info;
    if (::lstat(QFile::encodeName(m_path).constData(), &info) != 0)
        return state;
    state.exists = true;
    state.device = static_cast<quint64>(info.st_dev);
    state.inode = static_cast<quint64>(info.st_ino);
    state.size = static_cast<qint64>(info.st_size);
    state.modifiedSeconds = static_cast<qint64>(info.st_mtim.tv_sec);
    state.modifiedNanoseconds = static_cast<qint64>(info.st_mtim.tv_nsec);
    return state;
}

void QCFileOutputStream::setError(const QString &what)
{
    // Read first, before the calls below can change it.
    const int code = errno;
    const QString reason = m_file ? m_file->errorString() : QString();
    m_error = QCError(NSPOSIXErrorDomain, code, QCError::userInfoWithMessage(QStringLiteral("%1 %2: %3").arg(what, m_path, reason)));
}
