// The preferences' bound settings: the disk feature and the helper's display
// settings, resumable uploads, the cache formats and the sync policy.
#include "app/QGPreferencesPanelController.h"

#include "app/QGApplication.h"
#include "datalayer/QGDataLayer.h"
#include "datalayer/QGEngineDefaults.h"
#include "datalayer/QGEngineServerCommands.h"
#include "disk/QGDocsFileSystemDelegate.h"
#include "disk/QGMacFuseRunTimeProxy.h"
#include "engineconnection/QGEngineClientConnectionController.h"
#include "engineconnection/QGEngineConnectionNames.h"
#include "foundation/QCLogger.h"
#include "interfacekit/QCModalRunner.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "syncengine/QGSyncEngine.h"
#include "syncengine/QGSyncPoliciesController.h"
#include "syncengine/QGSyncPolicyLast.h"
#include "syncengine/QGSyncPolicyTimeInterval.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QFileInfo>
#include <QMainWindow>
#include <QScopedValueRollback>
#include <QTimer>

#include <algorithm>
#include <limits>

namespace {

int g_helperAnswerTimeout = 20000;

UserDefaults &helperDefaults()
{
    return UserDefaults::forDomain(QString::fromLatin1(UserDefaults::HelperDomain));
}

QGEngineServerCommands *engine()
{
    return QGDataLayer::sharedDataLayer().serverProxy();
}

} // namespace

void QGPreferencesPanelController::setHelperAnswerTimeout(int msec)
{
    g_helperAnswerTimeout = msec;
}

QGDataLayer &QGPreferencesPanelController::dataLayer() const
{
    return QGDataLayer::sharedDataLayer();
}

QGSyncPoliciesController &QGPreferencesPanelController::syncPoliciesController() const
{
    return QGSyncPoliciesController::sharedSyncPoliciesController();
}

QCLogger &QGPreferencesPanelController::logger() const
{
    return QCLogger::sharedLogger();
}

// Each setting announces itself whenever what it reads changes, whoever changed it.
void QGPreferencesPanelController::observeSettings()
{
    connect(&UserDefaults::standard(), &UserDefaults::changed, this, [this](const QString &key) {
        if (key == QGDocsFileSystemEnabled)
            emit docsFileSystemEnabledChanged();
        else if (key == QGShouldUseResumableUploads)
            emit shouldUseResumableUploadsChanged();
        else if (key == QGLocalCacheFormatForGoogleDocuments || key == QGLocalCacheFormatForGoogleSpreadsheets)
            emit HTMLCachingForGoogleDocumentsAndSpreadsheetsChanged();
        else if (key == QGSyncPoliciesController::SyncPolicyDefaultsKey || key == QGSyncPolicyLast::FilesCountDefaultsKey
                 || key == QGSyncPolicyTimeInterval::TimeIntervalDefaultsKey)
            syncPolicyChanged();
    });
    connect(&helperDefaults(), &UserDefaults::changed, this, [this](const QString &key) {
        if (key == QGDocsFileSystemDelegate::ShouldDisplayFilesAsAliasesOfLocalFilesKey)
            emit docsFileSystemShowFilesAsAliasesChanged();
        else if (key == QGDocsFileSystemDelegate::ShouldDisplayNonDownloadedFilesKey)
            emit docsFileSystemShowNonDownloadedFilesChanged();
    });
    NotificationCenter &center = NotificationCenter::defaultCenter();
    center.addObserver(this, QGDataLayerSyncPolicyOptionsChangedNotificationName, nullptr, [this](const Notification &) { syncPolicyChanged(); });
    center.addObserver(this, QGDataLayerLocalCacheFormatChangedNotificationName, nullptr,
                       [this](const Notification &) { emit HTMLCachingForGoogleDocumentsAndSpreadsheetsChanged(); });
    // While the engine is in the helper the policy's values are its own.
    connect(&QGEngineClientConnectionController::sharedClientConnectionController(),
            &QGEngineClientConnectionController::isConnectedToServerChanged, this, [this] { syncPolicyChanged(); });
}

