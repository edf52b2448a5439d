// The per-document request queue: one request in flight per document, order
// kept, start-now placement, the stale-entry retry, drops, cancellation, the
// class-wide registry and its delegate.
#include "FakeRequestService.h"

#include "datalayer/QGDataEntryDocBaseProxy.h"
#include "datalayer/QGDataLayer.h"
#include "datalayer/QGRequestQueueDelegate.h"
#include "datalayer/QGRequestsQueue.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace {

// What a finish callback received, stored in the order the callbacks ran, so a test can check both
// the sequence and the outcome. The user info is not kept.
struct QueueFinish {
    QString identifier;
    GDataEntryDocBasePtr entry;
    QCError error;
};

// Logs identifiers in lists rather than sets, so a repeated notice shows up in the counts.
class CountingDelegate : public QGRequestQueueDelegate {
public:
    QStringList added;
    QStringList removed;
    void addedRequestWithIdentifier(const QString &identifier) override { added << identifier; }
    void removedRequestWithIdentifier(const QString &identifier) override { removed << identifier; }
};

// Gives a test its own service, delegate and finish list, while the data layer and the queue
// delegate registration are shared by the whole process and must be set again in SetUp.
class RequestsQueueTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        service = std::make_shared<FakeRequestService>();
        // The flag is read when the data layer asks, so a test may change it after SetUp.
        QGDataLayer::setNetworkCommunicationAllowedSource([this] { return online; });
        QGDataLayer::sharedDataLayer().setRequestService(service);
        QGRequestsQueue::setRequestQueueDelegate(&delegate);
    }
    // The registration is static and would otherwise outlast the delegate, which is a member of
    // this fixture.
    void TearDown() override { QGRequestsQueue::setRequestQueueDelegate(nullptr); }

    // Builds a proxy that has its ID and its entry before the data layer learns of it. The ID is
    // also the key by which a test can drop the proxy again.
    QGDocProxyPtr makeProxy(const QString &resourceID)
    {
        QGDocProxyPtr proxy = QGDataEntryDocBaseProxy::create();
        proxy->setResourceID(resourceID);
        proxy->switchRepresentedObject(makeDocument(resourceID));
        QGDataLayer::sharedDataLayer().addDocProxy(proxy);
        return proxy;
    }

    // Queues an update of the proxy's entry that records its finish.
    void queueUpdate(const QGDocProxyPtr &proxy, const QString &identifier, bool startNow = false,
                     const QList<QGDocProxyPtr> &affected = {})
    {
        // A shared pointer in the callback could keep the proxy alive for as long as its request,
        // which would defeat the test that drops a proxy. The raw pointer is valid only while the
        // proxy lives. The entry is read when the callback runs, so a retry picks up an entry that
        // was replaced in the meantime.
        QGDataEntryDocBaseProxy *raw = proxy.data();
        proxy->queueRequestWithIdentifier(
            identifier, QGEntryRequest::Update, {}, affected,
            [raw](const QString &, const QVariantMap &) { return raw->representedObject(); }, nullptr,
            [this](const QString &id, const GDataEntryDocBasePtr &entry, const QVariantMap &, const QCError &error) {
                finishes.append({id, entry, error});
            },
            startNow);
    }

    std::shared_ptr<FakeRequestService> service;
    bool online = true;
    CountingDelegate delegate;
    QList<QueueFinish> finishes;
};

