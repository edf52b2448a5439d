// Contacts and account information against the local document service: what
// a completed refresh brings, pictures downloaded from the service, and
// replies that are malformed, empty or cut off.
#include "AccountTestEntries.h"
#include "DataLayerServiceFixture.h"

#include "dataapi/GDataServiceGoogleContact.h"
#include "datalayer/QGDataEntryContactBaseProxy.h"
#include "datalayer/QGEngineDefaults.h"
#include "docs-service/DocsAccount.h"
#include "docs-service/DocsStore.h"

namespace {

// Runs the data layer against the local service and waits by spinning the event loop. Tests either
// call refresh() for the whole chain, or start a single fetch and wait for idle().
class ContactsAndAccountInfoTest : public DataLayerServiceFixture {
protected:
    void SetUp() override
    {
        // Must come first: the lines after it use the server and the account that the base fixture
        // provides.
        DataLayerServiceFixture::SetUp();
        // The contacts service is given a token of its own, issued by the same server for the test
        // account.
        dataLayer().contactsService()->setAuthToken(server.issueToken(email, QStringLiteral("cp")));
        // With this on, a refresh of the document list is followed by one for the account
        // information, which refresh() waits for and the first test counts.
        UserDefaults::standard().setValue(QGShouldFetchAccountInfo, true);
        QGDataLayer::setAccountNameSource([this] { return email; });
        NotificationCenter::defaultCenter().addObserver(&observer, QGDataLayerFetchDocumentsFeedFinishedNotification, nullptr,
                                                        [this](const Notification &) { finished = true; });
    }

    // Runs a refresh of the document list and what follows it to their ends.
    void refresh()
    {
        // Cleared before the start, as the flag of an earlier refresh would end the wait too soon.
        finished = false;
        dataLayer().refreshDocList();
        // All three conditions are needed. The end of the document list comes first and the other
        // two fetches follow it; before they start, their flags are down as well, so the flags
        // alone would look finished at once.
        ASSERT_TRUE(spinUntil([this] {
            return finished && !dataLayer().refreshingAccountInfo() && !dataLayer().refreshingContactsFeed();
        }));
    }

    // For fetches started directly, where no document list notification comes. The wait relies on
    // the fetch having raised its flag by the time the starting call returns.
    static bool idle() { return !dataLayer().refreshingAccountInfo() && !dataLayer().refreshingContactsFeed(); }

    // Counts since the server began recording, not since the last refresh, so a test that looks
    // for new requests has to take a count beforehand.
    int requestsOfRoute(const QString &route) const
    {
        int count = 0;
        for (const DocsService::RecordedRequest &request : server.requests())
            count += request.route == route;
        return count;
    }

    // The server's own record of the account, used as the expected value. The account must exist,
    // as the pointer is dereferenced unchecked.
    const DocsAccount &account() { return *server.store().account(email); }

