// Trashing from the console: the questions a document's sharing calls for,
// what reaches the service, and the operation panel that waits for it.
#include "ConsoleFixture.h"

#include "app/QGOperationProgressPanelController.h"
#include "docs-service/DocsItem.h"

// Trashes documents of three kinds of sharing through the console and compares the questions asked
// with the DELETE requests the test server recorded. SetUp() puts the documents on the server, and
// each test then signs in before it looks up their proxies by resource ID. A test that needs known
// sharing fetches it before trashing, because an unfetched access list takes a different path with
// no questions. The fixture's answer callback plays the user in the alerts, and deletesOf() turns
// the server's request log into a list the tests can compare.
class ConsoleTrashTest : public ConsoleFixture {
protected:
    void SetUp() override
    {
        ConsoleFixture::SetUp();
        // A fatal assertion inside the base SetUp() leaves only that function, so the failure has
        // to be checked here before the server is used.
        if (HasFatalFailure())
            return;
        mine = server.addDocument(email, DocsService::Document, QStringLiteral("Mine"), "mine");
        mineShared = server.addDocument(email, DocsService::Document, QStringLiteral("Mine, shared"), "shared");
        if (DocsItem *item = server.item(email, mineShared))
            item->acl.append(DocsAclRule{QStringLiteral("user"), QStringLiteral("bob@cordwyn.test"), QStringLiteral("writer"), 1});
        theirs = server.addSharedDocument(email, QStringLiteral("bob@cordwyn.test"), DocsService::Document, QStringLiteral("Theirs"),
                                          "theirs", QStringLiteral("reader"));
    }

    static QGDocProxyPtr proxy(const QString &resourceID) { return dataLayer().docProxyWithResourceID(resourceID); }

    // The document's sharing, fetched as the inspector would.
    static void fetchSharing(const QGDocProxyPtr &document)
    {
        // The fetch is asynchronous. Waiting for the feed alone could accept one left from an
        // earlier fetch, so the running update must have ended too. A timeout returns from this
        // helper only, which is why callers check HasFatalFailure().
        document->updateACLs();
        ASSERT_TRUE(spinUntil([document] { return document->aclFeed() && !document->updatingACLs(); }));
    }

    // DELETE requests for the document: (for good?) per request.
    QList<bool> deletesOf(const QString &resourceID) const
    {
        // One entry per request, in the order recorded: {true} means exactly one permanent delete,
        // {false} exactly one move to the trash, and an empty list that nothing was sent.
        QList<bool> out;
        for (const DocsService::RecordedRequest &request : server.requests()) {
            // The path is decoded first, so an ID whose characters were escaped in the URL still
            // matches.
            if (request.method == "DELETE" && QUrl::fromPercentEncoding(request.path.toUtf8()).contains(resourceID))
                out.append(request.query.contains(QLatin1String("delete=true")));
        }
        return out;
    }

    QString mine, mineShared, theirs;
};

TEST_F(ConsoleTrashTest, ADocumentSharedWithMeIsRemovedNotTrashedWhenTheUserAgrees)
{
    openSignedIn();
    ASSERT_FALSE(HasFatalFailure());
    // The response code is the index of the button, and this answer stays in force until another
    // is assigned.
    answer = [](const QCModalRequest &) { return QCModalResponse{1, std::nullopt}; }; // "No"
    console().trashDocuments({proxy(theirs)});
    EXPECT_EQ(alertTitles(), QStringList{QStringLiteral("Remove shared file?")});
    EXPECT_TRUE(deletesOf(theirs).isEmpty());

    // Drops the alerts recorded for the refused attempt, so the second check sees one title and
    // not two. The server's own log is separate and is still empty for this document.
    requests.clear();
    answer = [](const QCModalRequest &) { return QCModalResponse{0, std::nullopt}; }; // "Yes"
    console().trashDocuments({proxy(theirs)});
    EXPECT_EQ(alertTitles(), QStringList{QStringLiteral("Remove shared file?")});
    // Checked without waiting: the request must have reached the server by the time
    // trashDocuments() returns.
    EXPECT_EQ(deletesOf(theirs), QList<bool>{true}) << "removed for good, never moved to the trash";
    EXPECT_FALSE(QGOperationProgressPanelController::sharedOperationPanel().progressActive());
}

