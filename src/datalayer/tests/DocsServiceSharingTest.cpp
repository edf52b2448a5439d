// Sharing against the local document service: a person added as reader, made
// a writer and removed again, each change followed by a fresh access list.
#include "DataLayerServiceFixture.h"
#include "RecordingSyncManager.h"

#include "dataapi/GDataDefines.h"
#include "dataapi/GDataEntryACL.h"
#include "dataapi/GDataEntryDocBase.h"
#include "datalayer/QGDataEntryDocBaseProxy.h"
#include "docs-service/DocsItem.h"

namespace {

// Each test changes the sharing through a document's proxy, waits until the access list has been
// fetched again, and compares that list with the service's own rules. Failures that go to the sync
// manager are collected by a recording one put in its place.
class DocsServiceSharingTest : public DataLayerServiceFixture {
protected:
    void SetUp() override
    {
        DataLayerServiceFixture::SetUp();
        QGDataLayer::setAccountNameSource([this] { return email; });
        QGDataLayer::setSyncManagerFactory([this] {
            // The data layer gets the ownership through the unique_ptr. The test keeps a plain
            // pointer to read the posted errors, which is valid only while the data layer holds on
            // to this manager.
            manager = new RecordingSyncManager;
            return std::unique_ptr<QGEngineSyncManager>(manager);
        });
        // Asking for the manager runs the factory now, so that the pointer is set before a test
        // reads it.
        dataLayer().syncManager();
    }

    // Runs the change and waits for its caller, who hears once the list was fetched again.
    QCError change(const std::function<void(QGDocumentCallback)> &start)
    {
        bool heard = false;
        QCError result;
        // The callback refers to locals of this method, so the method must not return before it
        // was heard. An error that never comes would look like success, which is why the wait has
        // its own check.
        start([&](const QGDocProxyPtr &, const QCError &error) {
            heard = true;
            result = error;
        });
        EXPECT_TRUE(spinUntil([&] { return heard; }));
        return result;
    }

    // The rules of the proxy's list, as "<scope value> <role>".
    static QStringList rules(const QGDocProxyPtr &proxy)
    {
        QStringList out;
        for (const auto &entry : proxy->acls()) {
            const auto rule = std::dynamic_pointer_cast<GDataEntryACL>(entry);
            // An entry of another class shows up as "?" and fails the comparison instead of
            // dropping out unseen.
            out << (rule ? QStringLiteral("%1 %2").arg(rule->scopeValue(), rule->role()) : QStringLiteral("?"));
        }
        // Sorted, so that comparisons do not depend on the order in which the service lists the
        // rules.
        out.sort();
        return out;
    }

    // Finds the rule in the list the proxy holds now, or null if the address has none. Tests look
    // a rule up again after each change, because the list was fetched anew.
    std::shared_ptr<GDataEntryACL> ruleFor(const QGDocProxyPtr &proxy, const QString &address)
    {
        for (const auto &entry : proxy->acls()) {
            const auto rule = std::dynamic_pointer_cast<GDataEntryACL>(entry);
            if (rule && rule->scopeValue() == address)
                return rule;
        }
        return nullptr;
    }

    // The service's own rules of the document.
    QStringList serverRules(const QString &resourceID) const
    {
        // Written and sorted just like rules(), so that the two lists can be compared directly.
        QStringList out;
        for (const DocsAclRule &rule : server.item(email, resourceID)->acl)
            out << QStringLiteral("%1 %2").arg(rule.scopeValue, rule.role);
        out.sort();
        return out;
    }

