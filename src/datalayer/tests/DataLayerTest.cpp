// The data layer's own services: the upload table and MIME types, the
// transfer lists shown to the user, processing descriptions, action items,
// modes, paths and the registered defaults.
#include "FakeRequestService.h"

#include "dataapi/GDataEntryFileDoc.h"
#include "dataapi/GDataEntryFolderDoc.h"
#include "dataapi/GDataEntryPDFDoc.h"
#include "dataapi/GDataEntryPresentationDoc.h"
#include "dataapi/GDataEntrySpreadsheetDoc.h"
#include "foundation/QCMimeType.h"
#include "datalayer/QGActionItem.h"
#include "datalayer/QGDataEntryDocBaseProxy.h"
#include "datalayer/QGDataLayer.h"
#include "datalayer/QGEngineDefaults.h"
#include "datalayer/QGEngineServerCommands.h"
#include "datalayer/QGEngineSyncManager.h"
#include "RecordingSyncManager.h"
#include "platform/UserDefaults.h"
#include "platform/tests/EventLoopWait.h"

#include <QCoreApplication>

#include <functional>

#include <gtest/gtest.h>

namespace {

// The tests share one instance through this helper, so whatever a call sets on it is what the next
// call and the connected lambdas see.
QGDataLayer &dataLayer()
{
    return QGDataLayer::sharedDataLayer();
}

// Builds a proxy that is in no list yet; the caller files it as a queued transfer, a running one
// or a plain document. Left out, the syncing date is an invalid QDateTime, so only tests that care
// about date order pass one.
QGDocProxyPtr makeTransfer(const QString &resourceID, const QDateTime &syncing = {})
{
    QGDocProxyPtr proxy = QGDataEntryDocBaseProxy::create();
    proxy->setResourceID(resourceID);
    proxy->switchRepresentedObject(makeDocument(resourceID));
    proxy->setSyncingUpdatedDate(syncing);
    return proxy;
}

// Each row passes an extension and the conversion flag to getMIMEType, which answers through its
// two out parameters, the MIME type and the kind of document entry.
TEST(DataLayerTest, UploadTableAndMIMETypes)
{
    struct Case {
        const char *extension;
        bool allowConversion;
        QString mimeType;
        QString kind;
    };
    // The rows pin the rules of the lookup. Case is ignored, so CSV answers like csv. With
    // conversion off, doc keeps its own MIME type but becomes a plain file. mp3 stays a file even
    // with conversion allowed. An unlisted extension is appended to "application/x-", so qqqzz
    // gives application/x-qqqzz and an empty one gives the bare prefix.
    const QList<Case> cases = {
        {"csv", true, QStringLiteral("text/csv"), GDataEntryStandardDoc::kind()},
        {"CSV", true, QStringLiteral("text/csv"), GDataEntryStandardDoc::kind()},
        {"doc", false, QStringLiteral("application/msword"), GDataEntryFileDoc::kind()},
        {"xlsx", true, QStringLiteral("application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"), GDataEntrySpreadsheetDoc::kind()},
        {"pps", true, QStringLiteral("application/vnd.ms-powerpoint"), GDataEntryPresentationDoc::kind()},
        {"pdf", true, QStringLiteral("application/pdf"), GDataEntryPDFDoc::kind()},
        {"mp3", true, QStringLiteral("audio/mpeg"), GDataEntryFileDoc::kind()},
        {"qqqzz", true, QStringLiteral("application/x-qqqzz"), GDataEntryFileDoc::kind()},
        {"", false, QStringLiteral("application/x-"), GDataEntryFileDoc::kind()},
    };
    for (const Case &c : cases) {
        // Names the extension in a failure message, since all rows share the same two
        // expectations.
        SCOPED_TRACE(c.extension);
        QString mimeType;
        QString kind;
        QGDataLayer::getMIMEType(&mimeType, &kind, QString::fromLatin1(c.extension), c.allowConversion);
        EXPECT_EQ(mimeType, c.mimeType);
        EXPECT_EQ(kind, c.kind);
    }
    // Even an extension outside the table is supported, in line with the fallback MIME type above.
    EXPECT_TRUE(QGDataLayer::supportsFileExtension(QStringLiteral("anything")));
    EXPECT_EQ(QGDataLayer::defaultExtensionForClass(GDataEntryStandardDoc::kind()), QStringLiteral("doc"));
    EXPECT_EQ(QGDataLayer::defaultExtensionForClass(GDataEntrySpreadsheetDoc::kind()), QStringLiteral("xls"));
    // isNull is stricter than isEmpty: folders and plain files must answer a null string, not
    // merely one without characters.
    EXPECT_TRUE(QGDataLayer::defaultExtensionForClass(GDataEntryFolderDoc::kind()).isNull());
    EXPECT_TRUE(QGDataLayer::defaultExtensionForClass(GDataEntryFileDoc::kind()).isNull());
}

// The list is capped at 50 with running transfers counted in. With 3 running and 60 queued, 47
// places are left for the queue, which fill from the newest date downwards.
TEST(DataLayerTest, TransfersQueue50ShowsRunningFirstThenTheNewestQueued)
{
    // A fixed start with one second between queued transfers gives each its own date, so newest
    // first has exactly one right answer.
    const QDateTime base(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC);
    QList<QGDocProxyPtr> running;
    for (int i = 0; i < 3; ++i) {
        // Running transfers get no syncing date, so their place at the front cannot come from a
        // date.
        running << makeTransfer(QStringLiteral("document:r%1").arg(i));
        dataLayer().addToRunningTransfersQueue(running.last());
    }
    for (int i = 0; i < 60; ++i)
        dataLayer().addToTransfersQueue(makeTransfer(QStringLiteral("document:q%1").arg(i), base.addSecs(i)));
    const QList<QGDocProxyPtr> shown = dataLayer().transfersQueue50();
    ASSERT_EQ(shown.size(), 50);
    EXPECT_EQ(shown.mid(0, 3), running);
    EXPECT_EQ(shown.at(3)->resourceID(), QStringLiteral("document:q59"));
    // Index 49 lies 46 places after q59 at index 3, and 59 - 46 = 13. The 13 oldest, q12 down to
    // q0, are cut off.
    EXPECT_EQ(shown.last()->resourceID(), QStringLiteral("document:q13"));

    // Clearing must empty the running list too: were the 3 running transfers kept, the count after
    // the next ten would be 13. Ten also shows that a short queue is returned whole, even without
    // dates.
    dataLayer().clearTransfersQueue();
    for (int i = 0; i < 10; ++i)
        dataLayer().addToTransfersQueue(makeTransfer(QStringLiteral("document:s%1").arg(i)));
    EXPECT_EQ(dataLayer().transfersQueue50().size(), 10);
}

// Makes 200 changes in a row, 100 additions and 100 removals, and expects them to share a single
// delayed notice.
TEST(DataLayerTest, ABurstOfTransferChangesSendsOneNotice)
{
    QObject context; // the connections end with the test
    constexpr int noticeDelayMs = 20;
    // The setter takes seconds, so 20 ms becomes 0.02. The divisor has to be 1000.0, because
    // integer division would give 0.
    dataLayer().setTransfersQueueNoticeDelay(noticeDelayMs / 1000.0);
    int notices = 0;
    QObject::connect(&dataLayer(), &QGDataLayer::transfersQueue50Changed, &context, [&] { ++notices; });
    QList<QGDocProxyPtr> transfers;
    for (int i = 0; i < 100; ++i) {
        transfers << makeTransfer(QStringLiteral("document:%1").arg(i));
        dataLayer().addToTransfersQueue(transfers.last());
    }
    for (const QGDocProxyPtr &transfer : transfers)
        dataLayer().removeFromTransfersQueue(transfer);
    // Checked before any waiting, so a notice sent directly from an addition or removal would show
    // up here.
    EXPECT_EQ(notices, 0);
    // Waits for the first notice with a generous limit, then past one more delay, so that both a
    // missing notice and a repeated one fail.
    ASSERT_TRUE(testwait::waitFor([&] { return notices >= 1; }, 5000));
    ASSERT_TRUE(testwait::waitPast(noticeDelayMs));  // no second notice after another delay
    EXPECT_EQ(notices, 1);
}

// An upload that has only an activity identifier must still be found and removed, so an empty
// resource identifier cannot serve as the key.
TEST(DataLayerTest, TransfersWithoutResourceIdentifierAreFoundByIdentity)
{
    QGDocProxyPtr upload = QGDataEntryDocBaseProxy::create();
    upload->setActivityID(QStringLiteral("activity-1"));
    dataLayer().addToTransfersQueue(upload);
    EXPECT_TRUE(dataLayer().isInTransfersQueue(upload));
    // This fresh proxy has no resource identifier either. Matching on identifiers alone would
    // treat the two empty ones as equal and report it as queued.
    EXPECT_FALSE(dataLayer().isInTransfersQueue(QGDataEntryDocBaseProxy::create()));
    dataLayer().removeFromTransfersQueue(upload);
    EXPECT_FALSE(dataLayer().isInTransfersQueue(upload));
}

TEST(DataLayerTest, ProcessingDescriptions)
{
    QObject context; // the connections end with the test
    QStringList order;
    // Records the keys in order of arrival, because the removal below is checked for the exact
    // sequence and not just for its contents.
    QObject::connect(&dataLayer(), &QGDataLayer::valueChanged, &context, [&order](const QString &key) { order << key; });
    EXPECT_EQ(dataLayer().processingStatus(), QString());
    EXPECT_FALSE(dataLayer().isProcessing());
    dataLayer().addProcessingDescription(QStringLiteral("Fetching"));
    // Adding the same text twice keeps one entry: the status names it once, and the final count is
    // 2 after three additions.
    dataLayer().addProcessingDescription(QStringLiteral("Fetching"));
    dataLayer().addProcessingDescription(QStringLiteral("Uploading"));
    EXPECT_EQ(dataLayer().processingStatus(), QStringLiteral("Fetching, Uploading"));
    EXPECT_TRUE(dataLayer().isProcessing());
    // Forgets the keys announced by the additions, so that only those of the removal are compared.
    order.clear();
    // Removing a text that is not listed leaves both descriptions in place but still announces the
    // three keys, the list first and the status built from it last.
    dataLayer().removeProcessingDescription(QStringLiteral("Absent"));
    EXPECT_EQ(order, (QStringList{QStringLiteral("processingDescriptions"), QStringLiteral("isProcessing"), QStringLiteral("processingStatus")}));
    EXPECT_EQ(dataLayer().processingDescriptions().size(), 2);
}

// A sync manager that announces its emptying of the trash, as the engine's does.
class TrashEmptyingSyncManager : public QObject, public QGEngineSyncManager {
    Q_OBJECT
public:
    // Starting with true gives a manager that is already emptying the trash when the data layer
    // gets it, with no signal sent for it.
    explicit TrashEmptyingSyncManager(bool emptying = false)
        : m_emptying(emptying)
    {
    }
    void start() override {}
    void stop() override {}
    void removeTransferForFile(const QGDocProxyPtr &) override {}
    QList<QGDocProxyPtr> activities() const override { return {}; }
    bool emptyingTrash() const override { return m_emptying; }
    // Stores the state before emitting, because a slot that reads emptyingTrash() during the
    // signal must see the new value. It emits on every call, even when the value stays the same.
    void setEmptying(bool emptying)
    {
        m_emptying = emptying;
        emit emptyingTrashChanged();
    }

signals:
    // The busy-state test depends on the data layer passing this signal on. Its body comes from
    // the moc file included at the end, which a Q_OBJECT class declared in a .cpp file needs.
    void emptyingTrashChanged();

private:
    bool m_emptying;
};

// The emptying text is added to the joined descriptions. With none present it must stand alone,
// not as ", Emptying Trash"; with "Fetching" present it follows after the separator.
TEST(DataLayerTest, EmptyingTheTrashShowsWithoutALeadingSeparator)
{
    QGDataLayer::setSyncManagerFactory([] { return std::make_unique<TrashEmptyingSyncManager>(true); });
    // Makes sure the manager exists before the status is read, since the emptying state comes from
    // it and not from an added description.
    ASSERT_TRUE(dataLayer().syncManager());
    EXPECT_EQ(dataLayer().processingStatus(), QStringLiteral("Emptying Trash"));
    dataLayer().addProcessingDescription(QStringLiteral("Fetching"));
    EXPECT_EQ(dataLayer().processingStatus(), QStringLiteral("Fetching, Emptying Trash"));
}

// Walks through trash and description changes and expects each step to send one busy notice and
// one status notice, with the getters already giving the new values when the signals arrive.
TEST(DataLayerTest, TheBusyStateAndItsTextAreAnnouncedWhenTheTrashStartsAndStopsEmptying)
{
    // The plain pointer is kept to drive the manager, while ownership passes to the unique_ptr the
    // factory returns. The factory may therefore run only once, or two owners would delete the
    // same object.
    auto *manager = new TrashEmptyingSyncManager;
    QGDataLayer::setSyncManagerFactory([manager] { return std::unique_ptr<QGEngineSyncManager>(manager); });
    ASSERT_EQ(dataLayer().syncManager(), manager);
    QObject context; // the connections end with the test
    QList<bool> busyNotices;
    QStringList statusNotices;
    // The slot stores what the getter answers at that moment, not just a count, so a signal sent
    // before the state changed would record the old value.
    QObject::connect(&dataLayer(), &QGDataLayer::isProcessingChanged, &context, [&] { busyNotices << dataLayer().isProcessing(); });
    QObject::connect(&dataLayer(), &QGDataLayer::processingStatusChanged, &context,
                     [&] { statusNotices << dataLayer().processingStatus(); });
    const QString fetching = QStringLiteral("Fetching");
    // The steps build on each other and their order matters. When the trash is empty, "Fetching"
    // is still listed, so the state stays busy and only the text changes; it turns idle once the
    // description goes too.
    struct Step {
        const char *what;
        std::function<void()> act;
        bool busy;
        QString status;
    } steps[] = {
        {"the trash starts emptying", [&] { manager->setEmptying(true); }, true, QStringLiteral("Emptying Trash")},
        {"a description joins", [&] { dataLayer().addProcessingDescription(fetching); }, true, QStringLiteral("Fetching, Emptying Trash")},
        {"the trash is empty", [&] { manager->setEmptying(false); }, true, fetching},
        {"the description goes", [&] { dataLayer().removeProcessingDescription(fetching); }, false, QString()},
        {"emptying alone again", [&] { manager->setEmptying(true); }, true, QStringLiteral("Emptying Trash")},
        {"and done", [&] { manager->setEmptying(false); }, false, QString()},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.what);
        busyNotices.clear();
        statusNotices.clear();
        step.act();
        // Comparing with a one-element list checks count and value together. A busy notice is
        // expected even where the state was already true, as when a description joins the
        // emptying.
        EXPECT_EQ(busyNotices, QList<bool>{step.busy});
        EXPECT_EQ(statusNotices, QStringList{step.status});
    }
}

