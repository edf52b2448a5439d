// Local revisions of a document: making them in dated folders (counted
// within one second), the saved list in the document's own property list,
// trimming to the limit, restoring, read-only copies, deleting; and the
// server's revision feed.
#include "FakeRequestService.h"
#include "RecordingSyncManager.h"
#if __has_include("docs-service/CMakeLists.txt")
#include "DataLayerServiceFixture.h"
#endif

#include "dataapi/GDataEntryDocRevision.h"
#include "dataapi/GDataEntryFileDoc.h"
#include "dataapi/GDataEntryPresentationDoc.h"
#include "datalayer/QGDataDocRevision.h"
#include "datalayer/QGDataEntryDocBaseProxy.h"
#include "datalayer/QGDataLayer.h"
#include "datalayer/QGEngineUsageCounters.h"
#include "foundation/QCLogger.h"
#include "platform/Clock.h"
#include "platform/NotificationCenter.h"
#include "platform/PropertyList.h"
#include "platform/Workspace.h"
#include "platform/tests/EventLoopWait.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// Runs document revisions through a QGDataEntryDocBaseProxy held by the shared data layer, with
// the account, clock, workspace, usage counters and sync manager under the test's control. A
// typical test registers a document, writes its local file and makes revisions. It then compares
// the revision objects in memory, the saved list and the folders on disk, which have to agree.
// clearRevisionsArray() drops the list in memory, so the next createdRevisions() reads the saved
// one. Background copies answer through a callback, so those tests wait before they check. The
// last fixture fetches a feed from a running document service.
const QString kRevisionsAccount = QStringLiteral("user@example.com");

// A file that cannot be opened reads as "<missing>", which differs from the empty result of an
// empty file. A comparison of contents therefore also tells whether the file is there.
QByteArray readRevisionFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// The folders on the way are made first, because QFile creates a file but no folder. ASSERT macros
// return from the function they stand in, so this one must return void, and a failure here is
// recorded without stopping the calling test.
void writeRevisionFile(const QString &path, const QByteArray &data)
{
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(data), data.size());
}

// Counts only what a restore counts; every other counter is left alone.
class CountingUsage : public QGEngineUsageCounters {
public:
    // Cleared by a test to see that a restore still works, but is not counted, while analytics are
    // not collected.
    bool collect = true;
    int restoredFromRevision = 0;
    bool shouldCollectPhoneHomeAnalytics() const override { return collect; }
    void loadPhoneHomeAnalyticsInfo() override {}
    void savePhoneHomeAnalyticsInfo() override {}
    void setLastLoginDate(const QDateTime &) override {}
    void incrementTotalItemsDownloaded() override {}
    void incrementTotalItemsUploaded() override {}
    void incrementNumberOfFilesAdded() override {}
    void incrementNumberOfRestoredItemsFromTrash() override {}
    void incrementNumberOfRestoredItemsFromRevision() override { ++restoredFromRevision; }
    void incrementNumberOfOpensThroughDashboard() override {}
    void incrementTotalSizeDownloaded(quint64) override {}
    void incrementTotalSizeUploaded(quint64) override {}
    QDateTime lastSyncDate() const override { return {}; }
    void setLastSyncDate(const QDateTime &) override {}
    bool shouldSendPhoneHomeAnalytics() const override { return false; }
    void sendPhoneHomeAnalytics() override {}
};

// The callbacks installed in SetUp() capture the fixture and read its members when they are
// called. A test can therefore change `account` or `now` halfway, and the next revision follows
// without a new callback.
class RevisionsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QGDataLayer::setAccountNameSource([this] { return account; });
        // The raw pointer stays here for looking at what was posted, while ownership passes to the
        // unique_ptr that the factory returns. The factory may therefore run only once in a test.
        manager = new RecordingSyncManager;
        QGDataLayer::setSyncManagerFactory([this] { return std::unique_ptr<QGEngineSyncManager>(manager); });
        QGDataLayer::setUsageCounters(&usage);
        // Nothing is launched: the handler notes "open" or "select" with the path and answers
        // true, so the caller takes the action as done.
        Workspace::setHandler([this](Workspace::Action action, const QString &path) {
            launched << QStringLiteral("%1 %2").arg(action == Workspace::Action::Open ? "open" : "select", path);
            return true;
        });
        // Each reading of the clock is a second later than the one before.
        Clock::setOverride([this] { return now.addSecs(ticks++); });
        // Keeps the announced objects in the order they arrive. They are bare pointers meant for
        // comparing, so a test holds the revision itself for as long as it needs it.
        NotificationCenter::defaultCenter().addObserver(&observer, QGDataEntryDocBaseProxyRevisionCreatedNotification, nullptr,
                                                        [this](const Notification &n) { created << n.object; });
    }

    static QGDataLayer &dataLayer() { return QGDataLayer::sharedDataLayer(); }

    // An uploaded file the user may edit, with a local copy holding `contents`.
    QGDocProxyPtr makeFileDocument(const QString &resourceID, const QByteArray &contents = "version 1", bool editable = true)
    {
        auto entry = GDataEntryFileDoc::documentEntry();
        entry->setResourceID(resourceID);
        entry->setTitleWithString(QStringLiteral("notes.txt"));
        // makeProxy() also takes this date as the synced one, and so it becomes the updatedDate()
        // of the revisions made from this document.
        entry->setUpdatedDate(QDateTime(QDate(2010, 3, 4), QTime(12, 0), Qt::UTC));
        entry->setLastModifiedBy(GDataPerson(QStringLiteral("Editor"), QStringLiteral("editor@example.com")));
        // The edit link is what makes the file editable. Without it canRestore() and restore()
        // answer false for an otherwise equal document.
        if (editable)
            entry->addLink(GDataLink(kGDataLinkRelEdit, QStringLiteral("application/atom+xml"), QStringLiteral("http://127.0.0.1:1/e")));
        return makeProxy(resourceID, entry, contents);
    }
    // Registers the entry as a document whose server version is already synced. The represented
    // entry has to be set before the synced date is taken from it and before localPath() is used
    // to write the file.
    QGDocProxyPtr makeProxy(const QString &resourceID, const GDataEntryDocBasePtr &entry, const QByteArray &contents)
    {
        QGDocProxyPtr proxy = QGDataEntryDocBaseProxy::create();
        proxy->setResourceID(resourceID);
        proxy->switchRepresentedObject(entry);
        dataLayer().addDocProxy(proxy);
        // makeRevisionByCurrentUser() makes nothing for a document without a synced date, so it is
        // set here for the caller.
        proxy->setSyncedUpdatedDate(entry->updatedDate());
        if (!contents.isNull())
            writeRevisionFile(proxy->localPath(), contents);
        return proxy;
    }
    static QString documentFolder(const QGDocProxyPtr &proxy) { return QFileInfo(proxy->localPath()).path(); }
    // The names run from year to second, so sorting them puts the oldest first, the reverse of
    // createdRevisions(). Within one second the bare name comes before _2; from ten on the text
    // order no longer follows the count, as _10 sorts before _2.
    static QStringList revisionFolders(const QGDocProxyPtr &proxy)
    {
        return QDir(documentFolder(proxy) + QStringLiteral("/Revisions")).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    }
    // Reads the property list from disk instead of asking the proxy, so it shows what was really
    // saved. A missing key gives an empty list, because an invalid QVariant converts to one.
    static QVariantList savedRevisions(const QGDocProxyPtr &proxy)
    {
        return PropertyList::readFile(proxy->individualPersistentPropertiesPath()).toMap().value(QStringLiteral("persistentRevisions")).toList();
    }
    // Makes the revisions one after another, oldest first, and does nothing for a count of zero. A
    // failure ends this helper but not the test, so callers check the resulting counts themselves.
    void makeRevisions(const QGDocProxyPtr &proxy, int count)
    {
        for (int i = 0; i < count; ++i)
            ASSERT_TRUE(proxy->makeRevisionByCurrentUser(false)) << "revision " << i;
    }

    QString account = kRevisionsAccount;
    RecordingSyncManager *manager = nullptr;
    CountingUsage usage;
    QStringList launched;
    QList<QObject *> created;
    QObject observer;
    // Local time, because the dated folders are named in local time: the expected
    // "2010-03-04T17-05-09" then holds in whatever time zone the test runs.
    QDateTime now = QDateTime(QDate(2010, 3, 4), QTime(17, 5, 9), Qt::LocalTime);
    // Raised after its use, so the first reading of the clock is `now` itself, 17:05:09, and the
    // second is 17:05:10.
    int ticks = 0;
};

