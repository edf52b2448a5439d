// The data layer against the local document service on a loopback port: a
// proxy per listed document, the store of their persistent state, single
// requests in order, the stale-entry retry, and batches with failing or
// unanswered entries.
#include "dataapi/GDataDefines.h"
#include "dataapi/GDataEntryDocBase.h"
#include "dataapi/GDataServiceGoogleDocs.h"
#include "datalayer/QGDataEntryDocBaseProxy.h"
#include "datalayer/QGDataLayer.h"
#include "datalayer/QGEntryExtensions.h"
#include "datalayer/QGRequestsQueue.h"
#include "DataLayerServiceFixture.h"

namespace {

// Queues single and batched entry requests on document proxies and checks how each one ends.
// Requests finish asynchronously: a test queues them, spins until the shared list of finishes has
// the expected length, and only then looks at the results. Outcomes are read both from the
// recorded finishes, which show what the client was told, and from the service's own items, which
// show what was really stored. An entry is changed only on a copy, so a proxy keeps its last known
// entry until an answer is switched in.
struct LayerFinish {
    QString resourceID;
    GDataEntryDocBasePtr entry;
    QCError error;
};

class DocsServiceDataLayerTest : public DataLayerServiceFixture {
protected:
    // Queues a rename of the document, built from its entry at the time it is sent.
    void queueRename(const QGDocProxyPtr &proxy, const QString &title)
    {
        // The callbacks capture the raw pointer and so do not keep the proxy alive. The caller
        // must hold its shared pointer until the request has finished.
        QGDataEntryDocBaseProxy *raw = proxy.data();
        proxy->queueRequestWithIdentifier(
            QStringLiteral("renameRequest"), QGEntryRequest::Update, {{QStringLiteral("name"), title}}, {},
            [raw](const QString &, const QVariantMap &userInfo) {
                // The new title goes on a copy, so the proxy does not show it before the service
                // has accepted it. Since the copy is taken when the request is sent, a second
                // queued rename starts from whatever entry the first one left in the proxy.
                auto entry = std::dynamic_pointer_cast<GDataEntryDocBase>(raw->representedObject()->copy());
                entry->setTitleWithString(userInfo.value(QStringLiteral("name")).toString());
                return entry;
            },
            nullptr,
            [this, raw](const QString &, const GDataEntryDocBasePtr &entry, const QVariantMap &, const QCError &error) {
                // A finish is recorded on success and failure alike, but the proxy's entry is
                // replaced only if one came back. Without this switch the next queued rename would
                // be built from the entry as it was before this one.
                finishes.append({raw->resourceID(), entry, error});
                if (entry)
                    raw->switchRepresentedObject(entry);
            },
            false);
    }

    QGEntryRequest::Finished batchRecorder()
    {
        // One callback serves all documents of a batch, so the proxy has to come from the user
        // info of each call. Unlike the rename above, it only records and does not switch the
        // proxy's entry.
        return [this](const QString &, const GDataEntryDocBasePtr &entry, const QVariantMap &userInfo, const QCError &error) {
            const QGDocProxyPtr proxy = userInfo.value(QGDataEntryDocBaseProxy_BatchRequest_Proxy).value<QGDocProxyPtr>();
            finishes.append({proxy->resourceID(), entry, error});
        };
    }

    // Returns the first finish recorded for the identifier. If there is none the result is a
    // default value with a null entry, so tests wait for the full number of finishes first and
    // also look at the entry, not just at the absence of an error.
    LayerFinish finishOf(const QString &resourceID) const
    {
        for (const LayerFinish &finish : finishes) {
            if (finish.resourceID == resourceID)
                return finish;
        }
        return {};
    }

