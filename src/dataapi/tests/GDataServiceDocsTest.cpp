/*
 * Runs the document-list client against a local service that the fixture provides, and checks both
 * what the client reports and what the server ends up holding. A typical test seeds the server's
 * store, arms a fault if it needs one, starts a call on docs, waits on the returned ticket and
 * then reads the entry, feed or error. Faults have to be armed before the call they are meant for.
 * The server's request log and items show what really arrived, apart from what the client says.
 */
#include "DocsServiceFixture.h"

#include "dataapi/GDataDefines.h"
#include "dataapi/GDataEntryACL.h"
#include "dataapi/GDataEntryDocListMetadata.h"
#include "dataapi/GDataEntryFileDoc.h"
#include "dataapi/GDataEntryFolderDoc.h"
#include "dataapi/GDataEntryStandardDoc.h"
#include "dataapi/GDataFeedACL.h"
#include "dataapi/GDataFeedDocList.h"
#include "dataapi/GDataFeedDocRevision.h"
#include "dataapi/GDataQueryDocs.h"
#include "dataapi/GDataServiceGoogleContact.h"
#include "dataapi/GDataServiceGoogleSpreadsheet.h"
#include "foundation/QCNetworkConnectionMonitor.h"
#include "platform/Reachability.h"
#include "platform/tests/EventLoopWait.h"

#include <QSet>

using GDataServiceDocsTest = DocsServiceFixture;

// Five documents and one folder make six items, asked for two at a time, so 6 / 2 = 3 pages are
// expected. The IDs are gathered in a set, which ignores order; three pages of two can only cover
// all six if no entry is repeated.
TEST_F(GDataServiceDocsTest, FeedPagesFollowNextLinksWithTheCallbackGettingTicketProperties)
{
    QSet<QString> expected;
    for (int i = 0; i < 5; ++i)
        expected.insert(server.addDocument(email, DocsService::Document, QStringLiteral("Doc %1").arg(i), "<p>x</p>"));
    expected.insert(server.addFolder(email, QStringLiteral("Folder")));

    GDataQueryDocs query = GDataQueryDocs::documentQueryWithFeedURL(feedURL());
    query.setMaxResults(2);
    query.setShouldShowFolders(true);
    query.addCustomParameterWithName(QStringLiteral("showhidden"), QStringLiteral("true"));

    QSet<QString> seen;
    int pages = 0;
    QUrl next;
    // The ASSERT leaves only this lambda, not the test. On a failed page next therefore stays
    // empty, and the loop below ends instead of fetching the same page again.
    GDataServiceBase::FeedFinished finished = [&](const GDataServiceTicketPtr &ticket, const GDataFeedPtr &feed, const QCError &error) {
        ASSERT_TRUE(error.isNull()) << error.localizedDescription().toStdString();
        // The completion reads and clears the context it left on the ticket.
        EXPECT_EQ(ticket->propertyForKey(QStringLiteral("page")).toInt(), pages);
        ticket->setProperty(QVariant(), QStringLiteral("page"));
        ++pages;
        for (const auto &entry : std::static_pointer_cast<GDataFeedDocList>(feed)->entriesOfClass<GDataEntryDocBase>())
            seen.insert(entry->resourceID());
        next = feed->nextLink().URL();
        EXPECT_EQ(feed->authors().value(0).email(), email);
    };
    auto ticket = docs.fetchFeedWithQuery(query, nullptr, finished);
    // The property is set after the call has started. This relies on the callback running later,
    // while wait is in progress, and not inside fetchFeedWithQuery.
    ticket->setProperty(0, QStringLiteral("page"));
    wait(ticket);
    while (!next.isEmpty()) {
        // Stops the test if the next links never run out, which would otherwise keep this loop
        // going for ever.
        ASSERT_LT(pages, 10);
        // The next link keeps the query's parameters.
        EXPECT_TRUE(next.query().contains(QLatin1String("showfolders=true")));
        ticket = docs.fetchFeedWithURL(next, nullptr, finished);
        // pages already counts the finished pages, so the second ticket carries 1, and the
        // callback compares that value before it increments the counter.
        ticket->setProperty(pages, QStringLiteral("page"));
        // Cleared after the URL has been handed to the fetch but before the wait, because the
        // callback stores the following link during the wait. Clearing it later would lose that
        // link and end the loop too early.
        next.clear();
        wait(ticket);
        EXPECT_TRUE(ticket->propertyForKey(QStringLiteral("page")).isNull());
    }
    EXPECT_EQ(pages, 3);
    EXPECT_EQ(seen, expected);

    // A service that follows next links answers once with every entry.
    docs.setServiceShouldFollowNextLinks(true);
    QCError error;
    // The query still asks for two results a page, so getting all six entries in one feed means
    // that the service itself went through the pages.
    GDataFeedPtr all = fetchFeed(docs, query.URL(), &error);
    ASSERT_TRUE(all);
    EXPECT_EQ(all->entries().size(), 6);
}

