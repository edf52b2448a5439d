// The sync policies and their controller: which documents the library keeps,
// the per-document overrides (sync option, cancel mark, auto-sync latch), the
// size limit, the announcements of a change and the questions of remote mode.
#include "dataapi/GDataEntryStandardDoc.h"
#include "dataapi/GDataPerson.h"
#include "datalayer/QGDataEntryDocBaseProxy.h"
#include "datalayer/QGDataLayer.h"
#include "datalayer/QGEngineServerCommands.h"
#include "datalayer/QGEngineSyncManager.h"
#include "platform/Clock.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "syncengine/QGSyncPoliciesController.h"
#include "syncengine/QGSyncPolicyAll.h"
#include "syncengine/QGSyncPolicyLast.h"
#include "syncengine/QGSyncPolicyNone.h"
#include "syncengine/QGSyncPolicyOwned.h"
#include "syncengine/QGSyncPolicyStarred.h"
#include "syncengine/QGSyncPolicyTimeInterval.h"

#include <QObject>
#include <QSet>
#include <QStringList>
#include <QTimeZone>

#include <functional>
#include <memory>

#include <gtest/gtest.h>

namespace {

// The signed-in account of these tests. The "owned" policy compares authors' addresses with it,
// letter case included.
const QString kAccount = QStringLiteral("alice@example.com");
// A fixed moment, so that ages and window edges come out the same in each run. It is the default
// date of a NewDocument, and the time interval test also sets the clock to it.
const QDateTime kNow = QDateTime(QDate(2024, 3, 1), QTime(12, 0), QTimeZone::utc());

// A sync manager that runs a hook whenever it is told to drop the transfers
// it is preparing.
class CancelRecordingSyncManager : public QGEngineSyncManager {
public:
    // The hook must be callable: it is run without a check, and an empty std::function throws when
    // called. The other overrides do nothing, so no transfer is started by these tests.
    explicit CancelRecordingSyncManager(std::function<void()> onCancel) : m_onCancel(std::move(onCancel)) {}
    void start() override {}
    void stop() override {}
    void removeTransferForFile(const DocumentPtr &) override {}
    QList<DocumentPtr> activities() const override { return {}; }
    bool emptyingTrash() const override { return false; }
    void cancelFileTransferInitializationOperations() override { m_onCancel(); }

private:
    std::function<void()> m_onCancel;
};

// The engine as seen from the other program: answers from two sets and
// records every question.
class FakeEngineServer : public QGEngineServerCommands {
public:
    // The two kinds of question are answered from separate sets, so a test can give opposite
    // answers for one document and see which question was asked.
    QSet<QString> synced;
    QSet<QString> automaticallySynced;
    // The questions in the order they came, with the prefix "sync " or "auto " before the
    // identifier, as in "sync document:kept".
    QStringList questions;

    bool docListFeedPostLinkAvailable() override { return false; }
    void removeTransferForDocumentWithResourceID(const QString &) override {}
    void removeTransferForDocumentWithActivityID(const QString &) override {}
    bool shouldSyncDocumentWithResourceID(const QString &resourceID) override
    {
        questions << QStringLiteral("sync ") + resourceID;
        return synced.contains(resourceID);
    }
    bool shouldAutomaticallySyncDocumentWithResourceID(const QString &resourceID) override
    {
        questions << QStringLiteral("auto ") + resourceID;
        return automaticallySynced.contains(resourceID);
    }
};

// The fields of a document to be added. Each with... method returns a changed copy and leaves its
// object as it was, so calls can be chained on a temporary:
// NewDocument().withStarred().withHidden() is starred and hidden and has the defaults elsewhere.
struct NewDocument {
    // -1 stands for a size the server did not give, which is different from an empty document of 0
    // bytes.
    qint64 size = -1;
    QList<GDataPerson> authors;
    bool starred = false;
    bool hidden = false;
    bool deleted = false;
    QDateTime updated = kNow;

