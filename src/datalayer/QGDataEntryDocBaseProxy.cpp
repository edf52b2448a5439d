/*
 * Holds the state of one document and works out where its file lies in the library. Persistent
 * values live in a dictionary from the data layer, or wait in the proxy until there is one;
 * runtime values live in a dictionary made on first write. Both report changed keys to
 * didChange(), which drops the cached path where needed, posts notifications and announces
 * dependent keys. path() builds a name from the entry's identifier, title and format, and
 * localPath(), size(), isLocal() and the cache removal rest on it. Status changes also move the
 * document between the data layer's waiting and running transfer lists.
 */
#include "datalayer/QGDataEntryDocBaseProxy.h"

#include "dataapi/GDataEntryFileDoc.h"
#include "dataapi/GDataEntryPDFDoc.h"
#include "dataapi/GDataEntryPresentationDoc.h"
#include "dataapi/GDataEntrySpreadsheetDoc.h"
#include "dataapi/GDataEntryStandardDoc.h"
#include "dataapi/GDataServiceGoogleDocs.h"
#include "dataapi/GDataServiceGoogleSpreadsheet.h"
#include "datalayer/QGDataEntryDocBaseProxyPrivate.h"
#include "datalayer/QGDataLayer.h"
#include "datalayer/QGEngineServerCommands.h"
#include "datalayer/QGEngineSyncManager.h"
#include "datalayer/QGKeyObservation.h"
#include "datalayer/QGUploadTable.h"
#include "foundation/QCLogger.h"
#include "platform/NotificationCenter.h"
#include "platform/PropertyList.h"
#include "platform/SingletonRegistry.h"
#include "platform/UserDefaults.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QSet>

#include <algorithm>

