// Uploads of new documents: the checks before anything is queued, the
// placeholder documents, the upload queue, the insert requests and what
// becomes of each upload (a synced document of the library, a failure kept
// for the user, or a wait for the network).

#include "syncengine/QGSyncManager.h"
#include "syncengine/QGSyncManagerPrivate.h"

#include "dataapi/GDataDefines.h"
#include "dataapi/GDataEntryFileDoc.h"
#include "dataapi/GDataEntryFolderDoc.h"
#include "dataapi/GDataFeedDocList.h"
#include "dataapi/GDataQueryDocs.h"
#include "dataapi/GDataServiceGoogleDocs.h"
#include "dataapi/GDataServiceTicket.h"
#include "datalayer/QGDataDocRevision.h"
#include "datalayer/QGDataLayer.h"
#include "datalayer/QGErrorExtensions.h"
#include "datalayer/QGEngineUsageCounters.h"
#include "foundation/QCFileManagerExtensions.h"
#include "foundation/QCLogger.h"
#include "foundation/QCStringExtensions.h"
#include "platform/Clock.h"
#include "platform/DelayedPerform.h"
#include "sync/QCFileAttributes.h"
#include "sync/QCPathUtils.h"
#include "syncengine/QGLocalSyncProvider.h"
#include "syncengine/QGSyncProvider.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QUrlQuery>

#include <utility>

namespace {

const QString kUploadErrorMessage = QStringLiteral("Error occurred while uploading file");

const QString kCheckFeedPostLinkKey = QStringLiteral("checkFeedPostLinkAndUploadQueues");
const QString kUpdateActiveFileUploadsKey = QStringLiteral("delayedUpdateActiveFileUploads");
const QString kCheckUploadQueuesKey = QStringLiteral("delayedCheckUploadQueues");

// Folders that other systems treat as one document (applications, bundles,
// packaged documents) and that mean nothing here as a tree of files.
bool isFilePackageAtPath(const QString &path)
{
    static const QStringList packageExtensions = {
        QStringLiteral("app"),   QStringLiteral("bundle"), QStringLiteral("framework"), QStringLiteral("plugin"),
        QStringLiteral("kext"),  QStringLiteral("pkg"),    QStringLiteral("mpkg"),      QStringLiteral("rtfd"),
        QStringLiteral("pages"), QStringLiteral("numbers"), QStringLiteral("key"),      QStringLiteral("xcodeproj")};
    return QCFileManagerExtensions::isFolderAtPath(path)
           && packageExtensions.contains(QCPathUtils::pathExtension(QCPathUtils::lastPathComponent(path)).toLower());
}

// The words of a title as phrases of a full-text query: the title's own
// quotation marks would end a phrase early, so they split it instead.
QString phrasesOfTitle(const QString &title)
{
    QStringList phrases;
    for (const QString &part : title.split(QLatin1Char('"'), Qt::SkipEmptyParts)) {
        const QString phrase = part.simplified();
        if (!phrase.isEmpty())
            phrases.append(QLatin1Char('"') + phrase + QLatin1Char('"'));
    }
    return phrases.join(QLatin1Char(' '));
}

// A pipe, socket or device would block the reader or never end: only files
// and folders are uploaded. Empty when the path names one of those.
QString notAFileOrFolderMessage(const QString &path)
{
    const QFileInfo info(path);
    if (info.exists() && (info.isFile() || info.isDir()))
        return {};
    return QStringLiteral("Upload Failed: %1 is not a file or a folder").arg(path);
}

// Logs the refusal and hands it to the caller; answers false, for the caller to answer.
bool refuseUpload(const QString &message, QCError *error)
{
    QCLOG(2, message);
    if (error)
        *error = QGSyncManagerPrivate::uploadRefusal(message);
    return false;
}

} // namespace

using namespace QGSyncManagerPrivate;

// ---------------------------------------------------------------- entry points

bool QGSyncManager::isNetworkLoss(const QCError &error)
{
    if (error.domain() != NSURLErrorDomain)
        return false;
    // Our URL layer names a refused or unreachable service, a dropped
    // connection and a silent one by their own codes; each means the service
    // cannot be reached now, as "not connected" does.
    switch (error.code()) {
    case QCURLErrorNotConnectedToInternet:
    case QCURLErrorNetworkConnectionLost:
    case QCURLErrorCannotConnectToHost:
    case QCURLErrorCannotFindHost:
    case QCURLErrorTimedOut:
        return true;
    default:
        return false;
    }
}

void QGSyncManager::refuseUploadWithoutNetwork(bool folder, QCError *error) const
{
    QCLOG(2, QStringLiteral("Upload Failed: No network connection"));
    if (error)
        *error = QGErrorExtensions::offlineError(folder ? kFolderUploadFailed : kFileUploadFailed);
}