TEST_F(GDataServiceDocsTest, CategoryQueriesListFoldersAndTrash)
{
    const QString folder = server.addFolder(email, QStringLiteral("Top"));
    server.addFolder(email, QStringLiteral("Inner"), {folder});
    const QString trashed = server.addDocument(email, DocsService::Document, QStringLiteral("Old"), "x");
    server.setTrashed(email, trashed, true);

    // "Inner" lies inside "Top", so the contents of folder:root narrowed to folders should hold
    // "Top" alone.
    GDataQueryDocs top = GDataQueryDocs::documentQueryWithFeedURL(QUrl(feedURL().toString() + QStringLiteral("/folder:root/contents")));
    top.addCategory(GDataCategory(QString(), QStringLiteral("folder")));
    QCError error;
    auto feed = fetchFeed(docs, top.URL(), &error);
    ASSERT_TRUE(feed) << error.localizedDescription().toStdString();
    ASSERT_EQ(feed->entries().size(), 1);
    EXPECT_EQ(feed->entries()[0]->title(), "Top");

    GDataQueryDocs trash = GDataQueryDocs::documentQueryWithFeedURL(feedURL());
    // Folders are let in on purpose: the two live folders must then be kept out by the "trashed"
    // category, not by a default that hides folders.
    trash.setShouldShowFolders(true);
    trash.addCategory(GDataCategory(QString(), QStringLiteral("trashed")));
    feed = fetchFeed(docs, trash.URL(), &error);
    ASSERT_TRUE(feed);
    ASSERT_EQ(feed->entries().size(), 1);
    EXPECT_TRUE(std::static_pointer_cast<GDataEntryDocBase>(feed->entries()[0])->isDeleted());
}

TEST_F(GDataServiceDocsTest, FailedAnswersCarryStatusAndReason)
{
    struct Case {
        int status;
        QString reason;
    };
    const Case cases[] = {
        {401, QStringLiteral("Token invalid")}, {403, QStringLiteral("rateLimitExceeded")}, {404, QStringLiteral("Not found: feed")},
        {409, QStringLiteral("Conflict: x")}, {412, QStringLiteral("Precondition failed: etag mismatch")},
        {413, QStringLiteral("Request entity too large: x")}, {500, QStringLiteral("Internal error")}, {503, QStringLiteral("Unavailable")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.status);
        // The fault holds for one answer, so no case spills over into the next. A client that
        // quietly sent the request again would receive a good feed and fail the checks.
        server.faults().setForcedStatusCount(QStringLiteral("list"), c.status, c.reason, 1);
        // The expectations sit inside the callback and would be skipped without a sound if it
        // never ran; this flag catches that.
        bool called = false;
        auto ticket = docs.fetchFeedWithURL(feedURL(), nullptr, [&](const GDataServiceTicketPtr &, const GDataFeedPtr &feed, const QCError &error) {
            called = true;
            EXPECT_FALSE(feed);
            EXPECT_EQ(error.domain(), kGDataServiceErrorDomain);
            EXPECT_EQ(error.code(), c.status);
            EXPECT_EQ(error.userInfo().value(kGDataServerErrorStringKey).toString(), c.reason);
        });
        wait(ticket);
        EXPECT_TRUE(called);
    }
    // A revoked token is a 401 of its own.
    server.revokeAllTokens(email);
    QCError error;
    EXPECT_FALSE(fetchFeed(docs, feedURL(), &error));
    EXPECT_EQ(error.code(), 401);
}

