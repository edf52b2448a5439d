// Deletes that wait for the documents' sharing lists, against the local
// document service: the lists come first, the trash request after the last
// of them, and a document whose list fails or that the user keeps for the
// people it is shared with leaves the request without holding up the others.

#include "SyncEngineFixture.h"

#include "platform/AlertPresenter.h"
#include "platform/tests/EventLoopWait.h"

// Asks the manager to delete documents and follows the request through the fetch of their sharing
// lists, the question to the user and the trash request. A test fills the account, calls start,
// then downloadACLsAndDeleteFiles, and compares the service's state with the local proxies. The
// alert presenter replaces the user: it answers questions from answer and sorts titles into asked
// and shown. start also marks where the test's own requests begin in the service's log, so the
// order of fetches and deletes can be read from it.
class SharingCheckedDeleteTest : public SyncEngineFixture {
protected:
    void SetUp() override
    {
        SyncEngineFixture::SetUp();
        // Questions have a choice; a failure shown to the user has only "OK".
        AlertPresenter::setPresenter([this](const Alert &alert) {
            (alert.buttons.size() > 1 ? asked : shown) << alert.title;
            // The return value is the index of the pressed button. An alert with a single button
            // can only get 0, whatever answer says.
            return alert.buttons.size() > 1 ? answer : 0;
        });
    }

    // The presenter refers to this object, so it is taken out before the fixture goes down.
    void TearDown() override
    {
        AlertPresenter::setPresenter({});
        SyncEngineFixture::TearDown();
    }

    // Called after the documents are added, so that the settled engine knows them. A failed ASSERT
    // in here only leaves this helper, which is why each test checks HasFatalFailure right after.
    void start()
    {
        startEngine();
        ASSERT_TRUE(waitSettled());
        recordErrors();
        firstRequest = server.requests().size();
    }

    // A document of the account that one more person may edit.
    QString addSharedByMe(const QString &title)
    {
        const QString id = server.addDocument(email, DocsService::Document, title, "shared");
        if (DocsItem *item = server.item(email, id))
            item->acl.append(DocsAclRule{QStringLiteral("user"), QStringLiteral("bob@cordwyn.test"), QStringLiteral("writer"), 1});
        return id;
    }

    // False for a document that is trashed nowhere and also for one the account no longer has;
    // tests that expect a document to stay check its presence separately.
    bool trashedOnServer(const QString &resourceID)
    {
        const DocsItem *item = server.item(email, resourceID);
        return item && item->trashed;
    }

    // Indexes, among the requests since start(), of the sharing-list fetches
    // and of the deletes (single or batch) that concern the document.
    QList<int> requestsOf(const QString &resourceID, bool sharingLists)
    {
        QList<int> out;
        const QList<DocsService::RecordedRequest> requests = server.requests();
        // The indexes count from the start of the whole log, so those of two calls can be compared
        // to tell which request came first.
        for (qsizetype i = firstRequest; i < requests.size(); ++i) {
            const DocsService::RecordedRequest &request = requests.at(i);
            // Resource ids such as "document:a" hold a colon that may be escaped in the request
            // path; without decoding, the id would not be found.
            const QString path = QUrl::fromPercentEncoding(request.path.toUtf8());
            const bool isList = request.route == QLatin1String("acl");
            const bool isDelete = request.route == QLatin1String("batch") || request.method == "DELETE";
            // The id narrows only the sharing lists. Any batch or DELETE request counts as a
            // delete, whatever document it is for, so callers pass an empty id when they want
            // deletes.
            if (sharingLists ? isList && path.contains(resourceID) : isDelete)
                out << int(i);
        }
        return out;
    }

    // The level-1 reports of a failed sharing list, by document.
    QStringList sharingListFailures() const
    {
        QStringList out;
        for (const QCError &error : posted.withMessage(QStringLiteral("Downloading the document's sharing permissions failed."))) {
            const QGDocProxyPtr document = error.item().value<QGDocProxyPtr>();
            // Only level 1 reports are listed. One that carries no document gets a text of its
            // own, so it breaks a comparison with ids instead of disappearing.
            if (error.errorLevel() == 1)
                out << (document ? document->resourceID() : QStringLiteral("(no document)"));
        }
        return out;
    }

    QStringList asked;
    QStringList shown;
    // Index of the button pressed for a question; tests set it before they ask for the delete.
    int answer = 0;
    qsizetype firstRequest = 0;
};

