// Moving a waiting transfer within the queue: it lands where it was asked to,
// the queue's later sorts keep it there, and an index outside the queue moves
// nothing.
#include "SyncTestSupport.h"

#include <gtest/gtest.h>

using namespace synctest;

namespace {

// A copy that starts and never ends: the first file holds the only running
// place, and every transfer stays queued.
class NeverEndingTransfer : public QCSyncFileTransfer {
public:
    void start() override { postStarted(); }
};

class QueueManager : public QCSyncManager {
public:
    using QCSyncManager::QCSyncManager;
    using QCSyncManager::moveActiveTransferToIndex;
    using QCSyncManager::sortActiveTransfersList;
};

QStringList queuedPaths(const QCSyncManager &manager)
{
    QStringList paths;
    for (const QCSyncFileTransferPtr &transfer : manager.activeFileTransfers())
        paths << transfer->filePair()->relativePath();
    return paths;
}

} // namespace

TEST(TransferQueueMove, ATransferGoesToTheIndexAskedForAndStaysThereThroughLaterSorts)
{
    QSharedPointer<MemorySyncProvider> primary(new MemorySyncProvider);
    QSharedPointer<MemorySyncProvider> secondary(new MemorySyncProvider);
    Policy policy;
    QueueManager manager(primary, secondary);
    manager.setDelegate(&policy);
    manager.setPassInterval(0.002);
    manager.setSyncFileTransferClass([] { return QSharedPointer<NeverEndingTransfer>(new NeverEndingTransfer); });
    manager.start();
    ASSERT_TRUE(waitFor([&] { return isSettled(manager); }, 20000));
    for (const char *name : {"/a", "/b", "/c", "/d", "/e"})
        primary->put(QString::fromLatin1(name), name);
    primary->scan();
    ASSERT_TRUE(waitFor([&] { return !manager.runningFileTransfers().isEmpty() && manager.activeFileTransfers().size() == 5; }, 20000))
        << manager.runningFileTransfers().size() << " running, " << manager.activeFileTransfers().size() << " queued";
    ASSERT_TRUE(waitFor([&] { return !manager.initializingFileTransfers(); }, 20000));

    struct Case {
        const char *what;
        int from;
        qsizetype to;
        bool moves;
    };
    const Case cases[] = {
        {"the last to the head", 4, 0, true},
        {"the head to the tail", 0, 4, true},
        {"into the middle, downwards", 0, 2, true},
        {"into the middle, upwards", 4, 1, true},
        {"onto its own place", 2, 2, true},
        {"past the end", 1, 5, false},
        {"before the start", 1, -1, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QStringList expected = queuedPaths(manager);
        ASSERT_EQ(expected.size(), 5);
        const QCSyncFileTransferPtr moved = manager.activeFileTransfers().at(c.from);
        if (c.moves)
            expected.move(c.from, c.to);
        EXPECT_EQ(manager.moveActiveTransferToIndex(moved, c.to, QDateTime::currentDateTimeUtc()), c.moves);
        EXPECT_EQ(queuedPaths(manager), expected);
        // A new transfer joining the queue sorts it again: the move holds.
        manager.sortActiveTransfersList();
        EXPECT_EQ(queuedPaths(manager), expected);
    }

    manager.stop();
}
