// The engine's batches as the mirror takes them from the bus: queued, run in
// order in short slices with the event loop turning between them, announced
// once for a burst; and the engine's side cutting a large batch into pieces.
#include "auth/QGAuthenticationManager.h"
#include "dataapi/GDataDocConstants.h"
#include "dataapi/GDataEntryFolderDoc.h"
#include "dataapi/GDataEntryStandardDoc.h"
#include "datalayer/QGDataEntryDocBaseProxy.h"
#include "datalayer/QGDataLayer.h"
#include "engineconnection/QGEngineClientConnectionController.h"
#include "engineconnection/QGEngineServerNotificationCenter.h"
#include "engineconnection/QGPackedValueCoding.h"
#include "platform/NotificationCenter.h"
#include "platform/tests/EventLoopWait.h"

#include <QElapsedTimer>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// Drives both ends of the path by which document changes reach a mirroring data layer, inside one
// process. QGEngineServerNotificationCenter packs helper documents into entries, and the shared
// client controller applies those entries to the shared data layer. Batches given to
// takeServerNotifications or serverNotification wait for the event loop, so tests wait for
// hasWaitingServerNotifications to turn false before reading the mirror; handleServerNotifications
// finishes before it returns. The fixture counts what is announced on the way, and the last two
// tests capture outgoing batches with a sender of their own.
const QString kSliceFeeds = QStringLiteral("http://127.0.0.1:1/feeds/default/private/full/");

// A document of the engine, as the helper holds it: in no data layer of this process.
QGDocProxyPtr helperDocument(const QString &resourceID, const QString &title, const QString &parentID = QString())
{
    GDataEntryDocBasePtr entry;
    // The prefix of the identifier decides the entry's class: "folder:slices" becomes a folder,
    // "document:slice00003" a standard document.
    if (resourceID.startsWith(QLatin1String("folder:")))
        entry = GDataEntryFolderDoc::documentEntry();
    else
        entry = GDataEntryStandardDoc::documentEntry();
    entry->setResourceID(resourceID);
    entry->setTitleWithString(title);
    // The self link is the feed address followed by the identifier. Parent links and the lookup by
    // self link build the same string, so the three must stay alike.
    entry->addLink(GDataLink(QStringLiteral("self"), QStringLiteral("application/atom+xml"), kSliceFeeds + resourceID));
    if (!parentID.isEmpty())
        entry->addLink(GDataLink(kGDataLinkRelParent, QStringLiteral("application/atom+xml"), kSliceFeeds + parentID));
    // Going through the packed form yields a proxy without adding it to the shared data layer,
    // which has to stay empty until the batches run.
    return QGDataEntryDocBaseProxy::fromPackedDictionary(
        {{QStringLiteral("representedObject"), entry->XMLData()}, {QStringLiteral("resourceID"), resourceID}});
}

QString documentID(int index)
{
    // Pads the index to five digits, so 3 gives "document:slice00003".
    return QStringLiteral("document:slice%1").arg(index, 5, 10, QLatin1Char('0'));
}

QString mirroredTitle(const QString &resourceID)
{
    // A missing proxy and a proxy without an entry both give a null string, so a title check fails
    // instead of following a null pointer.
    const QGDocProxyPtr proxy = QGDataLayer::sharedDataLayer().docProxyWithResourceID(resourceID);
    return proxy && proxy->representedObject() ? proxy->representedObject()->title() : QString();
}

} // namespace

// Puts the shared data layer into its remote role and prepares, without delivering it, a first
// batch of 1501 entries: the folder, then its 1500 documents. Each test decides how and when the
// batch is handed over.
class MirrorSlicesTest : public ::testing::Test {
protected:
    // Large enough that a slice of one millisecond does not get through the whole batch; the
    // sampling test has to catch the mirror partly filled.
    static constexpr int kDocuments = 1500;

