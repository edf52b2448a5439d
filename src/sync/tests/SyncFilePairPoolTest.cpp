// Pairs are shared through handles that count in the pair, and the manager
// makes its plain pairs in blocks: a pair lives exactly as long as its last
// handle, whichever thread drops it and whether or not its manager or its
// block's pool is still there; a pair's place is reused once it is free.
#include "SyncTestSupport.h"

#include "sync/QCSyncFilePairPool.h"

#include <gtest/gtest.h>

#include <QHash>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

using namespace synctest;

namespace {

// A record that counts the records of its kind alive.
class CountedRecord : public QCSyncFile {
public:
    explicit CountedRecord(std::atomic<int> *alive)
        : m_alive(alive)
    {
        ++*m_alive;
    }
    ~CountedRecord() override { --*m_alive; }

private:
    std::atomic<int> *m_alive;
};

QCSyncFilePtr countedRecord(std::atomic<int> *alive, QCSyncProvider *side, const QString &path)
{
    QCSyncFilePtr record(new CountedRecord(alive));
    record->setProvider(side);
    record->setPath(path);
    record->setIdentifier(QCPathUtils::lastPathComponent(path));
    record->setParentPath(QCPathUtils::stringByDeletingLastPathComponent(path));
    return record;
}

// A pair of a class of its own, made with new.
class CountedPair : public QCSyncFilePair {
public:
    explicit CountedPair(std::atomic<int> *alive)
        : m_alive(alive)
    {
        ++*m_alive;
    }
    ~CountedPair() override { --*m_alive; }

private:
    std::atomic<int> *m_alive;
};

// Pairs from the pool, each holding a record of its own.
std::vector<QCSyncFilePairPtr> makePairs(QCSyncFilePairPool *pool, std::atomic<int> *alive, int count)
{
    std::vector<QCSyncFilePairPtr> pairs;
    for (int i = 0; i < count; ++i) {
        QCSyncFilePairPtr pair = pool->make();
        pair->setRelativePath(QStringLiteral("/f%1").arg(i));
        pair->setPrimaryFile(countedRecord(alive, nullptr, pair->relativePath()));
        pairs.push_back(std::move(pair));
    }
    return pairs;
}

} // namespace

TEST(SyncFilePairPool, HandlesShareAPairUntilTheLastGoes)
{
    std::atomic<int> alive{0};
    QCSyncFilePairPtr first(new CountedPair(&alive));
    QCSyncFilePairPtr second = first;
    QCSyncFilePairPtr none;
    EXPECT_EQ(alive.load(), 1);
    EXPECT_TRUE(first == second);
    EXPECT_EQ(qHash(first, 7), qHash(second, 7));
    EXPECT_TRUE(none == nullptr);
    EXPECT_FALSE(none);
    EXPECT_FALSE(first == none);

    // The same pair handed to a handle again joins the count it has.
    QCSyncFilePairPtr again(first.get());
    first.reset();
    second = std::move(none);
    EXPECT_EQ(alive.load(), 1);
    EXPECT_EQ(again->relativePath(), QString());
    again = nullptr;
    EXPECT_EQ(alive.load(), 0);

    // A copy of a pair from a pool is a pair of its own, deleted, not
    // returned to that pool, when its last handle goes.
    QCSyncFilePairPool *pool = QCSyncFilePairPool::create();
    QCSyncFilePairPtr pooled = pool->make();
    pooled->setRelativePath(QStringLiteral("/copied"));
    QCSyncFilePairPtr copy(new QCSyncFilePair(*pooled));
    EXPECT_FALSE(copy == pooled);
    EXPECT_EQ(copy->relativePath(), QStringLiteral("/copied"));
    copy.reset();
    pool->release();
    EXPECT_EQ(pooled->relativePath(), QStringLiteral("/copied"));
}

TEST(SyncFilePairPool, PlacesAreReusedAndPairsOutliveThePool)
{
    std::atomic<int> alive{0};
    QCSyncFilePairPool *pool = QCSyncFilePairPool::create();
    std::vector<QCSyncFilePairPtr> pairs = makePairs(pool, &alive, 300);
    const qsizetype capacity = pool->capacity();
    EXPECT_GE(capacity, 300);
    EXPECT_EQ(alive.load(), 300);

    // Freed on this thread and on another, the places take new pairs.
    pairs.resize(100);
    std::thread([moved = std::move(pairs)]() mutable { moved.clear(); }).join();
    EXPECT_EQ(alive.load(), 0);
    pairs = makePairs(pool, &alive, 300);
    EXPECT_EQ(pool->capacity(), capacity);
    EXPECT_EQ(pairs[299]->relativePath(), QStringLiteral("/f299"));

    // Let go by its owner, the pool stays while pairs of it live; handles
    // copied and dropped on several threads at once count right.
    pool->release();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&pairs] {
            for (int round = 0; round < 200; ++round) {
                std::vector<QCSyncFilePairPtr> copies(pairs.begin(), pairs.end());
                copies.clear();
            }
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    EXPECT_EQ(alive.load(), 300);
    for (const QCSyncFilePairPtr &pair : pairs)
        ASSERT_TRUE(pair->primaryFile());
    // The last pairs go on another thread, and the pool with them.
    std::thread([moved = std::move(pairs)]() mutable { moved.clear(); }).join();
    EXPECT_EQ(alive.load(), 0);
}

