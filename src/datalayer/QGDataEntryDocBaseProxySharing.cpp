// Access lists: fetched one at a time for the whole process, and changed
// through the document's request queue.

#include "datalayer/QGDataEntryDocBaseProxy.h"

#include "dataapi/GDataDefines.h"
#include "dataapi/GDataEntryACL.h"
#include "dataapi/GDataEntryDocBase.h"
#include "dataapi/GDataFeedBase.h"
#include "datalayer/QGDataEntryContactBaseProxy.h"
#include "datalayer/QGDataLayer.h"
#include "datalayer/QGErrorExtensions.h"
#include "datalayer/QGRequestService.h"
#include "foundation/QCLogger.h"
#include "platform/SingletonRegistry.h"

#include <QPointer>
#include <QSet>

#include <algorithm>
#include <deque>

namespace {

const QString kAclFeed = QStringLiteral("aclFeed");
const QString kAclFetchTicket = QStringLiteral("aclFetchTicket");
const QString kAclFetchError = QStringLiteral("aclFetchError");

const QString kShareWithRoleRequest = QStringLiteral("shareWithRoleRequest");
const QString kModifySharingRequest = QStringLiteral("modifySharingRequest");
const QString kRemoveSharingRequest = QStringLiteral("removeSharingRequest");
const QString kRole = QStringLiteral("role");
const QString kScopeType = QStringLiteral("scopeType");
const QString kScopeValue = QStringLiteral("scopeValue");
const QString kAcl = QStringLiteral("acl");
const QString kNewRole = QStringLiteral("newRole");

// The documents waiting for or undergoing an access-list fetch, the running
// one first. A selection of every document of a big account schedules them
// all at once: whether one is listed, putting one right behind the head and
// taking the head cost the same however long the list is.
class FetchSchedule {
public:
    bool isEmpty() const { return m_order.empty(); }
    qsizetype size() const { return qsizetype(m_order.size()); }
    const QGDocProxyPtr &first() const { return m_order.front(); }
    bool contains(const QGDocProxyPtr &proxy) const { return m_members.contains(proxy.data()); }
    void append(const QGDocProxyPtr &proxy)
    {
        m_order.push_back(proxy);
        m_members.insert(proxy.data());
    }
    // Right behind the head (at the head when empty).
    void insertSecond(const QGDocProxyPtr &proxy)
    {
        m_order.insert(m_order.empty() ? m_order.begin() : m_order.begin() + 1, proxy);
        m_members.insert(proxy.data());
    }
    void removeFirst()
    {
        m_members.remove(m_order.front().data());
        m_order.pop_front();
    }
    void removeAll(const QGDocProxyPtr &proxy)
    {
        if (!m_members.remove(proxy.data()))
            return;
        m_order.erase(std::remove(m_order.begin(), m_order.end(), proxy), m_order.end());
    }
    QList<QGDocProxyPtr> toList() const { return QList<QGDocProxyPtr>(m_order.begin(), m_order.end()); }

private:
    std::deque<QGDocProxyPtr> m_order;
    QSet<const QGDataEntryDocBaseProxy *> m_members;
};

FetchSchedule &schedule()
{
    static FetchSchedule *instance = nullptr;
    if (!instance) {
        instance = new FetchSchedule;
        SingletonRegistry::registerReset([] {
            delete instance;
            instance = nullptr;
        });
    }
    return *instance;
}

QUrl aclFeedURL(const QGDataEntryDocBaseProxy &proxy)
{
    const GDataEntryDocBasePtr entry = proxy.representedObject();
    return entry ? entry->ACLFeedLink().URL() : QUrl();
}

std::shared_ptr<GDataEntryACL> aclOf(const QVariantMap &userInfo)
{
    return userInfo.value(kAcl).value<std::shared_ptr<GDataEntryACL>>();
}

// Starts the fetch of the schedule's head; a head that can no longer be
// fetched (its entry lost the access-list link, or the service sent nothing)
// leaves the schedule and the next one is taken.
void startNextScheduledFetch()
{
    FetchSchedule &pending = schedule();
    while (!pending.isEmpty()) {
        const QGDocProxyPtr head = pending.first();
        const QUrl url = aclFeedURL(*head);
        QGRequestService *service = QGDataLayer::sharedDataLayer().requestService();
        if (!url.isEmpty() && service) {
            head->setAclFetchError(QCError());
            QPointer<QGDataEntryDocBaseProxy> weak(head.data());
            // A cancelled fetch never answers, so an answer is the current fetch's.
            const QGRequestTicketPtr ticket =
                service->fetchACLFeedWithURL(url, [weak](const std::shared_ptr<GDataFeedBase> &feed, const QCError &error) {
                    if (weak)
                        weak->aclFetchTicket(weak->aclFetchTicket(), feed, error);
                });
            if (ticket) {
                head->setAclFetchTicket(ticket);
                return;
            }
        }
        pending.removeFirst();
    }
}

} // namespace