    void SetUp() override
    {
        // Must come before any batch is handed over, since waiting batches are dropped when the
        // layer is not remote.
        QGDataLayer::setIsRemoteDataLayer(true);
        QGAuthenticationManager *authentication = QGAuthenticationManager::sharedAuthenticationManager();
        authentication->setUsername(QStringLiteral("alice@cordwyn.test"));
        authentication->setPassword(QStringLiteral("secret"));
        client().setSliceMilliseconds(1);
        NotificationCenter::defaultCenter().addObserver(&m_observer, QGDataLayerDocumentProxyAddedNotification, nullptr,
                                                        [this](const Notification &n) {
                                                            if (auto *proxy = qobject_cast<QGDataEntryDocBaseProxy *>(n.object))
                                                                added << proxy->resourceID();
                                                        });
        // The observer is the context object of both connections. The controller and the data
        // layer outlive the test, and destroying the observer with the fixture disconnects the
        // lambdas that capture it.
        QObject::connect(&client(), &QGEngineClientConnectionController::serverNotificationsHandled, &m_observer, [this] { ++handled; });
        QObject::connect(&mirror(), &QGDataLayer::docProxiesDictionaryChanged, &m_observer, [this] { ++listNotices; });
        // The engine's documents: one folder and the documents in it.
        folder = helperDocument(QStringLiteral("folder:slices"), QStringLiteral("Slices"));
        // The folder goes in ahead of its children, which shifts the positions by one:
        // documents.at(i) is packed at firstBatch.at(i + 1).
        firstBatch << QGEngineServerNotificationCenter::packDocumentProxyAddedNotification(folder.data());
        for (int i = 0; i < kDocuments; ++i) {
            documents << helperDocument(documentID(i), QStringLiteral("Report %1").arg(i), QStringLiteral("folder:slices"));
            firstBatch << QGEngineServerNotificationCenter::packDocumentProxyAddedNotification(documents.last().data());
        }
    }
    void TearDown() override
    {
        // This registration is not a Qt connection, so it is removed by hand before the observer
        // and the fixture its lambda captures are gone.
        NotificationCenter::defaultCenter().removeObserver(&m_observer);
        QGDataLayer::setIsRemoteDataLayer(false);
    }

    static QGDataLayer &mirror() { return QGDataLayer::sharedDataLayer(); }
    static QGEngineClientConnectionController &client() { return QGEngineClientConnectionController::sharedClientConnectionController(); }
    static bool waitFor(const std::function<bool()> &done) { return testwait::waitFor(done, 60000); }

    // The identifiers of the first batch, in its order.
    QStringList firstBatchIDs() const
    {
        QStringList ids {QStringLiteral("folder:slices")};
        for (int i = 0; i < kDocuments; ++i)
            ids << documentID(i);
        return ids;
    }

    QObject m_observer;
    // The fixture owns the helper's proxies; the packing functions are given only raw pointers to
    // them.
    QGDocProxyPtr folder;
    QList<QGDocProxyPtr> documents;
    QVariantList firstBatch;
    // Identifiers in the order their additions were announced; a later removal does not take one
    // out again.
    QStringList added;
    // Counts finished batches, not slices or entries.
    int handled = 0;
    int listNotices = 0;
};

TEST_F(MirrorSlicesTest, BatchesFromTheBusArriveCompleteAndInOrderWithTheEventLoopTurningBetweenSlices)
{
    // While the first batch waits, the engine renames a document of it,
    // removes another and adds one more: the later batch runs after it.
    documents.at(kDocuments - 1)->representedObject()->setTitleWithString(QStringLiteral("Renamed late"));
    const QGDocProxyPtr late = helperDocument(QStringLiteral("document:late"), QStringLiteral("Late"), QStringLiteral("folder:slices"));
    // Two of these entries refer to documents that only the first batch brings in, numbers 1499
    // and 3, so they have an effect only if that batch has run completely before.
    const QVariantList secondBatch {QGEngineServerNotificationCenter::packRepresentedObjectChangedNotification(documents.at(kDocuments - 1).data()),
                                    QGEngineServerNotificationCenter::packDocumentProxyRemovedNotification(documents.at(3).data()),
                                    QGEngineServerNotificationCenter::packDocumentProxyAddedNotification(late.data())};

    // Samples of the mirror taken by a timer of the event loop while the batches run.
    QList<qsizetype> samples;
    // With an interval of zero the timer fires whenever the event loop turns, so each sample shows
    // the mirror as it stands between slices.
    QTimer sampler;
    sampler.setInterval(0);
    QObject::connect(&sampler, &QTimer::timeout, [&] { samples << mirror().docProxiesDictionary().size(); });
    client().takeServerNotifications(firstBatch);
    client().takeServerNotifications(secondBatch);
    EXPECT_TRUE(mirror().docProxiesDictionary().isEmpty()) << "nothing runs inside the call";
    EXPECT_TRUE(client().hasWaitingServerNotifications());
    sampler.start();
    ASSERT_TRUE(waitFor([&] { return !client().hasWaitingServerNotifications(); }));
    sampler.stop();

    EXPECT_TRUE(std::any_of(samples.cbegin(), samples.cend(), [](qsizetype size) { return size > 0 && size < kDocuments; }))
        << "the event loop never turned while the first batch was half in";
    EXPECT_EQ(handled, 2);
    // Document 3 is listed although it is gone by now, because it was added before it was removed.
    // The rename announces no addition.
    EXPECT_EQ(added, firstBatchIDs() << QStringLiteral("document:late"));
    // 1501 from the first batch, less the removed document, plus the late one, is 1501 again.
    EXPECT_EQ(mirror().docProxiesDictionary().size(), kDocuments + 1);
    EXPECT_EQ(mirror().docProxyWithResourceID(documentID(3)), nullptr);
    EXPECT_EQ(mirroredTitle(documentID(kDocuments - 1)), QStringLiteral("Renamed late"));
    EXPECT_EQ(mirroredTitle(documentID(kDocuments - 2)), QStringLiteral("Report %1").arg(kDocuments - 2));
    // The caches follow: the folder's children are every document but the removed one.
    const QGDocProxyPtr mirroredFolder = mirror().folderProxyWithResourceID(QStringLiteral("folder:slices"));
    ASSERT_NE(mirroredFolder, nullptr);
    // 1500 children, less the removed one, plus the late one, which names the same folder as its
    // parent.
    EXPECT_EQ(mirror().childProxiesForProxy(mirroredFolder).size(), kDocuments);
    EXPECT_EQ(mirror().proxyWithSelfLink(kSliceFeeds + documentID(3)), nullptr);
    // The burst is announced, and not once per document.
    ASSERT_TRUE(waitFor([&] { return listNotices > 0 && !client().documentListNoticePending(); }));
    // More than 1500 changes may cause fewer than 150 notices.
    EXPECT_LT(listNotices, kDocuments / 10);
}

