/*
 * Decides whether a document is synced, from its own marks and option, the current policy and a
 * size limit. The policies live in a process-wide registry, filled on first use; the defaults
 * store only the tag of the current one, which is looked up in the registry when needed. Changing
 * the policy or the limit cancels transfers being prepared, clears the documents' marks, saves the
 * value and then posts a notification. A policy edited in place needs the same steps around the
 * edit, split between currentSyncPolicyWillChange and currentSyncPolicyDidChange. With a remote
 * data layer the decisions are left to the engine's server proxy.
 */
#include "syncengine/QGSyncPoliciesController.h"


#include "dataapi/GDataEntryDocBase.h"
#include "datalayer/QGDataEntryDocBaseProxy.h"
#include "datalayer/QGDataLayer.h"
#include "datalayer/QGEngineServerCommands.h"
#include "datalayer/QGEngineSyncManager.h"
#include "platform/NotificationCenter.h"
#include "platform/SingletonRegistry.h"
#include "platform/UserDefaults.h"
#include "syncengine/QGSyncPolicyAll.h"
#include "syncengine/QGSyncPolicyLast.h"
#include "syncengine/QGSyncPolicyNone.h"
#include "syncengine/QGSyncPolicyOwned.h"
#include "syncengine/QGSyncPolicyStarred.h"
#include "syncengine/QGSyncPolicyTimeInterval.h"

#include <QHash>

#include <limits>
#include <utility>
#include <vector>

namespace {

// One policy object for each class name; the lookups hand out this same object and make no new
// one.
struct RegisteredPolicy {
    QString className;
    QGSyncPoliciesController::PolicyPtr policy;
};

// The class-wide registry, in the order of registration; made at the first
// registration and kept for the process (tests reset it).
std::vector<RegisteredPolicy> *g_registry = nullptr;
// Cleared together with the registry, so the next use registers the built-in policies again.
bool g_classInitialized = false;
QGSyncPoliciesController *g_sharedController = nullptr;
// Empty until setSortedDocumentsSource is called; sortedDocuments then gives an empty list.
std::function<QList<QGDocProxyPtr>()> g_sortedDocumentsSource;

std::vector<RegisteredPolicy> &registry()
{
    if (!g_registry) {
        g_registry = new std::vector<RegisteredPolicy>;
        // Registered with each new registry, so one made after a reset is deleted by the next
        // reset too.
        SingletonRegistry::registerReset([] {
            delete std::exchange(g_registry, nullptr);
            g_classInitialized = false;
        });
    }
    return *g_registry;
}

} // namespace

void QGSyncPoliciesController::initializeClass()
{
    if (g_classInitialized)
        return;
    // Set before the registrations, because registerSyncPolicy and setDefaultSizeLimitToSkip call
    // this method themselves and would otherwise recurse without end.
    g_classInitialized = true;
    registerSyncPolicy<QGSyncPolicyAll>();
    registerSyncPolicy<QGSyncPolicyLast>();
    registerSyncPolicy<QGSyncPolicyNone>();
    registerSyncPolicy<QGSyncPolicyStarred>();
    registerSyncPolicy<QGSyncPolicyTimeInterval>();
    registerSyncPolicy<QGSyncPolicyOwned>();
    // Zero means no limit, see shouldSyncDocument.
    setDefaultSizeLimitToSkip(0);
}

QGSyncPoliciesController &QGSyncPoliciesController::sharedSyncPoliciesController()
{
    initializeClass();
    if (!g_sharedController) {
        g_sharedController = new QGSyncPoliciesController;
        SingletonRegistry::registerReset([] { delete std::exchange(g_sharedController, nullptr); });
    }
    return *g_sharedController;
}

QGSyncPoliciesController::QGSyncPoliciesController() = default;

QGSyncPoliciesController::~QGSyncPoliciesController() = default;

// The first registration of a name wins: a later one gets the existing policy and its factory is
// not called. A missing factory, or one that returns null, registers nothing, so the lookups can
// use each entry's policy without a check.
QGSyncPoliciesController::PolicyPtr QGSyncPoliciesController::registerSyncPolicy(const QString &className, const PolicyFactory &factory)
{
    initializeClass();
    std::vector<RegisteredPolicy> &policies = registry();
    for (const RegisteredPolicy &entry : policies) {
        if (entry.className == className)
            return entry.policy;
    }
    PolicyPtr policy = factory ? factory() : nullptr;
    if (!policy)
        return nullptr;
    policies.push_back({className, policy});
    return policy;
}

