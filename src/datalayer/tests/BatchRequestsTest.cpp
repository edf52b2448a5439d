// Batch requests: they stand in every batched queue, their answers are
// matched to the documents by batch identifier (never by position), a failed
// entry fails only its document, and a stale entry is retried once.
#include "FakeRequestService.h"

#include "datalayer/QGDataEntryDocBaseProxy.h"
#include "datalayer/QGDataLayer.h"
#include "datalayer/QGRequestsQueue.h"

#include <QCoreApplication>
#include <QUrlQuery>

#include <gtest/gtest.h>

namespace {

// One completion as the recorder saw it. A default-built value, with an empty resource ID, a null
// entry and no error, stands for a document that was not finished.
struct Finish {
    QString resourceID;
    GDataEntryDocBasePtr entry;
    QCError error;
};

// The tests act as the server: they queue a batch, look at what reached the fake service and then
// answer a call by its index. The data layer is a shared instance, so every test puts its own
// fresh service into it.
class BatchRequestsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        service = std::make_shared<FakeRequestService>();
        // The lambda reads the field at each call instead of copying its value, so the answer
        // follows the fixture of the running test.
        QGDataLayer::setNetworkCommunicationAllowedSource([this] { return online; });
        QGDataLayer::sharedDataLayer().setRequestService(service);
    }

    // The fixture keeps a reference to every proxy, so a document stays alive while its batch
    // runs. A test that wants one destroyed has to take it out of the list as well as drop its own
    // pointer.
    QGDocProxyPtr makeProxy(const QString &resourceID)
    {
        QGDocProxyPtr proxy = QGDataEntryDocBaseProxy::create();
        // Proxy and entry get the same identifier, which the tests also expect as the batch
        // identifier. One string therefore names a document throughout.
        proxy->setResourceID(resourceID);
        proxy->switchRepresentedObject(makeDocument(resourceID));
        proxies.append(proxy);
        return proxy;
    }

    // Takes the document from the proxy in the user info and not from the entry, because the entry
    // can be null when there was no usable answer. The lambda writes into the fixture, so it must
    // not be called after the test has ended.
    QGEntryRequest::Finished recorder()
    {
        return [this](const QString &, const GDataEntryDocBasePtr &entry, const QVariantMap &userInfo, const QCError &error) {
            const QGDocProxyPtr proxy = userInfo.value(QGDataEntryDocBaseProxy_BatchRequest_Proxy).value<QGDocProxyPtr>();
            finishes.append({proxy ? proxy->resourceID() : QString(), entry, error});
        };
    }

    // Builds one line of a batch answer. The batch identifier doubles as resource ID, and the
    // title "answer document:a" tells the service's entry from the one that was sent.
    static GDataEntryDocBasePtr result(const QString &batchID, int code, const QString &reason = QString())
    {
        auto entry = makeDocument(batchID, QStringLiteral("answer ") + batchID);
        entry->setBatchID(GDataBatchID::batchIDWithString(batchID));
        entry->setBatchStatus(GDataBatchStatus(code, reason));
        return entry;
    }

    // Gives the first match only, so a second finish of the same document would go unseen here.
    // For an unknown document the result has no error, which looks like success; that is why the
    // tests check the number of finishes first.
    Finish finishOf(const QString &resourceID) const
    {
        for (const Finish &finish : finishes) {
            if (finish.resourceID == resourceID)
                return finish;
        }
        return {};
    }

    std::shared_ptr<FakeRequestService> service;
    bool online = true;
    QList<QGDocProxyPtr> proxies;
    // In the order in which the finishes came in, which some tests rely on by index.
    QList<Finish> finishes;
};