std::shared_ptr<GDataFeedBase> QGDataEntryDocBaseProxy::aclFeed() const
{
    return propertyForKey(kAclFeed).value<GDataFeedPtr>();
}

void QGDataEntryDocBaseProxy::setAclFeed(const std::shared_ptr<GDataFeedBase> &feed)
{
    setProperty(feed ? QVariant::fromValue(feed) : QVariant(), kAclFeed);
}

QGRequestTicketPtr QGDataEntryDocBaseProxy::aclFetchTicket() const
{
    return propertyForKey(kAclFetchTicket).value<QGRequestTicketPtr>();
}

void QGDataEntryDocBaseProxy::setAclFetchTicket(const QGRequestTicketPtr &ticket)
{
    setProperty(ticket ? QVariant::fromValue(ticket) : QVariant(), kAclFetchTicket);
}

void QGDataEntryDocBaseProxy::setAclFetchError(const QCError &error)
{
    setProperty(error ? QVariant::fromValue(error) : QVariant(), kAclFetchError);
}

QString QGDataEntryDocBaseProxy::ownerEmail() const
{
    for (const GDataEntryPtr &entry : acls()) {
        const auto rule = std::dynamic_pointer_cast<GDataEntryACL>(entry);
        if (rule && rule->role() == kGDataRoleOwner)
            return rule->scopeValue();
    }
    return QString();
}

bool QGDataEntryDocBaseProxy::canEditACLs() const
{
    if (!isShared())
        return true;
    return m_representedObject && m_representedObject->canEdit() && m_representedObject->writersCanInvite();
}

QList<QGDocProxyPtr> QGDataEntryDocBaseProxy::scheduledACLUpdates()
{
    return schedule().toList();
}

void QGDataEntryDocBaseProxy::updateACLs()
{
    if (!QGDataLayer::sharedDataLayer().networkCommunicationAllowed())
        return;
    FetchSchedule &pending = schedule();
    const QGDocProxyPtr self = sharedFromThis();
    if (pending.contains(self) || aclFeedURL(*this).isEmpty())
        return;
    // A document whose list is not known yet goes right behind the running fetch.
    if (!aclFeed() && !pending.isEmpty())
        pending.insertSecond(self);
    else
        pending.append(self);
    if (pending.size() == 1)
        startNextScheduledFetch();
}

void QGDataEntryDocBaseProxy::updateACLsWithDelegate(QGDocumentCallback finished)
{
    updateACLs();
    if (finished)
        seldomToChange().aclFetchCallers.append(std::move(finished));
}

QString QGDataEntryDocBaseProxy::sharingDownloadFailedMessage()
{
    return tr("Downloading the document's sharing permissions failed.");
}

bool QGDataEntryDocBaseProxy::updateACLsWithDelegateOrRefuse(QGDocumentCallback finished, QCError *refusal)
{
    updateACLs();
    if (schedule().contains(sharedFromThis())) {
        if (finished)
            seldomToChange().aclFetchCallers.append(std::move(finished));
        return true;
    }
    if (refusal) {
        const QString message = sharingDownloadFailedMessage();
        *refusal = !QGDataLayer::sharedDataLayer().networkCommunicationAllowed()
                       ? QGErrorExtensions::offlineError(message)
                       : QCError(NSURLErrorDomain, QCURLErrorBadURL,
                                 {{NSLocalizedDescriptionKey, QStringLiteral("%1 has no sharing list to fetch").arg(identifier())}});
    }
    return false;
}

