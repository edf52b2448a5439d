// Trashing once the sharing list is known: a list that cannot even be asked
// for is reported at once and leaves nothing behind to delete later, and
// several documents go to the sync manager, or, for a mirror, each is
// judged here and only its delete goes to the engine.
#include "RecordingDataLayerFixture.h"

#include "dataapi/GDataDefines.h"
#include "dataapi/GDataEntryACL.h"
#include "dataapi/GDataEntryStandardDoc.h"
#include "dataapi/GDataFeedACL.h"
#include "datalayer/QGDataEntryDocBaseProxy.h"
#include "datalayer/QGEngineServerCommands.h"
#include "platform/AlertPresenter.h"

#include <gtest/gtest.h>

namespace {

// Follows a trash from its start, through the access-list fetch, to the delete it may end in. The
// fake request service holds a fetch's callback until answerSharingList() runs it, so a test
// decides when a list arrives and who is on it. Results are read from the calls and posts recorded
// at the sync manager, the deletes sent to a test's own engine, and the titles of the questions
// asked. The remote flag and the engine source are set through static calls, so tests that switch
// them rely on TearDown() to put them back.
const QString kSharingFailed = QStringLiteral("Downloading the document's sharing permissions failed.");

class TrashAfterSharingTest : public RecordingDataLayerFixture {
protected:
    void SetUp() override
    {
        RecordingDataLayerFixture::SetUp();
        // `answer` is read when a question appears, so a test can set it at any time before it
        // answers the list that raises the question.
        AlertPresenter::setPresenter([this](const Alert &alert) {
            asked << alert.title;
            return answer;
        });
    }

    void TearDown() override
    {
        // The engines this source hands out live on a test's stack and are gone by now, so the
        // source must not outlast the test.
        QGDataLayer::setServerProxySource(nullptr);
        QGDataLayer::setIsRemoteDataLayer(false);
        AlertPresenter::setPresenter({});
    }

    // document() puts this URL into the entry and answerSharingList() looks for it among the
    // calls; a fetch is found because both build it here.
    static QUrl aclURL(const QString &resourceID) { return QUrl(QStringLiteral("http://127.0.0.1:1/acl/") + resourceID); }

    // A document of the user's account, with its access-list link when asked.
    QGDocProxyPtr document(const QString &resourceID, bool withAccessList = true)
    {
        auto entry = GDataEntryStandardDoc::documentEntry();
        entry->setResourceID(resourceID);
        entry->setTitleWithString(resourceID);
        // The author makes the user the owner, without which a list with more people on it would
        // raise no question.
        entry->setAuthors({GDataPerson(QStringLiteral("Alice"), kAccount)});
        const QString address = QStringLiteral("http://127.0.0.1:1/feeds/default/private/full/") + resourceID;
        entry->addLink(GDataLink(kGDataLinkRelSelf, QStringLiteral("application/atom+xml"), address));
        entry->addLink(GDataLink(kGDataLinkRelEdit, QStringLiteral("application/atom+xml"), address));
        if (withAccessList)
            entry->setFeedLinks({GDataLink(kGDataLinkRelACL, QString(), aclURL(resourceID).toString())});
        return addDocumentProxy(entry);
    }

    // Answers the pending access-list fetch of the document with its owner and `others` more people.
    void answerSharingList(const QString &resourceID, int others)
    {
        auto feed = GDataFeedACL::feed();
        // The owner takes the first entry, so 0 `others` means a document that is not shared, and
        // 2 gives three entries: the owner, p0 and p1.
        feed->addEntry(GDataEntryACL::ACLEntryWithScope(kGDataScopeTypeUser, kAccount, kGDataRoleOwner));
        for (int i = 0; i < others; ++i)
            feed->addEntry(GDataEntryACL::ACLEntryWithScope(kGDataScopeTypeUser, QStringLiteral("p%1@x.test").arg(i), kGDataRoleReader));
        for (FakeRequestService::Call &call : service->calls) {
            // Answered calls stay listed with an empty callback; checking for one moves on to a
            // fetch that is still waiting.
            if (call.kind == QLatin1String("acl") && call.url == aclURL(resourceID) && call.aclCallback) {
                // Emptying the stored callback before it runs keeps a fetch from being answered
                // twice. The return matters too: a callback may start the next fetch, which would
                // add to the list being walked.
                std::exchange(call.aclCallback, nullptr)(feed, {});
                return;
            }
        }
        ADD_FAILURE() << "no pending sharing list for " << resourceID.toStdString();
    }

