// The engine's events on their way to the mirror, without a bus: the packed
// values, the merging and batching of entries, the mirror's handlers, and
// the engine's own answers to commands it cannot carry out.
#include "dataapi/GDataEntryFolderDoc.h"
#include "dataapi/GDataEntryStandardDoc.h"
#include "datalayer/QGDataEntryDocBaseProxy.h"
#include "datalayer/QGDataLayer.h"
#include "datalayer/QGRequestQueueDelegate.h"
#include "datalayer/QGRequestsQueue.h"
#include "auth/QGAuthenticationManager.h"
#include "engineconnection/QGEngineClientConnectionController.h"
#include "engineconnection/QGEngineConnectionNames.h"
#include "engineconnection/QGEngineServerConnectionController.h"
#include "engineconnection/QGEngineServerNotificationCenter.h"
#include "engineconnection/QGPackedValueCoding.h"
#include "platform/NotificationCenter.h"
#include "platform/tests/EventLoopWait.h"
#include "syncengine/QGSyncEngine.h"

#include <QElapsedTimer>
#include <QSet>

#include <mutex>
#include <thread>

#include <gtest/gtest.h>

namespace {

// Each test document's self link is this prefix followed by its resource ID, so a test can rebuild
// the link to look a proxy up with proxyWithSelfLink.
const QString kFeeds = QStringLiteral("http://127.0.0.1:1/feeds/default/private/full/");

// An engine-side document: not in any data layer, as the helper's proxies are not in this process's.
QGDocProxyPtr engineDocument(const QString &resourceID, const QString &title, bool folder = false)
{
    GDataEntryDocBasePtr entry;
    if (folder)
        entry = GDataEntryFolderDoc::documentEntry();
    else
        entry = GDataEntryStandardDoc::documentEntry();
    entry->setResourceID(resourceID);
    entry->setTitleWithString(title);
    entry->addLink(GDataLink(QStringLiteral("self"), QStringLiteral("application/atom+xml"), kFeeds + resourceID));
    // The entry goes in as XML through the same fromPackedDictionary that titleIn uses to read
    // entries back, so the proxy starts from packed state and not from the entry object built
    // above.
    const QGDocProxyPtr proxy = QGDataEntryDocBaseProxy::fromPackedDictionary(
        {{QStringLiteral("representedObject"), entry->XMLData()}, {QStringLiteral("resourceID"), resourceID}});
    return proxy;
}

// An upload has no resource ID yet, so the activity ID is the only thing that tells two uploads
// apart. Tests that need it known as a document set the resource ID on its entry later.
QGDocProxyPtr engineUpload(const QString &activityID, const QString &title)
{
    const QGDocProxyPtr proxy = engineDocument(QString(), title);
    proxy->setActivityID(activityID);
    return proxy;
}

QString selectorOf(const QVariant &entry)
{
    // A QVariant that holds no map gives an empty map here, so an entry of the wrong shape yields
    // an empty selector and fails the comparison instead of crashing.
    return entry.toMap().value(QStringLiteral("selector")).toString();
}

// Unpacks the document in param1 instead of looking into the raw dictionary, so a title that
// matches also shows that the packed entry can be read back. A document without an entry gives an
// empty title.
QString titleIn(const QVariant &entry)
{
    const QGDocProxyPtr unpacked = QGDataEntryDocBaseProxy::fromPackedDictionary(entry.toMap().value(QStringLiteral("param1")).toMap());
    return unpacked->representedObject() ? unpacked->representedObject()->title() : QString();
}

} // namespace

