/*
 * Holds the state behind the diagnostics window and keeps it in step with the data layer, the sync
 * policies and the user defaults. Setters for titles, the search term and the upload flag compare,
 * store and emit. Setters for cache formats and policies write to the shared object that owns the
 * value, then call settingsMayHaveChanged(), which compares a snapshot of six settings with the
 * previous one and emits only for those that differ. Changes made elsewhere reach the same
 * function through notifications. Errors come from the sync manager, and the registration moves
 * when the data layer announces another manager.
 */
#include "app/QGDiagnosticsUIController.h"
#include "app/QGDiagnosticsUISharingController.h"

#include "dataapi/GDataHTTPFetcher.h"
#include "datalayer/QGDataEntryDocBaseProxy.h"
#include "datalayer/QGEngineSyncManager.h"
#include "foundation/QCLogger.h"
#include "interfacekit/QCWidgetExtensions.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "sync/QCSyncManager.h"
#include "syncengine/QGSyncPoliciesController.h"
#include "syncengine/QGSyncPolicyLast.h"
#include "syncengine/QGSyncPolicyTimeInterval.h"

#include <QDialog>

#include <cmath>
#include <limits>
#include <optional>

namespace {

int indexOfFormat(const QStringList &formats, const QString &format)
{
    // indexOf() gives -1 for a format the list lacks, such as HTML in the presentations list. That
    // becomes 0, so callers get no negative index; the fallback is not written back to the data
    // layer.
    const int index = int(formats.indexOf(format));
    return index < 0 ? 0 : index;
}

// A count or a number of seconds typed by the user: a finite number that is
// not negative; none for anything else.
std::optional<double> typedNumber(const QString &text)
{
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(value) || value < 0.0)
        return std::nullopt;
    return value;
}

} // namespace

QGDiagnosticsUIController *QGDiagnosticsUIController::sharedDiagnosticsUIController()
{
    return sharedController<QGDiagnosticsUIController>();
}

QGDiagnosticsUIController::QGDiagnosticsUIController(QObject *parent)
    : QCWindowController(parent)
{
    // Covers a manager that exists already; one made later is caught by the valueChanged handler
    // below.
    registerAsErrorDelegate();
    // The data layer makes its sync manager on first use, and none in remote mode.
    connect(&dataLayer(), &QGDataLayer::valueChanged, this, [this](const QString &key) {
        // The error registration and the failed-transfers table are each tied to one particular
        // manager, so both have to move when this key changes.
        if (key == QLatin1String("syncManager")) {
            registerAsErrorDelegate();
            followFailedTransfers();
        }
    });
    // This signal is not filtered by key, so it may fire for unrelated defaults; the snapshot
    // comparison keeps those from turning into property signals.
    connect(&UserDefaults::standard(), &UserDefaults::changed, this, [this] { settingsMayHaveChanged(); });
    for (const QString &name : {QGDataLayerLocalCacheFormatChangedNotificationName, QGDataLayerSyncPolicyOptionsChangedNotificationName})
        NotificationCenter::defaultCenter().addObserver(this, name, nullptr, [this](const Notification &) { settingsMayHaveChanged(); });
    // Takes the first snapshot. m_announcedSettings is still empty, so the sizes differ and
    // nothing is emitted; later calls then have values to compare with.
    settingsMayHaveChanged();
}

QGDiagnosticsUIController::~QGDiagnosticsUIController()
{
    // m_errorSource is a QPointer and reads null if the manager was destroyed first, so no call
    // goes to a dead object.
    if (m_errorSource)
        m_errorSource->removeErrorDelegate(this);
    NotificationCenter::defaultCenter().removeObserver(this);
}

void QGDiagnosticsUIController::registerAsErrorDelegate()
{
    // The cast gives null when there is no manager, and the method then leaves any earlier
    // registration as it is. Finding the manager already registered also ends here, so repeated
    // calls do not add the delegate twice.
    auto *manager = dynamic_cast<QCSyncManager *>(syncManager());
    if (!manager || manager == m_errorSource)
        return;
    // Leaving the old manager before joining the new one keeps errors coming from one source at a
    // time.
    if (m_errorSource)
        m_errorSource->removeErrorDelegate(this);
    m_errorSource = manager;
    manager->addErrorDelegate(this);
}