    NewDocument withSize(qint64 bytes) const { NewDocument s = *this; s.size = bytes; return s; }
    NewDocument withAuthors(const QList<GDataPerson> &people) const { NewDocument s = *this; s.authors = people; return s; }
    NewDocument withStarred() const { NewDocument s = *this; s.starred = true; return s; }
    NewDocument withHidden() const { NewDocument s = *this; s.hidden = true; return s; }
    NewDocument withDeleted() const { NewDocument s = *this; s.deleted = true; return s; }
    NewDocument withUpdated(const QDateTime &date) const { NewDocument s = *this; s.updated = date; return s; }
};

// Runs the real controller and policies against replaced surroundings: a fixed account, a manager
// that only reports cancellations, and a sorted list the test supplies. The members are public
// because the table of changes further down calls them through a SyncPoliciesTest reference, which
// protected access would not allow from the test's derived class.
class SyncPoliciesTest : public ::testing::Test {
public:
    void SetUp() override
    {
        QGDataLayer::setAccountNameSource([] { return kAccount; });
        // The manager the data layer gets from this factory counts the cancellations and notes in
        // `events` whether they came before or after the marks were cleared.
        QGDataLayer::setSyncManagerFactory([this] {
            return std::make_unique<CancelRecordingSyncManager>([this] {
                ++cancelCount;
                // Whether the documents still had their marks when the manager was told.
                bool marked = false;
                // One document that still has its latch or its cancel mark is enough to count as
                // "before reset". A test that relies on this must mark a document first, or the
                // event reads "after reset" in either case.
                for (const QGDocProxyPtr &proxy : QGDataLayer::sharedDataLayer().docProxiesDictionary())
                    marked = marked || proxy->autoSync() || proxy->syncCanceled();
                events << (marked ? QStringLiteral("cancel before reset") : QStringLiteral("cancel after reset"));
            });
        });
        // The member is read at each question, so a test can assign sortedDocuments at any time
        // and the next decision uses it.
        QGSyncPoliciesController::setSortedDocumentsSource([this] { return sortedDocuments; });
        NotificationCenter::defaultCenter().addObserver(&observerOwner, QGDataLayerSyncPolicyOptionsChangedNotificationName, nullptr,
                                                        [this](const Notification &note) {
                                                            ++notificationCount;
                                                            // Kept so that a test can check that the controller
                                                            // is the sender.
                                                            notificationObject = note.object;
                                                            events << QStringLiteral("posted");
                                                        });
        // What both programs do at launch.
        QGSyncPoliciesController::setDefaultSyncPolicy<QGSyncPolicyLast>();
    }

    QGSyncPoliciesController &controller() { return QGSyncPoliciesController::sharedSyncPoliciesController(); }

    // Answers the registered instance, the one the controller works with. The policies' static
    // syncPolicy() makes a new object instead, which the tests use to see what was stored.
    template <class Policy> std::shared_ptr<Policy> policy() { return QGSyncPoliciesController::syncPolicyWithClass<Policy>(); }

    // This is a full change of policy: it clears the marks of the documents, tells the manager to
    // cancel and posts one notification. Tests that count events have to allow for it or reset the
    // counters afterwards.
    template <class Policy> void makeCurrent() { controller().setCurrentSyncPolicy(policy<Policy>()); }

    // Makes the entry and its proxy and adds the proxy to the shared data layer. That last step
    // matters, because the cancel hook and the checks on cleared marks go through the data layer's
    // dictionary. The document does not enter sortedDocuments; tests of the keep-last policy put
    // it there themselves.
    QGDocProxyPtr addDocument(const QString &resourceID, const NewDocument &fields = {})
    {
        auto entry = GDataEntryStandardDoc::documentEntry();
        entry->setResourceID(resourceID);
        entry->setTitleWithString(resourceID);
        entry->setUpdatedDate(fields.updated);
        entry->setQuotaBytesUsed(fields.size);
        entry->setAuthors(fields.authors);
        entry->setIsStarred(fields.starred);
        entry->setIsHidden(fields.hidden);
        entry->setIsDeleted(fields.deleted);
        QGDocProxyPtr proxy = QGDataEntryDocBaseProxy::create();
        proxy->setResourceID(resourceID);
        proxy->setRepresentedObject(entry);
        QGDataLayer::sharedDataLayer().addDocProxy(proxy);
        return proxy;
    }

    // The full decision: cancel mark, sync option, latch, policy and size limit. It is no plain
    // query, since a yes from the policy latches the document and so affects later answers.
    bool shouldSync(const QGDocProxyPtr &proxy) { return controller().shouldSyncDocument(proxy.data()); }
    // The narrower decision, from the option and the policy alone. It ignores the size limit, the
    // cancel mark and the latch, so a test can tell a document the policy chooses now from one
    // that is only still kept.
    bool shouldAutomaticallySync(const QGDocProxyPtr &proxy) { return controller().shouldAutomaticallySyncDocument(proxy.data()); }

    // The documents the full decision keeps, by resource identifier, in the order given.
    QStringList syncedAmong(const QList<QGDocProxyPtr> &proxies)
    {
        // Asking has the side effect of shouldSync(): the documents the policy picks here are
        // latched afterwards.
        QStringList out;
        for (const QGDocProxyPtr &proxy : proxies) {
            if (shouldSync(proxy))
                out << proxy->resourceID();
        }
        return out;
    }