// Three kinds of document with nobody else on their lists: no question is due, and one trash
// request must wait for all three lists.
TEST_F(SharingCheckedDeleteTest, DocumentsNobodyElseHoldsAreTrashedOnlyAfterTheLastSharingList)
{
    const QStringList ids = {server.addDocument(email, DocsService::Document, QStringLiteral("One"), "1"),
                             server.addDocument(email, DocsService::Spreadsheet, QStringLiteral("Two"), "a,b\n"),
                             server.addDocument(email, DocsService::Presentation, QStringLiteral("Three"), "3")};
    start();
    ASSERT_FALSE(HasFatalFailure());

    manager()->downloadACLsAndDeleteFiles({proxy(ids[0]), proxy(ids[1]), proxy(ids[2])});
    // Checked straight after the call, before the event loop can bring in an answer: the request
    // is on record and each document waits for its list.
    EXPECT_TRUE(dataLayer().scheduledFileDeletesExist());
    EXPECT_EQ(manager()->filesScheduledForACLDownload().size(), 3);
    ASSERT_TRUE(testwait::waitFor([&] { return trashedOnServer(ids[0]) && trashedOnServer(ids[1]) && trashedOnServer(ids[2]); }, 20000));

    const QList<int> deletes = requestsOf(QString(), false);
    ASSERT_FALSE(deletes.isEmpty());
    for (const QString &id : ids) {
        const QList<int> lists = requestsOf(id, true);
        // One fetch per document: a list that was asked for twice would fail here.
        ASSERT_EQ(lists.size(), 1) << id.toStdString();
        // Every list must precede the earliest delete. With lists at 4, 5 and 6, a first delete at
        // 7 passes, while one at 5 fails for the lists at 5 and 6.
        EXPECT_LT(lists.first(), deletes.first()) << id.toStdString() << ": trashed before its sharing list was in";
    }
    EXPECT_TRUE(asked.isEmpty());
    EXPECT_TRUE(shown.isEmpty());
    EXPECT_TRUE(sharingListFailures().isEmpty());
    EXPECT_FALSE(dataLayer().scheduledFileDeletesExist());
    EXPECT_TRUE(manager()->filesScheduledForACLDownload().isEmpty());
    EXPECT_TRUE(testwait::waitFor([] { return manager()->activeFileDeletes().isEmpty(); }, 20000));
}

// Four documents in one request, four outcomes: the failing one stays, the unshared one is trashed
// without a question, the shared one stays because the user cancels, and the one owned by somebody
// else leaves the account.
TEST_F(SharingCheckedDeleteTest, EachDocumentIsJudgedByItsOwnSharingList)
{
    // Has to be first in the request below, because the forced failure hits only one sharing-list
    // fetch, the first to arrive.
    const QString failing = server.addDocument(email, DocsService::Document, QStringLiteral("Failing"), "f");
    const QString mine = server.addDocument(email, DocsService::Document, QStringLiteral("Mine"), "m");
    const QString kept = addSharedByMe(QStringLiteral("Kept for others"));
    const QString theirs = server.addSharedDocument(email, QStringLiteral("bob@cordwyn.test"), DocsService::Document, QStringLiteral("Theirs"),
                                                    "t", QStringLiteral("writer"));
    start();
    ASSERT_FALSE(HasFatalFailure());
    // The first list asked for is the first document's: it is refused.
    server.faults().setForcedStatusCount(QStringLiteral("acl"), 500, QStringLiteral("Sharing unavailable"), 1);
    answer = 1; // "Cancel"

    manager()->downloadACLsAndDeleteFiles({proxy(failing), proxy(mine), proxy(kept), proxy(theirs)});
    // The two documents that may go end differently: the user's own is trashed but still present,
    // the other owner's is no longer in the account at all.
    ASSERT_TRUE(testwait::waitFor([&] { return trashedOnServer(mine) && server.item(email, theirs) == nullptr; }, 20000));
    ASSERT_TRUE(testwait::waitFor([] { return manager()->activeFileDeletes().isEmpty(); }, 20000));

    // Only the owner of a shared document is asked; someone else's leaves the user's list, asked nothing.
    EXPECT_EQ(asked, QStringList{QStringLiteral("Trash shared file?")});
    EXPECT_EQ(proxy(theirs), nullptr);
    EXPECT_EQ(sharingListFailures(), QStringList{failing});
    // A single alert, though three other documents were handled in the same request: the failure
    // is shown once and concerns one list.
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown.first().contains(QStringLiteral("Downloading the document's sharing permissions failed."))) << shown.first().toStdString();
    // Both stay for different reasons, a failed list and a refusal by the user, but must look the
    // same afterwards: present and not deleted, on the service and locally.
    for (const QString &id : {failing, kept}) {
        ASSERT_NE(server.item(email, id), nullptr) << id.toStdString();
        EXPECT_FALSE(trashedOnServer(id)) << id.toStdString();
        ASSERT_NE(proxy(id), nullptr);
        EXPECT_FALSE(proxy(id)->isDeleted()) << id.toStdString();
    }
    EXPECT_FALSE(dataLayer().scheduledFileDeletesExist());
}