namespace {

// An absolute path QDir::cleanPath() gives back as it is: no empty, "." or
// ".." part, and no "/" at its end (unless it is "/").
bool isCleanAbsolutePath(QStringView path)
{
    // The empty test comes first because front() needs at least one character.
    if (path.isEmpty() || path.front() != u'/')
        return false;
    // The root alone has to be accepted here: the loop would see an empty part after its "/" and
    // refuse it.
    if (path.size() == 1)
        return true;
    // Running up to and including size() is what catches a "/" at the end. For "/a/" the second
    // pass starts at 3, finds an empty part and refuses; for "/a" the next start is 3, past the
    // size of 2, and the loop ends.
    for (qsizetype start = 1; start <= path.size();) {
        qsizetype end = path.indexOf(u'/', start);
        if (end < 0)
            end = path.size();
        const QStringView part = path.mid(start, end - start);
        if (part.isEmpty() || part == u"." || part == u"..")
            return false;
        start = end + 1;
    }
    return true;
}

// The observed keys that change with each key of the two dictionaries and with the entry.
const QHash<QString, QStringList> &dependentKeys()
{
    // Keys on the left carry the prefix of their dictionary, as dictionaryKeyChanged() builds it.
    // The table is read one level deep: a dependent's own dependents are not looked up, so each
    // row has to list everything its key reaches. "properties.syncCanceled", for instance, names
    // both "syncCanceled" and "shouldSync".
    static const QHash<QString, QStringList> table = {
        {QStringLiteral("properties.transferStatus"),
         {QStringLiteral("transferStatus"), QStringLiteral("isLocal"), QStringLiteral("isRunningTransfer"),
          QStringLiteral("showInTransfersList"), QStringLiteral("size"), QStringLiteral("syncStatusString"),
          QStringLiteral("smartSyncStatus"), QStringLiteral("displaySize")}},
        {QStringLiteral("properties.openWhenDownloadCompletes"), {QStringLiteral("openWhenDownloadCompletes")}},
        {QStringLiteral("resourceID"),
         {QStringLiteral("path"), QStringLiteral("localPath"), QStringLiteral("individualPersistentPropertiesPath")}},
        {QStringLiteral("properties.transferProgress"),
         {QStringLiteral("transferProgress"), QStringLiteral("transferProgress20"), QStringLiteral("syncStatusString"),
          QStringLiteral("smartSyncStatus")}},
        {QStringLiteral("properties.downloadFetcher"), {QStringLiteral("downloadFetcher")}},
        {QStringLiteral("properties.uploadTicket"), {QStringLiteral("uploadTicket")}},
        {QStringLiteral("properties.activityID"), {QStringLiteral("activityID")}},
        {QStringLiteral("properties.syncingUpdatedDate"), {QStringLiteral("syncingUpdatedDate")}},
        {QStringLiteral("properties.requestsQueue"),
         {QStringLiteral("requestsQueue"), QStringLiteral("hasRequests"), QStringLiteral("currentRequestIdentifier"),
          QStringLiteral("currentRequestTicket")}},
        {QStringLiteral("persistentProperties.preferredFormat"),
         {QStringLiteral("preferredFormat"), QStringLiteral("path"), QStringLiteral("localPath"), QStringLiteral("displayIcon")}},
        {QStringLiteral("representedObject"),
         {QStringLiteral("isGoogleDocumentFormat"), QStringLiteral("isOfficeDocumentFormat"),
          QStringLiteral("isOpenOfficeDocumentFormat"), QStringLiteral("preferredFormat"), QStringLiteral("path"),
          QStringLiteral("localPath"), QStringLiteral("name"), QStringLiteral("isDeleted"), QStringLiteral("isHidden"),
          QStringLiteral("isStarred"), QStringLiteral("isShared"), QStringLiteral("isOwnedByMe"), QStringLiteral("isSharedByMe"),
          QStringLiteral("isRootItem"), QStringLiteral("isFolderProxy"), QStringLiteral("wasViewedByMeOnline"),
          QStringLiteral("canEditContent"), QStringLiteral("canEditName"), QStringLiteral("serverUpdatedDate"),
          QStringLiteral("identifier"), QStringLiteral("supportedFormats"), QStringLiteral("preferredService"),
          QStringLiteral("size"), QStringLiteral("syncStatusString"), QStringLiteral("displayName"), QStringLiteral("displayIcon"),
          QStringLiteral("displaySize"), QStringLiteral("updatedDate"), QStringLiteral("editedDate"), QStringLiteral("publishedDate"),
          QStringLiteral("editedDisplayDate"), QStringLiteral("authorNamesString"), QStringLiteral("contributorNamesString"),
          QStringLiteral("folderNamesString"), QStringLiteral("canEditACLs")}},
        {QStringLiteral("persistentProperties.wasViewedByMeLocally"), {QStringLiteral("wasViewedByMeLocally")}},
        {QStringLiteral("persistentProperties.isRootFolderProxy"), {QStringLiteral("isRootFolderProxy")}},
        {QStringLiteral("persistentProperties.lastETag"), {QStringLiteral("lastETag")}},
        {QStringLiteral("persistentProperties.syncedUpdatedDate"), {QStringLiteral("syncedUpdatedDate")}},
        {QStringLiteral("persistentProperties.syncedUpdatedDatesForCacheFormats"), {QStringLiteral("syncedUpdatedDatesForCacheFormats")}},
        {QStringLiteral("persistentProperties.fileChange"), {QStringLiteral("fileChange")}},
        {QStringLiteral("properties.aclFeed"),
         {QStringLiteral("aclFeed"), QStringLiteral("acls"), QStringLiteral("ownerEmail"), QStringLiteral("isSharedByMe")}},
        {QStringLiteral("properties.aclFetchTicket"), {QStringLiteral("aclFetchTicket"), QStringLiteral("updatingACLs")}},
        {QStringLiteral("properties.aclFetchError"), {QStringLiteral("aclFetchError")}},
        {QStringLiteral("properties.identifier"), {QStringLiteral("identifier")}},
        {QStringLiteral("properties.worksheetsFeed"), {QStringLiteral("worksheetsFeed"), QStringLiteral("serverUpdatedDate")}},
        {QStringLiteral("properties.worksheetsFeedFetchTicket"), {QStringLiteral("worksheetsFeedFetchTicket")}},
        {QStringLiteral("properties.worksheetsFeedFetchError"), {QStringLiteral("worksheetsFeedFetchError")}},
        {QStringLiteral("properties.transferError"), {QStringLiteral("transferError")}},
        {QStringLiteral("properties.systemEnteredInSleepWhileTransferring"), {QStringLiteral("systemEnteredInSleepWhileTransferring")}},
        {QStringLiteral("properties.conflictAction"), {QStringLiteral("conflictAction")}},
        {QStringLiteral("persistentProperties.syncOption"), {QStringLiteral("syncOption"), QStringLiteral("shouldSync")}},
        {QStringLiteral("persistentProperties.autoSync"), {QStringLiteral("autoSync")}},
        {QStringLiteral("properties.syncCanceled"), {QStringLiteral("syncCanceled"), QStringLiteral("shouldSync")}},
        {QStringLiteral("properties.allowConversion"), {QStringLiteral("allowConversion")}},
        {QStringLiteral("persistentProperties.initialSize"), {QStringLiteral("initialSize")}},
        {QStringLiteral("persistentProperties.initialModificationDate"), {QStringLiteral("initialModificationDate")}},
        {QStringLiteral("persistentProperties.metaData"), {QStringLiteral("metaData")}},
    };
    return table;
}

// Earlier than any date a server gives.
QDateTime distantPast()
{
    // A valid date rather than a null one, so setSyncedUpdatedDate() stores it instead of removing
    // the key.
    return QDateTime(QDate(1, 1, 1), QTime(0, 0), Qt::UTC);
}

// The longest file name the file systems of the library take, in bytes of UTF-8.
constexpr qsizetype kMaximumFileNameBytes = 255;

bool isControlCharacter(QChar c)
{
    // This range has to agree with the list that fileNameIllegalCharacters() builds.
    return c.unicode() < 0x20 || c.unicode() == 0x7f;
}

QString percentEscape(QChar c)
{
    // The first "%" stays as text and "%1" becomes two hexadecimal digits, padded with zero: a
    // line feed (0x0a) gives "%0A", a tab "%09".
    return QStringLiteral("%%1").arg(c.unicode(), 2, 16, QLatin1Char('0')).toUpper();
}

// 2 at a surrogate pair, else 1.
qsizetype codePointLength(const QString &text, qsizetype at)
{
    // A surrogate without its partner, also one at the very end of the text, counts as a character
    // of its own, so callers always move forward.
    return at + 1 < text.size() && text.at(at).isHighSurrogate() && text.at(at + 1).isLowSurrogate() ? 2 : 1;
}

bool isIllegalFileNameCharacter(QChar c)
{
    return c == u':' || c == u'/' || isControlCharacter(c);
}

// The text as a file name, one unit per character: an illegal character as
// its replacement, everything else as it is.
QStringList fileNameUnits(const QString &text)
{
    // An escape is one unit so that a later cut cannot split it: "a:b" becomes "a", "%3A", "b",
    // and the name ends before or after "%3A" but not inside it.
    QStringList units;
    units.reserve(text.size());
    for (qsizetype i = 0; i < text.size();) {
        const qsizetype length = codePointLength(text, i);
        const QChar c = text.at(i);
        // Illegal characters lie outside the surrogate range, so testing the first UTF-16 unit is
        // enough also for a pair.
        units.append(isIllegalFileNameCharacter(c) ? QGDataEntryDocBaseProxy::replacementForIllegalCharacter(QString(c)) : text.mid(i, length));
        i += length;
    }
    return units;
}

// The text one unit per character, unchanged.
QStringList characterUnits(const QString &text)
{
    // Used for the resource identifier that stands in for a missing title. It goes into the name
    // without escapes, so its units must not be escaped either.
    QStringList units;
    for (qsizetype i = 0; i < text.size(); i += codePointLength(text, i))
        units.append(text.mid(i, codePointLength(text, i)));
    return units;
}

qsizetype utf8Length(const QStringList &units)
{
    // Adding up unit by unit gives the length of the joined text, because a surrogate pair is kept
    // within one unit.
    qsizetype bytes = 0;
    for (const QString &unit : units)
        bytes += unit.toUtf8().size();
    return bytes;
}

// The leading units that fit in `bytes` bytes of UTF-8.
QStringList unitsWithinBytes(const QStringList &units, qsizetype bytes)
{
    // Stops at the first unit that does not fit, even if a shorter one follows, so the result is a
    // true beginning of the text. With 3 bytes, "a", "%3A", "b" keeps only "a", as the escape
    // would bring the sum to 4. A budget of zero or less keeps nothing.
    QStringList kept;
    qsizetype used = 0;
    for (const QString &unit : units) {
        used += unit.toUtf8().size();
        if (used > bytes)
            break;
        kept.append(unit);
    }
    return kept;
}

// A text from the server as one line of the log: control characters escaped, at most 100 characters.
QString quotedForLog(const QString &text)
{
    // The limit counts the text before escaping, so a text full of control characters can take up
    // to 300 characters in the log.
    constexpr qsizetype shown = 100;
    QString escaped;
    // Escaping line feeds keeps a title or identifier from the server from starting a log line of
    // its own.
    for (const QChar c : text.left(shown))
        escaped += isControlCharacter(c) ? percentEscape(c) : QString(c);
    return QLatin1Char('"') + escaped + (text.size() > shown ? QStringLiteral("...\"") : QStringLiteral("\""));
}

// Says once per identifier that a document has no place in the library.
void logRefusedResourceID(const QString &resourceID)
{
    // Shared by all proxies of the process, hence the mutex around the set.
    static QMutex mutex;
    static QSet<QString> logged;
    {
        // The inner block releases the lock before the message is written, so logging does not
        // hold up other threads here.
        const QMutexLocker locker(&mutex);
        // Bounded: a server listing endless such identifiers does not fill the memory.
        if (logged.size() >= 1000)
            logged.clear();
        // Once the set has been emptied an identifier counts as new again and may be logged
        // another time.
        if (logged.contains(resourceID))
            return;
        logged.insert(resourceID);
    }
    QCLOG(2, QStringLiteral("The document with resource identifier %1 has no place in the library: the identifier is not safe "
                            "as a folder name. Nothing is read or written for it.")
                 .arg(quotedForLog(resourceID)));
}

} // namespace

