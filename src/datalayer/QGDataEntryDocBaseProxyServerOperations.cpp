// The entry switch and the server operations on one document: refresh, rename, hide, star, root membership.

#include "datalayer/QGDataEntryDocBaseProxy.h"

#include "dataapi/GDataEntryDocBase.h"
#include "dataapi/GDataEntrySpreadsheetDoc.h"
#include "datalayer/QGDataEntryDocBaseProxyPrivate.h"
#include "datalayer/QGDataLayer.h"
#include "datalayer/QGEngineServerCommands.h"
#include "datalayer/QGEngineSyncManager.h"
#include "datalayer/QGEntryExtensions.h"
#include "datalayer/QGErrorExtensions.h"
#include "foundation/QCLogger.h"

#include <QPointer>

namespace {

// These names identify queued requests. removeAllPendingRequestsWithIdentifier drops waiting
// requests by them, so two operations sharing a name would cancel each other. The name also comes
// back with the answer, where refreshEntryRequestDidFinish uses it to tell a fetch of the entry
// itself from one made through a feed.
const QString kRefreshEntryRequest = QStringLiteral("refreshEntryRequest");
const QString kRefreshEntryFromFeed = QStringLiteral("refreshEntryFromFeed");
const QString kRenameRequest = QStringLiteral("renameRequest");
const QString kHideRequest = QStringLiteral("hideRequest");
const QString kStarRequest = QStringLiteral("starRequest");
const QString kMoveToRootRequest = QStringLiteral("moveToRootRequest");
const QString kRemoveFromRootRequest = QStringLiteral("removeFromRootRequest");
// The keys from here on carry values in a request's user info, from the call that queues it to the
// builders and the finish handler. kHidden and kStarred also serve as the flagKey that picks the
// flag in the methods shared by both.
const QString kRefreshUserSetValues = QStringLiteral("refreshUserSetValues");
const QString kFeedURL = QStringLiteral("feedURL");
const QString kName = QStringLiteral("name");
const QString kHidden = QStringLiteral("hidden");
const QString kStarred = QStringLiteral("starred");

// Without a sync manager the error goes no further than this, so a caller that must learn of a
// failure needs its callback.
void postDocumentError(const QCError &error, const QString &message, int level, const QVariant &item)
{
    if (QGEngineSyncManager *manager = QGDataLayer::sharedDataLayer().syncManager())
        manager->postError(error, QCError::userInfoWithMessage(message, item), level);
}

// An empty callback is allowed: setName without one passes nullptr all the way down to here.
void callBack(const QGDocumentCallback &finished, const QGDocProxyPtr &document, const QCError &error)
{
    if (finished)
        finished(document, error);
}

// The proxy a batch names in the user info it hands over.
QGDocProxyPtr batchProxy(const QVariantMap &userInfo)
{
    // A missing key gives a null proxy, which is why the batch handlers test the result before
    // using it.
    return userInfo.value(QGDataEntryDocBaseProxy_BatchRequest_Proxy).value<QGDocProxyPtr>();
}

// Goes by the key's presence, not its value: an answer naming a null proxy still counts as a batch
// answer.
bool isBatchAnswer(const QVariantMap &userInfo)
{
    return userInfo.contains(QGDataEntryDocBaseProxy_BatchRequest_Proxy);
}

} // namespace

using QGDataEntryDocBaseProxyPrivate::lowerExtension;
using QGDataEntryDocBaseProxyPrivate::pathExtension;

// Drops the transfers, the file pair and the documents provider's record kept under one relative
// path. switchRepresentedObject calls it with the path the document had before the switch.
void QGDataEntryDocBaseProxy::purgeSyncStateForRelativePath(const QString &path)
{
    QGEngineSyncManager *manager = QGDataLayer::sharedDataLayer().syncManager();
    if (!manager || path.isEmpty())
        return;
    manager->removeFileTransfersWithRelativePath(path);
    manager->removeFilePairWithRelativePath(path);
    manager->forgetDocumentsProviderFileWithRelativePath(path);
}