// Additions wait for the delayed notice, but clearing announces itself before it returns, and a
// notice still pending from an earlier change must not follow it.
TEST(DataLayerTest, ClearingTheTransferListsAnnouncesTheFirstFiftyAtOnceAndOnce)
{
    QObject context; // the connections end with the test
    constexpr int noticeDelayMs = 20;
    dataLayer().setTransfersQueueNoticeDelay(noticeDelayMs / 1000.0);
    int notices = 0;
    // Starts at -1 so that "no notice yet" cannot be mistaken for a notice that found the list
    // empty, which records 0.
    qsizetype shownAtNotice = -1;
    QObject::connect(&dataLayer(), &QGDataLayer::transfersQueue50Changed, &context, [&] {
        ++notices;
        shownAtNotice = dataLayer().transfersQueue50().size();
    });
    for (int i = 0; i < 3; ++i)
        dataLayer().addToRunningTransfersQueue(makeTransfer(QStringLiteral("document:r%1").arg(i)));
    for (int i = 0; i < 5; ++i)
        dataLayer().addToTransfersQueue(makeTransfer(QStringLiteral("document:q%1").arg(i)));
    // Lets the notice for the 3 running and 5 queued transfers arrive first, giving 8 shown, so
    // that the next addition starts a delay of its own.
    ASSERT_TRUE(testwait::waitFor([&] { return notices >= 1; }, 5000));
    EXPECT_EQ(shownAtNotice, 8);

    // One more change waits for its notice when the lists are cleared.
    dataLayer().addToTransfersQueue(makeTransfer(QStringLiteral("document:late")));
    // Reset after the late addition and right before the clearing, so the count of 1 below can
    // only come from clearTransfersQueue itself.
    notices = 0;
    dataLayer().clearTransfersQueue();
    EXPECT_EQ(notices, 1);
    EXPECT_EQ(shownAtNotice, 0);
    ASSERT_TRUE(testwait::waitPast(noticeDelayMs)); // the pending notice had nothing left to tell
    EXPECT_EQ(notices, 1);
}