void QGDiagnosticsUIController::showDiagnosticsWindow()
{
    QCWidgetExtensions::bringToFront(window());
}

void QGDiagnosticsUIController::encounteredError(const QCError &error)
{
    m_encounteredErrors.prepend(error);
    // Removing at the fixed index 100 works because the list is newest first: with 101 entries,
    // index 100 holds the oldest.
    while (m_encounteredErrors.size() > MaximumEncounteredErrors)
        m_encounteredErrors.removeAt(MaximumEncounteredErrors);
    emit encounteredErrorsChanged();
}

QGDataLayer &QGDiagnosticsUIController::dataLayer()
{
    return QGDataLayer::sharedDataLayer();
}

QGEngineSyncManager *QGDiagnosticsUIController::syncManager()
{
    return dataLayer().syncManager();
}

QCLogger &QGDiagnosticsUIController::logger()
{
    return QCLogger::sharedLogger();
}

QGSyncPoliciesController &QGDiagnosticsUIController::syncPoliciesController()
{
    return QGSyncPoliciesController::sharedSyncPoliciesController();
}

// ---------------------------------------------------------------- bound values

void QGDiagnosticsUIController::setNewTitle(const QString &title)
{
    // The equality test ends the round trip between property and widget: a widget that writes back
    // the text it was just given causes no second signal. The other stored values use the same
    // test.
    if (title == m_newTitle)
        return;
    m_newTitle = title;
    emit newTitleChanged();
}

void QGDiagnosticsUIController::setNewFolderTitle(const QString &title)
{
    if (title == m_newFolderTitle)
        return;
    m_newFolderTitle = title;
    emit newFolderTitleChanged();
}

void QGDiagnosticsUIController::setRenameFolderTitle(const QString &title)
{
    if (title == m_renameFolderTitle)
        return;
    m_renameFolderTitle = title;
    emit renameFolderTitleChanged();
}

void QGDiagnosticsUIController::setUploadToSelectedFolder(bool on)
{
    if (on == m_uploadToSelectedFolder)
        return;
    m_uploadToSelectedFolder = on;
    emit uploadToSelectedFolderChanged();
}

bool QGDiagnosticsUIController::httpFetcherLoggingEnabled() const
{
    return GDataHTTPFetcher::isLoggingEnabled();
}

void QGDiagnosticsUIController::setHttpFetcherLoggingEnabled(bool enabled)
{
    // No copy of the switch is kept here, so the comparison is with the fetcher's present state.
    if (enabled == httpFetcherLoggingEnabled())
        return;
    GDataHTTPFetcher::setIsLoggingEnabled(enabled);
    emit httpFetcherLoggingEnabledChanged();
}

void QGDiagnosticsUIController::setSearchTerm(const QString &term)
{
    if (term == m_searchTerm)
        return;
    m_searchTerm = term;
    emit searchTermChanged();
}

// ---------------------------------------------------------------- settings

const QStringList &QGDiagnosticsUIController::googleDocumentsCacheFormats()
{
    // A format's position is the index the property exposes, so reordering the list changes what
    // each index means. Building it on first use avoids depending on the order in which globals of
    // different files are initialised.
    static const QStringList formats = {QGLocalCacheFormatPDF, QGLocalCacheFormatHTML, QGLocalCacheFormatZippedHTML,
                                         QGLocalCacheFormatOfficeFormat};
    return formats;
}

const QStringList &QGDiagnosticsUIController::googleSpreadsheetsCacheFormats()
{
    static const QStringList formats = {QGLocalCacheFormatPDF, QGLocalCacheFormatHTML, QGLocalCacheFormatOfficeFormat};
    return formats;
}

const QStringList &QGDiagnosticsUIController::googlePresentationsCacheFormats()
{
    static const QStringList formats = {QGLocalCacheFormatPDF, QGLocalCacheFormatOfficeFormat};
    return formats;
}

int QGDiagnosticsUIController::googleDocumentsCacheFormatIndex() const
{
    return indexOfFormat(googleDocumentsCacheFormats(), QGDataLayer::localCacheFormatForGoogleDocuments());
}