TEST_F(BatchRequestsTest, MixedResultsAreMatchedByBatchIdentifierAndOneFailureStaysWithItsDocument)
{
    const QGDocProxyPtr a = makeProxy(QStringLiteral("document:a"));
    const QGDocProxyPtr b = makeProxy(QStringLiteral("document:b"));
    const QGDocProxyPtr c = makeProxy(QStringLiteral("document:c"));
    // No callback supplies the entries here, yet the batch carries one for each document. The
    // empty URL leaves the choice of address to the service, hence its own batch URL below.
    QGDataEntryDocBaseProxy::queueBatchRequestWithIdentifier(QStringLiteral("hideRequest"), QGEntryRequest::Update, {}, {a, b, c}, {},
                                                             nullptr, recorder(), QUrl(), {}, false);
    // A fatal check, because the next line indexes the list.
    ASSERT_EQ(service->calls.size(), 1);
    // A copy, so it stays valid if answering adds further calls to the list.
    const FakeRequestService::Call call = service->calls.at(0);
    EXPECT_EQ(call.operation, QStringLiteral("update"));
    EXPECT_EQ(call.url, service->batchURL);
    ASSERT_EQ(call.entries.size(), 3);
    // Each entry goes out tagged with its document's resource ID. The answer brings the tag back,
    // which is what allows it to come in any order.
    EXPECT_EQ(call.entries.at(1)->batchID().stringValue(), QStringLiteral("document:b"));

    // The service answers out of order; b failed.
    service->answerBatch(0, {result(QStringLiteral("document:c"), 200), result(QStringLiteral("document:b"), 403, QStringLiteral("Forbidden")),
                             result(QStringLiteral("document:a"), 200)});
    // The failed document counts too: each of the three gets exactly one finish.
    ASSERT_EQ(finishes.size(), 3);
    EXPECT_FALSE(finishOf(QStringLiteral("document:a")).error);
    EXPECT_EQ(finishOf(QStringLiteral("document:a")).entry->title(), QStringLiteral("answer document:a"));
    EXPECT_EQ(finishOf(QStringLiteral("document:c")).entry->title(), QStringLiteral("answer document:c"));
    // The status of the single entry becomes an ordinary service error: 403 turns into the code
    // and the reason "Forbidden" into the localized description.
    const QCError failed = finishOf(QStringLiteral("document:b")).error;
    EXPECT_EQ(failed.domain(), kGDataServiceErrorDomain);
    EXPECT_EQ(failed.code(), 403);
    EXPECT_EQ(failed.userInfo().value(NSLocalizedDescriptionKey).toString(), QStringLiteral("Forbidden"));
    // The batch fields do not travel on.
    EXPECT_TRUE(finishOf(QStringLiteral("document:a")).entry->batchID().isNull());
    // Success and failure alike must free the document's queue, since a batch left standing there
    // would hold up whatever is queued behind it.
    for (const QGDocProxyPtr &proxy : proxies)
        EXPECT_FALSE(proxy->hasRequests());
    EXPECT_EQ(QGRequestsQueue::numberOfAllQueuedRequestsWithIdentifier(QStringLiteral("hideRequest")), 0);
}

TEST_F(BatchRequestsTest, ADocumentWithoutAnAnswerEndsWithAnErrorInsteadOfAnotherDocumentsEntry)
{
    const QGDocProxyPtr a = makeProxy(QStringLiteral("document:a"));
    const QGDocProxyPtr b = makeProxy(QStringLiteral("document:b"));
    QGDataEntryDocBaseProxy::queueBatchRequestWithIdentifier(QStringLiteral("starRequest"), QGEntryRequest::Update, {}, {a, b}, {},
                                                             nullptr, recorder(), QUrl(), {}, false);
    // Two entries were sent and one comes back. Matching by position would give b's answer to a,
    // which stands first in the batch.
    service->answerBatch(0, {result(QStringLiteral("document:b"), 200)});
    ASSERT_EQ(finishes.size(), 2);
    EXPECT_EQ(finishOf(QStringLiteral("document:a")).entry, nullptr);
    // The missing answer is reported under its own code, so the caller still hears about a.
    EXPECT_EQ(finishOf(QStringLiteral("document:a")).error.code(), QGRequestsQueueErrorNoResult);
    EXPECT_EQ(finishOf(QStringLiteral("document:b")).entry->resourceID(), QStringLiteral("document:b"));
    EXPECT_FALSE(a->hasRequests());
}

