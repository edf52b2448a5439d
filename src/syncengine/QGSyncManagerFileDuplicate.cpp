// Copies of documents: the export of an existing document downloaded and
// uploaded again as a new document.
//
// While a copy is made, a placeholder document stands for it in
// activeFileCreations: status 3 while the export downloads into a temporary
// file, 7 while that file is uploaded, then 6 (a file copy, in the library),
// 1 (a Google-format copy, fetched by the normal cycle), 5 (the download
// failed) or 9 (the upload failed). The temporary file goes with the copy's
// working state, whatever the outcome.

#include "syncengine/QGSyncManager.h"

#include "dataapi/GDataDocConstants.h"
#include "dataapi/GDataEntryDocBase.h"
#include "dataapi/GDataEntryFileDoc.h"
#include "dataapi/GDataFeedDocList.h"
#include "dataapi/GDataHTTPFetcher.h"
#include "dataapi/GDataQuery.h"
#include "dataapi/GDataQueryDocs.h"
#include "dataapi/GDataServiceGoogleDocs.h"
#include "dataapi/GDataServiceTicket.h"
#include "datalayer/QGDataDocRevision.h"
#include "datalayer/QGDataLayer.h"
#include "datalayer/QGErrorExtensions.h"
#include "datalayer/QGEngineUsageCounters.h"
#include "datalayer/QGEntryExtensions.h"
#include "foundation/QCLogger.h"
#include "foundation/QCStringExtensions.h"
#include "platform/AtomicFile.h"
#include "platform/Clock.h"
#include "sync/QCFileAttributes.h"
#include "sync/QCPathUtils.h"
#include "syncengine/QGLocalSyncProvider.h"
#include "syncengine/QGSyncFileTransfer.h"
#include "syncengine/QGSyncProvider.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>

#include <utility>

namespace {

// The working state hangs on the placeholder under this key: startDuplicate sets it,
// removeFileCreation clears it, and the steps in between read it through fileCreationOf.
const QString kFileCreationKey = QStringLiteral("fileCreation");
const QString kCreationErrorMessage = QStringLiteral("Error occurred while creating new document");
const QString kFileDownloadFailed = QStringLiteral("File download failed.");

// What a copy under way needs from one step to the next, kept on its
// placeholder. The export's temporary file lives as long as this state.
struct FileCreation {
    // A strong reference, so the source outlives the copy's work and can be handed back to the
    // finished callback even if it has left the document list meanwhile.
    QGDocProxyPtr source;
    // The source's entry as it was when the copy started.
    GDataEntryDocBasePtr sourceEntry;
    // Null means no folder was chosen, and the copy is then posted to the link of the document
    // list feed.
    QGDocProxyPtr destinationFolder;
    QString appendTitle;
    // The raw option is kept, not the decision: the download step and the upload step each work
    // the decision out with shouldConvertForConversionOptions, and both must pass the same source.
    int conversionOptions = 0;
    int extensionOptions = 0;
    // Each way a copy can end takes this state off the placeholder before calling the callback, so
    // a later end finds no state and cannot call it a second time.
    QGSyncManager::CopyFinished finished;
    // The name is chosen before the download starts, so the file may not exist yet. Removing a
    // missing file merely fails, which the destructor ignores.
    QString temporaryPath;
    // The entry uploaded, whose content is the temporary file.
    GDataEntryDocBasePtr sentEntry;