    // Newest first, as the keep-last policy expects it; the policy counts from the front.
    QList<QGDocProxyPtr> sortedDocuments;
    QObject observerOwner;
    int notificationCount = 0;
    QObject *notificationObject = nullptr;
    int cancelCount = 0;
    // The cancellations and notifications in one list, so that their order against each other can
    // be checked and not only their number.
    QStringList events;
};

TEST_F(SyncPoliciesTest, TheSixPoliciesAreRegisteredOnceWithTheirDefaults)
{
    QList<unsigned> tags;
    for (const auto &registered : QGSyncPoliciesController::registeredSyncPolicies())
        tags << registered->tag();
    // The policies come back in this fixed order, which is not the order of their tags.
    EXPECT_EQ(tags, (QList<unsigned>{1, 3, 5, 6, 2, 4}));

    // Each tag must lead to the policy that carries it.
    for (unsigned tag : {1u, 2u, 3u, 4u, 5u, 6u}) {
        SCOPED_TRACE(tag);
        ASSERT_TRUE(QGSyncPoliciesController::syncPolicyWithTag(tag));
        EXPECT_EQ(QGSyncPoliciesController::syncPolicyWithTag(tag)->tag(), tag);
    }
    // The base policy is never registered.
    EXPECT_FALSE(QGSyncPoliciesController::syncPolicyWithTag(0));
    EXPECT_FALSE(QGSyncPoliciesController::syncPolicyWithTag(7));

    // Registering again answers the instance filed first; the factory is not asked.
    const auto last = policy<QGSyncPolicyLast>();
    ASSERT_TRUE(last);
    EXPECT_EQ(QGSyncPoliciesController::registerSyncPolicy<QGSyncPolicyLast>(), last);
    // Counts the calls of the factory. Two registrations under one name must leave it at 1, and
    // both must return the same object.
    int made = 0;
    const auto factory = [&made] {
        ++made;
        return std::make_shared<QGSyncPolicy>();
    };
    const auto first = QGSyncPoliciesController::registerSyncPolicy(QStringLiteral("CustomPolicy"), factory);
    EXPECT_EQ(QGSyncPoliciesController::registerSyncPolicy(QStringLiteral("CustomPolicy"), factory), first);
    EXPECT_EQ(made, 1);
    EXPECT_EQ(QGSyncPoliciesController::syncPolicyWithClassName(QStringLiteral("CustomPolicy")), first);
    EXPECT_FALSE(QGSyncPoliciesController::syncPolicyWithClassName(QStringLiteral("Unknown")));

    // Registered defaults: keep the last 10, a 10-day window, no size limit.
    EXPECT_EQ(controller().currentSyncPolicy(), last);
    EXPECT_EQ(last->filesCount(), 10u);
    // The interval is in seconds: 10 * 86400 = 864000.
    EXPECT_EQ(policy<QGSyncPolicyTimeInterval>()->timeInterval(), 864000.0);
    // Zero means that no document is too large.
    EXPECT_EQ(controller().sizeLimitToSkip(), 0);
}

TEST_F(SyncPoliciesTest, EachPolicyAppliesItsRule)
{
    const QList<GDataPerson> alice = {GDataPerson(QStringLiteral("Alice"), kAccount)};
    const GDataPerson bob(QStringLiteral("Bob"), QStringLiteral("bob@example.com"));
    // Differs from the account only in its capitals, and is expected not to count as the owner.
    const GDataPerson aliceInCapitals(QStringLiteral("Alice"), QStringLiteral("Alice@Example.com"));
    struct Case {
        const char *name;
        unsigned tag;
        NewDocument fields;
        bool synced;
    };
    // Only the "all" policy takes hidden and trashed documents; a star does not help a document
    // that is either. For "owned" it is enough that the account is one of the authors, in whatever
    // place.
    const QList<Case> cases = {
        {"all keeps a plain document", QGSyncPolicyAll::Tag, {}, true},
        {"all keeps a hidden trashed one", QGSyncPolicyAll::Tag, NewDocument().withHidden().withDeleted(), true},
        {"none keeps nothing", QGSyncPolicyNone::Tag, NewDocument().withAuthors(alice).withStarred(), false},
        {"starred", QGSyncPolicyStarred::Tag, NewDocument().withStarred(), true},
        {"starred but hidden", QGSyncPolicyStarred::Tag, NewDocument().withStarred().withHidden(), false},
        {"starred but trashed", QGSyncPolicyStarred::Tag, NewDocument().withStarred().withDeleted(), false},
        {"not starred", QGSyncPolicyStarred::Tag, {}, false},
        {"owned", QGSyncPolicyOwned::Tag, NewDocument().withAuthors(alice), true},
        {"owned as second author", QGSyncPolicyOwned::Tag, NewDocument().withAuthors({bob, alice.first()}), true},
        {"author differs in letter case", QGSyncPolicyOwned::Tag, NewDocument().withAuthors({aliceInCapitals}), false},
        {"someone else's", QGSyncPolicyOwned::Tag, NewDocument().withAuthors({bob}), false},
        {"no authors", QGSyncPolicyOwned::Tag, {}, false},
    };
    int serial = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        controller().setCurrentSyncPolicy(QGSyncPoliciesController::syncPolicyWithTag(c.tag));
        // A new document for each case, named by the running number, so that no latch from an
        // earlier case can answer for the policy.
        const QGDocProxyPtr proxy = addDocument(QStringLiteral("document:%1").arg(++serial), c.fields);
        // Asked before the full decision, while the document has no latch yet.
        EXPECT_EQ(shouldAutomaticallySync(proxy), c.synced);
        EXPECT_EQ(shouldSync(proxy), c.synced);
        // The policy's choice is latched on the document.
        EXPECT_EQ(proxy->autoSync(), c.synced);
    }
}