void QGDataEntryDocBaseProxy::aclFetchTicket(const QGRequestTicketPtr &, const std::shared_ptr<GDataFeedBase> &feed, const QCError &error)
{
    // Keeps this document alive while its callers run.
    const QGDocProxyPtr self = sharedFromThis();
    setAclFeed(error ? nullptr : feed);
    setAclFetchError(error);
    setAclFetchTicket(nullptr);
    // Off the schedule before the callers hear, so that one of them may schedule it again.
    schedule().removeAll(self);

    // A change of sharing ended while this fetch ran: its callers hear of the next fetch.
    bool fetchingAgain = false;
    if (m_seldom && std::exchange(m_seldom->aclFetchAgain, false) && !error) {
        updateACLs();
        fetchingAgain = schedule().contains(self);
    }
    if (!fetchingAgain) {
        const QList<QGDocumentCallback> callers = m_seldom ? std::exchange(m_seldom->aclFetchCallers, {}) : QList<QGDocumentCallback>();
        for (const QGDocumentCallback &caller : callers)
            caller(self, error);
        if (error)
            postFailure(error, sharingDownloadFailedMessage(), 0);
    }

    const FetchSchedule &pending = schedule();
    if (!pending.isEmpty() && !pending.first()->aclFetchTicket())
        startNextScheduledFetch();
}

void QGDataEntryDocBaseProxy::cancelAllScheduledACLUpdates()
{
    const QList<QGDocProxyPtr> proxies = std::exchange(schedule(), {}).toList();
    for (const QGDocProxyPtr &proxy : proxies) {
        if (proxy->m_seldom)
            proxy->m_seldom->aclFetchAgain = false;
        if (const QGRequestTicketPtr ticket = proxy->aclFetchTicket()) {
            ticket->cancelTicket();
            proxy->setAclFetchTicket(nullptr);
        }
    }
}

// ---------------------------------------------------------------- changes

void QGDataEntryDocBaseProxy::shareWithUser(const QString &emailAddress, const QString &role, QGDocumentCallback finished)
{
    shareWithRole(role, kGDataScopeTypeUser, emailAddress, std::move(finished));
}

void QGDataEntryDocBaseProxy::shareWithContact(const QGContactProxyPtr &contact, const QString &role, QGDocumentCallback finished)
{
    if (!contact || !contact->hasPrimaryEmailAddress())
        return;
    shareWithUser(contact->primaryEmailAddress(), role, std::move(finished));
}

void QGDataEntryDocBaseProxy::shareWithRole(const QString &role, const QString &scopeType, const QString &scopeValue,
                                            QGDocumentCallback finished)
{
    queueSharingRequest(kShareWithRoleRequest, QGEntryRequest::Insert, {{kRole, role}, {kScopeType, scopeType}, {kScopeValue, scopeValue}},
                        &QGDataEntryDocBaseProxy::entryForShareWithRoleRequest, true, std::move(finished));
}

void QGDataEntryDocBaseProxy::modifySharing(const std::shared_ptr<GDataEntryACL> &acl, const QString &newRole, QGDocumentCallback finished)
{
    queueSharingRequest(kModifySharingRequest, QGEntryRequest::Update, {{kAcl, QVariant::fromValue(acl)}, {kNewRole, newRole}},
                        &QGDataEntryDocBaseProxy::entryForModifySharingRequest, false, std::move(finished));
}

void QGDataEntryDocBaseProxy::removeSharing(const std::shared_ptr<GDataEntryACL> &acl, QGDocumentCallback finished)
{
    queueSharingRequest(kRemoveSharingRequest, QGEntryRequest::Delete, {{kAcl, QVariant::fromValue(acl)}},
                        &QGDataEntryDocBaseProxy::entryForRemoveSharingRequest, false, std::move(finished));
}