TEST(PackedValueCodingTest, DatesDataAndNilSurviveAndDamageIsRefused)
{
    // The 400 milliseconds are there to catch a coding that keeps whole seconds only.
    const QDateTime when(QDate(2026, 12, 1), QTime(10, 20, 30, 400), Qt::UTC);
    // One value of each kind that must survive. The byte array is given its length of 3 because
    // its first byte is zero and would otherwise end it at once.
    const QVariantMap value{{QStringLiteral("date"), when},
                            {QStringLiteral("data"), QByteArray("\x00\x01\xff", 3)},
                            {QStringLiteral("list"), QVariantList{1, QVariant(), QStringLiteral("x"), true, 2.5}},
                            {QStringLiteral("nested"), QVariantMap{{QStringLiteral("n"), -7}}}};
    QVariant back;
    QString error;
    ASSERT_TRUE(QGPackedValueCoding::decode(QGPackedValueCoding::encode(value), &back, &error)) << error.toStdString();
    const QVariantMap map = back.toMap();
    // The type is checked as well as the value, because QVariant also converts text to a date, and
    // a date that came back as a string could pass the comparison alone. The byte array below is
    // checked the same way.
    EXPECT_EQ(map.value(QStringLiteral("date")).typeId(), QMetaType::QDateTime);
    EXPECT_EQ(map.value(QStringLiteral("date")).toDateTime(), when);
    EXPECT_EQ(map.value(QStringLiteral("data")).typeId(), QMetaType::QByteArray);
    EXPECT_EQ(map.value(QStringLiteral("data")).toByteArray(), QByteArray("\x00\x01\xff", 3));
    const QVariantList list = map.value(QStringLiteral("list")).toList();
    // Five elements means the invalid one kept its place; had it been dropped, the string would
    // sit at index 1. The assertion also keeps the at() calls below in range.
    ASSERT_EQ(list.size(), 5);
    EXPECT_FALSE(list.at(1).isValid());
    EXPECT_EQ(list.at(2).toString(), QStringLiteral("x"));
    EXPECT_EQ(list.at(4).toDouble(), 2.5);
    EXPECT_EQ(map.value(QStringLiteral("nested")).toMap().value(QStringLiteral("n")).toInt(), -7);

    const QByteArray good = QGPackedValueCoding::encode(value);
    // Three kinds of damage: a value cut in half, a complete value with one byte too many, and
    // bytes that are wrong from the start. Leftover input has to be refused just like missing
    // input.
    for (const QByteArray &bad : {good.left(good.size() / 2), good + QByteArray("\x01"), QByteArray("\xff\xff\xff")}) {
        EXPECT_FALSE(QGPackedValueCoding::decode(bad, &back, &error));
        // On the first pass back still holds the map decoded above, so this shows that a refusal
        // clears the output and leaves no earlier value in it.
        EXPECT_FALSE(back.isValid());
        EXPECT_FALSE(error.isEmpty());
    }
    // A dictionary is expected where the mirror reads one.
    EXPECT_TRUE(QGPackedValueCoding::decodeMap(QGPackedValueCoding::encode(QVariantList{1, 2}), &error).isEmpty());
}

// Collects what the shared notification center sends. The center outlives each test, while gtest
// builds a new fixture for each one, so every test installs its own sender and begins with an
// empty list.
class EngineEventsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The list is filled without a lock. The writer test further down passes true as a second
        // argument, gets its calls on another thread, and needs a mutex for that reason.
        events().setBatchSender([this](const QVariantList &entries) { batches.append(entries); });
    }
    static QGEngineServerNotificationCenter &events() { return QGEngineServerNotificationCenter::sharedServerNotificationCenter(); }
    // Returns once at least count batches have arrived. A test that allows no more than that has
    // to check the size itself afterwards.
    bool waitForBatches(int count) { return testwait::waitFor([&] { return batches.size() >= count; }, 3000); }

    QList<QVariantList> batches;
};