// A minimal action item that only reports the document it stands for; two with the same identifier
// compete for one place.
class Item : public QGActionItem {
public:
    explicit Item(const QString &id) : m_id(id) {}
    QString representedResourceID() const override { return m_id; }

private:
    QString m_id;
};

// Items are kept under their document's identifier. The first registration holds the place, and a
// second for the same document changes nothing and sends no notice.
TEST(DataLayerTest, ActionItemsKeepTheFirstPerDocument)
{
    QObject context; // the connections end with the test
    Item first(QStringLiteral("document:a"));
    Item second(QStringLiteral("document:a"));
    int notices = 0;
    QObject::connect(&dataLayer(), &QGDataLayer::actionItemsDictionaryChanged, &context, [&] { ++notices; });
    dataLayer().registerActionItem(&first);
    dataLayer().registerActionItem(&second);
    EXPECT_EQ(dataLayer().allActionItems(), (QList<QGActionItem *>{&first}));
    EXPECT_EQ(notices, 1);
    // Deregistering goes by the document, not by the object: passing the second item removes the
    // entry that held the first.
    dataLayer().deregisterActionItem(&second);
    EXPECT_TRUE(dataLayer().allActionItems().isEmpty());
    // The entry is already gone, so this call announces nothing. The total of 2 is one notice for
    // the first registration and one for the removal.
    dataLayer().deregisterActionItem(&first);
    EXPECT_EQ(notices, 2);
}