// Offline, a change of sharing is refused with an error for the user and
// nothing is queued. Otherwise it waits its turn in the document's queue;
// a change that goes to the access-list feed (a new rule) is sent there,
// the others to the rule's own address.
void QGDataEntryDocBaseProxy::queueSharingRequest(const QString &identifier, int type, const QVariantMap &userInfo,
                                                  SharingEntryBuilder entryBuilder, bool toAccessListFeed, QGDocumentCallback finished)
{
    if (!QGDataLayer::sharedDataLayer().networkCommunicationAllowed()) {
        const QString message = tr("Sharing document failed.");
        postFailure(QCError(NSURLErrorDomain, QCURLErrorNetworkConnectionLost, {{NSLocalizedDescriptionKey, message}}), message, 1);
        return;
    }
    QPointer<QGDataEntryDocBaseProxy> self(this);
    QGEntryRequest::URLBuilder URLSelector;
    if (toAccessListFeed) {
        URLSelector = [self](const QString &requestIdentifier, const QVariantMap &requestUserInfo) {
            return self ? self->URLForShareWithRoleRequest(requestIdentifier, requestUserInfo) : QUrl();
        };
    }
    queueRequestWithIdentifier(
        identifier, type, userInfo, {},
        [self, entryBuilder](const QString &requestIdentifier, const QVariantMap &requestUserInfo) -> GDataEntryPtr {
            return self ? (self.data()->*entryBuilder)(requestIdentifier, requestUserInfo) : nullptr;
        },
        std::move(URLSelector),
        [self, finished](const QString &, const GDataEntryDocBasePtr &, const QVariantMap &requestUserInfo, const QCError &error) {
            if (self)
                self->sharingRequestDidFinish(requestUserInfo, error, finished);
        },
        false);
}

QUrl QGDataEntryDocBaseProxy::URLForShareWithRoleRequest(const QString &, const QVariantMap &) const
{
    return aclFeedURL(*this);
}

GDataEntryPtr QGDataEntryDocBaseProxy::entryForShareWithRoleRequest(const QString &, const QVariantMap &userInfo) const
{
    return GDataEntryACL::ACLEntryWithScope(userInfo.value(kScopeType).toString(), userInfo.value(kScopeValue).toString(),
                                            userInfo.value(kRole).toString());
}

GDataEntryPtr QGDataEntryDocBaseProxy::entryForModifySharingRequest(const QString &, const QVariantMap &userInfo) const
{
    const std::shared_ptr<GDataEntryACL> acl = aclOf(userInfo);
    if (!acl)
        return nullptr;
    auto changed = std::dynamic_pointer_cast<GDataEntryACL>(acl->copy());
    if (changed)
        changed->setRole(userInfo.value(kNewRole).toString());
    return changed;
}

GDataEntryPtr QGDataEntryDocBaseProxy::entryForRemoveSharingRequest(const QString &, const QVariantMap &userInfo) const
{
    const std::shared_ptr<GDataEntryACL> acl = aclOf(userInfo);
    return acl ? acl->copy() : nullptr;
}

namespace {

// The log line of a failed change of sharing.
QString sharingFailureText(const QVariantMap &userInfo, const QCError &error)
{
    const std::shared_ptr<GDataEntryACL> acl = aclOf(userInfo);
    const QString scopeValue = userInfo.contains(kScopeValue) ? userInfo.value(kScopeValue).toString()
                                                              : (acl ? acl->scopeValue() : QString());
    return QStringLiteral("Error occurred while sharing with user: %1. Error: %2.").arg(scopeValue, error.localizedDescription());
}

} // namespace

// The end of a change of sharing, whatever its outcome: a failure is posted;
// the access list is fetched again and only then is the caller told.
void QGDataEntryDocBaseProxy::sharingRequestDidFinish(const QVariantMap &userInfo, const QCError &error, const QGDocumentCallback &finished)
{
    if (error) {
        QCLOG(2, sharingFailureText(userInfo, error));
        postFailure(error, tr("Sharing document failed."), 1);
    }
    // A fetch that ran while the change was made may answer the list as it
    // stood before: one more follows it.
    if (aclFetchTicket())
        seldomToChange().aclFetchAgain = true;
    updateACLsWithDelegate(finished);
}