QGSyncPoliciesController::PolicyPtr QGSyncPoliciesController::syncPolicyWithClassName(const QString &className)
{
    initializeClass();
    for (const RegisteredPolicy &entry : registry()) {
        if (entry.className == className)
            return entry.policy;
    }
    return nullptr;
}

// Gives null for an unknown tag. If two policies share a tag, the one registered first is found.
QGSyncPoliciesController::PolicyPtr QGSyncPoliciesController::syncPolicyWithTag(unsigned tag)
{
    initializeClass();
    for (const RegisteredPolicy &entry : registry()) {
        if (entry.policy->tag() == tag)
            return entry.policy;
    }
    return nullptr;
}

QList<QGSyncPoliciesController::PolicyPtr> QGSyncPoliciesController::registeredSyncPolicies()
{
    initializeClass();
    QList<PolicyPtr> out;
    for (const RegisteredPolicy &entry : registry())
        out.append(entry.policy);
    return out;
}

void QGSyncPoliciesController::setDefaultSyncPolicyTag(unsigned tag)
{
    initializeClass();
    UserDefaults::standard().registerDefaults({{SyncPolicyDefaultsKey, static_cast<qint64>(tag)}});
}

void QGSyncPoliciesController::setDefaultSizeLimitToSkip(qint64 limit)
{
    initializeClass();
    UserDefaults::standard().registerDefaults({{SizeLimitToSkipDefaultsKey, limit}});
}

void QGSyncPoliciesController::setSortedDocumentsSource(std::function<QList<QGDocProxyPtr>()> source)
{
    SingletonRegistry::setResettable(g_sortedDocumentsSource, std::move(source));
}

QList<QGDocProxyPtr> QGSyncPoliciesController::sortedDocuments()
{
    return g_sortedDocumentsSource ? g_sortedDocumentsSource() : QList<QGDocProxyPtr>();
}

// Keeps the last value read for each key and reads again only when the defaults have moved to
// another generation, as the sync decisions ask for these values for one document after another.
qint64 QGSyncPoliciesController::integerDefault(const QString &key)
{
    struct Read {
        quint64 generation = 0;
        qint64 value = 0;
    };
    static QHash<QString, Read> reads;
    // The defaults themselves are made afresh with the other singletons.
    SingletonRegistry::registerResetOnce(&reads, [] { reads.clear(); });
    const UserDefaults &defaults = UserDefaults::standard();
    const quint64 generation = defaults.generation();
    Read &read = reads[key];
    // Generation 0 is read each time, because a new record also starts at 0 and would pass for a
    // value already read. A value kept from generation 5 is served until the defaults report
    // something other than 5.
    if (read.generation != generation || generation == 0) {
        read.value = defaults.integerForKey(key);
        // Reading may have taken in a newer file: the value belongs to the generation after it.
        read.generation = defaults.generation();
    }
    return read.value;
}

QGSyncPoliciesController::PolicyPtr QGSyncPoliciesController::currentSyncPolicy() const
{
    const qint64 tag = integerDefault(SyncPolicyDefaultsKey);
    // Checked before the cast, which would wrap: with a 32-bit unsigned, 4294967296 would become 0
    // and could match the wrong policy.
    if (tag < 0 || tag > std::numeric_limits<unsigned>::max())
        return nullptr;
    return syncPolicyWithTag(static_cast<unsigned>(tag));
}

void QGSyncPoliciesController::setCurrentSyncPolicy(const PolicyPtr &policy)
{
    cancelFileTransferInitializationOperations();
    // shouldSyncDocument falls back on the autoSync mark, so documents chosen by the old policy
    // would go on syncing if their marks were kept.
    resetDocumentMarks();
    UserDefaults &defaults = UserDefaults::standard();
    // Without a policy the base class's own tag is stored.
    defaults.setValue(SyncPolicyDefaultsKey, static_cast<qint64>(policy ? policy->tag() : QGSyncPolicy::Tag));
    defaults.synchronize();
    // Last, so that listeners already read the new policy.
    postOptionsChanged();
}

qint64 QGSyncPoliciesController::sizeLimitToSkip() const
{
    return integerDefault(SizeLimitToSkipDefaultsKey);
}

