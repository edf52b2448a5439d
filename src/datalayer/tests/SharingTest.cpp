// Access lists: one fetch at a time for the process, the order of the
// schedule, the callers told after the list is in, changes of sharing through
// the document's queue, and the texts of an access rule.
#include "RecordingDataLayerFixture.h"

#include "dataapi/GDataDefines.h"
#include "dataapi/GDataEntryACL.h"
#include "dataapi/GDataFeedACL.h"
#include "datalayer/QGACLEntryExtensions.h"
#include "datalayer/QGDataEntryContactBaseProxy.h"
#include "datalayer/QGDataEntryDocBaseProxy.h"
#include "datalayer/QGDataLayer.h"

#include <gtest/gtest.h>

namespace {

// These tests drive the access lists of documents through a request service that records each
// call, so a test picks a recorded call and answers it by hand. The schedule of fetches is static
// in QGDataEntryDocBaseProxy and thus common to all documents: answering one fetch with answerACL
// ends it and lets the next one start within the same call. Changes of sharing are recorded as
// insert, update and delete calls and are answered through service->answer. When a change ends,
// the list is fetched again, and that fetch is what informs the caller. The last test needs no
// service and checks only the texts of a rule.
std::shared_ptr<GDataEntryACL> rule(const QString &value, const QString &role, const QString &type = kGDataScopeTypeUser)
{
    auto entry = GDataEntryACL::ACLEntryWithScope(type, value, role);
    const QString address = QStringLiteral("http://127.0.0.1:1/acl/") + value;
    entry->addLink(GDataLink(kGDataLinkRelEdit, QStringLiteral("application/atom+xml"), address));
    entry->setETag(QStringLiteral("\"r1\""));
    return entry;
}

// The feed goes out as the base type, because setAclFeed and the fetch callbacks are given it in
// that form. An empty list of rules still gives a feed, unlike the nullptr that stands for a
// failed fetch.
std::shared_ptr<GDataFeedBase> aclFeedOf(const QList<std::shared_ptr<GDataEntryACL>> &rules)
{
    auto feed = GDataFeedACL::feed();
    for (const auto &entry : rules)
        feed->addEntry(entry);
    return feed;
}

class SharingTest : public RecordingDataLayerFixture {
protected:
    // A document of the account with an access-list link.
    QGDocProxyPtr document(const QString &resourceID, bool withACLLink = true)
    {
        GDataEntryDocBasePtr entry = makeDocument(resourceID);
        // The author is the account itself, so the document counts as owned by the user.
        entry->setAuthors({GDataPerson(QStringLiteral("Alice"), kAccount)});
        if (withACLLink)
            entry->setFeedLinks({GDataLink(kGDataLinkRelACL, QString(), QStringLiteral("http://127.0.0.1:1/acl/") + resourceID)});
        return addDocumentProxy(entry);
    }

    // The access-list fetches sent so far, by document.
    QStringList aclFetches() const
    {
        // The last part of the path names the document: /acl/document:a gives document:a. The
        // result keeps the order of sending and includes answered fetches, so a document fetched
        // twice appears twice.
        QStringList out;
        for (const FakeRequestService::Call &call : service->calls) {
            if (call.kind == QLatin1String("acl"))
                out << call.url.path().section(QLatin1Char('/'), -1);
        }
        return out;
    }

    // The index of the first call of the kind; -1 for none.
    int callOfKind(const QString &kind) const
    {
        // Answered calls are found as well, so the index is clear only while the test has a single
        // call of that kind.
        for (int i = 0; i < service->calls.size(); ++i) {
            if (service->calls.at(i).kind == kind)
                return i;
        }
        return -1;
    }