void QGPreferencesPanelController::syncPolicyChanged()
{
    emit syncPolicyIndexChanged();
    emit syncPolicyFilesCountChanged();
    emit syncPolicyTimeIntervalChanged();
    emit enableSyncPolicyTimeInputFieldChanged();
    emit enableSyncPolicyFilesCountFieldChanged();
}

// ---------------------------------------------------------------- the disk feature

bool QGPreferencesPanelController::docsFileSystemEnabled() const
{
    return UserDefaults::standard().boolForKey(QGDocsFileSystemEnabled);
}

QString QGPreferencesPanelController::diskRefusal(QString *title) const
{
    if (!QGApplication::canEnableTarndisk()) {
        *title = tr("Tarndisk is not available");
        return tr("This version of Cordwyn has no Tarndisk.");
    }
    const QString helper = QGApplication::tarndiskPath();
    if (!QFileInfo(helper).isExecutable()) {
        *title = tr("Cordwyn Tarndisk could not be started");
        return tr("There is no program at %1. Reinstall Cordwyn to get it back.").arg(helper);
    }
    const QString missing = QGMacFuseRunTimeProxy::sharedRunTimeProxy().missingParts();
    if (!missing.isEmpty()) {
        *title = tr("Tarndisk needs FUSE");
        return tr("Install the package \"fuse3\" with your system's package manager, then turn Tarndisk on again (missing: %1).")
            .arg(missing);
    }
    return QString();
}

void QGPreferencesPanelController::setDocsFileSystemEnabled(bool enabled)
{
    // Stopping the helper waits for it: a click meanwhile is not a second switch.
    if (m_switchingDisk || (enabled == docsFileSystemEnabled() && enabled == QGDataLayer::isRemoteDataLayer()))
        return;
    const QScopedValueRollback<bool> switching(m_switchingDisk, true);
    if (enabled) {
        QString title;
        const QString refusal = diskRefusal(&title);
        if (!refusal.isEmpty()) {
            QCLOG(2, QStringLiteral("Tarndisk not turned on: %1").arg(refusal));
            QCModalRunner::runAlert(Alert{title, refusal, {}}, m_preferencesPanel);
            emit docsFileSystemEnabledChanged();
            return;
        }
    }
    UserDefaults::standard().setValue(QGDocsFileSystemEnabled, enabled);
    QGEngineClientConnectionController &client = QGEngineClientConnectionController::sharedClientConnectionController();
    if (enabled) {
        // The engine moves to the helper: this program's engine stops, its
        // list is let go of (the library stays) and the data layer mirrors
        // the helper's engine from now on.
        QGDataLayer::setIsRemoteDataLayer(true);
        QGApplication::checkAndInstallTarndiskLoginItemIfNecessary();
        client.connectToServer();
        watchForHelperAnswer();
    } else {
        // The helper is stopped first, so the list it saved on the way out is
        // the one this program's engine takes up again.
        ++m_helperWait;
        client.disconnectFromServer();
        if (!QGApplication::uninstallTarndiskLoginItem()) {
            // Two engines must never share the library: the helper's stays.
            UserDefaults::standard().setValue(QGDocsFileSystemEnabled, true);
            QGApplication::checkAndInstallTarndiskLoginItemIfNecessary();
            client.connectToServer();
            QCModalRunner::runAlert(Alert{tr("Cordwyn Tarndisk did not stop"),
                                          tr("Tarndisk stays on, so that two programs never change the library at once. "
                                             "Quit Cordwyn Tarndisk, then turn Tarndisk off again."),
                                          {}},
                                    m_preferencesPanel);
            return;
        }
        QGSyncEngine::install();
        QGDataLayer::setIsRemoteDataLayer(false);
    }
    // The setting announced itself when written; the policy's values now come from elsewhere.
    syncPolicyChanged();
}