void QGDiagnosticsUIController::setGoogleDocumentsCacheFormatIndex(int index)
{
    if (index < 0 || index >= googleDocumentsCacheFormats().size())
        return;
    dataLayer().setLocalCacheFormatForGoogleDocuments(googleDocumentsCacheFormats().at(index));
    // Announces the change at once. If a notification from the data layer has already led to
    // settingsMayHaveChanged(), this call finds equal snapshots and stays silent.
    settingsMayHaveChanged();
}

int QGDiagnosticsUIController::googleSpreadsheetsCacheFormatIndex() const
{
    return indexOfFormat(googleSpreadsheetsCacheFormats(), QGDataLayer::localCacheFormatForGoogleSpreadsheets());
}

void QGDiagnosticsUIController::setGoogleSpreadsheetsCacheFormatIndex(int index)
{
    // Each kind is checked against its own list: index 3 is valid for documents but is turned away
    // here, where the list has three entries.
    if (index < 0 || index >= googleSpreadsheetsCacheFormats().size())
        return;
    dataLayer().setLocalCacheFormatForGoogleSpreadsheets(googleSpreadsheetsCacheFormats().at(index));
    settingsMayHaveChanged();
}

int QGDiagnosticsUIController::googlePresentationsCacheFormatIndex() const
{
    return indexOfFormat(googlePresentationsCacheFormats(), QGDataLayer::localCacheFormatForGooglePresentations());
}

void QGDiagnosticsUIController::setGooglePresentationsCacheFormatIndex(int index)
{
    if (index < 0 || index >= googlePresentationsCacheFormats().size())
        return;
    dataLayer().setLocalCacheFormatForGooglePresentations(googlePresentationsCacheFormats().at(index));
    settingsMayHaveChanged();
}

int QGDiagnosticsUIController::syncPolicyIndex() const
{
    const QGSyncPoliciesController::PolicyPtr policy = syncPoliciesController().currentSyncPolicy();
    // Without a current policy the index reads 0, the same as for a policy whose tag is 0.
    return policy ? int(policy->tag()) : 0;
}

void QGDiagnosticsUIController::setSyncPolicyIndex(int tag)
{
    // Must come before the cast, since unsigned(-1) wraps to the largest unsigned value and would
    // be looked up as a tag.
    if (tag < 0)
        return;
    const QGSyncPoliciesController::PolicyPtr policy = QGSyncPoliciesController::syncPolicyWithTag(unsigned(tag));
    // The stored value has not moved, so settingsMayHaveChanged() would emit nothing; the signal
    // has to be sent directly to make the widget read the value again.
    if (!policy) {
        // The pop-up goes back to the policy in force.
        emit syncPolicyIndexChanged();
        return;
    }
    syncPoliciesController().setCurrentSyncPolicy(policy);
    settingsMayHaveChanged();
}

QString QGDiagnosticsUIController::syncPolicyFilesCount() const
{
    // The policy is found by its class, not taken from the current one, so the field can show the
    // count while another policy is in force.
    const auto policy = QGSyncPoliciesController::syncPolicyWithClass<QGSyncPolicyLast>();
    return policy ? QString::number(policy->filesCount()) : QString();
}

void QGDiagnosticsUIController::setSyncPolicyFilesCount(const QString &text)
{
    const auto policy = QGSyncPoliciesController::syncPolicyWithClass<QGSyncPolicyLast>();
    const std::optional<double> count = typedNumber(text);
    if (!policy || !count) {
        // The field shows the count kept.
        emit syncPolicyFilesCountChanged();
        return;
    }
    const double whole = std::floor(*count);
    // The range test precedes the cast because converting a double too large for unsigned is
    // undefined behaviour. Typed 12.7 gives 12; with a 32-bit unsigned, 5000000000 is held at
    // 4294967295.
    const unsigned value = whole >= double(std::numeric_limits<unsigned>::max()) ? std::numeric_limits<unsigned>::max() : unsigned(whole);
    QGSyncPoliciesController &controller = syncPoliciesController();
    // The policy object is edited in place, so this pair of calls is what tells the controller
    // about the change; the setter has to stay between them.
    controller.currentSyncPolicyWillChange();
    policy->setFilesCount(value);
    controller.currentSyncPolicyDidChange();
    settingsMayHaveChanged();
}