// Successful fetch, rename, flag and move-to-root answers bring their entry here. The order
// matters: the caches are emptied under the old links, the entry is swapped, the sync state is
// settled by comparing old and new path, the caches are filled under the new links, and observers
// are told last.
void QGDataEntryDocBaseProxy::switchRepresentedObject(const GDataEntryDocBasePtr &entry)
{
    QGDataLayer &dataLayer = QGDataLayer::sharedDataLayer();
    // Null while no shared pointer owns this object. The caches and the manager's refresh take a
    // shared pointer, so those steps are then left out.
    const QGDocProxyPtr self = sharedFromThis();
    // The caches are keyed by the old entry's links.
    if (self) {
        dataLayer.uncacheProxyBySelfLink(self);
        dataLayer.uncacheChildProxyForParents(self);
    }
    // Both are taken before the swap. The reference keeps the old entry alive for the comparison
    // of kinds below, and path() may answer differently once the new entry is in place.
    const GDataEntryDocBasePtr old = m_representedObject;
    const QString oldPath = path();

    // The back pointer is cleared only while it still leads here, so an entry that another proxy
    // has taken over keeps its new owner.
    if (old && old != entry && QGEntryExtensions::proxy(*old) == this)
        QGEntryExtensions::setProxy(*old, nullptr);
    setRepresentedObject(entry);
    // An entry from a page read on a worker may name this proxy already.
    if (entry && QGEntryExtensions::proxy(*entry) != this)
        QGEntryExtensions::setProxy(*entry, this);

    if (entry) {
        // A null tag means no entry was recorded before: the first tag is only stored. Going from
        // null to "a" stores "a", a second "a" does nothing, and "b" after it is stored and counts
        // as a change.
        const QString last = lastETag();
        if (last.isNull()) {
            setLastETag(entry->ETag());
        } else if (last != entry->ETag()) {
            setLastETag(entry->ETag());
            // A changed tag means the spreadsheet differs from the one last seen, so its
            // worksheets are read again. A first entry does not trigger this fetch.
            if (std::dynamic_pointer_cast<GDataEntrySpreadsheetDoc>(entry))
                fetchWorksheetsFeed();
        }
    }

    QGEngineSyncManager *manager = dataLayer.syncManager();
    if (manager) {
        const QString newPath = path();
        // A document converted on the server, or moved to another path, starts afresh there.
        const bool kindChanged = old && entry && !entry->kindTerm().isEmpty() && old->kindTerm() != entry->kindTerm();
        // A rename carries the state over to the new path itself (see renameRequestDidFinish).
        if (kindChanged || (newPath != oldPath && !seldom().movingSyncStateToNewPath))
            purgeSyncStateForRelativePath(oldPath);
        // Brings the library file's write permission into line with the rights the new entry
        // gives. It applies only when the library has a file at the new path and the document has
        // a local copy.
        if (!newPath.isEmpty() && manager->libraryHasFileWithRelativePath(newPath) && isLocal()) {
            if (canEditContent()) {
                // A document kept as an export is not made writable here, even when its content
                // may be edited on the server.
                if (!isKeptAsExport() && manager->isFileReadOnly(newPath))
                    manager->makeFileReadWrite(newPath);
            } else if (manager->isFileReadWrite(newPath)) {
                manager->makeFileReadOnly(newPath);
            }
        }
    }

    if (self) {
        // The counterpart of the uncaching at the top: by now the links are the new entry's, so
        // lookups by them find this proxy again.
        dataLayer.cacheProxyLinks(self);
        if (isFolderProxy())
            dataLayer.cacheFolderProxy(self);
    }
    // While the whole document list is being refreshed, the manager is not asked to refresh files
    // for this one document.
    if (manager && self && !dataLayer.refreshingDocList())
        manager->refreshFilesWithDocuments({self});
    // Posted last, so an observer reading the proxy finds the new entry, the caches and the sync
    // state already settled.
    NotificationCenter::defaultCenter().post(QGDataEntryDocBaseProxyRepresentedObjectChangedNotificationName, this);
}

// ---------------------------------------------------------------- server operations

void QGDataEntryDocBaseProxy::postFailure(const QCError &error, const QString &message, int level, bool withItem)
{
    // With withItem the error carries this proxy as its item; otherwise an invalid variant stands
    // for no item.
    postDocumentError(error, message, level, withItem ? QVariant::fromValue(sharedFromThis()) : QVariant());
}

// Alters the flag on the entry held here and sends nothing. The callers use it to show the wish
// before the server has answered. A key other than kHidden is taken as the star.
void QGDataEntryDocBaseProxy::setEntryFlag(const QString &key, bool on)
{
    if (!m_representedObject)
        return;
    // The entry object stays the same and switchRepresentedObject does not run, so the change has
    // to be noted here.
    noteEntryChangedInPlace();
    if (key == kHidden) {
        m_representedObject->setIsHidden(on);
        didChange(QStringLiteral("isHidden"));
    } else {
        m_representedObject->setIsStarred(on);
        didChange(QStringLiteral("isStarred"));
    }
}

// Queues a fetch from the entry's self link. With refreshUserSetValues false, the hidden and
// starred flags held here outlast the answer. A refresh still waiting is dropped first, so the
// choice made by the latest call is the one that counts.
void QGDataEntryDocBaseProxy::refreshEntryStartNow(bool startNow, bool refreshUserSetValues)
{
    if (!QGDataLayer::sharedDataLayer().networkCommunicationAllowed())
        return;
    removeAllPendingRequestsWithIdentifier(kRefreshEntryRequest);
    // The request may outlive the proxy. The guarded pointer then turns null, the address comes
    // out empty and the answer is ignored. The other single requests in this file are guarded the
    // same way.
    QPointer<QGDataEntryDocBaseProxy> self(this);
    queueRequestWithIdentifier(
        kRefreshEntryRequest, QGEntryRequest::Fetch, {{kRefreshUserSetValues, refreshUserSetValues}}, {}, nullptr,
        [self](const QString &identifier, const QVariantMap &userInfo) {
            return self ? self->URLForRefreshEntryRequest(identifier, userInfo) : QUrl();
        },
        [self](const QString &identifier, const GDataEntryDocBasePtr &entry, const QVariantMap &userInfo, const QCError &error) {
            if (self)
                self->refreshEntryRequestDidFinish(identifier, entry, userInfo, error);
        },
        startNow);
}