using QGDataEntryDocBaseProxyPrivate::lowerExtension;
using QGDataEntryDocBaseProxyPrivate::pathExtension;

QString QGDataEntryDocBaseProxyPrivate::pathExtension(const QString &name)
{
    // Only the last path component counts, so a dot in a folder name is not taken for the start of
    // an extension.
    const QString last = name.section(QLatin1Char('/'), -1);
    const qsizetype dot = last.lastIndexOf(QLatin1Char('.'));
    // A dot at the front or at the end starts no extension: ".profile" and "name." both give none,
    // while "report.tar.gz" gives "gz".
    if (dot <= 0 || dot == last.size() - 1)
        return {};
    return last.mid(dot + 1);
}

QString QGDataEntryDocBaseProxyPrivate::lowerExtension(const QString &name)
{
    // For comparisons with lower-case lists; pathExtension() keeps the case of the name, so
    // "Plan.PDF" gives "PDF" there and "pdf" here.
    return pathExtension(name).toLower();
}

QGDocProxyPtr QGDataEntryDocBaseProxy::create()
{
    // Deleted on a later turn of the loop, so the last owner may let go
    // while the proxy is still emitting.
    return QGDocProxyPtr(new QGDataEntryDocBaseProxy, &QObject::deleteLater);
}

QGDataEntryDocBaseProxy::QGDataEntryDocBaseProxy() = default;

QGPropertyDictionary &QGDataEntryDocBaseProxy::runtimeProperties()
{
    // Made only when something is stored, as many documents never need it. The observer is in
    // place before the caller writes, so the first value is announced like later ones.
    if (!m_properties) {
        m_properties = std::make_unique<QGPropertyDictionary>();
        m_properties->addObserver(this, [this](const QString &key) { dictionaryKeyChanged(QStringLiteral("properties."), key); });
    }
    return *m_properties;
}

void QGDataEntryDocBaseProxy::setProperties(const QVariantMap &properties)
{
    // Replacing nothing with nothing must not create the dictionary.
    if (!m_properties && properties.isEmpty())
        return;
    runtimeProperties().replaceAll(properties);
}

void QGDataEntryDocBaseProxy::setProperty(const QVariant &value, const QString &key)
{
    // An invalid value stands for removing the key, and without a dictionary there is nothing to
    // remove.
    if (!m_properties && !value.isValid())
        return;
    runtimeProperties().setValue(key, value);
}

QGDataEntryDocBaseProxy::~QGDataEntryDocBaseProxy()
{
    // Comes first, while the dictionaries and the queue are still members in good order.
    cancelAllQueuedRequests();
    // The store keeps the dictionary; it stops telling this proxy.
    if (m_persistentProperties)
        m_persistentProperties->removeObserver(this);
    // The entry's link to this proxy shares the count of its owners: it has
    // read null since the last of them let go.
}

void QGDataEntryDocBaseProxy::releaseSeldomWhenEmpty()
{
    // Frees the block only when every field in it is back at its default, since the reset drops
    // them all. A field added to that block needs its test here too, or its value would be lost.
    if (m_seldom && m_seldom->pendingPersistentProperties.isEmpty() && m_seldom->requestsQueue.isEmpty() && m_seldom->aclFetchCallers.isEmpty()
        && !m_seldom->aclFetchAgain && !m_seldom->movingSyncStateToNewPath)
        m_seldom.reset();
}

void QGDataEntryDocBaseProxy::didChange(const QString &key)
{
    // The cached path is dropped before anyone is told, because an observer may ask for path() at
    // once. A new entry, title or identifier needs no mention here: path() compares those itself.
    if (key == QLatin1String("persistentProperties.preferredFormat") || key == QLatin1String("persistentProperties"))
        m_pathCache.valid = false;
    // Stands before the test for observers, since listeners of the notification center do not
    // connect to a signal of this proxy. The loop below announces "isSharedByMe" through
    // QGKeyObservation directly, so one new feed does not post here again for it.
    if (key == QLatin1String("properties.aclFeed") || key == QLatin1String("acls") || key == QLatin1String("isSharedByMe"))
        NotificationCenter::defaultCenter().post(QGDataEntryDocBaseProxySharingChangedNotification, this);
    if (!m_hasObservers)
        return;
    // The changed key goes out first, then the keys derived from it; a key without a row in the
    // table yields an empty list.
    QGKeyObservation::didChange(this, key);
    for (const QString &dependent : dependentKeys().value(key))
        QGKeyObservation::didChange(this, dependent);
}

void QGDataEntryDocBaseProxy::connectNotify(const QMetaMethod &signal)
{
    // Never cleared: a notice sent to nobody costs only its time.
    m_hasObservers = true;
    QObject::connectNotify(signal);
}

void QGDataEntryDocBaseProxy::dictionaryKeyChanged(const QString &prefix, const QString &key)
{
    // Joins for example "properties." and "transferStatus" to the form the table of dependent keys
    // uses.
    didChange(prefix + key);
}

// ---------------------------------------------------------------- identity

void QGDataEntryDocBaseProxy::setResourceID(const QString &resourceID)
{
    if (resourceID == m_resourceID)
        return;
    // The identifier is in place before the notice and before the load, because the data layer is
    // handed this proxy to find its dictionary.
    m_resourceID = resourceID;
    // A plain count of changes: relaxed order is enough because no other memory is published
    // through it.
    s_savedStateChanges.fetch_add(1, std::memory_order_relaxed);
    didChange(QStringLiteral("resourceID"));
    loadPersistentProperties();
}