TEST_F(EngineEventsTest, EntriesOfOneDocumentMergeByPriority)
{
    using C = QGEngineServerNotificationCenter;
    // All cases share this one document, and with it one resource ID, which is what makes their
    // entries candidates for merging.
    const QGDocProxyPtr doc = engineDocument(QStringLiteral("document:a"), QStringLiteral("first"));
    // Renames the document and hands it to the packer in one expression. Elements of a braced list
    // are evaluated from left to right, so each entry holds the title set just before it: a1, then
    // a2, then a3.
    const auto as = [&doc](const QString &title) {
        doc->representedObject()->setTitleWithString(title);
        return doc.data();
    };
    struct Case {
        const char *name;
        // A function and not a finished list, so a case packs its entries only when the loop
        // reaches it.
        std::function<QList<QVariantMap>()> entries;
        QString selector;
        QString title;
    };
    // Kind and state are decided separately. The title comes from the newest entry in each case.
    // The selector follows priority: a later change does not displace an addition or a removal, a
    // later removal replaces a change, a later addition replaces a removal, and of two changes the
    // later one wins. So removed d1, added d2, changed d3 leaves as an addition titled d3.
    const QList<Case> cases = {
        {"added then changed twice: one addition with the last state",
         [&] {
             return QList<QVariantMap>{C::packDocumentProxyAddedNotification(as("a1")), C::packProxyPropertiesChangedNotification(as("a2")),
                                       C::packRepresentedObjectChangedNotification(as("a3"))};
         },
         QStringLiteral("documentProxyAdded:"), QStringLiteral("a3")},
        {"changed then removed: one removal",
         [&] {
             return QList<QVariantMap>{C::packProxyPropertiesChangedNotification(as("b1")), C::packDocumentProxyRemovedNotification(as("b2"))};
         },
         QStringLiteral("documentProxyRemoved:"), QStringLiteral("b2")},
        {"removed then changed: still a removal, with the newest state",
         [&] {
             return QList<QVariantMap>{C::packDocumentProxyRemovedNotification(as("c1")), C::packRepresentedObjectChangedNotification(as("c2"))};
         },
         QStringLiteral("documentProxyRemoved:"), QStringLiteral("c2")},
        // Removed and added again within one batch: the document is there.
        {"removed then added: an addition",
         [&] {
             return QList<QVariantMap>{C::packDocumentProxyRemovedNotification(as("d1")), C::packDocumentProxyAddedNotification(as("d2")),
                                       C::packProxyPropertiesChangedNotification(as("d3"))};
         },
         QStringLiteral("documentProxyAdded:"), QStringLiteral("d3")},
        {"entry change then property change: the later kind wins",
         [&] {
             return QList<QVariantMap>{C::packRepresentedObjectChangedNotification(as("e1")), C::packProxyPropertiesChangedNotification(as("e2"))};
         },
         QStringLiteral("propertiesChangedForProxy:"), QStringLiteral("e2")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Without this the batch of the previous case would satisfy waitForBatches(1) at once and
        // be checked in place of the new one.
        batches.clear();
        // The entries are queued back to back without returning to the event loop, so they gather
        // in a single batch and can be merged.
        for (const QVariantMap &entry : c.entries())
            events().sendPackedNotification(entry);
        ASSERT_TRUE(waitForBatches(1));
        ASSERT_EQ(batches.size(), 1);
        ASSERT_EQ(batches.first().size(), 1);
        EXPECT_EQ(selectorOf(batches.first().first()), c.selector);
        EXPECT_EQ(titleIn(batches.first().first()), c.title);
    }
}

TEST_F(EngineEventsTest, OneBatchAfterATenthOfASecondPlainEntriesFirstAndNothingWhileIdle)
{
    using C = QGEngineServerNotificationCenter;
    // The center is shared by the whole process, so this also requires that nothing queued earlier
    // is still waiting.
    EXPECT_FALSE(events().sendingPackedNotifications());
    const QGDocProxyPtr upload = engineUpload(QStringLiteral("activity-1"), QStringLiteral("up"));
    const QGDocProxyPtr doc = engineDocument(QStringLiteral("document:b"), QStringLiteral("b"));

    // Started before the first entry is queued, so the time measured covers the whole wait of the
    // batch.
    QElapsedTimer clock;
    clock.start();
    events().sendPackedNotification(C::packActivityAddedNotification(upload.data()));
    // An entry that names no document is never merged. This true and the false sent further down
    // both arrive, although the second undoes the first.
    events().sendPackedNotification(C::packRefreshingDocumentListStatusChangedNotification(true));
    events().sendPackedNotification(C::packProxyPropertiesChangedNotification(doc.data()));
    // Known by its activity until it has a resource identifier; then an entry of its own.
    upload->representedObject()->setResourceID(QStringLiteral("document:up"));
    events().sendPackedNotification(C::packRefreshingDocumentListStatusChangedNotification(false));
    EXPECT_TRUE(events().sendingPackedNotifications());
    ASSERT_TRUE(waitForBatches(1));
    // The batch gathers for a tenth of a second; 90 leaves room for a timer that fires slightly
    // early.
    EXPECT_GE(clock.elapsed(), 90);
    const QVariantList batch = batches.first();
    // Queued as activity, true, property change, false; expected as true, false, activity,
    // property change. The plain entries move ahead, and within each group the order of queueing
    // stays.
    ASSERT_EQ(batch.size(), 4);
    // Both BOOL changes, in their order, before the document entries.
    EXPECT_EQ(selectorOf(batch.at(0)), QStringLiteral("refreshingDocumentListStatusChanged:"));
    EXPECT_EQ(batch.at(0).toMap().value(QStringLiteral("param1")), true);
    EXPECT_EQ(batch.at(1).toMap().value(QStringLiteral("param1")), false);
    EXPECT_EQ(selectorOf(batch.at(2)), QStringLiteral("activityAdded:"));
    EXPECT_EQ(selectorOf(batch.at(3)), QStringLiteral("propertiesChangedForProxy:"));
    // Once the batch has left, both the flag and the queue are back to idle, so the next entry has
    // to schedule a batch of its own.
    EXPECT_FALSE(events().sendingPackedNotifications());
    EXPECT_TRUE(events().queuedNotifications().isEmpty());

    // Idle: nothing more is sent, even past the time a batch waits to gather.
    ASSERT_TRUE(testwait::waitPast(2 * qRound(QGEngineNotificationSendTimeInterval * 1000)));
    EXPECT_EQ(batches.size(), 1);

    // An entry naming no document is dropped, but it scheduled a batch: an empty one.
    events().sendPackedNotification(C::packProxyPropertiesChangedNotification(engineDocument(QString(), QStringLiteral("nameless")).data()));
    ASSERT_TRUE(waitForBatches(2));
    EXPECT_TRUE(batches.at(1).isEmpty());
}

TEST(EngineBatchWriterTest, BatchesWrittenOffTheMainThreadLeaveInOrderWithTheEntriesAsTheyWereWhenTheyLeft)
{
    using C = QGEngineServerNotificationCenter;
    C &events = C::sharedServerNotificationCenter();
    // Guards messages and senders, which the sender fills on another thread while this one runs
    // on.
    std::mutex mutex;
    QList<QVariantList> messages;
    QSet<std::thread::id> senders;
    // The sender captures locals of this test by reference. It has to be replaced, and to have
    // finished, before they go out of scope; the setBatchSender(nullptr) call below sees to both.
    events.setBatchSender(
        [&](const QVariantList &entries) {
            std::lock_guard lock(mutex);
            messages.append(entries);
            senders.insert(std::this_thread::get_id());
        },
        true);

    // Two batches: the first larger than one message, its documents packed when it leaves.
    QList<QGDocProxyPtr> documents;
    // 600 documents with IDs padded to three digits, document:w000 to document:w599. Together with
    // the plain entry queued after them they make 601 entries.
    for (int i = 0; i < 600; ++i) {
        documents << engineDocument(QStringLiteral("document:w%1").arg(i, 3, 10, QLatin1Char('0')), QStringLiteral("old %1").arg(i));
        // Hands over the packing function and a raw pointer instead of a packed map, so the
        // packing waits until the batch leaves. The documents list holds the references that keep
        // those pointers valid.
        events.sendPackedNotification(C::entryPackedWhenSent(&C::packDocumentProxyAddedNotification, documents.last().data()));
    }
    // Queued last on purpose: it still has to be the first entry of the first message.
    events.sendPackedNotification(C::packRefreshingDocumentListStatusChangedNotification(false));
    // Sends at once instead of waiting for the gathering time, which fixes the moment at which the
    // documents are packed.
    events.sendPackedNotifications();
    // What is packed then is what leaves, whatever the documents become after.
    QList<QVariantMap> expected;
    for (const QGDocProxyPtr &document : std::as_const(documents))
        expected << document->packToDictionary();
    for (int i = 0; i < documents.size(); ++i) {
        // The entry is copied, renamed and switched in, not renamed in place, so whatever still
        // holds the old entry object keeps seeing the old title.
        GDataEntryDocBasePtr renamed = std::dynamic_pointer_cast<GDataEntryDocBase>(documents.at(i)->representedObject()->copy());
        renamed->setTitleWithString(QStringLiteral("new %1").arg(i));
        documents.at(i)->switchRepresentedObject(renamed);
    }
    // The first document again, now as "new 0". The earlier batch has already been handed over, so
    // this forms a second batch and cannot merge with the addition.
    events.sendPackedNotification(C::entryPackedWhenSent(&C::packProxyPropertiesChangedNotification, documents.first().data()));
    events.sendPackedNotifications();
    // A new sender takes over only once the old one has sent everything.
    events.setBatchSender(nullptr);

    std::lock_guard lock(mutex);
    EXPECT_FALSE(senders.contains(std::this_thread::get_id()));
    // The 601 entries fill three messages and the later change makes the fourth. This holds while
    // kMostEntriesPerBatch lies between 201 and 300: with 200 the first batch would need four
    // messages, with 301 only two.
    ASSERT_EQ(messages.size(), 4);
    EXPECT_EQ(messages.at(0).size(), C::kMostEntriesPerBatch);
    EXPECT_EQ(messages.at(2).size(), 601 - 2 * C::kMostEntriesPerBatch);
    EXPECT_EQ(selectorOf(messages.at(0).first()), QStringLiteral("refreshingDocumentListStatusChanged:"));
    // Keyed by resource ID, so the comparison does not depend on which message a document
    // travelled in.
    QHash<QString, QVariantMap> sent;
    for (int m = 0; m < 3; ++m) {
        for (const QVariant &entry : messages.at(m)) {
            const QVariantMap packed = entry.toMap().value(QStringLiteral("param1")).toMap();
            // The plain entry carries a bool in param1, which converts to an empty map and is
            // skipped.
            if (!packed.isEmpty())
                sent.insert(packed.value(QStringLiteral("resourceID")).toString(), packed);
        }
    }
    ASSERT_EQ(sent.size(), documents.size());
    // Compares whole dictionaries with those packed before the renaming. A title starting with
    // "new" in the first batch would show that packing happened too late.
    for (const QVariantMap &packed : std::as_const(expected))
        EXPECT_EQ(sent.value(packed.value(QStringLiteral("resourceID")).toString()), packed);
    ASSERT_EQ(messages.at(3).size(), 1);
    EXPECT_EQ(selectorOf(messages.at(3).first()), QStringLiteral("propertiesChangedForProxy:"));
    EXPECT_EQ(titleIn(messages.at(3).first()), QStringLiteral("new 0"));
}

// ---------------------------------------------------------------- the mirror's handlers

namespace {

// Writes additions and removals into one list, marked + and -, so a test sees their order as well
// as their number.
class RecordingQueueDelegate : public QGRequestQueueDelegate {
public:
    void addedRequestWithIdentifier(const QString &identifier) override { calls << QStringLiteral("+") + identifier; }
    void removedRequestWithIdentifier(const QString &identifier) override { calls << QStringLiteral("-") + identifier; }
    QStringList calls;
};

} // namespace

// Feeds entries straight into the client controller and then looks at the shared data layer, which
// plays the mirror while the remote flag is set.
class MirrorDispatchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QGDataLayer::setIsRemoteDataLayer(true);
        // Signing in is repeated for each test because the authentication manager is shared and
        // one test clears its password.
        signIn();
    }
    // The flag is static and would otherwise carry over into tests that use the data layer in the
    // engine's role.
    void TearDown() override { QGDataLayer::setIsRemoteDataLayer(false); }

    static void signIn()
    {
        QGAuthenticationManager *authentication = QGAuthenticationManager::sharedAuthenticationManager();
        authentication->setUsername(QStringLiteral("alice@cordwyn.test"));
        authentication->setPassword(QStringLiteral("secret"));
    }
    static QGDataLayer &mirror() { return QGDataLayer::sharedDataLayer(); }
    static QGEngineClientConnectionController &client() { return QGEngineClientConnectionController::sharedClientConnectionController(); }
    static void run(const QList<QVariantMap> &entries)
    {
        QVariantList list;
        for (const QVariantMap &entry : entries)
            list << entry;
        // Calls the handler directly, so the entries take effect in the given order, unmerged and
        // without the gathering delay. When run returns, the mirror can be checked.
        client().handleServerNotifications(list);
    }
};