// Fetches the entry by its place in a given feed instead of its self link. The answer goes to the
// same handler as a plain refresh, but its user info lacks kRefreshUserSetValues, so the server's
// flags replace those held here.
void QGDataEntryDocBaseProxy::refreshEntryFromFeedURL(const QUrl &feedURL, bool startNow)
{
    if (!QGDataLayer::sharedDataLayer().networkCommunicationAllowed())
        return;
    QPointer<QGDataEntryDocBaseProxy> self(this);
    queueRequestWithIdentifier(
        kRefreshEntryFromFeed, QGEntryRequest::Fetch, {{kFeedURL, feedURL}}, {}, nullptr,
        [self](const QString &identifier, const QVariantMap &userInfo) {
            return self ? self->URLForRefreshEntryFromFeedRequest(identifier, userInfo) : QUrl();
        },
        [self](const QString &identifier, const GDataEntryDocBasePtr &entry, const QVariantMap &userInfo, const QCError &error) {
            if (self)
                self->refreshEntryRequestDidFinish(identifier, entry, userInfo, error);
        },
        startNow);
}

// One batch fetch for many documents, each answer handled by the proxy it belongs to. The list
// must hold no null pointers, since each proxy is used without a test.
void QGDataEntryDocBaseProxy::refreshEntriesForProxies(const QList<QGDocProxyPtr> &proxies, bool startNow, bool refreshUserSetValues)
{
    if (!QGDataLayer::sharedDataLayer().networkCommunicationAllowed())
        return;
    for (const QGDocProxyPtr &proxy : proxies)
        proxy->removeAllPendingRequestsWithIdentifier(kRefreshEntryRequest);
    // The handler captures no proxy: each answer names its own in the user info.
    queueBatchRequestWithIdentifier(
        kRefreshEntryRequest, QGEntryRequest::Fetch, {{kRefreshUserSetValues, refreshUserSetValues}}, proxies, {}, nullptr,
        [](const QString &identifier, const GDataEntryDocBasePtr &entry, const QVariantMap &userInfo, const QCError &error) {
            if (const QGDocProxyPtr proxy = batchProxy(userInfo))
                proxy->refreshEntryRequestDidFinish(identifier, entry, userInfo, error);
        },
        QUrl(), {}, startNow);
}

// The addresses this entry can be fetched from: its self link first, then its place in the root
// feed. Empty ones are left out, so a proxy without an entry gives an empty list.
QList<QUrl> QGDataEntryDocBaseProxy::entryFetchURLs() const
{
    QList<QUrl> urls;
    for (const QUrl &url : {URLForRefreshEntryRequest({}, {}),
                            URLForRefreshEntryFromFeedRequest({}, {{kFeedURL, QGDataLayer::sharedDataLayer().rootDocsFeedURL()}})}) {
        if (!url.isEmpty())
            urls.append(url);
    }
    return urls;
}

QUrl QGDataEntryDocBaseProxy::URLForRefreshEntryRequest(const QString &, const QVariantMap &) const
{
    return m_representedObject ? QUrl(m_representedObject->selfLink().href()) : QUrl();
}

// Joins the feed's address and the resource ID: a feed ending in "/full" and the ID "document:abc"
// give "/full/document:abc". Without an entry or a feed the address is empty.
QUrl QGDataEntryDocBaseProxy::URLForRefreshEntryFromFeedRequest(const QString &, const QVariantMap &userInfo) const
{
    const QUrl feedURL = userInfo.value(kFeedURL).toUrl();
    if (!m_representedObject || feedURL.isEmpty())
        return {};
    return QUrl(QStringLiteral("%1/%2").arg(feedURL.toString(), m_representedObject->resourceID()));
}

// Shared by the plain refresh, the fetch through a feed and the batch. What sets them apart here
// is the identifier and the user info, which decide how an error is reported and whose flags are
// kept.
void QGDataEntryDocBaseProxy::refreshEntryRequestDidFinish(const QString &identifier, const GDataEntryDocBasePtr &entry,
                                                           const QVariantMap &userInfo, const QCError &error)
{
    // An answer with neither error nor entry also ends here: it is logged, but no failure is
    // posted, and the entry held so far stays.
    if (error || !entry) {
        QCLOG(2, QStringLiteral("Error occurred while fetching entry with name: %1").arg(name()));
        // The entry's own address answered (a batch marks its own lines); a
        // folder's contents not listing the document says nothing of the document.
        if (error)
            postFailure(identifier == kRefreshEntryRequest && !isBatchAnswer(userInfo) ? QGErrorExtensions::errorConcerningDocumentEntry(error)
                                                                                        : error,
                        tr("Fetching document entry failed."), 0);
        return;
    }
    // Flags the user set and the server has not confirmed yet survive the fetch.
    if (userInfo.contains(kRefreshUserSetValues) && !userInfo.value(kRefreshUserSetValues).toBool() && m_representedObject) {
        // Copied onto the fetched entry before the switch, and only when the request said false
        // outright. A document starred here but not yet on the server then stays starred; with
        // true, or without the key, the server's flags win.
        entry->setIsHidden(m_representedObject->isHidden());
        entry->setIsStarred(m_representedObject->isStarred());
    }
    switchRepresentedObject(entry);
    // A batch comes through here once for each answered proxy. This is the delayed form, where the
    // user's own operations call updateDocumentList.
    QGDataLayer::sharedDataLayer().delayedRefreshDocumentList();
}