TEST_F(BatchRequestsTest, AResultIsHandedToOneDocumentOnly)
{
    const QGDocProxyPtr a = makeProxy(QStringLiteral("document:a"));
    const QGDocProxyPtr b = makeProxy(QStringLiteral("document:b"));
    // In either order of the batch: the batch identifier decides.
    for (const QList<QGDocProxyPtr> &order : {QList<QGDocProxyPtr>{a, b}, QList<QGDocProxyPtr>{b, a}}) {
        SCOPED_TRACE(order.first()->resourceID().toStdString());
        // Both rounds record into the same list, and finishOf() would otherwise find the finishes
        // of the first round.
        finishes.clear();
        QGDataEntryDocBaseProxy::queueBatchRequestWithIdentifier(QStringLiteral("starRequest"), QGEntryRequest::Update, {}, order, {},
                                                                 nullptr, recorder(), QUrl(), {}, false);
        // A garbled answer: one result, tagged for a, but carrying b's identifier.
        auto garbled = result(QStringLiteral("document:a"), 200);
        // The two identifiers now disagree. Matching by resource ID would pick b in both rounds,
        // and matching by position would pick b in the second, where it comes first; only the
        // batch identifier gives a both times.
        garbled->setResourceID(QStringLiteral("document:b"));
        // The calls are not cleared between the rounds, so the batch to answer is the newest:
        // index 0 in the first round, 1 in the second.
        service->answerBatch(static_cast<int>(service->calls.size()) - 1, {garbled});
        ASSERT_EQ(finishes.size(), 2);
        EXPECT_EQ(finishOf(QStringLiteral("document:a")).entry, garbled);
        // The entry carries b's resource ID, but it has already gone to a, so b ends as a document
        // without an answer.
        EXPECT_EQ(finishOf(QStringLiteral("document:b")).entry, nullptr);
        EXPECT_EQ(finishOf(QStringLiteral("document:b")).error.domain(), QGRequestsQueueErrorDomain);
        EXPECT_FALSE(a->hasRequests());
        EXPECT_FALSE(b->hasRequests());
    }
}

TEST_F(BatchRequestsTest, AWholeCallFailureReachesEveryDocument)
{
    const QGDocProxyPtr a = makeProxy(QStringLiteral("document:a"));
    const QGDocProxyPtr b = makeProxy(QStringLiteral("document:b"));
    QGDataEntryDocBaseProxy::queueBatchRequestWithIdentifier(QStringLiteral("deleteRequest"), QGEntryRequest::Delete, {}, {a, b}, {},
                                                             nullptr, recorder(), QUrl(), {}, false);
    const QCError lost(NSURLErrorDomain, QCURLErrorNetworkConnectionLost);
    // There are no results at all, only an error for the call. Each document gets that very error
    // and not the one for a missing answer, so the caller can still see that the connection was
    // lost.
    service->answerBatch(0, {}, lost);
    ASSERT_EQ(finishes.size(), 2);
    EXPECT_EQ(finishes.at(0).error, lost);
    EXPECT_EQ(finishes.at(1).error, lost);
}

TEST_F(BatchRequestsTest, AStaleEntryIsRetriedOnceForThatDocumentAlone)
{
    QList<QGDocProxyPtr> four;
    for (const char *id : {"document:1", "document:2", "document:3", "document:4"})
        four << makeProxy(QString::fromLatin1(id));
    QGDataEntryDocBaseProxy::queueBatchRequestWithIdentifier(QStringLiteral("starRequest"), QGEntryRequest::Update, {}, four, {},
                                                             nullptr, recorder(), QUrl(), {}, false);
    // 412 is HTTP's "Precondition Failed", the status for an entry whose ETag no longer matches.
    // Only document 2 gets it, so 1, 3 and 4 finish at once.
    service->answerBatch(0, {result(QStringLiteral("document:1"), 200), result(QStringLiteral("document:2"), 412),
                             result(QStringLiteral("document:3"), 200), result(QStringLiteral("document:4"), 200)});
    // The finish of document 2 is held back: a stale entry is not reported while its retry is
    // still to come.
    EXPECT_EQ(finishes.size(), 3);
    // A batch refresh of document 2 runs first, then the retried star.
    ASSERT_EQ(service->calls.size(), 2);
    EXPECT_EQ(service->calls.at(1).operation, QStringLiteral("query"));
    // The three documents that succeeded are neither fetched nor changed a second time.
    ASSERT_EQ(service->calls.at(1).entries.size(), 1);
    // The answer to the refresh is what sets off the second update.
    service->answerBatch(1, {result(QStringLiteral("document:2"), 200)});
    ASSERT_EQ(service->calls.size(), 3);
    EXPECT_EQ(service->calls.at(2).operation, QStringLiteral("update"));
    ASSERT_EQ(service->calls.at(2).entries.size(), 1);
    EXPECT_EQ(service->calls.at(2).entries.at(0)->resourceID(), QStringLiteral("document:2"));

    // Stale again after the refresh. This time the error goes to the recorder and no further round
    // starts, so a document that keeps changing cannot cause an endless loop.
    service->answerBatch(2, {result(QStringLiteral("document:2"), 412)});
    ASSERT_EQ(finishes.size(), 4);
    EXPECT_EQ(finishOf(QStringLiteral("document:2")).error.code(), 412);
    // The retry must leave nothing in the document's queue, nor in the count over all queues.
    EXPECT_FALSE(four.at(1)->hasRequests());
    EXPECT_EQ(QGRequestsQueue::numberOfAllQueuedRequestsWithIdentifier(QStringLiteral("starRequest")), 0);
}

