// Two folders kept in step end to end by the manager: changes found through
// file-system events, copies by stream, and what goes wrong on the way
// (refused writes, unreadable files and folders, odd names, a full disk).
#include "SyncTestSupport.h"

#include "sync/QCFolderSyncProvider.h"

#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>

using namespace synctest;

namespace {

// Two folder providers with short intervals and a manager over them.
struct FolderWorld {
    // Kept in milliseconds and shared with the tests, which add them up to know how long to wait.
    // The setters take seconds, and the division by 1000.0 matters: 50 / 1000 in whole numbers
    // would be 0.
    static constexpr int scanIntervalMs = 50;
    static constexpr int eventLatencyMs = 50;
    static constexpr int passMs = 10;
    QSharedPointer<QCFolderSyncProvider> primary{new QCFolderSyncProvider};
    QSharedPointer<QCFolderSyncProvider> secondary{new QCFolderSyncProvider};
    // Declared before the manager, which is given its address, so that it is destroyed after the
    // manager.
    Policy policy;
    std::unique_ptr<QCSyncManager> manager;

    FolderWorld(const QString &a, const QString &b)
    {
        for (const auto &[side, path] : {std::pair{primary, a}, std::pair{secondary, b}}) {
            side->setScheduledScansInterval(scanIntervalMs / 1000.0);
            side->setEventLatency(eventLatencyMs / 1000.0);
            side->setScanSleepTimeInterval(0);
            side->setLocalPath(path);
        }
        manager = std::make_unique<QCSyncManager>(primary, secondary);
        manager->setDelegate(&policy);
        manager->setPassInterval(passMs / 1000.0);
    }
    // Waits for both first deep scans as well as for a settled manager, since a manager whose
    // providers have found nothing yet may look settled too. Answers false when the wait runs out.
    bool start()
    {
        manager->start();
        return waitFor([this] {
            return primary->firstDeepScanFinished() && secondary->firstDeepScanFinished() && isSettled(*manager);
        });
    }
};

QByteArray randomBytes(qsizetype size)
{
    QByteArray data(size, Qt::Uninitialized);
    // The fixed seed gives the same bytes in each run, so a failure can be repeated.
    QRandomGenerator generator(42);
    generator.fillRange(reinterpret_cast<quint32 *>(data.data()), size / 4);
    return data;
}

// Comparing digests keeps a failed check down to 32 bytes of output instead of the whole file.
QByteArray digest(const QByteArray &data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Sha256);
}

QStringList failures(const QCSyncManager &manager)
{
    QStringList out;
    for (const QCSyncFileTransferPtr &transfer : manager.failedFileTransfers())
        out << transfer->error().localizedDescription();
    return out;
}

// Writes beyond `bytes` fail in the whole process while it lives, as on a full disk.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &m_saved);
        // Writing past the limit raises SIGXFSZ, which ends the process by default. Once it is
        // ignored, the write fails with "File too large" instead, so this has to come before the
        // limit is lowered.
        m_handler = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit = m_saved;
        // Only the soft limit goes down. A process may raise that again up to the hard limit
        // without privileges, which the destructor relies on.
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    // Undoes the two steps in reverse, so the signal stays ignored for as long as the low limit
    // holds.
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, m_handler);
    }

private:
    struct rlimit m_saved {};
    void (*m_handler)(int) = nullptr;
};

} // namespace