    FileCreation() = default;
    // Two copies of this state would own one temporary file, and the first to be destroyed would
    // delete it under the other. The state is therefore shared through FileCreationPtr only.
    FileCreation(const FileCreation &) = delete;
    FileCreation &operator=(const FileCreation &) = delete;
    // The uploaded entry can be held elsewhere for longer than this state, so its handle and its
    // data are taken from it first. Dropping the handle before the removal matters on Windows,
    // which refuses to delete a file that is still open this way.
    ~FileCreation()
    {
        if (sentEntry) {
            sentEntry->setUploadFileHandle(nullptr);
            sentEntry->setUploadData(QByteArray());
        }
        if (!temporaryPath.isEmpty())
            QFile::remove(temporaryPath);
    }
};
using FileCreationPtr = std::shared_ptr<FileCreation>;

// Gives null for a null document, for a document that is no copy under way and for a copy that has
// ended. A caller that keeps the result also keeps the temporary file, even after
// removeFileCreation has cleared the property.
FileCreationPtr fileCreationOf(const QGDocProxyPtr &copy)
{
    return copy ? copy->propertyForKey(kFileCreationKey).value<FileCreationPtr>() : nullptr;
}

QString titleWithoutExtension(const QString &title)
{
    const QString extension = QCPathUtils::pathExtension(title);
    // The extra one is the dot: "report.docx" has 11 characters and its extension 4, so the first
    // 6 remain, "report". A title without an extension is returned whole.
    return extension.isEmpty() ? title : title.left(title.size() - extension.size() - 1);
}

// The format the document is exported in: its class's default extension,
// else its title's extension (a file keeps its own format).
QString exportFormatForEntry(const GDataEntryDocBase &entry)
{
    const QString format = QGDataLayer::defaultExtensionForClass(entry.kindTerm());
    // The result is empty when the class has no default extension and the title has none either.
    // startDuplicate gives up on such a document before it creates any state.
    return format.isEmpty() ? QCPathUtils::pathExtension(entry.title()) : format;
}

// The placeholder's entry: the source's fields in the copy's class. It keeps
// nothing that names the source (identifier, links, content address): the
// placeholder would otherwise take the source's path, and switching it to the
// new document would drop the source's sync state with that path.
GDataEntryDocBasePtr placeholderEntry(const GDataEntryDocBase &source, const QString &kind)
{
    const GDataEntryDocBasePtr entry = GDataEntryDocBase::documentEntryForKindTerm(kind);
    // These must be read before the assignment that follows, which overwrites them with the
    // source's. They hold the kind of the copy, which may differ from the source's kind when the
    // copy is converted.
    QList<GDataCategory> categories = entry->categories();
    // The kind classes add no fields of their own: the common part is the whole entry.
    static_cast<GDataEntryDocBase &>(*entry) = source;
    // The source's other categories are carried over, but its kind is left out; otherwise the
    // entry would claim two kinds at once.
    for (const GDataCategory &category : source.categories()) {
        if (category.scheme() != kGDataCategoryScheme)
            categories.append(category);
    }
    entry->setCategories(categories);
    entry->setIsDeleted(false);
    entry->setResourceID(QString());
    entry->setIdentifier(QString());
    entry->setETag(QString());
    entry->setLinks({});
    entry->setFeedLinks({});
    entry->setContent(QString(), QString());
    // The assignment also brought over whatever content the source was holding for an upload of
    // its own, which has no place on the placeholder.
    entry->setUploadData(QByteArray());
    entry->setUploadFileHandle(nullptr);
    return entry;
}

// The copy's content for the upload: a handle to stream from when it goes in
// chunks, else all of it in memory.
bool setupCopyUploadData(const GDataEntryDocBasePtr &entry, const QString &path, bool chunked, QCError *error)
{
    // A failing branch leaves its reason here and falls through to the end, where it becomes the
    // error. The error pointer is written without a check, so it must not be null; on success it
    // is left alone.
    QString problem;
    auto handle = std::make_shared<QFile>(path);
    if (!handle->open(QIODevice::ReadOnly)) {
        problem = QStringLiteral("The export of %1 cannot be read: %2").arg(entry->title(), handle->errorString());
    } else if (chunked) {
        // An entry carries either data or a handle, so the other one is cleared in both successful
        // branches. The handle stays open on the entry and reads the file as the upload proceeds,
        // which is why the temporary file must outlive the upload.
        entry->setUploadData(QByteArray());
        entry->setUploadFileHandle(handle);
        // The limit holds only for an upload in a single request, since that one is read into
        // memory whole. A file of exactly the maximum size still passes.
        return true;
    } else if (handle->size() > QGSyncManager::MaximumSingleRequestUploadSize) {
        problem = QStringLiteral("The copy named %1 is too big.  Files larger than 100mb are unsupported at this time.").arg(entry->title());
    } else {
        // A read that breaks off still returns the bytes it got, so the handle's error decides
        // whether the data is complete, not its size.
        QByteArray data = handle->readAll();
        if (handle->error() == QFileDevice::NoError) {
            // An empty export is content all the same, not an entry without any.
            if (data.isNull())
                data = QByteArray("");
            entry->setUploadFileHandle(nullptr);
            entry->setUploadData(data);
            return true;
        }
        problem = QStringLiteral("The export of %1 cannot be read: %2").arg(entry->title(), handle->errorString());
    }
    *error = QCError(QGSyncManagerErrorDomain, QGSyncManager::UploadRefusedError, {{NSLocalizedDescriptionKey, problem}});
    return false;
}

} // namespace

// ---------------------------------------------------------------- options