void QGDataEntryDocBaseProxy::setRepresentedObject(const GDataEntryDocBasePtr &entry)
{
    // Compares pointers, not contents. An entry altered in place is not announced from here, which
    // is why path() checks title and identifier on its own.
    if (entry == m_representedObject)
        return;
    m_representedObject = entry;
    s_savedStateChanges.fetch_add(1, std::memory_order_relaxed);
    didChange(QStringLiteral("representedObject"));
}

void QGDataEntryDocBaseProxy::setPersistentProperties(const QGPropertyDictionaryPtr &dictionary)
{
    if (dictionary == m_persistentProperties)
        return;
    // Keeps the former dictionary alive until the end of the method, where its keys are still
    // needed.
    const QGPropertyDictionaryPtr old = m_persistentProperties;
    // Detached first, so that later changes to the former dictionary, which others may still hold,
    // no longer reach this proxy.
    if (old)
        old->removeObserver(this);
    m_persistentProperties = dictionary;
    if (dictionary)
        dictionary->addObserver(this, [this](const QString &key) { dictionaryKeyChanged(QStringLiteral("persistentProperties."), key); });
    // What was set before the proxy had a dictionary goes into this one,
    // over what the dictionary held.
    const QVariantMap &pending = seldom().pendingPersistentProperties;
    // A copy, since the pending map is emptied below and the block holding it may be freed;
    // `pending` must not be read after that. With a null dictionary the pending values stay where
    // they are.
    QStringList keys = pending.keys();
    if (dictionary && !pending.isEmpty()) {
        // The map is taken out whole before the first value is written. Each write can notify
        // observers that call back into this proxy, and the loop must not run over a map they
        // change.
        const QVariantMap values = std::exchange(seldomToChange().pendingPersistentProperties, {});
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            dictionary->setValue(it.key(), it.value());
        // Nearly every proxy of a first list had its ETag wait here, and needs nothing more of it.
        releaseSeldomWhenEmpty();
    }
    // This general notice also invalidates the cached path, so the path is worked out with the new
    // dictionary from here on.
    didChange(QStringLiteral("persistentProperties"));
    // Every persistent key may have changed with the dictionary.
    keys += dictionary ? dictionary->keys() : QStringList();
    // A key found only in the former dictionary now reads as unset, which is a change as well.
    // With {autoSync, lastETag} before and {autoSync} after, both keys are announced.
    if (old)
        keys += old->keys();
    // The same key may come from the pending values, the new and the old dictionary, but needs one
    // notice only.
    keys.removeDuplicates();
    for (const QString &key : keys)
        didChange(QStringLiteral("persistentProperties.") + key);
}

void QGDataEntryDocBaseProxy::loadPersistentProperties()
{
    // Without an answer from the data layer the present state is kept, including values still
    // waiting for a dictionary.
    const QGPropertyDictionaryPtr dictionary = QGDataLayer::sharedDataLayer().persistentPropertiesForDocument(this);
    if (dictionary)
        setPersistentProperties(dictionary);
}

QVariant QGDataEntryDocBaseProxy::persistentPropertyForKey(const QString &key) const
{
    // Before there is a dictionary the waiting values are read, so a value just set can be read
    // back at once.
    return m_persistentProperties ? m_persistentProperties->value(key) : seldom().pendingPersistentProperties.value(key);
}

void QGDataEntryDocBaseProxy::setPersistentProperty(const QVariant &value, const QString &key)
{
    if (!m_persistentProperties) {
        // No dictionary yet (the store is read once the library's first
        // refresh is in): the value waits here and goes into the dictionary
        // the proxy gets, so nothing set meanwhile is lost.
        const QVariantMap &pending = seldom().pendingPersistentProperties;
        // An invalid value asks for removal, so there it is the absence of the key, not an equal
        // value, that means nothing changes.
        const bool unchanged = value.isValid() ? pending.value(key) == value : !pending.contains(key);
        if (unchanged)
            return;
        if (value.isValid())
            seldomToChange().pendingPersistentProperties.insert(key, value);
        else
            seldomToChange().pendingPersistentProperties.remove(key);
        // No dictionary exists to report this change, so the proxy announces it under the name the
        // dictionary's report would have.
        didChange(QStringLiteral("persistentProperties.") + key);
        return;
    }
    // The dictionary leaves an equal value alone (and says nothing).
    m_persistentProperties->setValue(key, value);
}

void QGDataEntryDocBaseProxy::setRestoringFromTrash(bool value)
{
    if (m_restoringFromTrash == value)
        return;
    // Set before the notice, so observers read the new value.
    m_restoringFromTrash = value;
    didChange(QStringLiteral("restoringFromTrash"));
}

// ---------------------------------------------------------------- transfer state

int QGDataEntryDocBaseProxy::transferStatus()
{
    // An unset status reads as not synced, and is not stored for that: the
    // sync engine reads or sets it for every document of the account, and
    // most are never synced.
    const QVariant stored = propertyForKey(QStringLiteral("transferStatus"));
    // The default is given without a write, so asking for the status creates no runtime
    // dictionary.
    return stored.isValid() ? stored.toInt() : static_cast<int>(NotSynced);
}

void QGDataEntryDocBaseProxy::setTransferStatus(int status)
{
    // An unset status reads as NotSynced, so setting NotSynced on an untouched document ends here
    // without a notification.
    const int old = transferStatus();
    if (old == status)
        return;
    setProperty(status, QStringLiteral("transferStatus"));
    if (status == Local && openWhenDownloadCompletes()) {
        // Cleared before the file is opened, so the wish is used once and a later change to Local
        // does not open the document again.
        setOpenWhenDownloadCompletes(false);
        openLocally();
    }

    QGDataLayer &dataLayer = QGDataLayer::sharedDataLayer();
    // Null when no shared pointer owns the proxy; the lists hold owners, so they are then left
    // alone and only the notification goes out.
    const QGDocProxyPtr self = sharedFromThis();
    if (self) {
        // Both memberships are read before either list is touched, so the branches below decide on
        // one consistent picture.
        const bool waiting = dataLayer.isInTransfersQueue(self);
        const bool running = dataLayer.isInRunningInTransfersQueue(self);
        // There are three cases: a status not shown in the list leaves both lists, a running one
        // belongs in the running list, and any other shown status belongs in the waiting list.
        if (!showInTransfersListStatus(status)) {
            if (running)
                dataLayer.removeFromRunningTransfersQueue(self);
            if (waiting)
                dataLayer.removeFromTransfersQueue(self);
        } else if (isRunningTransferStatus(status)) {
            if (!running) {
                // Joins the running list before it leaves the waiting one, so at no moment is the
                // document in neither.
                dataLayer.addToRunningTransfersQueue(self);
                if (waiting)
                    dataLayer.removeFromTransfersQueue(self);
            }
        } else if (!waiting) {
            // A transfer that falls back to waiting, for example after running, gives up its place
            // in the running list first.
            if (running)
                dataLayer.removeFromRunningTransfersQueue(self);
            dataLayer.addToTransfersQueue(self);
        }
    }

    // Posted last, so an observer that asks the data layer finds the lists already matching the
    // new status. The old status travels along because it can no longer be read from the proxy.
    NotificationCenter::defaultCenter().post(QGDataEntryDocBaseProxyTransferStatusChangedNotificationName, this,
                                             {{QGDataEntryDocBaseProxyTransferStatusChangedOldStatusKey, old},
                                              {QGDataEntryDocBaseProxyTransferStatusChangedNewStatusKey, status}});
}

