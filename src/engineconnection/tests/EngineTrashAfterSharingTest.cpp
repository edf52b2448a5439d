// The engine's trash after the sharing list, asked for by the mirror: the
// list is fetched first; the user's own document goes to the trash, someone
// else's only leaves the user's list; a list the service refuses trashes
// nothing, is reported, and leaves nothing waiting.
#include "EngineConnectionFixture.h"

#include <QFile>

class EngineTrashAfterSharingTest : public EngineConnectionFixture {
protected:
    void SetUp() override
    {
        EngineConnectionFixture::SetUp();
        mine = server.addDocument(email, DocsService::Document, QStringLiteral("Mine"), "mine");
        theirs = server.addSharedDocument(email, QStringLiteral("bob@cordwyn.test"), DocsService::Document, QStringLiteral("Theirs"), "theirs",
                                          QStringLiteral("writer"));
    }

    // Indexes of the document's requests of the route (or, with "DELETE", of its deletes), oldest first.
    QList<qsizetype> requestsFor(const QString &resourceID, const QString &routeOrDelete) const
    {
        QList<qsizetype> out;
        const auto requests = server.requests();
        for (qsizetype i = 0; i < requests.size(); ++i) {
            const auto &request = requests.at(i);
            if (!QUrl::fromPercentEncoding(request.path.toUtf8()).contains(resourceID))
                continue;
            if (routeOrDelete == QLatin1String("DELETE") ? request.method == "DELETE" : request.route == routeOrDelete)
                out << i;
        }
        return out;
    }

    QByteArray engineLog() const
    {
        QFile log(m_engineHome.path() + QStringLiteral("/engine.log"));
        return log.open(QIODevice::ReadOnly) ? log.readAll() : QByteArray();
    }

    QString mine, theirs;
};

TEST_F(EngineTrashAfterSharingTest, TheOwnDocumentIsTrashedAndSomeoneElsesLeavesTheListAfterTheirSharingLists)
{
    connectMirror();
    ASSERT_FALSE(HasFatalFailure());
    engine()->downloadAclsAndDeleteDocumentWithResourceID(mine);
    engine()->downloadAclsAndDeleteDocumentWithResourceID(theirs);

    ASSERT_TRUE(waitFor([&] {
        const QGDocProxyPtr mirrored = mirror().docProxyWithResourceID(mine);
        return server.item(email, mine) && server.item(email, mine)->trashed && mirrored && mirrored->isDeleted()
               && server.item(email, theirs) == nullptr && !mirror().docProxyWithResourceID(theirs);
    }));
    for (const QString &id : {mine, theirs}) {
        const QList<qsizetype> lists = requestsFor(id, QStringLiteral("acl"));
        const QList<qsizetype> deletes = requestsFor(id, QStringLiteral("DELETE"));
        ASSERT_FALSE(lists.isEmpty()) << id.toStdString();
        ASSERT_EQ(deletes.size(), 1) << id.toStdString();
        EXPECT_LT(lists.first(), deletes.first()) << id.toStdString();
    }
}

TEST_F(EngineTrashAfterSharingTest, ARefusedSharingListTrashesNothingIsReportedAndLeavesNothingWaiting)
{
    connectMirror();
    ASSERT_FALSE(HasFatalFailure());
    server.faults().setForcedStatusCount(QStringLiteral("acl"), 500, QStringLiteral("Sharing unavailable"), 1);
    engine()->downloadAclsAndDeleteDocumentWithResourceID(mine);
    // The engine reports it as the failure of a trash the user asked for.
    ASSERT_TRUE(waitFor([&] {
        const QByteArray log = engineLog();
        return log.contains("Not trashing Mine: its sharing list could not be fetched")
               && log.contains("Error: Downloading the document's sharing permissions failed.");
    })) << engineLog().toStdString();
    ASSERT_TRUE(engine()->docListFeedPostLinkAvailable());
    EXPECT_TRUE(requestsFor(mine, QStringLiteral("DELETE")).isEmpty());
    ASSERT_NE(server.item(email, mine), nullptr);
    EXPECT_FALSE(server.item(email, mine)->trashed);

    // Asked again with the service back, it goes, once.
    engine()->downloadAclsAndDeleteDocumentWithResourceID(mine);
    ASSERT_TRUE(waitFor([&] { return server.item(email, mine)->trashed; }));
    ASSERT_TRUE(engine()->docListFeedPostLinkAvailable());
    EXPECT_EQ(requestsFor(mine, QStringLiteral("DELETE")).size(), 1);
    EXPECT_EQ(requestsFor(mine, QStringLiteral("acl")).size(), 2);
}