QString QGSyncManager::fileNameForExtensionOptions(int extensionOptions, const QString &appendTitle, const GDataEntryDocBase &document)
{
    // For the title "Plan.txt" and the appended text "copy", TitleExtension gives "Plan copy.txt"
    // and NoExtension gives "Plan copy". With DefaultExtension the title's own extension is
    // dropped even when the class has no default one to put in its place.
    const QString title = document.title();
    QString base = titleWithoutExtension(title);
    QString extension;
    if (extensionOptions == DefaultExtension)
        extension = QGDataLayer::defaultExtensionForClass(document.kindTerm());
    else if (extensionOptions == TitleExtension)
        extension = QCPathUtils::pathExtension(title);
    if (!appendTitle.isEmpty())
        base += QLatin1Char(' ') + appendTitle;
    return extension.isEmpty() ? base : base + QLatin1Char('.') + extension;
}

// A missing file counts as not being in a Google format, so ConvertGoogleDocuments gives false for
// it. An option other than the two tested here also means no conversion.
bool QGSyncManager::shouldConvertForConversionOptions(int conversionOptions, const QGDocProxyPtr &file)
{
    if (conversionOptions == AlwaysConvert)
        return true;
    return conversionOptions == ConvertGoogleDocuments && file && file->isGoogleDocumentFormat();
}

// For a finished copy this is asked after the server's entry has replaced the placeholder's, so
// what the server created decides whether a file is written, not what was requested.
bool QGSyncManager::shouldCreateFileForDocument(const QGDocProxyPtr &document)
{
    return document && !document->isGoogleDocumentFormat();
}

// ---------------------------------------------------------------- the list

void QGSyncManager::addFileCreation(const QGDocProxyPtr &document)
{
    if (!document || isActiveFileCreation(document))
        return;
    // This list holds the lasting strong reference to the placeholder, as the request callbacks
    // keep only weak ones. Being in it is also what the later steps take as proof that the copy
    // has not been withdrawn.
    m_activeFileCreations.append(document);
    uploadListChanged(QStringLiteral("activeFileCreations"));
    // The identifier is set before the notification, so an observer can already read it from the
    // document it receives.
    document->setActivityID(QCStringExtensions::generateGUID());
    NotificationCenter::defaultCenter().post(QGSyncManagerActivityAddedNotification, document.get());
}

void QGSyncManager::removeFileCreation(const QGDocProxyPtr &document)
{
    if (!document)
        return;
    // The list may hold the last reference.
    const QGDocProxyPtr keep = document;
    // The copy's working state goes with it, and its temporary file unless a step still holds it.
    document->setProperty(QVariant(), kFileCreationKey);
    // A document that is not in the list was never announced or has been removed already, so no
    // removal is announced for it.
    if (m_activeFileCreations.removeAll(document) == 0)
        return;
    uploadListChanged(QStringLiteral("activeFileCreations"));
    // Observers receive a bare pointer, which is valid only because the reference taken above
    // lasts until this call returns.
    NotificationCenter::defaultCenter().post(QGSyncManagerActivityRemovedNotification, document.get());
}

// ---------------------------------------------------------------- entry points

void QGSyncManager::duplicateDocument(const QGDocProxyPtr &document, int conversionOptions, int extensionOptions,
                                      const QGDocProxyPtr &destinationFolder, const QString &appendTitle, QCError *error,
                                      CopyStarted started, CopyFinished finished)
{
    // The placeholder returned is not passed on; a caller gets it from the started or finished
    // callback. For a null document, a folder or a document without an export format nothing is
    // reported: the error stays as it was and neither callback runs.
    startDuplicate(document, conversionOptions, extensionOptions, destinationFolder, appendTitle, error, started, std::move(finished));
}

// True means that the copy was accepted, not that it is finished, and the download may even have
// failed by then. The outcome arrives later in newDocumentCreated.
bool QGSyncManager::createAsNewGoogleDocument(const QGDocProxyPtr &document, const QGDocProxyPtr &destinationFolder,
                                              const QString &appendTitle, QCError *error)
{
    // The copy can end after the manager is gone, so the callback holds a guarded pointer and does
    // nothing once that is null.
    const QPointer<QGSyncManager> self(this);
    return startDuplicate(document, AlwaysConvert, NoExtension, destinationFolder, appendTitle, error, nullptr,
                          [self](const QGDocProxyPtr &source, const QGDocProxyPtr &copy, const QCError &failure) {
                              if (self)
                                  self->newDocumentCreated(true, source, copy, failure);
                          })
           != nullptr;
}