TEST_F(RevisionsTest, ARevisionIsACopyInADatedFolderSavedNewestFirst)
{
    const QGDocProxyPtr proxy = makeFileDocument(QStringLiteral("file:a"));
    // The document's own list keeps keys it does not know.
    ASSERT_TRUE(PropertyList::writeFile(proxy->individualPersistentPropertiesPath(), QVariantMap{{QStringLiteral("other"), 42}}));

    const QGDataDocRevisionPtr first = proxy->makeRevisionByCurrentUser(false);
    ASSERT_TRUE(first);
    // The folder takes its name from the first clock reading, 17:05:09, with dashes in place of
    // the colons. The file inside keeps the document's own file name.
    EXPECT_EQ(first->relativePath(), QStringLiteral("Revisions/2010-03-04T17-05-09/notes.txt"));
    EXPECT_EQ(first->localPath(), documentFolder(proxy) + QStringLiteral("/Revisions/2010-03-04T17-05-09/notes.txt"));
    EXPECT_EQ(readRevisionFile(first->localPath()), "version 1");
    EXPECT_EQ(first->document(), proxy);
    // The revision carries the date of the synced version, 12:00 UTC, and not the moment of its
    // making, which names the folder.
    EXPECT_EQ(first->updatedDate(), proxy->syncedUpdatedDate());
    EXPECT_EQ(created, QList<QObject *>{first.data()});

    writeRevisionFile(proxy->localPath(), "version 2");
    const QGDataDocRevisionPtr second = proxy->makeRevisionByCurrentUser(false);
    ASSERT_TRUE(second);
    EXPECT_EQ(readRevisionFile(second->localPath()), "version 2");
    // The newest comes first in memory, and the saved list read below has the same order, so
    // `second` is element 0 in both.
    EXPECT_EQ(proxy->createdRevisions(), (QList<QGDataDocRevisionPtr>{second, first}));
    EXPECT_EQ(proxy->lastRevision(), second);
    EXPECT_EQ(proxy->createdRevisionsCount(), 2u);

    const QVariantMap file = PropertyList::readFile(proxy->individualPersistentPropertiesPath()).toMap();
    // Saving the list changes its own key in the file and leaves the rest: `other` is still 42
    // after two revisions were written.
    EXPECT_EQ(file.value(QStringLiteral("other")).toInt(), 42);
    const QVariantList saved = file.value(QStringLiteral("persistentRevisions")).toList();
    ASSERT_EQ(saved.size(), 2);
    const QVariantMap newest = saved.at(0).toMap();
    EXPECT_EQ(newest.value(QStringLiteral("relativePath")).toString(), second->relativePath());
    EXPECT_EQ(newest.value(QStringLiteral("name")).toString(), QStringLiteral("notes.txt"));
    EXPECT_EQ(newest.value(QStringLiteral("modifyingUserName")).toString(), QStringLiteral("Editor"));
    EXPECT_EQ(newest.value(QStringLiteral("modifyingUserEmail")).toString(), QStringLiteral("editor@example.com"));
    EXPECT_EQ(newest.value(QStringLiteral("updatedDate")).toDateTime(), proxy->syncedUpdatedDate());
}