TEST_F(MirrorDispatchTest, AnAdditionOfAKnownDocumentKeepsItsObjectAndTakesTheNewState)
{
    using C = QGEngineServerNotificationCenter;
    const QGDocProxyPtr engine = engineDocument(QStringLiteral("document:k"), QStringLiteral("Before"));
    run({C::packDocumentProxyAddedNotification(engine.data())});
    const QGDocProxyPtr mirrored = mirror().docProxyWithResourceID(QStringLiteral("document:k"));
    ASSERT_NE(mirrored, nullptr);
    EXPECT_EQ(mirror().proxyWithSelfLink(kFeeds + QStringLiteral("document:k")), mirrored);

    // Only the engine's document changes here. The mirrored proxy was unpacked from a dictionary
    // and learns of the new title, status and properties through the next entry.
    engine->representedObject()->setTitleWithString(QStringLiteral("After"));
    engine->setTransferStatus(QGDataEntryDocBaseProxy::Downloading);
    engine->setPersistentProperties(QGPropertyDictionaryPtr::create(QVariantMap{{QStringLiteral("syncOption"), 2}}));
    run({C::packDocumentProxyAddedNotification(engine.data())});
    // The proxy must be the same object, not merely an equal one: a pointer taken before the
    // second addition stays the current one and shows the new state.
    EXPECT_EQ(mirror().docProxyWithResourceID(QStringLiteral("document:k")), mirrored);
    EXPECT_EQ(mirrored->representedObject()->title(), QStringLiteral("After"));
    EXPECT_EQ(mirrored->transferStatus(), int(QGDataEntryDocBaseProxy::Downloading));
    EXPECT_EQ(mirrored->persistentPropertyForKey(QStringLiteral("syncOption")).toInt(), 2);
    // No entry speaks of the transfer queue. The Downloading status that came with the document is
    // enough to put it among the running transfers.
    EXPECT_TRUE(mirror().isInRunningInTransfersQueue(mirrored));
    EXPECT_EQ(mirror().proxyWithSelfLink(kFeeds + QStringLiteral("document:k")), mirrored);

    run({C::packDocumentProxyRemovedNotification(engine.data())});
    EXPECT_EQ(mirror().docProxyWithResourceID(QStringLiteral("document:k")), nullptr);
    // The test's own reference keeps the proxy alive after its removal, so it can still be asked
    // for in the queue. A removal has to clear the resource ID lookup, this queue and the self
    // link lookup alike.
    EXPECT_FALSE(mirror().isInRunningInTransfersQueue(mirrored));
    EXPECT_EQ(mirror().proxyWithSelfLink(kFeeds + QStringLiteral("document:k")), nullptr);
}