bool QGSyncManager::createAsNewOfficeDocument(const QGDocProxyPtr &document, const QGDocProxyPtr &destinationFolder,
                                              const QString &appendTitle, QCError *error)
{
    QGDataLayer &dataLayer = QGDataLayer::sharedDataLayer();
    // An account whose metadata has not arrived yet is not refused here; the copy is tried and the
    // server decides. The refusal goes out through postError, while the caller's error stays
    // untouched and the caller sees only false.
    if (dataLayer.accountMetadataEntry() && !dataLayer.accountSupportsUploadingArbitraryFiles()) {
        // The copy would be a plain file, which the account does not take.
        postError(QCError::errorWithError(QCError(QGSyncManagerErrorDomain, OfficeCopyUnsupportedError), {}, 1));
        return false;
    }
    const QPointer<QGSyncManager> self(this);
    return startDuplicate(document, NeverConvert, DefaultExtension, destinationFolder, appendTitle, error, nullptr,
                          [self](const QGDocProxyPtr &source, const QGDocProxyPtr &copy, const QCError &failure) {
                              if (self)
                                  self->newDocumentCreated(false, source, copy, failure);
                          })
           != nullptr;
}

// The end of both createAsNew methods. It runs after the copy has left the list of active
// creations and, on success, after the server's entry has replaced the placeholder's, so the size
// and revision used below are those of the new document.
void QGSyncManager::newDocumentCreated(bool googleDocument, const QGDocProxyPtr &source, const QGDocProxyPtr &copy, const QCError &error)
{
    if (!error.isNull()) {
        const QString identifier = source ? source->identifier() : QString();
        // The user withdrew the copy: nothing to tell them.
        if (error.domain() == NSURLErrorDomain && error.code() == QCURLErrorCancelled) {
            QCLOG(1, QStringLiteral("The copy of %1 was cancelled.").arg(identifier));
            return;
        }
        QCLOG(2, (googleDocument ? QStringLiteral("Error occurred while creating new Google document with name: %1. Error: %2.")
                                 : QStringLiteral("Error occurred while creating new Office document with name: %1. Error: %2."))
                     .arg(identifier, error.localizedDescription()));
        postError(error,
                  QCError::userInfoWithMessage(googleDocument ? QStringLiteral("Document conversion failed.")
                                                              : QStringLiteral("Creating new Office document failed."),
                                               source ? QVariant::fromValue(source) : QVariant()),
                  1);
        return;
    }
    // Only an Office copy gets a revision here; a Google-format copy goes straight on to the
    // counters.
    if (!googleDocument && copy->shouldCreateRevision(false)) {
        if (const QGDataDocRevisionPtr revision = copy->makeRevisionByCurrentUser(true))
            QCLOG(1, QStringLiteral("New revision created: %1").arg(revision->relativePath()));
    }
    if (QGEngineUsageCounters *counters = QGDataLayer::collectingUsageCounters()) {
        counters->incrementNumberOfFilesAdded();
        counters->incrementTotalItemsUploaded();
        // A negative size is raised to zero first, because the unsigned conversion would turn -1
        // into 18446744073709551615 and ruin the total.
        counters->incrementTotalSizeUploaded(quint64(qMax<qint64>(0, copy->size())));
    }
}

// ---------------------------------------------------------------- the download of the export