bool QGSyncManager::refuseArbitraryFile(const QString &path, bool allowConversion)
{
    const QString extension = QCPathUtils::pathExtension(QCPathUtils::lastPathComponent(path));
    QString entryKind;
    QGDataLayer::getMIMEType(nullptr, &entryKind, extension, allowConversion);
    QGDataLayer &dataLayer = QGDataLayer::sharedDataLayer();
    if (entryKind != GDataEntryFileDoc::kind() || extension.compare(QLatin1String("pdf"), Qt::CaseInsensitive) == 0
        || !dataLayer.accountMetadataEntry() || dataLayer.accountSupportsUploadingArbitraryFiles())
        return false;
    const QCError refused(QGSyncManagerErrorDomain, ArbitraryFilesUnsupportedError,
                          {{NSLocalizedDescriptionKey, QStringLiteral("This account does not take files of this type: %1").arg(path)}});
    postError(QCError::errorWithError(refused, {}, 1));
    return true;
}

QString QGSyncManager::uploadRefusalMessageForPath(const QString &path) const
{
    const QString name = QCPathUtils::lastPathComponent(path);
    const QString extension = QCPathUtils::pathExtension(name);
    const QFileInfo info(path);
    if (!QGDataLayer::supportsFileExtension(extension))
        return QStringLiteral("Upload Failed: File type %1 is unsupported").arg(extension);
    if (isFilePackageAtPath(path))
        return QStringLiteral("Upload Failed: Mac OS X file packages (such as .%1) are unsupported at this time.").arg(extension);
    if (const QString message = notAFileOrFolderMessage(path); !message.isEmpty())
        return message;
    if (info.isFile() && !QGDataLayer::shouldUseResumableUploadsForSize(info.size()) && info.size() > MaximumSingleRequestUploadSize)
        return QStringLiteral("The file named %1 is too big.  Files larger than 100mb are unsupported at this time.").arg(name);
    return {};
}

bool QGSyncManager::uploadFilesAtPaths(const QStringList &paths, bool allowConversion, const QUrl &postURL, QCError *error,
                                       UploadFinished finished)
{
    const bool folderUpload = !paths.isEmpty() && QCFileManagerExtensions::isFolderAtPath(paths.first());
    if (!QGDataLayer::sharedDataLayer().networkCommunicationAllowed()) {
        refuseUploadWithoutNetwork(folderUpload, error);
        return false;
    }
    // One bad path stops the whole batch, before anything of it is queued.
    for (const QString &path : paths) {
        if (const QString message = uploadRefusalMessageForPath(path); !message.isEmpty())
            return refuseUpload(message, error);
        if (!QCFileManagerExtensions::isFolderAtPath(path) && refuseArbitraryFile(path, allowConversion))
            return false;
    }
    bool queued = true;
    for (const QString &path : paths)
        queued = uploadFileAtPath(path, allowConversion, postURL, error, finished) && queued;
    return queued;
}

bool QGSyncManager::uploadFileAtPath(const QString &path, bool allowConversion, const QUrl &postURL, QCError *error,
                                     UploadFinished finished)
{
    if (!QGDataLayer::sharedDataLayer().networkCommunicationAllowed()) {
        refuseUploadWithoutNetwork(QCFileManagerExtensions::isFolderAtPath(path), error);
        return false;
    }
    // Refused here as in a batch; what the path names when the upload starts
    // is checked again then.
    if (const QString message = notAFileOrFolderMessage(path); !message.isEmpty())
        return refuseUpload(message, error);
    if (!QCFileManagerExtensions::isFolderAtPath(path) && refuseArbitraryFile(path, allowConversion))
        return false;
    delayedUploadFileWithPath(path, postURL, allowConversion, std::move(finished));
    return true;
}

QUrl QGSyncManager::postURLForPath(const QString &path, bool allowConversion, const QUrl &givenURL) const
{
    QUrl url = givenURL;
    if (url.isEmpty()) {
        const std::shared_ptr<GDataFeedDocList> feed = QGDataLayer::sharedDataLayer().docListFeed();
        if (!feed)
            return {};
        // An empty file has no chunk to send: it goes in one request, to the post link.
        const qint64 size = QFileInfo(path).size();
        const bool resumable = !QCFileManagerExtensions::isFolderAtPath(path) && size > 0 && QGDataLayer::shouldUseResumableUploadsForSize(size);
        url = QUrl(resumable ? feed->uploadLink().href() : feed->postLink().href());
    }
    // The service converts unless told not to, also into a folder given by its address.
    if (url.isEmpty() || allowConversion || QUrlQuery(url).hasQueryItem(QStringLiteral("convert")))
        return url;
    GDataQueryDocs query = GDataQueryDocs::documentQueryWithFeedURL(url);
    query.addCustomParameterWithName(QStringLiteral("convert"), QStringLiteral("false"));
    return query.URL();
}

// ---------------------------------------------------------------- placeholder

