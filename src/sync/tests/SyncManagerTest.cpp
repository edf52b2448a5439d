// The manager's intake and pairing: two in-memory sides kept in step through
// every decision (new, changed, removed, conflicts, refusals), the timed
// passes, and the bad inputs it must survive.
#include "SyncTestSupport.h"

#include <gtest/gtest.h>

#include <memory>

using namespace synctest;

namespace {

// A manager that can quarantine into a third in-memory side and that records
// the size of each pass's remaining list.
class TestManager : public QCSyncManager {
public:
    using QCSyncManager::QCSyncManager;
    QSharedPointer<MemorySyncProvider> quarantine;
    QList<qsizetype> passes;

protected:
    QCSyncProviderPtr newQuarantineProvider(const QString &) override
    {
        quarantine.reset(new MemorySyncProvider);
        return quarantine;
    }
    void delayedInitializeFileTransfersWithOptions(const std::shared_ptr<PassOptions> &options) override
    {
        passes << options->remaining();
        QCSyncManager::delayedInitializeFileTransfersWithOptions(options);
    }
};

// Two sides, a policy and a manager over them, started and settled.
struct World {
    QSharedPointer<MemorySyncProvider> primary{new MemorySyncProvider};
    QSharedPointer<MemorySyncProvider> secondary{new MemorySyncProvider};
    Policy policy;
    std::unique_ptr<TestManager> manager;

    World()
    {
        manager = std::make_unique<TestManager>(primary, secondary);
        manager->setDelegate(&policy);
        manager->setPassInterval(0.002);
    }
    bool start()
    {
        manager->start();
        return waitFor([this] { return isSettled(*manager); });
    }
    // One discovery round on both sides, then wait until all is done.
    bool sync()
    {
        primary->scan();
        secondary->scan();
        return waitFor([this] { return isSettled(*manager); });
    }
    QByteArray onPrimary(const QString &path) const { return primary->disk.value(path).data; }
    QByteArray onSecondary(const QString &path) const { return secondary->disk.value(path).data; }
    QCSyncFilePairPtr pair(const QString &path) const { return manager->filePairWithRelativePath(path); }
    // Conflicts keep their losers in a quarantine side, and errors reach `errors`.
    void keepLosers(ErrorSink *errors)
    {
        manager->setQuarantinePath(QStringLiteral("/quarantine"));
        manager->addErrorDelegate(errors);
    }
    // What the quarantine side holds, in order.
    QList<QByteArray> quarantinedVersions() const
    {
        QList<QByteArray> out;
        for (const MemorySyncProvider::Item &item : std::as_const(manager->quarantine->disk))
            out << item.data;
        std::sort(out.begin(), out.end());
        return out;
    }
};

struct DecisionCase {
    const char *name;
    std::function<void(World &)> before; // what the sides hold at start
    std::function<void(World &)> change; // what happens after the first sync
    std::function<void(World &)> expect;
};

} // namespace

