// The account's contacts: the feed fetched page by page and answered by hand,
// the lookups by address, and each contact's picture, downloaded from a
// scripted loopback server once per photo ETag.
#include "AccountTestEntries.h"
#include "FakeRequestService.h"

#include "dataapi/tests/QtPrinters.h"
#include "dataapi/tests/ScriptedHTTPServer.h"
#include "datalayer/QGDataEntryContactBaseProxy.h"
#include "datalayer/QGDataLayer.h"
#include "datalayer/QGEntryExtensions.h"
#include "foundation/QCLogger.h"
#include "platform/UserDefaults.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Runs the event loop until the condition holds or the time is up; Qt delivers network answers
// only while events are processed. The limit of 10 ms for one pass keeps a steady stream of events
// from delaying the next check. The condition is asked once more at the end, so one met in the
// last pass still counts as success.
bool spinUntil(const std::function<bool()> &done, int msec = 10000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < msec)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

// No network is involved: each page request ends up in the fake service and waits there until the
// test answers it, so a fetch can be stopped and looked at between two pages.
class ContactsFakeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dataLayer().setRequestService(service);
        // The data layer outlives the test. With the observer as context, the connection ends
        // together with the fixture whose list it fills.
        QObject::connect(&dataLayer(), &QGDataLayer::valueChanged, &observer, [this](const QString &key) { keys << key; });
    }

    static QGDataLayer &dataLayer() { return QGDataLayer::sharedDataLayer(); }
    // Index of the newest call, or -1 when there is none. It moves on when an answered page leads
    // to a request for the next one.
    int last() const { return static_cast<int>(service->calls.size()) - 1; }

    // Contacts of a completed fetch of one page.
    void fetchOnePage(const QList<std::shared_ptr<GDataEntryContactBase>> &entries)
    {
        // Needs an idle data layer: while a fetch runs this call does nothing, and the lines below
        // would then answer an older request. A failed ASSERT here leaves only this helper, and
        // the test goes on.
        dataLayer().fetchContactsFeed();
        ASSERT_EQ(service->calls.last().kind, QStringLiteral("contacts"));
        // A page without a next link is the last one, so the fetch is complete after this single
        // answer.
        service->answerContacts(last(), contactsPage(entries));
        ASSERT_FALSE(dataLayer().refreshingContactsFeed());
    }

    // Sorted, so that comparisons do not depend on the order in which the dictionary gives its
    // keys.
    QStringList identifiers() const
    {
        QStringList out = dataLayer().contactProxiesDictionary().keys();
        out.sort();
        return out;
    }

    std::shared_ptr<FakeRequestService> service = std::make_shared<FakeRequestService>();
    QObject observer;
    // Keys of the data layer's change notices in order, repeats included, so a test can count how
    // often a value was announced.
    QStringList keys;
};