TEST(DataLayerTest, RemoteModeHasNoSyncManagerAndListsMirroredActivitiesFirst)
{
    // The factory could supply a manager, so the null answer below is due to the remote mode and
    // not to a missing factory.
    QGDataLayer::setSyncManagerFactory([] { return std::make_unique<TrashEmptyingSyncManager>(true); });
    QGDataLayer::setIsRemoteDataLayer(true);
    EXPECT_EQ(dataLayer().syncManager(), nullptr);
    const QGDocProxyPtr activity = QGDataEntryDocBaseProxy::create();
    // The activity has no resource identifier and is handed over as a list of its own;
    // docProxiesArray puts that list ahead of the filed documents.
    dataLayer().setActivitiesArray({activity});
    dataLayer().addDocProxy(makeTransfer(QStringLiteral("document:a")));
    const QList<QGDocProxyPtr> all = dataLayer().docProxiesArray();
    ASSERT_EQ(all.size(), 2);
    EXPECT_EQ(all.first(), activity);
}

// Tells the library check apart from the transfer-list check.
class VerifyingSyncManager : public RecordingSyncManager {
public:
    void verify() override { calls << QStringLiteral("verifyLibrary"); }
};

// Follows one manager through local, remote and local again. Going remote stops it and empties the
// documents, the property store and the save timer; coming back restarts the same manager and
// loads the documents from disk.
TEST(DataLayerTest, SwitchingToRemoteHandsTheDocumentsOverAndBackToLocalTakesThemUpAgain)
{
    UserDefaults::standard().registerDefaults({{QGShouldFetchAccountInfo, true}});
    QGDataLayer::setAccountNameSource([] { return QStringLiteral("user@example.com"); });
    // The factory wraps this one pointer, so a second run would create a second owner.
    // managersMade guards against that and shows that the manager is kept through the remote phase
    // and taken up again.
    auto *manager = new VerifyingSyncManager;
    int managersMade = 0;
    QGDataLayer::setSyncManagerFactory([manager, &managersMade] {
        ++managersMade;
        return std::unique_ptr<QGEngineSyncManager>(manager);
    });
    // Before the data layer is used the mode is a bare setting.
    QGDataLayer::setIsRemoteDataLayer(true);
    // Switching back and forth before first use must not create a manager, which is why the count
    // is still 0.
    QGDataLayer::setIsRemoteDataLayer(false);
    EXPECT_EQ(managersMade, 0);

    const auto service = std::make_shared<FakeRequestService>();
    dataLayer().setRequestService(service);
    dataLayer().startSyncManager();
    const QGDocProxyPtr proxy = addDocumentProxy(makeDocument(QStringLiteral("document:a")));
    addDocumentProxy(makeFolder(QStringLiteral("folder:f")));
    // The value comes first and the key second. This 2 is the mark looked for after the reload.
    proxy->setPersistentProperty(2, QStringLiteral("syncOption"));
    // The switch empties the documents in memory, so the list has to be on disk for the return to
    // local mode to find both entries.
    ASSERT_TRUE(dataLayer().saveDocList(dataLayer().persistentDocListPath()));
    dataLayer().startPeristentPropertiesPeriodicallySaveTimer();
    // Drops the calls made by starting the manager, so the lists compared below hold only what the
    // switch causes.
    manager->calls.clear();
    QObject context; // the connection ends with the test
    QStringList changed;
    QObject::connect(&dataLayer(), &QGDataLayer::valueChanged, &context, [&changed](const QString &key) { changed << key; });

    QGDataLayer::setIsRemoteDataLayer(true);
    EXPECT_TRUE(QGDataLayer::isRemoteDataLayer());
    EXPECT_EQ(changed.count(QStringLiteral("syncManager")), 1);
    // Stopped, then its preparations cancelled by the clearing, both while still local.
    EXPECT_EQ(manager->calls, (QStringList{QStringLiteral("stop"), QStringLiteral("cancelPreparation")}));
    // The data layer answers null while remote although the manager still exists; its recorded
    // calls are read again below.
    EXPECT_EQ(dataLayer().syncManager(), nullptr);
    EXPECT_TRUE(dataLayer().docProxiesDictionary().isEmpty());
    EXPECT_FALSE(dataLayer().persistentPropertiesStore().isLoaded());
    EXPECT_FALSE(dataLayer().persistentPropertiesSaveTimerRunning());
    EXPECT_EQ(service->callsOfKind(QStringLiteral("metadata")).size(), 1);
    // The same mode again changes nothing.
    QGDataLayer::setIsRemoteDataLayer(true);
    // Still the two calls from the switch, stop and cancelPreparation: a repeated setting must
    // neither stop the manager again nor send another metadata request.
    EXPECT_EQ(manager->calls.size(), 2);
    EXPECT_EQ(service->callsOfKind(QStringLiteral("metadata")).size(), 1);

    manager->calls.clear();
    changed.clear();
    QGDataLayer::setIsRemoteDataLayer(false);
    EXPECT_FALSE(QGDataLayer::isRemoteDataLayer());
    EXPECT_EQ(changed.count(QStringLiteral("syncManager")), 1);
    // The manager is started before the library is verified, and the exact list also rules out a
    // second start.
    EXPECT_EQ(manager->calls, (QStringList{QStringLiteral("start"), QStringLiteral("verifyLibrary")}));
    EXPECT_EQ(managersMade, 1);
    EXPECT_TRUE(dataLayer().persistentPropertiesSaveTimerRunning());
    // The list loads in the background, so both conditions are awaited: loading has ended, and the
    // document and the folder are back.
    ASSERT_TRUE(testwait::waitFor([] { return !dataLayer().loadingPersistentDocumentList() && dataLayer().docProxiesDictionary().size() == 2; },
                                  20000));
    const QGDocProxyPtr loaded = dataLayer().docProxyWithResourceID(QStringLiteral("document:a"));
    ASSERT_TRUE(loaded);
    // The reload creates new proxies. The old one is still held by the test, so a different
    // pointer really means a different object.
    EXPECT_NE(loaded, proxy);
    // The store was unloaded by the switch, so the 2 had to be read back from what was saved.
    EXPECT_EQ(loaded->persistentPropertyForKey(QStringLiteral("syncOption")).toInt(), 2);
    EXPECT_TRUE(dataLayer().docProxyWithResourceID(QStringLiteral("folder:f")));
}