    QStringList sharingListFailures() const
    {
        QStringList out;
        for (const RecordingSyncManager::Posted &posted : manager->posted) {
            const QGDocProxyPtr item = posted.userInfo.value(QCErrorItemKey).value<QGDocProxyPtr>();
            // A post that carries no document becomes "(no document)", so the comparison with the
            // expected id fails instead of a null proxy being used.
            if (posted.level == 1 && posted.userInfo.value(QCErrorMessageKey).toString() == kSharingFailed)
                out << (item ? item->resourceID() : QStringLiteral("(no document)"));
        }
        return out;
    }

    int answer = 0;
    QStringList asked;
};

TEST_F(TrashAfterSharingTest, AListThatCannotBeAskedForIsReportedAtOnceAndNoLaterFetchTrashesTheDocument)
{
    // Each row breaks one condition and leaves the other two in order, so a failing row points at
    // a single cause.
    struct Case {
        const char *why;
        bool online;
        bool withAccessList;
        bool serviceRefuses;
    } cases[] = {
        {"offline", false, true, false},
        {"no access-list link", true, false, false},
        {"the service takes no request", true, true, true},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        const QString id = QStringLiteral("document:r%1").arg(n++);
        const QGDocProxyPtr proxy = document(id, c.withAccessList);
        online = c.online;
        service->refuse = c.serviceRefuses;
        // Cleared after the document is made, so what is checked next comes from the trash alone.
        manager->posted.clear();
        manager->calls.clear();

        // No callback is run before the checks, so the failure has to be posted within this call.
        proxy->downloadAclsAndDelete();
        EXPECT_EQ(sharingListFailures(), QStringList{id});
        EXPECT_TRUE(manager->callsStartingWith(QStringLiteral("delete")).isEmpty());
        EXPECT_FALSE(QGDataEntryDocBaseProxy::scheduledACLUpdates().contains(proxy));

        // Later the list is fetched for another reason: the refused delete stays refused.
        online = true;
        service->refuse = false;
        if (!c.withAccessList)
            proxy->representedObject()->setFeedLinks({GDataLink(kGDataLinkRelACL, QString(), aclURL(id).toString())});
        proxy->updateACLs();
        // A list with the owner alone raises no question, so a delete still waiting from the
        // refused trash would go through here and show up below.
        answerSharingList(id, 0);
        // Proves that the list did arrive; otherwise the absence of a delete would say nothing.
        EXPECT_TRUE(proxy->aclFeed());
        EXPECT_TRUE(manager->callsStartingWith(QStringLiteral("delete")).isEmpty());
    }
}

TEST_F(TrashAfterSharingTest, SeveralDocumentsGoToTheSyncManagerInOneRequest)
{
    const QGDocProxyPtr a = document(QStringLiteral("document:a"));
    const QGDocProxyPtr b = document(QStringLiteral("document:b"));
    dataLayer().downloadACLsAndDeleteFiles({a, b});
    // The single string holds both ids; one request per document would give two entries. No list
    // is answered here, so the request does not wait for one.
    EXPECT_EQ(manager->callsStartingWith(QStringLiteral("delete")), QStringList{QStringLiteral("deleteAfterSharing document:a document:b")});
}

TEST_F(TrashAfterSharingTest, AMirrorAsksHereAndSendsOnlyTheDeletesToTheEngine)
{
    // Single and joint deletes are recorded in the same form, so one document reads "delete
    // document:alone 1" whichever call carries it. A trash handed over whole would show up as
    // "deleteAfterSharing" instead.
    struct Engine : QGEngineServerCommands {
        QStringList sent;
        bool docListFeedPostLinkAvailable() override { return false; }
        void removeTransferForDocumentWithResourceID(const QString &) override {}
        void removeTransferForDocumentWithActivityID(const QString &) override {}
        void downloadAclsAndDeleteDocumentWithResourceID(const QString &id) override { sent << QStringLiteral("deleteAfterSharing ") + id; }
        void deleteDocumentWithResourceIDMoveToTrash(const QString &id, bool moveToTrash) override
        {
            sent << QStringLiteral("delete %1 %2").arg(id).arg(moveToTrash);
        }
        void deleteDocumentsWithResourceIDs(const QStringList &ids, bool moveToTrash) override
        {
            sent << QStringLiteral("delete %1 %2").arg(ids.join(QLatin1Char(' '))).arg(moveToTrash);
        }
    } engine;
    const QGDocProxyPtr alone = document(QStringLiteral("document:alone"));
    const QGDocProxyPtr shared = document(QStringLiteral("document:shared"));
    QGDataLayer::setIsRemoteDataLayer(true);
    QGDataLayer::setServerProxySource([&engine] { return &engine; });
    answer = 1; // "Cancel"

    // The lists are fetched here, one after the other.
    dataLayer().downloadACLsAndDeleteFiles({alone, shared});
    EXPECT_TRUE(engine.sent.isEmpty()) << "nothing before the lists are in";
    // The answers follow the order of the documents: the second list may not have been asked for
    // until the first one is in.
    answerSharingList(QStringLiteral("document:alone"), 0);
    answerSharingList(QStringLiteral("document:shared"), 2);
    EXPECT_EQ(service->callsOfKind(QStringLiteral("acl")).size(), 2);

    // One title for two documents: the one with just its owner on the list was trashed without a
    // question, and `answer` had no say in it.
    EXPECT_EQ(asked, QStringList{QStringLiteral("Trash shared file?")});
    EXPECT_EQ(engine.sent, QStringList{QStringLiteral("delete document:alone 1")});
}

TEST_F(TrashAfterSharingTest, ADeleteIsScheduledFromItsStartUntilItsTrashRequestIsMadeOrASignOutTakesItBack)
{
    struct Engine : QGEngineServerCommands {
        QStringList *sent = nullptr;
        bool docListFeedPostLinkAvailable() override { return false; }
        void removeTransferForDocumentWithResourceID(const QString &) override {}
        void removeTransferForDocumentWithActivityID(const QString &) override {}
        void deleteDocumentWithResourceIDMoveToTrash(const QString &id, bool moveToTrash) override
        {
            *sent << QStringLiteral("delete %1 %2").arg(id).arg(moveToTrash);
        }
    };
    struct Case {
        const char *what;
        bool remote;
        int documents;
        bool signOut;
    } cases[] = {
        {"one document", false, 1, false},
        {"a mirror's two documents", true, 2, false},
        {"signed out while the list is fetched", false, 1, true},
        {"a mirror signed out while the lists are fetched", true, 2, true},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QStringList sent; // the deletes made, by the sync manager or sent to the engine
        Engine engine;
        engine.sent = &sent;
        QGDataLayer::setIsRemoteDataLayer(c.remote);
        // Replaced in each round, because the source of the round before refers to an engine that
        // no longer exists.
        QGDataLayer::setServerProxySource([&engine] { return &engine; });
        manager->calls.clear();
        // Local cases fill the manager's record and mirror cases fill `sent`; joining them lets
        // both kinds share the same expectations.
        auto deletesMade = [&] { return sent + manager->callsStartingWith(QStringLiteral("delete")); };
        QList<QGDocProxyPtr> documents;
        QStringList expected;
        for (int i = 0; i < c.documents; ++i) {
            documents << document(QStringLiteral("document:s%1").arg(n++));
            expected << QStringLiteral("delete %1 1").arg(documents.last()->resourceID());
        }
        // The flag as announced, with the deletes made by then.
        QObject context;
        QList<QPair<bool, QStringList>> seen;
        // `context` ends with the round and takes the connection with it, so later announcements
        // do not reach a lambda that refers to dead locals.
        QObject::connect(&dataLayer(), &QGDataLayer::scheduledFileDeletesExistChanged, &context,
                         [&] { seen << qMakePair(dataLayer().scheduledFileDeletesExist(), deletesMade()); });

        if (documents.size() == 1)
            documents.first()->downloadAclsAndDelete();
        else
            dataLayer().downloadACLsAndDeleteFiles(documents);
        EXPECT_TRUE(dataLayer().scheduledFileDeletesExist());
        // Stands for the sign-out. The fetches are still pending and are answered below all the
        // same, which must neither delete anything nor raise the flag again.
        if (c.signOut)
            dataLayer().setScheduledFileDeletesExist(false);
        for (qsizetype i = 0; i < documents.size(); ++i) {
            // With two documents the first list has been answered by now, and the flag must still
            // be up for the second; with one, nothing has been answered yet.
            if (i == documents.size() - 1) {
                EXPECT_EQ(dataLayer().scheduledFileDeletesExist(), !c.signOut) << "before the last list";
            }
            answerSharingList(documents.at(i)->resourceID(), 0);
        }

        EXPECT_FALSE(dataLayer().scheduledFileDeletesExist());
        const QStringList made = c.signOut ? QStringList() : expected;
        EXPECT_EQ(deletesMade(), made);
        // Announced once up and once down; when it fell, every delete had been made.
        EXPECT_EQ(seen, (QList<QPair<bool, QStringList>>{{true, {}}, {false, made}}));
    }
}

} // namespace