TEST_F(ConsoleTrashTest, MyDocumentSharedWithOthersAsksTwiceThenTrashes)
{
    openSignedIn();
    ASSERT_FALSE(HasFatalFailure());
    fetchSharing(proxy(mineShared));
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(proxy(mineShared)->isSharedByMe());
    console().trashDocuments({proxy(mineShared)});
    // No answer is set here, so the fixture's own applies; the delete checked below shows that it
    // agreed to both questions.
    EXPECT_EQ(alertTitles(), (QStringList{QStringLiteral("Trash shared file?"), QStringLiteral("Are you sure?")}));
    EXPECT_EQ(deletesOf(mineShared), QList<bool>{false}) << "moved to the trash";
    DocsItem *item = server.item(email, mineShared);
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE(item->trashed);
}

TEST_F(ConsoleTrashTest, ADocumentOfUnknownSharingIsDeletedAfterItsSharingIsFetchedWithoutQuestions)
{
    openSignedIn();
    ASSERT_FALSE(HasFatalFailure());
    // Guards the premise: with a feed already present this would be the case of known sharing,
    // which does ask.
    ASSERT_EQ(proxy(mine)->aclFeed(), nullptr);
    console().trashDocuments({proxy(mine)});
    ASSERT_TRUE(spinUntil([this] { return !deletesOf(mine).isEmpty(); }));
    EXPECT_TRUE(alertTitles().isEmpty());
    // Stays true once a matching GET is found, whatever requests follow it in the log.
    bool aclFetched = false;
    for (const DocsService::RecordedRequest &request : server.requests())
        aclFetched = aclFetched || (request.method == "GET" && request.path.contains(QLatin1String("acl")));
    EXPECT_TRUE(aclFetched);
}

TEST_F(ConsoleTrashTest, CancellingTheWarningTrashesNothingAndAsksAgainNextTime)
{
    openSignedIn();
    ASSERT_FALSE(HasFatalFailure());
    fetchSharing(proxy(mine));
    ASSERT_FALSE(HasFatalFailure());
    answer = [](const QCModalRequest &) { return QCModalResponse{1, std::nullopt}; }; // "Cancel"
    // The same call twice: two equal titles in the list show that cancelling is not remembered as
    // an answer.
    console().trashDocuments({proxy(mine)});
    console().trashDocuments({proxy(mine)});
    EXPECT_EQ(alertTitles(), (QStringList{QStringLiteral("Are you sure?"), QStringLiteral("Are you sure?")}));
    EXPECT_TRUE(deletesOf(mine).isEmpty());
}

TEST_F(ConsoleTrashTest, WithTheWarningSuppressedThreeDocumentsGoAndThePanelClosesAfterTheLast)
{
    // With this default set the "Are you sure?" question is skipped. It is set before the trashing
    // starts.
    UserDefaults::standard().setValue(QStringLiteral("QGSuppressDocumentDeleteInformationAlert"), true);
    const QString second = server.addDocument(email, DocsService::Spreadsheet, QStringLiteral("Second"), "1,2\n");
    const QString third = server.addDocument(email, DocsService::Presentation, QStringLiteral("Third"), "three");
    openSignedIn();
    ASSERT_FALSE(HasFatalFailure());
    QList<QGDocProxyPtr> documents;
    for (const QString &id : {mine, second, third}) {
        documents.append(proxy(id));
        // With every access list known beforehand, the trashing has no sharing left to fetch and
        // the test covers the deletes alone.
        fetchSharing(documents.last());
        ASSERT_FALSE(HasFatalFailure());
    }
    // The panel holds the caller until every delete has left the queue.
    console().trashDocuments(documents);
    EXPECT_TRUE(alertTitles().isEmpty());
    for (const QString &id : {mine, second, third}) {
        DocsItem *item = server.item(email, id);
        // The item must still exist: a trashed document stays on the server with its flag set,
        // while a permanent delete would remove it.
        ASSERT_NE(item, nullptr);
        EXPECT_TRUE(item->trashed) << id.toStdString();
    }
    EXPECT_FALSE(QGOperationProgressPanelController::sharedOperationPanel().progressActive());
    // The count covers the queued requests of all proxies, so 0 means that no document's delete is
    // still waiting.
    EXPECT_EQ(QGDataEntryDocBaseProxy::numberOfAllQueuedRequestsWithIdentifier(QStringLiteral("deleteRequest")), 0);
}