    // Answers the document's pending access-list fetch.
    void answerACL(const QString &resourceID, const std::shared_ptr<GDataFeedBase> &feed, const QCError &error = {})
    {
        for (FakeRequestService::Call &call : service->calls) {
            if (call.kind == QLatin1String("acl") && call.url.path().endsWith(resourceID) && call.aclCallback) {
                // The callback is taken out of the call before it runs, because running it can
                // send the next document's fetch and so append to the list being walked. After
                // that neither the reference nor the loop may be used, hence the return right
                // behind it. The emptied callback also marks the call as answered, so a later
                // answer for the same document goes to its newer fetch.
                auto callback = std::exchange(call.aclCallback, nullptr);
                callback(feed, error);
                return;
            }
        }
        // This marks the test as failed without stopping it, so the expectations behind the call
        // still run.
        ADD_FAILURE() << "no access-list fetch of " << resourceID.toStdString();
    }

};

// The first call starts the fetch of a at once. Then b and c line up behind it, and d, which has
// no list yet, is put at place 1, ahead of both: a, d, b, c.
TEST_F(SharingTest, FetchesRunOneAtATimeAndANeverFetchedDocumentGoesRightBehindTheRunningOne)
{
    const QGDocProxyPtr a = document(QStringLiteral("document:a"));
    const QGDocProxyPtr b = document(QStringLiteral("document:b"));
    const QGDocProxyPtr c = document(QStringLiteral("document:c"));
    const QGDocProxyPtr d = document(QStringLiteral("document:d"));
    // b and c had their lists fetched before: they wait in the order selected.
    b->setAclFeed(aclFeedOf({rule(kAccount, kGDataRoleOwner)}));
    c->setAclFeed(aclFeedOf({rule(kAccount, kGDataRoleOwner)}));

    a->updateACLs();
    b->updateACLs();
    c->updateACLs();
    d->updateACLs(); // never fetched: right behind a
    a->updateACLs(); // already scheduled: nothing changes
    // The running document stays at the head of the schedule until its answer comes, so the list
    // holds four entries although only one request was sent.
    EXPECT_EQ(QGDataEntryDocBaseProxy::scheduledACLUpdates(), (QList<QGDocProxyPtr>{a, d, b, c}));
    EXPECT_EQ(aclFetches(), QStringList{QStringLiteral("document:a")});
    EXPECT_TRUE(a->updatingACLs());
    EXPECT_FALSE(d->updatingACLs());

    const QStringList order{QStringLiteral("document:a"), QStringLiteral("document:d"), QStringLiteral("document:b"),
                            QStringLiteral("document:c")};
    // Each answer must release exactly one more fetch. After the first answer (i = 0) two have
    // been sent, a and d; after the last (i = 3) the count would be 5 and is capped at the four
    // documents.
    for (int i = 0; i < order.size(); ++i) {
        answerACL(order.at(i), aclFeedOf({rule(kAccount, kGDataRoleOwner)}));
        EXPECT_EQ(aclFetches(), order.mid(0, qMin(i + 2, int(order.size()))));
    }
    EXPECT_TRUE(QGDataEntryDocBaseProxy::scheduledACLUpdates().isEmpty());
    // The owner's address is taken from the fetched rule with the owner role.
    EXPECT_EQ(a->ownerEmail(), kAccount);
    EXPECT_FALSE(a->updatingACLs());
}

// The fetch is started by a plain updateACLs. Both later callers join it rather than causing
// requests of their own, and they are told in the order in which they asked.
TEST_F(SharingTest, WaitingCallersHearOnceTheListIsInEvenWhenTheDocumentWasScheduledAlready)
{
    const QGDocProxyPtr a = document(QStringLiteral("document:a"));
    QStringList heard;
    a->updateACLs();
    a->updateACLsWithDelegate([&](const QGDocProxyPtr &proxy, const QCError &error) {
        // The text is built when the callback runs, so it also shows that the new list is already
        // in place by then: no error and two rules give "first document:a 0 2".
        heard << QStringLiteral("first %1 %2 %3").arg(proxy->resourceID()).arg(bool(error)).arg(proxy->acls().size());
    });
    a->updateACLsWithDelegate([&](const QGDocProxyPtr &, const QCError &) { heard << QStringLiteral("second"); });
    EXPECT_EQ(aclFetches().size(), 1);
    EXPECT_TRUE(heard.isEmpty());
    answerACL(QStringLiteral("document:a"), aclFeedOf({rule(kAccount, kGDataRoleOwner), rule(QStringLiteral("bob@x.test"), kGDataRoleReader)}));
    EXPECT_EQ(heard, (QStringList{QStringLiteral("first document:a 0 2"), QStringLiteral("second")}));
    // The rule for bob, next to the owner's own, is what makes the document shared.
    EXPECT_TRUE(a->isSharedByMe());
}

TEST_F(SharingTest, AFailedFetchLeavesNoListTellsTheCallersAndStartsTheNextOne)
{
    const QGDocProxyPtr a = document(QStringLiteral("document:a"));
    const QGDocProxyPtr b = document(QStringLiteral("document:b"));
    // The document starts with a list, so the empty one found below shows that a failure drops the
    // old rules and does not merely fail to add new ones.
    a->setAclFeed(aclFeedOf({rule(kAccount, kGDataRoleOwner)}));
    QCError heard;
    a->updateACLsWithDelegate([&](const QGDocProxyPtr &, const QCError &error) { heard = error; });
    b->updateACLs();
    // A failed fetch comes as no feed together with an error. The same error must reach the proxy,
    // the waiting caller and the posted message.
    answerACL(QStringLiteral("document:a"), nullptr, serviceError(500));

    EXPECT_TRUE(a->acls().isEmpty());
    EXPECT_TRUE(a->ownerEmail().isEmpty());
    EXPECT_FALSE(a->updatingACLs());
    EXPECT_EQ(a->aclFetchError().code(), 500);
    EXPECT_EQ(heard.code(), 500);
    // A fatal check, because the lines below read element 0. A failed fetch is posted at level 0,
    // while a failed change of sharing is posted at level 1.
    ASSERT_EQ(manager->posted.size(), 1);
    EXPECT_EQ(manager->posted.at(0).level, 0);
    EXPECT_EQ(manager->posted.at(0).userInfo.value(QCErrorMessageKey).toString(),
              QStringLiteral("Downloading the document's sharing permissions failed."))
        << manager->posted.at(0).userInfo.keys().join(QLatin1Char(',')).toStdString();
    // The failure has to free the schedule like a success does, or b would wait for ever behind a.
    EXPECT_EQ(aclFetches(), (QStringList{QStringLiteral("document:a"), QStringLiteral("document:b")}));
    EXPECT_TRUE(b->updatingACLs());
}

TEST_F(SharingTest, NothingIsScheduledOfflineOrWithoutAnAccessListLink)
{
    const QGDocProxyPtr linkless = document(QStringLiteral("document:a"), false);
    const QGDocProxyPtr other = document(QStringLiteral("document:b"));
    int heard = 0;
    // This is asked before the connection is taken away, so the missing link alone keeps it from
    // being scheduled.
    linkless->updateACLsWithDelegate([&](const QGDocProxyPtr &, const QCError &) { ++heard; });
    online = false;
    other->updateACLs();
    EXPECT_TRUE(QGDataEntryDocBaseProxy::scheduledACLUpdates().isEmpty());
    EXPECT_TRUE(aclFetches().isEmpty());
    // A refused request does not call back, not even with an error, so callers cannot count on an
    // answer here.
    EXPECT_EQ(heard, 0);
}

TEST_F(SharingTest, CancellingTheScheduleDropsEveryFetchButKeepsTheWaitingCallers)
{
    const QGDocProxyPtr a = document(QStringLiteral("document:a"));
    const QGDocProxyPtr b = document(QStringLiteral("document:b"));
    int heard = 0;
    // At the time of cancelling, a has its request out and b only waits, so both states of a
    // scheduled document are covered.
    a->updateACLsWithDelegate([&](const QGDocProxyPtr &, const QCError &) { ++heard; });
    b->updateACLs();
    QGDataEntryDocBaseProxy::cancelAllScheduledACLUpdates();
    EXPECT_TRUE(QGDataEntryDocBaseProxy::scheduledACLUpdates().isEmpty());
    EXPECT_FALSE(a->updatingACLs());
    // Emptying the schedule is not enough: the request already sent must be cancelled through its
    // ticket too.
    EXPECT_TRUE(service->calls.at(0).ticket->cancelled);
    EXPECT_EQ(heard, 0);
    // The caller hears at the document's next completed fetch.
    a->updateACLs();
    answerACL(QStringLiteral("document:a"), aclFeedOf({rule(kAccount, kGDataRoleOwner)}));
    EXPECT_EQ(heard, 1);
}

TEST_F(SharingTest, SigningOutCancelsTheScheduledFetches)
{
    const QGDocProxyPtr a = document(QStringLiteral("document:a"));
    const QGDocProxyPtr b = document(QStringLiteral("document:b"));
    a->updateACLs();
    b->updateACLs();
    // Clearing the document list has to reach both the running fetch of a and the waiting one of
    // b, as the schedule is not held by the documents themselves.
    dataLayer().clearDocListRemovingCache(false);
    EXPECT_TRUE(QGDataEntryDocBaseProxy::scheduledACLUpdates().isEmpty());
    EXPECT_TRUE(service->calls.at(0).ticket->cancelled);
}

TEST_F(SharingTest, ChangesGoThroughTheQueueAndTheCallerHearsAfterTheListWasFetchedAgain)
{
    const QGDocProxyPtr a = document(QStringLiteral("document:a"));
    const auto bob = rule(QStringLiteral("bob@x.test"), kGDataRoleReader);
    QStringList heard;
    // The label is captured by value, because the callback runs long after this helper has
    // returned. The result reads label, error code (0 for none) and number of rules in the proxy
    // at that moment.
    auto note = [&](const QString &what) {
        return [&heard, what](const QGDocProxyPtr &proxy, const QCError &error) {
            heard << QStringLiteral("%1 %2 %3").arg(what).arg(error ? error.code() : 0).arg(proxy->acls().size());
        };
    };

    a->shareWithUser(QStringLiteral("carol@x.test"), kGDataRoleWriter, note(QStringLiteral("share")));
    a->modifySharing(bob, kGDataRoleWriter, note(QStringLiteral("modify")));
    a->removeSharing(bob, note(QStringLiteral("remove")));
    // One request of the document at a time.
    ASSERT_EQ(service->calls.size(), 1);
    // The call is copied, not referenced, since later requests append to the list and could move
    // its elements.
    const FakeRequestService::Call share = service->calls.at(0);
    EXPECT_EQ(share.kind, QStringLiteral("insert"));
    // A new rule is posted to the address of the document's list, as it has no edit address of its
    // own yet.
    EXPECT_EQ(share.url, QUrl(QStringLiteral("http://127.0.0.1:1/acl/document:a")));
    const auto sent = std::dynamic_pointer_cast<GDataEntryACL>(share.sentEntry);
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->scopeType(), kGDataScopeTypeUser);
    EXPECT_EQ(sent->scopeValue(), QStringLiteral("carol@x.test"));
    EXPECT_EQ(sent->role(), kGDataRoleWriter);