// An empty name is ignored without an error. The nullptr selects the overload with a callback,
// which keeps the file's extension.
void QGDataEntryDocBaseProxy::setName(const QString &name)
{
    if (name.isEmpty())
        return;
    setName(name, nullptr);
}

void QGDataEntryDocBaseProxy::setName(const QString &name, QGDocumentCallback finished)
{
    renameTo(name, true, std::move(finished));
}

// The name goes out as given: "Summary" for a file "Report.pdf" stays "Summary", where setName
// would send "Summary.pdf".
void QGDataEntryDocBaseProxy::setExactName(const QString &name, QGDocumentCallback finished)
{
    renameTo(name, false, std::move(finished));
}

void QGDataEntryDocBaseProxy::renameTo(const QString &name, bool keepExtension, QGDocumentCallback finished)
{
    QGDataLayer &dataLayer = QGDataLayer::sharedDataLayer();
    // In a remote data layer the name is handed on as given, without the extension rule below.
    if (QGDataLayer::isRemoteDataLayer()) {
        if (QGEngineServerCommands *server = dataLayer.serverProxy())
            server->renameDocumentWithResourceID(m_resourceID, name);
        return;
    }
    const QString message = isFolderProxy() ? tr("Renaming folder failed.") : tr("Renaming document failed.");
    if (!dataLayer.networkCommunicationAllowed()) {
        // Offline nothing is queued for later: the error is posted and the callback runs before
        // this method returns.
        const QCError error = QGErrorExtensions::offlineError(message);
        postFailure(error, message, 1);
        callBack(finished, sharedFromThis(), error);
        return;
    }
    // An uploaded file (or a PDF) keeps its extension when the new name has none.
    QString newName = name;
    // "Report.pdf" renamed to "Summary" becomes "Summary.pdf", while "Summary.txt" already has an
    // extension and is left alone. Documents kept as exports are exempt.
    if (keepExtension && !isKeptAsExport()) {
        const QString extension = lowerExtension(this->name());
        if (!extension.isEmpty() && pathExtension(newName).isEmpty())
            newName += QLatin1Char('.') + extension;
    }
    // Of two quick renames, the first is dropped if it is still waiting, so it cannot follow the
    // later one.
    removeAllPendingRequestsWithIdentifier(kRenameRequest);
    QPointer<QGDataEntryDocBaseProxy> self(this);
    queueRequestWithIdentifier(
        kRenameRequest, QGEntryRequest::Update, {{kName, newName}}, {},
        [self](const QString &identifier, const QVariantMap &userInfo) {
            // The queue gets a builder, not a finished entry, so the copy is made from the entry
            // held when the builder is called, not from the one held when the rename was asked
            // for.
            return self ? self->entryForRenameRequest(identifier, userInfo) : nullptr;
        },
        nullptr,
        [self, finished](const QString &identifier, const GDataEntryDocBasePtr &entry, const QVariantMap &userInfo, const QCError &error) {
            if (self)
                self->renameRequestDidFinish(identifier, entry, userInfo, error, finished);
        },
        false);
}

// The new title is set on a copy. The entry held here keeps its old name until
// renameRequestDidFinish switches to the server's answer, so a failed rename has nothing to undo.
GDataEntryDocBasePtr QGDataEntryDocBaseProxy::entryForRenameRequest(const QString &, const QVariantMap &userInfo) const
{
    if (!m_representedObject)
        return nullptr;
    auto entry = std::dynamic_pointer_cast<GDataEntryDocBase>(m_representedObject->copy());
    entry->setTitleWithString(userInfo.value(kName).toString());
    return entry;
}