    QObject observer;
    bool finished = false;
};

TEST_F(ContactsAndAccountInfoTest, ACompletedRefreshBringsTheAccountsContactsAndInformation)
{
    // Uploaded files count against the quota, in the trash as well.
    server.addFile(email, QStringLiteral("report.pdf"), QStringLiteral("application/pdf"), QByteArray(1000, 'r'));
    const QString old = server.addFile(email, QStringLiteral("old.pdf"), QStringLiteral("application/pdf"), QByteArray(200, 'o'));
    server.setTrashed(email, old, true);
    server.setQuota(email, 5000000);
    server.setMaxUploadSize(email, QStringLiteral("pdf"), 12345);
    server.setUploadAny(email, false);
    const QByteArray photo = pngBytes(4, 4, Qt::green);
    server.addContact(email, QStringLiteral("Bob"), QStringLiteral("bob@other.test"), photo);
    server.addContact(email, QStringLiteral("Carol"), QStringLiteral("carol@other.test"));
    // Without an email address this contact is among all contacts, but not among those with a
    // primary address.
    server.addContact(email, QStringLiteral("Nobody"), QString());
    // More than one page of contacts.
    for (int i = 0; i < 27; ++i)
        server.addContact(email, QStringLiteral("Person %1").arg(i), QStringLiteral("p%1@other.test").arg(i));

    refresh();
    EXPECT_TRUE(dataLayer().contactsFeedFetchError().isNull()) << dataLayer().contactsFeedFetchError().localizedDescription().toStdString();
    EXPECT_TRUE(dataLayer().accountMetadataFetchError().isNull()) << dataLayer().accountMetadataFetchError().localizedDescription().toStdString();
    // Thirty contacts take two pages. The count is taken before any picture is asked for, because
    // picture requests run under the same route.
    EXPECT_EQ(requestsOfRoute(QStringLiteral("contacts")), 2);
    EXPECT_EQ(requestsOfRoute(QStringLiteral("metadata")), 1);

    // Three named contacts and 27 numbered ones make 30; without "Nobody", who has no address, 29
    // are left.
    EXPECT_EQ(dataLayer().allContacts().size(), 30);
    EXPECT_EQ(dataLayer().allContactsWithPrimaryEmailAddress().size(), 29);
    EXPECT_EQ(dataLayer().accountQuotaBytesTotal(), 5000000);
    EXPECT_EQ(dataLayer().accountQuotaBytesUsed(), account().quotaBytesUsed(false));
    EXPECT_EQ(dataLayer().accountQuotaBytesUsedInTrash(), account().quotaBytesUsed(true));
    // Rules out that the comparisons above passed only because both sides were zero.
    EXPECT_GT(account().quotaBytesUsed(false), 0);
    EXPECT_GT(account().quotaBytesUsed(true), 0);
    EXPECT_EQ(dataLayer().accountQuotaBytesUsedTotal(), account().quotaBytesUsed(false) + account().quotaBytesUsed(true));
    EXPECT_EQ(dataLayer().accountPDFsMaxSize(), 12345);
    EXPECT_EQ(dataLayer().accountDocumentsMaxSize(), account().maxUploadSizes.value(QStringLiteral("document")));
    // The test sets no limit for documents, and a lookup of a missing key would give 0 on the
    // server's side, so equality alone would prove little.
    EXPECT_GT(dataLayer().accountDocumentsMaxSize(), 0);
    EXPECT_FALSE(dataLayer().accountSupportsUploadingArbitraryFiles());

    // Bob's picture comes from the service; Carol has none.
    const QGContactProxyPtr bob = dataLayer().contactWithPrimaryEmailAddress(QStringLiteral("bob@other.test"));
    const QGContactProxyPtr carol = dataLayer().contactWithPrimaryEmailAddress(QStringLiteral("carol@other.test"));
    ASSERT_TRUE(bob);
    ASSERT_TRUE(carol);
    // The first call has no picture to return yet; it starts the download, and the wait below sees
    // it through.
    EXPECT_TRUE(bob->icon().isNull());
    ASSERT_TRUE(spinUntil([&bob] { return bob->downloadedIcon(); }));
    EXPECT_EQ(bob->icon().size(), QSize(4, 4));
    EXPECT_EQ(bob->iconData(), photo);
    EXPECT_TRUE(carol->icon().isNull());
    // True although there is no picture: the flag says that the question is settled, not that an
    // icon exists.
    EXPECT_TRUE(carol->downloadedIcon());

    // The next refresh brings what changed meanwhile; Bob keeps his proxy and his picture.
    server.setQuota(email, 7000000);
    server.setUploadAny(email, true);
    server.addContact(email, QStringLiteral("Dan"), QStringLiteral("dan@other.test"));
    refresh();
    EXPECT_EQ(dataLayer().accountQuotaBytesTotal(), 7000000);
    EXPECT_TRUE(dataLayer().accountSupportsUploadingArbitraryFiles());
    EXPECT_EQ(dataLayer().allContacts().size(), 31);
    // Compares the proxies themselves, not their contents: whoever holds Bob's proxy still has the
    // current one after a refresh.
    EXPECT_EQ(dataLayer().contactWithPrimaryEmailAddress(QStringLiteral("bob@other.test")), bob);
    EXPECT_TRUE(bob->downloadedIcon());
    EXPECT_EQ(bob->icon().size(), QSize(4, 4));
}

TEST_F(ContactsAndAccountInfoTest, AMalformedEmptyOrCutOffReplyLeavesAClearErrorAndThePreviousState)
{
    server.addContact(email, QStringLiteral("Bob"), QStringLiteral("bob@other.test"));
    server.addContact(email, QStringLiteral("Carol"), QStringLiteral("carol@other.test"));
    server.setQuota(email, 5000000);
    refresh();
    // The later checks compare against these values, so the test stops here if the starting state
    // is wrong.
    ASSERT_EQ(dataLayer().allContacts().size(), 2);
    ASSERT_EQ(dataLayer().accountQuotaBytesTotal(), 5000000);
    // What the faulty replies must not reach.
    server.addContact(email, QStringLiteral("Dan"), QStringLiteral("dan@other.test"));
    server.setQuota(email, 7000000);

    // Either a reply with a success status and an unusable body, or a connection that ends partway
    // through the body.
    enum Fault { Forced200, DropMidBody };
    struct Case {
        const char *route;
        Fault fault;
        const char *body;
    };
    const QList<Case> cases = {
        {"metadata", Forced200, ""},
        {"metadata", Forced200, "<entry xmlns=\"http://www.w3.org/2005/Atom\"><id>metadata</id><gd:quotaBytesTotal"},
        {"metadata", DropMidBody, nullptr},
        {"contacts", Forced200, ""},
        {"contacts", Forced200, "<feed xmlns=\"http://www.w3.org/2005/Atom\"><entry><id>c</id>"},
        {"contacts", DropMidBody, nullptr},
    };
    for (const Case &c : cases) {
        const QString route = QString::fromLatin1(c.route);
        // The body is appended only for forced replies; it is null in the other cases, and a null
        // pointer must not be added to a std::string.
        SCOPED_TRACE(std::string(c.route) + (c.fault == DropMidBody ? " cut off" : std::string(" answering \"") + c.body + '"'));
        // Each fault is set for one request only. Clearing first makes sure that none left unused
        // by the previous case hits this one.
        server.faults().clear();
        if (c.fault == Forced200)
            server.faults().setForcedStatusCount(route, 200, QString::fromLatin1(c.body), 1);
        else
            server.faults().setDropMidBody(route, 1);
        // Only the fetch under test is started, not a full refresh, so the single fault meets the
        // request it is meant for.
        const bool metadata = route == QLatin1String("metadata");
        if (metadata)
            dataLayer().refreshAccountInfo();
        else
            dataLayer().fetchContactsFeed();
        ASSERT_TRUE(spinUntil(idle));
        const QCError error = metadata ? dataLayer().accountMetadataFetchError() : dataLayer().contactsFeedFetchError();
        ASSERT_FALSE(error.isNull());
        EXPECT_FALSE(error.localizedDescription().isEmpty());
        // By now the server has three contacts and a quota of 7000000, so 2 and 5000000 show that
        // nothing of a failed reply was taken over.
        EXPECT_EQ(dataLayer().allContacts().size(), 2);
        EXPECT_EQ(dataLayer().accountQuotaBytesTotal(), 5000000);
        if (!metadata) {
            // The feed object is dropped on failure while the contacts built from the earlier one
            // stay.
            EXPECT_FALSE(dataLayer().contactsFeed());
        }
    }

    // With the faults gone, the same two calls must clear both errors and bring Dan and the new
    // quota.
    server.faults().clear();
    dataLayer().refreshAccountInfo();
    dataLayer().fetchContactsFeed();
    ASSERT_TRUE(spinUntil(idle));
    EXPECT_TRUE(dataLayer().accountMetadataFetchError().isNull());
    EXPECT_TRUE(dataLayer().contactsFeedFetchError().isNull());
    EXPECT_EQ(dataLayer().allContacts().size(), 3);
    EXPECT_EQ(dataLayer().accountQuotaBytesTotal(), 7000000);
}

TEST_F(ContactsAndAccountInfoTest, APictureTheServiceCannotGiveIsNotAskedForAgain)
{
    server.addContact(email, QStringLiteral("Bob"), QStringLiteral("bob@other.test"), pngBytes(4, 4, Qt::green));
    refresh();
    const QGContactProxyPtr bob = dataLayer().contactWithPrimaryEmailAddress(QStringLiteral("bob@other.test"));
    ASSERT_TRUE(bob);
    // Set only after the refresh, so that the contact list itself got through. It carries no
    // count, unlike the faults above, and stays in force for later requests.
    server.faults().setForcedStatus(QStringLiteral("contacts"), 500, QStringLiteral("Backend error"));
    // Called only to start the download; the result is not needed.
    bob->icon();
    // The flag goes up after a failure too, which is what keeps the next icon() from asking again.
    // The error below tells the failure from a contact without a picture.
    ASSERT_TRUE(spinUntil([&bob] { return bob->downloadedIcon(); }));
    EXPECT_TRUE(bob->icon().isNull());
    EXPECT_FALSE(bob->iconDownloadError().isNull());
    const int asked = requestsOfRoute(QStringLiteral("contacts"));
    bob->icon();
    // Gives a request that icon() might have queued its turn before the count is compared.
    QCoreApplication::processEvents();
    EXPECT_EQ(requestsOfRoute(QStringLiteral("contacts")), asked);
}

} // namespace