void QGSyncManager::uploadFileAtPath(const QString &path, const QUrl &postURL, bool allowConversion, UploadFinished finished)
{
    QCError error;
    GDataEntryDocBasePtr entry;
    if (QCFileManagerExtensions::isFolderAtPath(path)) {
        entry = GDataEntryFolderDoc::documentEntry();
        setupFolder(entry, path, &error);
    } else {
        QString mimeType;
        QString entryKind;
        QGDataLayer::getMIMEType(&mimeType, &entryKind, QCPathUtils::pathExtension(QCPathUtils::lastPathComponent(path)), allowConversion);
        // Without a MIME type there is no entry, which the set-up refuses.
        entry = mimeType.isEmpty() ? nullptr : GDataEntryDocBase::documentEntryForKindTerm(entryKind);
        setupDocument(entry, path, mimeType, &error);
    }
    if (!error.isNull()) {
        postError(error, QCError::userInfoWithMessage(kUploadErrorMessage), 1);
        if (finished)
            finished(path, QGDocProxyPtr(), error);
        return;
    }

    const QGDocProxyPtr document = QGDataEntryDocBaseProxy::create();
    document->setRepresentedObject(entry);
    document->setAllowConversion(allowConversion);
    document->setProperty(path, kUploadPathKey);
    document->setProperty(postURL.isEmpty() ? QVariant() : QVariant(postURL), kPostURLKey);
    // A placeholder may take the address of one that is gone: no completion of that one may stay.
    if (finished)
        m_uploadFinished.insert(document.get(), std::move(finished));
    else
        m_uploadFinished.remove(document.get());
    document->setSyncingUpdatedDate(Clock::now());
    document->setTransferStatus(QGDataEntryDocBaseProxy::QueuedForUpload);
    queueUpload(document, postURL);
}

bool QGSyncManager::setupDocument(const GDataEntryDocBasePtr &entry, const QString &path, const QString &mimeType, QCError *error)
{
    if (!entry) {
        if (error)
            *error = uploadRefusal(QStringLiteral("Upload failed : Need MIME type for file %1").arg(path));
        return false;
    }
    const QString name = QCPathUtils::lastPathComponent(path);
    const QString extension = QCPathUtils::pathExtension(name);
    // A plain file keeps its whole name; a document the server converts is named without the extension.
    const bool plainFile = std::dynamic_pointer_cast<GDataEntryFileDoc>(entry) != nullptr;
    entry->setTitleWithString(plainFile || extension.isEmpty() ? name : name.left(name.size() - extension.size() - 1));
    entry->setUploadMIMEType(mimeType);
    entry->setUploadSlug(name);
    return true;
}

bool QGSyncManager::setupUploadData(const GDataEntryDocBasePtr &entry, const QString &path, QCError *error, bool streamed)
{
    // Only a regular file is read: a device would never end and a pipe would
    // hold the engine waiting, whatever the path named when it was queued.
    QString why;
    std::shared_ptr<QFile> file = QCFileManagerExtensions::openRegularFileForReading(path, &why);
    bool read = file != nullptr;
    if (read && streamed) {
        // Streamed a chunk at a time: a large file is never held whole.
        entry->setUploadData(QByteArray());
        entry->setUploadFileHandle(file);
    } else if (read) {
        QByteArray data = file->readAll();
        read = file->error() == QFileDevice::NoError;
        // An empty file is content all the same, not an entry without any.
        if (data.isNull())
            data = QByteArray("");
        entry->setUploadFileHandle(nullptr);
        entry->setUploadData(data);
        if (!read)
            why = QStringLiteral("cannot read file %1: %2").arg(path, file->errorString());
    }
    if (!read && error)
        *error = uploadRefusal(QStringLiteral("Upload Failed: %1").arg(why));
    return read;
}

// ---------------------------------------------------------------- queue

void QGSyncManager::queueUpload(const QGDocProxyPtr &document, const QUrl &postURL)
{
    addFileUpload(document);
    if (!QGDataLayer::sharedDataLayer().docListFeedPostLinkAvailable()) {
        // The first document list brings the links to post to.
        DelayedPerform::performOnce(this, kCheckFeedPostLinkKey, m_postLinkCheckInterval, [this] { checkFeedPostLinkAndUploadQueues(); });
        return;
    }
    if (m_runningFileUploads.isEmpty())
        uploadDoc(document, postURL);
}

void QGSyncManager::checkFeedPostLinkAndUploadQueues()
{
    if (!QGDataLayer::sharedDataLayer().docListFeedPostLinkAvailable()) {
        DelayedPerform::perform(this, kCheckFeedPostLinkKey, m_postLinkCheckInterval, [this] { checkFeedPostLinkAndUploadQueues(); });
        return;
    }
    checkUploadQueues();
}

void QGSyncManager::addFileUpload(const QGDocProxyPtr &document)
{
    if (!document || isActiveFileUpload(document))
        return;
    if (std::dynamic_pointer_cast<GDataEntryFolderDoc>(document->representedObject())) {
        m_activeFolderUploads.append(document);
        uploadListChanged(QStringLiteral("activeFolderUploads"));
    } else {
        // The newest file goes first; a burst of additions makes one notice.
        m_activeFileUploads.prepend(document);
        if (!m_delayedUpdatingActiveFileUploads) {
            m_delayedUpdatingActiveFileUploads = true;
            DelayedPerform::perform(this, kUpdateActiveFileUploadsKey, m_activeFileUploadsNoticeDelay, [this] { delayedUpdateActiveFileUploads(); });
        }
    }
    document->setActivityID(QCStringExtensions::generateGUID());
    NotificationCenter::defaultCenter().post(QGSyncManagerActivityAddedNotification, document.get());
}