TEST_F(BatchRequestsTest, ABatchWaitsForARunningRequestOfOneOfItsDocuments)
{
    const QGDocProxyPtr a = makeProxy(QStringLiteral("document:a"));
    const QGDocProxyPtr b = makeProxy(QStringLiteral("document:b"));
    const QGDocProxyPtr c = makeProxy(QStringLiteral("document:c"));
    // A request of b alone, sent at once and left unanswered, so that b is busy when the batch is
    // queued.
    b->queueRequestWithIdentifier(QStringLiteral("renameRequest"), QGEntryRequest::Update, {}, {},
                                  [b](const QString &, const QVariantMap &) { return b->representedObject(); }, nullptr,
                                  [](const QString &, const GDataEntryDocBasePtr &, const QVariantMap &, const QCError &) {}, false);
    QGDataEntryDocBaseProxy::queueBatchRequestWithIdentifier(QStringLiteral("hideRequest"), QGEntryRequest::Update, {}, {a, b, c}, {},
                                                             nullptr, recorder(), QUrl(), {}, false);
    // The only call so far is the rename. The batch waits as a whole, although a and c are free,
    // and is not split.
    ASSERT_EQ(service->calls.size(), 1);
    // The end of the rename brings the batch to the front of b's queue, the last one it was
    // waiting for, and it goes out without further help.
    service->answer(0, b->representedObject());
    ASSERT_EQ(service->calls.size(), 2);
    EXPECT_EQ(service->calls.at(1).kind, QStringLiteral("batch"));
}

TEST_F(BatchRequestsTest, ADeleteFromAFolderFeedUsesFolderLinksAndHandsBackTheDocumentsOwn)
{
    const QGDocProxyPtr a = makeProxy(QStringLiteral("document:a"));
    // Taken before the request, to show later that neither the proxy's entry nor the finished one
    // keeps a folder address.
    const QString ownAddress = a->representedObject()->selfLink().href();
    const QUrl folderFeed(QStringLiteral("http://127.0.0.1:1/feeds/default/private/full/folder:f/contents"));
    // A feed URL is given, so the batch goes to that feed and not to the service's own batch URL.
    // The parameter with an empty value is there to show that it is left out of the query.
    QGDataEntryDocBaseProxy::queueBatchRequestWithIdentifier(
        QStringLiteral("removeDocumentRequest"), QGEntryRequest::Delete, {}, {a}, {}, nullptr, recorder(), folderFeed,
        {{QStringLiteral("delete"), QStringLiteral("true")}, {QStringLiteral("empty"), QString()}}, false);
    ASSERT_EQ(service->calls.size(), 1);
    const FakeRequestService::Call call = service->calls.at(0);
    EXPECT_EQ(call.url.path(), folderFeed.path() + QStringLiteral("/batch"));
    const QUrlQuery query(call.url);
    EXPECT_EQ(query.queryItemValue(QStringLiteral("delete")), QStringLiteral("true"));
    EXPECT_FALSE(query.hasQueryItem(QStringLiteral("empty")));
    // Both links are rewritten to the feed address plus the resource ID, here
    // ".../folder:f/contents/document:a". This happens on the entry that is sent, not on the one
    // the proxy holds.
    EXPECT_EQ(call.entries.at(0)->selfLink().href(), folderFeed.toString() + QStringLiteral("/document:a"));
    EXPECT_EQ(call.entries.at(0)->editLink().href(), folderFeed.toString() + QStringLiteral("/document:a"));
    // The proxy's own entry is untouched.
    EXPECT_EQ(a->representedObject()->selfLink().href(), ownAddress);

    auto answer = result(QStringLiteral("document:a"), 200);
    // The answer comes with folder links too, as the request had them. Without this step the check
    // below would not show that they are turned back.
    QGRequestsQueue::makeLinksRelativeToFeedURL(folderFeed, *answer, QStringLiteral("document:a"));
    service->answerBatch(0, {answer});
    ASSERT_EQ(finishes.size(), 1);
    EXPECT_EQ(finishes.at(0).entry->selfLink().href(), ownAddress);
    EXPECT_EQ(finishes.at(0).entry->editLink().href(), ownAddress);
}