QGDocProxyPtr QGSyncManager::startDuplicate(const QGDocProxyPtr &document, int conversionOptions, int extensionOptions,
                                            const QGDocProxyPtr &destinationFolder, const QString &appendTitle, QCError *error,
                                            const CopyStarted &started, CopyFinished finished)
{
    QGDataLayer &dataLayer = QGDataLayer::sharedDataLayer();
    // The checks from here down to the address come before any state or placeholder exists, so a
    // refusal returns null, runs no callback and leaves nothing to undo.
    if (!dataLayer.networkCommunicationAllowed()) {
        QCLOG(2, QStringLiteral("Download Failed: No network connection"));
        if (error)
            *error = QGErrorExtensions::offlineError(kFileDownloadFailed);
        return {};
    }
    const GDataEntryDocBasePtr entry = document ? document->representedObject() : nullptr;
    // A folder has no content to copy; a document with no format to export in is not copied.
    if (!entry || document->isFolderProxy())
        return {};
    const QString format = exportFormatForEntry(*entry);
    if (format.isEmpty())
        return {};
    const QUrl contentURL(entry->contentSourceURLString());
    GDataServiceBase *service = document->preferredService();
    // A relative address can be valid to QUrl but gives a request no host to go to, so it is
    // tested separately.
    if (!contentURL.isValid() || contentURL.isRelative() || !service) {
        QCLOG(2, QStringLiteral("Download Failed: %1 has no address to download from").arg(document->identifier()));
        if (error)
            *error = QCError(NSURLErrorDomain, QCURLErrorBadURL, {{NSLocalizedDescriptionKey, kFileDownloadFailed}});
        return {};
    }

    const auto creation = std::make_shared<FileCreation>();
    creation->source = document;
    // A snapshot, since a sync may change the document while its export downloads. The upload step
    // works out the title and format again from this entry and so gets the same name the
    // placeholder shows and the format that was downloaded.
    creation->sourceEntry = std::static_pointer_cast<GDataEntryDocBase>(entry->copy());
    creation->destinationFolder = destinationFolder;
    creation->appendTitle = appendTitle;
    creation->conversionOptions = conversionOptions;
    creation->extensionOptions = extensionOptions;
    creation->finished = std::move(finished);
    // The unique name lets several copies of one document run side by side without writing to the
    // same file.
    creation->temporaryPath = dataLayer.temporaryFolder() + QStringLiteral("/copy-") + QCStringExtensions::generateGUID();

    const bool convert = shouldConvertForConversionOptions(conversionOptions, document);
    QString kind;
    // Only the kind is needed for the placeholder, so no MIME type is asked for. The upload step
    // asks for both with the same format and conversion decision.
    QGDataLayer::getMIMEType(nullptr, &kind, format, convert);
    const GDataEntryDocBasePtr shown = placeholderEntry(*creation->sourceEntry, kind);
    shown->setUpdatedDate(Clock::now());
    shown->setTitleWithString(fileNameForExtensionOptions(extensionOptions, appendTitle, *creation->sourceEntry));

    const QGDocProxyPtr copy = QGDataEntryDocBaseProxy::create();
    copy->setRepresentedObject(shown);
    // The entry came from the source's: it names the placeholder now.
    QGEntryExtensions::setProxy(*shown, copy.data());
    copy->setAllowConversion(convert);
    copy->setSyncingUpdatedDate(Clock::now());
    copy->setTransferProgress(0);
    copy->setTransferStatus(QGDataEntryDocBaseProxy::Downloading);
    // The state goes on before addFileCreation announces the placeholder, so that anything
    // reacting to the notification, a cancellation included, finds it.
    copy->setProperty(QVariant::fromValue(creation), kFileCreationKey);
    addFileCreation(copy);

    GDataQuery query = GDataQuery::queryWithFeedURL(contentURL);
    query.addCustomParameterWithName(QStringLiteral("exportFormat"), format);
    const QUrl url = query.URL();
    QCLOG(1, QStringLiteral("Downloading document from URL - %1").arg(url.toString()));

    // The export goes to a file of its own: a large one is never held in memory.
    const GDataHTTPFetcherPtr fetcher = GDataHTTPFetcher::httpFetcherWithRequest(service->requestForURL(url));
    fetcher->setConfiguredServersOnly(true);
    fetcher->setDownloadPath(creation->temporaryPath);
    const QPointer<QGSyncManager> self(this);
    // The placeholder will hold the fetcher, so a strong reference in the fetcher's callbacks
    // would make a cycle that keeps both alive.
    const QWeakPointer<QGDataEntryDocBaseProxy> weakCopy = copy;
    fetcher->setReceivedDataSelector([weakCopy](const GDataHTTPFetcherPtr &running, const QByteArray &) {
        const QGDocProxyPtr target = weakCopy.toStrongRef();
        if (!target)
            return;
        // An unknown length shows as no progress instead of being divided by. With a known one,
        // 512 bytes received of 2048 give 0.25.
        const qint64 expected = running->expectedContentLength();
        target->setTransferProgress(expected > 0 ? double(running->receivedLength()) / double(expected) : 0.0);
    });
    fetcher->beginFetchWithDelegate(
        this,
        [self, weakCopy](const GDataHTTPFetcherPtr &, const QByteArray &) {
            const QGDocProxyPtr target = weakCopy.toStrongRef();
            if (self && target)
                self->duplicateDownloadFinished(target);
        },
        [self, weakCopy](const GDataHTTPFetcherPtr &, const QCError &failure) {
            const QGDocProxyPtr target = weakCopy.toStrongRef();
            if (self && target)
                self->duplicateDownloadFailed(target, failure);
        });
    // The fetch can end inside the call above, and its callback has then cleared this property
    // already. Storing the fetcher regardless would leave a finished one on the placeholder.
    if (fetcher->isFetching())
        copy->setDownloadFetcher(QVariant::fromValue(fetcher));

    // A copy refused at once has told its caller already: no start follows its end.
    if (started && isActiveFileCreation(copy))
        started(document, copy);
    // The placeholder is returned even when the download failed at once; null is kept for copies
    // that were never begun.
    return copy;
}