TEST_F(MirrorDispatchTest, OnlyTheKnownHandlersRunAndTheRestOfTheBatchGoesOn)
{
    using C = QGEngineServerNotificationCenter;
    const QGDocProxyPtr engine = engineDocument(QStringLiteral("document:n"), QStringLiteral("Named"));
    QVariantList batch;
    // deleteLater is a genuine slot of every QObject, so a dispatch that called any method by its
    // name would run it. The one good entry stands between unusable ones, which shows that those
    // neither run nor end the batch.
    batch << QVariantMap{{QStringLiteral("selector"), QStringLiteral("deleteLater")}} << QStringLiteral("not an entry")
          << QVariantMap{{QStringLiteral("selector"), QStringLiteral("dealloc")}, {QStringLiteral("param1"), 1}}
          << C::packDocumentProxyAddedNotification(engine.data()) << C::packedEntry(QStringLiteral(""));
    client().handleServerNotifications(batch);
    EXPECT_NE(mirror().docProxyWithResourceID(QStringLiteral("document:n")), nullptr);
    // An entry without a usable packed document changes nothing.
    run({C::packedEntry(QStringLiteral("documentProxyAdded:"), QStringLiteral("garbage")),
         C::packedEntry(QStringLiteral("documentProxyRemoved:"), QVariantMap{{QStringLiteral("representedObject"), QByteArray("<oops")}})});
    // Still only document:n: a string in place of the dictionary and a document with broken XML
    // have added and removed nothing.
    EXPECT_EQ(mirror().docProxiesDictionary().size(), 1);
}