// On success the steps depend on their order: note the old path, move the synced date forward,
// switch the entry, then carry the library file and the sync state to the new path. Only then are
// the list and the caller told.
void QGDataEntryDocBaseProxy::renameRequestDidFinish(const QString &, const GDataEntryDocBasePtr &entry, const QVariantMap &,
                                                     const QCError &error, const QGDocumentCallback &finished)
{
    const QGDocProxyPtr self = sharedFromThis();
    if (error || !entry) {
        // An answer without an entry is turned into a bad-response error, so the caller never gets
        // an empty error for a rename that brought nothing back.
        const QCError failure = error ? error
                                      : QCError(NSURLErrorDomain, QCURLErrorBadServerResponse,
                                                {{NSLocalizedDescriptionKey, QStringLiteral("The server answered no entry")}});
        QCLOG(2, QStringLiteral("Error occurred while renaming file with name: %1. Error: %2.").arg(identifier(), failure.localizedDescription()));
        postFailure(QGErrorExtensions::errorConcerningDocumentEntry(failure), isFolderProxy() ? tr("Renaming folder failed.") : tr("Renaming document failed."), 1);
        refreshEntryStartNow(true);
        callBack(finished, self, failure);
        return;
    }
    // Must be read before the switch: afterwards path() speaks of the renamed document, and the
    // move below would have no starting point.
    const QString oldPath = path();
    if (m_representedObject) {
        // The flags may have been changed here while the rename was under way. The answer's older
        // values must not undo what the user sees.
        entry->setIsHidden(m_representedObject->isHidden());
        entry->setIsStarred(m_representedObject->isStarred());
    }
    // The version in step is the one the server had before the rename, with
    // the rename itself on top: the renamed entry's date is in step too, or
    // the next edit here would be taken for a conflict with our own rename,
    // and the engine would fetch the document again over it.
    const QDateTime renamedDate = entry->updatedDate();
    // With a server version of 10:00 and a rename answered at 10:05, the synced date becomes
    // 10:05. An invalid or earlier date in the answer leaves it at 10:00. This comes before the
    // switch, while serverUpdatedDate() still speaks of the version before the rename.
    setSyncedUpdatedDate(renamedDate.isValid() && renamedDate > serverUpdatedDate() ? renamedDate : serverUpdatedDate());
    // The local copy and the sync state follow the document to its new file
    // name; they are not dropped with the old path and fetched again.
    seldomToChange().movingSyncStateToNewPath = true;
    // With the mark set, the switch leaves the state under the old path for the re-key below. A
    // changed document kind still purges it.
    switchRepresentedObject(entry);
    // Cleared right after the switch. Left set, it would stop a later path change from purging the
    // state under the path left behind.
    seldomToChange().movingSyncStateToNewPath = false;
    const QString newPath = path();
    // A rename to the name it has already (a second request for one name)
    // moves nothing: its pair stays as it is. Marked added otherwise would
    // leave it added alone, and the engine would fetch it over the library's copy.
    if (newPath != oldPath) {
        // Marked added: the re-key pairs it with the library's file as in step.
        setFileChange(1);
        QGEngineSyncManager *manager = QGDataLayer::sharedDataLayer().syncManager();
        if (manager && !oldPath.isEmpty() && !newPath.isEmpty()) {
            // The file moves before the re-key, which pairs the document with the library's file
            // at the new path and so needs it there.
            manager->moveFileAtPath(oldPath, newPath);
            manager->rekeySyncFilesFromRelativePath(oldPath, newPath, self);
        }
    }
    QGDataLayer::sharedDataLayer().updateDocumentList();
    callBack(finished, self, QCError());
}

void QGDataEntryDocBaseProxy::setIsHidden(bool hidden, QGDocumentCallback finished)
{
    setFlag(kHidden, hidden, std::move(finished));
}

void QGDataEntryDocBaseProxy::setIsStarred(bool starred, QGDocumentCallback finished)
{
    setFlag(kStarred, starred, std::move(finished));
}

// Shows the flag at once, then sends it. The answer is settled in flagRequestDidFinish, which
// fetches the entry again if the server refused.
void QGDataEntryDocBaseProxy::setFlag(const QString &flagKey, bool on, QGDocumentCallback finished)
{
    QGDataLayer &dataLayer = QGDataLayer::sharedDataLayer();
    const bool hidden = flagKey == kHidden;
    if (QGDataLayer::isRemoteDataLayer()) {
        if (QGEngineServerCommands *server = dataLayer.serverProxy()) {
            if (hidden)
                server->setHiddenFlagForDocumentWithResourceID(m_resourceID, on);
            else
                server->setStarredFlagForDocumentWithResourceID(m_resourceID, on);
        }
        setEntryFlag(flagKey, on);
        return;
    }
    // Compared with the flag shown here, which may itself still be waiting for the server.
    // Starring a document twice in a row calls the second caller back with success at once and
    // queues nothing more.
    if ((hidden ? isHidden() : isStarred()) == on) {
        callBack(finished, sharedFromThis(), QCError());
        return;
    }
    const QString message = hidden ? tr("Hiding document failed.") : tr("Starring document failed.");
    if (!dataLayer.networkCommunicationAllowed()) {
        const QCError error = QGErrorExtensions::offlineError(message);
        postFailure(error, message, 1);
        callBack(finished, sharedFromThis(), error);
        return;
    }
    // Set before the request is queued, so the comparison above already sees the new value if the
    // user changes their mind while it waits.
    setEntryFlag(flagKey, on);
    const QString requestIdentifier = hidden ? kHideRequest : kStarRequest;
    // Starring and then unstarring leaves only the later request waiting. Hiding has its own
    // identifier, so it does not drop a waiting star.
    removeAllPendingRequestsWithIdentifier(requestIdentifier);
    QPointer<QGDataEntryDocBaseProxy> self(this);
    queueRequestWithIdentifier(
        requestIdentifier, QGEntryRequest::Update, {{flagKey, on}}, {},
        [self, flagKey](const QString &, const QVariantMap &userInfo) { return self ? self->entryForFlagRequest(flagKey, userInfo) : nullptr; },
        [self](const QString &identifier, const QVariantMap &userInfo) { return self ? self->URLForHideRequest(identifier, userInfo) : QUrl(); },
        [self, flagKey, finished](const QString &, const GDataEntryDocBasePtr &entry, const QVariantMap &, const QCError &error) {
            // The entry's own edit address answered.
            if (self)
                self->flagRequestDidFinish(flagKey, entry, QGErrorExtensions::errorConcerningDocumentEntry(error), finished);
        },
        false);
}