TEST_F(ContactsFakeTest, AThreePageFeedGivesItsContactsOnlyAfterTheLastPage)
{
    QTemporaryDir logs;
    // The logger is shared, so it is pointed at a file of this test before the fetch starts. The
    // lines counted at the end are then those of this fetch.
    QCLogger::sharedLogger().setLogFilePath(logs.filePath(QStringLiteral("test.log")));
    QCLogger::sharedLogger().setLogLevel(1);

    dataLayer().fetchContactsFeed();
    ASSERT_EQ(service->calls.size(), 1);
    EXPECT_EQ(service->calls.at(0).kind, QStringLiteral("contacts"));
    EXPECT_EQ(service->calls.at(0).url, QUrl(QStringLiteral("https://www.google.com/m8/feeds/contacts/default/full")));
    EXPECT_TRUE(dataLayer().refreshingContactsFeed());

    // The next links go over https whatever the page says.
    service->answerContacts(0, contactsPage({contactEntry(QStringLiteral("c1"), QStringLiteral("ann@example.test")),
                                             contactEntry(QStringLiteral("c2"), QStringLiteral("bob@example.test"))},
                                            QStringLiteral("http://127.0.0.1:1/m8/feeds/contacts/default/full?start-key=2")));
    ASSERT_EQ(service->calls.size(), 2);
    // Only the scheme differs from the link in the page: host, port and query stay, since the
    // start key in the query is what selects the second page.
    EXPECT_EQ(service->calls.at(1).url, QUrl(QStringLiteral("https://127.0.0.1:1/m8/feeds/contacts/default/full?start-key=2")));
    // The address of c4 stands in the third field and not in the second, so it has an address but
    // no primary one.
    service->answerContacts(1, contactsPage({contactEntry(QStringLiteral("c3"), QStringLiteral("cid@example.test")),
                                             contactEntry(ContactFields{QStringLiteral("c4"), {}, QStringLiteral("dee@example.test"), {}, {}})},
                                            QStringLiteral("https://127.0.0.1:1/m8/feeds/contacts/default/full?start-key=4")));
    // Four contacts have arrived by now, yet none is visible and nothing was announced. A reader
    // never sees a half-read address book, and a later failure has nothing to undo.
    EXPECT_TRUE(dataLayer().allContacts().isEmpty());
    EXPECT_TRUE(dataLayer().refreshingContactsFeed());
    EXPECT_FALSE(keys.contains(QStringLiteral("allContacts")));

    ASSERT_EQ(service->calls.size(), 3);
    service->answerContacts(2, contactsPage({contactEntry(QStringLiteral("c5"), QStringLiteral("eve@example.test"))}));
    EXPECT_FALSE(dataLayer().refreshingContactsFeed());
    EXPECT_TRUE(dataLayer().contactsFeedFetchError().isNull());
    // The pages are joined: 2 + 2 + 1 entries. Keeping just the last page would give 1.
    EXPECT_EQ(dataLayer().contactsFeed()->entries().size(), 5);
    EXPECT_EQ(identifiers(), (QStringList{"c1", "c2", "c3", "c4", "c5"}));
    EXPECT_EQ(dataLayer().allContacts().size(), 5);
    // The one without a primary address is not among those with one.
    EXPECT_EQ(dataLayer().allContactsWithPrimaryEmailAddress().size(), 4);
    EXPECT_FALSE(dataLayer().contactProxiesWithPrimaryEmailAddress().contains(QStringLiteral("c4")));
    EXPECT_EQ(dataLayer().contactProxiesDictionary().value(QStringLiteral("c3"))->identifier(), QStringLiteral("c3"));
    // One notice for the whole fetch and not one per page, so a listener rebuilds its list once.
    EXPECT_EQ(keys.count(QStringLiteral("allContacts")), 1);
    EXPECT_EQ(keys.count(QStringLiteral("allContactsWithPrimaryEmailAddress")), 1);
    EXPECT_TRUE(keys.contains(QStringLiteral("refreshingContactsFeed")));

    const QString log = QCLogger::sharedLogger().logContents();
    // The line is written once, after the last page, and its number is the total and not the size
    // of a page.
    EXPECT_EQ(log.count(QStringLiteral("Contacts feed downloaded with success. Downloaded ")), 1) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("Contacts feed downloaded with success. Downloaded 5 contacts."))) << log.toStdString();
}