// Packed batches as the bus delivers them are read apart from the loop and
// still run whole and in the order they came; an unreadable one between
// them is left out and nothing else is lost.
TEST_F(MirrorSlicesTest, PackedBatchesFromTheBusRunInTheOrderTheyCameAndAnUnreadableOneIsLeftOut)
{
    const QGDocProxyPtr late = helperDocument(QStringLiteral("document:late"), QStringLiteral("Late"), QStringLiteral("folder:slices"));
    const QVariantList secondBatch {QGEngineServerNotificationCenter::packDocumentProxyRemovedNotification(documents.at(3).data()),
                                    QGEngineServerNotificationCenter::packDocumentProxyAddedNotification(late.data())};
    const auto deliver = [](const QByteArray &packed) {
        // Invoked by name, as an incoming signal would be. The direct connection runs the slot
        // inside this call, which fixes the order of arrival, and the assertion catches a name or
        // argument that no longer matches.
        ASSERT_TRUE(QMetaObject::invokeMethod(&client(), "serverNotification", Qt::DirectConnection, Q_ARG(QByteArray, packed)));
    };
    deliver(QGPackedValueCoding::encode(QVariantMap {{QStringLiteral("notifications"), firstBatch}}));
    deliver(QByteArrayLiteral("\xa1\x61"));
    deliver(QGPackedValueCoding::encode(QVariantMap {{QStringLiteral("notifications"), secondBatch}}));
    EXPECT_TRUE(client().hasWaitingServerNotifications()) << "batches being read are waiting ones";
    ASSERT_TRUE(waitFor([&] { return !client().hasWaitingServerNotifications(); }));

    EXPECT_EQ(added, firstBatchIDs() << QStringLiteral("document:late"));
    // Three deliveries but two handled batches: the unreadable one is not counted either.
    EXPECT_EQ(handled, 2);
    EXPECT_EQ(mirror().docProxyWithResourceID(documentID(3)), nullptr);
    EXPECT_EQ(mirroredTitle(QStringLiteral("document:late")), QStringLiteral("Late"));
    EXPECT_EQ(mirror().docProxiesDictionary().size(), kDocuments + 1);
}