// Serves both flags, despite its name. The choice goes with entryForFlagRequest: the full copy of
// an editable entry goes to the edit link, the reduced entry to the self link.
QUrl QGDataEntryDocBaseProxy::URLForHideRequest(const QString &, const QVariantMap &) const
{
    if (!m_representedObject)
        return {};
    return QUrl(QGEntryExtensions::canEdit(*m_representedObject) ? m_representedObject->editLink().href()
                                                                  : m_representedObject->selfLink().href());
}

QUrl QGDataEntryDocBaseProxy::URLForStarRequest(const QString &identifier, const QVariantMap &userInfo) const
{
    return URLForHideRequest(identifier, userInfo);
}

GDataEntryDocBasePtr QGDataEntryDocBaseProxy::entryForHideRequest(const QString &, const QVariantMap &userInfo) const
{
    return entryForFlagRequest(kHidden, userInfo);
}

GDataEntryDocBasePtr QGDataEntryDocBaseProxy::entryForStarRequest(const QString &, const QVariantMap &userInfo) const
{
    return entryForFlagRequest(kStarred, userInfo);
}

GDataEntryDocBasePtr QGDataEntryDocBaseProxy::entryForFlagRequest(const QString &flagKey, const QVariantMap &userInfo) const
{
    if (!m_representedObject)
        return nullptr;
    const bool hidden = flagKey == kHidden;
    // The value comes from the request, not from the entry, so it holds even if the entry was
    // switched while the request waited.
    const bool on = userInfo.value(flagKey).toBool();
    GDataEntryDocBasePtr entry;
    if (QGEntryExtensions::canEdit(*m_representedObject)) {
        entry = std::dynamic_pointer_cast<GDataEntryDocBase>(m_representedObject->copy());
    } else {
        // Someone else's document: only the tag and the two labels go out.
        entry = GDataEntryDocBase::documentEntryForKindTerm(m_representedObject->kindTerm());
        entry->setETag(m_representedObject->ETag());
        // Both flags are filled in from the current entry and the requested one is overwritten
        // below, so the other goes out as it stands.
        entry->setIsHidden(m_representedObject->isHidden());
        entry->setIsStarred(m_representedObject->isStarred());
    }
    if (hidden)
        entry->setIsHidden(on);
    else
        entry->setIsStarred(on);
    return entry;
}

void QGDataEntryDocBaseProxy::hideRequestDidFinish(const QString &, const GDataEntryDocBasePtr &entry, const QVariantMap &,
                                                   const QCError &error, const QGDocumentCallback &finished)
{
    flagRequestDidFinish(kHidden, entry, error, finished);
}

void QGDataEntryDocBaseProxy::starRequestDidFinish(const QString &, const GDataEntryDocBasePtr &entry, const QVariantMap &,
                                                   const QCError &error, const QGDocumentCallback &finished)
{
    flagRequestDidFinish(kStarred, entry, error, finished);
}

// The end of single and batch flag requests alike. An answered entry replaces the one held; a
// failure is reported and followed by a fresh fetch. The callback comes after either.
void QGDataEntryDocBaseProxy::flagRequestDidFinish(const QString &flagKey, const GDataEntryDocBasePtr &entry, const QCError &error,
                                                   const QGDocumentCallback &finished)
{
    const QGDocProxyPtr self = sharedFromThis();
    // The answer takes over both flags as shown here. If the user hides a document while its star
    // is being sent, the star's answer must not make it visible again.
    if (entry && m_representedObject) {
        entry->setIsHidden(m_representedObject->isHidden());
        entry->setIsStarred(m_representedObject->isStarred());
    }
    if (!error && entry) {
        switchRepresentedObject(entry);
        QGDataLayer::sharedDataLayer().updateDocumentList();
    } else {
        const bool hidden = flagKey == kHidden;
        QCLOG(2, QStringLiteral("Error occurred while %1 file with name: %2. Error: %3.")
                     .arg(hidden ? QStringLiteral("hiding") : QStringLiteral("starring"), name(), error.localizedDescription()));
        postFailure(error, hidden ? tr("Hiding document failed.") : tr("Starring document failed."), 1);
        // The server's flags replace the one shown before it answered.
        refreshEntryStartNow(true);
    }
    callBack(finished, self, error);
}