double QGDataEntryDocBaseProxy::transferProgress()
{
    const QVariant stored = propertyForKey(QStringLiteral("transferProgress"));
    if (!stored.isValid()) {
        // A file already on disk counts as complete. The 1.0 is stored, so this getter can post
        // the progress notification once; later reads find the stored value and do not touch the
        // disk.
        if (isLocal()) {
            setTransferProgress(1.0);
            return 1.0;
        }
        // Not stored, so the answer can still turn into 1.0 once the file is there.
        return 0.0;
    }
    return stored.toDouble();
}

void QGDataEntryDocBaseProxy::setTransferProgress(double progress)
{
    setProperty(progress, QStringLiteral("transferProgress"));
    // Posted on every call, also when the value is the same as before.
    NotificationCenter::defaultCenter().post(QGDataEntryDocBaseProxyTransferProgressChangedNotificationName, this);
}

int QGDataEntryDocBaseProxy::transferProgress20()
{
    const double progress = transferProgress();
    // Also a stored value that is no number at all (NaN) reads as no progress.
    if (!(progress > 0.0))
        return 0;
    // Maps to steps from 0 to 20 by cutting off the fraction: 0.5 gives 10, and 0.99 gives 19, so
    // 20 appears only when the transfer is complete. Values above 1.0 are held at 20.
    return progress >= 1.0 ? 20 : static_cast<int>(progress * 20.0);
}

void QGDataEntryDocBaseProxy::removeTransfer()
{
    QGDataLayer &dataLayer = QGDataLayer::sharedDataLayer();
    const QGDocProxyPtr self = sharedFromThis();
    // The status changes only for a document that is in one of the lists, so removing a transfer
    // leaves the status of a finished one as it is.
    if (self && (dataLayer.isInTransfersQueue(self) || dataLayer.isInRunningInTransfersQueue(self)))
        setTransferStatus(NotSynced);
    // With a remote data layer the request goes to the server commands and this method ends there;
    // the local sync manager is used only otherwise.
    if (QGDataLayer::isRemoteDataLayer()) {
        QGEngineServerCommands *server = dataLayer.serverProxy();
        if (!server)
            return;
        // A document still without a resource identifier, such as a new upload, is named by its
        // activity identifier. With neither, no request is sent.
        if (!m_resourceID.isEmpty())
            server->removeTransferForDocumentWithResourceID(m_resourceID);
        else if (!activityID().isEmpty())
            server->removeTransferForDocumentWithActivityID(activityID());
        return;
    }
    if (QGEngineSyncManager *manager = dataLayer.syncManager(); manager && self)
        manager->removeTransferForFile(self);
}

void QGDataEntryDocBaseProxy::setOpenWhenDownloadCompletes(bool open)
{
    // False is kept as the absence of the key, so the dictionary holds an entry only while opening
    // is wanted.
    setProperty(open ? QVariant(true) : QVariant(), QStringLiteral("openWhenDownloadCompletes"));
}

void QGDataEntryDocBaseProxy::setActivityID(const QString &activityID)
{
    // A null string removes the key rather than storing a null value.
    setProperty(activityID.isNull() ? QVariant() : QVariant(activityID), QStringLiteral("activityID"));
}

void QGDataEntryDocBaseProxy::setSyncingUpdatedDate(const QDateTime &date)
{
    // An invalid date removes the key, so a stored date is a usable one.
    setProperty(date.isValid() ? QVariant(date) : QVariant(), QStringLiteral("syncingUpdatedDate"));
}

// ---------------------------------------------------------------- kind, format and size

QString QGDataEntryDocBaseProxy::titleExtension() const
{
    // Keeps the case of the title; use lowerExtension() for comparisons.
    return m_representedObject ? pathExtension(m_representedObject->title()) : QString();
}

bool QGDataEntryDocBaseProxy::isGoogleDocumentFormat() const
{
    // Defined by exclusion: whatever is not a file entry counts, including a proxy that has no
    // entry yet.
    return !std::dynamic_pointer_cast<GDataEntryFileDoc>(m_representedObject);
}

bool QGDataEntryDocBaseProxy::isKeptAsExport() const
{
    // PDF entries are taken out of the formats above because they are files already. Without an
    // entry both casts fail and the answer is true.
    return isGoogleDocumentFormat() && !std::dynamic_pointer_cast<GDataEntryPDFDoc>(m_representedObject);
}

bool QGDataEntryDocBaseProxy::isOfficeDocumentFormat() const
{
    static const QStringList extensions = {QStringLiteral("doc"), QStringLiteral("docx"), QStringLiteral("ppt"),
                                           QStringLiteral("pptx"), QStringLiteral("xls"), QStringLiteral("xlsx")};
    // Judged by the title's extension alone, whatever its case: "Budget.XLSX" counts, a
    // spreadsheet titled "Budget" does not.
    return m_representedObject && extensions.contains(lowerExtension(m_representedObject->title()));
}

bool QGDataEntryDocBaseProxy::isOpenOfficeDocumentFormat() const
{
    static const QStringList extensions = {QStringLiteral("odt"), QStringLiteral("ods"), QStringLiteral("odp")};
    return m_representedObject && extensions.contains(lowerExtension(m_representedObject->title()));
}