TEST_F(ContactsFakeTest, ASecondFetchWhileOneRunsDoesNothingAndAClearStartsAfresh)
{
    dataLayer().fetchContactsFeed();
    dataLayer().fetchContactsFeed();
    // The second call neither starts a parallel fetch nor restarts the running one.
    ASSERT_EQ(service->calls.size(), 1);
    const QUrl first = service->calls.at(0).url;
    service->answerContacts(0, contactsPage({contactEntry(QStringLiteral("c1"), QStringLiteral("ann@example.test"))},
                                            QStringLiteral("https://127.0.0.1:1/page2")));
    ASSERT_EQ(service->calls.size(), 2);
    // The same holds between two pages: the request for page two is open, so the fetch still
    // counts as running.
    dataLayer().fetchContactsFeed();
    EXPECT_EQ(service->calls.size(), 2);

    dataLayer().clearContacts();
    // A clear in the middle of a fetch has to cancel the open request, or its answer could bring
    // contacts back after the clear. It also resets the refreshing flag; left set, it would make
    // the next fetch do nothing.
    EXPECT_TRUE(service->calls.at(1).ticket->cancelled);
    EXPECT_FALSE(dataLayer().refreshingContactsFeed());
    EXPECT_FALSE(dataLayer().contactsFeed());

    // A fresh fetch from the first page; the half-read one leaves nothing behind.
    dataLayer().fetchContactsFeed();
    ASSERT_EQ(service->calls.size(), 3);
    // The fetch starts again from the feed's first address and not from the second page, where the
    // old one had stopped.
    EXPECT_EQ(service->calls.at(2).url, first);
    service->answerContacts(2, contactsPage({contactEntry(QStringLiteral("c9"), QStringLiteral("zed@example.test"))}));
    // Contact c1 came with the first page of the cancelled fetch and must not turn up in this one.
    EXPECT_EQ(identifiers(), QStringList{QStringLiteral("c9")});
    EXPECT_EQ(dataLayer().contactsFeed()->entries().size(), 1);

    // This time there is a finished fetch to clear, so the lists and the lookup by address must be
    // emptied as well.
    dataLayer().clearContacts();
    EXPECT_TRUE(dataLayer().allContacts().isEmpty());
    EXPECT_TRUE(dataLayer().allContactsWithPrimaryEmailAddress().isEmpty());
    EXPECT_FALSE(dataLayer().contactWithPrimaryEmailAddress(QStringLiteral("zed@example.test")));
}