// The batch form of setFlag. The callback runs once for each document rather than once for the
// batch, and documents that need no change are called back first.
void QGDataEntryDocBaseProxy::setFlagOfProxies(const QString &flagKey, bool on, const QList<QGDocProxyPtr> &proxies,
                                               const QGDocumentCallback &finished)
{
    QGDataLayer &dataLayer = QGDataLayer::sharedDataLayer();
    const bool hidden = flagKey == kHidden;
    if (QGDataLayer::isRemoteDataLayer()) {
        QStringList resourceIDs;
        for (const QGDocProxyPtr &proxy : proxies) {
            // A proxy that is null or has no resource ID is left out entirely: its flag is not
            // changed here either, since the engine could not be told which document is meant.
            if (!proxy || proxy->resourceID().isEmpty())
                continue;
            resourceIDs.append(proxy->resourceID());
            proxy->setEntryFlag(flagKey, on);
        }
        if (QGEngineServerCommands *server = dataLayer.serverProxy()) {
            if (hidden)
                server->setHiddenFlagForDocumentsWithResourceIDs(resourceIDs, on);
            else
                server->setStarredFlagForDocumentsWithResourceIDs(resourceIDs, on);
        }
        return;
    }
    QList<QGDocProxyPtr> changed;
    for (const QGDocProxyPtr &proxy : proxies) {
        if (!proxy)
            continue;
        // Settled before the network is checked, so a document that already has the wanted flag
        // counts as a success even offline.
        if ((hidden ? proxy->isHidden() : proxy->isStarred()) == on)
            callBack(finished, proxy, QCError());
        else
            changed.append(proxy);
    }
    const QString message = hidden ? tr("Hiding document failed.") : tr("Starring document failed.");
    if (!dataLayer.networkCommunicationAllowed()) {
        const QCError error = QGErrorExtensions::offlineError(message);
        // One error is posted for the whole batch, naming no document, while each changed proxy
        // still gets its own callback.
        postDocumentError(error, message, 1, QVariant());
        for (const QGDocProxyPtr &proxy : std::as_const(changed))
            callBack(finished, proxy, error);
        return;
    }
    const QString requestIdentifier = hidden ? kHideRequest : kStarRequest;
    for (const QGDocProxyPtr &proxy : std::as_const(changed)) {
        proxy->setEntryFlag(flagKey, on);
        // A single request of the same kind still waiting is dropped, or an older choice could be
        // sent after this batch.
        proxy->removeAllPendingRequestsWithIdentifier(requestIdentifier);
    }
    queueBatchRequestWithIdentifier(
        requestIdentifier, QGEntryRequest::Update, {{flagKey, on}}, changed, {},
        [flagKey](const QString &, const QVariantMap &userInfo) -> GDataEntryDocBasePtr {
            // The builder runs for the proxy named in the user info, and the same user info
            // carries the wanted value under flagKey.
            const QGDocProxyPtr proxy = batchProxy(userInfo);
            return proxy ? proxy->entryForFlagRequest(flagKey, userInfo) : nullptr;
        },
        [flagKey, finished](const QString &, const GDataEntryDocBasePtr &entry, const QVariantMap &userInfo, const QCError &error) {
            // The error is passed on as it came, unlike in setFlag, because a batch marks the
            // errors of its own lines.
            if (const QGDocProxyPtr proxy = batchProxy(userInfo))
                proxy->flagRequestDidFinish(flagKey, entry, error, finished);
        },
        QUrl(), {}, false);
}

void QGDataEntryDocBaseProxy::setIsHiddenProxies(bool hidden, const QList<QGDocProxyPtr> &proxies, QGDocumentCallback finished)
{
    setFlagOfProxies(kHidden, hidden, proxies, finished);
}

void QGDataEntryDocBaseProxy::setIsStarredProxies(bool starred, const QList<QGDocProxyPtr> &proxies, QGDocumentCallback finished)
{
    setFlagOfProxies(kStarred, starred, proxies, finished);
}

void QGDataEntryDocBaseProxy::moveToRootWithDelegate(QGDocumentCallback finished)
{
    queueRootRequest(true, std::move(finished));
}

void QGDataEntryDocBaseProxy::removeFromRootWithDelegate(QGDocumentCallback finished)
{
    // Queued first, so that the fetch below stands behind it. Offline this call reports the
    // failure and calls back, and no fetch follows.
    queueRootRequest(false, std::move(finished));
    // A delete answers no entry: the entry is fetched again behind it.
    if (QGDataLayer::sharedDataLayer().networkCommunicationAllowed())
        refreshEntryStartNow(false);
}

