// The manager's intake of a batch of reports: the same pairs and changes as
// the reports taken one at a time, one "filePairs" notice for the whole
// batch, and paths read when each file's turn comes; passes announce the
// pairs they remove once; the pair class chosen is the one pairs are made of.
#include "SyncTestSupport.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <algorithm>
#include <memory>

using namespace synctest;

namespace {

QCSyncFilePtr recordOn(QCSyncProvider *side, const QString &path, qint64 size)
{
    QCSyncFilePtr record = QCSyncFile::file();
    record->setProvider(side);
    record->setPath(path);
    record->setIdentifier(QCPathUtils::lastPathComponent(path));
    record->setParentPath(QCPathUtils::stringByDeletingLastPathComponent(path));
    record->setMetaData({{NSFileSize, size}});
    record->setFileSize(size);
    return record;
}

// Two sides over the same paths: the primary holds every file, the secondary
// every third one; and a manager over them whose "filePairs" notices are
// counted, with the number of pairs each notice saw.
struct Sides {
    static constexpr int Files = 300;
    QCSyncProviderPtr primary{new QCSyncProvider};
    QCSyncProviderPtr secondary{new QCSyncProvider};
    QList<QCSyncFilePtr> primaryFiles;
    QList<QCSyncFilePtr> secondaryFiles;
    Policy policy;
    std::unique_ptr<QCSyncManager> manager;
    QList<qsizetype> noticesSaw;
    int keyNotices = 0;

    Sides()
    {
        for (int i = 0; i < Files; ++i) {
            const QString path = QStringLiteral("/folder%1/file%2").arg(i % 7).arg(i);
            primaryFiles << recordOn(primary.data(), path, i);
            if (i % 3 == 0)
                secondaryFiles << recordOn(secondary.data(), path, i);
        }
        primary->addFiles(primaryFiles);
        secondary->addFiles(secondaryFiles);
        manager = std::make_unique<QCSyncManager>(primary, secondary);
        manager->setDelegate(&policy);
        QObject::connect(manager.get(), &QCSyncManager::filePairsChanged, manager.get(),
                         [this] { noticesSaw << manager->filePairsCount(); });
        QObject::connect(manager.get(), &QCSyncManager::valueChanged, manager.get(), [this](const QString &key) {
            if (key == QLatin1String("filePairs"))
                ++keyNotices;
        });
    }

    void report(QCSyncProvider *side, const QList<QCSyncFilePtr> &files, qint32 change, bool asBatch)
    {
        for (const QCSyncFilePtr &file : files)
            file->setFileChange(change);
        if (asBatch) {
            manager->syncProviderFiles(side, change, files);
            return;
        }
        for (const QCSyncFilePtr &file : files)
            manager->syncProvider(side, change, file);
    }

    // What the manager holds, in order, for comparing two ways of intake.
    QStringList state() const
    {
        QStringList out;
        for (const QCSyncFilePairPtr &pair : manager->filePairs()) {
            const QCSyncFilePtr p = pair->primaryFile();
            const QCSyncFilePtr s = pair->secondaryFile();
            const bool placeholder = s && !secondary->fileWithRelativePath(s->path());
            out << QStringLiteral("%1 %2:%3 %4:%5:%6:%7")
                       .arg(pair->relativePath(), p ? p->path() : QString())
                       .arg(p ? p->fileChange() : -1)
                       .arg(s ? s->path() : QString())
                       .arg(s ? s->fileChange() : -1)
                       .arg(s ? s->fileSize() : -1)
                       .arg(placeholder ? QStringLiteral("placeholder") : QStringLiteral("held"));
        }
        for (const QCSyncFilePtr &file : primaryFiles + secondaryFiles)
            out << QStringLiteral("%1 change %2").arg(file->path()).arg(file->fileChange());
        return out;
    }
};

} // namespace

