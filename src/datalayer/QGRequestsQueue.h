#pragma once

#include "datalayer/QGEntryRequest.h"

#include <QHash>
#include <QList>
#include <QSharedPointer>
#include <QString>
#include <QUrl>

class GDataEntryBase;
class QGDataEntryDocBaseProxy;
class QGRequestQueueDelegate;
using QGDocProxyPtr = QSharedPointer<QGDataEntryDocBaseProxy>;

// The error domain of requests that the queue ends itself.
inline const QString QGRequestsQueueErrorDomain = QStringLiteral("QGRequestsQueueErrorDomain");
enum QGRequestsQueueErrorCode {
    // The batch answer held no result for the document.
    QGRequestsQueueErrorNoResult = 1,
    // No entry could be made to send for the document.
    QGRequestsQueueErrorNoEntry = 2,
};

// The discipline of the per-document request queues: at most one server
// request per document in flight; a request that touches several documents
// runs only when it heads all of their queues; a stale-entry rejection (412)
// is retried once after the entry was fetched again; a class-wide registry
// counts queued requests by identifier for the interface.
//
// The queues themselves live in the proxies; this class holds the registry,
// the delegate and the algorithms the proxies run.
class QGRequestsQueue {
public:
    // The most entries the service takes in one batch request.
    static constexpr qsizetype MaximumBatchEntries = 100;

    static void setRequestQueueDelegate(QGRequestQueueDelegate *delegate);
    static QGRequestQueueDelegate *requestQueueDelegate();
    static int numberOfAllQueuedRequestsWithIdentifier(const QString &identifier);
    static void cancelAllQueuedRequestsWithIdentifier(const QString &identifier);
    static const QHash<QString, QList<QGEntryRequestPtr>> &queuedRequestsDictionary();
    static void addRequestToGlobalQueue(const QGEntryRequestPtr &request);
    static void removeRequestFromGlobalQueue(const QGEntryRequestPtr &request);

    static void queueBatchRequest(const QGEntryRequestPtr &request, bool startNow);
    static void checkRequestsQueue(QGDataEntryDocBaseProxy *proxy);
    static void removeAllPendingRequestsWithIdentifier(QGDataEntryDocBaseProxy *proxy, const QString &identifier);
    static void cancelAllQueuedRequests(QGDataEntryDocBaseProxy *proxy);

    static unsigned retryCountForError(const QCError &error);
    // The document a request's user info names: under `singleKey` for a single
    // request, else the batch's line (QGDataEntryDocBaseProxy_BatchRequest_Proxy).
    static QGDocProxyPtr proxyForUserInfo(const QVariantMap &userInfo, const QString &singleKey);
    // The batch's entry links for a folder's feed, and back.
    static void makeLinksRelativeToFeedURL(const QUrl &feedURL, GDataEntryBase &entry, const QString &resourceID);
    static void fixEntryLinks(GDataEntryBase &entry, const GDataEntryBase &originalEntry);

private:
    static void checkBatchRequest(QGDataEntryDocBaseProxy *proxy, const QGEntryRequestPtr &request);
    static void startSingleRequest(QGDataEntryDocBaseProxy *proxy, const QGEntryRequestPtr &request);
    // The service's answer to a single request, and to a batch.
    static void queuedRequest(const QGEntryRequestPtr &request, const GDataEntryDocBasePtr &entry, const QCError &error);
    static void batchRequest(const QGEntryRequestPtr &request, const QList<GDataEntryDocBasePtr> &results, const QCError &error);
    static bool retryRequest(const QGEntryRequestPtr &request, const QCError &error);
    static void dropRequest(const QGEntryRequestPtr &request);
};