TEST_F(MirrorSlicesTest, ALoneAdditionIsAnnouncedAtOnceAndTheNextAtTheEndOfTheInterval)
{
    QElapsedTimer clock;
    clock.start();
    client().takeServerNotifications({firstBatch.at(0)});
    ASSERT_TRUE(waitFor([&] { return !client().hasWaitingServerNotifications(); }));
    EXPECT_EQ(listNotices, 1);
    EXPECT_FALSE(client().documentListNoticePending());

    // Right after it, a removal waits for the end of the interval, and is then announced.
    client().handleServerNotifications({QGEngineServerNotificationCenter::packDocumentProxyRemovedNotification(folder.data())});
    // The removal is already in the mirror here; only its announcement is held back.
    EXPECT_EQ(mirror().docProxyWithResourceID(QStringLiteral("folder:slices")), nullptr);
    // On a slow machine the interval may have run out by now and the notice may be rightly sent,
    // so the pending state is checked only while there is time left.
    if (clock.elapsed() < QGEngineClientConnectionController::kListNoticeIntervalMsec) {
        EXPECT_EQ(listNotices, 1);
        EXPECT_TRUE(client().documentListNoticePending());
    }
    ASSERT_TRUE(waitFor([&] { return listNotices == 2; }));
    // The clock started before the first notice, so it covers at least one whole interval; the 50
    // ms leave room for a timer that fires slightly early.
    EXPECT_GE(clock.elapsed(), QGEngineClientConnectionController::kListNoticeIntervalMsec - 50);
    EXPECT_FALSE(client().documentListNoticePending());
}

TEST_F(MirrorSlicesTest, WaitingBatchesNeverReachALayerThatWorksHereAgain)
{
    client().takeServerNotifications(firstBatch);
    // The disk is turned off before the batch ran: the local list stays as it is.
    QGDataLayer::setIsRemoteDataLayer(false);
    ASSERT_TRUE(waitFor([&] { return !client().hasWaitingServerNotifications(); }));
    EXPECT_TRUE(mirror().docProxiesDictionary().isEmpty());
    EXPECT_TRUE(added.isEmpty());
    // A dropped batch does not count as handled, so no signal is sent for it.
    EXPECT_EQ(handled, 0);
}

TEST_F(MirrorSlicesTest, ABatchRunNowRunsTheWaitingOnesFirst)
{
    client().takeServerNotifications(firstBatch);
    documents.at(7)->representedObject()->setTitleWithString(QStringLiteral("Changed at once"));
    client().handleServerNotifications({QGEngineServerNotificationCenter::packRepresentedObjectChangedNotification(documents.at(7).data())});
    // Everything is in on return, the change over the addition it follows.
    EXPECT_FALSE(client().hasWaitingServerNotifications());
    // The waiting batch and the one passed in are counted separately, though both ran inside the
    // one call.
    EXPECT_EQ(handled, 2);
    EXPECT_EQ(added, firstBatchIDs());
    EXPECT_EQ(mirroredTitle(documentID(7)), QStringLiteral("Changed at once"));
    EXPECT_EQ(mirror().docProxiesDictionary().size(), kDocuments + 1);
}