TEST(SyncBatchIntake, ABatchPairsAsReportsOneByOneDoWithOneNotice)
{
    Sides single;
    single.report(single.primary.data(), single.primaryFiles, QCSyncFileProtocol::FileChangeAdded, false);
    single.report(single.secondary.data(), single.secondaryFiles, QCSyncFileProtocol::FileChangeAdded, false);
    EXPECT_EQ(single.noticesSaw.size(), Sides::Files);

    Sides batch;
    batch.report(batch.primary.data(), batch.primaryFiles, QCSyncFileProtocol::FileChangeAdded, true);
    // One notice, given when every pair of the batch is there to be seen.
    EXPECT_EQ(batch.noticesSaw, QList<qsizetype>{Sides::Files});
    EXPECT_EQ(batch.keyNotices, 1);
    // The other side's files find their pairs made: nothing changes, no notice.
    batch.report(batch.secondary.data(), batch.secondaryFiles, QCSyncFileProtocol::FileChangeAdded, true);
    EXPECT_EQ(batch.noticesSaw.size(), 1);
    EXPECT_EQ(batch.keyNotices, 1);

    ASSERT_EQ(batch.manager->filePairsCount(), Sides::Files);
    EXPECT_EQ(batch.state(), single.state());
    // Found on both sides: in step; the others wait with a placeholder.
    const QCSyncFilePairPtr both = batch.manager->filePairWithRelativePath(QStringLiteral("/folder0/file0"));
    ASSERT_TRUE(both);
    EXPECT_EQ(both->secondaryFile(), batch.secondaryFiles.first());
    EXPECT_EQ(both->primaryFile()->fileChange(), QCSyncFileProtocol::FileChangeNone);
    const QCSyncFilePairPtr one = batch.manager->filePairWithRelativePath(QStringLiteral("/folder1/file1"));
    ASSERT_TRUE(one);
    EXPECT_EQ(one->primaryFile(), batch.primaryFiles[1]);
    EXPECT_EQ(one->primaryFile()->fileChange(), QCSyncFileProtocol::FileChangeAdded);
    EXPECT_EQ(one->secondaryFile()->fileSize(), 1);
    EXPECT_FALSE(batch.secondary->fileWithRelativePath(QStringLiteral("/folder1/file1")));
    // The folder lists were kept right while the batch went folder to folder.
    const QCSyncFilePairPtr last = batch.manager->filePairWithRelativePath(QStringLiteral("/folder5/file299"));
    ASSERT_TRUE(last);
    EXPECT_EQ(last->primaryFile(), batch.primaryFiles.last());
}

TEST(SyncBatchIntake, RefusalsDeletionsAndBadEntriesInABatchAreTakenAsAlone)
{
    Sides s;
    s.report(s.primary.data(), s.primaryFiles, QCSyncFileProtocol::FileChangeAdded, true);
    ASSERT_EQ(s.noticesSaw.size(), 1);

    // Refused modifications are forgotten; nothing is announced.
    s.policy.changedAnswer = 2;
    const QList<QCSyncFilePtr> some = s.primaryFiles.mid(0, 10);
    s.report(s.primary.data(), some, QCSyncFileProtocol::FileChangeModified, true);
    for (const QCSyncFilePtr &file : some)
        EXPECT_EQ(file->fileChange(), QCSyncFileProtocol::FileChangeNone);
    EXPECT_EQ(s.noticesSaw.size(), 1);

    // A batch with holes, a record of neither side and one without a path:
    // those are passed over and the rest are paired.
    QCSyncFilePtr stranger = recordOn(nullptr, QStringLiteral("/stranger"), 1);
    QCSyncFilePtr pathless = recordOn(s.primary.data(), QString(), 1);
    const QCSyncFilePtr fresh = recordOn(s.primary.data(), QStringLiteral("/new/one"), 5);
    s.primary->addFile(fresh);
    const QList<QCSyncFilePtr> mixed = {QCSyncFilePtr(), stranger, pathless, fresh};
    for (const QCSyncFilePtr &file : mixed) {
        if (file)
            file->setFileChange(QCSyncFileProtocol::FileChangeAdded);
    }
    s.manager->syncProviderFiles(s.primary.data(), QCSyncFileProtocol::FileChangeAdded, mixed);
    EXPECT_EQ(s.manager->filePairsCount(), Sides::Files + 1);
    EXPECT_TRUE(s.manager->filePairWithRelativePath(QStringLiteral("/new/one")));
    EXPECT_EQ(s.noticesSaw, (QList<qsizetype>{Sides::Files, Sides::Files + 1}));

    // Deletions: a paired record waits for the pass; an unpaired one is dropped.
    const QCSyncFilePtr unpaired = recordOn(s.secondary.data(), QStringLiteral("/folder9/gone"), 1);
    s.secondary->addFile(unpaired);
    const QList<QCSyncFilePtr> removed = {s.secondaryFiles.first(), unpaired};
    s.report(s.secondary.data(), removed, QCSyncFileProtocol::FileChangeRemoved, true);
    EXPECT_EQ(s.secondary->fileWithRelativePath(s.secondaryFiles.first()->path()), s.secondaryFiles.first());
    EXPECT_FALSE(s.secondary->fileWithRelativePath(QStringLiteral("/folder9/gone")));
    EXPECT_EQ(s.manager->filePairsCount(), Sides::Files + 1);
}