    // An answer without an error ends the share even though no entry comes back. Two things follow
    // from it: the list is fetched again, and the queue moves on to the modify.
    service->answer(0, nullptr);
    // The share ended: the list is fetched, and the modify goes out meanwhile.
    ASSERT_EQ(aclFetches().size(), 1);
    EXPECT_TRUE(heard.isEmpty());
    // The call is looked up by kind, so the test does not depend on whether the fetch or the
    // modify was recorded first.
    const int modifyIndex = callOfKind(QStringLiteral("update"));
    ASSERT_GE(modifyIndex, 0);
    const FakeRequestService::Call modify = service->calls.at(modifyIndex);
    EXPECT_EQ(modify.kind, QStringLiteral("update"));
    const auto changed = std::dynamic_pointer_cast<GDataEntryACL>(modify.sentEntry);
    ASSERT_TRUE(changed);
    // The new role must be set on a copy. The rule passed in may still be shown or used by the
    // caller, and the remove queued behind uses the same one.
    EXPECT_NE(changed, bob);
    EXPECT_EQ(changed->role(), kGDataRoleWriter);
    EXPECT_EQ(changed->scopeValue(), QStringLiteral("bob@x.test"));
    EXPECT_EQ(bob->role(), kGDataRoleReader); // the caller's entry is left alone