TEST_F(SyncPoliciesTest, OwnedKeepsNothingWhileNoOneIsSignedIn)
{
    makeCurrent<QGSyncPolicyOwned>();
    // With nobody signed in, both the author's address and the account are missing. Two missing
    // values must not be taken for a match.
    const GDataPerson withoutAddress(QStringLiteral("Anon"), QString());
    const QGDocProxyPtr blank = addDocument(QStringLiteral("document:blank"), NewDocument().withAuthors({withoutAddress}));
    QGDataLayer::setAccountNameSource(nullptr);
    EXPECT_FALSE(shouldSync(blank));
}

TEST_F(SyncPoliciesTest, KeepLastTenLatchesDocumentsPushedOutByNewerOnes)
{
    makeCurrent<QGSyncPolicyLast>();
    QList<QGDocProxyPtr> documents;
    QStringList newestTen;
    for (int i = 0; i < 12; ++i) {
        const QString id = QStringLiteral("document:%1").arg(i);
        // Document 0 is the newest and each further one is a minute older, so 0 to 9 are the ten
        // newest and 10 and 11 fall outside the count.
        documents << addDocument(id, NewDocument().withUpdated(kNow.addSecs(-60 * i)));
        if (i < 10)
            newestTen << id;
    }

    // Without the documents provider's list no document is chosen.
    QGSyncPoliciesController::setSortedDocumentsSource(nullptr);
    // This question comes before the list is supplied, so nothing is latched yet and the result
    // shows the policy alone.
    EXPECT_TRUE(syncedAmong(documents).isEmpty());
    QGSyncPoliciesController::setSortedDocumentsSource([this] { return sortedDocuments; });

    sortedDocuments = documents;
    EXPECT_EQ(syncedAmong(documents), newestTen);
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(documents[i]->autoSync(), i < 10) << i;

    // Two newer documents push 8 and 9 out of the ten newest; they stay kept.
    const QGDocProxyPtr newer1 = addDocument(QStringLiteral("document:new1"), NewDocument().withUpdated(kNow.addSecs(60)));
    const QGDocProxyPtr newer2 = addDocument(QStringLiteral("document:new2"), NewDocument().withUpdated(kNow.addSecs(120)));
    // The ten newest are now new2, new1 and 0 to 7. Documents 8 and 9 stand at places eleven and
    // twelve.
    sortedDocuments = QList<QGDocProxyPtr>{newer2, newer1} + documents;
    EXPECT_TRUE(shouldSync(newer1));
    EXPECT_TRUE(shouldSync(newer2));
    // The same ten as before, although the policy would now choose only eight of them. 8 and 9 are
    // kept by the latch that the earlier question set.
    EXPECT_EQ(syncedAmong(documents), newestTen);
    // The narrower decision does not look at the latch and shows that the policy itself has
    // dropped this document.
    EXPECT_FALSE(shouldAutomaticallySync(documents[8]));
    EXPECT_FALSE(shouldAutomaticallySync(documents[9]));

    // A new count clears the latch: only the new count of newest documents stays.
    policy<QGSyncPolicyLast>()->setFilesCount(5);
    EXPECT_EQ(policy<QGSyncPolicyLast>()->filesCount(), 5u);
    // The count is also written to the user defaults, from which a later instance takes it.
    EXPECT_EQ(UserDefaults::standard().integerForKey(QGSyncPolicyLast::FilesCountDefaultsKey), 5);
    // Five places for new2, new1, 0, 1 and 2. Had the latches survived the new count, 3 to 9 would
    // still be in the list.
    EXPECT_EQ(syncedAmong(sortedDocuments),
              (QStringList{QStringLiteral("document:new2"), QStringLiteral("document:new1"), QStringLiteral("document:0"),
                           QStringLiteral("document:1"), QStringLiteral("document:2")}));

    // A fresh policy of the class reads the stored count.
    EXPECT_EQ(QGSyncPolicyLast::syncPolicy()->filesCount(), 5u);
}