namespace {

// Moves a later file of the batch to another path while an earlier one is asked about.
class MovingPolicy : public Policy {
public:
    QCSyncFilePtr trigger;
    QCSyncFilePtr moved;
    QString to;
    qint32 newFile(const QCSyncFilePtr &file, QCSyncProvider *provider) override
    {
        if (file == trigger) {
            moved->setPath(to);
            moved->setParentPath(QCPathUtils::stringByDeletingLastPathComponent(to));
        }
        return Policy::newFile(file, provider);
    }
};

} // namespace

TEST(SyncBatchIntake, AFileMovedWhileTheBatchRunsIsPairedUnderItsPathAtItsTurn)
{
    Sides s;
    MovingPolicy policy;
    policy.trigger = s.primaryFiles[1];
    policy.moved = s.primaryFiles[3];
    policy.to = QStringLiteral("/elsewhere/file3");
    s.manager->setDelegate(&policy);
    s.report(s.primary.data(), s.primaryFiles, QCSyncFileProtocol::FileChangeAdded, true);

    const QCSyncFilePairPtr pair = s.manager->filePairWithRelativePath(policy.to);
    ASSERT_TRUE(pair);
    EXPECT_EQ(pair->primaryFile(), policy.moved);
    EXPECT_FALSE(s.manager->filePairWithRelativePath(QStringLiteral("/folder3/file3")));
    // Nothing is held at the new path on the other side: a placeholder there.
    EXPECT_EQ(pair->secondaryFile()->path(), policy.to);
    EXPECT_EQ(s.manager->filePairsCount(), Sides::Files);
}

TEST(SyncBatchIntake, APassAnnouncesThePairsItRemovesOnce)
{
    QSharedPointer<MemorySyncProvider> primary(new MemorySyncProvider);
    QSharedPointer<MemorySyncProvider> secondary(new MemorySyncProvider);
    for (int i = 0; i < 8; ++i) {
        const QString path = QStringLiteral("/d/f%1").arg(i);
        primary->put(path, "x");
        secondary->put(path, "x");
    }
    Policy policy;
    QCSyncManager manager(primary, secondary);
    manager.setDelegate(&policy);
    manager.setPassInterval(0.002);
    manager.start();
    ASSERT_TRUE(waitFor([&] { return isSettled(manager); }));
    ASSERT_EQ(manager.filePairsCount(), 8);

    QList<qsizetype> noticesSaw;
    QObject::connect(&manager, &QCSyncManager::filePairsChanged, &manager,
                     [&] { noticesSaw << manager.filePairsCount(); });
    for (int i = 0; i < 5; ++i)
        primary->disk.remove(QStringLiteral("/d/f%1").arg(i));
    primary->scan();
    secondary->scan();
    ASSERT_TRUE(waitFor([&] { return isSettled(manager); }));
    EXPECT_EQ(manager.filePairsCount(), 3);
    EXPECT_EQ(noticesSaw, QList<qsizetype>{3});
    EXPECT_EQ(secondary->disk.size(), 3);
}

namespace {

class TaggedPair : public QCSyncFilePair {
};

} // namespace

TEST(SyncBatchIntake, PairsAreMadeOfTheChosenClass)
{
    Sides s;
    ASSERT_TRUE(s.manager->syncFilePairClass());
    s.manager->setSyncFilePairClass([] { return QCSyncFilePairPtr(new TaggedPair); });
    s.report(s.primary.data(), s.primaryFiles.mid(0, 2), QCSyncFileProtocol::FileChangeAdded, true);
    s.manager->syncProvider(s.primary.data(), QCSyncFileProtocol::FileChangeAdded, s.primaryFiles[2]);
    for (const QCSyncFilePairPtr &pair : s.manager->filePairs())
        EXPECT_TRUE(dynamic_cast<TaggedPair *>(pair.get())) << pair->relativePath().toStdString();

    // Back to the plain class, named or left empty: the factory still answers.
    for (const QCSyncFilePairClass &plain : {QCSyncFilePairClass(&QCSyncFilePair::filePair), QCSyncFilePairClass()}) {
        s.manager->setSyncFilePairClass(plain);
        ASSERT_TRUE(s.manager->syncFilePairClass());
        const QCSyncFilePairPtr made = s.manager->syncFilePairClass()();
        ASSERT_TRUE(made);
        EXPECT_FALSE(dynamic_cast<TaggedPair *>(made.get()));
    }
    const QCSyncFilePtr next = s.primaryFiles[3];
    next->setFileChange(QCSyncFileProtocol::FileChangeAdded);
    s.manager->syncProvider(s.primary.data(), QCSyncFileProtocol::FileChangeAdded, next);
    const QCSyncFilePairPtr plainPair = s.manager->filePairWithRelativePath(next->path());
    ASSERT_TRUE(plainPair);
    EXPECT_FALSE(dynamic_cast<TaggedPair *>(plainPair.get()));
}