TEST_F(RequestsQueueTest, RunsOneRequestAtATimePerProxyInOrder)
{
    const QGDocProxyPtr a = makeProxy(QStringLiteral("document:a"));
    const QGDocProxyPtr b = makeProxy(QStringLiteral("document:b"));
    queueUpdate(a, QStringLiteral("renameRequest"));
    queueUpdate(a, QStringLiteral("starRequest"));
    queueUpdate(a, QStringLiteral("hideRequest"));
    queueUpdate(b, QStringLiteral("renameRequest"));

    // One in flight for a, one for b: documents do not wait for each other.
    ASSERT_EQ(service->calls.size(), 2);
    EXPECT_EQ(a->currentRequestIdentifier(), QStringLiteral("renameRequest"));
    // The running request is still counted: one in flight plus two waiting makes 3.
    EXPECT_EQ(a->queuedRequestsCount(), 3);
    // The static count spans proxies: one rename of a and one of b.
    EXPECT_EQ(QGRequestsQueue::numberOfAllQueuedRequestsWithIdentifier(QStringLiteral("renameRequest")), 2);

    // Answers are addressed by the order in which calls went out: 0 is a's rename, 1 is b's
    // rename, 2 is a's star and 3 is a's hide. The last two exist only once the request before
    // them has ended.
    service->answer(0, makeDocument(QStringLiteral("document:a"), QStringLiteral("New")));
    ASSERT_EQ(service->calls.size(), 3);
    EXPECT_EQ(a->currentRequestIdentifier(), QStringLiteral("starRequest"));
    service->answer(2, a->representedObject());
    service->answer(3, a->representedObject());
    service->answer(1, b->representedObject());

    QStringList order;
    for (const QueueFinish &finish : finishes)
        order << finish.identifier;
    // b's rename was sent second but answered last, so it closes the list. Finishes follow the
    // answers, not the sending.
    EXPECT_EQ(order, (QStringList{QStringLiteral("renameRequest"), QStringLiteral("starRequest"), QStringLiteral("hideRequest"),
                                  QStringLiteral("renameRequest")}));
    EXPECT_EQ(finishes.first().entry->title(), QStringLiteral("New"));
    EXPECT_FALSE(a->hasRequests());
    EXPECT_EQ(QGRequestsQueue::numberOfAllQueuedRequestsWithIdentifier(QStringLiteral("renameRequest")), 0);
    // Three requests of a and one of b, each announced once on entry and once on leaving.
    EXPECT_EQ(delegate.added.size(), 4);
    EXPECT_EQ(delegate.removed.size(), 4);
}

TEST_F(RequestsQueueTest, StartNowGoesSecondBehindARunningHeadAndFirstBeforeAWaitingOne)
{
    const QGDocProxyPtr a = makeProxy(QStringLiteral("document:a"));
    queueUpdate(a, QStringLiteral("renameRequest"));
    queueUpdate(a, QStringLiteral("starRequest"));
    // The start-now request passes the waiting star but not the rename in flight, so rename, star
    // becomes rename, hide, star.
    queueUpdate(a, QStringLiteral("hideRequest"), true);
    const QList<QGEntryRequestPtr> queue = a->requestsQueue();
    ASSERT_EQ(queue.size(), 3);
    EXPECT_EQ(queue.at(0)->identifier, QStringLiteral("renameRequest"));
    EXPECT_EQ(queue.at(1)->identifier, QStringLiteral("hideRequest"));
}

TEST_F(RequestsQueueTest, RetriesOnceAfterAStaleEntryAndReportsTheSecondFailure)
{
    const QGDocProxyPtr a = makeProxy(QStringLiteral("document:a"));
    queueUpdate(a, QStringLiteral("renameRequest"));
    ASSERT_EQ(service->calls.size(), 1);

    // 412 is the HTTP status for a failed precondition, here an entry whose ETag no longer matches
    // the server's.
    service->answer(0, nullptr, serviceError(412));
    // The entry is fetched again first, then the rename goes out again.
    ASSERT_EQ(service->calls.size(), 2);
    EXPECT_EQ(service->calls.at(1).kind, QStringLiteral("fetch"));
    // The refresh runs ahead of the rename, which stays queued. The caller hears nothing yet,
    // because the first failure is handled inside the queue.
    EXPECT_EQ(a->currentRequestIdentifier(), QStringLiteral("refreshEntryRequest"));
    EXPECT_TRUE(finishes.isEmpty());

    auto fresh = makeDocument(QStringLiteral("document:a"));
    // A different ETag lets the check below prove that the retry sends the fetched entry and not
    // the old one.
    fresh->setETag(QStringLiteral("\"e2\""));
    service->answer(1, fresh);
    ASSERT_EQ(service->calls.size(), 3);
    EXPECT_EQ(service->calls.at(2).kind, QStringLiteral("update"));
    EXPECT_EQ(service->calls.at(2).entry->ETag(), QStringLiteral("\"e2\""));

    // The second 412 uses up the single retry: the call count stays at 3 (update, fetch, update)
    // and the error goes to the caller.
    service->answer(2, nullptr, serviceError(412));
    ASSERT_EQ(finishes.size(), 1);
    EXPECT_EQ(finishes.at(0).error.code(), 412);
    EXPECT_EQ(service->calls.size(), 3);
    EXPECT_FALSE(a->hasRequests());
    // The rename was sent twice but leaves the queue once, so the delegate must not hear of a
    // removal between the attempts.
    EXPECT_EQ(delegate.removed.count(QStringLiteral("renameRequest")), 1);
}