void QGSyncManager::duplicateDownloadFailed(const QGDocProxyPtr &copy, const QCError &error)
{
    // The state is taken before removeFileCreation clears it from the placeholder; the callback
    // and the source are still needed after that.
    const FileCreationPtr creation = fileCreationOf(copy);
    copy->setDownloadFetcher(QVariant());
    // Withdrawn meanwhile: its caller was told then.
    if (!creation || !isActiveFileCreation(copy))
        return;
    QCLOG(2, QStringLiteral("Error occurred while creating new document with name: %1. Error: %2.")
                 .arg(copy->identifier(), error.localizedDescription()));
    postError(error, QCError::userInfoWithMessage(kCreationErrorMessage, QVariant::fromValue(copy)), 0);
    copy->setTransferStatus(QGDataEntryDocBaseProxy::DownloadError);
    // Removed before the callback runs, so the caller finds the copy already ended. The status is
    // set earlier, so observers of the removal see the failure.
    removeFileCreation(copy);
    if (creation->finished)
        creation->finished(creation->source, copy, error);
}

// ---------------------------------------------------------------- the upload of the copy

void QGSyncManager::duplicateDownloadFinished(const QGDocProxyPtr &copy)
{
    // Holding the state here keeps the temporary file in place while the upload is set up, even if
    // the copy is withdrawn during it.
    const FileCreationPtr creation = fileCreationOf(copy);
    copy->setDownloadFetcher(QVariant());
    if (!creation || !isActiveFileCreation(copy))
        return;
    QGDataLayer &dataLayer = QGDataLayer::sharedDataLayer();
    const bool convert = shouldConvertForConversionOptions(creation->conversionOptions, creation->source);
    const QString title = fileNameForExtensionOptions(creation->extensionOptions, creation->appendTitle, *creation->sourceEntry);
    const QString format = exportFormatForEntry(*creation->sourceEntry);
    QString mimeType;
    QString kind;
    QGDataLayer::getMIMEType(&mimeType, &kind, format, convert);
    // Only a file is sent in chunks; a document the server converts goes in one request.
    const bool chunked = shouldUseResumableUploads() && !convert;
    const QString convertValue = convert ? QStringLiteral("true") : QStringLiteral("false");

    QUrl postURL;
    // A chosen folder without an address does not fall back to the document list, which would put
    // the copy in the wrong place. The address stays empty and the copy ends with an error below.
    if (creation->destinationFolder) {
        const GDataEntryDocBasePtr folder = creation->destinationFolder->representedObject();
        const QUrl contents(folder ? folder->contentSourceURLString() : QString());
        if (!contents.isEmpty()) {
            GDataQueryDocs query = GDataQueryDocs::documentQueryWithFeedURL(contents);
            query.addCustomParameterWithName(QStringLiteral("convert"), convertValue);
            postURL = query.URL();
        }
    } else if (const std::shared_ptr<GDataFeedDocList> feed = dataLayer.docListFeed()) {
        // The feed offers separate links for uploads in chunks and in one request, so the link
        // must match the choice made above.
        const QUrl link(chunked ? feed->uploadLink().href() : feed->postLink().href());
        if (!link.isEmpty()) {
            GDataQueryDocs query = GDataQueryDocs::documentQueryWithFeedURL(link);
            query.addCustomParameterWithName(QStringLiteral("convert"), convertValue);
            postURL = query.URL();
        }
    }

    const GDataEntryDocBasePtr sent = GDataEntryDocBase::documentEntryForKindTerm(kind);
    sent->setTitleWithString(title);
    sent->setUploadMIMEType(mimeType);
    // The slug carries the export format even when the title shows no extension: "Plan copy"
    // exported as docx is sent as "Plan copy.docx". The title's own extension is cut first, so it
    // is not doubled.
    sent->setUploadSlug(format.isEmpty() ? titleWithoutExtension(title) : titleWithoutExtension(title) + QLatin1Char('.') + format);
    // Stored before the content is attached, so the state's destructor releases the handle however
    // the upload ends.
    creation->sentEntry = sent;
    QCError problem;
    if (postURL.isEmpty())
        problem = QCError(QGSyncManagerErrorDomain, UploadRefusedError,
                          {{NSLocalizedDescriptionKey, QStringLiteral("There is no address to upload the copy %1 to.").arg(title)}});
    else
        setupCopyUploadData(sent, creation->temporaryPath, chunked, &problem);
    if (!problem.isNull()) {
        // A copy that cannot be sent takes the same way out as one the server refused, so the
        // list, the status and the caller's callback are handled in one place.
        duplicateUploadFinished(copy, nullptr, problem);
        return;
    }

    QCLOG(1, QStringLiteral("Uploading document to post URL - %1").arg(postURL.toString()));
    copy->setTransferStatus(QGDataEntryDocBaseProxy::Uploading);
    GDataServiceGoogleDocs *service = dataLayer.docsService();
    const QPointer<QGSyncManager> self(this);
    const QWeakPointer<QGDataEntryDocBaseProxy> weakCopy = copy;
    // The service is shared by the whole data layer, so the progress callback and the chunk size
    // are set for this one call and put back straight after it. Otherwise later requests would
    // report their progress on this placeholder.
    service->setServiceUploadProgressSelector([weakCopy](const GDataServiceTicketPtr &, quint64 sentBytes, quint64 total) {
        if (const QGDocProxyPtr target = weakCopy.toStrongRef())
            target->setTransferProgress(total == 0 ? 0.0 : double(sentBytes) / double(total));
    });
    if (chunked)
        service->setServiceUploadChunkSize(ResumableUploadChunkSize);
    const GDataServiceTicketPtr ticket = service->fetchEntryByInsertingEntry(
        sent, service->uploadURLForURL(postURL), this,
        [self, weakCopy](const GDataServiceTicketPtr &, const GDataEntryPtr &answer, const QCError &failure) {
            const QGDocProxyPtr target = weakCopy.toStrongRef();
            if (self && target)
                self->duplicateUploadFinished(target, answer, failure);
        });
    if (chunked)
        service->setServiceUploadChunkSize(0);
    service->setServiceUploadProgressSelector(nullptr);
    // The answer may come before the call returns. A ticket stored after that would stay on a copy
    // that has already ended, where a cancellation would find it.
    if (ticket && !ticket->hasCalledCallback() && isActiveFileCreation(copy))
        copy->setUploadTicket(QVariant::fromValue(ticket));
}