TEST_F(GDataServiceDocsTest, EveryCallFamilyHandsOnTheServiceRefusal)
{
    // A spreadsheet, because the worksheets case below takes its URL from this entry's worksheets
    // link.
    const QString doc = server.addDocument(email, DocsService::Spreadsheet, QStringLiteral("Sheet"), "a,b\n");
    QCError error;
    auto entry = std::static_pointer_cast<GDataEntryDocBase>(fetchEntry(entryURL(doc), &error));
    ASSERT_TRUE(entry) << error.localizedDescription().toStdString();
    // Kept to compare with the entry fetched after all the refusals.
    const QByteArray before = entry->XMLData();
    auto list = fetchFeed(docs, feedURL(), &error);
    ASSERT_TRUE(list);

    GDataServiceGoogleContact contacts;
    // Tokens are issued for a named service, so contacts and spreadsheets each need one of their
    // own besides the token docs already has.
    contacts.setAuthToken(server.issueToken(email, QStringLiteral("cp")));
    GDataServiceGoogleSpreadsheet spreadsheets;
    spreadsheets.setAuthToken(server.issueToken(email, QStringLiteral("wise")));
    // The chunk size picks the upload route: 0 goes to "upload", while 4 is smaller than the 10
    // bytes of "some words" and goes to "resumable". It is set back to 0 before the ticket is
    // waited for, so the choice must be made while the call starts, and the other cases do not
    // inherit it.
    auto upload = [&](qint64 chunkSize) {
        auto file = GDataEntryFileDoc::documentEntry();
        file->setTitleWithString(QStringLiteral("notes.txt"));
        file->setUploadData("some words");
        file->setUploadMIMEType(QStringLiteral("text/plain"));
        docs.setServiceUploadChunkSize(chunkSize);
        auto ticket = docs.fetchEntryByInsertingEntry(file, feedURL(), nullptr, nullptr);
        docs.setServiceUploadChunkSize(0);
        return ticket;
    };
    auto batch = GDataFeedDocList::feed();
    batch->setBatchOperation(kGDataBatchOperationQuery);
    // A copy goes into the batch, so that the entry the other cases use is not shared with the
    // feed.
    batch->addEntry(entry->copy());

    struct Case {
        QString route;
        int status;
        QString reason;
        // Held as a function so that the request starts only when the loop runs it, after the
        // fault for its route has been armed.
        std::function<GDataServiceTicketPtr()> call;
    };
    const QList<Case> cases = {
        {QStringLiteral("list"), 503, QStringLiteral("Unavailable"), [&] { return docs.fetchFeedWithURL(feedURL(), nullptr, nullptr); }},
        {QStringLiteral("entry"), 404, QStringLiteral("Not found: x"), [&] { return docs.fetchEntryWithURL(entryURL(doc), nullptr, nullptr); }},
        {QStringLiteral("put"), 412, QStringLiteral("Precondition failed"), [&] {
             // Only the copy is renamed. The entry itself is used again by the delete, acl,
             // revisions and worksheets cases.
             auto renamed = entry->copy();
             renamed->setTitleWithString(QStringLiteral("Renamed"));
             return docs.fetchEntryByUpdatingEntry(renamed, nullptr, nullptr);
         }},
        {QStringLiteral("delete"), 403, QStringLiteral("insufficientPermissions"), [&] { return docs.deleteEntry(entry, nullptr, nullptr); }},
        {QStringLiteral("folders"), 409, QStringLiteral("Conflict: x"), [&] {
             auto folder = GDataEntryFolderDoc::documentEntry();
             folder->setTitleWithString(QStringLiteral("New"));
             return docs.fetchEntryByInsertingEntry(folder, feedURL(), nullptr, nullptr);
         }},
        {QStringLiteral("batch"), 500, QStringLiteral("Internal error"),
            [&] { return docs.fetchFeedWithBatchFeed(batch, list->batchLink().URL(), nullptr, nullptr); }},
        {QStringLiteral("acl"), 401, QStringLiteral("Token revoked"), [&] { return docs.fetchACLFeedWithURL(entry->ACLFeedLink().URL(), nullptr, nullptr); }},
        {QStringLiteral("revisions"), 404, QStringLiteral("Not found: revisions"),
            [&] { return docs.fetchFeedWithURL(entry->revisionFeedLink().URL(), nullptr, nullptr); }},
        {QStringLiteral("metadata"), 503, QStringLiteral("Unavailable"),
            [&] { return docs.fetchEntryWithURL(GDataServiceGoogleDocs::metadataEntryURLForUserID(kGDataServiceDefaultUser), nullptr, nullptr); }},
        {QStringLiteral("upload"), 413, QStringLiteral("Request entity too large: file"), [&] { return upload(0); }},
        {QStringLiteral("resumable"), 403, QStringLiteral("quotaExceeded"), [&] { return upload(4); }},
        {QStringLiteral("contacts"), 500, QStringLiteral("Internal error"),
            [&] { return contacts.fetchFeedWithURL(GDataServiceGoogleContact::contactFeedURLForUserID(kGDataServiceDefaultUser), nullptr, nullptr); }},
        {QStringLiteral("worksheets"), 404, QStringLiteral("Not found: spreadsheet"),
            [&] { return spreadsheets.fetchFeedWithURL(entry->worksheetsLink().URL(), nullptr, nullptr); }},
        {QStringLiteral("clientlogin"), 403, QStringLiteral("Error=BadAuthentication"), [&] {
             // This case stands last, since it leaves credentials behind on docs, which most of
             // the other cases share.
             docs.setUserCredentialsWithUsername(email, QStringLiteral("secret"));
             return docs.authenticateWithDelegate(nullptr, nullptr);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.route.toStdString());
        server.faults().setForcedStatusCount(c.route, c.status, c.reason, 1);
        GDataServiceTicketPtr ticket = c.call();
        // All the delegates and callbacks are null here, so the outcome has to be read from the
        // ticket, which must hold the error once the wait is over.
        wait(ticket);
        EXPECT_FALSE(ticket->fetchedFeed());
        EXPECT_FALSE(ticket->fetchedEntry());
        EXPECT_EQ(ticket->fetchError().domain(), kGDataServiceErrorDomain);
        EXPECT_EQ(ticket->fetchError().code(), c.status);
        EXPECT_EQ(ticket->statusCode(), c.status);
        // A sign-in answer's reason is its "Error=" value.
        const QString reason = c.reason.startsWith(QLatin1String("Error=")) ? c.reason.mid(6) : c.reason;
        // The prefix is six characters long, so mid(6) turns "Error=BadAuthentication" into
        // "BadAuthentication"; the other reasons are compared as they are.
        EXPECT_EQ(ticket->fetchError().userInfo().value(kGDataServerErrorStringKey).toString(), reason);
        // Looking at the last request shows that the call took the intended route, and also that
        // nothing was sent after the refusal, such as a retry or a new sign-in.
        EXPECT_EQ(server.requests().last().route, c.route);
        EXPECT_EQ(server.requests().last().status, c.status);
    }
    // Nothing was changed by the refused calls.
    auto after = fetchEntry(entryURL(doc), &error);
    ASSERT_TRUE(after);
    // The whole XML is compared, so a rename or any other change that shows in the entry is
    // caught, not just a changed title.
    EXPECT_EQ(after->XMLData(), before);
    // The folder case and both upload cases would each have added an item. A count of 1 leaves
    // only the spreadsheet from the start.
    EXPECT_EQ(server.store().account(email)->itemCount(), 1);
}

TEST_F(GDataServiceDocsTest, CutOffOrDroppedFeedIsAnErrorNeverAPartialFeed)
{
    for (int i = 0; i < 30; ++i)
        server.addDocument(email, DocsService::Document, QStringLiteral("Doc %1").arg(i), "x");
    QList<QUrl> failedConnections;
    GDataHTTPFetcher::setConnectionFailureHandler([&](const QUrl &url, const QCError &) { failedConnections.append(url); });

    server.faults().setDropMidBody(QStringLiteral("list"));
    QCError error;
    // Part of the feed may have come in by the time the connection breaks. The caller must still
    // get a null feed and a connection error, never the entries read so far.
    EXPECT_FALSE(fetchFeed(docs, feedURL(), &error));
    EXPECT_FALSE(error.isNull());
    EXPECT_EQ(error.domain(), NSURLErrorDomain);
    EXPECT_EQ(error.code(), QCURLErrorNetworkConnectionLost);

    // (QtNetwork itself sends a request again once when a kept-alive connection closes unanswered.)
    server.faults().setDropBeforeAnswer(QStringLiteral("list"), 3);
    // Three drops are armed because QtNetwork may use up more than one of them for a single fetch;
    // with fewer, its own second attempt could get an answer.
    EXPECT_FALSE(fetchFeed(docs, feedURL(), &error));
    EXPECT_EQ(error.domain(), NSURLErrorDomain);
    // One for the cut-off body and one for this fetch. Attempts that QtNetwork repeats by itself
    // are not reported separately.
    EXPECT_EQ(failedConnections.size(), 2);
    // Removes any drops that were armed but not used up, which would otherwise hit the next fetch.
    server.faults().clear();

    // Server errors count as failures of the server too; other refusals do not.
    server.faults().setForcedStatusCount(QStringLiteral("list"), 503, QStringLiteral("Unavailable"), 1);
    EXPECT_FALSE(fetchFeed(docs, feedURL(), &error));
    // The 503 takes the count from 2 to 3; the 404 below must leave it at 3, as a server that
    // answers "not found" is still working.
    EXPECT_EQ(failedConnections.size(), 3);
    server.faults().setForcedStatusCount(QStringLiteral("list"), 404, QStringLiteral("Not found"), 1);
    EXPECT_FALSE(fetchFeed(docs, feedURL(), &error));
    EXPECT_EQ(failedConnections.size(), 3);

    // The service is fine again afterwards.
    auto feed = fetchFeed(docs, feedURL(), &error);
    ASSERT_TRUE(feed);
    EXPECT_EQ(feed->entries().size(), 30);
}

TEST_F(GDataServiceDocsTest, FailedConnectionsFeedTheSharedNetworkMonitor)
{
    // Reports each host as reachable, so that the monitor's status does not depend on the network
    // of the machine running the test.
    Reachability::setOverride([](const QString &) -> std::optional<int> { return int(Reachability::Reachable); }, true);
    auto &monitor = QCNetworkConnectionMonitor::sharedNetworkConnectionMonitor();
    // From here on the test only fetches. The failures have to find their way to the shared
    // monitor without the test passing them on.
    monitor.monitorServer(feedURL());

    server.faults().setDropMidBody(QStringLiteral("list"));
    QCError error;
    EXPECT_FALSE(fetchFeed(docs, feedURL(), &error));
    server.faults().setForcedStatusCount(QStringLiteral("list"), 500, QStringLiteral("Internal error"), 1);
    EXPECT_FALSE(fetchFeed(docs, feedURL(), &error));
    // The two failures are counted apart: the broken connection as dropped, the 500 as another
    // server error. Neither may turn the status away from Connected while the host is reachable.
    EXPECT_EQ(monitor.droppedConnectionsCount(), 1);
    EXPECT_EQ(monitor.otherServerErrorsCount(), 1);
    EXPECT_EQ(monitor.networkConnectionStatus(), QCNetworkConnectionMonitor::Connected);
}

TEST_F(GDataServiceDocsTest, EntryUpdateAndDeleteUseETags)
{
    const QString id = server.addDocument(email, DocsService::Document, QStringLiteral("Plan"), "<p>text</p>");
    QCError error;
    auto entry = fetchEntry(entryURL(id), &error);
    ASSERT_TRUE(std::dynamic_pointer_cast<GDataEntryStandardDoc>(entry)) << error.localizedDescription().toStdString();
    const QString firstETag = entry->ETag();

    // The change is made on a copy, so entry keeps the first ETag and can play the outdated
    // version further down.
    auto changed = entry->copy();
    changed->setTitleWithString(QStringLiteral("Plan B"));
    std::static_pointer_cast<GDataEntryDocBase>(changed)->setIsStarred(true);
    auto ticket = docs.fetchEntryByUpdatingEntry(changed, nullptr, nullptr);
    wait(ticket);
    ASSERT_TRUE(ticket->fetchError().isNull()) << ticket->fetchError().localizedDescription().toStdString();
    auto updated = std::static_pointer_cast<GDataEntryDocBase>(ticket->fetchedEntry());
    EXPECT_EQ(updated->title(), "Plan B");
    EXPECT_TRUE(updated->isStarred());
    EXPECT_NE(updated->ETag(), firstETag);

    // The stale entry is refused for update and delete; nothing changes.
    entry->setTitleWithString(QStringLiteral("Stale"));
    // The update above gave the document a new ETag, while entry still carries the first one. The
    // server compares the two and answers 412, so an outdated copy cannot overwrite the newer
    // title.
    ticket = docs.fetchEntryByUpdatingEntry(entry, nullptr, nullptr);
    wait(ticket);
    EXPECT_EQ(ticket->fetchError().code(), 412);
    // A delete is bound to the ETag in the same way, so a document changed by someone else in the
    // meantime is not removed unseen.
    ticket = docs.deleteEntry(entry, nullptr, nullptr);
    wait(ticket);
    EXPECT_EQ(ticket->fetchError().code(), 412);
    EXPECT_EQ(server.item(email, id)->title, "Plan B");
    EXPECT_FALSE(server.item(email, id)->trashed);

    // A successful delete hands back neither an error nor an entry. The flag starts as false, so a
    // callback that never runs fails the test as well.
    bool deleted = false;
    ticket = docs.deleteEntry(updated, nullptr, [&](const GDataServiceTicketPtr &, const GDataEntryPtr &result, const QCError &e) {
        deleted = e.isNull() && !result;
    });
    wait(ticket);
    EXPECT_TRUE(deleted);
    // The item is still in the store afterwards: a plain delete moves it to the trash. Removing it
    // for good takes the delete batch used in the batch test.
    EXPECT_TRUE(server.item(email, id)->trashed);

    EXPECT_FALSE(fetchEntry(entryURL(QStringLiteral("document:nothere")), &error));
    EXPECT_EQ(error.code(), 404);
}

TEST_F(GDataServiceDocsTest, DatedDataCacheAnswersAnUnchangedEntryFromWhatItKept)
{
    const QString id = server.addDocument(email, DocsService::Document, QStringLiteral("Plan"), "x");
    // Has to be on before the first fetch, since that answer is the one to be kept for later.
    docs.setShouldCacheDatedData(true);
    QCError error;
    auto first = fetchEntry(entryURL(id), &error);
    ASSERT_TRUE(first);
    auto again = fetchEntry(entryURL(id), &error);
    ASSERT_TRUE(again) << error.localizedDescription().toStdString();
    // A 304 answer carries no body, so equal XML here can only come from the data kept from the
    // first fetch.
    EXPECT_EQ(again->XMLData(), first->XMLData());
    EXPECT_EQ(server.requests().last().status, 304);

    // A change on the server gives the new entry, not the kept one.
    server.setLabel(email, id, QStringLiteral("starred"), true);
    // The new label changes the entry's ETag, so the kept one no longer matches and the server
    // sends a full answer with status 200 in place of 304.
    auto changed = std::static_pointer_cast<GDataEntryDocBase>(fetchEntry(entryURL(id), &error));
    ASSERT_TRUE(changed);
    EXPECT_TRUE(changed->isStarred());
    EXPECT_NE(changed->ETag(), first->ETag());
    EXPECT_EQ(server.requests().last().status, 200);
}

TEST_F(GDataServiceDocsTest, ReaderMayNotRenameASharedDocument)
{
    const QString id = server.addSharedDocument(email, QStringLiteral("bob@other.test"), DocsService::Document, QStringLiteral("Shared"), "x",
        QStringLiteral("reader"));
    QCError error;
    auto entry = fetchEntry(entryURL(id), &error);
    ASSERT_TRUE(entry);
    EXPECT_TRUE(entry->editLink().href().isEmpty());
    EXPECT_FALSE(entry->canEdit());
    entry->setTitleWithString(QStringLiteral("Mine now"));
    // The update is called even though canEdit is false: the client does not hold it back, and the
    // caller learns of the missing right from the 403 and its reason.
    auto ticket = docs.fetchEntryByUpdatingEntry(entry, nullptr, nullptr);
    wait(ticket);
    EXPECT_EQ(ticket->fetchError().code(), 403);
    EXPECT_EQ(ticket->fetchError().userInfo().value(kGDataServerErrorStringKey).toString(), "insufficientPermissions");
}

TEST_F(GDataServiceDocsTest, ClientLoginSignsInPerServiceAndHandlesCaptcha)
{
    // A fresh service is used instead of the fixture's docs, which already has a token, so that
    // authToken shows whether a sign-in worked.
    GDataServiceGoogleDocs service;
    service.setUserCredentialsWithUsername(QStringLiteral("alice@cordwyn.test"), QStringLiteral("wrong"));
    auto ticket = service.authenticateWithDelegate(nullptr, nullptr);
    wait(ticket);
    EXPECT_EQ(ticket->fetchError().code(), 403);
    EXPECT_EQ(ticket->fetchError().userInfo().value(kGDataServiceErrorKey).toString(), "BadAuthentication");
    EXPECT_TRUE(service.authToken().isEmpty());

    // From now on even the right password is refused until the captcha is answered, which is why
    // the next attempt still fails with "secret".
    server.faults().requireCaptcha(email, QStringLiteral("letters"));
    service.setUserCredentialsWithUsername(QStringLiteral("alice@cordwyn.test"), QStringLiteral("secret"));
    ticket = service.authenticateWithDelegate(nullptr, nullptr);
    wait(ticket);
    const QCError captcha = ticket->fetchError();
    EXPECT_EQ(captcha.userInfo().value(kGDataServiceErrorKey).toString(), kGDataServiceErrorCaptchaRequired);
    // The token from the error names the captcha that was set. It has to be handed back together
    // with the answer, or the server could not tell which one is being solved.
    const QString token = captcha.userInfo().value(kGDataServiceErrorCaptchaTokenKey).toString();
    EXPECT_FALSE(token.isEmpty());
    EXPECT_TRUE(captcha.userInfo().value(kGDataServiceErrorCaptchaURLKey).toString().startsWith(base + QStringLiteral("/accounts/Captcha?ctoken=")));

    service.setCaptchaToken(token, QStringLiteral("letters"));
    // Starts as a real error, so the null check below passes only if the callback ran and replaced
    // it.
    QCError result(QStringLiteral("unset"), 1);
    ticket = service.authenticateWithDelegate(nullptr, [&](const GDataServiceTicketPtr &, const QCError &error) { result = error; });
    wait(ticket);
    EXPECT_TRUE(result.isNull()) << result.localizedDescription().toStdString();
    EXPECT_FALSE(service.authToken().isEmpty());

    // The token is for documents only: the contacts feed refuses it.
    QCError error;
    // This service gets the token but no credentials, so it cannot sign in again for a better one,
    // and the 401 from contacts reaches the caller.
    GDataServiceGoogleDocs other;
    other.setAuthToken(service.authToken());
    EXPECT_TRUE(fetchFeed(other, feedURL(), &error));
    EXPECT_FALSE(fetchFeed(other, QUrl(base + QStringLiteral("/m8/feeds/contacts/default/full")), &error));
    EXPECT_EQ(error.code(), 401);
}

TEST_F(GDataServiceDocsTest, ASignInAnsweredAfterTheServersChangedKeepsNoToken)
{
    DocsService other;
    const QString otherBase = other.start();
    ASSERT_FALSE(otherBase.isEmpty());
    // The same user and password are valid on both services, so the later sign-in can succeed on
    // either, and only the token tells which one was used.
    ASSERT_EQ(other.addAccount(QStringLiteral("alice"), QStringLiteral("secret")), email);
    GDataServiceGoogleDocs service;
    service.setUserCredentialsWithUsername(email, QStringLiteral("secret"));
    // The sign-in reaches this service, whose answer waits until the servers changed.
    server.faults().setDelay(QStringLiteral("clientlogin"), 200);
    auto ticket = service.authenticateWithDelegate(nullptr, nullptr);
    // The servers may be switched only once the request has arrived. Switched earlier, the sign-in
    // could go to the other service; switched after the answer, the token would already have been
    // kept.
    ASSERT_TRUE(testwait::waitFor([&] { return !server.requests().isEmpty() && server.requests().last().route == QLatin1String("clientlogin"); }, 10000));
    pointPrivateServersAt(otherBase);
    wait(ticket);
    EXPECT_EQ(ticket->fetchError().domain(), kGDataServiceErrorDomain);
    // The password was right, yet the answer is turned into an error: a token issued by the old
    // server must not be kept for the new one.
    EXPECT_EQ(ticket->fetchError().code(), kGDataServerChangedError);
    EXPECT_TRUE(service.authToken().isEmpty());

    // A call signs in again, on the server now chosen, and goes there with its token.
    QCError error;
    auto feed = fetchFeed(service, QUrl(GDataServiceGoogleDocs::docsFeedURLUsingHTTPS(false).toString() + QStringLiteral("?max-results=0")), &error);
    ASSERT_TRUE(feed) << error.localizedDescription().toStdString();
    // Each store knows only the tokens it issued itself, so looking the token up in both shows
    // where the second sign-in took place.
    EXPECT_NE(other.store().token(service.authToken()), nullptr);
    EXPECT_EQ(server.store().token(service.authToken()), nullptr);
}

TEST_F(GDataServiceDocsTest, CallWithCredentialsButNoTokenSignsInFirst)
{
    GDataServiceGoogleDocs service;
    service.setUserCredentialsWithUsername(QStringLiteral("alice"), QStringLiteral("secret"));
    QCError error;
    // With max-results=0 no entries are needed; the feed's author is enough to check who was
    // signed in.
    auto feed = fetchFeed(service, QUrl(feedURL().toString() + QStringLiteral("?max-results=0")), &error);
    ASSERT_TRUE(feed) << error.localizedDescription().toStdString();
    // A bare user name is completed from the feed's author.
    EXPECT_EQ(feed->authors().value(0).email(), "alice@cordwyn.test");
    EXPECT_FALSE(service.authToken().isEmpty());

    // When the sign-in made on the way fails, its 403 becomes the error of the fetch itself, so
    // the caller needs no separate check.
    GDataServiceGoogleDocs wrong;
    wrong.setUserCredentialsWithUsername(QStringLiteral("alice"), QStringLiteral("nope"));
    EXPECT_FALSE(fetchFeed(wrong, feedURL(), &error));
    EXPECT_EQ(error.code(), 403);
}

TEST_F(GDataServiceDocsTest, BatchQueryAnswersEachEntryInOrderAndReportsInterruption)
{
    const QString a = server.addDocument(email, DocsService::Document, QStringLiteral("A"), "x");
    const QString b = server.addDocument(email, DocsService::Spreadsheet, QStringLiteral("B"), "x");
    QCError error;
    auto list = std::static_pointer_cast<GDataFeedDocList>(fetchFeed(docs, feedURL(), &error));
    ASSERT_TRUE(list);

    auto batch = GDataFeedDocList::feed();
    batch->setBatchOperation(kGDataBatchOperationQuery);
    // The missing document stands in the middle, to show that one failed entry does not stop those
    // behind it.
    QStringList ids = {a, QStringLiteral("document:missing"), b};
    for (const auto &id : ids) {
        auto entry = GDataEntryStandardDoc::documentEntry();
        entry->setResourceID(id);
        // The resource ID doubles as the batch ID, so each answer can be matched to its request by
        // ID as well as by position.
        entry->setBatchID(GDataBatchID::batchIDWithString(id));
        batch->addEntry(entry);
    }
    auto result = fetchFeedBatch(batch, list->batchLink().URL(), &error);
    ASSERT_TRUE(result) << error.localizedDescription().toStdString();
    ASSERT_EQ(result->entries().size(), 3);
    const int codes[] = {200, 404, 200};
    for (int i = 0; i < 3; ++i) {
        auto entry = std::static_pointer_cast<GDataEntryDocBase>(result->entries()[i]);
        EXPECT_EQ(entry->batchID().stringValue(), ids[i]);
        EXPECT_EQ(entry->batchStatus().code(), codes[i]);
    }
    EXPECT_EQ(std::static_pointer_cast<GDataEntryDocBase>(result->entries()[2])->title(), "B");
    EXPECT_FALSE(result->batchInterrupted());

    // The batch still holds three entries, but the server stops after one. The call itself
    // succeeds with a feed, so a caller has to look at batchInterrupted to learn that two entries
    // went unanswered.
    server.faults().setBatchInterruptAfter(1);
    result = fetchFeedBatch(batch, list->batchLink().URL(), &error);
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->batchInterrupted());
    EXPECT_EQ(result->entries().size(), 1);

    // An empty batch is answered with an empty feed.
    result = fetchFeedBatch(GDataFeedDocList::feed(), list->batchLink().URL(), &error);
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->entries().isEmpty());

    // Emptying the trash: a delete batch for good.
    server.setTrashed(email, a, true);
    auto empty = GDataFeedDocList::feed();
    empty->setBatchOperation(kGDataBatchOperationDelete);
    auto entry = GDataEntryStandardDoc::documentEntry();
    entry->setResourceID(a);
    empty->addEntry(entry);
    // The parameter makes the difference between trashing and removing. Afterwards the store has
    // no item at all, where a plain delete would have left one marked as trashed.
    result = fetchFeedBatch(empty, QUrl(list->batchLink().href() + QStringLiteral("?delete=true")), &error);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->entries().value(0)->batchStatus().code(), 200);
    EXPECT_EQ(server.item(email, a), nullptr);
}