TEST(SyncBatchIntake, AnObserverHearsOfEveryPairHoweverItIsAttached)
{
    QCSyncProviderPtr primary(new QCSyncProvider);
    QCSyncProviderPtr secondary(new QCSyncProvider);
    Policy policy;
    QCSyncManager manager(primary, secondary);
    manager.setDelegate(&policy);
    const auto report = [&](const QString &path) {
        const QCSyncFilePtr file = recordOn(primary.data(), path, 1);
        primary->addFile(file);
        file->setFileChange(QCSyncFileProtocol::FileChangeAdded);
        manager.syncProvider(primary.data(), QCSyncFileProtocol::FileChangeAdded, file);
    };
    // Pairs made before anyone listens are there all the same.
    report(QStringLiteral("/a/before"));
    ASSERT_EQ(manager.filePairsCount(), 1);

    // Spies connect through the meta-object rather than QObject::connect.
    QSignalSpy pairs(&manager, &QCSyncManager::filePairsChanged);
    QSignalSpy values(&manager, &QCSyncManager::valueChanged);
    report(QStringLiteral("/a/one"));
    report(QStringLiteral("/a/two"));
    manager.removeFilePair(manager.filePairWithRelativePath(QStringLiteral("/a/before")));
    EXPECT_EQ(pairs.size(), 3);
    ASSERT_EQ(values.size(), 3);
    for (const QList<QVariant> &arguments : std::as_const(values))
        EXPECT_EQ(arguments.value(0).toString(), QStringLiteral("filePairs"));
    // A batch still announces once.
    manager.syncProviderFiles(primary.data(), QCSyncFileProtocol::FileChangeAdded,
                              {recordOn(primary.data(), QStringLiteral("/b/one"), 1),
                               recordOn(primary.data(), QStringLiteral("/b/two"), 1)});
    EXPECT_EQ(manager.filePairsCount(), 4);
    EXPECT_EQ(pairs.size(), 4);
    EXPECT_EQ(values.size(), 4);
}

TEST(SyncBatchIntake, EachSideFindsThePairUnderItsOwnStringOfThePath)
{
    // Both sides hold the path in strings of their own, as real scans do; the
    // second side's records may also have moved since their side took them in.
    for (const bool moved : {false, true}) {
        SCOPED_TRACE(moved ? "moved since" : "as taken in");
        QCSyncProviderPtr primary(new QCSyncProvider);
        QCSyncProviderPtr secondary(new QCSyncProvider);
        QList<QCSyncFilePtr> primaryFiles;
        QList<QCSyncFilePtr> secondaryFiles;
        for (int i = 0; i < 20; ++i) {
            const QString path = QStringLiteral("/f%1/name %2").arg(i % 3).arg(i);
            primaryFiles << recordOn(primary.data(), QString(path.constData(), path.size()), i);
            secondaryFiles << recordOn(secondary.data(), QString(path.constData(), path.size()), i);
        }
        primary->addFiles(primaryFiles);
        secondary->addFiles(secondaryFiles);
        Policy policy;
        QCSyncManager manager(primary, secondary);
        manager.setDelegate(&policy);
        for (const QCSyncFilePtr &file : std::as_const(primaryFiles)) {
            file->setFileChange(QCSyncFileProtocol::FileChangeAdded);
            manager.syncProvider(primary.data(), QCSyncFileProtocol::FileChangeAdded, file);
        }
        ASSERT_EQ(manager.filePairsCount(), 20);
        for (int i = 0; i < 20; ++i) {
            const QCSyncFilePtr &file = secondaryFiles[i];
            // A move gives the record a path of other characters: it must not
            // be taken for the pair it was found for, under the old path.
            if (moved && i % 2)
                file->setPath(QStringLiteral("/elsewhere/name %1").arg(i));
            file->setFileChange(QCSyncFileProtocol::FileChangeAdded);
            manager.syncProvider(secondary.data(), QCSyncFileProtocol::FileChangeAdded, file);
        }
        EXPECT_EQ(manager.filePairsCount(), moved ? 30 : 20);
        for (int i = 0; i < 20; ++i) {
            const QCSyncFilePairPtr pair = manager.filePairWithRelativePath(primaryFiles[i]->path());
            ASSERT_TRUE(pair) << i;
            EXPECT_EQ(pair->primaryFile(), primaryFiles[i]);
            EXPECT_EQ(pair->secondaryFile(), secondaryFiles[i]);
            if (moved && i % 2) {
                const QCSyncFilePairPtr elsewhere = manager.filePairWithRelativePath(secondaryFiles[i]->path());
                ASSERT_TRUE(elsewhere) << i;
                EXPECT_NE(elsewhere, pair);
                EXPECT_EQ(elsewhere->secondaryFile(), secondaryFiles[i]);
            }
        }
    }
}