TEST(SyncManager, KeepsTwoSidesInStepThroughEveryDecision)
{
    const QString a = QStringLiteral("/dir/a");
    auto both = [a](World &w) {
        w.primary->put(a, "old");
        w.secondary->put(a, "old");
    };
    const QList<DecisionCase> cases = {
        {"new on the primary side is copied across", nullptr, [a](World &w) { w.primary->put(a, "1"); },
         [a](World &w) {
             EXPECT_EQ(w.onSecondary(a), "1");
             EXPECT_EQ(w.pair(a)->primaryFile()->fileChange(), 0);
             EXPECT_EQ(w.pair(a)->secondaryFile()->fileChange(), 0);
         }},
        {"new on the secondary side is copied across", nullptr, [a](World &w) { w.secondary->put(a, "2"); },
         [a](World &w) { EXPECT_EQ(w.onPrimary(a), "2"); }},
        {"present on both sides at first counts as in step", both, nullptr,
         [a](World &w) {
             EXPECT_EQ(w.primary->writes + w.secondary->writes, 0);
             ASSERT_TRUE(w.pair(a));
             EXPECT_EQ(w.pair(a)->primaryFile()->fileChange(), 0);
             EXPECT_EQ(w.pair(a)->secondaryFile()->fileChange(), 0);
         }},
        {"changed on the primary side", both, [a](World &w) { w.primary->put(a, "new"); },
         [a](World &w) { EXPECT_EQ(w.onSecondary(a), "new"); }},
        {"changed on the secondary side", both, [a](World &w) { w.secondary->put(a, "new"); },
         [a](World &w) { EXPECT_EQ(w.onPrimary(a), "new"); }},
        {"removed on the primary side is removed on the other", both, [a](World &w) { w.primary->disk.remove(a); },
         [a](World &w) {
             EXPECT_FALSE(w.secondary->disk.contains(a));
             EXPECT_FALSE(w.pair(a));
             EXPECT_FALSE(w.secondary->fileWithRelativePath(a));
         }},
        {"removed on both sides deletes nothing", both,
         [a](World &w) {
             w.primary->disk.remove(a);
             w.secondary->disk.remove(a);
         },
         [a](World &w) {
             EXPECT_TRUE(w.primary->removedPaths.isEmpty());
             EXPECT_TRUE(w.secondary->removedPaths.isEmpty());
             EXPECT_FALSE(w.pair(a));
         }},
        {"a refused new file is not copied and keeps its mark", nullptr,
         [a](World &w) {
             w.policy.newAnswer = 2;
             w.primary->put(a, "1");
         },
         [a](World &w) {
             EXPECT_FALSE(w.secondary->disk.contains(a));
             EXPECT_EQ(w.primary->fileWithRelativePath(a)->fileChange(), 1);
         }},
        {"a refused change is forgotten", both,
         [a](World &w) {
             w.policy.changedAnswer = 2;
             w.primary->put(a, "new");
         },
         [a](World &w) {
             EXPECT_EQ(w.onSecondary(a), "old");
             EXPECT_EQ(w.primary->fileWithRelativePath(a)->fileChange(), 0);
         }},
        {"a skipped pair is left alone", nullptr,
         [a](World &w) {
             w.policy.syncAnswer = 2;
             w.primary->put(a, "1");
         },
         [a](World &w) {
             EXPECT_FALSE(w.secondary->disk.contains(a));
             EXPECT_EQ(w.pair(a)->primaryFile()->fileChange(), 1);
         }},
        {"the same new file on both sides at once is not copied", nullptr,
         [a](World &w) {
             w.primary->put(a, "p");
             w.secondary->put(a, "s");
         },
         [a](World &w) {
             EXPECT_EQ(w.onPrimary(a), "p");
             EXPECT_EQ(w.onSecondary(a), "s");
             EXPECT_EQ(w.primary->writes + w.secondary->writes, 0);
         }},
    };
    for (const DecisionCase &c : cases) {
        SCOPED_TRACE(c.name);
        World w;
        if (c.before)
            c.before(w);
        ASSERT_TRUE(w.start());
        if (c.change)
            c.change(w);
        ASSERT_TRUE(w.sync());
        c.expect(w);
        EXPECT_TRUE(w.manager->failedFileTransfers().isEmpty());
    }
}