TEST_F(GDataServiceDocsTest, FoldersAreCreatedFilledAndEmptied)
{
    auto folder = GDataEntryFolderDoc::documentEntry();
    folder->setTitleWithString(QStringLiteral("Projects"));
    auto ticket = docs.fetchEntryByInsertingEntry(folder, feedURL(), nullptr, nullptr);
    wait(ticket);
    // The dynamic cast also checks that the answer was read as a folder entry and not as some
    // other kind; a failed call gives null here too.
    auto created = std::dynamic_pointer_cast<GDataEntryFolderDoc>(ticket->fetchedEntry());
    ASSERT_TRUE(created) << ticket->fetchError().localizedDescription().toStdString();
    EXPECT_EQ(ticket->statusCode(), 201);

    const QString doc = server.addDocument(email, DocsService::Document, QStringLiteral("Plan"), "x");
    QCError error;
    auto entry = fetchEntry(entryURL(doc), &error);
    ASSERT_TRUE(entry);
    // The folder's contents URL is its content source.
    const QUrl contents(created->contentSourceURLString());
    // Inserting an existing entry into a folder's contents URL files it there. The answer is the
    // entry with a single parent link, which leads to the folder.
    ticket = docs.fetchEntryByInsertingEntry(entry, contents, nullptr, nullptr);
    wait(ticket);
    auto filed = std::static_pointer_cast<GDataEntryDocBase>(ticket->fetchedEntry());
    ASSERT_TRUE(filed) << ticket->fetchError().localizedDescription().toStdString();
    ASSERT_EQ(filed->parentLinks().size(), 1);
    EXPECT_EQ(filed->parentLinks()[0].href(), created->selfLink().href());

    // Deleting through the folder's contents URL takes the document out of the folder only. The
    // item stays in the store, now without parents.
    ticket = docs.deleteResourceURL(QUrl(contents.toString() + QLatin1Char('/') + doc), filed->ETag(), nullptr, nullptr);
    wait(ticket);
    EXPECT_TRUE(ticket->fetchError().isNull()) << ticket->fetchError().localizedDescription().toStdString();
    EXPECT_TRUE(server.item(email, doc)->parents.isEmpty());
    // Sent without an ETag, so that the 404 is about the document no longer being in the folder
    // and not about an outdated version.
    ticket = docs.deleteResourceURL(QUrl(contents.toString() + QLatin1Char('/') + doc), QString(), nullptr, nullptr);
    wait(ticket);
    EXPECT_EQ(ticket->fetchError().code(), 404);
}

