#pragma once

#include "foundation/QCError.h"

#include <QList>
#include <QString>
#include <QUrl>
#include <QVariantMap>
#include <QWeakPointer>

#include <functional>
#include <memory>

class GDataEntryBase;
class GDataEntryDocBase;
class QGDataEntryDocBaseProxy;
using GDataEntryPtr = std::shared_ptr<GDataEntryBase>;
using GDataEntryDocBasePtr = std::shared_ptr<GDataEntryDocBase>;

// A request under way at the document service; cancelling it means its answer never arrives.
class QGRequestTicket {
public:
    virtual ~QGRequestTicket() = default;
    virtual void cancelTicket() = 0;
};
using QGRequestTicketPtr = std::shared_ptr<QGRequestTicket>;

// The key of a batch's per-document user info that names the document.
inline const QString QGDataEntryDocBaseProxy_BatchRequest_Proxy = QStringLiteral("batchRequestProxy");

// One server request of the per-document queues, shared by every queue it
// stands in and by the class-wide registry. It waits while it has no ticket
// and runs while it has one. The caller's delegate and selectors are the three
// callables, which capture whatever they need.
class QGEntryRequest {
public:
    enum Type { Fetch = 0, Update = 1, Insert = 2, Delete = 3 };

    // (identifier, user info) -> the entry to send: a document's, or an access
    // rule's. A batch sends document entries only.
    using EntryBuilder = std::function<GDataEntryPtr(const QString &identifier, const QVariantMap &userInfo)>;
    // (identifier, user info) -> the URL to send it to.
    using URLBuilder = std::function<QUrl(const QString &identifier, const QVariantMap &userInfo)>;
    // (identifier, entry returned or null, user info, error or null).
    using Finished = std::function<void(const QString &identifier, const GDataEntryDocBasePtr &entry,
                                        const QVariantMap &userInfo, const QCError &error)>;

    QGEntryRequest(const QString &identifier, int type, const QVariantMap &userInfo, EntryBuilder entrySelector,
                   Finished finishedSelector)
        : identifier(identifier)
        , type(type)
        , userInfo(userInfo)
        , entrySelector(std::move(entrySelector))
        , finishedSelector(std::move(finishedSelector))
    {
    }

    QString identifier;
    int type = Fetch;
    QVariantMap userInfo;
    EntryBuilder entrySelector;
    URLBuilder URLSelector;
    Finished finishedSelector;
    QGRequestTicketPtr ticket;
    // The proxy that owns a single request (none for a batch).
    QWeakPointer<QGDataEntryDocBaseProxy> proxy;
    QList<QWeakPointer<QGDataEntryDocBaseProxy>> affectedProxies;
    unsigned retryCount = 0;
    bool isBatchRequest = false;
    QList<QWeakPointer<QGDataEntryDocBaseProxy>> batchedProxies;
    QUrl destinationFeedURL;
    QVariantMap customParameters;

    bool isRunning() const { return ticket != nullptr; }
};
using QGEntryRequestPtr = std::shared_ptr<QGEntryRequest>;