// A record paired once is reported again after its pair or its path changed:
// whatever the record remembers of its pairing, the report finds the pair the
// record's present path is listed under, or makes one.
TEST(SyncBatchIntake, AReportAgainFindsThePairOfTheRecordsPresentPath)
{
    enum Change { PairRemoved, RecordMoved, OtherManagerPaired, PairsCompacted };
    for (const Change change : {PairRemoved, RecordMoved, OtherManagerPaired, PairsCompacted}) {
        SCOPED_TRACE(static_cast<int>(change));
        Sides s;
        s.report(s.primary.data(), s.primaryFiles, QCSyncFileProtocol::FileChangeAdded, false);
        s.report(s.secondary.data(), s.secondaryFiles, QCSyncFileProtocol::FileChangeAdded, false);
        ASSERT_EQ(s.manager->filePairsCount(), Sides::Files);
        const QCSyncFilePtr record = s.secondaryFiles[30]; // /folder6/file90
        const QString oldPath = record->path();
        QString expectedPath = oldPath;
        std::unique_ptr<QCSyncManager> other;
        switch (change) {
        case PairRemoved:
            s.manager->removeFilePair(s.manager->filePairWithRelativePath(oldPath));
            break;
        case RecordMoved:
            expectedPath = QStringLiteral("/folder6/moved");
            record->setPath(expectedPath);
            break;
        case OtherManagerPaired:
            other = std::make_unique<QCSyncManager>(s.primary, s.secondary);
            other->setDelegate(&s.policy);
            other->syncProvider(s.secondary.data(), QCSyncFileProtocol::FileChangeAdded, record);
            ASSERT_EQ(other->filePairsCount(), 1);
            break;
        case PairsCompacted:
            // Most pairs leave, so the rest move to new places in the list.
            for (int i = 0; i < Sides::Files; i += 3) {
                if (i != 90)
                    s.manager->removeFilePair(s.manager->filePairWithRelativePath(s.primaryFiles[i]->path()));
            }
            for (int i = 0; i < Sides::Files; ++i) {
                if (i % 3 != 0 && i < 250)
                    s.manager->removeFilePair(s.manager->filePairWithRelativePath(s.primaryFiles[i]->path()));
            }
            break;
        }
        const qsizetype before = s.manager->filePairsCount();
        record->setFileChange(QCSyncFileProtocol::FileChangeModified);
        s.manager->syncProvider(s.secondary.data(), QCSyncFileProtocol::FileChangeModified, record);

        const QCSyncFilePairPtr pair = s.manager->filePairWithRelativePath(expectedPath);
        ASSERT_TRUE(pair);
        EXPECT_EQ(pair->secondaryFile(), record);
        EXPECT_EQ(pair->relativePath(), expectedPath);
        const bool madeNew = change == PairRemoved || change == RecordMoved;
        EXPECT_EQ(s.manager->filePairsCount(), before + (madeNew ? 1 : 0));
        if (change == RecordMoved) {
            // The pair of the old path keeps its own records.
            const QCSyncFilePairPtr old = s.manager->filePairWithRelativePath(oldPath);
            ASSERT_TRUE(old);
            EXPECT_EQ(old->primaryFile(), s.primaryFiles[90]);
        } else {
            EXPECT_EQ(pair->primaryFile(), s.primaryFiles[90]);
        }
    }
}