// In remote mode the data layer holds state copied from the helper. Once local, no helper is left
// to take it back, so a refresh flag, description, activity or document that stayed would never be
// cleared.
TEST(DataLayerTest, BackToLocalTheMirrorsStateGoesWithTheHelper)
{
    QGDataLayer::setAccountNameSource([] { return QStringLiteral("user@example.com"); });
    QGDataLayer::setSyncManagerFactory([] { return std::make_unique<VerifyingSyncManager>(); });
    dataLayer().setRequestService(std::make_shared<FakeRequestService>());
    QGDataLayer::setIsRemoteDataLayer(true);
    // What a helper stopped in the middle of a refresh and of emptying the trash left in the mirror.
    dataLayer().addDocProxy(makeTransfer(QStringLiteral("document:mirrored")));
    dataLayer().setActivitiesArray({QGDataEntryDocBaseProxy::create()});
    dataLayer().setRefreshingDocList(true);
    dataLayer().addProcessingDescription(QGDataLayer::updatingDocumentsListDescription());
    // Here the emptying text is an ordinary description. In local mode it follows the manager's
    // own state, so this copy has to go or it would linger in the status.
    dataLayer().addProcessingDescription(QGDataLayer::emptyingTrashDescription());

    QGDataLayer::setIsRemoteDataLayer(false);
    EXPECT_FALSE(dataLayer().refreshingDocList());
    EXPECT_TRUE(dataLayer().processingDescriptions().isEmpty()) << dataLayer().processingDescriptions().join(QLatin1Char(',')).toStdString();
    EXPECT_TRUE(dataLayer().activitiesArray().isEmpty());
    EXPECT_FALSE(dataLayer().docProxyWithResourceID(QStringLiteral("document:mirrored")));
}