void QGSyncManager::removeFileUpload(const QGDocProxyPtr &document)
{
    if (!document)
        return;
    // The lists may hold the last reference.
    const QGDocProxyPtr keep = document;
    if (m_activeFileUploads.removeAll(document) > 0) {
        uploadListChanged(QStringLiteral("activeFileUploads"));
        NotificationCenter::defaultCenter().post(QGSyncManagerActivityRemovedNotification, document.get());
    }
    if (m_activeFolderUploads.removeAll(document) > 0) {
        uploadListChanged(QStringLiteral("activeFolderUploads"));
        NotificationCenter::defaultCenter().post(QGSyncManagerActivityRemovedNotification, document.get());
    }
}

bool QGSyncManager::isActiveFileUpload(const QGDocProxyPtr &document) const
{
    return m_activeFileUploads.contains(document) || m_activeFolderUploads.contains(document);
}

bool QGSyncManager::isRunningFileUpload(const QGDocProxyPtr &document) const
{
    return m_runningFileUploads.contains(document);
}

void QGSyncManager::removeRunningFileUpload(const QGDocProxyPtr &document)
{
    if (m_runningFileUploads.removeAll(document) > 0)
        uploadListChanged(QStringLiteral("runningFileUploads"));
}

void QGSyncManager::checkUploadQueues()
{
    const QList<QGDocProxyPtr> &queue = !m_activeFolderUploads.isEmpty() ? m_activeFolderUploads : m_activeFileUploads;
    if (queue.isEmpty() || !m_runningFileUploads.isEmpty())
        return;
    const QGDocProxyPtr next = queue.first();
    uploadDoc(next, next->propertyForKey(kPostURLKey).toUrl());
}

void QGSyncManager::delayedUpdateActiveFileUploads()
{
    m_delayedUpdatingActiveFileUploads = false;
    uploadListChanged(QStringLiteral("activeFileUploads"));
}

void QGSyncManager::uploadListChanged(const QString &key)
{
    emit valueChanged(key);
    if (key == QLatin1String("activeFileUploads")) {
        emit activeFileUploadsChanged();
    } else if (key == QLatin1String("activeFileCreations")) {
        emit activeFileCreationsChanged();
    } else if (key == QLatin1String("activeFileDeletes")) {
        emit activeFileDeletesChanged();
    } else if (key == QLatin1String("failedFolderUploads")) {
        emit failedFolderUploadsChanged();
    } else if (key == QLatin1String("activeFolderUploads")) {
        emit activeFolderUploadsChanged();
    } else if (key == QLatin1String("runningFileUploads")) {
        emit runningFileUploadsChanged();
    } else if (key == QLatin1String("failedFileUploads")) {
        emit failedFileUploadsChanged();
    } else if (key == QLatin1String("failedFileUploadsPendingRetry")) {
        emit failedFileUploadsPendingRetryChanged();
    } else if (key == QLatin1String("failedFolderUploadsPendingRetry")) {
        emit failedFolderUploadsPendingRetryChanged();
    }
    // Uploads and copies under way are the engine's activities.
    if (key == QLatin1String("activeFileUploads") || key == QLatin1String("activeFileCreations")) {
        emit valueChanged(QStringLiteral("activities"));
        emit activitiesChanged();
        // The data layer lists the engine's activities among its documents.
        QGDataLayer::sharedDataLayer().updateActivitiesArray();
    }
}

// ---------------------------------------------------------------- sending

