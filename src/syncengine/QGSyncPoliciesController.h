#pragma once

#include "syncengine/QGSyncPolicy.h"

#include <QList>
#include <QObject>
#include <QSharedPointer>
#include <QString>

#include <functional>
#include <memory>

class QGDataEntryDocBaseProxy;
using QGDocProxyPtr = QSharedPointer<QGDataEntryDocBaseProxy>;

// The registry of the sync policies, and the one place that decides whether
// a document of the account is kept in the library.
//
// The registry holds one shared instance per policy class, by class name.
// The six policies are registered on first use (All, Last, None, Starred,
// TimeInterval, Owned), and the size limit's default (0, no limit) with them.
//
// The current policy is named by its tag in the user default "QGSyncPolicy";
// documents larger than the user default "QGSizeLimitToSkip" (bytes, 0: no
// limit) are not taken up by the policy. Each document may override the
// policy with its sync option (1 never, 2 always). A document the policy once
// selected stays selected (its auto-sync mark) until the policy, the size
// limit or a setting of the current policy changes; every such change is
// announced with QGDataLayerSyncPolicyOptionsChangedNotificationName (object:
// the controller), and the sync engine answers it by deciding every document again.
//
// In remote mode the engine runs in the other program: both decisions are
// asked of it through the data layer's server proxy (no connection: no).
//
// Main thread only.
class QGSyncPoliciesController : public QObject {
    Q_OBJECT
public:
    using PolicyPtr = std::shared_ptr<QGSyncPolicy>;
    using PolicyFactory = std::function<PolicyPtr()>;

    // User defaults of the controller.
    static inline const QString SyncPolicyDefaultsKey = QStringLiteral("QGSyncPolicy");
    static inline const QString SizeLimitToSkipDefaultsKey = QStringLiteral("QGSizeLimitToSkip");

    static QGSyncPoliciesController &sharedSyncPoliciesController();

    // --- the registry ---
    // Files a policy made by the factory under the class name unless one is
    // filed there already; answers the filed one.
    static PolicyPtr registerSyncPolicy(const QString &className, const PolicyFactory &factory);
    template <class Policy> static std::shared_ptr<Policy> registerSyncPolicy()
    {
        return std::dynamic_pointer_cast<Policy>(registerSyncPolicy(Policy::className(), [] { return PolicyPtr(Policy::syncPolicy()); }));
    }
    // The policy filed under the class name; null when none.
    static PolicyPtr syncPolicyWithClassName(const QString &className);
    template <class Policy> static std::shared_ptr<Policy> syncPolicyWithClass()
    {
        return std::dynamic_pointer_cast<Policy>(syncPolicyWithClassName(Policy::className()));
    }
    // The first registered policy with the tag; null when none.
    static PolicyPtr syncPolicyWithTag(unsigned tag);
    // Every registered policy, in the order of registration.
    static QList<PolicyPtr> registeredSyncPolicies();

    // --- registered defaults ---
    // The policy current while the user has chosen none.
    template <class Policy> static void setDefaultSyncPolicy() { setDefaultSyncPolicyTag(Policy::Tag); }
    static void setDefaultSyncPolicyTag(unsigned tag);
    static void setDefaultSizeLimitToSkip(qint64 limit);

    // --- the documents provider's list, for the keep-the-newest policy ---
    // The sync manager installs it: every document, newest first.
    static void setSortedDocumentsSource(std::function<QList<QGDocProxyPtr>()> source);
    // The installed source's list; empty without a source.
    static QList<QGDocProxyPtr> sortedDocuments();

    // --- the current policy and the size limit ---
    // Null when the stored tag names no registered policy: then no document is
    // kept by the policy.
    PolicyPtr currentSyncPolicy() const;
    void setCurrentSyncPolicy(const PolicyPtr &policy);
    qint64 sizeLimitToSkip() const;
    void setSizeLimitToSkip(qint64 limit);

    // Bracket a change of a setting of the current policy: before, every
    // document loses its cancel and auto-sync marks and the sync manager
    // drops the transfers it is preparing; after, the change is announced.
    void currentSyncPolicyWillChange();
    void currentSyncPolicyDidChange();

    // --- decisions ---
    // Whether the library keeps the document: the cancel mark, the sync
    // option, the policy, the size limit and the auto-sync mark. Sets the
    // auto-sync mark when the policy takes the document up.
    bool shouldSyncDocument(QGDataEntryDocBaseProxy *document);
    // The sync option and the policy only, with nothing recorded.
    bool shouldAutomaticallySyncDocument(QGDataEntryDocBaseProxy *document);

    ~QGSyncPoliciesController() override;

    // An integer user default, read again only when the defaults changed:
    // every document's decision reads the policy's settings.
    static qint64 integerDefault(const QString &key);

private:
    QGSyncPoliciesController();
    // The registrations made on first use of the controller.
    static void initializeClass();
    // Each document's cancel and auto-sync marks cleared.
    static void resetDocumentMarks();
    static void cancelFileTransferInitializationOperations();
    void postOptionsChanged();
};