// Stands in for the engine and records the deletions and retry questions as text, so a test can
// compare what was sent, and in which order, with one list.
class EngineCommands : public QGEngineServerCommands {
public:
    QStringList sent;
    bool docListFeedPostLinkAvailable() override { return true; }
    void removeTransferForDocumentWithResourceID(const QString &) override {}
    void removeTransferForDocumentWithActivityID(const QString &) override {}
    void deleteDocumentsWithResourceIDs(const QStringList &ids, bool trash) override
    {
        // The flag is printed as a number, so moving a and b to the trash reads "delete
        // [document:a,document:b] 1".
        sent << QStringLiteral("delete [%1] %2").arg(ids.join(QLatin1Char(','))).arg(trash);
    }
    bool isFailedFileUploadPendingRetry(const QString &activityID) override
    {
        // Recorded before answering, so a question that should not have been asked shows up in the
        // list. The answer is true for every identifier.
        sent << QStringLiteral("pending? ") + activityID;
        return true;
    }
    // Always fails, which lets the test check that the code -1009 reaches the caller.
    QCError uploadFilesAtPaths(const QStringList &, bool, const QUrl &) override { return QCError(NSURLErrorDomain, -1009); }
};

// Remote mode passes identifiers instead of proxies, so a proxy without the needed identifier has
// nothing to send.
TEST(DataLayerTest, InRemoteModeSyncOperationsGoToTheEngineByIdentifier)
{
    EngineCommands engine;
    QGDataLayer::setIsRemoteDataLayer(true);
    QGDataLayer::setServerProxySource([&engine] { return &engine; });
    const QGDocProxyPtr upload = QGDataEntryDocBaseProxy::create();
    const QGDocProxyPtr retried = QGDataEntryDocBaseProxy::create();
    retried->setActivityID(QStringLiteral("activity-1"));
    // The upload in the middle has no resource identifier and is left out; the other two go in a
    // single command, in their order.
    dataLayer().deleteFiles({makeTransfer(QStringLiteral("document:a")), upload, makeTransfer(QStringLiteral("document:b"))}, true);
    // Without an activity identifier the engine is not asked.
    EXPECT_FALSE(dataLayer().isFailedFileUploadPendingRetry(upload));
    // True is the engine's answer, while the false above was given without asking it, as the
    // single "pending?" entry below confirms.
    EXPECT_TRUE(dataLayer().isFailedFileUploadPendingRetry(retried));
    QCError error;
    // The engine returns its error as a value; the data layer turns it into a false result and
    // fills the caller's error.
    EXPECT_FALSE(dataLayer().uploadFilesAtPaths({QStringLiteral("/tmp/x")}, false, QUrl(), &error));
    EXPECT_EQ(error.code(), -1009);
    EXPECT_EQ(engine.sent, (QStringList{QStringLiteral("delete [document:a,document:b] 1"), QStringLiteral("pending? activity-1")}));
    // The source refers to the local engine object, so it is removed before that object goes out
    // of scope.
    QGDataLayer::setServerProxySource(nullptr);
}