    answerACL(QStringLiteral("document:a"), aclFeedOf({rule(kAccount, kGDataRoleOwner), rule(QStringLiteral("carol@x.test"), kGDataRoleWriter)}));
    // Only the share is reported: no error and the two rules just fetched. The modify is still
    // unanswered at this point.
    EXPECT_EQ(heard, QStringList{QStringLiteral("share 0 2")});

    // A failed change is logged and posted; the caller still hears after the fetch.
    service->answer(modifyIndex, nullptr, serviceError(403));
    ASSERT_EQ(manager->posted.size(), 1);
    EXPECT_EQ(manager->posted.at(0).level, 1);
    answerACL(QStringLiteral("document:a"), aclFeedOf({rule(kAccount, kGDataRoleOwner)}));
    // The caller gets the outcome of the fetch, not of the change: the code is 0 although the
    // modify ended with 403. The 403 itself shows up only in the posted message. The last entry is
    // read because the share was noted before.
    EXPECT_EQ(heard.last(), QStringLiteral("modify 0 1"));

    // The remove was waiting behind the modify, so finding it here shows that a failed change does
    // not block the ones queued after it.
    ASSERT_GE(callOfKind(QStringLiteral("delete")), 0);
    const FakeRequestService::Call remove = service->calls.at(callOfKind(QStringLiteral("delete")));
    EXPECT_EQ(remove.kind, QStringLiteral("delete"));
    ASSERT_TRUE(std::dynamic_pointer_cast<GDataEntryACL>(remove.sentEntry));
    EXPECT_EQ(std::dynamic_pointer_cast<GDataEntryACL>(remove.sentEntry)->scopeValue(), QStringLiteral("bob@x.test"));
}