QString QGDiagnosticsUIController::syncPolicyTimeInterval() const
{
    const auto policy = QGSyncPoliciesController::syncPolicyWithClass<QGSyncPolicyTimeInterval>();
    if (!policy)
        return QString();
    const double interval = policy->timeInterval();
    constexpr double largest = double(std::numeric_limits<quint32>::max());
    // The negated test also catches NaN, for which any comparison is false. So -5 and NaN read 0,
    // 90.9 reads 90, and values from 4294967295 upwards are held at that limit before the cast.
    const quint32 seconds = !(interval > 0.0) ? 0u : interval >= largest ? std::numeric_limits<quint32>::max() : quint32(interval);
    return QString::number(seconds);
}

void QGDiagnosticsUIController::setSyncPolicyTimeInterval(const QString &text)
{
    const auto policy = QGSyncPoliciesController::syncPolicyWithClass<QGSyncPolicyTimeInterval>();
    const std::optional<double> interval = typedNumber(text);
    if (!policy || !interval) {
        emit syncPolicyTimeIntervalChanged();
        return;
    }
    // Unlike the count, the interval is passed on with its fraction; the getter cuts it when
    // making the text.
    policy->setTimeInterval(*interval);
    settingsMayHaveChanged();
}

void QGDiagnosticsUIController::settingsMayHaveChanged()
{
    const QList<QVariant> now = {googleDocumentsCacheFormatIndex(), googleSpreadsheetsCacheFormatIndex(),
                                 googlePresentationsCacheFormatIndex(), syncPolicyIndex(), syncPolicyFilesCount(), syncPolicyTimeInterval()};
    // The new snapshot is stored before any signal goes out. A slot that calls a setter, and so
    // comes back here, then compares with the new values and does not announce the same change
    // again.
    const QList<QVariant> before = std::exchange(m_announcedSettings, now);
    if (before.size() != now.size())
        return;
    // Entry i must be the signal for entry i of the snapshot above, so a new setting has to be
    // added at the same place in both lists.
    const QList<void (QGDiagnosticsUIController::*)()> notifiers = {
        &QGDiagnosticsUIController::googleDocumentsCacheFormatIndexChanged,
        &QGDiagnosticsUIController::googleSpreadsheetsCacheFormatIndexChanged,
        &QGDiagnosticsUIController::googlePresentationsCacheFormatIndexChanged,
        &QGDiagnosticsUIController::syncPolicyIndexChanged,
        &QGDiagnosticsUIController::syncPolicyFilesCountChanged,
        &QGDiagnosticsUIController::syncPolicyTimeIntervalChanged};
    // If only the policy tag moves, say from 0 to 2, index 3 alone differs and
    // syncPolicyIndexChanged() is the one signal sent.
    for (qsizetype i = 0; i < now.size(); ++i) {
        if (now.at(i) != before.at(i))
            (this->*notifiers.at(i))();
    }
}

// ---------------------------------------------------------------- search

void QGDiagnosticsUIController::startSearch()
{
    // The callback may run after the controller is gone; the QPointer is then null and the results
    // are dropped.
    QPointer<QGDiagnosticsUIController> guard(this);
    dataLayer().searchWithTerm(m_searchTerm, [guard](const QList<QGDocProxyPtr> &results, const QCError &error) {
        if (guard)
            guard->searchRequestProgressedWithProxies(results, error);
    });
}

void QGDiagnosticsUIController::searchRequestProgressedWithProxies(const QList<QGDocProxyPtr> &proxies, const QCError &error)
{
    Q_UNUSED(error); // a failed search reaches the error list through the sync manager
    // Each call replaces the whole list instead of adding to it, even when an error comes with it,
    // so an empty list clears the earlier results.
    m_searchResultsArray = proxies;
    emit searchResultsArrayChanged();
}

void QGDiagnosticsUIController::cancelSearch()
{
    // m_searchResultsArray is not touched here, so results already delivered stay in place.
    dataLayer().cancelSearch();
}

QGDiagnosticsUISharingController *QGDiagnosticsUIController::sharingController() const
{
    return m_sharingController;
}