// The helper may start and never serve (it cannot sign in, its bus is not
// ours, it crashed): the user hears of it once, and turning the disk off
// again brings the local list back.
void QGPreferencesPanelController::watchForHelperAnswer()
{
    // Each switch has a wait of its own: an earlier one's end says nothing.
    const quint64 wait = ++m_helperWait;
    if (QGEngineClientConnectionController::sharedClientConnectionController().isConnectedToServer())
        return;
    QTimer::singleShot(g_helperAnswerTimeout, this, [this, wait] {
        if (wait != m_helperWait || !QGDataLayer::isRemoteDataLayer()
            || QGEngineClientConnectionController::sharedClientConnectionController().isConnectedToServer())
            return;
        QCLOG(2, QStringLiteral("Cordwyn Tarndisk does not answer"));
        QCModalRunner::runAlert(Alert{tr("Cordwyn Tarndisk does not answer"),
                                      tr("The documents list stays empty until it does. Turn Tarndisk off in the preferences to "
                                         "work with the library in Cordwyn again."),
                                      {}},
                                m_preferencesPanel);
    });
}

bool QGPreferencesPanelController::docsFileSystemShowFilesAsAliases() const
{
    return helperPreference(QGDocsFileSystemDelegate::ShouldDisplayFilesAsAliasesOfLocalFilesKey);
}

// A written key is announced by the helper's domain (observeSettings).
void QGPreferencesPanelController::setDocsFileSystemShowFilesAsAliases(bool show)
{
    setHelperPreference(QGDocsFileSystemDelegate::ShouldDisplayFilesAsAliasesOfLocalFilesKey, show);
}

bool QGPreferencesPanelController::docsFileSystemShowNonDownloadedFiles() const
{
    return helperPreference(QGDocsFileSystemDelegate::ShouldDisplayNonDownloadedFilesKey);
}

void QGPreferencesPanelController::setDocsFileSystemShowNonDownloadedFiles(bool show)
{
    setHelperPreference(QGDocsFileSystemDelegate::ShouldDisplayNonDownloadedFilesKey, show);
}

bool QGPreferencesPanelController::helperPreference(const QString &key)
{
    // Only what the helper's own file holds counts: the helper's registered
    // defaults are not this program's to guess.
    const UserDefaults &helper = helperDefaults();
    return helper.hasPersistentValue(key) && helper.boolForKey(key);
}

bool QGPreferencesPanelController::setHelperPreference(const QString &key, bool value)
{
    UserDefaults &helper = helperDefaults();
    helper.synchronize();
    // A file that cannot be read is the helper's whole domain: it is not
    // replaced by one holding this key alone.
    if (!helper.lastError().isEmpty()) {
        const QString problem = helper.lastError();
        QCLOG(2, QStringLiteral("Tarndisk's settings left unchanged: %1").arg(problem));
        QCModalRunner::runAlert(Alert{tr("Tarndisk's settings could not be changed"),
                                      tr("The settings file %1 cannot be read (%2). It was left as it is; repair or remove it, "
                                         "then try again.")
                                          .arg(helper.filePath(), problem),
                                      {}},
                                m_preferencesPanel);
        return false;
    }
    if (!helper.setValue(key, value)) {
        QCLOG(2, QStringLiteral("Tarndisk's settings not saved: %1").arg(helper.lastError()));
        QCModalRunner::runAlert(Alert{tr("Tarndisk's settings could not be saved"), helper.lastError(), {}}, m_preferencesPanel);
        return false;
    }
    // A mounted volume shows the change.
    postHelperPreferencesChanged();
    return true;
}

void QGPreferencesPanelController::setServerPreference(const QString &key, const QVariant &value)
{
    UserDefaults &defaults = UserDefaults::standard();
    const QVariant before = defaults.objectForKey(key);
    defaults.setValue(key, value);
    // The helper signs in again when the servers it uses moved.
    if (defaults.objectForKey(key) != before)
        postHelperPreferencesChanged();
}

void QGPreferencesPanelController::postHelperPreferencesChanged()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()
        || !bus.send(QDBusMessage::createSignal(QGDocsFileSystemHelperObjectPath, QGDocsFileSystemHelperInterfaceName,
                                                QGDocsFileSystemPreferencesChangedNotification)))
        QCLOG(2, QStringLiteral("Cordwyn Tarndisk could not be told of its new settings: no session bus"));
}

// ---------------------------------------------------------------- uploads and formats

bool QGPreferencesPanelController::shouldUseResumableUploads() const
{
    return UserDefaults::standard().boolForKey(QGShouldUseResumableUploads);
}