TEST_F(BatchRequestsTest, WithoutDelegateEachFinishNamesItsOwnDocument)
{
    const QGDocProxyPtr a = makeProxy(QStringLiteral("document:a"));
    const QGDocProxyPtr b = makeProxy(QStringLiteral("document:b"));
    QList<QGDocProxyPtr> named;
    // The callback is handed the user info of one document at a time, with its proxy added, and
    // returns the entry to send for it.
    QGDataEntryDocBaseProxy::queueBatchRequestWithIdentifier(
        QStringLiteral("hideRequest"), QGEntryRequest::Update, {{QStringLiteral("flag"), true}}, {a, b}, {},
        [&named](const QString &, const QVariantMap &userInfo) {
            const QGDocProxyPtr proxy = userInfo.value(QGDataEntryDocBaseProxy_BatchRequest_Proxy).value<QGDocProxyPtr>();
            named << proxy;
            return proxy->representedObject();
        },
        recorder(), QUrl(), {}, false);
    // Checked before the answer: the callback ran once per document, in the order of the batch,
    // while the request was being built.
    EXPECT_EQ(named, (QList<QGDocProxyPtr>{a, b}));
    // The answers keep the order of the batch here, so the finishes can be read by index.
    service->answerBatch(0, {result(QStringLiteral("document:a"), 200), result(QStringLiteral("document:b"), 200)});
    EXPECT_EQ(finishes.at(0).resourceID, QStringLiteral("document:a"));
    EXPECT_EQ(finishes.at(1).resourceID, QStringLiteral("document:b"));
}

TEST_F(BatchRequestsTest, ADocumentDroppedWhileTheBatchRunsIsLeftOutOfTheResults)
{
    // Dropped by the data layer (its requests cancelled), or simply destroyed.
    for (const bool explicitly : {true, false}) {
        SCOPED_TRACE(explicitly);
        finishes.clear();
        // The service is shared by both rounds; clearing its calls makes index 0 the batch of this
        // round.
        service->calls.clear();
        QGDocProxyPtr a = makeProxy(QStringLiteral("document:a"));
        const QGDocProxyPtr b = makeProxy(QStringLiteral("document:b"));
        QGDataEntryDocBaseProxy::queueBatchRequestWithIdentifier(QStringLiteral("hideRequest"), QGEntryRequest::Update, {}, {a, b}, {},
                                                                 nullptr, recorder(), QUrl(), {}, false);
        // In the second round nothing is cancelled, so the batch has to notice by itself that the
        // document is gone.
        if (explicitly)
            a->cancelAllQueuedRequests();
        // The fixture's list and the local pointer both hold the proxy, and either one would keep
        // it alive.
        proxies.removeAll(a);
        a.reset();
        // Objects given to deleteLater() go only when this event is delivered, and no event loop
        // runs here to do it.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // The service still answers for a, as it cannot know of the drop. That result has to be
        // passed over without disturbing b's.
        service->answerBatch(0, {result(QStringLiteral("document:a"), 200), result(QStringLiteral("document:b"), 200)});
        ASSERT_EQ(finishes.size(), 1);
        EXPECT_EQ(finishes.at(0).resourceID, QStringLiteral("document:b"));
        // The lost document must not keep the batch standing in b's queue or in the overall count.
        EXPECT_FALSE(b->hasRequests());
        EXPECT_EQ(QGRequestsQueue::numberOfAllQueuedRequestsWithIdentifier(QStringLiteral("hideRequest")), 0);
    }
}

} // namespace