TEST_F(ContactsFakeTest, AFailedFetchKeepsThePreviousContacts)
{
    struct Case {
        const char *name;
        QCError error;
    };
    // In the second case the service gives neither a page nor an error. That must not pass for an
    // empty address book, so it counts as a failure too.
    const QList<Case> cases = {
        {"a page the service refused", serviceError(503)},
        {"an empty answer", QCError()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        service->calls.clear();
        // The second round must start without the contacts of the first, or the proxies checked
        // below could be left over from there.
        dataLayer().clearContacts();
        fetchOnePage({contactEntry(QStringLiteral("c1"), QStringLiteral("ann@example.test")),
                      contactEntry(QStringLiteral("c2"), QStringLiteral("bob@example.test"))});
        // Held to compare the object itself later on: the proxy of a known contact has to be the
        // same one after a failed and after a successful fetch, because others may be holding it.
        const QGContactProxyPtr ann = dataLayer().contactWithPrimaryEmailAddress(QStringLiteral("ann@example.test"));
        ASSERT_TRUE(ann);

        // Page one brings a new contact; page two fails: none of this fetch is taken.
        dataLayer().fetchContactsFeed();
        // Answering page one sends the request for page two, so last() names a different call in
        // the next statement.
        service->answerContacts(last(), contactsPage({contactEntry(QStringLiteral("c3"), QStringLiteral("cid@example.test"))},
                                                     QStringLiteral("https://127.0.0.1:1/page2")));
        service->answerContacts(last(), nullptr, c.error);
        EXPECT_FALSE(dataLayer().refreshingContactsFeed());
        // The feed and the contacts part ways here: a failed fetch leaves no feed, while the
        // contacts of the earlier one stay usable.
        EXPECT_FALSE(dataLayer().contactsFeed());
        const QCError kept = dataLayer().contactsFeedFetchError();
        ASSERT_FALSE(kept.isNull());
        // Only the refused page has an error to compare with. For the empty answer the data layer
        // has to supply one, and both need a text that can be shown.
        if (c.error) {
            EXPECT_EQ(kept, c.error);
        }
        EXPECT_FALSE(kept.localizedDescription().isEmpty());
        // Contact c3 was read without trouble, but it belongs to the failed fetch.
        EXPECT_EQ(identifiers(), (QStringList{"c1", "c2"}));
        EXPECT_EQ(dataLayer().contactWithPrimaryEmailAddress(QStringLiteral("ann@example.test")), ann);

        // The next fetch starts without the error; a contact it no longer lists stays until a clear.
        dataLayer().fetchContactsFeed();
        EXPECT_TRUE(dataLayer().contactsFeedFetchError().isNull());
        // This feed lists c1 alone. It is merged into the known contacts and does not replace
        // them, so c2 remains.
        service->answerContacts(last(), contactsPage({contactEntry(QStringLiteral("c1"), QStringLiteral("ann@example.test"))}));
        EXPECT_EQ(identifiers(), (QStringList{"c1", "c2"}));
        EXPECT_EQ(dataLayer().contactWithPrimaryEmailAddress(QStringLiteral("ann@example.test")), ann);
    }
}

TEST_F(ContactsFakeTest, AServiceThatSendsNothingEndsTheFetchWithAnError)
{
    fetchOnePage({contactEntry(QStringLiteral("c1"), QStringLiteral("ann@example.test"))});
    // From here on the service takes no request, so no answer will ever arrive to end the fetch.
    // It has to end inside fetchContactsFeed() itself; otherwise the refreshing flag would stay
    // set and block every later fetch.
    service->refuse = true;
    dataLayer().fetchContactsFeed();
    EXPECT_FALSE(dataLayer().refreshingContactsFeed());
    EXPECT_FALSE(dataLayer().contactsFeedFetchError().isNull());
    EXPECT_EQ(identifiers(), QStringList{QStringLiteral("c1")});
    // Not stuck: the next fetch goes out.
    service->refuse = false;
    // With the service willing again, the flag shows that a request is under way.
    dataLayer().fetchContactsFeed();
    EXPECT_TRUE(dataLayer().refreshingContactsFeed());
}

TEST_F(ContactsFakeTest, ANextLinkBackToAPageAlreadyReadEndsTheFeed)
{
    dataLayer().fetchContactsFeed();
    // Remembered so that the second page can point back to it: first page, page2, first page
    // again. Followed blindly, these links would never end.
    const QString first = service->calls.at(0).url.toString();
    service->answerContacts(0, contactsPage({contactEntry(QStringLiteral("c1"), QStringLiteral("ann@example.test"))},
                                            QStringLiteral("https://127.0.0.1:1/page2")));
    service->answerContacts(1, contactsPage({contactEntry(QStringLiteral("c2"), QStringLiteral("bob@example.test"))}, first));
    // No third request. The repeated address counts as the end of the feed and not as a failure,
    // so the contacts of both pages are taken.
    EXPECT_EQ(service->calls.size(), 2);
    EXPECT_FALSE(dataLayer().refreshingContactsFeed());
    EXPECT_EQ(identifiers(), (QStringList{"c1", "c2"}));
}

TEST_F(ContactsFakeTest, ContactsAreFoundByTheirExactPrimaryAddress)
{
    // The first contact has capitals in its address to test the case of letters; the third has no
    // primary address at all.
    fetchOnePage({contactEntry(QStringLiteral("c1"), QStringLiteral("Ann@Example.test")),
                  contactEntry(QStringLiteral("c2"), QStringLiteral("bob@example.test")),
                  contactEntry(ContactFields{QStringLiteral("c3"), {}, QStringLiteral("cid@example.test"), {}, {}})});
    // One row for each way to miss: other case, a trailing space, an address that is not primary,
    // and an empty one, which must not find the contact without a primary address.
    const struct {
        const char *address;
        const char *found; // nullptr: none
    } cases[] = {
        {"Ann@Example.test", "c1"},
        {"ann@example.test", nullptr},
        {"ANN@EXAMPLE.TEST", nullptr},
        {"bob@example.test", "c2"},
        {"bob@example.test ", nullptr},
        {"cid@example.test", nullptr}, // an address, but not a primary one
        {"", nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.address);
        const QGContactProxyPtr contact = dataLayer().contactWithPrimaryEmailAddress(QString::fromLatin1(c.address));
        // A missing contact is compared as an empty identifier, so it shows up as a failed check
        // and not as a null access.
        if (c.found)
            EXPECT_EQ(contact ? contact->identifier() : QString(), QString::fromLatin1(c.found));
        else
            EXPECT_FALSE(contact);
    }
    // The contact was not dropped; it is reachable by its identifier and just left out of the
    // search by primary address.
    const QGContactProxyPtr cid = dataLayer().contactProxiesDictionary().value(QStringLiteral("c3"));
    ASSERT_TRUE(cid);
    EXPECT_TRUE(cid->hasEmailAddresses());
    EXPECT_FALSE(cid->hasPrimaryEmailAddress());
}

TEST(ContactsFeedURLTest, TheSchemeIsSwitchedOnlyBetweenHTTPAndHTTPS)
{
    // Each scheme appears with the change asked for and with nothing to change. Port, path and
    // query must come through untouched, and an address that is neither http nor https comes back
    // as it was.
    const struct {
        const char *url;
        bool https;
        const char *expected;
    } cases[] = {
        {"http://www.example.test/m8/feeds/contacts/default/full?start-key=25", true,
         "https://www.example.test/m8/feeds/contacts/default/full?start-key=25"},
        {"https://www.example.test/m8/feeds/contacts/default/full", true, "https://www.example.test/m8/feeds/contacts/default/full"},
        {"https://127.0.0.1:8080/m8/feeds/photos/media/default/c1", false, "http://127.0.0.1:8080/m8/feeds/photos/media/default/c1"},
        {"http://127.0.0.1:8080/m8/feeds/photos/media/default/c1", false, "http://127.0.0.1:8080/m8/feeds/photos/media/default/c1"},
        {"ftp://www.example.test/photo", true, "ftp://www.example.test/photo"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(QGDataLayer::URLForContactsFeedURL(QUrl(QString::fromLatin1(c.url)), c.https), QUrl(QString::fromLatin1(c.expected)));
    }
}

TEST(ContactsFeedURLTest, OnlyAPrivateServerIsSpokenToInPlainHTTP)
{
    // Checked before the settings are touched, as this is the behaviour without a private server.
    EXPECT_TRUE(QGDataLayer::shouldUseHTTPSForContactsService());
    UserDefaults::standard().setValue(QStringLiteral("QGUsePrivateServer"), true);
    // Both settings must be in place before the fetch, which builds its address from them. Only
    // scheme, host and port of this address show up in the contacts URL below; its path "/feeds/"
    // does not.
    UserDefaults::standard().setValue(QStringLiteral("QGPrivateServerAddress"), QStringLiteral("http://127.0.0.1:1/feeds/"));
    EXPECT_FALSE(QGDataLayer::shouldUseHTTPSForContactsService());
    QGDataLayer::sharedDataLayer().setRequestService(std::make_shared<FakeRequestService>());
    // The test keeps no shared pointer of its own, so this one is good for as long as the data
    // layer holds the service.
    auto *service = static_cast<FakeRequestService *>(QGDataLayer::sharedDataLayer().requestService());
    QGDataLayer::sharedDataLayer().fetchContactsFeed();
    ASSERT_EQ(service->calls.size(), 1);
    EXPECT_EQ(service->calls.at(0).url, QUrl(QStringLiteral("http://127.0.0.1:1/m8/feeds/contacts/default/full")));
}

// ---------------------------------------------------------------- pictures

class ContactPictureTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The server has to run before the settings are written, because its address becomes the
        // private server's address. If it did not start, the fatal check below keeps the test body
        // from running at all.
        base = photos.start();
        ASSERT_FALSE(base.isEmpty());
        // Pictures of a private server come over plain http, as the scripted server speaks it.
        UserDefaults::standard().setValue(QStringLiteral("QGUsePrivateServer"), true);
        UserDefaults::standard().setValue(QStringLiteral("QGPrivateServerAddress"), base + QStringLiteral("/feeds/"));
        // Each notice adds its sender, so the length of the list counts the changes of picture and
        // its last element tells whose it was.
        NotificationCenter::defaultCenter().addObserver(&observer, QGDataEntryContactBaseProxyIconChangedNotificationName, nullptr,
                                                        [this](const Notification &n) { posted << n.object; });
    }

    // Always the same contact, address and link. Only the ETag varies, so whatever a contact does
    // differently comes from the ETag alone.
    std::shared_ptr<GDataEntryContactBase> withPhoto(const QString &ETag) const
    {
        return contactEntry(ContactFields{QStringLiteral("c1"), QStringLiteral("ann@example.test"), {},
                                        base + QStringLiteral("/m8/feeds/photos/media/default/c1"), ETag});
    }

    static QByteArray pngAnswer(const QByteArray &png)
    {
        return ScriptedHTTPServer::answer(200, png, {{"Content-Type", "image/png"}});
    }

    // Waits for the running download to end.
    static bool waitForDownload(QGDataEntryContactBaseProxy &contact)
    {
        // True at once when no download is running, so icon() has to be called first to start one.
        // It also does not tell success from failure; the tests check the picture or the error
        // afterwards.
        return spinUntil([&contact] { return !contact.downloadingIcon(); });
    }

    ScriptedHTTPServer photos;
    QString base;
    QObject observer;
    QList<QObject *> posted;
    // The two pictures differ in size as well as in colour, so the size of the icon is enough to
    // tell which one a contact shows.
    const QByteArray red = pngBytes(2, 2, Qt::red);
    const QByteArray blue = pngBytes(3, 3, Qt::blue);
};