TEST_F(RequestsQueueTest, OfflineAStaleEntryIsSentAgainAtOnce)
{
    online = false;
    const QGDocProxyPtr a = makeProxy(QStringLiteral("document:a"));
    queueUpdate(a, QStringLiteral("renameRequest"));
    service->answer(0, nullptr, serviceError(412));
    // Both calls are updates. With the network reported as unusable there is no fetch between
    // them, unlike in the online case.
    ASSERT_EQ(service->calls.size(), 2);
    EXPECT_EQ(service->calls.at(1).kind, QStringLiteral("update"));
    service->answer(1, a->representedObject());
    ASSERT_EQ(finishes.size(), 1);
    EXPECT_FALSE(finishes.at(0).error);
}

TEST_F(RequestsQueueTest, OtherErrorsReachTheCallerAtOnce)
{
    const QGDocProxyPtr a = makeProxy(QStringLiteral("document:a"));
    for (const QCError &error : {serviceError(404), QCError(NSURLErrorDomain, QCURLErrorNetworkConnectionLost)}) {
        // Cleared on each pass so that the size check below counts this error's finish alone.
        finishes.clear();
        queueUpdate(a, QStringLiteral("renameRequest"));
        // Calls pile up across the passes, so the newest is the last one: index 0 for the 404,
        // then index 1 for the lost connection.
        service->answer(static_cast<int>(service->calls.size()) - 1, nullptr, error);
        ASSERT_EQ(finishes.size(), 1);
        EXPECT_EQ(finishes.at(0).error, error);
        EXPECT_FALSE(a->hasRequests());
    }
}

TEST_F(RequestsQueueTest, DuringTheFinishTheRequestStillHeadsItsQueue)
{
    const QGDocProxyPtr a = makeProxy(QStringLiteral("document:a"));
    QString during;
    bool hadRequests = false;
    a->queueRequestWithIdentifier(
        QStringLiteral("renameRequest"), QGEntryRequest::Update, {}, {},
        [a](const QString &, const QVariantMap &) { return a->representedObject(); }, nullptr,
        [&](const QString &, const GDataEntryDocBasePtr &, const QVariantMap &, const QCError &) {
            // Read inside the finish callback, because the state during the call is what matters:
            // code that runs there can still ask the proxy which request is ending.
            during = a->currentRequestIdentifier();
            hadRequests = a->hasRequests();
        },
        false);
    queueUpdate(a, QStringLiteral("starRequest"));
    service->answer(0, a->representedObject());
    EXPECT_EQ(during, QStringLiteral("renameRequest"));
    EXPECT_TRUE(hadRequests);
    // The star starts after the callback has returned, once the rename has left the head of the
    // queue.
    EXPECT_EQ(a->currentRequestIdentifier(), QStringLiteral("starRequest"));
}