TEST_F(MirrorDispatchTest, SignedOutOnlyTheIndicatorsChange)
{
    using C = QGEngineServerNotificationCenter;
    // Clearing the password alone is enough to count as signed out; the user name stays.
    QGAuthenticationManager::sharedAuthenticationManager()->setPassword(QString());
    RecordingQueueDelegate panel;
    QGRequestsQueue::setRequestQueueDelegate(&panel);
    // One document entry and three indicator entries in a single batch. The first is ignored and
    // the others take effect, so the sign-in check applies to each entry and not to the batch.
    run({C::packDocumentProxyAddedNotification(engineDocument(QStringLiteral("document:x"), QStringLiteral("X")).data()),
         C::packRefreshingDocumentListStatusChangedNotification(true), C::packEmptyingTrashStatusChangedNotification(true),
         C::packedEntry(QStringLiteral("requestAddedWithIdentifier:"), QStringLiteral("renameRequest"))});
    EXPECT_TRUE(mirror().docProxiesDictionary().isEmpty());
    EXPECT_TRUE(mirror().refreshingDocList());
    EXPECT_TRUE(mirror().processingDescriptions().contains(QStringLiteral("Updating documents list")));
    EXPECT_TRUE(mirror().processingDescriptions().contains(QStringLiteral("Emptying Trash")));
    // Compares the whole list, so a second call to the delegate would fail the test too.
    EXPECT_EQ(panel.calls, QStringList{QStringLiteral("+renameRequest")});

    run({C::packRefreshingDocumentListStatusChangedNotification(false), C::packEmptyingTrashStatusChangedNotification(false),
         C::packedEntry(QStringLiteral("requestRemovedWithIdentifier:"), QStringLiteral("renameRequest"))});
    EXPECT_FALSE(mirror().refreshingDocList());
    EXPECT_TRUE(mirror().processingDescriptions().isEmpty());
    EXPECT_EQ(panel.calls.last(), QStringLiteral("-renameRequest"));
    // The delegate is a local object of this test, so the queue must let go of it before it is
    // destroyed.
    QGRequestsQueue::setRequestQueueDelegate(nullptr);
}