// Same question as in the previous test with the opposite answer: agreement lets the delete go
// through.
TEST_F(SharingCheckedDeleteTest, TheOwnerWhoAgreesTrashesASharedDocumentForEveryone)
{
    const QString shared = addSharedByMe(QStringLiteral("Shared"));
    start();
    ASSERT_FALSE(HasFatalFailure());
    answer = 0; // "Trash for everyone"
    manager()->downloadACLsAndDeleteFiles({proxy(shared)});
    ASSERT_TRUE(testwait::waitFor([&] { return trashedOnServer(shared); }, 20000));
    EXPECT_EQ(asked, QStringList{QStringLiteral("Trash shared file?")});
    // The service is changed first; the local proxy follows and gets a wait of its own.
    EXPECT_TRUE(testwait::waitFor([&] { return proxy(shared)->isDeleted(); }, 20000));
}

// With the network disallowed the request has to fail on the spot. What matters then is that no
// trace of it remains that a later sharing list could set off.
TEST_F(SharingCheckedDeleteTest, ListsThatCannotBeAskedForAreReportedAtOnceAndNeverDeleteLater)
{
    const QString first = server.addDocument(email, DocsService::Document, QStringLiteral("First"), "1");
    const QString second = server.addDocument(email, DocsService::Document, QStringLiteral("Second"), "2");
    start();
    ASSERT_FALSE(HasFatalFailure());

    QGDataLayer::setNetworkCommunicationAllowedSource([] { return false; });
    manager()->downloadACLsAndDeleteFiles({proxy(first), proxy(second)});
    // Refused at once: nothing waits in the manager.
    EXPECT_FALSE(dataLayer().scheduledFileDeletesExist());
    EXPECT_TRUE(manager()->filesScheduledForACLDownload().isEmpty());
    // One report for each document, in the order they were passed.
    EXPECT_EQ(sharingListFailures(), (QStringList{first, second}));

    // A later fetch of the same list, once the network is back, deletes nothing.
    QGDataLayer::setNetworkCommunicationAllowedSource(nullptr);
    // Fetches the very list the refused delete had wanted. If the manager still held the request,
    // this answer would complete it.
    proxy(first)->updateACLs();
    ASSERT_TRUE(testwait::waitFor([&] { return proxy(first)->aclFeed() && !proxy(first)->updatingACLs(); }, 20000));
    EXPECT_EQ(QGDataEntryDocBaseProxy::numberOfAllQueuedRequestsWithIdentifier(QStringLiteral("deleteRequest")), 0);
    // No batch or DELETE request has reached the service since start().
    EXPECT_TRUE(requestsOf(QString(), false).isEmpty());
    EXPECT_FALSE(trashedOnServer(first));
}

// The fetch is already on its way when the manager stops, so its answer still arrives and must
// find no delete waiting.
TEST_F(SharingCheckedDeleteTest, StoppingTheManagerDropsARequestStillWaitingForItsLists)
{
    const QString id = server.addDocument(email, DocsService::Document, QStringLiteral("Plan"), "p");
    start();
    ASSERT_FALSE(HasFatalFailure());
    // Held here so that the document can still be watched after the stop.
    const QGDocProxyPtr document = proxy(id);
    manager()->downloadACLsAndDeleteFiles({document});
    ASSERT_TRUE(dataLayer().scheduledFileDeletesExist());

    // Signing out stops the manager before the list answers.
    manager()->stop();
    EXPECT_FALSE(dataLayer().scheduledFileDeletesExist());
    // Waits for the list to come in after all, the moment at which a request that was still alive
    // would go out. Checking earlier would prove nothing.
    ASSERT_TRUE(testwait::waitFor([&] { return document->aclFeed() && !document->updatingACLs(); }, 20000));
    EXPECT_EQ(QGDataEntryDocBaseProxy::numberOfAllQueuedRequestsWithIdentifier(QStringLiteral("deleteRequest")), 0);
    EXPECT_FALSE(trashedOnServer(id));
}