namespace {

// A record that keeps no string of its path to lend, as records of other
// kinds may: the intake then reads path() instead.
class UnlentPathFile : public QCSyncFile {
public:
    const QString *pathString() const override { return nullptr; }
};

QCSyncFilePtr recordOfKind(bool lendsPath, QCSyncProvider *side, const QString &path)
{
    QCSyncFilePtr record = lendsPath ? QCSyncFile::file() : QCSyncFilePtr(new UnlentPathFile);
    record->setProvider(side);
    record->setPath(path);
    record->setIdentifier(QCPathUtils::lastPathComponent(path));
    record->setParentPath(QCPathUtils::stringByDeletingLastPathComponent(path));
    record->setFileChange(QCSyncFileProtocol::FileChangeAdded);
    return record;
}

// Counts the pairs each pass is given to treat.
class PassCountingManager : public QCSyncManager {
public:
    using QCSyncManager::QCSyncManager;
    QList<qsizetype> passes;

protected:
    void delayedInitializeFileTransfersWithOptions(const std::shared_ptr<PassOptions> &options) override
    {
        passes << options->remaining();
        QCSyncManager::delayedInitializeFileTransfersWithOptions(options);
    }
};

// A side whose new records are made through a factory that may first run a
// step the test gives it.
class HookedSide : public QCSyncProvider {
public:
    std::function<void()> beforeMaking;
    QCSyncFileClass syncFileClass() const override
    {
        return [this] {
            if (beforeMaking)
                std::exchange(const_cast<HookedSide *>(this)->beforeMaking, nullptr)();
            return QCSyncFile::file();
        };
    }
};

} // namespace

TEST(SyncBatchIntake, RecordsThatLendNoStringOfTheirPathPairAlike)
{
    // Each side's records either lend the string of their path or keep none.
    for (const bool primaryLends : {true, false}) {
        for (const bool secondaryLends : {true, false}) {
            SCOPED_TRACE(QStringLiteral("primary lends %1, secondary lends %2").arg(primaryLends).arg(secondaryLends).toStdString());
            QCSyncProviderPtr primary(new QCSyncProvider);
            QCSyncProviderPtr secondary(new QCSyncProvider);
            QList<QCSyncFilePtr> primaryFiles;
            QList<QCSyncFilePtr> secondaryFiles;
            for (int i = 0; i < 12; ++i) {
                const QString path = QStringLiteral("/d%1/f%2").arg(i % 3).arg(i);
                primaryFiles << recordOfKind(primaryLends, primary.data(), path);
                // Every fourth file is on the primary side only.
                if (i % 4)
                    secondaryFiles << recordOfKind(secondaryLends, secondary.data(), path);
            }
            primary->addFiles(primaryFiles);
            secondary->addFiles(secondaryFiles);
            Policy policy;
            QCSyncManager manager(primary, secondary);
            manager.setDelegate(&policy);
            for (const QCSyncFilePtr &file : std::as_const(primaryFiles))
                manager.syncProvider(primary.data(), QCSyncFileProtocol::FileChangeAdded, file);
            for (const QCSyncFilePtr &file : std::as_const(secondaryFiles))
                manager.syncProvider(secondary.data(), QCSyncFileProtocol::FileChangeAdded, file);
            ASSERT_EQ(manager.filePairsCount(), 12);
            for (int i = 0; i < 12; ++i) {
                const QCSyncFilePairPtr pair = manager.filePairWithRelativePath(primaryFiles[i]->path());
                ASSERT_TRUE(pair) << i;
                EXPECT_EQ(pair->primaryFile(), primaryFiles[i]);
                if (i % 4) {
                    // Found on both sides when paired: in step.
                    EXPECT_EQ(pair->secondaryFile(), secondaryFiles[i - i / 4 - 1]);
                    EXPECT_EQ(primaryFiles[i]->fileChange(), QCSyncFileProtocol::FileChangeNone);
                } else {
                    // A placeholder of the path, not in the secondary's tables.
                    ASSERT_TRUE(pair->secondaryFile());
                    EXPECT_EQ(pair->secondaryFile()->path(), primaryFiles[i]->path());
                    EXPECT_FALSE(secondary->fileWithRelativePath(primaryFiles[i]->path()));
                    EXPECT_EQ(primaryFiles[i]->fileChange(), QCSyncFileProtocol::FileChangeAdded);
                }
            }
            // A modified record, moved or not, finds the pair of its present path.
            const QCSyncFilePtr edited = secondaryFiles[0];
            edited->setFileChange(QCSyncFileProtocol::FileChangeModified);
            manager.syncProvider(secondary.data(), QCSyncFileProtocol::FileChangeModified, edited);
            EXPECT_EQ(manager.filePairsCount(), 12);
            const QCSyncFilePtr moved = secondaryFiles[1];
            moved->setPath(QStringLiteral("/d0/moved"));
            moved->setFileChange(QCSyncFileProtocol::FileChangeModified);
            manager.syncProvider(secondary.data(), QCSyncFileProtocol::FileChangeModified, moved);
            EXPECT_EQ(manager.filePairsCount(), 13);
            const QCSyncFilePairPtr movedPair = manager.filePairWithRelativePath(QStringLiteral("/d0/moved"));
            ASSERT_TRUE(movedPair);
            EXPECT_EQ(movedPair->secondaryFile(), moved);
        }
    }
}