TEST_F(SyncPoliciesTest, SizeLimitSkipsLargerDocumentsOnly)
{
    makeCurrent<QGSyncPolicyAll>();
    struct Case {
        qint64 limit;
        qint64 size;
        bool synced;
    };
    // The limit itself is still allowed: 1000000 bytes pass under a limit of 1000000 and 1000001
    // do not. An unknown size passes too, and with the limit 0 even five billion bytes are kept.
    const QList<Case> cases = {
        {1000000, 1000000, true},  {1000000, 1000001, false}, {1000000, 0, true},
        {1000000, -1, true}, // the server did not give the size
        {0, 5000000000LL, true},
    };
    int serial = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(QStringLiteral("limit %1, size %2").arg(c.limit).arg(c.size).toStdString());
        controller().setSizeLimitToSkip(c.limit);
        EXPECT_EQ(controller().sizeLimitToSkip(), c.limit);
        const QGDocProxyPtr proxy = addDocument(QStringLiteral("document:%1").arg(++serial), NewDocument().withSize(c.size));
        EXPECT_EQ(shouldSync(proxy), c.synced);
        // A document refused for its size is not latched either; otherwise the latch would keep it
        // at the next question in spite of the limit.
        EXPECT_EQ(proxy->autoSync(), c.synced);
        // The option-and-policy decision ignores the limit.
        EXPECT_TRUE(shouldAutomaticallySync(proxy));
    }
}

TEST_F(SyncPoliciesTest, ALatchedDocumentStaysKeptWhenItGrowsOverTheLimit)
{
    makeCurrent<QGSyncPolicyAll>();
    controller().setSizeLimitToSkip(1000000);
    const QGDocProxyPtr proxy = addDocument(QStringLiteral("document:a"), NewDocument().withSize(900000));
    // This question sets the latch that the rest of the test depends on.
    ASSERT_TRUE(shouldSync(proxy));
    // The document grows from 900000 to 1500000 bytes, past the limit of 1000000, without any
    // setting being changed.
    proxy->representedObject()->setQuotaBytesUsed(1500000);
    // The latch is looked at before the size, so a document already kept is not dropped because it
    // was edited.
    EXPECT_TRUE(shouldSync(proxy));
    EXPECT_TRUE(proxy->autoSync());

    // Once the marks are cleared the limit applies.
    controller().setSizeLimitToSkip(1000000);
    // The limit was set to the value it already had. That clears the latch all the same, and
    // 1500000 bytes are now judged against 1000000.
    EXPECT_FALSE(shouldSync(proxy));
}

TEST_F(SyncPoliciesTest, SyncOptionOverridesThePolicyAndTheLimit)
{
    struct Case {
        const char *name;
        unsigned tag;
        qint64 limit;
        qint64 size;
        unsigned option;
        bool synced;
        bool automaticallySynced;
    };
    // "Always" counts only in the full decision: under "none" it gives true there and false in the
    // narrower one. "Never" counts in both, since the "all" policy alone would have said yes.
    // "Follow" leaves both to the policy.
    const QList<Case> cases = {
        {"always under none", QGSyncPolicyNone::Tag, 0, 10, QGDataEntryDocBaseProxy::SyncOptionAlways, true, false},
        {"always over the limit", QGSyncPolicyAll::Tag, 1000, 5000, QGDataEntryDocBaseProxy::SyncOptionAlways, true, true},
        {"never under all", QGSyncPolicyAll::Tag, 0, 10, QGDataEntryDocBaseProxy::SyncOptionNever, false, false},
        {"follow under none", QGSyncPolicyNone::Tag, 0, 10, QGDataEntryDocBaseProxy::SyncOptionFollowPolicy, false, false},
        {"follow under all", QGSyncPolicyAll::Tag, 0, 10, QGDataEntryDocBaseProxy::SyncOptionFollowPolicy, true, true},
    };
    int serial = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        controller().setCurrentSyncPolicy(QGSyncPoliciesController::syncPolicyWithTag(c.tag));
        // Set in each case, zero included, so that the limit of 1000 from the second case does not
        // reach the ones after it.
        controller().setSizeLimitToSkip(c.limit);
        const QGDocProxyPtr proxy = addDocument(QStringLiteral("document:%1").arg(++serial), NewDocument().withSize(c.size));
        proxy->setSyncOption(c.option);
        EXPECT_EQ(shouldSync(proxy), c.synced);
        EXPECT_EQ(shouldAutomaticallySync(proxy), c.automaticallySynced);
        // The user's choice is no choice of the policy.
        if (c.option != QGDataEntryDocBaseProxy::SyncOptionFollowPolicy) {
            // Without a latch, the document follows the policy again as soon as the user takes the
            // option back.
            EXPECT_FALSE(proxy->autoSync());
        }
    }
}

