#include "datalayer/QGLocalFilesProbe.h"

#include "datalayer/QGDataEntryDocBaseProxy.h"
#include "datalayer/QGDataLayer.h"

#include <QFile>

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

void QGLocalFilesProbe::listLibrary()
{
    m_state = Listed;
    // Signed out: no library, nothing is local.
    const QString root = QGDataLayer::sharedDataLayer().syncRootPath();
    if (root.isEmpty())
        return;
    DIR *folder = ::opendir(QFile::encodeName(root).constData());
    if (!folder) {
        // No library folder (or a file in its place): no file below it
        // either. Any other failure (no right to list it, while its files
        // may still be looked at) leaves the questions to isLocal().
        m_state = (errno == ENOENT || errno == ENOTDIR) ? Listed : Unlistable;
        return;
    }
    for (;;) {
        errno = 0;
        const dirent *item = ::readdir(folder);
        if (!item) {
            // A listing cut short says nothing of the names it did not reach.
            if (errno != 0) {
                m_names.clear();
                m_state = Unlistable;
            }
            break;
        }
        const char *name = item->d_name;
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')))
            continue;
        m_names.insert(QFile::decodeName(name));
    }
    ::closedir(folder);
}