TEST_F(RevisionsTest, ARevisionCopiedInTheBackgroundIsKeptBeforeTheCallerHearsOfIt)
{
    // Three MiB give the worker something to do while the test goes on, and the "end" behind them
    // shows in the comparison that the last bytes arrived too.
    const QGDocProxyPtr proxy = makeFileDocument(QStringLiteral("file:a"), QByteArray(3 * 1024 * 1024, 'x') + "end");
    bool told = false;
    QGDataDocRevisionPtr made;
    proxy->makeRevisionByCurrentUserInBackground(false, [&](const QGDataDocRevisionPtr &revision) {
        told = true;
        made = revision;
        // Listed, saved and announced by the time the caller hears of it.
        EXPECT_EQ(proxy->lastRevision(), revision);
        EXPECT_EQ(savedRevisions(proxy).size(), 1);
        EXPECT_EQ(created, QList<QObject *>{revision.data()});
    });
    // A null revision is an answer as well, so the wait looks at `told` and not at `made`. Only
    // after it can the result be judged.
    ASSERT_TRUE(testwait::waitFor([&] { return told; }, 20000));
    ASSERT_TRUE(made);
    EXPECT_EQ(readRevisionFile(made->localPath()), QByteArray(3 * 1024 * 1024, 'x') + "end");
    EXPECT_EQ(made->document(), proxy);

    // A document that goes while its copy is made keeps nothing; the caller still hears.
    QGDocProxyPtr gone = makeFileDocument(QStringLiteral("file:b"), "soon gone");
    // Read while the proxy is still there, since `gone` is empty by the time the folder is
    // checked.
    const QString folder = documentFolder(gone);
    told = false;
    // Empties the result of the first copy. Otherwise a callback that failed to hand over a null
    // revision would leave the old one standing.
    made.reset();
    gone->makeRevisionByCurrentUserInBackground(false, [&](const QGDataDocRevisionPtr &revision) {
        told = true;
        made = revision;
    });
    // The data layer and `gone` each keep the proxy alive, so both let go of it before the test
    // waits for the callback.
    dataLayer().removeDocProxyWithResourceID(QStringLiteral("file:b"));
    gone.reset();
    ASSERT_TRUE(testwait::waitFor([&] { return told; }, 20000));
    EXPECT_FALSE(made);
    EXPECT_TRUE(QDir(folder + QStringLiteral("/Revisions")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());

    // Without a local copy there is nothing to copy, and the caller hears so.
    const QGDocProxyPtr empty = makeFileDocument(QStringLiteral("file:c"), QByteArray());
    told = false;
    empty->makeRevisionByCurrentUserInBackground(false, [&](const QGDataDocRevisionPtr &revision) {
        told = true;
        made = revision;
    });
    ASSERT_TRUE(testwait::waitFor([&] { return told; }, 20000));
    EXPECT_FALSE(made);
    EXPECT_EQ(empty->createdRevisionsCount(), 0u);
}

TEST_F(RevisionsTest, WhoMadeTheRevision)
{
    const struct {
        const char *what;
        // True takes the signed-in account as the author, false the person named in the entry.
        bool byCurrentUser;
        QString account;
        QString name;
        QString email;
    } cases[] = {
        {"the signed-in user by the name part of the address", true, kRevisionsAccount, "user", kRevisionsAccount},
        {"an account name that is no address is taken whole", true, "plainname", "plainname", "plainname"},
        {"the entry's last modifier", false, kRevisionsAccount, "Editor", "editor@example.com"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The account source reads this member at each call, so the case takes effect without
        // installing the source again.
        account = c.account;
        const QGDocProxyPtr proxy = makeFileDocument(QStringLiteral("file:w"));
        const QGDataDocRevisionPtr revision = proxy->makeRevisionByCurrentUser(c.byCurrentUser);
        ASSERT_TRUE(revision);
        // An address gives the part before the "@" as the name and stays whole as the email.
        // "plainname" has no "@", so it serves as both.
        EXPECT_EQ(revision->modifyingUser(), GDataPerson(c.name, c.email));
    }
}

TEST_F(RevisionsTest, TrimmingDropsTheOldestOnePerNewRevision)
{
    const struct {
        const char *what;
        qint64 limit;
        int made;
        qint64 laterLimit;
        int madeLater;
        // Ten is the limit in the first case, so 11 made leave 11 - 1 = 10. A limit of 0 drops
        // nothing and leaves 11. In the third case 10 are made under a limit of 10 and 2 more
        // under a limit of 5. Each of those two drops one, so 10 + 2 - 2 = 10 remain and not 5.
        int kept;
    } cases[] = {
        {"the eleventh of ten drops the oldest", 10, 11, 10, 0, 10},
        {"no limit keeps all", 0, 11, 0, 0, 11},
        {"a lowered limit is reached one revision at a time", 10, 10, 5, 2, 10},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        QGDataLayer::setLocalRevisionsCountLimit(c.limit);
        const QGDocProxyPtr proxy = makeFileDocument(QStringLiteral("file:t"));
        // The cases share one resource ID and so one folder. The list in memory goes here and the
        // folders go next; entries still in the saved list then point at missing files and are
        // left out when it is read.
        proxy->clearRevisionsArray();
        QDir(documentFolder(proxy) + QStringLiteral("/Revisions")).removeRecursively();
        makeRevisions(proxy, 1);
        // Kept as a path and not as a revision, because the last check asks whether the file is
        // still on disk.
        const QString first = proxy->lastRevision()->localPath();
        makeRevisions(proxy, c.made - 1);
        QGDataLayer::setLocalRevisionsCountLimit(c.laterLimit);
        makeRevisions(proxy, c.madeLater);
        EXPECT_EQ(int(proxy->createdRevisionsCount()), c.kept);
        EXPECT_EQ(revisionFolders(proxy).size(), c.kept);
        EXPECT_EQ(savedRevisions(proxy).size(), c.kept);
        // The newest survive: the folders on disk are exactly those listed.
        QStringList listed;
        // section('/', 1, 1) takes the middle part of "Revisions/<folder>/notes.txt". Prepending
        // turns newest first into oldest first, the order in which revisionFolders() lists the
        // names.
        for (const QGDataDocRevisionPtr &revision : proxy->createdRevisions())
            listed.prepend(revision->relativePath().section(QLatin1Char('/'), 1, 1));
        EXPECT_EQ(listed, revisionFolders(proxy));
        // The very first file survives only if nothing was dropped: 11 <= 11 holds without a
        // limit, while 11 <= 10 and 12 <= 10 fail in the other two cases.
        EXPECT_EQ(QFileInfo::exists(first), c.made + c.madeLater <= c.kept);
    }
}

TEST_F(RevisionsTest, RevisionsWithinOneSecondEachKeepAFolderOfTheirOwn)
{
    // Room for just the three made in the loop, so that the fourth is the first to push one out.
    QGDataLayer::setLocalRevisionsCountLimit(3);
    const QGDocProxyPtr proxy = makeFileDocument(QStringLiteral("file:s"));
    // The clock stands still: every revision below is made within one second.
    Clock::setOverride([this] { return now; });
    // Something other than a revision folder has the first counted name already.
    writeRevisionFile(documentFolder(proxy) + QStringLiteral("/Revisions/2010-03-04T17-05-09_3"), "not a folder");

    QList<QGDataDocRevisionPtr> made;
    for (int version = 1; version <= 3; ++version) {
        writeRevisionFile(proxy->localPath(), "version " + QByteArray::number(version));
        const QGDataDocRevisionPtr revision = proxy->makeRevisionByCurrentUser(false);
        ASSERT_TRUE(revision) << "version " << version;
        made.prepend(revision);
    }
    // The three versions get the bare name, _2 and _4. Counting starts at 2, and _3 is passed over
    // because a plain file has that name. `made` is newest first, so version 1 stands at index 2.
    EXPECT_EQ(made.at(2)->relativePath(), QStringLiteral("Revisions/2010-03-04T17-05-09/notes.txt"));
    EXPECT_EQ(made.at(1)->relativePath(), QStringLiteral("Revisions/2010-03-04T17-05-09_2/notes.txt"));
    EXPECT_EQ(made.at(0)->relativePath(), QStringLiteral("Revisions/2010-03-04T17-05-09_4/notes.txt"));
    EXPECT_EQ(readRevisionFile(documentFolder(proxy) + QStringLiteral("/Revisions/2010-03-04T17-05-09_3")), "not a folder");
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(readRevisionFile(made.at(i)->localPath()), "version " + QByteArray::number(3 - i)) << i;
    EXPECT_EQ(proxy->createdRevisions(), made);
    // Announcements come in the order of making, oldest first, which is the reverse of `made`.
    EXPECT_EQ(created, (QList<QObject *>{made.at(2).data(), made.at(1).data(), made.at(0).data()}));

    // The saved list reads back in the same order, every revision at its own file.
    proxy->clearRevisions();
    // The revisions were cut from their document by the call before. Dropping the list as well
    // makes the next createdRevisions() build it anew from the saved one.
    proxy->clearRevisionsArray();
    const QList<QGDataDocRevisionPtr> read = proxy->createdRevisions();
    ASSERT_EQ(read.size(), 3);
    for (int i = 0; i < 3; ++i) {
        // Reading back gives new objects, so paths and contents are compared here and not
        // pointers.
        EXPECT_EQ(read.at(i)->relativePath(), made.at(i)->relativePath()) << i;
        EXPECT_EQ(readRevisionFile(read.at(i)->localPath()), "version " + QByteArray::number(3 - i)) << i;
    }

    // Past the limit the oldest goes, and the new one still takes no folder that is there.
    writeRevisionFile(proxy->localPath(), "version 4");
    const QGDataDocRevisionPtr fourth = proxy->makeRevisionByCurrentUser(false);
    ASSERT_TRUE(fourth);
    // The new folder is _5 although the bare one of version 1 goes in the same call, so the name
    // that becomes free is not taken up again here.
    EXPECT_EQ(fourth->relativePath(), QStringLiteral("Revisions/2010-03-04T17-05-09_5/notes.txt"));
    EXPECT_EQ(proxy->createdRevisionsCount(), 3u);
    // With version 1 dropped, the list is 4, 3, 2, and its last element is the one made as
    // `made.at(1)`.
    EXPECT_EQ(proxy->createdRevisions().constLast()->relativePath(), made.at(1)->relativePath());
    EXPECT_EQ(revisionFolders(proxy), QStringList({QStringLiteral("2010-03-04T17-05-09_2"), QStringLiteral("2010-03-04T17-05-09_4"),
                                                   QStringLiteral("2010-03-04T17-05-09_5")}));

    // Deleting one takes its folder alone.
    ASSERT_TRUE(proxy->createdRevisions().at(1)->deleteRevision());
    // Index 1 of the versions 4, 3, 2 is version 3, which lies in _4. The folders _2 and _5 carry
    // the same date and second, so the deletion has to go by the whole folder name and not by the
    // date.
    EXPECT_EQ(revisionFolders(proxy), QStringList({QStringLiteral("2010-03-04T17-05-09_2"), QStringLiteral("2010-03-04T17-05-09_5")}));
    EXPECT_EQ(readRevisionFile(proxy->lastRevision()->localPath()), "version 4");
    EXPECT_EQ(readRevisionFile(proxy->createdRevisions().at(1)->localPath()), "version 2");
}

TEST_F(RevisionsTest, RevisionsBegunTogetherAreAllKeptInTheOrderBegun)
{
    const QGDocProxyPtr proxy = makeFileDocument(QStringLiteral("file:g"), QByteArray(2 * 1024 * 1024, 'y'));
    ASSERT_TRUE(proxy->makeRevisionByCurrentUser(false));
    const QGDataDocRevisionPtr earlier = proxy->lastRevision();
    // Moves the clock one minute on and stops it there. The three revisions below share 17:06:09
    // and differ by their count, while the earlier one keeps 17:05:09.
    Clock::setOverride([this] { return now.addSecs(60); });

    // Two copies under way on workers at once, and a third made here and
    // kept before either of them is heard of: the last begun is the newest.
    QList<QGDataDocRevisionPtr> told;
    // Both callbacks append to `told` in whatever order they are heard. The order is therefore
    // checked on the document's list and not on this one.
    for (int i = 0; i < 2; ++i)
        proxy->makeRevisionByCurrentUserInBackground(false, [&](const QGDataDocRevisionPtr &revision) { told.append(revision); });
    const QGDataDocRevisionPtr here = proxy->makeRevisionByCurrentUser(false);
    ASSERT_TRUE(here);
    ASSERT_TRUE(testwait::waitFor([&] { return told.size() == 2; }, 20000));
    // Two answers do not yet mean two revisions, since a copy that fails answers with null.
    ASSERT_TRUE(told.at(0) && told.at(1));

    const QList<QGDataDocRevisionPtr> listed = proxy->createdRevisions();
    QStringList paths;
    for (const QGDataDocRevisionPtr &revision : listed) {
        paths << revision->relativePath();
        EXPECT_EQ(readRevisionFile(revision->localPath()), QByteArray(2 * 1024 * 1024, 'y'));
    }
    // The order is that of beginning, newest first. The background copies took the bare name and
    // _2, and `here` took _3. It is listed above them although it was kept before they were heard
    // of; ordering by completion would put it below them.
    EXPECT_EQ(paths, QStringList({QStringLiteral("Revisions/2010-03-04T17-06-09_3/notes.txt"), QStringLiteral("Revisions/2010-03-04T17-06-09_2/notes.txt"),
                                  QStringLiteral("Revisions/2010-03-04T17-06-09/notes.txt"), earlier->relativePath()}));
    EXPECT_EQ(listed.at(0), here);
    EXPECT_EQ(listed.constLast(), earlier);
    ASSERT_EQ(savedRevisions(proxy).size(), 4);
    // The saved list has the same order as the one in memory: index 1 is the folder ending in _2
    // in both.
    EXPECT_EQ(savedRevisions(proxy).at(1).toMap().value(QStringLiteral("relativePath")).toString(), paths.at(1));
}

TEST_F(RevisionsTest, OlderDatedFoldersAreListedAndOpenedBesideCountedOnes)
{
    const QGDocProxyPtr proxy = makeFileDocument(QStringLiteral("file:l"), "current");
    // A library as earlier versions left it: one folder per second, and a
    // saved revision that has no path of its own but its date.
    const QDateTime older = QDateTime(QDate(2010, 3, 1), QTime(10, 0, 0), Qt::LocalTime);
    writeRevisionFile(documentFolder(proxy) + QStringLiteral("/Revisions/2010-03-04T17-05-09/notes.txt"), "kept at 17:05:09");
    writeRevisionFile(documentFolder(proxy) + QStringLiteral("/Revisions/2010-03-01T10-00-00/notes.txt"), "kept on the first");
    const QDateTime version = proxy->syncedUpdatedDate();
    // The first entry has its path. The second has only a createdDate, which leads to the folder
    // 2010-03-01T10-00-00. The createdDate of the third leads to 2010-03-04T17-05-09, where the
    // first one's file lies.
    const QVariantList saved{
        QVariantMap{{QStringLiteral("name"), QStringLiteral("notes.txt")},
                    {QStringLiteral("updatedDate"), version},
                    {QStringLiteral("createdDate"), now},
                    {QStringLiteral("relativePath"), QStringLiteral("Revisions/2010-03-04T17-05-09/notes.txt")}},
        QVariantMap{{QStringLiteral("name"), QStringLiteral("notes.txt")},
                    {QStringLiteral("updatedDate"), version.addDays(-3)},
                    {QStringLiteral("createdDate"), older}},
        // Found by its date alone at a file listed already: left out, so
        // that deleting it cannot take the other one's file.
        QVariantMap{{QStringLiteral("name"), QStringLiteral("notes.txt")},
                    {QStringLiteral("updatedDate"), version.addDays(-4)},
                    {QStringLiteral("createdDate"), now}},
    };
    ASSERT_TRUE(PropertyList::writeFile(proxy->individualPersistentPropertiesPath(),
                                        QVariantMap{{QStringLiteral("persistentRevisions"), saved}}));

    // A new revision within the very second of the older folder counts past it.
    Clock::setOverride([this] { return now; });
    const QGDataDocRevisionPtr fresh = proxy->makeRevisionByCurrentUser(false);
    ASSERT_TRUE(fresh);
    EXPECT_EQ(fresh->relativePath(), QStringLiteral("Revisions/2010-03-04T17-05-09_2/notes.txt"));
    EXPECT_EQ(readRevisionFile(fresh->localPath()), "current");

    proxy->clearRevisions();
    proxy->clearRevisionsArray();
    const QList<QGDataDocRevisionPtr> listed = proxy->createdRevisions();
    // The fresh revision and the three saved ones would make 4. The one that leads to a file
    // already listed is left out, so 3 remain.
    ASSERT_EQ(listed.size(), 3);
    EXPECT_EQ(listed.at(0)->relativePath(), fresh->relativePath());
    EXPECT_EQ(listed.at(1)->relativePath(), QStringLiteral("Revisions/2010-03-04T17-05-09/notes.txt"));
    EXPECT_EQ(listed.at(2)->relativePath(), QStringLiteral("Revisions/2010-03-01T10-00-00/notes.txt"));
    // The date has to come back unchanged, because for an entry without a path it is what leads to
    // the folder.
    EXPECT_EQ(listed.at(2)->createdDate(), older);
    EXPECT_EQ(readRevisionFile(listed.at(1)->localPath()), "kept at 17:05:09");
    EXPECT_EQ(readRevisionFile(listed.at(2)->localPath()), "kept on the first");

    // The older revisions open as they always did.
    ASSERT_TRUE(listed.at(2)->openReadOnly());
    // The read-only copy lies in the temporary folder under the resource ID and then the
    // revision's own relative path. Copies of other documents or other revisions therefore get
    // other places.
    const QString copy = dataLayer().temporaryFolder() + QStringLiteral("/file:l/Revisions/2010-03-01T10-00-00/notes.txt");
    EXPECT_EQ(launched, QStringList({"open " + copy}));
    EXPECT_EQ(readRevisionFile(copy), "kept on the first");
    ASSERT_TRUE(listed.at(1)->deleteRevision());
    // The bare folder of that second is deleted while _2, made within the same second, stays.
    EXPECT_EQ(revisionFolders(proxy), QStringList({QStringLiteral("2010-03-01T10-00-00"), QStringLiteral("2010-03-04T17-05-09_2")}));
    ASSERT_EQ(savedRevisions(proxy).size(), 2);
    // This entry was written above without a path. A later save has stored the one found from its
    // date, so it no longer depends on the date alone.
    EXPECT_EQ(savedRevisions(proxy).at(1).toMap().value(QStringLiteral("relativePath")).toString(),
              QStringLiteral("Revisions/2010-03-01T10-00-00/notes.txt"));
}

TEST_F(RevisionsTest, NoRevisionWithoutItsFile)
{
    // The log goes to a fresh folder of this test, so the messages looked for below are not taken
    // from a log that was there before.
    QTemporaryDir logs;
    QCLogger::sharedLogger().setLogFilePath(logs.filePath(QStringLiteral("revisions.log")));
    const QGDocProxyPtr proxy = makeFileDocument(QStringLiteral("file:n"));
    const QGDataDocRevisionPtr first = proxy->makeRevisionByCurrentUser(false);
    ASSERT_TRUE(first);
    const QVariantList savedBefore = savedRevisions(proxy);
    const QStringList foldersBefore = revisionFolders(proxy);
    // Takes out the announcement of `first`, so that the last check sees only what the failing
    // attempts announce.
    created.clear();

    // Without a synced date there is no version to name.
    proxy->setSyncedUpdatedDate(QDateTime());
    EXPECT_FALSE(proxy->makeRevisionByCurrentUser(false));
    // Put back before the next attempt. Otherwise that one would fail for want of a date and never
    // reach the copying.
    proxy->setSyncedUpdatedDate(proxy->representedObject()->updatedDate());

    // A copy that fails says which file and why, and leaves no folder behind.
    const QByteArray local = readRevisionFile(proxy->localPath());
    // The proxy still has its date and path, but the file behind the path is gone, so it is the
    // copy itself that fails.
    ASSERT_TRUE(QFile::rename(proxy->localPath(), proxy->localPath() + QStringLiteral(".away")));
    EXPECT_FALSE(proxy->makeRevisionByCurrentUser(false));
    EXPECT_TRUE(QCLogger::sharedLogger().logContents().contains(QStringLiteral("Cannot copy %1 to ").arg(proxy->localPath())));
    EXPECT_EQ(revisionFolders(proxy), foldersBefore);
    ASSERT_TRUE(QFile::rename(proxy->localPath() + QStringLiteral(".away"), proxy->localPath()));

    // No folder for revisions can be made: said so, and the document's file stays as it was.
    ASSERT_TRUE(QDir(documentFolder(proxy) + QStringLiteral("/Revisions")).removeRecursively());
    // A plain file takes the name of the folder, so neither it nor a dated folder below it can be
    // made.
    writeRevisionFile(documentFolder(proxy) + QStringLiteral("/Revisions"), "in the way");
    EXPECT_FALSE(proxy->makeRevisionByCurrentUser(false));
    EXPECT_TRUE(QCLogger::sharedLogger().logContents().contains(QStringLiteral("Cannot make a revision of %1").arg(proxy->localPath())));
    EXPECT_EQ(readRevisionFile(proxy->localPath()), local);
    EXPECT_EQ(readRevisionFile(documentFolder(proxy) + QStringLiteral("/Revisions")), "in the way");

    // `first` is still listed although its file went with the folder above. The list in memory is
    // not compared with the disk; missing files are left out when the saved list is read.
    EXPECT_EQ(proxy->createdRevisions(), QList<QGDataDocRevisionPtr>{first});
    EXPECT_EQ(savedRevisions(proxy), savedBefore);
    EXPECT_TRUE(created.isEmpty());
}

TEST_F(RevisionsTest, TheListIsReadBackLeavingOutWhatIsGoneOrMisplaced)
{
    const QGDocProxyPtr proxy = makeFileDocument(QStringLiteral("file:r"));
    makeRevisions(proxy, 3);
    const QList<QGDataDocRevisionPtr> made = proxy->createdRevisions();
    QVariantList saved = savedRevisions(proxy);
    // A file gone by hand, and a saved path leading out of the revisions.
    ASSERT_TRUE(QFile::remove(made.at(1)->localPath()));
    QVariantMap escaping = saved.at(2).toMap();
    // From the document's folder this path climbs two levels and goes down into another document.
    // Were it taken, opening or deleting this revision would reach that document's file.
    escaping.insert(QStringLiteral("relativePath"), QStringLiteral("../../file:a/notes.txt"));
    saved[2] = escaping;
    // An entry that is a string and no dictionary has to be passed over without spoiling the rest
    // of the list.
    saved.append(QStringLiteral("not a revision"));
    QVariantMap file = PropertyList::readFile(proxy->individualPersistentPropertiesPath()).toMap();
    file.insert(QStringLiteral("persistentRevisions"), saved);
    ASSERT_TRUE(PropertyList::writeFile(proxy->individualPersistentPropertiesPath(), file));

    proxy->clearRevisions();
    // Revisions still held from before lose their document here. Those read back below are new
    // objects that are linked to it again.
    EXPECT_FALSE(made.at(0)->document());
    proxy->clearRevisionsArray();
    const QList<QGDataDocRevisionPtr> read = proxy->createdRevisions();
    // Of the four saved entries the newest and the oldest remain. The middle one has no file, and
    // the last is not a revision at all.
    ASSERT_EQ(read.size(), 2);
    EXPECT_EQ(read.at(0)->relativePath(), made.at(0)->relativePath());
    EXPECT_EQ(read.at(0)->document(), proxy);
    // The misplaced path is not taken: the revision is found where its date puts it.
    EXPECT_EQ(read.at(1)->relativePath(), made.at(2)->relativePath());
    EXPECT_EQ(read.at(1)->modifyingUser(), made.at(2)->modifyingUser());
}

TEST_F(RevisionsTest, SavedFormRoundTrips)
{
    // The folder in this path says 04-04-05 while the created date is 03:04:05 UTC. The saved path
    // is carried through as given and not worked out again from the date.
    const QVariantMap full{{QStringLiteral("name"), QStringLiteral("a.txt")},
                           {QStringLiteral("updatedDate"), QDateTime(QDate(2011, 1, 2), QTime(3, 4, 5), Qt::UTC)},
                           {QStringLiteral("createdDate"), QDateTime(QDate(2011, 1, 3), QTime(3, 4, 5), Qt::UTC)},
                           {QStringLiteral("relativePath"), QStringLiteral("Revisions/2011-01-03T04-04-05/a.txt")},
                           {QStringLiteral("modifyingUserName"), QStringLiteral("Ann")},
                           {QStringLiteral("modifyingUserEmail"), QStringLiteral("ann@example.com")}};
    EXPECT_EQ(QGDataDocRevision::docRevisionWithPersistentProperties(full)->persistentProperties(), full);

    // Missing values stay missing; without a name or version there is no path.
    const QVariantMap bare{{QStringLiteral("createdDate"), full.value(QStringLiteral("createdDate"))}};
    const QGDataDocRevisionPtr revision = QGDataDocRevision::docRevisionWithPersistentProperties(bare);
    EXPECT_EQ(revision->persistentProperties(), bare);
    // The created date alone could name a folder but not the file in it, so the path stays empty.
    // localPath() has nothing to build on then and is empty too.
    EXPECT_TRUE(revision->relativePath().isEmpty());
    EXPECT_TRUE(revision->localPath().isEmpty());
    EXPECT_TRUE(revision->modifyingUser().isEmpty());
}

TEST_F(RevisionsTest, WhetherARevisionIsDue)
{
    const QDateTime version = QDateTime(QDate(2010, 3, 4), QTime(12, 0), Qt::UTC);
    const struct {
        const char *what;
        bool local;
        bool withRevision;
        // The date of the server's version as the entry gives it, to be held against the date that
        // the newest revision carries.
        QDateTime entryUpdated;
        bool compareDates;
        bool expected;
    } cases[] = {
        {"no local copy", false, false, version, false, false},
        {"dates not compared, same version kept already", true, true, version, false, true},
        {"no revision yet", true, false, version, true, true},
        {"the kept version is older", true, true, version.addSecs(60), true, true},
        {"the kept version is the current one", true, true, version, true, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const QGDocProxyPtr proxy = makeFileDocument(QStringLiteral("file:d"));
        // The cases share one document, so what an earlier case kept is dropped from memory here
        // and from disk in the next step. A revision left over would decide the case "no revision
        // yet".
        proxy->clearRevisionsArray();
        QDir(documentFolder(proxy) + QStringLiteral("/Revisions")).removeRecursively();
        if (c.withRevision) {
            ASSERT_TRUE(proxy->makeRevisionByCurrentUser(false));
        }
        // Set after the revision is made, so the revision keeps 12:00 while the entry may move on.
        proxy->representedObject()->setUpdatedDate(c.entryUpdated);
        if (!c.local) {
            QFile::remove(proxy->localPath());
        }
        // With dates compared, a kept 12:00 against an entry of 12:01 is due, and 12:00 against
        // 12:00 is not. Without comparing, the same version is due again, but only a document with
        // a local copy gets that far.
        EXPECT_EQ(proxy->shouldCreateRevision(c.compareDates), c.expected);
    }
}

TEST_F(RevisionsTest, OnlyAnEditableUploadedFileCanBeRestored)
{
    const GDataEntryDocBasePtr native = makeDocument(QStringLiteral("document:g"));
    auto presentation = GDataEntryPresentationDoc::documentEntry();
    presentation->setResourceID(QStringLiteral("presentation:p"));
    presentation->setTitleWithString(QStringLiteral("Slides"));
    presentation->setUpdatedDate(QDateTime(QDate(2010, 3, 4), QTime(12, 0), Qt::UTC));
    // The presentation has an edit link like the editable file, so its refusal rests on its kind
    // and not on the user's rights.
    presentation->addLink(GDataLink(kGDataLinkRelEdit, QStringLiteral("application/atom+xml"), QStringLiteral("http://127.0.0.1:1/p")));
    // makeProxy() takes this as the synced date, which the document needs before a revision of it
    // can be made.
    native->setUpdatedDate(presentation->updatedDate());
    const struct {
        const char *what;
        QGDocProxyPtr proxy;
        bool restorable;
    } cases[] = {
        {"an editable uploaded file", makeFileDocument(QStringLiteral("file:e")), true},
        {"an uploaded file the user may not edit", makeFileDocument(QStringLiteral("file:v"), "version 1", false), false},
        {"a text document", makeProxy(QStringLiteral("document:g"), native, "native"), false},
        {"a presentation", makeProxy(QStringLiteral("presentation:p"), presentation, "slides"), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArray before = readRevisionFile(c.proxy->localPath());
        const QGDataDocRevisionPtr revision = c.proxy->makeRevisionByCurrentUser(false);
        ASSERT_TRUE(revision);
        // Changed after the revision was made, so that the file shows whether the restore wrote
        // it.
        writeRevisionFile(c.proxy->localPath(), "changed");
        EXPECT_EQ(revision->canRestore(), c.restorable);
        QCError error;
        EXPECT_EQ(revision->restore(&error), c.restorable);
        // A refusal is not an error: restore() answers false and leaves `error` empty. A caller
        // therefore has to look at the returned value and not just at the error.
        EXPECT_FALSE(error);
        EXPECT_EQ(readRevisionFile(c.proxy->localPath()), c.restorable ? before : QByteArray("changed"));
    }
    // One of the four cases restores, and the three refusals add nothing to the count.
    EXPECT_EQ(usage.restoredFromRevision, 1);
}

TEST_F(RevisionsTest, RestoringPutsTheCopyBackWithANewDateAndCountsIt)
{
    const QGDocProxyPtr proxy = makeFileDocument(QStringLiteral("file:b"), "kept");
    const QGDataDocRevisionPtr revision = proxy->makeRevisionByCurrentUser(false);
    ASSERT_TRUE(revision);
    writeRevisionFile(proxy->localPath(), "edited later");
    {
        // setFileTime() needs an open file, and the inner block closes it again before the
        // restore. A restore that left the date of 2001 in place would miss the limit of 60
        // seconds checked below.
        QFile file(proxy->localPath());
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(QDateTime(QDate(2001, 1, 1), QTime(0, 0)), QFileDevice::FileModificationTime));
    }
    // Switches off the counting but not the restoring: the file comes back while the counter stays
    // at 0. After switching it on, the second restore brings it to 1.
    usage.collect = false;
    ASSERT_TRUE(revision->restore());
    EXPECT_EQ(readRevisionFile(proxy->localPath()), "kept");
    EXPECT_LE(std::abs(QFileInfo(proxy->localPath()).lastModified().secsTo(QDateTime::currentDateTime())), 60);
    EXPECT_EQ(usage.restoredFromRevision, 0) << "not collected";
    usage.collect = true;
    ASSERT_TRUE(revision->restore());
    EXPECT_EQ(usage.restoredFromRevision, 1);

    // A revision whose file is gone reports it and leaves the local copy alone.
    writeRevisionFile(proxy->localPath(), "edited again");
    ASSERT_TRUE(QFile::remove(revision->localPath()));
    QCError error;
    EXPECT_FALSE(revision->restore(&error));
    EXPECT_TRUE(error);
    EXPECT_EQ(readRevisionFile(proxy->localPath()), "edited again");
    EXPECT_EQ(usage.restoredFromRevision, 1);
    // Hidden files are listed as well, so a partial copy left behind by the failed restore would
    // show here. The Revisions folder does not appear because only files are asked for.
    EXPECT_EQ(QDir(documentFolder(proxy)).entryList(QDir::Files | QDir::Hidden), QStringList({QStringLiteral(".cordwyn"), QStringLiteral("notes.txt")}));
}

TEST_F(RevisionsTest, AReadOnlyCopyReplacesTheEarlierOne)
{
    const QGDocProxyPtr proxy = makeFileDocument(QStringLiteral("file:o"), "first");
    const QGDataDocRevisionPtr revision = proxy->makeRevisionByCurrentUser(false);
    ASSERT_TRUE(revision);
    // The path is put together here by hand, which fixes where openReadOnly() has to place its
    // copy.
    const QString copy = dataLayer().temporaryFolder() + QStringLiteral("/file:o/") + revision->relativePath();

    ASSERT_TRUE(revision->openReadOnly());
    EXPECT_EQ(readRevisionFile(copy), "first");
    // The word `struct` is needed, because in C++ the plain name `stat` means the function called
    // below.
    struct stat status;
    ASSERT_EQ(::stat(QFile::encodeName(copy).constData(), &status), 0);
    // The mask leaves the permission bits without the file type. 0444 lets everyone read and no
    // one write.
    EXPECT_EQ(status.st_mode & 07777, 0444u);

    writeRevisionFile(revision->localPath(), "second");
    QCError error;
    // The copy from the first opening has mode 0444, and opening such a file for writing normally
    // fails. The new copy therefore has to replace the old file and cannot simply be written into
    // it.
    ASSERT_TRUE(revision->openReadOnly(&error)) << error.localizedDescription().toStdString();
    EXPECT_EQ(readRevisionFile(copy), "second");
    EXPECT_EQ(launched, QStringList({"open " + copy, "open " + copy}));

    // The first failing step is handed back.
    ASSERT_TRUE(QFile::remove(revision->localPath()));
    EXPECT_FALSE(revision->openReadOnly(&error));
    EXPECT_TRUE(error);
    // The failure comes before anything is handed to the workspace, so the two openings from
    // before remain the only ones.
    EXPECT_EQ(launched.size(), 2);
}

TEST_F(RevisionsTest, OpeningShowingAndDeleting)
{
    const QGDocProxyPtr proxy = makeFileDocument(QStringLiteral("file:x"));
    makeRevisions(proxy, 2);
    const QGDataDocRevisionPtr newest = proxy->lastRevision();
    const QGDataDocRevisionPtr oldest = proxy->createdRevisions().constLast();

    EXPECT_TRUE(newest->openLocally());
    EXPECT_TRUE(newest->showInFinder());
    // openLocally() and showInFinder() both use the revision's own file and make no copy, unlike
    // openReadOnly().
    EXPECT_EQ(launched, QStringList({"open " + newest->localPath(), "select " + newest->localPath()}));

    // Worked out before the deletion, because afterwards the revision has no document and so no
    // path to ask for.
    const QString folder = QFileInfo(oldest->localPath()).path();
    ASSERT_TRUE(oldest->deleteRevision());
    EXPECT_FALSE(QFileInfo::exists(folder));
    // Deleting removes the folder, cuts the link to the document and saves the shortened list. The
    // object still held here outlives all this, so its later calls have to cope without a
    // document.
    EXPECT_FALSE(oldest->document());
    EXPECT_EQ(proxy->createdRevisions(), QList<QGDataDocRevisionPtr>{newest});
    ASSERT_EQ(savedRevisions(proxy).size(), 1);
    EXPECT_EQ(savedRevisions(proxy).at(0).toMap().value(QStringLiteral("relativePath")).toString(), newest->relativePath());
    // Without its document a revision has no file to open or delete.
    EXPECT_FALSE(oldest->openLocally());
    EXPECT_FALSE(oldest->deleteRevision());
}

// A sign-out that keeps the cache leaves revisions with their documents; one
// that removes it takes the files away, and no revision still held anywhere
// may lead back to its old document.
TEST_F(RevisionsTest, SigningOutRemovingTheCacheUnlinksEveryRevision)
{
    // Each round has a resource ID of its own, so the second does not come upon the revisions that
    // the first one kept.
    for (const bool removeCache : {false, true}) {
        SCOPED_TRACE(removeCache ? "removing the cache" : "keeping the cache");
        const QGDocProxyPtr proxy = makeFileDocument(removeCache ? QStringLiteral("file:gone") : QStringLiteral("file:kept"));
        makeRevisions(proxy, 2);
        // These references and `proxy` outlive the sign-out, which is what lets the loop below see
        // whether the links were cut.
        const QList<QGDataDocRevisionPtr> made = proxy->createdRevisions();
        ASSERT_EQ(made.size(), 2);

        dataLayer().clearDocListRemovingCache(removeCache);

        for (const QGDataDocRevisionPtr &revision : made) {
            if (removeCache) {
                EXPECT_FALSE(revision->document());
                // The whole folder of the document is gone, and the revisions below it with it.
                EXPECT_FALSE(QFileInfo::exists(QFileInfo(proxy->localPath()).path()));
                EXPECT_FALSE(revision->openLocally());
            } else {
                EXPECT_EQ(revision->document(), proxy);
                EXPECT_TRUE(QFileInfo::exists(revision->localPath()));
            }
        }
    }
}

TEST_F(RevisionsTest, ADamagedListIsKeptAsideNotOverwritten)
{
    const QGDocProxyPtr proxy = makeFileDocument(QStringLiteral("file:z"));
    // The text breaks off inside the dictionary, so it cannot be read as a property list.
    writeRevisionFile(proxy->individualPersistentPropertiesPath(), "<plist><dict><key>other</key>");
    // Reading the damaged file gives an empty list and not a failure, so the next revision can
    // still be made and saved.
    EXPECT_TRUE(proxy->persistentRevisions().isEmpty());
    ASSERT_TRUE(proxy->makeRevisionByCurrentUser(false));
    // The old text is found unchanged beside the new file, under the same name with ".damaged"
    // added. The values in it can still be looked at after the list was written afresh.
    EXPECT_EQ(readRevisionFile(proxy->individualPersistentPropertiesPath() + QStringLiteral(".damaged")), "<plist><dict><key>other</key>");
    EXPECT_EQ(savedRevisions(proxy).size(), 1);
}

TEST_F(RevisionsTest, RevisionFeedFailuresArePostedInTheBackground)
{
    const QGDocProxyPtr proxy = makeFileDocument(QStringLiteral("file:f"));
    // Makes the factory run now, so that `manager` belongs to the data layer and receives what is
    // posted below.
    dataLayer().syncManager();
    // Offline nothing starts, and an entry without a revision feed fetches nothing.
    QGDataLayer::setNetworkCommunicationAllowedSource([] { return false; });
    // Set by hand as a mark. It is still there after the offline call, so that call changed
    // nothing; the online call clears it and then stops for want of a feed link.
    proxy->setRevisionFetchError(QCError(NSURLErrorDomain, -1));
    proxy->updateRevisions();
    EXPECT_TRUE(proxy->revisionFetchError());
    QGDataLayer::setNetworkCommunicationAllowedSource([] { return true; });
    proxy->updateRevisions();
    EXPECT_FALSE(proxy->revisionFetchError());
    EXPECT_FALSE(proxy->updatingRevisions());

    const QCError failure(NSURLErrorDomain, -1001);
    // Calls the end of a fetch directly, with an error and with neither ticket nor feed, so no
    // request is needed. The error has to be enough to end the update.
    proxy->revisionFetchTicket(nullptr, nullptr, failure);
    EXPECT_EQ(proxy->revisionFetchError(), failure);
    EXPECT_FALSE(proxy->updatingRevisions());
    // The failure is both kept on the document and posted once to the sync manager, here with
    // level 0.
    ASSERT_EQ(manager->posted.size(), 1);
    EXPECT_EQ(manager->posted.at(0).level, 0);
    EXPECT_EQ(manager->posted.at(0).userInfo.value(QCErrorMessageKey).toString(), QStringLiteral("Error occurred while fetching revision feed"));
}

#if __has_include("docs-service/CMakeLists.txt")
// Against the local document service, when the project has it (the same test the build makes for its service tests).
class RevisionFeedServiceTest : public DataLayerServiceFixture {};

TEST_F(RevisionFeedServiceTest, TheServerRevisionsArriveOnTheDocument)
{
    QGDataLayer::setAccountNameSource([this] { return email; });
    // Captured by value in the factory, which gives it to the data layer. The pointer stays usable
    // here for reading what was posted.
    auto *manager = new RecordingSyncManager;
    QGDataLayer::setSyncManagerFactory([manager] { return std::unique_ptr<QGEngineSyncManager>(manager); });
    const QString resourceID = server.addDocument(email, DocsService::Document, QStringLiteral("Essay"), "first words");
    const QUrl url(dataLayer().rootDocsFeedURL().toString() + QLatin1Char('/') + resourceID);
    auto ticket = dataLayer().docsService()->fetchEntryWithURL(url, nullptr, nullptr);
    ticket->waitForTicket(10000);
    // The cast gives null if the fetch failed or brought another kind of entry. The assertion then
    // prints the error of the fetch.
    const auto entry = std::dynamic_pointer_cast<GDataEntryDocBase>(ticket->fetchedEntry());
    ASSERT_TRUE(entry) << ticket->fetchError().localizedDescription().toStdString();
    QGDocProxyPtr proxy = QGDataEntryDocBaseProxy::create();
    proxy->setResourceID(resourceID);
    // The proxy is not added to the data layer here: updateRevisions() finds its feed through the
    // entry represented.
    proxy->switchRepresentedObject(entry);

    proxy->updateRevisions();
    // True right after the call, because the fetch is still under way. The flag falls at its end
    // with or without success, so waiting for it covers the failing feed below too.
    EXPECT_TRUE(proxy->updatingRevisions());
    ASSERT_TRUE(spinUntil([&] { return !proxy->updatingRevisions(); }));
    EXPECT_FALSE(proxy->revisionFetchError());
    // A document just added to the server has a single revision.
    ASSERT_EQ(proxy->revisions().size(), 1);
    EXPECT_TRUE(std::dynamic_pointer_cast<GDataEntryDocRevision>(proxy->revisions().at(0)));

    // A feed the server does not know: the error is kept and posted in the background.
    auto moved = std::dynamic_pointer_cast<GDataEntryDocBase>(entry->copy());
    // The links are changed on a copy, so `entry` keeps its own. The "x" added to the address
    // makes it one that the server does not have, while the entry still counts as having a
    // revision feed and a fetch does start.
    moved->setFeedLinks({GDataLink(kGDataLinkRelRevisions, QString(), moved->revisionFeedLink().href() + QStringLiteral("x"))});
    proxy->switchRepresentedObject(moved);
    proxy->updateRevisions();
    ASSERT_TRUE(spinUntil([&] { return !proxy->updatingRevisions(); }));
    EXPECT_TRUE(proxy->revisionFetchError());
    // The successful fetch before posted nothing, so the one message here belongs to the failing
    // feed.
    ASSERT_EQ(manager->posted.size(), 1);
    EXPECT_EQ(manager->posted.at(0).level, 0);
}
#endif

} // namespace