TEST_F(SyncPoliciesTest, ACancelledDocumentIsNotKeptWhileMarked)
{
    makeCurrent<QGSyncPolicyAll>();
    const QGDocProxyPtr followed = addDocument(QStringLiteral("document:followed"));
    const QGDocProxyPtr always = addDocument(QStringLiteral("document:always"));
    always->setSyncOption(QGDataEntryDocBaseProxy::SyncOptionAlways);
    // The document has to be latched before it is cancelled, or the check below would not show
    // that the mark is stronger than the latch.
    ASSERT_TRUE(shouldSync(followed));
    ASSERT_TRUE(followed->autoSync());

    // The mark wins over the option and over the latch.
    followed->setSyncCanceled(true);
    always->setSyncCanceled(true);
    EXPECT_FALSE(shouldSync(followed));
    EXPECT_FALSE(shouldSync(always));
    // The option-and-policy decision does not look at it.
    EXPECT_TRUE(shouldAutomaticallySync(followed));

    // A setting of a policy that is not current changes nothing.
    policy<QGSyncPolicyLast>()->setFilesCount(20);
    // The "all" policy is current here, so a new count for the keep-last policy must leave the
    // marks alone and tell nobody.
    EXPECT_TRUE(followed->syncCanceled());
    EXPECT_EQ(notificationCount, 1); // the policy change above only
    // Also from makeCurrent() at the start; the new count did not cancel anything.
    EXPECT_EQ(cancelCount, 1);
}

// Each case makes a policy current, marks two documents, applies one change and then checks four
// things: the manager was told once, one notification followed, the new value was already stored
// by then, and no document has a mark left.
TEST_F(SyncPoliciesTest, EveryKindOfChangeResetsTheMarksAndIsAnnouncedOnce)
{
    struct Case {
        const char *name;
        std::function<void(SyncPoliciesTest &)> before;
        std::function<void(SyncPoliciesTest &)> change;
        // What the user defaults hold when the change is announced.
        QString key;
        QVariant stored;
        // The order differs by who makes the change. For its own two settings the controller tells
        // the manager first and clears the marks after; for a setting of a policy the marks are
        // already gone when the manager is told.
        QString cancelEvent;
    };
    // The current policy is stored as its tag, 6 for the starred one. For the count and the
    // interval, `before` makes the policy that owns the setting current, because a setting of
    // another policy is not announced.
    const QList<Case> cases = {
        {"current policy",
         [](SyncPoliciesTest &t) { t.makeCurrent<QGSyncPolicyAll>(); },
         [](SyncPoliciesTest &t) { t.makeCurrent<QGSyncPolicyStarred>(); },
         QGSyncPoliciesController::SyncPolicyDefaultsKey,
         6,
         QStringLiteral("cancel before reset")},
        {"size limit",
         [](SyncPoliciesTest &t) { t.makeCurrent<QGSyncPolicyAll>(); },
         [](SyncPoliciesTest &t) { t.controller().setSizeLimitToSkip(4096); },
         QGSyncPoliciesController::SizeLimitToSkipDefaultsKey,
         4096,
         QStringLiteral("cancel before reset")},
        {"files count",
         [](SyncPoliciesTest &t) { t.makeCurrent<QGSyncPolicyLast>(); },
         [](SyncPoliciesTest &t) { t.policy<QGSyncPolicyLast>()->setFilesCount(3); },
         QGSyncPolicyLast::FilesCountDefaultsKey,
         3,
         QStringLiteral("cancel after reset")},
        {"time interval",
         [](SyncPoliciesTest &t) { t.makeCurrent<QGSyncPolicyTimeInterval>(); },
         [](SyncPoliciesTest &t) { t.policy<QGSyncPolicyTimeInterval>()->setTimeInterval(60); },
         QGSyncPolicyTimeInterval::TimeIntervalDefaultsKey,
         60,
         QStringLiteral("cancel after reset")},
    };
    int serial = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // This comes before the marks and the counters are set, since changing the policy clears
        // marks and posts a notification of its own.
        c.before(*this);
        const QGDocProxyPtr latched = addDocument(QStringLiteral("document:%1").arg(++serial));
        const QGDocProxyPtr cancelled = addDocument(QStringLiteral("document:%1").arg(++serial));
        // One document has the latch and the other the cancel mark, so the test covers the
        // clearing of both.
        latched->setAutoSync(true);
        cancelled->setSyncCanceled(true);
        // From here on only the events of the change itself are counted.
        notificationCount = 0;
        cancelCount = 0;
        events.clear();
        // Filled in by the observer while the notification is delivered. Reading the defaults
        // after the change would not show whether the value was stored before the posting.
        QVariant storedWhenPosted;
        const auto token = NotificationCenter::defaultCenter().addObserver(
            nullptr, QGDataLayerSyncPolicyOptionsChangedNotificationName, nullptr,
            [&](const Notification &) { storedWhenPosted = UserDefaults::standard().objectForKey(c.key); });

        c.change(*this);

        // The observer holds references to variables of this round of the loop, so it must be gone
        // before the round ends.
        NotificationCenter::defaultCenter().removeObserver(token);
        EXPECT_EQ(notificationCount, 1);
        EXPECT_EQ(notificationObject, &controller());
        EXPECT_EQ(cancelCount, 1);
        // Exactly these two events in this order: the manager has been told to cancel by the time
        // the observers hear of the change.
        EXPECT_EQ(events, (QStringList{c.cancelEvent, QStringLiteral("posted")}));
        // Compared as numbers, because the settings are stored with different types, such as a
        // count and an interval in seconds.
        EXPECT_EQ(storedWhenPosted.toDouble(), c.stored.toDouble());
        // Goes through the documents of the earlier cases as well, since a change clears the whole
        // data layer and not just the two new ones.
        for (const QGDocProxyPtr &proxy : QGDataLayer::sharedDataLayer().docProxiesDictionary()) {
            EXPECT_FALSE(proxy->autoSync()) << proxy->resourceID().toStdString();
            EXPECT_FALSE(proxy->syncCanceled()) << proxy->resourceID().toStdString();
        }
    }
}