TEST_F(MirrorDispatchTest, UploadsAreMirroredByActivityUntilTheyEnd)
{
    using C = QGEngineServerNotificationCenter;
    const QGDocProxyPtr first = engineUpload(QStringLiteral("activity-1"), QStringLiteral("one.txt"));
    const QGDocProxyPtr second = engineUpload(QStringLiteral("activity-2"), QStringLiteral("two.txt"));
    // Set before packing, so the status travels with the addition and places the mirrored upload
    // in the transfer queue.
    first->setTransferStatus(QGDataEntryDocBaseProxy::QueuedForUpload);
    run({C::packActivityAddedNotification(first.data()), C::packActivityAddedNotification(second.data()),
         C::packActivityAddedNotification(first.data())});
    // Three additions but two activities: the repeated activity-1 finds the existing one and is
    // not listed twice.
    ASSERT_EQ(mirror().activitiesArray().size(), 2);
    const QGDocProxyPtr mirrored = mirror().activitiesDictionary().value(QStringLiteral("activity-1"));
    ASSERT_NE(mirrored, nullptr);
    EXPECT_TRUE(mirror().isInTransfersQueue(mirrored));
    // An upload is listed among the documents, at the front, although it has no resource ID.
    EXPECT_EQ(mirror().docProxiesArray().first(), mirrored);

    first->setTransferStatus(QGDataEntryDocBaseProxy::Uploading);
    first->setTransferProgress(0.5);
    // With no resource ID to go by, the change finds its upload through the activity ID. The
    // status moves from queued to uploading, and the upload moves into the running transfers with
    // it.
    run({C::packProxyPropertiesChangedNotification(first.data())});
    EXPECT_EQ(mirrored->transferStatus(), int(QGDataEntryDocBaseProxy::Uploading));
    EXPECT_DOUBLE_EQ(mirrored->transferProgress(), 0.5);
    EXPECT_TRUE(mirror().isInRunningInTransfersQueue(mirrored));

    run({C::packActivityRemovedNotification(first.data())});
    EXPECT_EQ(mirror().activitiesArray().size(), 1);
    EXPECT_FALSE(mirror().isInRunningInTransfersQueue(mirrored));
    // The list form removes by ID alone. The unknown activity-9 is passed over and does not keep
    // activity-2 from being removed.
    run({C::packActivitiesRemovedNotification({QStringLiteral("activity-2"), QStringLiteral("activity-9")})});
    EXPECT_TRUE(mirror().activitiesArray().isEmpty());
    EXPECT_TRUE(mirror().activitiesDictionary().isEmpty());
}