// Both directions share this path: joining the root inserts a copy of the entry into the root
// folder's contents, leaving it deletes the document's line there.
void QGDataEntryDocBaseProxy::queueRootRequest(bool moveToRoot, QGDocumentCallback finished)
{
    if (!QGDataLayer::sharedDataLayer().networkCommunicationAllowed()) {
        const QString message = moveToRoot ? tr("Moving document failed.") : tr("Removing document failed.");
        const QCError error = QGErrorExtensions::offlineError(message);
        postFailure(error, message, 1);
        callBack(finished, sharedFromThis(), error);
        return;
    }
    const QString requestIdentifier = moveToRoot ? kMoveToRootRequest : kRemoveFromRootRequest;
    // Only a waiting request of the same direction is dropped; a move does not cancel a removal
    // asked for before it.
    removeAllPendingRequestsWithIdentifier(requestIdentifier);
    QPointer<QGDataEntryDocBaseProxy> self(this);
    queueRequestWithIdentifier(
        requestIdentifier, moveToRoot ? QGEntryRequest::Insert : QGEntryRequest::Delete, {}, {},
        [self](const QString &identifier, const QVariantMap &userInfo) {
            return self ? self->entryForMoveToRootRequest(identifier, userInfo) : nullptr;
        },
        [self, moveToRoot](const QString &identifier, const QVariantMap &userInfo) {
            if (!self)
                return QUrl();
            return moveToRoot ? self->URLForMoveToRootRequest(identifier, userInfo) : self->URLForRemoveFromRootRequest(identifier, userInfo);
        },
        [self, moveToRoot, finished](const QString &identifier, const GDataEntryDocBasePtr &entry, const QVariantMap &userInfo,
                                     const QCError &error) {
            // With the proxy gone there is no document to hand over, so the callback does not run.
            if (!self)
                return;
            if (moveToRoot)
                self->moveToRootRequestDidFinish(identifier, entry, userInfo, error, finished);
            else
                self->removeFromRootRequestDidFinish(identifier, entry, userInfo, error, finished);
        },
        false);
}

QUrl QGDataEntryDocBaseProxy::URLForMoveToRootRequest(const QString &, const QVariantMap &) const
{
    return QUrl(QStringLiteral("%1/folder:root/contents").arg(QGDataLayer::sharedDataLayer().rootDocsFeedURL().toString()));
}

GDataEntryDocBasePtr QGDataEntryDocBaseProxy::entryForMoveToRootRequest(const QString &, const QVariantMap &) const
{
    return m_representedObject ? std::dynamic_pointer_cast<GDataEntryDocBase>(m_representedObject->copy()) : nullptr;
}

// Names the document inside the root folder's contents, not by its own link, so the delete
// concerns its place in that folder.
QUrl QGDataEntryDocBaseProxy::URLForRemoveFromRootRequest(const QString &, const QVariantMap &) const
{
    if (!m_representedObject)
        return {};
    return QUrl(QStringLiteral("%1/folder:root/contents/%2")
                    .arg(QGDataLayer::sharedDataLayer().rootDocsFeedURL().toString(), m_representedObject->resourceID()));
}

GDataEntryDocBasePtr QGDataEntryDocBaseProxy::entryForRemoveFromRootRequest(const QString &identifier, const QVariantMap &userInfo) const
{
    return entryForMoveToRootRequest(identifier, userInfo);
}

void QGDataEntryDocBaseProxy::moveToRootRequestDidFinish(const QString &, const GDataEntryDocBasePtr &entry, const QVariantMap &,
                                                         const QCError &error, const QGDocumentCallback &finished)
{
    const QGDocProxyPtr self = sharedFromThis();
    if (error) {
        QCLOG(2, QStringLiteral("Error occurred while moving file with name: %1. Error: %2.").arg(name(), error.localizedDescription()));
        postFailure(error, tr("Moving document failed."), 1);
        refreshEntryStartNow(true);
        callBack(finished, self, error);
        return;
    }
    // A move answered without an entry still counts as done, unlike a rename: the entry held
    // stays, and the document is marked as in the root all the same.
    if (entry)
        switchRepresentedObject(entry);
    setIsRootFolderProxy(true);
    QGDataLayer::sharedDataLayer().updateDocumentList();
    callBack(finished, self, QCError());
}

// The entry parameter is ignored, as a delete brings none. The fresh entry comes from the fetch
// that removeFromRootWithDelegate queued behind the request.
void QGDataEntryDocBaseProxy::removeFromRootRequestDidFinish(const QString &, const GDataEntryDocBasePtr &, const QVariantMap &,
                                                             const QCError &error, const QGDocumentCallback &finished)
{
    const QGDocProxyPtr self = sharedFromThis();
    if (error) {
        QCLOG(2, QStringLiteral("Error occurred while removing file with name: %1. Error: %2.").arg(name(), error.localizedDescription()));
        postFailure(error, tr("Moving document failed."), 1);
        refreshEntryStartNow(true);
        callBack(finished, self, error);
        return;
    }
    // Set by hand, because no entry arrives here to switch to, and before the list is updated, so
    // the update finds the document out of the root.
    setIsRootFolderProxy(false);
    QGDataLayer::sharedDataLayer().updateDocumentList();
    callBack(finished, self, QCError());
}