// A report of a new record for a path that has a pair makes no second pair;
// the pairs of the paths that come next are whole and of the chosen class.
TEST(SyncBatchIntake, ANewRecordForAPairedPathLeavesTheNextPairsWhole)
{
    QCSyncProviderPtr primary(new QCSyncProvider);
    QCSyncProviderPtr secondary(new QCSyncProvider);
    Policy policy;
    QCSyncManager manager(primary, secondary);
    manager.setDelegate(&policy);
    const QCSyncFilePtr a = recordOfKind(true, primary.data(), QStringLiteral("/x/a"));
    manager.syncProvider(primary.data(), QCSyncFileProtocol::FileChangeAdded, a);
    const QCSyncFilePairPtr pairA = manager.filePairWithRelativePath(QStringLiteral("/x/a"));
    ASSERT_TRUE(pairA);

    // The secondary side's own record of the path arrives: it replaces the placeholder.
    const QCSyncFilePtr a2 = recordOfKind(true, secondary.data(), QStringLiteral("/x/a"));
    secondary->addFile(a2);
    manager.syncProvider(secondary.data(), QCSyncFileProtocol::FileChangeAdded, a2);
    EXPECT_EQ(manager.filePairsCount(), 1);
    EXPECT_EQ(pairA->secondaryFile(), a2);
    EXPECT_EQ(pairA->primaryFile(), a);

    const QCSyncFilePtr b = recordOfKind(true, primary.data(), QStringLiteral("/y/b"));
    manager.syncProvider(primary.data(), QCSyncFileProtocol::FileChangeAdded, b);
    const QCSyncFilePairPtr pairB = manager.filePairWithRelativePath(QStringLiteral("/y/b"));
    ASSERT_TRUE(pairB);
    EXPECT_NE(pairB, pairA);
    EXPECT_EQ(pairB->relativePath(), QStringLiteral("/y/b"));
    EXPECT_EQ(pairB->primaryFile(), b);
    ASSERT_TRUE(pairB->secondaryFile());
    EXPECT_EQ(pairB->secondaryFile()->path(), QStringLiteral("/y/b"));
    EXPECT_EQ(manager.filePairsCount(), 2);

    // Once more with a pair class chosen in between.
    const QCSyncFilePtr a3 = recordOfKind(true, secondary.data(), QStringLiteral("/x/a"));
    manager.syncProvider(secondary.data(), QCSyncFileProtocol::FileChangeAdded, a3);
    EXPECT_EQ(pairA->secondaryFile(), a3);
    manager.setSyncFilePairClass([] { return QCSyncFilePairPtr(new TaggedPair); });
    const QCSyncFilePtr c = recordOfKind(true, primary.data(), QStringLiteral("/y/c"));
    manager.syncProvider(primary.data(), QCSyncFileProtocol::FileChangeAdded, c);
    const QCSyncFilePairPtr pairC = manager.filePairWithRelativePath(QStringLiteral("/y/c"));
    ASSERT_TRUE(pairC);
    EXPECT_TRUE(dynamic_cast<TaggedPair *>(pairC.get()));
    EXPECT_EQ(pairC->primaryFile(), c);
    EXPECT_EQ(manager.filePairsCount(), 3);
}