TEST(SyncFilePairPool, APairKeptByACallerOutlivesAStopAndItsManager)
{
    std::atomic<int> alive{0};
    QCSyncProviderPtr primary(new QCSyncProvider);
    QCSyncProviderPtr secondary(new QCSyncProvider);
    QList<QCSyncFilePtr> primaryFiles;
    QList<QCSyncFilePtr> secondaryFiles;
    for (int i = 0; i < 100; ++i) {
        const QString path = QStringLiteral("/d%1/f%2").arg(i % 3).arg(i);
        primaryFiles << countedRecord(&alive, primary.data(), path);
        if (i % 2 == 0)
            secondaryFiles << countedRecord(&alive, secondary.data(), path);
    }
    primary->addFiles(primaryFiles);
    secondary->addFiles(secondaryFiles);
    Policy policy;
    auto manager = std::make_unique<QCSyncManager>(primary, secondary);
    manager->setDelegate(&policy);
    for (const QCSyncFilePtr &file : std::as_const(primaryFiles))
        manager->syncProvider(primary.data(), QCSyncFileProtocol::FileChangeAdded, file);
    manager->syncProviderFiles(secondary.data(), QCSyncFileProtocol::FileChangeAdded, secondaryFiles);
    ASSERT_EQ(manager->filePairsCount(), 100);

    // Held by callers, through a stop that drops every list and table.
    QCSyncFilePairPtr paired = manager->filePairWithRelativePath(QStringLiteral("/d0/f0"));
    const QCSyncFilePairPtr placeholder = manager->filePairWithRelativePath(QStringLiteral("/d1/f1"));
    ASSERT_TRUE(paired && placeholder);
    ASSERT_EQ(paired->secondaryFile(), secondaryFiles[0]);
    primaryFiles.clear();
    secondaryFiles.clear();
    manager->stop();
    EXPECT_EQ(manager->filePairsCount(), 0);
    EXPECT_FALSE(manager->filePairWithRelativePath(QStringLiteral("/d0/f0")));
    // Both records of each kept pair, and nothing else, are left (the
    // placeholder was never counted: its side made a plain record).
    EXPECT_EQ(alive.load(), 3);
    EXPECT_EQ(paired->relativePath(), QStringLiteral("/d0/f0"));
    EXPECT_EQ(paired->primaryFile()->path(), QStringLiteral("/d0/f0"));
    EXPECT_EQ(placeholder->secondaryFile()->path(), QStringLiteral("/d1/f1"));

    // Started again, the manager makes new pairs beside the kept ones and
    // may list a kept one again, since no manager lists it now.
    manager->start();
    const QCSyncFilePtr again = countedRecord(&alive, primary.data(), QStringLiteral("/d0/f0"));
    primary->addFile(again);
    manager->syncProvider(primary.data(), QCSyncFileProtocol::FileChangeAdded, again);
    const QCSyncFilePairPtr made = manager->filePairWithRelativePath(QStringLiteral("/d0/f0"));
    ASSERT_TRUE(made);
    EXPECT_NE(made, paired);
    EXPECT_EQ(made->primaryFile(), again);
    EXPECT_TRUE(manager->addFilePair(placeholder));
    EXPECT_EQ(manager->filePairWithRelativePath(QStringLiteral("/d1/f1")), placeholder);

    // Past the manager's end the pairs still hold what they held; the
    // records go with the last handles.
    manager.reset();
    primary.reset();
    secondary.reset();
    EXPECT_EQ(paired->secondaryFile()->path(), QStringLiteral("/d0/f0"));
    EXPECT_EQ(made->primaryFile(), again);
    EXPECT_EQ(alive.load(), 4);
    std::thread([kept = paired] {}).join();
    EXPECT_EQ(alive.load(), 4);
    paired.reset();
    EXPECT_EQ(alive.load(), 2);
}