void QGPreferencesPanelController::setShouldUseResumableUploads(bool use)
{
    UserDefaults::standard().setValue(QGShouldUseResumableUploads, use);
    if (docsFileSystemEnabled()) {
        if (QGEngineServerCommands *server = engine())
            server->setShouldUseResumableUploads(use);
    }
}

bool QGPreferencesPanelController::HTMLCachingForGoogleDocumentsAndSpreadsheets() const
{
    return QGDataLayer::localCacheFormatForGoogleDocuments() == QGLocalCacheFormatZippedHTML
        && QGDataLayer::localCacheFormatForGoogleSpreadsheets() == QGLocalCacheFormatHTML;
}

void QGPreferencesPanelController::setHTMLCachingForGoogleDocumentsAndSpreadsheets(bool html)
{
    QGDataLayer &layer = dataLayer();
    layer.setLocalCacheFormatForGoogleDocuments(html ? QGLocalCacheFormatZippedHTML : QGLocalCacheFormatPDF);
    layer.setLocalCacheFormatForGoogleSpreadsheets(html ? QGLocalCacheFormatHTML : QGLocalCacheFormatPDF);
}

// ---------------------------------------------------------------- the sync policy

int QGPreferencesPanelController::syncPolicyIndex() const
{
    if (QGDataLayer::isRemoteDataLayer()) {
        QGEngineServerCommands *server = engine();
        return server ? int(server->syncPolicyIndex()) : 0;
    }
    const auto policy = syncPoliciesController().currentSyncPolicy();
    return policy ? int(policy->tag()) : 0;
}

void QGPreferencesPanelController::setSyncPolicyIndex(int index)
{
    const auto policy = index >= 0 ? QGSyncPoliciesController::syncPolicyWithTag(unsigned(index)) : nullptr;
    if (!policy)
        return;
    if (QGDataLayer::isRemoteDataLayer()) {
        if (QGEngineServerCommands *server = engine())
            server->setSyncPolicyIndex(unsigned(index));
    }
    // This program keeps the choice too: the helper takes it on every new
    // connection. Storing it announces the policy's properties.
    syncPoliciesController().setCurrentSyncPolicy(policy);
}

int QGPreferencesPanelController::syncPolicyFilesCount() const
{
    unsigned count = 0;
    if (QGDataLayer::isRemoteDataLayer()) {
        if (QGEngineServerCommands *server = engine())
            count = server->syncPolicyFilesCount();
    } else if (const auto policy = QGSyncPoliciesController::syncPolicyWithClass<QGSyncPolicyLast>()) {
        count = policy->filesCount();
    }
    return int(std::min<unsigned>(count, std::numeric_limits<int>::max()));
}

void QGPreferencesPanelController::setSyncPolicyFilesCount(int count)
{
    if (count < 0)
        return;
    if (QGDataLayer::isRemoteDataLayer()) {
        if (QGEngineServerCommands *server = engine())
            server->setSyncPolicyFilesCount(unsigned(count));
    } else if (const auto policy = QGSyncPoliciesController::syncPolicyWithClass<QGSyncPolicyLast>()) {
        policy->setFilesCount(unsigned(count));
    }
    // The engine's count has no default here to announce it.
    emit syncPolicyFilesCountChanged();
}

double QGPreferencesPanelController::syncPolicyTimeInterval() const
{
    const auto policy = QGSyncPoliciesController::syncPolicyWithClass<QGSyncPolicyTimeInterval>();
    return policy ? policy->timeInterval() : 0.0;
}

void QGPreferencesPanelController::setSyncPolicyTimeInterval(double seconds)
{
    if (!(seconds >= 0))
        return;
    if (const auto policy = QGSyncPoliciesController::syncPolicyWithClass<QGSyncPolicyTimeInterval>())
        policy->setTimeInterval(seconds);
}

bool QGPreferencesPanelController::enableSyncPolicyTimeInputField() const
{
    return dynamic_cast<QGSyncPolicyTimeInterval *>(syncPoliciesController().currentSyncPolicy().get()) != nullptr;
}

bool QGPreferencesPanelController::enableSyncPolicyFilesCountField() const
{
    return dynamic_cast<QGSyncPolicyLast *>(syncPoliciesController().currentSyncPolicy().get()) != nullptr;
}