TEST_F(GDataServiceDocsTest, SharingListIsReadAndExtended)
{
    const QString doc = server.addDocument(email, DocsService::Document, QStringLiteral("Plan"), "x");
    QCError error;
    auto entry = std::static_pointer_cast<GDataEntryDocBase>(fetchEntry(entryURL(doc), &error));
    ASSERT_TRUE(entry);
    const QUrl aclURL = entry->ACLFeedLink().URL();
    auto acl = std::dynamic_pointer_cast<GDataFeedACL>(fetchFeed(docs, aclURL, &error));
    ASSERT_TRUE(acl) << error.localizedDescription().toStdString();
    auto rules = acl->entriesOfClass<GDataEntryACL>();
    // A new document starts with a single rule, the one for its owner.
    ASSERT_EQ(rules.size(), 1);
    EXPECT_EQ(rules[0]->role(), kGDataRoleOwner);
    EXPECT_EQ(rules[0]->scopeValue(), email);

    auto rule = GDataEntryACL::ACLEntryWithScope(kGDataScopeTypeUser, QStringLiteral("bob@other.test"), kGDataRoleWriter);
    auto ticket = docs.fetchEntryByInsertingEntry(rule, aclURL, nullptr, nullptr);
    wait(ticket);
    auto added = std::dynamic_pointer_cast<GDataEntryACL>(ticket->fetchedEntry());
    ASSERT_TRUE(added) << ticket->fetchError().localizedDescription().toStdString();
    EXPECT_EQ(added->role(), kGDataRoleWriter);
    EXPECT_FALSE(added->editLink().href().isEmpty());

    // The same rule is sent a second time. The user already has an entry in the list, so the
    // server answers with a conflict instead of adding a duplicate; a role is changed by updating
    // the existing entry.
    ticket = docs.fetchEntryByInsertingEntry(rule, aclURL, nullptr, nullptr);
    wait(ticket);
    EXPECT_EQ(ticket->fetchError().code(), 409);

    // The change is made on the entry the server returned, as that one carries the edit link; the
    // locally built rule does not stand for anything on the server.
    added->setRole(kGDataRoleReader);
    ticket = docs.fetchEntryByUpdatingEntry(added, nullptr, nullptr);
    wait(ticket);
    ASSERT_TRUE(ticket->fetchedEntry()) << ticket->fetchError().localizedDescription().toStdString();
    EXPECT_EQ(std::static_pointer_cast<GDataEntryACL>(ticket->fetchedEntry())->role(), kGDataRoleReader);
}