void QGSyncManager::uploadDoc(const QGDocProxyPtr &document, const QUrl &postURL)
{
    const QString path = document->propertyForKey(kUploadPathKey).toString();
    const GDataEntryDocBasePtr entry = document->representedObject();
    QUrl target = postURL;
    if (target.isEmpty()) {
        target = postURLForPath(path, document->allowConversion());
        document->setProperty(target.isEmpty() ? QVariant() : QVariant(target), kPostURLKey);
    }
    if (std::dynamic_pointer_cast<GDataEntryFolderDoc>(entry) && !target.isEmpty()) {
        uploadFolder(document, target);
        return;
    }

    // Sent through an upload session when the address is the feed's upload
    // link or one below it (a folder's): the file is streamed from disk a
    // chunk at a time, never held whole.
    const std::shared_ptr<GDataFeedDocList> feed = QGDataLayer::sharedDataLayer().docListFeed();
    const QUrl sessionLink = feed ? QUrl(feed->uploadLink().href()).adjusted(QUrl::RemoveQuery) : QUrl();
    const QUrl bareTarget = target.adjusted(QUrl::RemoveQuery);
    const bool toSessionLink = !sessionLink.isEmpty() && (bareTarget == sessionLink || sessionLink.isParentOf(bareTarget));
    // An address the caller chose (a folder's own session link) follows the setting.
    const bool resumable = toSessionLink || (shouldUseResumableUploads() && QFileInfo(path).size() > 0);
    QCError error;
    if (!entry || target.isEmpty())
        error = uploadRefusal(QStringLiteral("There is no address to upload %1 to.").arg(path));
    else
        setupUploadData(entry, path, &error, resumable);
    if (!error.isNull()) {
        // Nothing was sent: the upload leaves the lists and the queue moves on.
        postError(error, QCError::userInfoWithMessage(kFileUploadFailed, QVariant::fromValue(document)), 1);
        const UploadFinished finished = m_uploadFinished.take(document.get());
        removeFileUpload(document);
        m_runningFileUploads.removeAll(document);
        document->setTransferStatus(QGDataEntryDocBaseProxy::NotSynced);
        if (finished)
            finished(path, document, error);
        checkUploadQueues();
        return;
    }

    GDataServiceGoogleDocs *service = QGDataLayer::sharedDataLayer().docsService();
    const QPointer<QGSyncManager> self(this);
    service->setServiceUploadProgressSelector([self](const GDataServiceTicketPtr &ticket, quint64 sent, quint64 total) {
        if (self)
            self->ticketHasDeliveredByteCount(ticket, sent, total);
    });
    target = service->uploadURLForURL(target);
    QCLOG(1, QStringLiteral("Uploading document to post URL: %1").arg(target.toString()));
    // Streamed in chunks only when the session protocol is used; a file sent
    // whole was read into memory above.
    if (resumable)
        service->setServiceUploadChunkSize(ResumableUploadChunkSize);
    const QWeakPointer<QGDataEntryDocBaseProxy> weakDocument = document;
    const GDataServiceTicketPtr ticket = service->fetchEntryByInsertingEntry(
        entry, target, this, [self, weakDocument, path](const GDataServiceTicketPtr &done, const GDataEntryPtr &answer, const QCError &failure) {
            if (!self)
                return;
            // The ticket names the upload; the document and path travel along
            // for an answer that would come before the ticket was labelled.
            const QGDocProxyPtr labelled = done ? done->propertyForKey(kDocProxyKey).value<QGDocProxyPtr>() : QGDocProxyPtr();
            if (labelled)
                self->uploadFileTicketFinished(done, answer, failure);
            else if (const QGDocProxyPtr target = weakDocument.toStrongRef())
                self->fileUploadFinished(target, path, answer, failure);
        });
    if (resumable)
        service->setServiceUploadChunkSize(0);
    service->setServiceUploadProgressSelector(nullptr);
    uploadSent(document, path, ticket);
}

void QGSyncManager::uploadSent(const QGDocProxyPtr &document, const QString &path, const GDataServiceTicketPtr &ticket)
{
    if (!ticket || ticket->hasCalledCallback())
        return;
    ticket->setProperty(QVariant::fromValue(document), kDocProxyKey);
    ticket->setProperty(path, kUploadPathKey);
    document->setUploadTicket(QVariant::fromValue(ticket));
    m_runningFileUploads.append(document);
    if (const GDataEntryDocBasePtr entry = document->representedObject())
        entry->setUpdatedDate(Clock::now());
    NotificationCenter::defaultCenter().post(QGDataEntryDocBaseProxyRepresentedObjectChangedNotificationName, document.get());
    uploadListChanged(QStringLiteral("activeFileUploads"));
}

void QGSyncManager::ticketHasDeliveredByteCount(const GDataServiceTicketPtr &ticket, quint64 numberOfBytesRead, quint64 dataLength)
{
    const QGDocProxyPtr document = ticket ? ticket->propertyForKey(kDocProxyKey).value<QGDocProxyPtr>() : QGDocProxyPtr();
    if (!document)
        return;
    document->setTransferStatus(QGDataEntryDocBaseProxy::Uploading);
    const double progress = dataLength == 0 ? 0.0 : double(numberOfBytesRead) / double(dataLength);
    document->setTransferProgress(static_cast<float>(progress));
}

// ---------------------------------------------------------------- outcomes

void QGSyncManager::uploadFileTicketFinished(const GDataServiceTicketPtr &ticket, const GDataEntryPtr &entry, const QCError &error)
{
    const QGDocProxyPtr document = ticket ? ticket->propertyForKey(kDocProxyKey).value<QGDocProxyPtr>() : QGDocProxyPtr();
    if (!document)
        return;
    const QString path = ticket->propertyForKey(kUploadPathKey).toString();
    ticket->setProperty(QVariant(), kDocProxyKey);
    ticket->setProperty(QVariant(), kUploadPathKey);
    fileUploadFinished(document, path, entry, error);
}

void QGSyncManager::markFileUploadAsFailed(const QGDocProxyPtr &document, const QCError &error)
{
    if (!document)
        return;
    // The ticket stays alive through the outcome and is cancelled after it,
    // so no late answer of the dropped request follows.
    const GDataServiceTicketPtr ticket = ticketOf(document);
    const QString path = document->propertyForKey(kUploadPathKey).toString();
    if (ticket) {
        ticket->setProperty(QVariant(), kDocProxyKey);
        ticket->setProperty(QVariant(), kUploadPathKey);
    }
    bool rootFolder = false;
    if (ticket) {
        rootFolder = ticket->propertyForKey(kIsRootFolderUploadKey).toBool();
        ticket->setProperty(QVariant(), kIsRootFolderUploadKey);
    }
    if (document->isFolderProxy())
        folderUploadFinished(document, path, rootFolder, nullptr, error);
    else
        fileUploadFinished(document, path, nullptr, error);
    if (ticket)
        ticket->cancelTicket();
}

