#include "datalayer/QGLocalFilesProbe.h"

#include "datalayer/QGDataEntryDocBaseProxy.h"
#include "datalayer/QGDataLayer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <dirent.h>

bool QGLocalFilesProbe::isLocal(const QGDataEntryDocBaseProxy &document)
{
    if (m_state == Direct && ++m_asked > kDirectChecks)
        listLibrary();
    if (m_state != Listed)
        return document.isLocal();
    // No library folder, or nothing in it.
    if (m_names.isEmpty())
        return false;
    const GDataEntryDocBasePtr entry = document.representedObject();
    if (!entry)
        return false;
    // The file is "<root>/<resource ID>/<name>" (see path()); an identifier
    // that cannot name a folder is refused (and logged) by isLocal() itself.
    const QString resourceID = entry->resourceID();
    if (!QGDataEntryDocBaseProxy::isSafeResourceID(resourceID))
        return document.isLocal();
    return m_names.contains(resourceID) && document.isLocal();
}

bool QGLocalFilesProbe::exists(const QString &path)
{
    if (path.isEmpty())
        return false;
    if (m_state == Direct && ++m_asked > kDirectChecks)
        listLibrary();
    if (m_state == Listed && !m_rootPrefix.isEmpty() && path.startsWith(m_rootPrefix)) {
        const qsizetype end = path.indexOf(QLatin1Char('/'), m_rootPrefix.size());
        if (end > m_rootPrefix.size()) {
            const QString folder = path.mid(m_rootPrefix.size(), end - m_rootPrefix.size());
            // "." and ".." are not in the listing, nor a path through them inside it.
            if (folder != QLatin1String(".") && folder != QLatin1String("..") && !m_names.contains(folder))
                return false;
        }
    }
    return QFileInfo::exists(path);
}

void QGLocalFilesProbe::listLibrary()
{
    const QString root = QGDataLayer::sharedDataLayer().syncRootPath();
    m_rootPrefix = root.isEmpty() ? QString() : QDir::cleanPath(root) + QLatin1Char('/');
    // A library that cannot be listed leaves the questions to isLocal().
    std::optional<QSet<QString>> names = libraryNames();
    m_state = names ? Listed : Unlistable;
    if (names)
        m_names = std::move(*names);
}

std::optional<QSet<QString>> QGLocalFilesProbe::libraryNames()
{
    // Signed out: no library, nothing in it.
    const QString root = QGDataLayer::sharedDataLayer().syncRootPath();
    if (root.isEmpty())
        return QSet<QString>();
    DIR *folder = ::opendir(QFile::encodeName(root).constData());
    if (!folder) {
        // No library folder (or a file in its place): nothing below it
        // either. Any other failure (no right to list it, while its files
        // may still be looked at) says nothing of what is in it.
        if (errno == ENOENT || errno == ENOTDIR)
            return QSet<QString>();
        return std::nullopt;
    }
    QSet<QString> names;
    bool whole = true;
    for (;;) {
        errno = 0;
        const dirent *item = ::readdir(folder);
        if (!item) {
            // A listing cut short says nothing of the names it did not reach.
            whole = errno == 0;
            break;
        }
        const char *name = item->d_name;
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')))
            continue;
        names.insert(QFile::decodeName(name));
    }
    ::closedir(folder);
    if (!whole)
        return std::nullopt;
    return names;
}