TEST_F(ContactPictureTest, AContactWithoutPhotoNeverDownloads)
{
    const QList<std::shared_ptr<GDataEntryContactBase>> entries = {
        // A photo link without ETag: the contact has no photo.
        contactEntry(ContactFields{QStringLiteral("c1"), QStringLiteral("ann@example.test"), {},
                                 base + QStringLiteral("/m8/feeds/photos/media/default/c1"), {}}),
        contactEntry(QStringLiteral("c2"), QStringLiteral("bob@example.test")),
    };
    for (const auto &entry : entries) {
        // A new contact for each entry, so nothing can carry over from the one before.
        QGDataEntryContactBaseProxy contact;
        contact.setRepresentedObject(entry);
        EXPECT_TRUE(contact.icon().isNull());
        // True without any picture: it means that nothing is left to download, not that there is
        // an icon.
        EXPECT_TRUE(contact.downloadedIcon());
        EXPECT_FALSE(contact.downloadingIcon());
        // A download would reach the server only through the event loop. This gives a wrongly
        // started one the chance to show up in the request list.
        QCoreApplication::processEvents();
        EXPECT_TRUE(contact.icon().isNull());
    }
    EXPECT_TRUE(photos.requests.isEmpty());
    EXPECT_TRUE(posted.isEmpty());

    // Nor does one without a primary address, photo or not.
    QGDataEntryContactBaseProxy noAddress;
    noAddress.setRepresentedObject(contactEntry(ContactFields{QStringLiteral("c3"), {}, QStringLiteral("cid@example.test"),
                                                            base + QStringLiteral("/m8/feeds/photos/media/default/c3"), QStringLiteral("\"p\"")}));
    EXPECT_TRUE(noAddress.icon().isNull());
    EXPECT_FALSE(noAddress.downloadingIcon());
    QCoreApplication::processEvents();
    EXPECT_TRUE(photos.requests.isEmpty());
}