TEST_F(MirrorDispatchTest, AFailedAuthenticationIsAnnouncedByTheClient)
{
    // Filled from the notification itself, so the check below tests who posted it and not just
    // that it was posted.
    QObject *announcedBy = nullptr;
    QObject owner;
    NotificationCenter::defaultCenter().addObserver(&owner, QGDataLayerAuthenticationFailedNotification, nullptr,
                                                    [&](const Notification &n) { announcedBy = n.object; });
    run({QGEngineServerNotificationCenter::packedEntry(QStringLiteral("authenticationFailed"))});
    EXPECT_EQ(announcedBy, &client());
}

// ---------------------------------------------------------------- the engine's answers

TEST(EngineServerAnswersTest, AnUploadTheEngineRefusesAnswersTheRefusalAndUnknownDocumentsAreLeftAlone)
{
    QGSyncEngine::install();
    QGDataLayer::setAccountNameSource([] { return QStringLiteral("alice@cordwyn.test"); });
    // This is what makes the engine refuse the uploads below. The source is static, so it is taken
    // away again at the end of the test.
    QGDataLayer::setNetworkCommunicationAllowedSource([] { return false; });
    QGEngineServerConnectionController engine;
    // Offline: both upload commands answer why, the single one included.
    const QCError single = engine.uploadFileAtPath(QStringLiteral("/nowhere/notes.txt"), false, QUrl());
    const QCError several = engine.uploadFilesAtPaths({QStringLiteral("/nowhere/notes.txt")}, false, QUrl());
    for (const QCError &error : {single, several}) {
        // The path names no existing file, yet the answer is a network error: being offline
        // decides before the file matters. Both commands must give the same domain and code.
        EXPECT_EQ(error.domain(), NSURLErrorDomain);
        EXPECT_EQ(error.code(), -1005);
    }
    // Names of nothing: no document is made up, nothing answers yes.
    EXPECT_FALSE(engine.shouldSyncDocumentWithResourceID(QStringLiteral("document:none")));
    EXPECT_FALSE(engine.shouldSyncDocumentWithResourceID(QString()));
    // The network is still disallowed, yet an unknown destination folder gives a null error and
    // not the refusal above.
    EXPECT_TRUE(engine.uploadFilesAtPathsDestinationFolderResourceID({QStringLiteral("/nowhere/a.txt")}, QStringLiteral("folder:none"), false)
                    .isNull());
    // These two commands return nothing to check, so the empty dictionary below has to show that
    // neither made up a document or a folder for the unknown IDs.
    engine.deleteDocumentWithResourceIDMoveToTrash(QStringLiteral("document:none"), true);
    engine.addDocumentsWithResourceIDs({QStringLiteral("document:none")}, QStringLiteral("folder:none"));
    EXPECT_TRUE(QGDataLayer::sharedDataLayer().docProxiesDictionary().isEmpty());
    QGDataLayer::setNetworkCommunicationAllowedSource(nullptr);
}