TEST_F(SyncPoliciesTest, TimeIntervalKeepsDocumentsUpdatedWithinTenDays)
{
    // The window is measured back from the clock, so the clock is held at the moment from which
    // the ages below are counted.
    Clock::setOverride([] { return kNow; });
    makeCurrent<QGSyncPolicyTimeInterval>();
    constexpr qint64 day = 86400000;
    struct Case {
        qint64 ageMs;
        bool synced;
    };
    // The far edge is excluded: a document aged ten days less one millisecond is kept, and one
    // aged exactly ten days is not.
    const QList<Case> cases = {{0, true}, {10000, true}, {9 * day, true}, {10 * day - 1, true}, {10 * day, false}, {30 * day, false}};
    int serial = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.ageMs);
        const QGDocProxyPtr proxy = addDocument(QStringLiteral("document:%1").arg(++serial), NewDocument().withUpdated(kNow.addMSecs(-c.ageMs)));
        // The narrower decision is used throughout this test, because the full one would latch a
        // document and hide that it has left the window.
        EXPECT_EQ(shouldAutomaticallySync(proxy), c.synced);
    }
    // A document without a date is never recent.
    EXPECT_FALSE(shouldAutomaticallySync(addDocument(QStringLiteral("document:undated"), NewDocument().withUpdated(QDateTime()))));

    // Time passes: the same document falls out of the window.
    const QGDocProxyPtr recent = addDocument(QStringLiteral("document:recent"), NewDocument().withUpdated(kNow.addSecs(-5)));
    EXPECT_TRUE(shouldAutomaticallySync(recent));
    // The clock moves and the document does not. Its age is now ten days and five seconds, five
    // seconds past the window.
    Clock::setOverride([] { return kNow.addDays(10); });
    EXPECT_FALSE(shouldAutomaticallySync(recent));

    // A wider window; the stored default is read back in whole seconds.
    policy<QGSyncPolicyTimeInterval>()->setTimeInterval(10 * 86400 + 30.25);
    // The running policy keeps the fraction of a second.
    EXPECT_EQ(policy<QGSyncPolicyTimeInterval>()->timeInterval(), 10 * 86400 + 30.25);
    // The window is now ten days and 30.25 seconds, which takes in the age of ten days and five
    // seconds again.
    EXPECT_TRUE(shouldAutomaticallySync(recent));
    // A new instance reads the stored value, from which the quarter of a second is gone.
    EXPECT_EQ(QGSyncPolicyTimeInterval::syncPolicy()->timeInterval(), 10 * 86400 + 30.0);
}

