// The pass over every document's sync status, in slices: it ends with the
// statuses a pass in one go gives, leaves documents dropped meanwhile alone,
// and a pass asked for while one runs follows it rather than running beside it.
#include "SyncEngineFixture.h"

#include "datalayer/tests/FakeRequestService.h"
#include "platform/NotificationCenter.h"
#include "platform/tests/EventLoopWait.h"

#include <QSet>

namespace {

using Proxy = QGDataEntryDocBaseProxy;

struct StatusCase {
    int before;
    bool shouldSync;
    int after;
};

// What a pass makes of each document: start when it should sync (a document
// not synced yet is to be synced; one already under way keeps its status),
// stop otherwise.
const StatusCase kCases[] = {
    {Proxy::NotSynced, true, Proxy::ToBeSynced},
    {Proxy::NotSynced, false, Proxy::NotSynced},
    {Proxy::ToBeSynced, false, Proxy::NotSynced},
    {Proxy::ToBeSynced, true, Proxy::ToBeSynced},
    {Proxy::Local, true, Proxy::Local},
    {Proxy::DownloadError, true, Proxy::DownloadError},
    {Proxy::DownloadError, false, Proxy::NotSynced},
    {Proxy::QueuedForDownload, false, Proxy::NotSynced},
};
constexpr int kCaseCount = int(std::size(kCases));

class StatusPassTest : public SyncEngineFixture {
protected:
    void SetUp() override
    {
        SyncEngineFixture::SetUp();
        dataLayer().startSyncManager();
        ASSERT_NE(manager(), nullptr);
        // Each document's decision comes from the table; every decision is logged.
        Proxy::setShouldSyncSource([this](Proxy *document) {
            evaluated.append(document->resourceID());
            return decisions.value(document->resourceID());
        });
    }

    // `count` documents, the i-th in the state of case i modulo the table.
    QList<QGDocProxyPtr> addDocuments(int first, int count)
    {
        QList<QGDocProxyPtr> out;
        for (int i = first; i < first + count; ++i) {
            const QString id = QStringLiteral("document:status%1").arg(i);
            QGDocProxyPtr proxy = Proxy::create();
            proxy->setResourceID(id);
            proxy->switchRepresentedObject(makeDocument(id));
            dataLayer().addDocProxy(proxy);
            proxy->setTransferStatus(kCases[i % kCaseCount].before);
            decisions.insert(id, kCases[i % kCaseCount].shouldSync);
            out.append(proxy);
        }
        return out;
    }

    static int expectedAfter(int i) { return kCases[i % kCaseCount].after; }

    // What a change of the sync options asks for: a pass over every document.
    static void askForAPass() { NotificationCenter::defaultCenter().post(QGDataLayerSyncPolicyOptionsChangedNotificationName, &dataLayer()); }

    static bool passEnded()
    {
        return testwait::waitFor([] { return !manager()->statusPassRunning(); }, 120000);
    }

    QHash<QString, bool> decisions;
    QStringList evaluated;
};

TEST_F(StatusPassTest, ASlicedPassEndsWithTheStatusesOfAPassInOneGo)
{
    for (const int sliceMilliseconds : {100000, 0}) {
        SCOPED_TRACE(sliceMilliseconds);
        const int first = sliceMilliseconds == 0 ? 1000 : 0;
        const QList<QGDocProxyPtr> documents = addDocuments(first, 40 * kCaseCount);
        manager()->setStatusPassSliceMilliseconds(sliceMilliseconds);
        evaluated.clear();
        askForAPass();
        // In one go the pass is over when the request returns; in slices of
        // no time at all it has taken a slice's documents only.
        EXPECT_EQ(manager()->statusPassRunning(), sliceMilliseconds == 0);
        if (sliceMilliseconds == 0) {
            EXPECT_LT(evaluated.size(), documents.size());
        }
        ASSERT_TRUE(passEnded());
        for (int i = 0; i < documents.size(); ++i)
            EXPECT_EQ(documents.at(i)->transferStatus(), expectedAfter(first + i)) << documents.at(i)->resourceID().toStdString();
    }
}

TEST_F(StatusPassTest, DocumentsDroppedDuringAPassAreLeftAloneAndAddedOnesComeInThePassThatFollows)
{
    const QList<QGDocProxyPtr> documents = addDocuments(0, 50 * kCaseCount);
    manager()->setStatusPassSliceMilliseconds(0);
    evaluated.clear();
    askForAPass();
    ASSERT_TRUE(manager()->statusPassRunning());

    // Documents whose turn has not come yet are dropped, and new ones come with a request of their own.
    QSet<QString> dropped;
    for (const QGDocProxyPtr &document : documents) {
        if (dropped.size() < 2 * kCaseCount && !evaluated.contains(document->resourceID()))
            dropped.insert(document->resourceID());
    }
    ASSERT_EQ(dropped.size(), 2 * kCaseCount);
    for (const QString &id : std::as_const(dropped))
        dataLayer().removeDocProxyWithResourceID(id);
    const QList<QGDocProxyPtr> added = addDocuments(5000, 3 * kCaseCount);
    askForAPass();
    ASSERT_TRUE(passEnded());

    for (int i = 0; i < documents.size(); ++i) {
        const QGDocProxyPtr &document = documents.at(i);
        const int expected = dropped.contains(document->resourceID()) ? kCases[i % kCaseCount].before : expectedAfter(i);
        EXPECT_EQ(document->transferStatus(), expected) << document->resourceID().toStdString();
    }
    for (int i = 0; i < added.size(); ++i)
        EXPECT_EQ(added.at(i)->transferStatus(), expectedAfter(5000 + i)) << added.at(i)->resourceID().toStdString();
    for (const QString &id : dropped)
        EXPECT_FALSE(evaluated.contains(id)) << id.toStdString();
}

// Two requests while a pass runs: one pass follows it, and the two never
// interleave: the log of decisions is two runs, each document once in each.
TEST_F(StatusPassTest, APassAskedForDuringAPassFollowsItAndNeverRunsBesideIt)
{
    const QList<QGDocProxyPtr> documents = addDocuments(0, 30 * kCaseCount);
    manager()->setStatusPassSliceMilliseconds(0);
    evaluated.clear();
    askForAPass();
    ASSERT_TRUE(manager()->statusPassRunning());
    askForAPass();
    askForAPass();
    ASSERT_TRUE(passEnded());
    ASSERT_TRUE(testwait::waitThroughPosted());
    EXPECT_FALSE(manager()->statusPassRunning());

    const qsizetype count = documents.size();
    ASSERT_EQ(evaluated.size(), 2 * count);
    const QStringList firstPass = evaluated.mid(0, count);
    const QStringList secondPass = evaluated.mid(count);
    EXPECT_EQ(QSet<QString>(firstPass.cbegin(), firstPass.cend()).size(), count);
    EXPECT_EQ(QSet<QString>(secondPass.cbegin(), secondPass.cend()).size(), count);
    for (int i = 0; i < count; ++i)
        EXPECT_EQ(documents.at(i)->transferStatus(), expectedAfter(i));

    // A stop ends the pass in progress; nothing more is taken after it.
    askForAPass();
    ASSERT_TRUE(manager()->statusPassRunning());
    dataLayer().stopSyncManager();
    EXPECT_FALSE(manager()->statusPassRunning());
    const qsizetype afterStop = evaluated.size();
    ASSERT_TRUE(testwait::waitThroughPosted());
    EXPECT_EQ(evaluated.size(), afterStop);
}

} // namespace