void QGSyncPoliciesController::setSizeLimitToSkip(qint64 limit)
{
    cancelFileTransferInitializationOperations();
    // Marks made under the old limit would let documents over the new one through.
    resetDocumentMarks();
    UserDefaults &defaults = UserDefaults::standard();
    defaults.setValue(SizeLimitToSkipDefaultsKey, limit);
    defaults.synchronize();
    postOptionsChanged();
}

void QGSyncPoliciesController::currentSyncPolicyWillChange()
{
    // To be called before a policy's own settings are edited, so that no mark made under the old
    // settings outlives them.
    resetDocumentMarks();
    cancelFileTransferInitializationOperations();
}

void QGSyncPoliciesController::currentSyncPolicyDidChange()
{
    postOptionsChanged();
}

// The first answer wins: a cancelled sync, then the document's own option, then the policy with
// the size limit. This is not a pure query, as a yes from the policy also sets the document's
// autoSync mark.
bool QGSyncPoliciesController::shouldSyncDocument(QGDataEntryDocBaseProxy *document)
{
    if (!document)
        return false;
    if (QGDataLayer::isRemoteDataLayer()) {
        QGEngineServerCommands *server = QGDataLayer::sharedDataLayer().serverProxy();
        return server && server->shouldSyncDocumentWithResourceID(document->resourceID());
    }
    if (document->syncCanceled())
        return false;
    switch (document->syncOption()) {
    case QGDataEntryDocBaseProxy::SyncOptionAlways:
        return true;
    case QGDataEntryDocBaseProxy::SyncOptionNever:
        return false;
    default:
        break;
    }
    const PolicyPtr policy = currentSyncPolicy();
    // A document that the policy no longer picks, such as one pushed out by newer documents, stays
    // synced if it was marked before.
    if (!policy || !policy->shouldSyncDocument(document))
        return document->autoSync();
    const qint64 limit = sizeLimitToSkip();
    // The limit itself is still allowed: with a limit of 100, a size of 100 passes and 101 is left
    // to the mark.
    if (limit != 0) {
        const GDataEntryDocBasePtr entry = document->representedObject();
        // An entry that does not give its size (-1) is not over any limit.
        const qint64 size = entry ? entry->quotaBytesUsed() : -1;
        if (size >= 0 && size > limit)
            return document->autoSync();
    }
    // Keeps the answer at yes until resetDocumentMarks clears the mark or a cancel or the
    // document's option overrules it.
    document->setAutoSync(true);
    return true;
}

// Tells whether the policy alone picks the document. Unlike shouldSyncDocument it ignores a
// cancelled sync, the Always option, the size limit and the autoSync mark, and it changes nothing.
bool QGSyncPoliciesController::shouldAutomaticallySyncDocument(QGDataEntryDocBaseProxy *document)
{
    if (!document)
        return false;
    if (QGDataLayer::isRemoteDataLayer()) {
        QGEngineServerCommands *server = QGDataLayer::sharedDataLayer().serverProxy();
        return server && server->shouldAutomaticallySyncDocumentWithResourceID(document->resourceID());
    }
    if (document->syncOption() == QGDataEntryDocBaseProxy::SyncOptionNever)
        return false;
    const PolicyPtr policy = currentSyncPolicy();
    return policy && policy->shouldSyncDocument(document);
}

void QGSyncPoliciesController::resetDocumentMarks()
{
    // A copy: a proxy's observers may change the data layer's table meanwhile.
    const QHash<QString, QGDocProxyPtr> proxies = QGDataLayer::sharedDataLayer().docProxiesDictionary();
    for (const QGDocProxyPtr &proxy : proxies) {
        if (!proxy)
            continue;
        proxy->setSyncCanceled(false);
        proxy->setAutoSync(false);
    }
}

void QGSyncPoliciesController::cancelFileTransferInitializationOperations()
{
    // The data layer may have no sync manager, and then there is nothing to cancel.
    if (QGEngineSyncManager *manager = QGDataLayer::sharedDataLayer().syncManager())
        manager->cancelFileTransferInitializationOperations();
}

void QGSyncPoliciesController::postOptionsChanged()
{
    NotificationCenter::defaultCenter().post(QGDataLayerSyncPolicyOptionsChangedNotificationName, this);
}
