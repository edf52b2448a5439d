#pragma once

#include "dataapi/GDataServiceTicket.h"
#include "datalayer/QGDataEntryDocBaseProxy.h"
#include "foundation/QCError.h"
#include "syncengine/QGSyncManager.h"

#include <QString>

// What the sync manager's files share: the keys of the properties an upload
// keeps on its placeholder and on its ticket, and its messages.
namespace QGSyncManagerPrivate {

inline const QString kUploadPathKey = QStringLiteral("uploadPath");
inline const QString kPostURLKey = QStringLiteral("postURL");
inline const QString kDocProxyKey = QStringLiteral("docProxy");
// Set on a folder's upload ticket when the folder is made at the top of the account.
inline const QString kIsRootFolderUploadKey = QStringLiteral("isRootFolderUpload");
inline const QString kFileUploadFailed = QStringLiteral("File upload failed.");
inline const QString kFolderUploadFailed = QStringLiteral("Folder upload failed.");

inline QCError uploadRefusal(const QString &message)
{
    return QCError(QGSyncManagerErrorDomain, QGSyncManager::UploadRefusedError, {{NSLocalizedDescriptionKey, message}});
}

inline GDataServiceTicketPtr ticketOf(const QGDocProxyPtr &document)
{
    return document->uploadTicket().value<GDataServiceTicketPtr>();
}

} // namespace QGSyncManagerPrivate