QString QGDataEntryDocBaseProxy::preferredFormat() const
{
    const QString kind = m_representedObject ? m_representedObject->kindTerm() : QString();
    if (isGoogleDocumentFormat()) {
        // For these documents the format follows from the cache format setting; a stored
        // "preferredFormat" is not looked at in this branch.
        const QString cacheFormat = QGDataLayer::sharedDataLayer().localCacheFormatForDocument(this);
        if (cacheFormat == QLatin1String("html") || cacheFormat == QLatin1String("zip"))
            return QStringLiteral("html");
        if (cacheFormat == QLatin1String("office")) {
            // The office format depends on the kind of the document; a kind without a default
            // extension falls back to "pdf", as does any cache format not named here.
            const QString extension = QGUploadTable::defaultExtensionForKind(kind);
            return extension.isEmpty() ? QStringLiteral("pdf") : extension;
        }
        return QStringLiteral("pdf");
    }
    const QVariant stored = persistentPropertyForKey(QStringLiteral("preferredFormat"));
    // Only a real string is taken; an unset or differently typed value falls through to the
    // defaults.
    if (stored.typeId() == QMetaType::QString)
        return stored.toString();
    if (kind == GDataEntryFileDoc::kind())
        return titleExtension();
    return QGUploadTable::defaultExtensionForKind(kind);
}

void QGDataEntryDocBaseProxy::setPreferredFormat(const QString &format)
{
    // Read before the write, because the write drops the cached path and the old name could not be
    // found afterwards.
    const QString oldPath = path();
    setPersistentProperty(format.isNull() ? QVariant() : QVariant(format), QStringLiteral("preferredFormat"));
    // The document's file now has another name: its sync state moves with it.
    const QString newPath = path();
    // For a document kept in the cache format the stored value does not change path(), so both
    // paths are equal and the sync manager is not bothered. An empty old path names no file whose
    // state could move.
    if (oldPath != newPath && !oldPath.isEmpty()) {
        if (QGEngineSyncManager *manager = QGDataLayer::sharedDataLayer().syncManager(); manager && sharedFromThis())
            manager->preferredFormatChanged(sharedFromThis(), oldPath);
    }
}

QStringList QGDataEntryDocBaseProxy::supportedFormats() const
{
    const QString kind = m_representedObject ? m_representedObject->kindTerm() : QString();
    if (kind == GDataEntryStandardDoc::kind())
        return {QStringLiteral("doc"), QStringLiteral("txt"), QStringLiteral("rtf"), QStringLiteral("pdf")};
    if (kind == GDataEntryPresentationDoc::kind())
        return {QStringLiteral("ppt"), QStringLiteral("pps"), QStringLiteral("pdf")};
    if (kind == GDataEntrySpreadsheetDoc::kind())
        return {QStringLiteral("xls"), QStringLiteral("csv"), QStringLiteral("pdf")};
    if (kind == GDataEntryPDFDoc::kind())
        return {QStringLiteral("pdf")};
    if (kind == GDataEntryFileDoc::kind()) {
        // An uploaded file can be had only as what it is, so the list holds its own extension, or
        // nothing if the title has none.
        const QString extension = titleExtension();
        return extension.isEmpty() ? QStringList() : QStringList{extension};
    }
    return {};
}

GDataServiceBase *QGDataEntryDocBaseProxy::preferredService() const
{
    QGDataLayer &dataLayer = QGDataLayer::sharedDataLayer();
    // Spreadsheets have a service of their own; everything else, a missing entry included, goes to
    // the documents service.
    if (std::dynamic_pointer_cast<GDataEntrySpreadsheetDoc>(m_representedObject))
        return dataLayer.spreadsheetsService();
    return dataLayer.docsService();
}

qint64 QGDataEntryDocBaseProxy::size() const
{
    // Folders are answered first, before the disk is asked.
    if (isFolderProxy())
        return 0;
    // The file on disk wins over the size the server reports, since an export or a local edit may
    // differ from it.
    if (isLocal())
        return QFileInfo(localPath()).size();
    // The Data API reads a size it could not take as -1: unknown, never 0 bytes.
    if (!m_representedObject || m_representedObject->quotaBytesUsed() < 0)
        return -1;
    return m_representedObject->quotaBytesUsed();
}

