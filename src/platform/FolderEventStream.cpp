/*
 * Keeps inotify watches on a folder tree and turns raw events into batched lists of folder paths.
 * start() opens the descriptor and watches the tree; from then on the notifier drives
 * readEvents(), which finds the folder through m_paths, adds or drops watches as subfolders come
 * and go, and hands what changed to note(). note() fills one of two sets and starts the timer,
 * whose end makes flush() emit both. m_paths and m_watches mirror each other and have to be
 * changed together.
 */
#include "platform/FolderEventStream.h"

#include <QDir>
#include <QFile>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <dirent.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// The last three flags shape the watch itself: IN_ONLYDIR refuses anything but a folder,
// IN_DONT_FOLLOW keeps a symbolic link from being watched as its target, and IN_EXCL_UNLINK
// silences files unlinked but still open.
constexpr uint32_t kWatchMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MOVED_TO
                                | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW
                                | IN_EXCL_UNLINK;

QString childPath(const QString &folder, const QString &name)
{
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

bool isDirectoryEntry(const QString &folder, const dirent *entry)
{
    if (entry->d_type == DT_DIR)
        return true;
    // Some file systems leave the type unknown; the cost of an lstat() is paid just for those, and
    // it too sees a link as a link.
    if (entry->d_type != DT_UNKNOWN)
        return false;
    struct stat info;
    const QByteArray path = QFile::encodeName(folder) + '/' + entry->d_name;
    return ::lstat(path.constData(), &info) == 0 && S_ISDIR(info.st_mode);
}
} // namespace

FolderEventStream::FolderEventStream(const QString &rootPath, double latency, QObject *parent)
    : QObject(parent)
    , m_rootPath(QDir::cleanPath(rootPath))
    , m_latency(latency)
{
}

FolderEventStream::~FolderEventStream()
{
    stop();
}

bool FolderEventStream::start()
{
    if (m_fd >= 0)
        return true;
    m_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_fd < 0)
        return false;
    m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &FolderEventStream::readEvents);
    // Made before watchTree() runs: a limit met there calls note(), which needs the timer to get
    // its report out.
    m_latencyTimer = new QTimer(this);
    m_latencyTimer->setSingleShot(true);
    connect(m_latencyTimer, &QTimer::timeout, this, &FolderEventStream::flush);
    m_limitReported = false;
    watchTree(m_rootPath);
    return true;
}

void FolderEventStream::stop()
{
    if (m_fd < 0)
        return;
    // The notifier has to go before the descriptor it polls is closed; closing then drops all the
    // kernel's watches at once.
    delete m_notifier;
    m_notifier = nullptr;
    delete m_latencyTimer;
    m_latencyTimer = nullptr;
    ::close(m_fd);
    m_fd = -1;
    m_paths.clear();
    m_watches.clear();
    m_pending.clear();
    m_pendingDeep.clear();
}

void FolderEventStream::watchTree(const QString &folder)
{
    QStringList queue{folder};
    while (!queue.isEmpty()) {
        const QString current = queue.takeLast();
        const QByteArray encoded = QFile::encodeName(current);
        const bool overLimit = m_maximumWatchCount >= 0 && !m_watches.contains(current)
                               && m_paths.size() >= m_maximumWatchCount;
        // The stream's own limit takes the same path as the kernel's: with a maximum of 2 and two
        // folders watched, a third new one fails as ENOSPC.
        if (overLimit)
            errno = ENOSPC;
        const int wd = overLimit ? -1 : ::inotify_add_watch(m_fd, encoded.constData(), kWatchMask);
        if (wd < 0) {
            // Out of watches: nothing below can be trusted to report itself.
            if ((errno == ENOSPC || errno == ENOMEM) && !m_limitReported) {
                m_limitReported = true;
                note(m_rootPath, true);
            }
            continue;
        }
        // inotify answers with the same descriptor for the same folder, so one met again under a
        // new path must lose its old entry.
        if (const auto old = m_paths.constFind(wd); old != m_paths.cend() && old.value() != current)
            m_watches.remove(old.value());
        m_paths.insert(wd, current);
        m_watches.insert(current, wd);

        // Listed after the watch is set: a subfolder made in between is found here or through its
        // event, and adding it twice does no harm.
        DIR *dir = ::opendir(encoded.constData());
        if (!dir)
            continue;
        while (const dirent *entry = ::readdir(dir)) {
            if (qstrcmp(entry->d_name, ".") == 0 || qstrcmp(entry->d_name, "..") == 0)
                continue;
            if (isDirectoryEntry(current, entry))
                queue.append(childPath(current, QFile::decodeName(entry->d_name)));
        }
        ::closedir(dir);
    }
}

void FolderEventStream::unwatchTree(const QString &folder)
{
    // The closing slash keeps "/a/bc" watched when "/a/b" is dropped.
    const QString below = childPath(folder, QString());
    for (auto it = m_watches.begin(); it != m_watches.end();) {
        if (it.key() == folder || it.key().startsWith(below)) {
            ::inotify_rm_watch(m_fd, it.value());
            m_paths.remove(it.value());
            it = m_watches.erase(it);
        } else {
            ++it;
        }
    }
}

void FolderEventStream::readEvents()
{
    alignas(inotify_event) char buffer[64 * 1024];
    for (;;) {
        const ssize_t length = ::read(m_fd, buffer, sizeof buffer);
        if (length <= 0)
            return;
        for (ssize_t offset = 0; offset < length;) {
            const auto *event = reinterpret_cast<const inotify_event *>(buffer + offset);
            offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            // An overflow belongs to no watch, so it has to be handled before the lookup, which
            // would skip it.
            if (event->mask & IN_Q_OVERFLOW) {
                note(m_rootPath, true);
                continue;
            }
            const auto watched = m_paths.constFind(event->wd);
            if (watched == m_paths.cend())
                continue;
            const QString folder = watched.value();
            if (event->mask & IN_IGNORED) {
                // The path may have a newer watch by now, so its entry goes only while it still
                // names this descriptor.
                if (m_watches.value(folder) == event->wd)
                    m_watches.remove(folder);
                m_paths.remove(event->wd);
                continue;
            }
            if ((event->mask & IN_ISDIR) && event->len > 0) {
                const QString child = childPath(folder, QFile::decodeName(event->name));
                if (event->mask & (IN_CREATE | IN_MOVED_TO)) {
                    // A new folder may hold things already: watch it and report it.
                    watchTree(child);
                    note(child, false);
                }
                if (event->mask & (IN_DELETE | IN_MOVED_FROM))
                    unwatchTree(child);
            }
            note(folder, false);
        }
    }
}

void FolderEventStream::note(const QString &folder, bool mustScanSubDirs)
{
    (mustScanSubDirs ? m_pendingDeep : m_pending).insert(folder);
    // A running timer is left alone, so steady changes cannot put off the report. A latency of
    // 0.25 gives 250 ms.
    if (m_latencyTimer && !m_latencyTimer->isActive())
        m_latencyTimer->start(static_cast<int>(m_latency * 1000.0 + 0.5));
}

void FolderEventStream::flush()
{
    auto reported = [](const QSet<QString> &folders) {
        QStringList out;
        for (const QString &folder : folders)
            out.append(childPath(folder, QString()));
        out.sort();
        return out;
    };
    const QStringList paths = reported(m_pending);
    const QStringList deep = reported(m_pendingDeep);
    // Emptied before the signal, so that whatever is noted during a handler goes into the next
    // report.
    m_pending.clear();
    m_pendingDeep.clear();
    if (!paths.isEmpty() || !deep.isEmpty())
        emit eventsReported(paths, deep);
}