    QList<LayerFinish> finishes;
};

// Takes in the account's document list: one proxy per resource identifier.
static void takeInDocumentList(QGDataLayer &dataLayer)
{
    // The query asks for folders and hidden items as well; the folder is one of the four proxies
    // the first test counts.
    const QUrl url(dataLayer.rootDocsFeedURL().toString() + QStringLiteral("?showfolders=true&showhidden=true"));
    auto ticket = dataLayer.docsService()->fetchFeedWithURL(url, nullptr, nullptr);
    // A fatal assertion returns only from this helper, not from the test that called it, so the
    // caller goes on and its own checks must notice an incomplete list.
    ASSERT_TRUE(ticket->waitForTicket(10000)) << ticket->fetchError().localizedDescription().toStdString();
    for (const GDataEntryPtr &listed : ticket->fetchedFeed()->entries()) {
        auto entry = std::dynamic_pointer_cast<GDataEntryDocBase>(listed);
        ASSERT_TRUE(entry);
        QGDocProxyPtr proxy = dataLayer.docProxyWithResourceID(entry->resourceID());
        // A known document keeps its proxy and just gets the newer entry below. A new proxy is
        // given its identifier before it is added, because the layer looks proxies up by it.
        if (!proxy) {
            proxy = QGDataEntryDocBaseProxy::create();
            proxy->setResourceID(entry->resourceID());
            dataLayer.addDocProxy(proxy);
        }
        proxy->switchRepresentedObject(entry);
    }
}

TEST_F(DocsServiceDataLayerTest, AProxyPerListedDocumentWithItsTransfersAndStoredState)
{
    QGDataLayer::setAccountNameSource([this] { return email; });
    const QString folder = server.addFolder(email, QStringLiteral("Projects"));
    const QString text = server.addDocument(email, DocsService::Document, QStringLiteral("Plan"), "<p>x</p>", {folder});
    const QString sheet = server.addDocument(email, DocsService::Spreadsheet, QStringLiteral("Budget"), "a,b");
    const QString file = server.addFile(email, QStringLiteral("notes.txt"), QStringLiteral("text/plain"), "notes");
    takeInDocumentList(dataLayer());
    // The second pass over the same account must find the existing proxies: three documents and
    // one folder make 4, not 8.
    takeInDocumentList(dataLayer());
    ASSERT_EQ(dataLayer().docProxiesDictionary().size(), 4);
    EXPECT_EQ(dataLayer().allFolders().size(), 1);

    const QGDocProxyPtr plan = dataLayer().docProxyWithResourceID(text);
    const QGDocProxyPtr budget = dataLayer().docProxyWithResourceID(sheet);
    const QGDocProxyPtr notes = dataLayer().docProxyWithResourceID(file);
    EXPECT_TRUE(plan->isGoogleDocumentFormat());
    EXPECT_FALSE(notes->isGoogleDocumentFormat());
    // A path is built from the resource identifier and the title, so two files with the same title
    // still have different paths.
    EXPECT_EQ(notes->path(), QStringLiteral("/%1/notes.txt").arg(file));
    EXPECT_TRUE(QGEntryExtensions::isChildOf(*plan->representedObject(), *dataLayer().docProxyWithResourceID(folder)->representedObject()));

    // A queued transfer and a running one belong to separate lists: budget may appear only in the
    // first, plan only in the second, until its status becomes Local.
    budget->setTransferStatus(QGDataEntryDocBaseProxy::QueuedForDownload);
    plan->setTransferStatus(QGDataEntryDocBaseProxy::Downloading);
    EXPECT_EQ(dataLayer().transfersQueue(), QList<QGDocProxyPtr>{budget});
    EXPECT_EQ(dataLayer().runningTransfersQueue(), QList<QGDocProxyPtr>{plan});
    plan->setTransferStatus(QGDataEntryDocBaseProxy::Local);
    EXPECT_TRUE(dataLayer().runningTransfersQueue().isEmpty());

    // Their persistent state survives a save and a load, and the proxies keep writing into it.
    notes->setPreferredFormat(QStringLiteral("md"));
    plan->setPersistentProperty(2, QStringLiteral("syncOption"));
    ASSERT_TRUE(dataLayer().savePersistentProperties(dataLayer().persistentPropertiesPath()));
    // Unloading between save and load means the values checked next have to come from the saved
    // file.
    dataLayer().persistentPropertiesStore().unload();
    dataLayer().loadPersistentProperties(dataLayer().persistentPropertiesPath());
    EXPECT_EQ(notes->preferredFormat(), QStringLiteral("md"));
    EXPECT_EQ(plan->persistentPropertyForKey(QStringLiteral("syncOption")).toInt(), 2);
    plan->setPersistentProperty(1, QStringLiteral("syncOption"));
    // Reads the store directly rather than through the proxy: resource identifier first, then
    // property key. The 1 must have replaced the loaded 2 there.
    EXPECT_EQ(dataLayer().persistentPropertiesStore().toVariantMap().value(text).toMap().value(QStringLiteral("syncOption")).toInt(), 1);
}

TEST_F(DocsServiceDataLayerTest, RequestsOfADocumentRunOneAtATimeInOrder)
{
    const QString id = server.addDocument(email, DocsService::Document, QStringLiteral("Plan"), "<p>x</p>");
    const QGDocProxyPtr proxy = proxyFor(id);
    queueRename(proxy, QStringLiteral("Plan 2"));
    queueRename(proxy, QStringLiteral("Plan 3"));
    // The request already under way still counts: the first rename is current and the second
    // waits, which makes 2.
    EXPECT_EQ(proxy->queuedRequestsCount(), 2);
    EXPECT_EQ(proxy->currentRequestIdentifier(), QStringLiteral("renameRequest"));

    ASSERT_TRUE(spinUntil([&] { return finishes.size() == 2; }));
    // The second went out with the entry (and tag) the first one brought back.
    EXPECT_FALSE(finishes.at(0).error) << finishes.at(0).error.localizedDescription().toStdString();
    EXPECT_FALSE(finishes.at(1).error) << finishes.at(1).error.localizedDescription().toStdString();
    EXPECT_EQ(finishes.at(1).entry->title(), QStringLiteral("Plan 3"));
    // The service's own item is checked too, since the title in the finish alone would not prove
    // what was stored.
    EXPECT_EQ(server.item(email, id)->title, QStringLiteral("Plan 3"));
    EXPECT_FALSE(proxy->hasRequests());
}

TEST_F(DocsServiceDataLayerTest, AStaleEntryIsFetchedAgainAndSentOnceMore)
{
    const QString id = server.addDocument(email, DocsService::Document, QStringLiteral("Plan"), "<p>x</p>");
    const QGDocProxyPtr proxy = proxyFor(id);
    // Someone else changes the document: the proxy's tag is stale now.
    ASSERT_TRUE(server.setLabel(email, id, QStringLiteral("starred"), true));
    queueRename(proxy, QStringLiteral("Renamed"));
    // One finish is expected although the entry is sent twice: the rejected first attempt is not
    // reported to the callback.
    ASSERT_TRUE(spinUntil([&] { return finishes.size() == 1; }));
    EXPECT_FALSE(finishes.at(0).error) << finishes.at(0).error.localizedDescription().toStdString();
    EXPECT_EQ(server.item(email, id)->title, QStringLiteral("Renamed"));
    // One rejected attempt, one fetch of the entry, one accepted attempt.
    QStringList trail;
    for (const DocsService::RecordedRequest &request : server.requests()) {
        if (request.route == QLatin1String("put") || request.route == QLatin1String("entry"))
            trail << QStringLiteral("%1 %2").arg(request.route).arg(request.status);
    }
    // Only the last three steps are compared, because the server's record covers the whole test
    // and may hold earlier fetches. With a trail of 4, mid(1) leaves the final three.
    EXPECT_EQ(trail.mid(trail.size() - 3), (QStringList{QStringLiteral("put 412"), QStringLiteral("entry 200"), QStringLiteral("put 200")}));
}

TEST_F(DocsServiceDataLayerTest, ASecondStaleAnswerIsReported)
{
    const QString id = server.addDocument(email, DocsService::Document, QStringLiteral("Plan"), "<p>x</p>");
    const QGDocProxyPtr proxy = proxyFor(id);
    // Two forced answers use up both the first attempt and its single retry. With a count of 1 the
    // retry would get through, as in the test before.
    server.faults().setForcedStatusCount(QStringLiteral("put"), 412, QStringLiteral("Precondition failed"), 2);
    queueRename(proxy, QStringLiteral("Renamed"));
    ASSERT_TRUE(spinUntil([&] { return finishes.size() == 1; }));
    EXPECT_EQ(finishes.at(0).error.domain(), kGDataServiceErrorDomain);
    EXPECT_EQ(finishes.at(0).error.code(), 412);
    EXPECT_EQ(server.item(email, id)->title, QStringLiteral("Plan"));
    // The count spans the queues of all proxies, so 0 shows that no third attempt is waiting
    // anywhere.
    EXPECT_EQ(QGRequestsQueue::numberOfAllQueuedRequestsWithIdentifier(QStringLiteral("renameRequest")), 0);
}

TEST_F(DocsServiceDataLayerTest, ABatchWithOneFailingEntryFinishesTheOthers)
{
    const QString a = server.addDocument(email, DocsService::Document, QStringLiteral("A"), "a");
    const QString b = server.addDocument(email, DocsService::Spreadsheet, QStringLiteral("B"), "b");
    const QGDocProxyPtr proxyA = proxyFor(a);
    const QGDocProxyPtr proxyB = proxyFor(b);
    // A document the service does not know (gone meanwhile).
    QGDocProxyPtr gone = QGDataEntryDocBaseProxy::create();
    gone->setResourceID(QStringLiteral("document:gone"));
    // Copying a real entry gives the unknown document everything an update needs, so that only its
    // identity is wrong.
    auto goneEntry = std::dynamic_pointer_cast<GDataEntryDocBase>(proxyA->representedObject()->copy());
    goneEntry->setResourceID(QStringLiteral("document:gone"));
    // section(':', 1) is the part after the first colon: for an identifier like "document:abc" it
    // is "abc", which is then replaced by "gone" inside the entry's identifier. Both identifiers
    // must name the same missing document.
    goneEntry->setIdentifier(goneEntry->identifier().replace(a.section(QLatin1Char(':'), 1), QStringLiteral("gone")));
    gone->switchRepresentedObject(goneEntry);

    // The unknown document stands between the two good ones, so the test also covers an entry that
    // follows a failed one.
    QGDataEntryDocBaseProxy::queueBatchRequestWithIdentifier(
        QStringLiteral("hideRequest"), QGEntryRequest::Update, {}, {proxyA, gone, proxyB}, {},
        [](const QString &, const QVariantMap &userInfo) {
            // The builder runs for one document at a time and learns which from the user info.
            const QGDocProxyPtr proxy = userInfo.value(QGDataEntryDocBaseProxy_BatchRequest_Proxy).value<QGDocProxyPtr>();
            auto entry = std::dynamic_pointer_cast<GDataEntryDocBase>(proxy->representedObject()->copy());
            entry->setIsHidden(true);
            return entry;
        },
        batchRecorder(), QUrl(), {}, false);
    ASSERT_TRUE(spinUntil([&] { return finishes.size() == 3; }));
    EXPECT_FALSE(finishOf(a).error) << finishOf(a).error.localizedDescription().toStdString();
    EXPECT_EQ(finishOf(a).entry->resourceID(), a);
    EXPECT_TRUE(finishOf(a).entry->isHidden());
    EXPECT_FALSE(finishOf(b).error);
    EXPECT_EQ(finishOf(b).entry->resourceID(), b);
    // The 404 belongs to this entry alone; the batch as a whole was answered.
    EXPECT_EQ(finishOf(QStringLiteral("document:gone")).error.code(), 404);
    // A failed entry must leave its proxy's queue just like a successful one, or later requests of
    // that document would be held up.
    for (const QGDocProxyPtr &proxy : {proxyA, proxyB, gone})
        EXPECT_FALSE(proxy->hasRequests());
}

TEST_F(DocsServiceDataLayerTest, ABatchOfMixedOutcomesHandsEachDocumentItsOwn)
{
    const QString own = server.addDocument(email, DocsService::Document, QStringLiteral("Own"), "a");
    const QString stale = server.addDocument(email, DocsService::Presentation, QStringLiteral("Stale"), "b");
    const QString readOnly = server.addSharedDocument(email, QStringLiteral("bob@other.test"), DocsService::Document,
                                                      QStringLiteral("Theirs"), "c", QStringLiteral("reader"));
    // The proxies take their entries before the label is changed below; fetched afterwards, the
    // stale one would already have the new tag and nothing would be rejected.
    const QGDocProxyPtr ownProxy = proxyFor(own);
    const QGDocProxyPtr staleProxy = proxyFor(stale);
    const QGDocProxyPtr readOnlyProxy = proxyFor(readOnly);
    QGDocProxyPtr gone = QGDataEntryDocBaseProxy::create();
    gone->setResourceID(QStringLiteral("document:gone"));
    auto goneEntry = std::dynamic_pointer_cast<GDataEntryDocBase>(ownProxy->representedObject()->copy());
    goneEntry->setResourceID(QStringLiteral("document:gone"));
    goneEntry->setIdentifier(goneEntry->identifier().replace(own.section(QLatin1Char(':'), 1), QStringLiteral("gone")));
    gone->switchRepresentedObject(goneEntry);
    // Someone else changes one document meanwhile: its tag is stale now.
    ASSERT_TRUE(server.setLabel(email, stale, QStringLiteral("hidden"), true));

    // Each document is renamed and starred; the reader may not rename.
    QGDataEntryDocBaseProxy::queueBatchRequestWithIdentifier(
        QStringLiteral("starRequest"), QGEntryRequest::Update, {}, {ownProxy, gone, staleProxy, readOnlyProxy}, {},
        [](const QString &, const QVariantMap &userInfo) {
            const QGDocProxyPtr proxy = userInfo.value(QGDataEntryDocBaseProxy_BatchRequest_Proxy).value<QGDocProxyPtr>();
            auto entry = std::dynamic_pointer_cast<GDataEntryDocBase>(proxy->representedObject()->copy());
            // The suffix is added to a copy, so building the entry again for a resend gives "Stale
            // 2" once more and not "Stale 2 2".
            entry->setTitleWithString(entry->title() + QStringLiteral(" 2"));
            entry->setIsStarred(true);
            return entry;
        },
        batchRecorder(), QUrl(), {}, false);
    // Four documents give four finishes: the stale one's first rejection is not counted as a
    // finish.
    ASSERT_TRUE(spinUntil([&] { return finishes.size() == 4; }));

    EXPECT_FALSE(finishOf(own).error) << finishOf(own).error.localizedDescription().toStdString();
    EXPECT_EQ(finishOf(own).entry->title(), QStringLiteral("Own 2"));
    EXPECT_EQ(finishOf(QStringLiteral("document:gone")).error.code(), 404);
    EXPECT_EQ(finishOf(readOnly).error.code(), 403);
    // The stale one went out again with its fresh entry, after the others had finished.
    EXPECT_FALSE(finishOf(stale).error) << finishOf(stale).error.localizedDescription().toStdString();
    EXPECT_EQ(finishOf(stale).entry->resourceID(), stale);
    EXPECT_EQ(finishes.last().resourceID, stale);
    EXPECT_EQ(server.item(email, stale)->title, QStringLiteral("Stale 2"));
    // The refused update must leave the other owner's title untouched.
    EXPECT_EQ(server.item(email, readOnly)->title, QStringLiteral("Theirs"));
    for (const QGDocProxyPtr &proxy : {ownProxy, gone, staleProxy, readOnlyProxy})
        EXPECT_FALSE(proxy->hasRequests());
    EXPECT_EQ(QGRequestsQueue::numberOfAllQueuedRequestsWithIdentifier(QStringLiteral("starRequest")), 0);
}

TEST_F(DocsServiceDataLayerTest, AnInterruptedBatchEndsTheUnansweredDocumentsWithAnError)
{
    const QString a = server.addDocument(email, DocsService::Document, QStringLiteral("A"), "a");
    const QString b = server.addDocument(email, DocsService::Document, QStringLiteral("B"), "b");
    const QGDocProxyPtr proxyA = proxyFor(a);
    const QGDocProxyPtr proxyB = proxyFor(b);
    // The answer breaks off after one entry. As proxyA is first in the batch, a is answered and b
    // is not.
    server.faults().setBatchInterruptAfter(1);
    // A fetch changes nothing, so no builder is passed.
    QGDataEntryDocBaseProxy::queueBatchRequestWithIdentifier(QStringLiteral("refreshEntryRequest"), QGEntryRequest::Fetch, {},
                                                             {proxyA, proxyB}, {}, nullptr, batchRecorder(), QUrl(), {}, false);
    ASSERT_TRUE(spinUntil([&] { return finishes.size() == 2; }));
    EXPECT_EQ(finishOf(a).entry->resourceID(), a);
    EXPECT_FALSE(finishOf(a).error);
    // b was never answered: it gets an error, not a's entry.
    EXPECT_EQ(finishOf(b).entry, nullptr);
    // The error's domain is the queue's own, not the service's as with a 412: the service said
    // nothing about b, so the queue itself has to end the request.
    EXPECT_EQ(finishOf(b).error.domain(), QGRequestsQueueErrorDomain);
    // The unanswered request is removed as well, so b's queue is free for new ones.
    EXPECT_FALSE(proxyB->hasRequests());
}

} // namespace