TEST_F(SharingTest, OfflineChangesArePostedAndNothingIsQueued)
{
    const QGDocProxyPtr a = document(QStringLiteral("document:a"));
    online = false;
    int heard = 0;
    // The connection is checked before anything is queued, so the change is lost rather than kept
    // for later, and its callback does not run.
    a->shareWithUser(QStringLiteral("carol@x.test"), kGDataRoleReader, [&](const QGDocProxyPtr &, const QCError &) { ++heard; });
    a->removeSharing(rule(QStringLiteral("bob@x.test"), kGDataRoleReader), [&](const QGDocProxyPtr &, const QCError &) { ++heard; });
    EXPECT_TRUE(service->calls.isEmpty());
    EXPECT_FALSE(a->hasRequests());
    EXPECT_EQ(heard, 0);
    // Each refused change posts a message of its own; the first one belongs to the share, which is
    // why its text is checked below.
    ASSERT_EQ(manager->posted.size(), 2);
    EXPECT_EQ(manager->posted.at(0).error.domain(), NSURLErrorDomain);
    EXPECT_EQ(manager->posted.at(0).error.code(), -1005);
    EXPECT_EQ(manager->posted.at(0).error.localizedDescription(), QStringLiteral("Sharing document failed."));
    EXPECT_EQ(manager->posted.at(0).level, 1);
}

TEST_F(SharingTest, SharingWithAContactWithoutPrimaryAddressDoesNothing)
{
    const QGDocProxyPtr a = document(QStringLiteral("document:a"));
    // A newly created contact has no primary address, and the next line passes no contact at all.
    // Both end quietly: no request and, unlike the offline case, no message.
    a->shareWithContact(QGContactProxyPtr::create(), kGDataRoleReader, nullptr);
    a->shareWithContact(nullptr, kGDataRoleReader, nullptr);
    EXPECT_TRUE(service->calls.isEmpty());
    EXPECT_TRUE(manager->posted.isEmpty());
}