TEST_F(RequestsQueueTest, ARequestThatCannotBeFormedIsDroppedAndTheNextStarts)
{
    const QGDocProxyPtr a = makeProxy(QStringLiteral("document:a"));
    queueUpdate(a, QStringLiteral("renameRequest"));
    // An insert whose URL builder answers nothing, queued behind the rename.
    a->queueRequestWithIdentifier(
        QStringLiteral("createSubfolderRequest"), QGEntryRequest::Insert, {}, {},
        [a](const QString &, const QVariantMap &) { return a->representedObject(); },
        [](const QString &, const QVariantMap &) { return QUrl(); },
        [this](const QString &id, const GDataEntryDocBasePtr &, const QVariantMap &, const QCError &) { finishes.append({id, {}, {}}); },
        false);
    // Stands behind the request with the empty URL, to show that dropping that one does not stall
    // the queue.
    queueUpdate(a, QStringLiteral("starRequest"));
    service->answer(0, a->representedObject());

    // The two calls are the rename and the star; the insert did not reach the service.
    ASSERT_EQ(service->calls.size(), 2);
    EXPECT_EQ(a->currentRequestIdentifier(), QStringLiteral("starRequest"));
    EXPECT_EQ(QGRequestsQueue::numberOfAllQueuedRequestsWithIdentifier(QStringLiteral("createSubfolderRequest")), 0);
    // A dropped request still counts as removed for the delegate, so its added and removed notices
    // balance, although its own finish callback is not run.
    EXPECT_EQ(delegate.removed.count(QStringLiteral("createSubfolderRequest")), 1);
    ASSERT_EQ(finishes.size(), 1); // only the rename's
}

TEST_F(RequestsQueueTest, ARequestWithAffectedProxiesWaitsUntilItHeadsEveryQueue)
{
    const QGDocProxyPtr folder = makeProxy(QStringLiteral("folder:f"));
    const QGDocProxyPtr b = makeProxy(QStringLiteral("document:b"));
    const QGDocProxyPtr c = makeProxy(QStringLiteral("document:c"));
    queueUpdate(b, QStringLiteral("renameRequest"));
    // This one request stands in three queues: the folder's, b's and c's. It is first in the
    // folder's and c's, but second in b's behind the rename.
    queueUpdate(folder, QStringLiteral("createSubfolderRequest"), false, {b, c});
    // b's rename runs; the folder's request waits for b.
    ASSERT_EQ(service->calls.size(), 1);
    // The current identifier names a running request, so it is empty while the head of the queue
    // is still waiting.
    EXPECT_TRUE(folder->currentRequestIdentifier().isEmpty());

    service->answer(0, b->representedObject());
    ASSERT_EQ(service->calls.size(), 2);
    EXPECT_EQ(folder->currentRequestIdentifier(), QStringLiteral("createSubfolderRequest"));
    // Every affected queue is blocked until it ends.
    queueUpdate(c, QStringLiteral("starRequest"));
    // The star would start at once on an idle c. It waits because the folder's request, now
    // running, also heads c's queue.
    EXPECT_EQ(service->calls.size(), 2);
    service->answer(1, folder->representedObject());
    // One answer frees the three queues together: b has nothing left, and c moves on to its star.
    EXPECT_FALSE(b->hasRequests());
    EXPECT_EQ(c->currentRequestIdentifier(), QStringLiteral("starRequest"));
}

TEST_F(RequestsQueueTest, RemovingPendingRequestsKeepsTheRunningOne)
{
    const QGDocProxyPtr a = makeProxy(QStringLiteral("document:a"));
    queueUpdate(a, QStringLiteral("renameRequest"));
    queueUpdate(a, QStringLiteral("renameRequest"));
    // Two renames are queued here, one running and one waiting. The call takes out the waiting
    // one, which leaves 1, and the next line brings the count back to 2.
    a->removeAllPendingRequestsWithIdentifier(QStringLiteral("renameRequest"));
    queueUpdate(a, QStringLiteral("renameRequest"));
    EXPECT_EQ(a->queuedRequestsCount(), 2);
    EXPECT_EQ(a->currentRequestIdentifier(), QStringLiteral("renameRequest"));
    // The class-wide count must agree with the queue; a withdrawn request left behind in the
    // registry would make it 3.
    EXPECT_EQ(QGRequestsQueue::numberOfAllQueuedRequestsWithIdentifier(QStringLiteral("renameRequest")), 2);
}