// Clearing removes the saved file and the stored values but keeps the document, which gets a fresh
// entry in the store.
TEST(DataLayerTest, ClearingTheSyncedFilesStartsTheStoreAfresh)
{
    QGDataLayer::setAccountNameSource([] { return QStringLiteral("user@example.com"); });
    auto *manager = new RecordingSyncManager;
    QGDataLayer::setSyncManagerFactory([manager] { return std::unique_ptr<QGEngineSyncManager>(manager); });
    const QGDocProxyPtr proxy = makeTransfer(QStringLiteral("document:a"));
    dataLayer().addDocProxy(proxy);
    proxy->setPersistentProperty(2, QStringLiteral("syncOption"));
    // Writes the file first, so that its absence after the clearing means it was deleted and not
    // that it never existed.
    ASSERT_TRUE(dataLayer().savePersistentProperties(dataLayer().persistentPropertiesPath()));
    QObject context; // the connection ends with the test
    int policyNotices = 0;
    // Listens only for notices sent by the data layer itself.
    NotificationCenter::defaultCenter().addObserver(&context, QGDataLayerSyncPolicyOptionsChangedNotificationName, &dataLayer(),
                                                    [&](const Notification &) { ++policyNotices; });
    manager->calls.clear();
    dataLayer().clearSyncedFiles();
    EXPECT_FALSE(dataLayer().persistentPropertiesExist());
    // A missing value converts to 0, so the 2 set above is gone from the proxy as well as from the
    // file.
    EXPECT_EQ(proxy->persistentPropertyForKey(QStringLiteral("syncOption")).toInt(), 0);
    EXPECT_EQ(dataLayer().persistentPropertiesStore().resourceIDs(), QStringList{QStringLiteral("document:a")});
    // Preparations are cancelled before anything else. The removal is only checked for being
    // present, so its place among the later calls is left open.
    EXPECT_EQ(manager->calls.first(), QStringLiteral("cancelPreparation"));
    EXPECT_TRUE(manager->calls.contains(QStringLiteral("removeFromProvider document:a")));
    EXPECT_EQ(policyNotices, 1);
}

// Saves five documents with widely spread dates, two of them also carrying a value that cannot be
// written. Such a value may cost only its own key, never the rest of its document or the other
// documents.
TEST(DataLayerTest, EveryDocumentsStateIsSavedWhateverTheDatesAndOneBadValueCostsOnlyItself)
{
    QGDataLayer::setAccountNameSource([] { return QStringLiteral("user@example.com"); });
    const QDateTime dates[] = {
        QDateTime(QDate(1, 1, 1), QTime(0, 0), Qt::UTC),        // the distant past a format switch sets offline
        QDateTime(QDate(1900, 1, 1), QTime(0, 0), Qt::UTC),
        QDateTime(QDate(2026, 12, 14), QTime(9, 30, 0, 250), Qt::UTC),
        QDateTime(QDate(2100, 1, 1), QTime(0, 0), Qt::UTC),
        QDateTime(QDate(9999, 12, 31), QTime(23, 59, 59), Qt::UTC), // a server's "never"
    };
    QList<QGDocProxyPtr> proxies;
    // Document d0 gets dates[0] and so on up to d4, which lets the check after loading pair them
    // by index.
    for (int i = 0; i < int(std::size(dates)); ++i) {
        const QGDocProxyPtr proxy = makeTransfer(QStringLiteral("document:d%1").arg(i));
        dataLayer().addDocProxy(proxy);
        proxy->setSyncedUpdatedDate(dates[i]);
        proxy->setPersistentProperty(2, QStringLiteral("syncOption"));
        proxies.append(proxy);
    }
    // What no property list holds: a date past the year 9999 and text with a NUL.
    proxies[1]->setPersistentProperty(QDateTime(QDate(12000, 1, 1), QTime(0, 0), Qt::UTC), QStringLiteral("serverUpdatedDate"));
    proxies[2]->setPersistentProperty(QStringLiteral("a") + QChar(u'\0') + QStringLiteral("b"), QStringLiteral("title"));

    const QString path = dataLayer().persistentPropertiesPath();
    ASSERT_TRUE(dataLayer().savePersistentProperties(path));
    // Reads the file back into the store, so the checks below see what was written and not what
    // was still in memory.
    dataLayer().loadPersistentProperties(path);
    for (int i = 0; i < proxies.size(); ++i) {
        SCOPED_TRACE(i);
        const QGPropertyDictionaryPtr saved = dataLayer().persistentPropertiesStore().dictionaryForResourceID(proxies[i]->resourceID(), false);
        ASSERT_TRUE(saved);
        // The comparison includes milliseconds, so the 250 ms of document d2 must survive the trip
        // through the file.
        EXPECT_EQ(saved->value(QStringLiteral("syncedUpdatedDate")).toDateTime(), dates[i]);
        EXPECT_EQ(saved->value(QStringLiteral("syncOption")).toInt(), 2);
    }
    // Only the unwritable keys are missing: serverUpdatedDate from d1 and title from d2. The loop
    // has already found the other values of both documents intact.
    EXPECT_FALSE(dataLayer().persistentPropertiesStore().dictionaryForResourceID(QStringLiteral("document:d1"), false)->contains(QStringLiteral("serverUpdatedDate")));
    EXPECT_FALSE(dataLayer().persistentPropertiesStore().dictionaryForResourceID(QStringLiteral("document:d2"), false)->contains(QStringLiteral("title")));
}