    RecordingSyncManager *manager = nullptr;
};

TEST_F(DocsServiceSharingTest, AReaderIsAddedMadeAWriterAndRemoved)
{
    const QString id = server.addDocument(email, DocsService::Document, QStringLiteral("Plan"), "<p>x</p>");
    const QGDocProxyPtr proxy = proxyFor(id);
    const QString bob = QStringLiteral("bob@example.com");
    const QString owner = QStringLiteral("%1 owner").arg(email);

    EXPECT_FALSE(change([&](QGDocumentCallback done) { proxy->updateACLsWithDelegate(done); }));
    EXPECT_EQ(rules(proxy), QStringList{owner});
    EXPECT_EQ(proxy->ownerEmail(), email);
    // The owner's own rule alone does not count as sharing; the flag turns true once Bob's rule is
    // in the list.
    EXPECT_FALSE(proxy->isSharedByMe());

    EXPECT_FALSE(change([&](QGDocumentCallback done) { proxy->shareWithUser(bob, kGDataRoleReader, done); }));
    // The owner comes first here because the compared list is sorted, so the account's address has
    // to sort before Bob's.
    EXPECT_EQ(rules(proxy), (QStringList{owner, bob + QStringLiteral(" reader")}));
    EXPECT_EQ(serverRules(id), rules(proxy));
    EXPECT_TRUE(proxy->isSharedByMe());

    const auto bobRule = ruleFor(proxy, bob);
    ASSERT_TRUE(bobRule);
    EXPECT_FALSE(change([&](QGDocumentCallback done) { proxy->modifySharing(bobRule, kGDataRoleWriter, done); }));
    EXPECT_EQ(rules(proxy), (QStringList{owner, bob + QStringLiteral(" writer")}));
    EXPECT_EQ(serverRules(id), rules(proxy));

    // Taken from the list fetched after the change, so this is the rule with the writer role and
    // not the earlier reader rule.
    const auto writerRule = ruleFor(proxy, bob);
    ASSERT_TRUE(writerRule);
    EXPECT_FALSE(change([&](QGDocumentCallback done) { proxy->removeSharing(writerRule, done); }));
    EXPECT_EQ(rules(proxy), QStringList{owner});
    EXPECT_EQ(serverRules(id), QStringList{owner});
    // No step along the way reported a failure to the sync manager.
    EXPECT_TRUE(manager->posted.isEmpty());
}

TEST_F(DocsServiceSharingTest, ARefusedChangeIsPostedAndTheCallerStillHearsWithTheListAsItIs)
{
    const QString id = server.addDocument(email, DocsService::Document, QStringLiteral("Plan"), "<p>x</p>");
    const QGDocProxyPtr proxy = proxyFor(id);
    // The list has to be fetched first, since the owner's rule to be changed is taken from it.
    EXPECT_FALSE(change([&](QGDocumentCallback done) { proxy->updateACLsWithDelegate(done); }));
    const auto ownerRule = ruleFor(proxy, email);
    ASSERT_TRUE(ownerRule);

    // The owner's own rule cannot be changed.
    EXPECT_FALSE(change([&](QGDocumentCallback done) { proxy->modifySharing(ownerRule, kGDataRoleReader, done); }));
    EXPECT_EQ(rules(proxy), QStringList{QStringLiteral("%1 owner").arg(email)});
    // The refusal reaches the sync manager only: the caller above heard no error, since what it
    // hears about is the fetch that followed. A caller that needs to know of a refusal cannot tell
    // from its callback.
    ASSERT_EQ(manager->posted.size(), 1);
    EXPECT_EQ(manager->posted.at(0).error.code(), 403);
    EXPECT_EQ(manager->posted.at(0).level, 1);
    EXPECT_EQ(manager->posted.at(0).userInfo.value(QCErrorMessageKey).toString(), QStringLiteral("Sharing document failed."));
}

} // namespace

TEST_F(DocsServiceSharingTest, AChangeAnsweredBeforeARunningFetchIsFollowedByAFreshListForItsCaller)
{
    const QString id = server.addDocument(email, DocsService::Document, QStringLiteral("Plan"), "<p>x</p>");
    const QGDocProxyPtr proxy = proxyFor(id);
    // Counts the fetches of access lists alone; requests that change a rule use other methods than
    // GET and are left out.
    const auto fetches = [this] {
        int count = 0;
        for (const DocsService::RecordedRequest &request : server.requests())
            count += request.route == QLatin1String("acl") && request.method == "GET";
        return count;
    };
    // A fetch taken by the service before the change and answered after it:
    // the list it carries predates the new reader.
    server.faults().setDelay(QStringLiteral("acl"), 500);
    proxy->updateACLs();
    ASSERT_TRUE(spinUntil([&] { return fetches() == 1; }));
    // Lifted only after the service has recorded the fetch, so the delay holds back that one
    // request and the change below is answered first.
    server.faults().setDelay(QStringLiteral("acl"), 0);

    const QString carol = QStringLiteral("carol@example.com");
    EXPECT_FALSE(change([&](QGDocumentCallback done) { proxy->shareWithUser(carol, kGDataRoleReader, done); }));
    // The delayed fetch and one more after the change. Had the caller been served by the delayed
    // list, Carol would be missing from the rules below.
    EXPECT_EQ(fetches(), 2);
    EXPECT_EQ(rules(proxy), (QStringList {QStringLiteral("%1 owner").arg(email), carol + QStringLiteral(" reader")}));
    EXPECT_EQ(serverRules(id), rules(proxy));
    // No fetch is left running once the caller has heard.
    EXPECT_FALSE(proxy->updatingACLs());
    EXPECT_TRUE(manager->posted.isEmpty());
}