TEST_F(SyncPoliciesTest, AnAgeLimitTheUserStoredIsKeptOverTheDefault)
{
    // Stored by an earlier version or by the user, before any policy exists.
    UserDefaults::standard().setValue(QGSyncPolicyTimeInterval::TimeIntervalDefaultsKey, 10);
    // The ten seconds the user stored win over the default of 864000.
    EXPECT_EQ(policy<QGSyncPolicyTimeInterval>()->timeInterval(), 10.0);
    UserDefaults::standard().setValue(QGSyncPolicyTimeInterval::TimeIntervalDefaultsKey, 3 * 86400);
    // The new instance reads the value stored last, 3 * 86400 = 259200 seconds.
    EXPECT_EQ(QGSyncPolicyTimeInterval::syncPolicy()->timeInterval(), 3 * 86400.0);
}

TEST_F(SyncPoliciesTest, AStoredTagNamingNoPolicyKeepsNothing)
{
    // The last value is 2^32 + 1. Cut down to 32 bits it would become 1, the tag of a registered
    // policy, so the tag has to be compared in full width.
    for (qint64 tag : {qint64(42), qint64(0), qint64(-1), qint64(0x100000001LL)}) {
        SCOPED_TRACE(tag);
        UserDefaults::standard().setValue(QGSyncPoliciesController::SyncPolicyDefaultsKey, tag);
        // The tag was written straight to the defaults and not through the controller, so this
        // shows that the current policy is looked up from the stored value.
        EXPECT_FALSE(controller().currentSyncPolicy());
        const QGDocProxyPtr proxy = addDocument(QStringLiteral("document:%1").arg(tag));
        EXPECT_FALSE(shouldSync(proxy));
        EXPECT_FALSE(shouldAutomaticallySync(proxy));
        EXPECT_FALSE(proxy->autoSync());
        // The user's "always" still holds.
        proxy->setSyncOption(QGDataEntryDocBaseProxy::SyncOptionAlways);
        // The option is decided before a policy is needed, so it works even where none can be
        // found.
        EXPECT_TRUE(shouldSync(proxy));
    }
}

TEST_F(SyncPoliciesTest, RemoteModeAsksTheEngineAndRecordsNothing)
{
    makeCurrent<QGSyncPolicyAll>();
    const QGDocProxyPtr kept = addDocument(QStringLiteral("document:kept"));
    const QGDocProxyPtr other = addDocument(QStringLiteral("document:other"));
    // Switched on after the policy and the documents are in place, so that the local state exists
    // and would keep both documents if it were consulted.
    QGDataLayer::setIsRemoteDataLayer(true);

    // No engine connection: no document is kept, whatever the local state says.
    kept->setSyncOption(QGDataEntryDocBaseProxy::SyncOptionAlways);
    // Even "always" does not help here: in remote mode the local option is not used in place of
    // the engine's missing answer.
    EXPECT_FALSE(shouldSync(kept));
    EXPECT_FALSE(shouldAutomaticallySync(kept));

    FakeEngineServer server;
    // The two sets name different documents, so each decision gives the right result only if it
    // asks its own question.
    server.synced = {QStringLiteral("document:kept")};
    server.automaticallySynced = {QStringLiteral("document:other")};
    QGDataLayer::setServerProxySource([&server] { return &server; });
    // A local cancel mark, to show that it neither changes the engine's answers nor is cleared by
    // asking.
    other->setSyncCanceled(true);
    EXPECT_TRUE(shouldSync(kept));
    EXPECT_FALSE(shouldSync(other));
    EXPECT_FALSE(shouldAutomaticallySync(kept));
    EXPECT_TRUE(shouldAutomaticallySync(other));
    // One question for each of the four calls, in the order of the calls. The answers come from
    // the engine each time and are not worked out locally.
    EXPECT_EQ(server.questions, (QStringList{QStringLiteral("sync document:kept"), QStringLiteral("sync document:other"),
                                             QStringLiteral("auto document:kept"), QStringLiteral("auto document:other")}));
    // The engine said yes for this document, yet no latch is set on this side.
    EXPECT_FALSE(kept->autoSync());
    EXPECT_FALSE(other->autoSync());
    EXPECT_TRUE(other->syncCanceled());
    // The source hands out a pointer to the local `server`, so it is taken away before that object
    // goes out of scope.
    QGDataLayer::setServerProxySource(nullptr);
}

} // namespace