bool QGDataEntryDocBaseProxy::isSafeResourceID(const QString &resourceID)
{
    // The limit is in bytes, yet counting UTF-16 units is right here: the characters allowed below
    // are all ASCII and take one byte each.
    if (resourceID.isEmpty() || resourceID.size() > kMaximumFileNameBytes)
        return false;
    // Dots are allowed inside an identifier, so the two names that mean a folder itself and its
    // parent have to be refused as a whole.
    if (resourceID == QLatin1String(".") || resourceID == QLatin1String(".."))
        return false;
    for (const QChar c : resourceID) {
        const char16_t u = c.unicode();
        // A list of what is allowed, not of what is forbidden: "document:abc_1" passes, while
        // "a/b", a space or a "%" is refused.
        const bool allowed = (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u':' || u == u'_'
                             || u == u'-' || u == u'.';
        if (!allowed)
            return false;
    }
    return true;
}

QString QGDataEntryDocBaseProxy::pathInsideLibrary(const QString &path)
{
    return pathInsideLibrary(path, QGDataLayer::sharedDataLayer().syncRootPath());
}

QString QGDataEntryDocBaseProxy::pathInsideLibrary(const QString &path, const QString &libraryRoot)
{
    const QString root = QDir::cleanPath(libraryRoot);
    // A relative "." as root would make the comparison below meaningless, so no path is given for
    // it.
    if (root.isEmpty() || root == QLatin1String(".") || path.isEmpty())
        return {};
    // The closing "/" makes the comparison end at a folder name: with root "/lib" the path
    // "/lib2/a" does not match "/lib/". A root of "/" already ends with it and must not get a
    // second.
    const QString prefix = root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/');
    // Cleaning resolves ".." before the comparison: with root "/lib", "/lib/../etc" becomes "/etc"
    // and is refused.
    const QString cleaned = QDir::cleanPath(path);
    // The library root itself is refused too. For "/lib" the missing "/" sees to that; the size
    // test does it for a root of "/".
    if (!cleaned.startsWith(prefix) || cleaned.size() == prefix.size()) {
        QCLOG(2, QStringLiteral("Refused the path %1: it lies outside the library %2").arg(quotedForLog(path), root));
        return {};
    }
    return cleaned;
}

QString QGDataEntryDocBaseProxy::fileNameForTitle(const QString &title, const QString &format, const QString &fallback)
{
    // A document without a title is named by its resource identifier, which needs no mapping.
    const bool untitled = title.isEmpty();
    // A title ".." with a format ("...pdf") names a file as libraries always
    // had it; only a whole name "." or ".." is escaped.
    const QString name = untitled ? fallback : fileNameByReplacingIllegalCharactersInName(title);
    // The format can come from a title's extension or a stored value, so it is made fit for a file
    // name like the title.
    const QString safeFormat = fileNameByReplacingIllegalCharactersInName(format);
    // The name ends with the format already (or neither has one): it is not repeated.
    const bool ownExtension = lowerExtension(name) == safeFormat;
    // With format "pdf", "Plan" becomes "Plan.pdf" and "notes.txt" becomes "notes.txt.pdf", while
    // "plan.pdf" stays as it is.
    const QString whole = ownExtension ? name : name + QLatin1Char('.') + safeFormat;
    if (whole == QLatin1String(".") || whole == QLatin1String(".."))
        return QStringLiteral("%2E").repeated(whole.size());
    // Every UTF-16 unit takes at most three bytes of UTF-8.
    if (whole.size() <= kMaximumFileNameBytes / 3 || whole.toUtf8().size() <= kMaximumFileNameBytes)
        return whole;

    // Too long for one file name: cut on a character (an escape is one), the
    // extension kept when at least one character of the name fits before it.
    QStringList stem = untitled ? characterUnits(fallback) : fileNameUnits(title);
    // Stays empty when the name has no extension and no format is asked for; the whole limit then
    // goes to the stem.
    QStringList extension;
    if (!ownExtension) {
        extension = QStringList{QStringLiteral(".")} + fileNameUnits(format);
    } else if (!safeFormat.isEmpty()) {
        // Only a "." of the title itself is a unit "."; the last one starts the extension.
        const qsizetype dot = stem.lastIndexOf(QStringLiteral("."));
        // Copied out before the stem is shortened, as the resize drops these units.
        extension = stem.mid(dot);
        stem.resize(dot);
    }
    // The extension's bytes are set aside first. A title of 300 letters "a" with ".pdf" leaves 255
    // - 4 = 251 bytes, so 251 letters and the extension fill the limit exactly.
    const QStringList cut = unitsWithinBytes(stem, kMaximumFileNameBytes - utf8Length(extension));
    if (!cut.isEmpty())
        return (cut + extension).join(QString());
    // Reached when the extension leaves no room for even one character of the stem; stem and
    // extension are then cut from the end as one text.
    return unitsWithinBytes(stem + extension, kMaximumFileNameBytes).join(QString());
}

QString QGDataEntryDocBaseProxy::path() const
{
    if (!m_representedObject)
        return {};
    // Asked for again and again by the sync engine; worked out only when what it depends on moved.
    const QString resourceID = m_representedObject->resourceID();
    const QString title = m_representedObject->title();
    // preferredFormat() may depend on the user's settings, so a change of any default makes the
    // cached path doubtful.
    const quint64 generation = UserDefaults::standard().generation();
    PathCache &cache = m_pathCache;
    // When neither pointer is ordered before the other, both share one control block. Comparing
    // owners cannot mistake a new entry for a former one that happened to lie at the same address.
    const bool sameEntry = !cache.entry.owner_before(m_representedObject) && !m_representedObject.owner_before(cache.entry);
    // Title and identifier are compared as well because they can change within the same entry.
    if (cache.valid && sameEntry && cache.defaultsGeneration == generation && cache.resourceID == resourceID && cache.title == title)
        return cache.path;
    // A refusal is not put into the cache, so an identifier that arrives later takes effect on the
    // next call.
    if (!isSafeResourceID(resourceID)) {
        // A new document has no identifier until the server gives it one.
        if (!resourceID.isEmpty())
            logRefusedResourceID(resourceID);
        return {};
    }
    // Starts with "/" and has the document's own folder: identifier "document:abc", title "Plan"
    // and format "pdf" give "/document:abc/Plan.pdf". The folder keeps documents with equal titles
    // apart.
    QString fresh = QLatin1Char('/') + resourceID + QLatin1Char('/') + fileNameForTitle(title, preferredFormat(), resourceID);
    // Worked out again to the same path (a new dictionary, new defaults): the
    // string already handed out stays, so its holders and this cache keep one
    // copy between them rather than two.
    if (cache.path.isNull() || fresh != cache.path) {
        cache.path = std::move(fresh);
        // The parent path belongs to the old path and has to go together with it.
        cache.parentPath = QString();
    }
    // The inputs are recorded even if the path came out the same; otherwise every later call would
    // work it out again.
    cache.entry = m_representedObject;
    cache.resourceID = resourceID;
    cache.title = title;
    cache.defaultsGeneration = generation;
    cache.valid = true;
    return cache.path;
}

QString QGDataEntryDocBaseProxy::localPath() const
{
    const QString root = QGDataLayer::sharedDataLayer().syncRootPath();
    const QString relative = path();
    // An empty relative path must stop here, or the result would be the library root itself.
    if (root.isEmpty() || relative.isEmpty())
        return {};
    // Asked for every document of a list: two clean parts make a clean path
    // inside the library as they stand, without cleaning either again.
    if (root.size() > 1 && isCleanAbsolutePath(root) && isCleanAbsolutePath(relative))
        return root + relative;
    return pathInsideLibrary(root + relative, root);
}

bool QGDataEntryDocBaseProxy::isLocal() const
{
    // Asks the disk on each call, so a file removed from outside is noticed. A document without a
    // place in the library is not local.
    const QString local = localPath();
    return !local.isEmpty() && QFileInfo::exists(local);
}

QString QGDataEntryDocBaseProxy::individualPersistentPropertiesPath() const
{
    const QString root = QGDataLayer::sharedDataLayer().syncRootPath();
    // Uses the proxy's own identifier, not the entry's, so the path is known even before the entry
    // has arrived.
    if (root.isEmpty() || m_resourceID.isEmpty())
        return {};
    if (!isSafeResourceID(m_resourceID)) {
        logRefusedResourceID(m_resourceID);
        return {};
    }
    return pathInsideLibrary(root + QLatin1Char('/') + m_resourceID + QStringLiteral("/.cordwyn"));
}

bool QGDataEntryDocBaseProxy::savePersistentProperties() const
{
    const QString target = individualPersistentPropertiesPath();
    // Values still waiting for a dictionary are not written; the caller learns from false that
    // nothing was saved.
    if (target.isEmpty() || !m_persistentProperties)
        return false;
    // The document may have no folder yet, and the file cannot be written without one.
    QDir().mkpath(QFileInfo(target).absolutePath());
    return PropertyList::writeFile(target, m_persistentProperties->toVariantMap());
}

QStringList QGDataEntryDocBaseProxy::fileNameIllegalCharacters()
{
    // Built on the first call and shared afterwards. It has to name the same characters as
    // isIllegalFileNameCharacter(), which does the actual test.
    static const QStringList characters = [] {
        QStringList list = {QStringLiteral(":"), QStringLiteral("/")};
        for (char16_t u = 0; u < 0x20; ++u)
            list.append(QString(QChar(u)));
        list.append(QString(QChar(char16_t(0x7f))));
        return list;
    }();
    return characters;
}

QString QGDataEntryDocBaseProxy::replacementForIllegalCharacter(const QString &character)
{
    // ":" and "/" become their percent codes, so neither can split the name into path components.
    if (character == QLatin1String(":"))
        return QStringLiteral("%3A");
    if (character == QLatin1String("/"))
        return QStringLiteral("%2F");
    if (character.size() == 1 && isControlCharacter(character.at(0)))
        return percentEscape(character.at(0));
    // Anything else has no replacement; fileNameUnits() asks only for characters it has found to
    // be illegal.
    return QString(QLatin1String(""));
}

QString QGDataEntryDocBaseProxy::fileNameByReplacingIllegalCharactersInName(const QString &name)
{
    // Most names have nothing to replace.
    const bool plain = std::none_of(name.cbegin(), name.cend(), isIllegalFileNameCharacter);
    // A plain name is returned as it is, without being taken apart and joined again.
    return plain ? name : fileNameUnits(name).join(QString());
}

// ---------------------------------------------------------------- local cache

void QGDataEntryDocBaseProxy::stopTransfersForLocalCache()
{
    const QVariant fetcher = downloadFetcher();
    // The runtime value may be unset or of another type, so the type is checked before the pointer
    // is taken out, and the pointer before it is used.
    if (fetcher.metaType() == QMetaType::fromType<GDataHTTPFetcherPtr>()) {
        if (const GDataHTTPFetcherPtr running = fetcher.value<GDataHTTPFetcherPtr>())
            running->stopFetching();
    }
    // Cleared before the status changes, so observers of the status no longer find the stopped
    // fetcher.
    setDownloadFetcher(QVariant());
    setTransferStatus(NotSynced);
    // A document without a place in the library has no sync state under a path.
    const QString relative = path();
    // The sync manager keeps its records by relative path, so this has to run while path() still
    // gives the name the transfer was started under.
    if (QGEngineSyncManager *manager = QGDataLayer::sharedDataLayer().syncManager(); manager && !relative.isEmpty()) {
        manager->removeFileTransfersWithRelativePath(relative);
        manager->removeFilePairWithRelativePath(relative);
    }
}

void QGDataEntryDocBaseProxy::removeFromLocalCache()
{
    // The proxy may be the last thing that keeps itself alive during the call.
    const QGDocProxyPtr self = sharedFromThis();
    // Transfers end before the file is removed; a download still running could otherwise write it
    // again.
    stopTransfersForLocalCache();
    if (QGEngineSyncManager *manager = QGDataLayer::sharedDataLayer().syncManager()) {
        if (self)
            manager->removeDocumentFromDocumentsProvider(self);
        // An empty path would name the library itself.
        if (const QString relative = path(); !relative.isEmpty())
            manager->removeLibraryFileAtPath(relative);
    }
    // Comes after the file removal, since path() may depend on the stored "preferredFormat".
    // Detaching first also makes the following load count as a change even if the data layer
    // returns the same dictionary, which setPersistentProperties() would otherwise ignore.
    setPersistentProperties(nullptr);
    loadPersistentProperties();
    // Written after the load so that they override whatever the loaded dictionary says. If there
    // is no dictionary they wait in the proxy.
    setPersistentProperty(false, QStringLiteral("autoSync"));
    setPersistentProperty(0, QStringLiteral("syncOption"));
}

void QGDataEntryDocBaseProxy::localCacheFormatWillChange(const QString &oldFormat, const QString &)
{
    const QGDocProxyPtr self = sharedFromThis();
    // Has to run before the new format takes effect, because it finds transfers and file pairs by
    // the path of the old one.
    stopTransfersForLocalCache();
    if (QGEngineSyncManager *manager = QGDataLayer::sharedDataLayer().syncManager(); manager && self)
        manager->removeDocumentFromDocumentsProvider(self);
    // Remembers the synced date under the old format; localCacheFormatDidChange() takes it up
    // again when that format returns. Changing from "pdf" to "office" and back thus finds the date
    // stored under "pdf".
    QVariantMap dates = syncedUpdatedDatesForCacheFormats();
    if (syncedUpdatedDate().isValid())
        dates.insert(oldFormat, syncedUpdatedDate());
    else
        dates.remove(oldFormat);
    setSyncedUpdatedDatesForCacheFormats(dates);
}

void QGDataEntryDocBaseProxy::localCacheFormatDidChange(const QString &, const QString &newFormat)
{
    // A format not used before has no entry and gives an invalid date.
    const QDateTime stored = syncedUpdatedDatesForCacheFormats().value(newFormat).toDateTime();
    // The remembered date counts only if the file is still there. isLocal() looks at the path of
    // the present format, so the new format must already be in effect.
    setSyncedUpdatedDate(stored.isValid() && isLocal() ? stored : distantPast());
}

// ---------------------------------------------------------------- values of the sync file

void QGDataEntryDocBaseProxy::setSyncedUpdatedDate(const QDateTime &date)
{
    // An invalid date removes the key instead of being stored.
    setPersistentProperty(date.isValid() ? QVariant(date) : QVariant(), QStringLiteral("syncedUpdatedDate"));
}

QVariantMap QGDataEntryDocBaseProxy::syncedUpdatedDatesForCacheFormats() const
{
    // An unset value turns into an empty map, so callers can insert into it directly.
    return persistentPropertyForKey(QStringLiteral("syncedUpdatedDatesForCacheFormats")).toMap();
}

void QGDataEntryDocBaseProxy::setSyncedUpdatedDatesForCacheFormats(const QVariantMap &dates)
{
    // Unlike the dates above, an empty map is stored and does not remove the key.
    setPersistentProperty(dates, QStringLiteral("syncedUpdatedDatesForCacheFormats"));
}

QDateTime QGDataEntryDocBaseProxy::serverUpdatedDate() const
{
    if (std::dynamic_pointer_cast<GDataEntrySpreadsheetDoc>(m_representedObject)) {
        // For a spreadsheet the worksheets feed gives the date once it is loaded; until then the
        // entry's date is used, and without an entry an invalid one.
        if (const GDataFeedPtr feed = worksheetsFeed())
            return feed->updatedDate();
    }
    return m_representedObject ? m_representedObject->updatedDate() : QDateTime();
}

QString QGDataEntryDocBaseProxy::identifier() const
{
    const QVariant stored = propertyForKey(QStringLiteral("identifier"));
    // A stored identifier takes precedence over the name.
    if (stored.isValid())
        return stored.toString();
    return name();
}

void QGDataEntryDocBaseProxy::setIdentifier(const QString &identifier)
{
    // Null removes the stored value, so identifier() answers with name() again.
    setProperty(identifier.isNull() ? QVariant() : QVariant(identifier), QStringLiteral("identifier"));
}