TEST_F(ConsoleTrashTest, ThePanelStaysWhileTheSharingIsFetchedAndUntilTheTrashRequestHasAnswered)
{
    const QString second = server.addDocument(email, DocsService::Spreadsheet, QStringLiteral("Second"), "1,2\n");
    const QString third = server.addDocument(email, DocsService::Presentation, QStringLiteral("Third"), "three");
    // Each case has its own documents, because those of the first are already trashed when the
    // second runs.
    struct Case {
        const char *what;
        QStringList ids;
    } cases[] = {
        {"one document, fetched by itself", {mine}},
        {"two documents, fetched as one request", {second, third}},
    };
    openSignedIn();
    ASSERT_FALSE(HasFatalFailure());
    QGOperationProgressPanelController &panel = QGOperationProgressPanelController::sharedOperationPanel();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QList<QGDocProxyPtr> documents;
        for (const QString &id : c.ids) {
            documents << proxy(id);
            ASSERT_TRUE(documents.last());
            ASSERT_EQ(documents.last()->aclFeed(), nullptr) << "the sharing is not known yet";
        }
        // What the service had done when the panel went.
        QObject context; // the connection and the guard end with the case
        bool ran = false;
        bool ended = false;
        QList<bool> trashedAtEnd;
        // This and the next start value would fail the checks below, so a handler that never ran
        // cannot pass for a good result.
        int deletesQueuedAtEnd = -1;
        bool sharingScheduledAtEnd = true;
        // The same signal reports start and end, told apart by progressActive(). The state is read
        // inside the handler because after trashDocuments() returns it could already have moved
        // on.
        QObject::connect(&panel, &QGOperationProgressPanelController::progressActiveChanged, &context, [&] {
            if (panel.progressActive()) {
                ran = true;
                return;
            }
            ended = true;
            for (const QString &id : c.ids) {
                const DocsItem *item = server.item(email, id);
                // A missing item counts as not trashed, so a permanent delete would fail the case
                // as well.
                trashedAtEnd << (item && item->trashed);
            }
            deletesQueuedAtEnd = QGDataEntryDocBaseProxy::numberOfAllQueuedRequestsWithIdentifier(QStringLiteral("deleteRequest"));
            sharingScheduledAtEnd = dataLayer().scheduledFileDeletesExist();
        });
        // A panel that never ends by itself fails the case instead of holding the test.
        bool endedFromOutside = false;
        // Fires after 60 seconds unless the context is destroyed first; the flag tells this forced
        // end from a normal one.
        QTimer::singleShot(60000, &context, [&] {
            endedFromOutside = true;
            panel.endModal(true);
        });

        console().trashDocuments(documents);
        EXPECT_TRUE(ran);
        EXPECT_TRUE(ended);
        EXPECT_FALSE(endedFromOutside);
        // One true per document: {true} for the first case, {true, true} for the second.
        EXPECT_EQ(trashedAtEnd, QList<bool>(c.ids.size(), true)) << "the panel went before the documents were trashed";
        EXPECT_EQ(deletesQueuedAtEnd, 0);
        EXPECT_FALSE(sharingScheduledAtEnd);
        EXPECT_TRUE(alertTitles().isEmpty());
        EXPECT_EQ(panelTitles().count(QStringLiteral("Deleting files")), 1);
        // Without this the second case would count the first case's panel too and find 2 instead
        // of 1.
        requests.clear();
    }
}