TEST_F(ContactPictureTest, ThePictureIsDownloadedOnceAndAgainOnlyWhenItsETagChanges)
{
    // The first request gets the red picture and all later ones the blue. A fallback is used
    // because the number of later requests is not fixed: the dropped one may or may not reach the
    // server.
    photos.addReply(pngAnswer(red));
    photos.setFallbackReply(pngAnswer(blue));
    QGDataEntryContactBaseProxy contact;
    int downloadedNotices = 0;
    QObject::connect(&contact, &QGDataEntryContactBaseProxy::downloadedIconChanged, &observer, [&] { ++downloadedNotices; });

    // A first photo counts as a change of picture.
    contact.setRepresentedObject(withPhoto(QStringLiteral("\"a\"")));
    // The notice comes from setting the entry, before anything is downloaded, so that a view knows
    // it has to ask for the icon.
    EXPECT_EQ(posted.size(), 1);
    EXPECT_TRUE(contact.icon().isNull());
    // Asking for the icon in the line above started the download. That call does not wait; it
    // returns what is there, which is nothing yet.
    EXPECT_TRUE(contact.downloadingIcon());
    ASSERT_TRUE(waitForDownload(contact));
    EXPECT_TRUE(contact.downloadedIcon());
    EXPECT_EQ(contact.icon().size(), QSize(2, 2));
    // The bytes are kept exactly as the server sent them and not encoded anew.
    EXPECT_EQ(contact.iconData(), red);
    EXPECT_EQ(contact.lastIconETag(), QStringLiteral("\"a\""));
    // One notice for the new entry and one for the arrived picture.
    EXPECT_EQ(posted.size(), 2);
    EXPECT_EQ(posted.last(), &contact);
    ASSERT_EQ(photos.requests.size(), 1);
    EXPECT_EQ(photos.requests.at(0).target, QByteArray("/m8/feeds/photos/media/default/c1"));

    // The same photo in a newer entry: nothing to do.
    contact.setRepresentedObject(withPhoto(QStringLiteral("\"a\"")));
    // An equal ETag means the same photo, so a refreshed contacts feed costs neither a notice nor
    // a request.
    EXPECT_EQ(posted.size(), 2);
    EXPECT_TRUE(contact.downloadedIcon());
    EXPECT_EQ(contact.icon().size(), QSize(2, 2));
    QCoreApplication::processEvents();
    EXPECT_EQ(photos.requests.size(), 1);

    // A photo changed again while its download runs: that download is dropped
    // and its answer, should it come, is never taken.
    contact.setRepresentedObject(withPhoto(QStringLiteral("\"b\"")));
    EXPECT_EQ(posted.size(), 3);
    EXPECT_FALSE(contact.downloadedIcon());
    EXPECT_EQ(contact.icon().size(), QSize(2, 2)); // the old one while the new one comes
    EXPECT_TRUE(contact.downloadingIcon());
    // The icon() call above started the download for "b", and this entry ends it. Nothing runs
    // until icon() is asked again, two checks further on, which then fetches for "c".
    contact.setRepresentedObject(withPhoto(QStringLiteral("\"c\"")));
    EXPECT_EQ(posted.size(), 4);
    EXPECT_FALSE(contact.downloadingIcon());
    EXPECT_EQ(contact.icon().size(), QSize(2, 2));
    ASSERT_TRUE(waitForDownload(contact));
    EXPECT_EQ(contact.icon().size(), QSize(3, 3));
    EXPECT_EQ(contact.lastIconETag(), QStringLiteral("\"c\""));
    // Gives a late answer for "b" the chance to arrive before the last checks.
    QCoreApplication::processEvents();
    // The five are: first entry, red picture, entry "b", entry "c", blue picture. A sixth would
    // mean that the dropped download was taken after all.
    EXPECT_EQ(posted.size(), 5);
    EXPECT_FALSE(contact.downloadingIcon());
    // Red and "c" are certain. The request for "b" is a third one only if it got out before it was
    // dropped.
    EXPECT_GE(photos.requests.size(), 2);
    EXPECT_GE(downloadedNotices, 3);
}