// Both paths depend on the account name and stay empty without one, so nothing is placed in a
// folder that belongs to no account. Once a source is set they are available with no further step.
TEST(DataLayerTest, NoLibraryRootWithoutAnAccount)
{
    EXPECT_TRUE(dataLayer().syncRootPath().isEmpty());
    EXPECT_TRUE(dataLayer().persistentPropertiesPath().isEmpty());
    QGDataLayer::setAccountNameSource([] { return QStringLiteral("user@example.com"); });
    // Only the end of the path is compared, because the part before it depends on the machine and
    // user running the test.
    EXPECT_TRUE(dataLayer().syncRootPath().endsWith(QStringLiteral("/Quenlo/Cordwyn/user@example.com")));
    EXPECT_TRUE(dataLayer().persistentPropertiesPath().endsWith(QStringLiteral("/user@example.com/.cordwyn")));
}

TEST(DataLayerTest, RegisteredDefaultsAndTheModeAtStart)
{
    // A set value normally wins over a registered default, yet the limit must read 0 after the
    // registration.
    UserDefaults::standard().setValue(QGDocumentsCountLimit, 500);
    // The second argument asks for remote mode, but the helper stays local regardless. Below, the
    // main application follows it: false gives local, true gives remote.
    QGEngineDefaults::registerDefaults(QGEngineDefaults::DiskHelper, true);
    EXPECT_FALSE(QGDataLayer::isRemoteDataLayer());
    // The helper never sends the usage counters; the main application does.
    EXPECT_FALSE(UserDefaults::standard().boolForKey(QGSendPhoneHomeAnalytics));
    EXPECT_EQ(QGDataLayer::documentsCountLimit(), 0);
    EXPECT_TRUE(UserDefaults::standard().boolForKey(QGShouldFetchAccountInfo));
    EXPECT_FALSE(UserDefaults::standard().boolForKey(QGUsePrivateServer));
    EXPECT_TRUE(UserDefaults::standard().stringForKey(QGPrivateServerAddress).endsWith(QStringLiteral("/feeds/")));
    EXPECT_EQ(UserDefaults::standard().integerForKey(QGDocumentsFeedPageSize), 100);

    QGEngineDefaults::registerDefaults(QGEngineDefaults::MainApplication, false);
    EXPECT_FALSE(QGDataLayer::isRemoteDataLayer());
    // Registering again for another program replaces the earlier default, here from false to true.
    EXPECT_TRUE(UserDefaults::standard().boolForKey(QGSendPhoneHomeAnalytics));
    QGEngineDefaults::registerDefaults(QGEngineDefaults::MainApplication, true);
    EXPECT_TRUE(QGDataLayer::isRemoteDataLayer());
}

// Lists computed from other data have to announce themselves whenever their source changes, so
// each case names the keys that must arrive after one change.
TEST(DataLayerTest, DerivedListsAnnounceTheirChanges)
{
    QObject context; // the connections end with the test
    Item item(QStringLiteral("document:b"));
    QStringList keys;
    QObject::connect(&dataLayer(), &QGDataLayer::valueChanged, &context, [&keys](const QString &key) { keys << key; });
    int arrayNotices = 0;
    QObject::connect(&dataLayer(), &QGDataLayer::docProxiesArrayChanged, &context, [&] { ++arrayNotices; });
    // The cases run in order on the same data layer: the second drops the document the first one
    // added. Updating by hand changes no document and must still announce the array.
    const struct {
        const char *what;
        std::function<void()> change;
        QStringList expected;
    } cases[] = {
        {"a document added",
         [] { dataLayer().addDocProxy(makeTransfer(QStringLiteral("document:a"))); },
         {QStringLiteral("docProxiesDictionary"), QStringLiteral("docProxiesArray"), QStringLiteral("allFolders"),
          QStringLiteral("allFolderProxies"), QStringLiteral("allDeletedProxies")}},
        {"a document dropped",
         [] { dataLayer().removeDocProxyWithResourceID(QStringLiteral("document:a")); },
         {QStringLiteral("docProxiesArray"), QStringLiteral("allFolders"), QStringLiteral("allDeletedProxies")}},
        {"the mirrored activities", [] { dataLayer().setActivitiesArray({QGDataEntryDocBaseProxy::create()}); },
         {QStringLiteral("activitiesArray"), QStringLiteral("docProxiesArray")}},
        {"the list updated by hand", [] { dataLayer().updateDocumentList(); }, {QStringLiteral("docProxiesArray")}},
        {"an action item", [&item] { dataLayer().registerActionItem(&item); },
         {QStringLiteral("actionItemsDictionary"), QStringLiteral("allActionItems")}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        keys.clear();
        arrayNotices = 0;
        c.change();
        // Only the presence of the expected keys is checked, so further keys may arrive without
        // failing the case.
        for (const QString &key : c.expected)
            EXPECT_TRUE(keys.contains(key)) << key.toStdString();
        // The dedicated signal is held to an exact count: once where the array is among the
        // expected keys, and not at all for the action item, which does not touch the documents.
        EXPECT_EQ(arrayNotices, c.expected.contains(QStringLiteral("docProxiesArray")) ? 1 : 0);
    }
}

} // namespace

#include "DataLayerTest.moc"