// One change after another, made on either side in turn, each waited for on the other side before
// the next begins. A step that started earlier could meet a copy still under way and become a
// conflict.
TEST(FolderSync, KeepsTwoFoldersInStep)
{
    QTemporaryDir a;
    QTemporaryDir b;
    writeFile(a.path(), "/at start", "from a");
    writeFile(b.path(), "/from b", "from b");
    FolderWorld w(a.path(), b.path());
    ASSERT_TRUE(w.start());
    ASSERT_TRUE(waitFor([&] { return readFile(b.path(), "/at start") == "from a" && readFile(a.path(), "/from b") == "from b"; }));

    writeFile(a.path(), "/new.txt", "created");
    ASSERT_TRUE(waitFor([&] { return readFile(b.path(), "/new.txt") == "created"; }));

    // Changed in place, same size: only its date tells, set apart here.
    ASSERT_TRUE(waitFor([&] { return isSettled(*w.manager); }));
    // "created" and "CREATED" are both 7 bytes long. The date is taken from the copy in b and
    // moved 2 seconds on, so it differs from the recorded one even where the write falls within
    // the file system's time resolution.
    const QDateTime copied = QFileInfo(b.path() + "/new.txt").lastModified();
    writeFile(b.path(), "/new.txt", "CREATED");
    ASSERT_TRUE(setModificationTime(b.path() + "/new.txt", copied.addSecs(2)));
    ASSERT_TRUE(waitFor([&] { return readFile(a.path(), "/new.txt") == "CREATED"; }));

    ASSERT_TRUE(QFile::rename(a.path() + "/new.txt", a.path() + "/renamed.txt"));
    // A rename has to show up on the other side as both the new name and the loss of the old one,
    // so the wait asks for the two together.
    ASSERT_TRUE(waitFor([&] { return readFile(b.path(), "/renamed.txt") == "CREATED" && !exists(b.path(), "/new.txt"); }));

    writeFile(a.path(), "/x/y/z/deep.txt", "nested");
    ASSERT_TRUE(waitFor([&] { return readFile(b.path(), "/x/y/z/deep.txt") == "nested"; }));

    ASSERT_TRUE(QDir(a.path() + "/x").removeRecursively());
    ASSERT_TRUE(waitFor([&] { return !exists(b.path(), "/x"); }));

    ASSERT_TRUE(QFile::remove(b.path() + "/renamed.txt"));
    ASSERT_TRUE(waitFor([&] { return !exists(a.path(), "/renamed.txt"); }));
    EXPECT_TRUE(waitFor([&] { return isSettled(*w.manager); }));
    EXPECT_TRUE(w.manager->failedFileTransfers().isEmpty());
    // Compares names at the top level only; the contents were checked step by step above.
    EXPECT_EQ(QDir(a.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QDir(b.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot));
}

TEST(FolderSync, ALargeFileArrivesByteForByte)
{
    QTemporaryDir a;
    QTemporaryDir b;
    FolderWorld w(a.path(), b.path());
    ASSERT_TRUE(w.start());
    // 24 MiB and 7 bytes is no multiple of a usual buffer size, so the last piece of the copy is a
    // short one.
    const QByteArray data = randomBytes(24 * 1024 * 1024 + 7);
    writeFile(a.path(), "/big.bin", data);
    ASSERT_TRUE(waitFor([&] { return QFileInfo(b.path() + "/big.bin").size() == data.size(); }, 10000));
    EXPECT_EQ(digest(readFile(b.path(), "/big.bin")), digest(data));
}

TEST(FolderSync, NamesWithNewlinesTravelAndNamesThatAreNotTextAreReported)
{
    QTemporaryDir a;
    QTemporaryDir b;
    writeFile(a.path(), "/two\nlines", "n");
    // The byte 0xff never occurs in UTF-8, so the name can't be carried through a QString and
    // back. The file is therefore made with open() on raw bytes.
    const QByteArray bad = QFile::encodeName(a.path()) + "/bad\xff";
    const int fd = ::open(bad.constData(), O_CREAT | O_WRONLY, 0644);
    // Declared after `a`, so it is destroyed before `a` removes its folder, and before the check
    // below, so that it also runs when that check ends the test.
    const UnlinkAtEnd removeBad(bad);
    ASSERT_GE(fd, 0);
    ::close(fd);
    FolderWorld w(a.path(), b.path());
    ErrorSink sink;
    ASSERT_TRUE(w.start());
    ASSERT_TRUE(waitFor([&] { return readFile(b.path(), "/two\nlines") == "n"; }));
    EXPECT_EQ(QDir(b.path()).entryList(QDir::Files), QStringList{"two\nlines"});
    // The name that is not text must neither arrive on the other side nor count as a failed
    // transfer.
    EXPECT_TRUE(w.manager->failedFileTransfers().isEmpty());
}

// Two copies of 3 MiB run into a limit of 1 MiB, so each can get part of the way before it fails.
// One would replace an existing file and the other make a new one: the first must leave the old
// "small" in place, the second no file at all.
TEST(FolderSync, AFullDiskLeavesNothingHalfWritten)
{
    QTemporaryDir a;
    QTemporaryDir b;
    QTemporaryDir staging;
    writeFile(a.path(), "/big", "small");
    // Written before the limit is set, because the limit holds for the whole process, this test's
    // own writes included.
    writeFile(staging.path(), "/grown", randomBytes(3 * 1024 * 1024));
    writeFile(staging.path(), "/fresh", randomBytes(3 * 1024 * 1024));
    FolderWorld w(a.path(), b.path());
    ASSERT_TRUE(w.start());
    ASSERT_TRUE(waitFor([&] { return readFile(b.path(), "/big") == "small"; }));

    // Declared after the world, so the limit is lifted before the manager and its providers are
    // taken down.
    FileSizeLimit limit(1024 * 1024);
    // Moved in whole: nothing is written on this side.
    auto move = [&](const char *from, const char *to) {
        return ::rename(QFile::encodeName(staging.path() + from).constData(), QFile::encodeName(a.path() + to).constData()) == 0;
    };
    ASSERT_TRUE(move("/grown", "/big"));
    ASSERT_TRUE(move("/fresh", "/fresh"));
    ASSERT_TRUE(waitFor([&] { return w.manager->failedFileTransfers().size() == 2 && isSettled(*w.manager); }, 5000))
        << failures(*w.manager).join("; ").toStdString();

    EXPECT_EQ(readFile(b.path(), "/big"), "small");
    // Hidden entries are listed too, so a partly written file left under a dotted name would be
    // found.
    EXPECT_EQ(QDir(b.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList{"big"});
    for (const QString &message : failures(*w.manager))
        EXPECT_TRUE(message.contains("File too large")) << message.toStdString();
    EXPECT_EQ(QFileInfo(a.path() + "/fresh").size(), 3 * 1024 * 1024);
}

TEST(FolderSync, AReadOnlySideRefusesWritesAndLosesNothing)
{
    UnprivilegedScope scope;
    if (!scope.refusesPermissions())
        GTEST_SKIP() << "permissions cannot be refused here";
    const QString a = scope.path() + "/a";
    const QString b = scope.path() + "/b";
    writeFile(a, "/report.txt", "only copy");
    QDir().mkpath(b);
    // The folder can still be listed and entered but takes no new entries, so scans of b work
    // while copies into it fail.
    ASSERT_TRUE(QFile::setPermissions(b, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    FolderWorld w(a, b);
    ASSERT_TRUE(w.start());
    ASSERT_TRUE(waitFor([&] { return w.manager->failedFileTransfers().size() == 1; }));
    EXPECT_TRUE(failures(*w.manager).first().contains("Permission denied")) << failures(*w.manager).first().toStdString();
    EXPECT_TRUE(QDir(b).isEmpty());

    // The refused side's next look finds nothing to take for a deletion.
    w.manager->updateSyncProvider(w.secondary);
    // After the failed copy, a has the file and b does not, which looks just like a deletion in b.
    // Taking it for one would remove the only copy, so both sides are scanned again to give that
    // mistake its chance.
    w.manager->updateSyncProvider(w.primary);
    ASSERT_TRUE(waitFor([&] { return isSettled(*w.manager); }));
    // Past the next timed look, its events and the pass they would bring.
    ASSERT_TRUE(testwait::waitPast(FolderWorld::scanIntervalMs + FolderWorld::eventLatencyMs + FolderWorld::passMs));
    ASSERT_TRUE(waitFor([&] { return isSettled(*w.manager); }));
    EXPECT_EQ(readFile(a, "/report.txt"), "only copy");
}

TEST(FolderSync, AnUnreadableFileFailsClearlyAndTheRestTravels)
{
    UnprivilegedScope scope;
    if (!scope.refusesPermissions())
        GTEST_SKIP() << "permissions cannot be refused here";
    const QString a = scope.path() + "/a";
    const QString b = scope.path() + "/b";
    writeFile(a, "/secret", "hidden");
    writeFile(a, "/open", "visible");
    QDir().mkpath(b);
    // The scan still sees the file, as that needs access to the folder only; it is opening it for
    // reading that fails. The one failure must not hold up "/open".
    ASSERT_TRUE(QFile::setPermissions(a + "/secret", QFileDevice::WriteOwner));
    FolderWorld w(a, b);
    ASSERT_TRUE(w.start());
    ASSERT_TRUE(waitFor([&] { return readFile(b, "/open") == "visible" && w.manager->failedFileTransfers().size() == 1; }));
    EXPECT_TRUE(failures(*w.manager).first().contains("/secret")) << failures(*w.manager).first().toStdString();
    EXPECT_FALSE(exists(b, "/secret"));
    EXPECT_TRUE(exists(a, "/secret"));
}

// --- a fault the plain algorithm has, and what happens instead ---

TEST(FolderSync, AFolderThatCannotBeListedIsNotDeletedOnTheOtherSide)
{
    UnprivilegedScope scope;
    if (!scope.refusesPermissions())
        GTEST_SKIP() << "permissions cannot be refused here";
    const QString a = scope.path() + "/a";
    const QString b = scope.path() + "/b";
    writeFile(a, "/dir/kept", "1");
    writeFile(a, "/dir/inner/kept", "2");
    QDir().mkpath(b);
    FolderWorld w(a, b);
    ASSERT_TRUE(w.start());
    ASSERT_TRUE(waitFor([&] { return readFile(b, "/dir/inner/kept") == "2" && readFile(b, "/dir/kept") == "1"; }));

    // Without read and search permission the scan can't tell what "/dir" holds. If that passed for
    // an empty folder, the manager would delete both files in b.
    ASSERT_TRUE(QFile::setPermissions(a + "/dir", QFileDevice::WriteOwner));
    w.manager->updateSyncProvider(w.primary);
    ASSERT_TRUE(waitFor([&] { return isSettled(*w.manager); }));
    // The timer's looks at "/" and "/dir" and their events come and go.
    ASSERT_TRUE(testwait::waitPast(2 * FolderWorld::scanIntervalMs + FolderWorld::eventLatencyMs));
    ASSERT_TRUE(waitFor([&] { return isSettled(*w.manager); }));
    EXPECT_EQ(readFile(b, "/dir/kept"), "1");
    EXPECT_EQ(readFile(b, "/dir/inner/kept"), "2");
}

// The destination is edited just as a copy into it starts. The transfer has to notice and fail
// with DestinationChangedError, after which the two versions are a conflict for the policy to
// answer. With 0x11 both sides end with a's version and the edit goes to quarantine, with 0x12 it
// is the other way round, and with 0 each side keeps its own and nothing is quarantined.
TEST(FolderSync, AnEditSavedWhileACopyRunsIsNeverOverwritten)
{
    struct Case {
        qint32 answer;
        QByteArray a;
        QByteArray b;
        QByteArray quarantined; // what the quarantine folder keeps; empty: nothing
    };
    const QList<Case> cases = {
        {0x11, "version from a", "version from a", "the user's edit of b"},
        {0x12, "the user's edit of b", "the user's edit of b", "version from a"},
        {0, "version from a", "the user's edit of b", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.answer);
        QTemporaryDir a;
        QTemporaryDir b;
        QTemporaryDir q;
        writeFile(a.path(), "/doc.txt", "first");
        writeFile(b.path(), "/doc.txt", "first");
        FolderWorld w(a.path(), b.path());
        w.manager->setQuarantinePath(q.path());
        ErrorSink errors;
        w.manager->addErrorDelegate(&errors);
        ASSERT_TRUE(w.start());
        w.policy.conflictAnswer = c.answer;

        QObject observer;
        bool edited = false;
        NotificationCenter::defaultCenter().addObserver(
            &observer, QCSyncFileTransferStartedNotification, nullptr, [&](const Notification &n) {
                auto *transfer = qobject_cast<QCSyncFileTransfer *>(n.object);
                // The edit is made once only. A later copy into b, such as the one that carries
                // out the answer 0x11, would otherwise be disturbed again and never finish. The
                // check of the destination leaves out copies to a or into quarantine.
                if (!edited && transfer && transfer->destination() == w.secondary) {
                    edited = true;
                    writeFile(b.path(), "/doc.txt", "the user's edit of b");
                }
            });
        const QDateTime synced = QFileInfo(a.path() + "/doc.txt").lastModified();
        writeFile(a.path(), "/doc.txt", "version from a");
        // Sets the date 2 seconds past the synced one, so the change in a is noticed whatever the
        // time resolution.
        ASSERT_TRUE(setModificationTime(a.path() + "/doc.txt", synced.addSecs(2)));
        ASSERT_TRUE(waitFor([&] { return edited && !errors.errors.isEmpty(); }, 10000));
        // Collects contents rather than names, so the test doesn't depend on how files are named
        // in quarantine.
        const auto quarantined = [&] {
            QList<QByteArray> out;
            for (const QString &name : QDir(q.path()).entryList(QDir::Files))
                out << readFile(q.path(), "/" + name);
            return out;
        };
        ASSERT_TRUE(waitFor([&] {
            // An empty expectation means that the folder must hold no files, not that it holds an
            // empty one. All conditions are polled together, as the copies and the quarantine need
            // not finish in a set order.
            const bool quarantineHolds = c.quarantined.isEmpty() ? quarantined().isEmpty() : quarantined().contains(c.quarantined);
            return isSettled(*w.manager) && readFile(a.path(), "/doc.txt") == c.a && readFile(b.path(), "/doc.txt") == c.b
                   && quarantineHolds;
        }, 10000)) << readFile(a.path(), "/doc.txt").toStdString() << " | " << readFile(b.path(), "/doc.txt").toStdString();
        // Whatever the answer, the edit survives somewhere, and the failure was told.
        EXPECT_TRUE(readFile(b.path(), "/doc.txt") == "the user's edit of b" || quarantined().contains("the user's edit of b"));
        EXPECT_EQ(errors.errors.first().code(), QCSyncFileTransfer::DestinationChangedError);
        // Once the conflict has been answered, the failed transfer no longer counts as failed; the
        // error delegate is what still shows that it happened.
        EXPECT_TRUE(w.manager->failedFileTransfers().isEmpty());
        // The sink is declared after the world and so destroyed before the manager, which must not
        // be left with its address.
        w.manager->removeErrorDelegate(&errors);
    }
}

// Setting the path is enough to get a provider, without starting the manager. Its localPath() is
// compared with the cleaned form of the path.
TEST(FolderSync, AQuarantinePathGetsAFolderProvider)
{
    QTemporaryDir a;
    QTemporaryDir b;
    QTemporaryDir q;
    FolderWorld w(a.path(), b.path());
    w.manager->setQuarantinePath(q.path());
    auto *quarantine = qobject_cast<QCFolderSyncProvider *>(w.manager->quarantineProvider().data());
    ASSERT_TRUE(quarantine);
    EXPECT_EQ(quarantine->localPath(), QDir::cleanPath(q.path()));
}