TEST_F(RequestsQueueTest, AWithdrawnRequestLeavesEveryQueueItStoodIn)
{
    const QGDocProxyPtr folder = makeProxy(QStringLiteral("folder:f"));
    const QGDocProxyPtr b = makeProxy(QStringLiteral("document:b"));
    queueUpdate(folder, QStringLiteral("renameRequest"));
    // The folder's queue is now rename, addDocumentToFolder, star, and b's holds
    // addDocumentToFolder alone.
    queueUpdate(folder, QStringLiteral("addDocumentToFolder"), false, {b});
    queueUpdate(folder, QStringLiteral("starRequest"));
    // Withdrawn through the affected document while it waits behind the rename.
    b->removeAllPendingRequestsWithIdentifier(QStringLiteral("addDocumentToFolder"));
    EXPECT_EQ(folder->queuedRequestsCount(), 2);
    EXPECT_FALSE(b->hasRequests());
    EXPECT_EQ(QGRequestsQueue::numberOfAllQueuedRequestsWithIdentifier(QStringLiteral("addDocumentToFolder")), 0);
    service->answer(0, folder->representedObject());
    // The star follows the rename directly. A leftover of the withdrawn request would have held it
    // up.
    EXPECT_EQ(folder->currentRequestIdentifier(), QStringLiteral("starRequest"));
}

TEST_F(RequestsQueueTest, AReplyForADroppedProxyIsIgnored)
{
    QGDocProxyPtr a = makeProxy(QStringLiteral("document:a"));
    const QGDocProxyPtr b = makeProxy(QStringLiteral("document:b"));
    queueUpdate(a, QStringLiteral("renameRequest"));
    queueUpdate(b, QStringLiteral("renameRequest"));
    // A copy, so the callback can still be called after the proxy has been dropped.
    const FakeRequestService::Call call = service->calls.at(0);

    QGDataLayer::sharedDataLayer().removeDocProxyWithResourceID(QStringLiteral("document:a"));
    EXPECT_TRUE(call.ticket->cancelled);
    a.reset();
    // No event loop runs in the test, so deletions put off with deleteLater are carried out here.
    // The late answer then arrives after such objects are really gone.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    // The answer arrives anyway (the cancel came too late): nobody takes it.
    call.entryCallback(makeDocument(QStringLiteral("document:a")), {});
    EXPECT_TRUE(finishes.isEmpty());
    // b's request is not affected by the loss of a and finishes as usual. The count of 0 below
    // also shows that a's rename left the registry with its proxy.
    service->answer(1, b->representedObject());
    ASSERT_EQ(finishes.size(), 1);
    EXPECT_EQ(QGRequestsQueue::numberOfAllQueuedRequestsWithIdentifier(QStringLiteral("renameRequest")), 0);
}

TEST_F(RequestsQueueTest, ALateAnswerDoesNotFinishTheNextRequest)
{
    const QGDocProxyPtr a = makeProxy(QStringLiteral("document:a"));
    queueUpdate(a, QStringLiteral("renameRequest"));
    const FakeRequestService::Call first = service->calls.at(0);
    a->cancelAllQueuedRequests();
    queueUpdate(a, QStringLiteral("starRequest"));

    // The proxy is alive and busy here, so checking that it exists is not enough: the answer has
    // to be matched to the request it was made for, or the rename's reply would finish the star.
    first.entryCallback(a->representedObject(), {});
    EXPECT_TRUE(finishes.isEmpty());
    EXPECT_EQ(a->currentRequestIdentifier(), QStringLiteral("starRequest"));
}