void QGSyncManager::fileUploadFinished(const QGDocProxyPtr &document, const QString &path, const GDataEntryPtr &entry, const QCError &error)
{
    // The caller hears of the outcome even when the error's alert withdraws the upload meanwhile.
    const UploadFinished finished = m_uploadFinished.value(document.get());
    document->setUploadTicket(QVariant());
    // The content is read again if the upload goes again; a parked upload holds no file in memory.
    if (const GDataEntryDocBasePtr sent = document->representedObject()) {
        sent->setUploadData(QByteArray());
        sent->setUploadFileHandle(nullptr);
    }
    removeFileUpload(document);
    removeRunningFileUpload(document);
    const GDataEntryDocBasePtr created = std::dynamic_pointer_cast<GDataEntryDocBase>(entry);
    QCError failure = error;
    if (failure.isNull() && (!created || created->resourceID().isEmpty()))
        failure = uploadRefusal(QStringLiteral("The server gave no document for the upload of %1.").arg(path));
    if (failure.isNull()) {
        fileUploadSucceeded(document, path, created);
        fileUploadEnded(document, path, QCError(), finished);
        return;
    }
    if (fileUploadFailed(document, path, failure))
        fileUploadEnded(document, path, failure, finished);
}

QCSyncFilePtr QGSyncManager::pairWithLibraryFile(const QGDocProxyPtr &document)
{
    QGLocalSyncProvider *library = localSyncProvider();
    QGSyncProvider *documents = documentsSyncProvider();
    const QCSyncFilePtr record = library->recordForItemAtPath(document->path(), QCSyncFileProtocol::FileChangeNone);
    if (!record)
        return {};
    const QVariantMap attributes = record->metaData();
    library->addFile(record);
    document->setProvider(documents);
    document->setMetaData(record->metaData());
    document->setFileSize(record->fileSize());
    document->setSyncedUpdatedDate(document->serverUpdatedDate());
    // Both sides hold the same version: nothing is to go either way.
    document->setInitialModificationDate(attributes.value(NSFileModificationDate).toDateTime());
    document->setInitialSize(attributes.value(NSFileSize).toULongLong());
    document->setFileChange(QCSyncFileProtocol::FileChangeNone);
    if (!documents->fileWithRelativePath(document->path()))
        documents->addFile(document);
    removeFilePairWithRelativePath(record->path());
    const QCSyncFilePairPtr pair = syncFilePairClass()();
    pair->setRelativePath(record->path());
    pair->setPrimaryFile(record);
    pair->setSecondaryFile(document);
    addFilePair(pair);
    return record;
}

void QGSyncManager::fileUploadSucceeded(const QGDocProxyPtr &document, const QString &path, const GDataEntryDocBasePtr &entry)
{
    QGDataLayer &dataLayer = QGDataLayer::sharedDataLayer();
    const bool converted = document->allowConversion();
    document->setSyncingUpdatedDate(QDateTime());
    document->setProperty(QVariant(), kUploadPathKey);
    document->setProperty(QVariant(), kPostURLKey);
    document->setTransferError(QCError());
    document->setTransferProgress(1.0);
    // The identifier first: the document's persistent state is that of its identifier.
    document->setResourceID(entry->resourceID());
    if (!converted)
        document->setTransferStatus(QGDataEntryDocBaseProxy::Uploaded);
    document->switchRepresentedObject(entry);

    QGLocalSyncProvider *library = localSyncProvider();
    QGSyncProvider *documents = documentsSyncProvider();
    QCSyncFilePtr record;
    if (converted) {
        // The server made a document of its own: the library gets its export in the normal cycle.
        document->setTransferStatus(QGDataEntryDocBaseProxy::ToBeSynced);
    } else {
        // The uploaded file is the document's local copy, in step with the server from the start.
        const QString local = document->localPath();
        const bool copied = !local.isEmpty() && QDir().mkpath(QFileInfo(local).path()) && (!QFileInfo::exists(local) || QFile::remove(local))
                            && QCFileManagerExtensions::copyRegularFile(path, local);
        if (copied)
            record = pairWithLibraryFile(document);
        if (!record) {
            QCLOG(2, QStringLiteral("Could not copy %1 into the library as %2; the document will be downloaded").arg(path, local));
        }
    }

    dataLayer.addDocProxy(document);
    dataLayer.delayedRefreshDocumentList();
    for (const QGDocProxyPtr &parent : document->parentsIncludeDeleted(true))
        parent->refreshEntryStartNow(false);
    document->refreshEntryFromFeedURL(dataLayer.rootDocsFeedURL(), false);

    if (record) {
        if (!document->canEditContent())
            library->makeFileReadOnly(record);
        if (document->shouldCreateRevision(false)) {
            if (const QGDataDocRevisionPtr revision = document->makeRevisionByCurrentUser(true))
                QCLOG(1, QStringLiteral("New revision created: %1").arg(revision->relativePath()));
        }
    }

    // The newest document leads the list the sync policies choose from.
    documents->moveProxyToFront(document);
    document->updateSyncStatus();
    NotificationCenter::defaultCenter().post(QGDataLayerDocumentProxyAddedNotification, document.get());
    if (converted || !record)
        documents->refreshFilesWithDocuments({document});

    if (QGEngineUsageCounters *counters = QGDataLayer::collectingUsageCounters()) {
        counters->incrementNumberOfFilesAdded();
        counters->incrementTotalItemsUploaded();
        counters->incrementTotalSizeUploaded(quint64(qMax<qint64>(0, document->size())));
    }
}