TEST_F(GDataServiceDocsTest, MetadataSearchAndRevisions)
{
    // Set before the metadata is fetched, so that the 5000 read back must come from the server's
    // answer.
    server.setMaxUploadSize(email, QStringLiteral("pdf"), 5000);
    QCError error;
    auto metadata = std::dynamic_pointer_cast<GDataEntryDocListMetadata>(
        fetchEntry(GDataServiceGoogleDocs::metadataEntryURLForUserID(kGDataServiceDefaultUser), &error));
    ASSERT_TRUE(metadata) << error.localizedDescription().toStdString();
    EXPECT_EQ(metadata->maxUploadSizeForKind(QStringLiteral("pdf")), 5000);
    EXPECT_GT(metadata->quotaBytesTotal(), 0);
    EXPECT_EQ(metadata->authors().value(0).email(), email);
    EXPECT_TRUE(metadata->exportFormats().contains({QStringLiteral("document"), QStringLiteral("application/zip")}));
    EXPECT_FALSE(metadata->importFormats().isEmpty());

    const QString hit = server.addDocument(email, DocsService::Document, QStringLiteral("Budget plan"), "<p>numbers</p>");
    server.addDocument(email, DocsService::Document, QStringLiteral("Holiday"), "<p>beach</p>");
    GDataQueryDocs search = GDataQueryDocs::documentQueryWithFeedURL(feedURL());
    // One word stands in the title and the other in the body, and the title has a capital "B". The
    // document is found only if the search covers both parts and ignores case; "Holiday" contains
    // neither word.
    search.setFullTextQueryString(QStringLiteral("budget numbers"));
    search.setMaxResults(50);
    auto found = fetchFeed(docs, search.URL(), &error);
    ASSERT_TRUE(found) << error.localizedDescription().toStdString();
    ASSERT_EQ(found->entries().size(), 1);
    EXPECT_EQ(std::static_pointer_cast<GDataEntryDocBase>(found->entries()[0])->resourceID(), hit);

    auto entry = std::static_pointer_cast<GDataEntryDocBase>(fetchEntry(entryURL(hit), &error));
    ASSERT_TRUE(entry);
    auto revisions = std::dynamic_pointer_cast<GDataFeedDocRevision>(fetchFeed(docs, entry->revisionFeedLink().URL(), &error));
    ASSERT_TRUE(revisions) << error.localizedDescription().toStdString();
    for (const auto &revision : revisions->entries())
        EXPECT_FALSE(revision->authors().isEmpty());
}