TEST_F(ContactPictureTest, ABadOrFailedPictureKeepsThePreviousOne)
{
    struct Case {
        const char *name;
        QByteArray reply;
        bool closeAfter;
        bool error; // kept as the download's error (a body that is no picture is ignored silently)
    };
    // Two kinds of failure: a refused or broken transfer leaves an error, while a complete answer
    // that holds no picture leaves none. The last case sends half of the bytes, announces the full
    // size and closes the connection.
    const QList<Case> cases = {
        {"not found", ScriptedHTTPServer::answer(404, "Not found: photo"), false, true},
        {"no picture", ScriptedHTTPServer::answer(200, "<html>not a picture</html>", {{"Content-Type", "image/png"}}), false, false},
        {"empty", ScriptedHTTPServer::answer(200, QByteArray(), {{"Content-Type", "image/png"}}), false, false},
        {"cut off", ScriptedHTTPServer::answer(200, blue.left(blue.size() / 2), {{"Content-Type", "image/png"}}, blue.size()), true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Replies are used in the order in which they were added, so red answers the photo "a" and
        // the bad reply answers "b".
        photos.addReply(pngAnswer(red));
        photos.addReply(c.reply, c.closeAfter);
        // All rounds share one server, so requests are counted from here and not from zero.
        const qsizetype requestsBefore = photos.requests.size();
        QGDataEntryContactBaseProxy contact;
        contact.setRepresentedObject(withPhoto(QStringLiteral("\"a\"")));
        // Called for its effect: it starts the download of the good picture.
        contact.icon();
        ASSERT_TRUE(waitForDownload(contact));
        ASSERT_EQ(contact.icon().size(), QSize(2, 2));

        contact.setRepresentedObject(withPhoto(QStringLiteral("\"b\"")));
        // Cleared after the entry was set, as that sends a notice of its own. What is left to
        // catch is a notice from the download, which must not come when the picture stays the
        // same.
        posted.clear();
        EXPECT_EQ(contact.icon().size(), QSize(2, 2));
        ASSERT_TRUE(waitForDownload(contact));
        // The flag turns true after a failure as well. It says that this photo has been tried, and
        // that is what stops a new request each time a view asks for the icon.
        EXPECT_TRUE(contact.downloadedIcon());
        EXPECT_EQ(contact.icon().size(), QSize(2, 2));
        EXPECT_EQ(contact.iconData(), red);
        EXPECT_TRUE(posted.isEmpty());
        EXPECT_EQ(contact.iconDownloadError().isNull(), !c.error);
        // Not tried again until the photo changes.
        contact.icon();
        QCoreApplication::processEvents();
        // One request for red and one for the bad reply. The icon() calls after the failure added
        // none.
        EXPECT_EQ(photos.requests.size(), requestsBefore + 2);
        // Setting an entry with the same ETag does not reset the attempt either.
        contact.setRepresentedObject(withPhoto(QStringLiteral("\"b\"")));
        EXPECT_TRUE(contact.downloadedIcon());
    }
}

TEST_F(ContactPictureTest, RevisionAuthorsShowThePictureOfTheContactWithTheirAddress)
{
    photos.addReply(pngAnswer(red));
    auto service = std::make_shared<FakeRequestService>();
    QGDataLayer &layer = QGDataLayer::sharedDataLayer();
    layer.setRequestService(service);
    layer.fetchContactsFeed();
    // The contact comes in through the feed, because the picture of an author is looked up among
    // the data layer's contacts.
    service->answerContacts(0, contactsPage({withPhoto(QStringLiteral("\"a\""))}));
    const QGContactProxyPtr ann = layer.contactWithPrimaryEmailAddress(QStringLiteral("ann@example.test"));
    ASSERT_TRUE(ann);

    // Both authors bear the same name and differ only in the capital letter of the address, so the
    // address alone decides who gets the picture.
    GDataEntryBase revision;
    revision.addAuthor(GDataPerson(QStringLiteral("Ann"), QStringLiteral("ann@example.test")));
    GDataEntryBase byStranger;
    byStranger.addAuthor(GDataPerson(QStringLiteral("Ann"), QStringLiteral("Ann@example.test")));
    // The first asking starts the download.
    EXPECT_TRUE(QGEntryExtensions::userImage(revision).isEmpty());
    // The download belongs to the contact and not to the revision, so the contact is the one to
    // wait for.
    ASSERT_TRUE(waitForDownload(*ann));
    EXPECT_EQ(QGEntryExtensions::userImage(revision), red);
    // The exact comparison of addresses holds here as well: no picture, although the contact has
    // one by now.
    EXPECT_TRUE(QGEntryExtensions::userImage(byStranger).isEmpty());

    layer.clearContacts();
    // The picture goes together with the contact. The revision keeps none of its own, and asking
    // again does not send a new request.
    EXPECT_TRUE(QGEntryExtensions::userImage(revision).isEmpty());
    EXPECT_EQ(photos.requests.size(), 1);
}

} // namespace