void QGSyncManager::duplicateUploadFinished(const QGDocProxyPtr &copy, const GDataEntryPtr &entry, const QCError &error)
{
    // Held here: the temporary file stays until the copy has taken what it needs of it.
    const FileCreationPtr creation = fileCreationOf(copy);
    // A copy that was withdrawn or has already ended stops here, so a late answer changes nothing
    // and the callback is not repeated.
    if (!creation || !isActiveFileCreation(copy))
        return;
    copy->setUploadTicket(QVariant());
    removeFileCreation(copy);
    // The content has been sent or given up by now, so the handle is released before the temporary
    // file is copied into the library or deleted.
    if (creation->sentEntry)
        creation->sentEntry->setUploadFileHandle(nullptr);

    const GDataEntryDocBasePtr created = std::dynamic_pointer_cast<GDataEntryDocBase>(entry);
    // An answer without an error still counts as a failure when it holds no document or a document
    // without an identifier, because the copy could not be tracked under it.
    QCError failure = error;
    if (failure.isNull() && (!created || created->resourceID().isEmpty()))
        failure = QCError(QGSyncManagerErrorDomain, UploadRefusedError,
                          {{NSLocalizedDescriptionKey, QStringLiteral("The server gave no document for the copy %1.").arg(copy->identifier())}});
    if (failure.isNull()) {
        duplicateUploadSucceeded(copy, created, creation->temporaryPath, creation->destinationFolder);
    } else {
        copy->setTransferStatus(QGDataEntryDocBaseProxy::UploadError);
        QCLOG(2, QStringLiteral("Error occurred while creating new file with name: %1. Error: %2.")
                     .arg(copy->identifier(), failure.localizedDescription()));
        postError(failure, QCError::userInfoWithMessage(kCreationErrorMessage, QVariant::fromValue(copy)), 0);
    }
    // Revisions and usage counters are the caller's.
    if (creation->finished)
        creation->finished(creation->source, copy, failure);
}