TEST(SyncManager, AFailingCopyIsRetriedThenKeptWithItsError)
{
    // A copy that retries itself shortly after each failure.
    class RetryingTransfer : public QCSyncFileTransfer {
    public:
        explicit RetryingTransfer(int *starts)
            : m_starts(starts)
        {
        }
        double retryTimeInterval() const override { return 0.002; }
        void start() override
        {
            ++*m_starts;
            QCSyncFileTransfer::start();
        }

    private:
        int *m_starts;
    };
    struct Case {
        const char *name;
        int failingWrites; // -1: the destination never takes it
        int expectedStarts;
        bool arrives;
    };
    const int limit = QCSyncManager::MaximumAutomaticRetries;
    const QList<Case> cases = {
        {"first time", 0, 1, true},
        {"after three failures", 3, 4, true},
        {"never: the retries end and the failure is kept", -1, limit + 1, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        World w;
        int starts = 0;
        w.manager->setSyncFileTransferClass([&starts] { return QCSyncFileTransferPtr(new RetryingTransfer(&starts)); });
        ASSERT_TRUE(w.start());
        w.secondary->failNextWrites = c.failingWrites;
        w.primary->put("/a", "payload");
        ASSERT_TRUE(w.sync());
        ASSERT_TRUE(waitFor([&] { return isSettled(*w.manager); }, 5000));
        EXPECT_EQ(starts, c.expectedStarts);
        EXPECT_EQ(w.secondary->disk.contains("/a"), c.arrives);
        // Nothing is lost either way: the source and the pair stay.
        EXPECT_EQ(w.onPrimary("/a"), "payload");
        ASSERT_TRUE(w.pair("/a"));
        const QList<QCSyncFileTransferPtr> failed = w.manager->failedFileTransfers();
        if (c.arrives) {
            EXPECT_TRUE(failed.isEmpty());
            EXPECT_EQ(w.pair("/a")->primaryFile()->fileChange(), 0);
            continue;
        }
        ASSERT_EQ(failed.size(), 1);
        EXPECT_EQ(failed[0]->error().code(), 28);
        EXPECT_EQ(failed[0]->error().localizedDescription(), "disk full");
        EXPECT_FALSE(w.secondary->fileWithRelativePath("/a"));

        // A later discovery does not start it over; queueing it again once the
        // disk has room does, and it arrives.
        ASSERT_TRUE(w.sync());
        EXPECT_EQ(starts, c.expectedStarts);
        w.secondary->failNextWrites = 0;
        w.manager->retryFailedTransfer(failed[0]);
        ASSERT_TRUE(waitFor([&] { return isSettled(*w.manager) && w.secondary->disk.contains("/a"); }));
        EXPECT_EQ(w.onSecondary("/a"), "payload");
        EXPECT_TRUE(w.manager->failedFileTransfers().isEmpty());
    }
}

TEST(SyncManager, ConflictsFollowTheDelegatesAnswer)
{
    const QString a = QStringLiteral("/a.txt");
    struct Case {
        qint32 answer;
        QByteArray primary;
        QByteArray secondary;
        bool bothStillChanged;
        bool quarantined;
    };
    const QList<Case> cases = {
        {1, "P", "P", false, false},   {2, "S", "S", false, false}, {0, "P", "S", true, false},
        {3, "P", "S", true, false},    {0x11, "P", "P", false, true}, {0x12, "S", "S", false, true},
        // A quarantine bit without a winner copies nothing anywhere.
        {0x10, "P", "S", true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.answer);
        World w;
        w.manager->setQuarantinePath(QStringLiteral("/quarantine"));
        w.primary->put(a, "old");
        w.secondary->put(a, "old");
        ASSERT_TRUE(w.start());
        w.policy.conflictAnswer = c.answer;
        w.primary->put(a, "P");
        w.secondary->put(a, "S");
        ASSERT_TRUE(w.sync());
        EXPECT_EQ(w.onPrimary(a), c.primary);
        EXPECT_EQ(w.onSecondary(a), c.secondary);
        EXPECT_GE(w.policy.conflictQuestions, 1);
        const bool stillChanged = w.pair(a)->primaryFile()->fileChange() == 3 && w.pair(a)->secondaryFile()->fileChange() == 3;
        EXPECT_EQ(stillChanged, c.bothStillChanged);
        ASSERT_TRUE(w.manager->quarantine);
        if (c.quarantined) {
            // The loser's version is kept beside it under a dated name.
            ASSERT_EQ(w.manager->quarantine->disk.size(), 1);
            const QString kept = w.manager->quarantine->disk.firstKey();
            EXPECT_TRUE(kept.startsWith("/a@")) << kept.toStdString();
            EXPECT_TRUE(kept.endsWith(".txt"));
            EXPECT_EQ(w.manager->quarantine->disk.first().data, c.answer == 0x11 ? "S" : "P");
        } else {
            EXPECT_TRUE(w.manager->quarantine->disk.isEmpty());
        }
    }
}

TEST(SyncManager, AnEditSavedWhileACopyRunsGoesThroughTheConflictRule)
{
    const QString a = QStringLiteral("/a.txt");
    struct Case {
        qint32 answer;
        QByteArray primary;
        QByteArray secondary;
        QByteArray quarantined; // empty: nothing
    };
    const QList<Case> cases = {
        // The copy's source wins; the edit is kept in quarantine.
        {0x11, "P", "P", "edit"},
        // The edit wins and travels back; the source's version is kept aside.
        {0x12, "edit", "edit", "P"},
        // Undecided: both sides keep their own version until asked again.
        {0, "P", "edit", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.answer);
        ErrorSink errors; // outlives the manager
        World w;
        w.keepLosers(&errors);
        w.primary->put(a, "old");
        w.secondary->put(a, "old");
        ASSERT_TRUE(w.start());
        w.policy.conflictAnswer = c.answer;

        // The user saves over the destination as the copy begins.
        QObject observer;
        int finished = 0;
        bool edited = false;
        NotificationCenter &center = NotificationCenter::defaultCenter();
        center.addObserver(&observer, QCSyncFileTransferStartedNotification, nullptr, [&](const Notification &n) {
            auto *transfer = qobject_cast<QCSyncFileTransfer *>(n.object);
            if (!edited && transfer && transfer->destination() == w.secondary) {
                edited = true;
                w.secondary->put(a, "edit");
            }
        });
        center.addObserver(&observer, QCSyncFileTransferFinishedNotification, nullptr, [&](const Notification &n) {
            auto *transfer = qobject_cast<QCSyncFileTransfer *>(n.object);
            if (transfer && transfer->destination() == w.secondary && transfer->source() == w.primary)
                ++finished;
        });
        w.primary->put(a, "P");
        ASSERT_TRUE(w.sync());
        ASSERT_TRUE(edited);

        EXPECT_EQ(w.onPrimary(a), c.primary);
        EXPECT_EQ(w.onSecondary(a), c.secondary);
        ASSERT_TRUE(w.manager->quarantine);
        EXPECT_EQ(w.quarantinedVersions(), c.quarantined.isEmpty() ? QList<QByteArray>() : QList<QByteArray>{c.quarantined});
        // The interrupted copy is reported as failed, never as done, and does
        // not wait for a retry that would overwrite the edit.
        ASSERT_FALSE(errors.errors.isEmpty());
        EXPECT_EQ(errors.errors.first().code(), QCSyncFileTransfer::DestinationChangedError);
        EXPECT_TRUE(errors.errors.first().localizedDescription().contains(a));
        EXPECT_EQ(finished, c.answer == 0x11 ? 1 : 0);
        EXPECT_TRUE(w.manager->failedFileTransfers().isEmpty());
        EXPECT_GE(w.policy.conflictQuestions, 1);
    }
}

TEST(SyncManager, AVersionItsSideHasNotReportedYetIsNeverOverwritten)
{
    const QString path = QStringLiteral("/doc.txt");
    struct Case {
        const char *name;
        bool knownBefore; // both sides held the file when the manager started
        QByteArray secondary;
        QByteArray quarantined; // empty: nothing
        bool reported;
    };
    const QList<Case> cases = {
        // A conflict: the copy's source wins and the edit is kept aside.
        {"an edit saved before the copy starts", true, "P", "unseen", true},
        // Nothing is copied; once its side reports it, the two are paired as
        // files found on both sides are.
        {"a file made at the same path on the other side", false, "unseen", "", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ErrorSink errors; // outlives the manager
        World w;
        w.keepLosers(&errors);
        if (c.knownBefore) {
            w.primary->put(path, "old");
            w.secondary->put(path, "old");
        }
        ASSERT_TRUE(w.start());
        w.policy.conflictAnswer = 0x11;
        // Saved on the secondary side, whose discovery has not run since.
        w.secondary->put(path, "unseen");
        w.primary->put(path, "P");
        w.primary->scan();
        ASSERT_TRUE(waitFor([&] { return isSettled(*w.manager); }));

        EXPECT_EQ(w.onPrimary(path), "P");
        EXPECT_EQ(w.onSecondary(path), c.secondary);
        ASSERT_TRUE(w.manager->quarantine);
        EXPECT_EQ(w.quarantinedVersions(), c.quarantined.isEmpty() ? QList<QByteArray>() : QList<QByteArray>{c.quarantined});
        EXPECT_EQ(!errors.errors.isEmpty(), c.reported);
        if (c.reported) {
            EXPECT_EQ(errors.errors.first().code(), QCSyncFileTransfer::DestinationChangedError);
        }
        EXPECT_TRUE(w.manager->failedFileTransfers().isEmpty());
        ASSERT_TRUE(w.sync());
        EXPECT_EQ(w.onSecondary(path), c.secondary);
    }
}

TEST(SyncManager, QuarantinedVersionsNeverReplaceOneAnother)
{
    // Conflicts settled within one second keep one quarantined version each.
    World w;
    w.manager->setQuarantinePath(QStringLiteral("/quarantine"));
    w.primary->put("/a.txt", "old");
    w.secondary->put("/a.txt", "old");
    ASSERT_TRUE(w.start());
    w.policy.conflictAnswer = 0x11;
    for (const QByteArray &version : {QByteArray("S1"), QByteArray("S2"), QByteArray("S3")}) {
        w.primary->put("/a.txt", "P" + version);
        w.secondary->put("/a.txt", version);
        ASSERT_TRUE(w.sync());
        EXPECT_EQ(w.onSecondary("/a.txt"), "P" + version);
    }
    EXPECT_EQ(w.quarantinedVersions(), (QList<QByteArray>{"S1", "S2", "S3"}));
}

TEST(SyncManager, TheDestinationOfACopyUnderWayIsNotTakenForADeletion)
{
    // A copy that has begun and not yet arrived.
    class HeldTransfer : public QCSyncFileTransfer {
    public:
        void start() override { postStarted(); }
        void failNow() { fail(QCError(NSPOSIXErrorDomain, 13, QCError::userInfoWithMessage(QStringLiteral("Permission denied")))); }
    };
    World w;
    QList<QSharedPointer<HeldTransfer>> made;
    w.manager->setSyncFileTransferClass([&made] {
        made << QSharedPointer<HeldTransfer>(new HeldTransfer);
        return made.last();
    });
    ASSERT_TRUE(w.start());
    w.primary->put("/only.txt", "the only copy");
    w.primary->scan();
    ASSERT_TRUE(waitFor([&] { return !w.secondary->fileWithRelativePath("/only.txt").isNull(); }));

    // The other side looks meanwhile and finds nothing at that path.
    w.secondary->scan();
    // Everything it decided is done: nothing is put off for later.
    ASSERT_TRUE(waitFor([&] { return !w.manager->initializingFileTransfers() && DelayedPerform::pending(w.manager.get()) == 0; }));
    EXPECT_EQ(w.onPrimary("/only.txt"), "the only copy");
    ASSERT_TRUE(w.pair("/only.txt"));

    // The copy fails; the next look finds nothing to delete either.
    ASSERT_FALSE(made.isEmpty());
    made.first()->failNow();
    ASSERT_TRUE(waitFor([&] { return isSettled(*w.manager); }));
    ASSERT_TRUE(w.sync());
    EXPECT_EQ(w.onPrimary("/only.txt"), "the only copy");
    EXPECT_EQ(w.manager->failedFileTransfers().size(), 1);
}

TEST(SyncManager, AnUndecidedConflictIsAskedAgainAtTheNextPass)
{
    World w;
    w.primary->put("/a", "old");
    w.secondary->put("/a", "old");
    ASSERT_TRUE(w.start());
    w.primary->put("/a", "P");
    w.secondary->put("/a", "S");
    ASSERT_TRUE(w.sync());
    const int asked = w.policy.conflictQuestions;
    ASSERT_GE(asked, 1);
    w.policy.conflictAnswer = 2;
    ASSERT_TRUE(w.sync());
    EXPECT_GT(w.policy.conflictQuestions, asked);
    EXPECT_EQ(w.onPrimary("/a"), "S");
}

TEST(SyncManager, PassesTreatAHundredPairsAtATime)
{
    World w;
    for (int i = 0; i < 250; ++i)
        w.primary->put(QStringLiteral("/f%1").arg(i), "x");
    // The secondary side reports nothing, so only the primary's chain runs.
    w.manager->start();
    ASSERT_TRUE(waitFor([&] { return isSettled(*w.manager) && w.secondary->disk.size() == 250; }, 5000));
    ASSERT_GE(w.manager->passes.size(), 3);
    EXPECT_EQ(w.manager->passes.mid(0, 3), (QList<qsizetype>{250, 150, 50}));
}

TEST(SyncManager, AResultWhileTheOtherSideIsUpdatingWaitsForTheNextChain)
{
    World w;
    ASSERT_TRUE(w.start());
    w.manager->passes.clear();
    NotificationCenter::defaultCenter().post(QCSyncProviderFileDiscoveryStartedNotification, w.secondary.data());
    EXPECT_EQ(w.manager->mode(), QCSyncManager::ModeDiscovering);
    w.primary->put("/a", "1");
    w.primary->scan();
    // The result is held: no pass is put off for later.
    ASSERT_TRUE(testwait::waitPast(0));
    EXPECT_EQ(DelayedPerform::pending(w.manager.get()), 0);
    EXPECT_TRUE(w.manager->passes.isEmpty());
    EXPECT_FALSE(w.secondary->disk.contains("/a"));

    w.secondary->scan();
    ASSERT_TRUE(waitFor([&] { return isSettled(*w.manager); }));
    EXPECT_EQ(w.onSecondary("/a"), "1");
    EXPECT_EQ(w.manager->mode(), QCSyncManager::ModeIdle);
}

TEST(SyncManager, DeletedFoldersAreRemovedOnTheOtherSideChildFirst)
{
    World w;
    ASSERT_TRUE(w.start());
    for (const char *path : {"/f", "/f/g", "/f/g/h"}) {
        for (const auto &side : {w.primary, w.secondary}) {
            QCSyncFilePtr folder = QCSyncFile::file();
            folder->setPath(path);
            folder->setParentPath(QCPathUtils::stringByDeletingLastPathComponent(path));
            folder->setProvider(side.data());
            if (side == w.primary)
                folder->setFileChange(QCSyncFileProtocol::FileChangeRemoved);
            side->addFolder(folder);
        }
    }
    ASSERT_TRUE(w.sync());
    EXPECT_EQ(w.secondary->removedPaths, (QStringList{"/f/g/h", "/f/g", "/f"}));
    EXPECT_TRUE(w.secondary->folders().isEmpty());
    EXPECT_TRUE(w.primary->folders().isEmpty());
}

TEST(SyncManager, BadInputNeitherCrashesNorLosesAPair)
{
    World w;
    ASSERT_TRUE(w.start());

    // A provider that reports the same new file twice, and a second record for
    // a path it already holds.
    w.primary->put("/a", "1");
    w.primary->reportChanges();
    const QCSyncFilePtr first = w.primary->fileWithRelativePath("/a");
    w.primary->report(1, first);
    QCSyncFilePtr duplicate = QCSyncFile::file();
    duplicate->setProvider(w.primary.data());
    duplicate->setPath("/a");
    duplicate->setParentPath("/");
    duplicate->setMetaData(first->metaData());
    duplicate->setFileChange(1);
    w.primary->addFile(duplicate);
    w.primary->report(1, duplicate);
    EXPECT_EQ(w.primary->filesCount(), 1u);
    EXPECT_EQ(w.manager->filePairsCount(), 1);

    // Records without a path, or of neither side, are turned away.
    QCSyncFilePtr pathless = QCSyncFile::file();
    pathless->setProvider(w.primary.data());
    w.primary->report(1, pathless);
    QCSyncFilePtr stranger = QCSyncFile::file();
    stranger->setPath("/s");
    w.manager->syncProvider(w.primary.data(), 1, stranger);
    w.manager->syncProvider(w.primary.data(), 1, QCSyncFilePtr());
    EXPECT_EQ(w.manager->filePairsCount(), 1);

    // A second pair for a path that has one is not taken.
    QCSyncFilePairPtr other = QCSyncFilePair::filePair();
    other->setRelativePath("/a");
    EXPECT_FALSE(w.manager->addFilePair(other));

    NotificationCenter::defaultCenter().post(
        QCSyncProviderFileDiscoveryFinishedNotification, w.primary.data(),
        {{QStringLiteral("folders"), QStringList{"/"}}, {QStringLiteral("isShallowScan"), false}});
    ASSERT_TRUE(waitFor([&] { return isSettled(*w.manager); }));
    EXPECT_EQ(w.onSecondary("/a"), "1");
    EXPECT_EQ(w.secondary->writes, 1);
}

// --- faults the plain algorithm has, and what happens instead ---

TEST(SyncManager, AnEditDeletedOnTheOtherSideLeavesNoCopyBehindThatBlocksThePath)
{
    World w;
    w.primary->put("/a", "old");
    w.secondary->put("/a", "old");
    ASSERT_TRUE(w.start());
    w.primary->put("/a", "edited");
    w.secondary->disk.remove("/a");
    ASSERT_TRUE(w.sync());
    // The deletion wins, and no copy of the vanished pair is left to fail.
    EXPECT_FALSE(w.primary->disk.contains("/a"));
    EXPECT_TRUE(w.manager->failedFileTransfers().isEmpty());
    EXPECT_FALSE(w.pair("/a"));

    // So a new file at that path is copied as any other.
    w.primary->put("/a", "again");
    ASSERT_TRUE(w.sync());
    EXPECT_EQ(w.onSecondary("/a"), "again");
}

TEST(SyncManager, APairRemovedWhileQueuedIsNotActedOn)
{
    World w;
    w.primary->put("/a", "x");
    w.secondary->put("/a", "x");
    ASSERT_TRUE(w.start());
    w.primary->disk.remove("/a");
    w.primary->scan(); // the pair now waits for its pass, marked removed
    w.manager->removeFilePair(w.pair("/a"));
    ASSERT_TRUE(waitFor([&] { return isSettled(*w.manager); }));
    EXPECT_TRUE(w.secondary->disk.contains("/a"));
    EXPECT_TRUE(w.secondary->removedPaths.isEmpty());
}

TEST(SyncManager, AFailedCopyToANewFileIsNotTakenForADeletionByTheNextScan)
{
    World w;
    ASSERT_TRUE(w.start());
    w.secondary->failWrites = true;
    w.primary->put("/a", "only copy");
    ASSERT_TRUE(w.sync());
    ASSERT_EQ(w.manager->failedFileTransfers().size(), 1);
    EXPECT_FALSE(w.secondary->fileWithRelativePath("/a"));

    // The destination's next scan finds nothing there and must not report it removed.
    ASSERT_TRUE(w.sync());
    EXPECT_EQ(w.onPrimary("/a"), "only copy");
    EXPECT_TRUE(w.primary->removedPaths.isEmpty());
    EXPECT_TRUE(w.pair("/a"));
}

TEST(SyncManager, AnUnpairedFileThatGoesIsForgottenSoItsReturnIsSeen)
{
    World w;
    ASSERT_TRUE(w.start());
    w.policy.newAnswer = 2;
    w.primary->put("/a", "1");
    ASSERT_TRUE(w.sync());
    w.primary->disk.remove("/a");
    ASSERT_TRUE(w.sync());
    EXPECT_FALSE(w.primary->fileWithRelativePath("/a"));

    w.policy.newAnswer = 1;
    w.primary->put("/a", "2");
    ASSERT_TRUE(w.sync());
    EXPECT_EQ(w.onSecondary("/a"), "2");
}

TEST(SyncManager, PairsLeaveTheirListsInOrderAndBelongToOneManagerAtATime)
{
    World w;
    ASSERT_TRUE(w.start());
    QList<QCSyncFilePairPtr> added;
    for (int i = 0; i < 100; ++i) {
        QCSyncFilePairPtr pair = QCSyncFilePair::filePair();
        pair->setRelativePath(QStringLiteral("/d%1/f%2").arg(i % 2).arg(i));
        ASSERT_TRUE(w.manager->addFilePair(pair));
        added << pair;
    }
    // Most leave (the list closes its holes on the way); the rest keep their
    // order and are found by path.
    QList<QCSyncFilePairPtr> kept;
    for (int i = 0; i < 100; ++i) {
        if (i % 5 == 4)
            kept << added[i];
        else
            w.manager->removeFilePair(added[i]);
    }
    EXPECT_EQ(w.manager->filePairs(), kept);
    EXPECT_EQ(w.manager->filePairsCount(), kept.size());
    EXPECT_FALSE(w.pair("/d0/f0"));
    EXPECT_EQ(w.pair("/d1/f99"), added[99]);

    // A shallow scan of a folder treats only the pairs still in it.
    w.manager->passes.clear();
    NotificationCenter::defaultCenter().post(
        QCSyncProviderFileDiscoveryFinishedNotification, w.primary.data(),
        {{QStringLiteral("folders"), QStringList{"/d0"}}, {QStringLiteral("isShallowScan"), true}});
    ASSERT_TRUE(waitFor([&] { return isSettled(*w.manager); }));
    ASSERT_FALSE(w.manager->passes.isEmpty());
    EXPECT_EQ(w.manager->passes.first(), 10);

    // A pair whose path changed while it was listed still leaves every table.
    added[4]->setRelativePath(QStringLiteral("/moved"));
    w.manager->removeFilePair(added[4]);
    EXPECT_FALSE(w.pair("/d0/f4"));
    EXPECT_FALSE(w.manager->filePairs().contains(added[4]));
    QCSyncFilePairPtr again = QCSyncFilePair::filePair();
    again->setRelativePath(QStringLiteral("/d0/f4"));
    EXPECT_TRUE(w.manager->addFilePair(again));

    // A pair one manager lists is not taken by another until it is let go.
    World other;
    EXPECT_FALSE(other.manager->addFilePair(added[99]));
    w.manager->removeFilePair(added[99]);
    EXPECT_TRUE(other.manager->addFilePair(added[99]));
    EXPECT_EQ(other.pair("/d1/f99"), added[99]);
    w.manager.reset();
    EXPECT_EQ(other.pair("/d1/f99"), added[99]);
}

TEST(SyncManager, APairRenamedWhileListedIsFoundUnderItsListedPathAcrossGrowthAndRemovals)
{
    World w;
    ASSERT_TRUE(w.start());
    QCSyncFilePairPtr renamed = QCSyncFilePair::filePair();
    renamed->setRelativePath(QStringLiteral("/r/listed"));
    ASSERT_TRUE(w.manager->addFilePair(renamed));
    renamed->setRelativePath(QStringLiteral("/r/new name"));

    // Enough pairs for the path table to grow several times with the
    // renamed one in it, then every third of them out again.
    QList<QCSyncFilePairPtr> added;
    for (int i = 0; i < 600; ++i) {
        QCSyncFilePairPtr pair = QCSyncFilePair::filePair();
        pair->setRelativePath(QStringLiteral("/g%1/f%2").arg(i % 9).arg(i));
        ASSERT_TRUE(w.manager->addFilePair(pair));
        added << pair;
    }
    for (int i = 0; i < 600; i += 3)
        w.manager->removeFilePair(added[i]);
    EXPECT_EQ(w.pair("/r/listed"), renamed);
    EXPECT_FALSE(w.pair("/r/new name"));
    for (int i = 0; i < 600; ++i)
        ASSERT_EQ(w.pair(added[i]->relativePath()), i % 3 ? added[i] : QCSyncFilePairPtr()) << i;

    // The paths let go take new pairs; the renamed pair leaves its entry.
    for (int i = 0; i < 600; i += 3) {
        QCSyncFilePairPtr again = QCSyncFilePair::filePair();
        again->setRelativePath(added[i]->relativePath());
        ASSERT_TRUE(w.manager->addFilePair(again));
        added[i] = again;
    }
    w.manager->removeFilePair(renamed);
    EXPECT_FALSE(w.pair("/r/listed"));
    EXPECT_EQ(w.manager->filePairsCount(), 600);
    for (int i = 0; i < 600; ++i)
        ASSERT_EQ(w.pair(added[i]->relativePath()), added[i]) << i;
}