// Making a new pair's placeholder may run code of the other side that changes
// the folders (here it removes the only other pair of the new pair's
// folder): the new pair is still listed under its folder, and a shallow scan
// of that folder treats it.
TEST(SyncBatchIntake, ANewPairJoinsItsFolderWhenMakingItsPlaceholderEmptiedTheFolder)
{
    QCSyncProviderPtr primary(new QCSyncProvider);
    QSharedPointer<HookedSide> secondary(new HookedSide);
    Policy policy;
    PassCountingManager manager(primary, secondary);
    manager.setDelegate(&policy);
    manager.setPassInterval(0);
    const QCSyncFilePtr a = recordOfKind(true, primary.data(), QStringLiteral("/x/a"));
    const QCSyncFilePtr b = recordOfKind(true, primary.data(), QStringLiteral("/x/b"));
    manager.syncProvider(primary.data(), QCSyncFileProtocol::FileChangeAdded, a);
    ASSERT_EQ(manager.filePairsCount(), 1);
    secondary->beforeMaking = [&manager] {
        manager.removeFilePair(manager.filePairWithRelativePath(QStringLiteral("/x/a")));
        // Another folder comes and goes as well.
        const QCSyncFilePairPtr other = QCSyncFilePair::filePair();
        other->setRelativePath(QStringLiteral("/z/other"));
        manager.addFilePair(other);
        manager.removeFilePair(other);
    };
    manager.syncProvider(primary.data(), QCSyncFileProtocol::FileChangeAdded, b);
    ASSERT_FALSE(secondary->beforeMaking);
    ASSERT_EQ(manager.filePairsCount(), 1);
    const QCSyncFilePairPtr pairB = manager.filePairWithRelativePath(QStringLiteral("/x/b"));
    ASSERT_TRUE(pairB);

    NotificationCenter::defaultCenter().post(
        QCSyncProviderFileDiscoveryFinishedNotification, primary.data(),
        {{QStringLiteral("folders"), QStringList{QStringLiteral("/x")}}, {QStringLiteral("isShallowScan"), true}});
    ASSERT_TRUE(waitFor([&] { return !manager.initializingFileTransfers(); }));
    EXPECT_EQ(manager.passes, QList<qsizetype>{1});
    // And it leaves its folder when it goes.
    manager.removeFilePair(pairB);
    manager.passes.clear();
    NotificationCenter::defaultCenter().post(
        QCSyncProviderFileDiscoveryFinishedNotification, primary.data(),
        {{QStringLiteral("folders"), QStringList{QStringLiteral("/x")}}, {QStringLiteral("isShallowScan"), true}});
    ASSERT_TRUE(waitFor([&] { return !manager.initializingFileTransfers(); }));
    EXPECT_TRUE(manager.passes.isEmpty() || manager.passes == QList<qsizetype>{0});
}

// Files reported one at a time are taken in alike whatever their order, next
// to the order their side entered them in or not, and over their side
// letting every record go and taking new ones.
TEST(SyncBatchIntake, ReportsOneByOneInAnyOrderPairAsABatchDoes)
{
    Sides batch;
    batch.report(batch.primary.data(), batch.primaryFiles, QCSyncFileProtocol::FileChangeAdded, true);
    batch.report(batch.secondary.data(), batch.secondaryFiles, QCSyncFileProtocol::FileChangeAdded, true);
    QStringList expected = batch.state();
    expected.sort();

    enum Order { AsEntered, Reversed, OddsThenEvens, EnteredAgainMidway };
    for (const Order order : {AsEntered, Reversed, OddsThenEvens, EnteredAgainMidway}) {
        SCOPED_TRACE(order);
        Sides single;
        QList<QCSyncFilePtr> files = single.primaryFiles;
        if (order == Reversed)
            std::reverse(files.begin(), files.end());
        if (order == OddsThenEvens)
            std::stable_partition(files.begin(), files.end(), [&](const QCSyncFilePtr &file) {
                return single.primaryFiles.indexOf(file) % 2 == 1;
            });
        if (order == EnteredAgainMidway) {
            // Records taken out and entered again: the first takes the place
            // the second left, the second lands after the last.
            for (const int i : {150, 40}) {
                single.primary->removeFile(single.primaryFiles[i]);
                single.primary->addFile(single.primaryFiles[i]);
            }
        }
        single.report(single.primary.data(), files, QCSyncFileProtocol::FileChangeAdded, false);
        single.report(single.secondary.data(), single.secondaryFiles, QCSyncFileProtocol::FileChangeAdded, false);
        QStringList state = single.state();
        state.sort();
        EXPECT_EQ(state, expected);
    }

    // The side lets every record go halfway through and takes new ones.
    Sides s;
    s.report(s.primary.data(), s.primaryFiles.mid(0, 150), QCSyncFileProtocol::FileChangeAdded, false);
    s.primary->stop();
    s.primary->start();
    QList<QCSyncFilePtr> again;
    for (int i = 0; i < 300; ++i)
        again << recordOn(s.primary.data(), QStringLiteral("/again/file%1").arg(i), i);
    s.primary->addFiles(again);
    s.report(s.primary.data(), again, QCSyncFileProtocol::FileChangeAdded, false);
    EXPECT_EQ(s.manager->filePairsCount(), 450);
    for (const QCSyncFilePtr &file : std::as_const(again)) {
        const QCSyncFilePairPtr pair = s.manager->filePairWithRelativePath(file->path());
        ASSERT_TRUE(pair) << qPrintable(file->path());
        EXPECT_EQ(pair->primaryFile(), file);
    }
}