// Turns the placeholder into the real document: first its identity and entry, then its local file,
// then its place in the lists, and the announcement near the end, when observers can find it
// complete.
void QGSyncManager::duplicateUploadSucceeded(const QGDocProxyPtr &copy, const GDataEntryDocBasePtr &entry, const QString &contentPath,
                                             const QGDocProxyPtr &destinationFolder)
{
    QGDataLayer &dataLayer = QGDataLayer::sharedDataLayer();
    copy->setSyncingUpdatedDate(QDateTime());
    copy->setTransferError(QCError());
    copy->setTransferProgress(1.0);
    // The identifier first: the document's persistent state is that of its identifier.
    copy->setResourceID(entry->resourceID());
    // The class of the returned entry decides. A file counts as uploaded, because its content is
    // already here, while a Google-format copy still has to be fetched by the sync.
    const bool file = std::dynamic_pointer_cast<GDataEntryFileDoc>(entry) != nullptr;
    copy->setTransferStatus(file ? QGDataEntryDocBaseProxy::Uploaded : QGDataEntryDocBaseProxy::ToBeSynced);
    copy->switchRepresentedObject(entry);

    QGLocalSyncProvider *library = localSyncProvider();
    QGSyncProvider *documents = documentsSyncProvider();
    // Stays null for a Google-format copy, when the file could not be written and when pairing
    // gave no record. The last step takes null as the sign that the documents provider must still
    // fetch the content.
    QCSyncFilePtr record;
    if (shouldCreateFileForDocument(copy)) {
        // The export is the file's local copy, in step with the server from the start.
        // It is put in place whole: a copy beside it renamed over the document's name.
        const QString local = copy->localPath();
        const QString beside = QGSyncFileTransfer::temporaryDownloadPathForDocument(copy);
        QString why = QStringLiteral("the document has no place in the library");
        bool written = false;
        if (!local.isEmpty() && !beside.isEmpty() && QDir().mkpath(QFileInfo(local).path())) {
            written = QFile::copy(contentPath, beside) && AtomicFile::replace(beside, local, &why);
            // A failed copy or rename may leave a partial file beside the document's place, so it
            // is removed and the later download starts afresh.
            if (!written)
                QFile::remove(beside);
        }
        if (written)
            record = pairWithLibraryFile(copy);
        if (record) {
            if (!copy->canEditContent())
                library->makeFileReadOnly(record);
        } else {
            QCLOG(2, QStringLiteral("Could not write the copy %1 into the library as %2 (%3); the document will be downloaded")
                         .arg(copy->identifier(), local, why));
        }
    }

    dataLayer.addDocProxy(copy);
    dataLayer.updateDocumentList();
    copy->refreshEntryFromFeedURL(dataLayer.rootDocsFeedURL(), false);
    if (destinationFolder)
        destinationFolder->refreshEntryStartNow(false);
    // The newest document leads the list the sync policies choose from.
    documents->moveProxyToFront(copy);
    copy->updateSyncStatus();
    NotificationCenter::defaultCenter().post(QGDataLayerDocumentProxyAddedNotification, copy.get());
    if (!record)
        documents->refreshFilesWithDocuments({copy});
}

// ---------------------------------------------------------------- cancellation

void QGSyncManager::cancelFileCreation(const QGDocProxyPtr &copy)
{
    if (!copy)
        return;
    // Taken first, because removeFileCreation clears it from the placeholder and the callback is
    // needed after that. A second cancellation finds no state and tells the caller nothing.
    const FileCreationPtr creation = fileCreationOf(copy);
    // Neither request calls back once stopped.
    if (const GDataHTTPFetcherPtr fetcher = copy->downloadFetcher().value<GDataHTTPFetcherPtr>())
        fetcher->stopFetching();
    copy->setDownloadFetcher(QVariant());
    if (const GDataServiceTicketPtr ticket = copy->uploadTicket().value<GDataServiceTicketPtr>())
        ticket->cancelTicket();
    copy->setUploadTicket(QVariant());
    // Set before the removal, so that observers of the removed activity do not see it as still
    // downloading or uploading.
    copy->setTransferStatus(QGDataEntryDocBaseProxy::NotSynced);
    removeFileCreation(copy);
    // The caller hears that the copy ended, so whatever it marked when the copy started is undone.
    if (creation && creation->finished)
        creation->finished(creation->source, copy,
                           QCError(NSURLErrorDomain, QCURLErrorCancelled,
                                   {{NSLocalizedDescriptionKey, QStringLiteral("The copy of %1 was cancelled.").arg(creation->source->identifier())}}));
}