// Watches scheduledFileDeletesExist through three endings. It must rise once at the request and
// fall once: after the trash request is queued if the lists arrive, or with nothing queued if the
// delete is called off.
TEST_F(SharingCheckedDeleteTest, TheDataLayerShowsTheDeleteScheduledUntilItsTrashRequestIsQueuedOrItIsTakenBack)
{
    enum class End { ListsArrive, ManagerStops, SignOut };
    struct Case {
        const char *what;
        End end;
        bool trashed;
    } cases[] = {
        {"the lists arrive", End::ListsArrive, true},
        {"the manager stops", End::ManagerStops, false},
        {"the account signs out", End::SignOut, false},
    };
    // Each case gets two fresh documents, as a trashed one could not be used again: the cases take
    // ids 0 and 1, 2 and 3, 4 and 5.
    QStringList ids;
    for (const Case &c : cases) {
        ids << server.addDocument(email, DocsService::Document, QString::fromLatin1(c.what), "a")
            << server.addDocument(email, DocsService::Document, QString::fromLatin1(c.what), "b");
    }
    start();
    ASSERT_FALSE(HasFatalFailure());
    const QString deleteRequest = QStringLiteral("deleteRequest");
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QList<QGDocProxyPtr> documents{proxy(ids.at(n)), proxy(ids.at(n + 1))};
        // Moved on early, so the checks below look back: in the third case n is 6 and the
        // documents are ids 4 and 5.
        n += 2;
        manager()->start(); // again after the case that stopped it
        // The flag as it is announced, with the trash requests queued at that moment.
        QObject context;
        // The queue is measured inside the notification. Read afterwards, the flag and the count
        // could not show which of them changed first.
        QList<QPair<bool, int>> seen;
        QObject::connect(&dataLayer(), &QGDataLayer::scheduledFileDeletesExistChanged, &context, [&] {
            seen << qMakePair(dataLayer().scheduledFileDeletesExist(),
                              QGDataEntryDocBaseProxy::numberOfAllQueuedRequestsWithIdentifier(deleteRequest));
        });

        manager()->downloadACLsAndDeleteFiles(documents);
        // Compared right after the call, so the flag has to be announced synchronously, with a
        // single notice and before any trash request exists.
        ASSERT_EQ(seen, (QList<QPair<bool, int>>{{true, 0}}));
        if (c.end == End::ManagerStops)
            manager()->stop();
        else if (c.end == End::SignOut)
            dataLayer().setScheduledFileDeletesExist(false);
        // Awaited in the cancelled cases too, since only arrived lists could trigger a delete that
        // was not really dropped.
        ASSERT_TRUE(testwait::waitFor(
            [&] {
                return std::all_of(documents.begin(), documents.end(), [](const QGDocProxyPtr &d) { return d->aclFeed() && !d->updatingACLs(); });
            },
            20000));
        if (c.trashed) {
            ASSERT_TRUE(testwait::waitFor([&] { return trashedOnServer(ids.at(n - 2)) && trashedOnServer(ids.at(n - 1)); }, 20000));
            ASSERT_EQ(seen.size(), 2);
            EXPECT_FALSE(seen.at(1).first);
            // At least one and not exactly two, since both documents may share a single batch
            // request.
            EXPECT_GE(seen.at(1).second, 1) << "the flag fell before the trash request was queued";
        } else {
            // The same two notices for a stop and a sign-out: one rise, one fall, and no trash
            // request at either moment.
            EXPECT_EQ(seen, (QList<QPair<bool, int>>{{true, 0}, {false, 0}}));
            EXPECT_EQ(QGDataEntryDocBaseProxy::numberOfAllQueuedRequestsWithIdentifier(deleteRequest), 0);
            EXPECT_FALSE(trashedOnServer(ids.at(n - 2)));
            EXPECT_FALSE(trashedOnServer(ids.at(n - 1)));
        }
        EXPECT_FALSE(dataLayer().scheduledFileDeletesExist());
        EXPECT_FALSE(dataLayer().scheduledFileDeletesExist());
        // Lets the deletes of this case finish, so that nothing left over is counted in the next
        // one.
        ASSERT_TRUE(testwait::waitFor([] { return manager()->activeFileDeletes().isEmpty(); }, 20000));
    }
}