bool QGSyncManager::fileUploadFailed(const QGDocProxyPtr &document, const QString &path, const QCError &error)
{
    QCLOG(2, QStringLiteral("Error occurred while uploading file with name: %1. Error: %2.").arg(document->identifier(), error.localizedDescription()));
    const bool sleepCaused = document->systemEnteredInSleepWhileTransferring() || m_systemIsSleeping;
    const bool networkLoss = isNetworkLoss(error) || sleepCaused;
    // Every byte went out and the answer never came (or the session had
    // forgotten the upload by the time it was asked): the document may well
    // be there. Only the server can say; until it has, nothing is reported.
    const bool sessionForgotten = error.domain() == kGDataServiceErrorDomain && error.code() == 404;
    const bool answerLost = document->transferProgress() >= 1.0 && (networkLoss || sessionForgotten);
    document->setTransferStatus(QGDataEntryDocBaseProxy::UploadError);
    document->setTransferError(QCError::errorWithError(error, QCError::userInfoWithMessage(kFileUploadFailed, QVariant::fromValue(document)), 0));
    // Told only once the upload is where it waits: the error's alert drops
    // an upload that waits for nothing.
    const auto post = [&] { postError(error, QCError::userInfoWithMessage(kFileUploadFailed, QVariant::fromValue(document)), sleepCaused ? 0 : 1); };

    if (!networkLoss && !answerLost) {
        if (!m_failedFileUploads.contains(document)) {
            m_failedFileUploads.append(document);
            uploadListChanged(QStringLiteral("failedFileUploads"));
        }
        post();
        return true;
    }

    if (networkLoss) {
        document->setSystemEnteredInSleepWhileTransferring(false);
        parkActiveUploadsForRetry(document->transferError());
    }
    // The upload that failed is the first to go again.
    m_failedFileUploadsPendingRetry.removeAll(document);
    m_failedFileUploadsPendingRetry.prepend(document);
    uploadListChanged(QStringLiteral("failedFileUploadsPendingRetry"));
    scheduleUploadRetry();
    if (networkLoss)
        m_networkWasDisconnectedWhileUploading = true;
    if (!answerLost) {
        post();
        return true;
    }
    QCLOG(1, QStringLiteral("The network connection was lost before getting the response from the server for file: %1")
                 .arg(document->representedObject() ? document->representedObject()->title() : path));
    confirmUploadedFile(document, path, error);
    return false;
}

void QGSyncManager::fileUploadEnded(const QGDocProxyPtr &document, const QString &path, const QCError &error, const UploadFinished &finished)
{
    if (m_activeFileUploads.isEmpty())
        QGDataLayer::sharedDataLayer().updateDocumentList();
    // A parked upload may yet succeed and tell its caller again; a finished one is done with it.
    if (error.isNull())
        m_uploadFinished.remove(document.get());
    if (finished)
        finished(path, document, error);
    checkUploadQueues();
}

// ---------------------------------------------------------------- confirming an upload whose answer was lost

void QGSyncManager::confirmUploadedFile(const QGDocProxyPtr &document, const QString &path, const QCError &uploadError)
{
    QGDataLayer &dataLayer = QGDataLayer::sharedDataLayer();
    const GDataEntryDocBasePtr entry = document->representedObject();
    const QString title = entry ? entry->title() : QString();
    const qint64 size = QFileInfo(path).size();
    // Server dates may be given to the second: the upload's document cannot be older than that second.
    QDateTime queued = document->syncingUpdatedDate();
    if (queued.isValid())
        queued = queued.addMSecs(-queued.time().msec());

    GDataQueryDocs query = GDataQueryDocs::documentQueryWithFeedURL(dataLayer.rootDocsFeedURL());
    query.setFullTextQueryString(phrasesOfTitle(title));
    query.addCustomParameterWithName(QStringLiteral("title"), title);
    query.addCustomParameterWithName(QStringLiteral("title-exact"), QStringLiteral("true"));
    query.setMaxResults(100);

    m_confirmingFileUploads.removeAll(document);
    m_confirmingFileUploads.append(document);
    const QPointer<QGSyncManager> self(this);
    const QWeakPointer<QGDataEntryDocBaseProxy> weakDocument = document;
    const GDataServiceTicketPtr ticket = dataLayer.docsService()->fetchFeedWithQuery(
        query, this, [self, weakDocument, path, title, size, queued, uploadError](const GDataServiceTicketPtr &, const GDataFeedPtr &feed,
                                                                                  const QCError &error) {
            const QGDocProxyPtr target = weakDocument.toStrongRef();
            if (!self || !target)
                return;
            // Only a document made after the upload was queued, with the file's
            // size, and not known as another document already, is this upload's.
            GDataEntryDocBasePtr found;
            const QGDataLayer &layer = QGDataLayer::sharedDataLayer();
            for (const GDataEntryPtr &candidate : feed ? feed->entries() : QList<GDataEntryPtr>()) {
                const GDataEntryDocBasePtr listed = std::dynamic_pointer_cast<GDataEntryDocBase>(candidate);
                if (listed && listed->title() == title && listed->quotaBytesUsed() == size && !listed->isDeleted()
                    && (!queued.isValid() || listed->publishedDate() >= queued) && !listed->resourceID().isEmpty()
                    && !layer.docProxyWithResourceID(listed->resourceID())) {
                    found = listed;
                    break;
                }
            }
            self->uploadConfirmationFinished(target, path, uploadError, found, error);
        });
    if (ticket && !ticket->hasCalledCallback() && m_confirmingFileUploads.contains(document))
        document->setUploadTicket(QVariant::fromValue(ticket));
}