TEST_F(MirrorSlicesTest, TheEngineSendsALargeBatchInPiecesInItsOrder)
{
    QGEngineServerNotificationCenter &events = QGEngineServerNotificationCenter::sharedServerNotificationCenter();
    QList<QVariantList> sent;
    // Takes the place of the real sending and keeps each batch as it would leave. The lambda
    // refers to the local list, so the sender is taken out again at the end of the test.
    events.setBatchSender([&sent](const QVariantList &entries) { sent << entries; });
    // The two status entries enclose the documents when queued, yet both are expected at the front
    // of what is sent.
    events.sendPackedNotification(QGEngineServerNotificationCenter::packRefreshingDocumentListStatusChangedNotification(true));
    for (const QVariant &entry : std::as_const(firstBatch))
        events.sendPackedNotification(entry.toMap());
    events.sendPackedNotification(QGEngineServerNotificationCenter::packRefreshingDocumentListStatusChangedNotification(false));
    ASSERT_TRUE(waitFor([&] { return !events.sendingPackedNotifications(); }));

    const qsizetype total = firstBatch.size() + 2;
    const qsizetype most = QGEngineServerNotificationCenter::kMostEntriesPerBatch;
    // The division rounds up. If a batch held 500 entries at most, 1503 entries would make (1503 +
    // 499) / 500 = 4 batches.
    ASSERT_EQ(sent.size(), (total + most - 1) / most);
    QVariantList all;
    for (const QVariantList &batch : std::as_const(sent)) {
        EXPECT_LE(batch.size(), most);
        EXPECT_FALSE(batch.isEmpty());
        all += batch;
    }
    ASSERT_EQ(all.size(), total);
    // The plain entries first in their order, then each document once.
    EXPECT_EQ(all.at(0).toMap().value(QStringLiteral("param1")), true);
    EXPECT_EQ(all.at(1).toMap().value(QStringLiteral("param1")), false);
    QStringList ids;
    for (qsizetype i = 2; i < all.size(); ++i)
        ids << all.at(i).toMap().value(QStringLiteral("resourceID")).toString();
    QStringList expected = firstBatchIDs();
    // Sorting both lists leaves the order of the documents open and checks that each one is sent
    // exactly once.
    std::sort(ids.begin(), ids.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(ids, expected);

    // Run by the mirror piece after piece, they make the whole list.
    for (const QVariantList &batch : std::as_const(sent))
        client().takeServerNotifications(batch);
    ASSERT_TRUE(waitFor([&] { return !client().hasWaitingServerNotifications(); }));
    EXPECT_EQ(handled, sent.size());
    EXPECT_EQ(mirror().docProxiesDictionary().size(), kDocuments + 1);
    // The status entries run in their order, true and then false, so the mirror ends up not
    // refreshing.
    EXPECT_FALSE(mirror().refreshingDocList());
    events.setBatchSender(nullptr);
}

TEST_F(MirrorSlicesTest, ADocumentIsPackedWhenItsBatchLeavesInItsStateThenAndARemovalAsItWent)
{
    using C = QGEngineServerNotificationCenter;
    QGEngineServerNotificationCenter &events = C::sharedServerNotificationCenter();
    QList<QVariantList> sent;
    events.setBatchSender([&sent](const QVariantList &entries) { sent << entries; });
    const QGDocProxyPtr doc = documents.first();
    // Renames the one document all cases share and returns its raw pointer, so that a rename can
    // be written as the argument of the call that queues it.
    const auto titled = [&doc](const QString &title) {
        doc->representedObject()->setTitleWithString(title);
        return doc.data();
    };
    struct Case {
        const char *name;
        // Queues its entries without letting the event loop turn, so they are still together when
        // the batch leaves and can be merged into one.
        std::function<void()> events;
        QString selector;
        QString title;
    };
    const QList<Case> cases = {
        {"added and changed, then renamed before the batch left: the state it left in",
         [&] {
             // The change is folded into the waiting addition, which keeps its selector. Packing
             // happens when the batch leaves, after the rename to "a3" that no entry reported.
             events.sendPackedNotification(C::entryPackedWhenSent(&C::packDocumentProxyAddedNotification, titled("a1")));
             events.sendPackedNotification(C::entryPackedWhenSent(&C::packRepresentedObjectChangedNotification, titled("a2")));
             titled("a3");
         },
         QStringLiteral("documentProxyAdded:"), QStringLiteral("a3")},
        {"a packed entry after one packed later: the packed one is the newest",
         [&] {
             // The second entry is packed on the spot with "b2" and supplies the content, while
             // the selector remains that of the addition. The rename to "b3" comes too late.
             events.sendPackedNotification(C::entryPackedWhenSent(&C::packDocumentProxyAddedNotification, titled("b1")));
             events.sendPackedNotification(C::packProxyPropertiesChangedNotification(titled("b2")));
             titled("b3");
         },
         QStringLiteral("documentProxyAdded:"), QStringLiteral("b2")},
        {"a removal is packed as it went",
         [&] {
             // The removal takes the place of the waiting change and is packed as it is queued,
             // with "c2", even though it is passed in the same way as the entries packed on
             // leaving.
             events.sendPackedNotification(C::entryPackedWhenSent(&C::packRepresentedObjectChangedNotification, titled("c1")));
             events.sendPackedNotification(C::entryPackedWhenSent(&C::packDocumentProxyRemovedNotification, titled("c2")));
             titled("c3");
         },
         QStringLiteral("documentProxyRemoved:"), QStringLiteral("c2")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        sent.clear();
        c.events();
        ASSERT_TRUE(waitFor([&] { return !sent.isEmpty(); }));
        ASSERT_EQ(sent.size(), 1);
        // Both queued entries concern the same document, so a single one is left.
        ASSERT_EQ(sent.first().size(), 1);
        const QVariantMap entry = sent.first().first().toMap();
        EXPECT_EQ(entry.value(QStringLiteral("selector")).toString(), c.selector);
        // The mark for late packing is meant for the sending side alone and must not travel with
        // the entry.
        EXPECT_FALSE(entry.contains(QStringLiteral("packWhenSent")));
        const QGDocProxyPtr unpacked = QGDataEntryDocBaseProxy::fromPackedDictionary(entry.value(QStringLiteral("param1")).toMap());
        ASSERT_NE(unpacked->representedObject(), nullptr);
        EXPECT_EQ(unpacked->representedObject()->title(), c.title);
        EXPECT_EQ(unpacked->resourceID(), documentID(0));
    }
    events.setBatchSender(nullptr);
}