TEST_F(RequestsQueueTest, CancellingByIdentifierEndsRequestsOnEveryProxy)
{
    const QGDocProxyPtr a = makeProxy(QStringLiteral("document:a"));
    const QGDocProxyPtr b = makeProxy(QStringLiteral("document:b"));
    queueUpdate(a, QStringLiteral("deleteRequest"));
    queueUpdate(b, QStringLiteral("starRequest"));
    queueUpdate(b, QStringLiteral("deleteRequest"));
    // The identifier is found in both positions: running as a's head, and waiting behind the star
    // in b.
    QGRequestsQueue::cancelAllQueuedRequestsWithIdentifier(QStringLiteral("deleteRequest"));

    EXPECT_TRUE(service->calls.at(0).ticket->cancelled);
    EXPECT_FALSE(a->hasRequests());
    EXPECT_EQ(b->queuedRequestsCount(), 1);
    EXPECT_EQ(QGRequestsQueue::numberOfAllQueuedRequestsWithIdentifier(QStringLiteral("deleteRequest")), 0);
    // Two requests were removed, one per proxy, yet the finish list stays empty: cancelling tells
    // the delegate but does not run the callers' finish callbacks.
    EXPECT_EQ(delegate.removed.count(QStringLiteral("deleteRequest")), 2);
    EXPECT_TRUE(finishes.isEmpty());
}

TEST_F(RequestsQueueTest, ADelegateThatGoesAwayIsNoLongerTold)
{
    const QGDocProxyPtr a = makeProxy(QStringLiteral("document:a"));
    {
        // Lives in an inner block, so it is destroyed while the rename it was told about is still
        // in flight.
        CountingDelegate panel;
        QGRequestsQueue::setRequestQueueDelegate(&panel);
        queueUpdate(a, QStringLiteral("renameRequest"));
        EXPECT_EQ(panel.added, QStringList{QStringLiteral("renameRequest")});
    }
    // Destroying the registered delegate clears the registration, with no call to
    // setRequestQueueDelegate.
    EXPECT_EQ(QGRequestsQueue::requestQueueDelegate(), nullptr);
    // The request ends after its delegate is gone: nobody is called.
    service->answer(0, a->representedObject());
    ASSERT_EQ(finishes.size(), 1);
    EXPECT_EQ(QGRequestsQueue::numberOfAllQueuedRequestsWithIdentifier(QStringLiteral("renameRequest")), 0);

    // A delegate that was replaced does not clear its successor when it goes.
    {
        CountingDelegate earlier;
        QGRequestsQueue::setRequestQueueDelegate(&earlier);
        // The fixture's delegate takes over before the earlier one is destroyed at the end of the
        // block. Its destruction may clear the registration only if it is still the registered
        // one.
        QGRequestsQueue::setRequestQueueDelegate(&delegate);
    }
    EXPECT_EQ(QGRequestsQueue::requestQueueDelegate(), &delegate);
}

TEST_F(RequestsQueueTest, QueueChangesAreAnnounced)
{
    QObject context; // the connections end with the test
    const QGDocProxyPtr a = makeProxy(QStringLiteral("document:a"));
    QStringList keys;
    QObject::connect(a.data(), &QGDataEntryDocBaseProxy::valueChanged, &context, [&keys](const QString &key) { keys << key; });
    int hasRequestsSignals = 0;
    QObject::connect(a.data(), &QGDataEntryDocBaseProxy::hasRequestsChanged, &context, [&] { ++hasRequestsSignals; });
    queueUpdate(a, QStringLiteral("renameRequest"));
    // Checks that the keys are present, not their order or number, so further announcements do not
    // break the test.
    EXPECT_TRUE(keys.contains(QStringLiteral("properties.requestsQueue")));
    EXPECT_TRUE(keys.contains(QStringLiteral("currentRequestIdentifier")));
    // At least one signal is required; the exact number is left open.
    EXPECT_GE(hasRequestsSignals, 1);
}

} // namespace