void QGSyncManager::uploadConfirmationFinished(const QGDocProxyPtr &document, const QString &path, const QCError &uploadError,
                                               const GDataEntryDocBasePtr &found, const QCError &error)
{
    document->setUploadTicket(QVariant());
    // Withdrawn meanwhile (cancelled, or the engine stopped): nothing more to do.
    if (m_confirmingFileUploads.removeAll(document) == 0 || !m_failedFileUploadsPendingRetry.contains(document))
        return;
    const UploadFinished finished = m_uploadFinished.value(document.get());
    if (found) {
        QCLOG(1, QStringLiteral("The upload of %1 arrived: %2").arg(path, found->resourceID()));
        m_failedFileUploadsPendingRetry.removeAll(document);
        uploadListChanged(QStringLiteral("failedFileUploadsPendingRetry"));
        fileUploadSucceeded(document, path, found);
        fileUploadEnded(document, path, QCError(), finished);
        return;
    }
    // A duplicate is better than a lost file: the upload waits for its retry.
    QCLOG(1, QStringLiteral("The upload of %1 is not on the server (%2); it will be sent again")
                 .arg(path, error.isNull() ? QStringLiteral("no such document") : error.localizedDescription()));
    const bool sleepCaused = m_systemIsSleeping;
    postError(uploadError, QCError::userInfoWithMessage(kFileUploadFailed, QVariant::fromValue(document)), sleepCaused ? 0 : 1);
    fileUploadEnded(document, path, uploadError, finished);
}

// ---------------------------------------------------------------- retry after a network loss

void QGSyncManager::parkActiveUploadsForRetry(const QCError &error)
{
    // Asleep, the queue stays as it is: waking up retries the running upload.
    if (m_systemIsSleeping)
        return;
    for (const QGDocProxyPtr &waiting : m_activeFileUploads + m_activeFolderUploads) {
        waiting->setTransferStatus(QGDataEntryDocBaseProxy::UploadError);
        waiting->setTransferError(error);
    }
    m_failedFileUploadsPendingRetry.append(std::exchange(m_activeFileUploads, {}));
    m_failedFolderUploadsPendingRetry.append(std::exchange(m_activeFolderUploads, {}));
    uploadListChanged(QStringLiteral("activeFileUploads"));
    uploadListChanged(QStringLiteral("activeFolderUploads"));
    uploadListChanged(QStringLiteral("failedFileUploadsPendingRetry"));
    uploadListChanged(QStringLiteral("failedFolderUploadsPendingRetry"));
}

void QGSyncManager::scheduleUploadRetry()
{
    if (m_delayedCheckingUploadQueues)
        return;
    m_delayedCheckingUploadQueues = true;
    DelayedPerform::perform(this, kCheckUploadQueuesKey, m_uploadRetryInterval, [this] { delayedCheckUploadQueues(); });
}

void QGSyncManager::delayedCheckUploadQueues()
{
    if (m_failedFileUploadsPendingRetry.isEmpty() && m_failedFolderUploadsPendingRetry.isEmpty()) {
        m_delayedCheckingUploadQueues = false;
        m_networkWasDisconnectedWhileUploading = false;
        return;
    }
    // Not while the service is out of reach, nor while one of them may have arrived after all.
    if (!QGDataLayer::sharedDataLayer().networkCommunicationAllowed() || !m_confirmingFileUploads.isEmpty()) {
        DelayedPerform::perform(this, kCheckUploadQueuesKey, m_uploadRetryInterval, [this] { delayedCheckUploadQueues(); });
        return;
    }
    const QList<QGDocProxyPtr> files = std::exchange(m_failedFileUploadsPendingRetry, {});
    const QList<QGDocProxyPtr> folders = std::exchange(m_failedFolderUploadsPendingRetry, {});
    for (const QGDocProxyPtr &upload : files + folders) {
        upload->setTransferStatus(QGDataEntryDocBaseProxy::QueuedForUpload);
        upload->setTransferError(QCError());
        upload->setTransferProgress(0);
    }
    m_activeFileUploads.append(files);
    m_activeFolderUploads.append(folders);
    uploadListChanged(QStringLiteral("failedFileUploadsPendingRetry"));
    uploadListChanged(QStringLiteral("failedFolderUploadsPendingRetry"));
    uploadListChanged(QStringLiteral("activeFileUploads"));
    uploadListChanged(QStringLiteral("activeFolderUploads"));
    checkUploadQueues();
    m_delayedCheckingUploadQueues = false;
    m_networkWasDisconnectedWhileUploading = false;
}