TEST_F(SharingTest, WhoMayChangeTheSharing)
{
    // Owning the document is enough by itself. For someone else's document the two other
    // conditions must hold together, so each of the last two rows takes one of them away.
    struct Case {
        bool ownedByMe;
        bool editable;
        bool writersCanInvite;
        bool expected;
    } cases[] = {
        {true, false, false, true},
        {false, true, true, true},
        {false, true, false, false},
        {false, false, true, false},
    };
    for (const Case &c : cases) {
        GDataEntryDocBasePtr entry = makeDocument(QStringLiteral("document:x"));
        entry->setAuthors({GDataPerson(QStringLiteral("Owner"), c.ownedByMe ? kAccount : QStringLiteral("bob@x.test"))});
        // Whether a document can be edited depends on its edit link. The entry from makeDocument
        // has one, so the rows that are not editable get a list of links without it.
        if (!c.editable) {
            QList<GDataLink> links;
            for (const GDataLink &link : entry->links()) {
                if (link.rel() != kGDataLinkRelEdit)
                    links << link;
            }
            entry->setLinks(links);
        }
        entry->setWritersCanInvite(c.writersCanInvite);
        const QGDocProxyPtr proxy = QGDataEntryDocBaseProxy::create();
        proxy->switchRepresentedObject(entry);
        // The three inputs are printed on failure, as the rows have no names.
        EXPECT_EQ(proxy->canEditACLs(), c.expected) << c.ownedByMe << c.editable << c.writersCanInvite;
    }
}

TEST(ACLEntryTextsTest, RolesAddressesAndDisplayStrings)
{
    struct Case {
        QString role;
        QString scopeRole;
        QString text;
        QString alternative;
    } cases[] = {
        {kGDataRoleNone, kGDataRoleNone, QString(), QStringLiteral("----")},
        {kGDataRolePeeker, kGDataRolePeeker, QStringLiteral("Peeker"), QStringLiteral("Can Peek")},
        {kGDataRoleReader, kGDataRoleReader, QStringLiteral("Read Only"), QStringLiteral("Can View")},
        {kGDataRoleWriter, kGDataRoleWriter, QStringLiteral("Read/Write"), QStringLiteral("Can Edit")},
        {kGDataRoleOwner, kGDataRoleOwner, QStringLiteral("Owner"), QStringLiteral("Owner")},
        {kGDataRoleCommenter, kGDataRoleCommenter, QStringLiteral("Commenter"), QStringLiteral("Can Comment")},
        {QStringLiteral("http://schemas.test/acl#writer"), kGDataRoleWriter, QStringLiteral("Read/Write"), QStringLiteral("Can Edit")},
        {QStringLiteral("trailing#"), QStringLiteral("trailing#"), QStringLiteral("Trailing#"), QStringLiteral("Trailing#")},
        {QStringLiteral("power editor"), QStringLiteral("power editor"), QStringLiteral("Power Editor"), QStringLiteral("Power Editor")},
        {QString(), QString(), QString(), QString()},
    };
    for (const Case &c : cases) {
        const auto entry = GDataEntryACL::ACLEntryWithScope(kGDataScopeTypeUser, QStringLiteral("bob@x.test"), c.role);
        EXPECT_EQ(QGACLEntryExtensions::scopeRole(*entry), c.scopeRole) << c.role.toStdString();
        EXPECT_EQ(QGACLEntryExtensions::scopeRoleDisplayString(*entry), c.text) << c.role.toStdString();
        EXPECT_EQ(QGACLEntryExtensions::scopeRoleDisplayStringAlternative(*entry), c.alternative) << c.role.toStdString();
    }

    const auto reader = GDataEntryACL::ACLEntryWithScope(kGDataScopeTypeUser, QStringLiteral("bob@x.test"), kGDataRoleReader);
    EXPECT_EQ(QGACLEntryExtensions::displayString(*reader), QStringLiteral("bob (Read Only)"));
    const auto group = GDataEntryACL::ACLEntryWithScope(kGDataScopeTypeGroup, QStringLiteral("not an address"), kGDataRoleWriter);
    // A value without '@' is shown in full.
    EXPECT_EQ(QGACLEntryExtensions::displayString(*group), QStringLiteral("not an address (Read/Write)"));
    const auto everyone = GDataEntryACL::ACLEntryWithScope(kGDataScopeTypeDefault, QString(), kGDataRoleReader);
    // The default scope carries no value, so only the bracketed role is left, without a space in
    // front.
    EXPECT_EQ(QGACLEntryExtensions::displayString(*everyone), QStringLiteral("(Read Only)"));
    EXPECT_FALSE(QGACLEntryExtensions::contact(*everyone));
    EXPECT_TRUE(QGACLEntryExtensions::userImage(*reader).isNull());
}

} // namespace
