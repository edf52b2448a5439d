// The main loop against the local document service: a refresh, the pairing
// with the library folder, the policy's choice and the downloads.

#include "SyncEngineFixture.h"

#include "syncengine/QGSyncPolicyAll.h"
#include "syncengine/QGSyncPolicyLast.h"

#include <QSet>

namespace {

using Kind = DocsService::Kind;

// Builds a path in the form libraryFiles() returns: relative to the library root, with a leading
// slash, one folder named after the resource identifier and the file inside it. The name is used
// as given, so the caller passes it already escaped and with its extension, as in "Plans.pdf".
QString expectedPath(const QString &resourceID, const QString &name)
{
    return QLatin1Char('/') + resourceID + QLatin1Char('/') + name;
}

} // namespace

TEST_F(SyncEngineFixture, PolicyChoosesWhatIsDownloadedUnderTheDocumentPath)
{
    // Five documents of known ages; the policy keeps the three newest.
    QStringList ids;
    // The dates lie a day back and 60 seconds apart, so a higher index is a newer document and
    // index 4 is the newest.
    const QDateTime base = QDateTime::currentDateTimeUtc().addDays(-1);
    for (int i = 0; i < 5; ++i) {
        // The title holds a colon and a slash on purpose. Number 3 is called "Note 3: part/3" and
        // must be stored as "Note 3%3A part%2F3.pdf".
        ids << server.addDocument(email, Kind::Document, QStringLiteral("Note %1: part/%2").arg(i).arg(i), "body " + QByteArray::number(i));
        setServerDate(ids.last(), base.addSecs(60 * i));
    }
    QGSyncPolicyLast::syncPolicy();
    auto last = QGSyncPoliciesController::syncPolicyWithClass<QGSyncPolicyLast>();
    ASSERT_TRUE(last);
    last->setFilesCount(3);
    // Chosen before the engine starts, so the first list is already judged by this policy and
    // documents 0 and 1 are not fetched under another one.
    policies().setCurrentSyncPolicy(last);

    startEngine();
    ASSERT_TRUE(waitSettled());

    QStringList expected;
    // The name is joined with + because arg() would take the %3 and %2 inside the escapes for
    // place markers.
    for (int i = 2; i < 5; ++i)
        expected << expectedPath(ids[i], QStringLiteral("Note ") + QString::number(i) + QStringLiteral("%3A part%2F") + QString::number(i) + QStringLiteral(".pdf"));
    // libraryFiles() returns its paths sorted, while the identifiers come in the order of
    // creation.
    expected.sort();
    EXPECT_EQ(libraryFiles(), expected);
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(proxy(ids[i])->transferStatus(), i >= 2 ? QGDataEntryDocBaseProxy::Local : QGDataEntryDocBaseProxy::NotSynced);
    }
    // A Google-format export is kept read-only.
    EXPECT_FALSE(QFileInfo(libraryRoot() + expected.first()).isWritable() && ::geteuid() != 0);

    // A wider policy brings the rest; "never" on one document keeps it out.
    proxy(ids[0])->setSyncOption(QGDataEntryDocBaseProxy::SyncOptionNever);
    policies().setCurrentSyncPolicy(QGSyncPoliciesController::syncPolicyWithClass<QGSyncPolicyAll>());
    // Waits for the download itself and then for the engine to come to rest, so the checks on
    // document 0 below run when no transfer is left that could still bring it in.
    ASSERT_TRUE(spinUntil([&] { return proxy(ids[1])->transferStatus() == QGDataEntryDocBaseProxy::Local; }));
    ASSERT_TRUE(waitSettled());
    EXPECT_EQ(proxy(ids[0])->transferStatus(), QGDataEntryDocBaseProxy::NotSynced);
    // Not even the document's folder may exist, which a check on the file alone would not show.
    EXPECT_FALSE(QFileInfo::exists(libraryRoot() + QLatin1Char('/') + ids[0]));
    EXPECT_EQ(libraryFiles().size(), 4);

    // "Always" brings it in the end.
    proxy(ids[0])->setSyncOption(QGDataEntryDocBaseProxy::SyncOptionAlways);
    ASSERT_TRUE(spinUntil([&] { return proxy(ids[0])->transferStatus() == QGDataEntryDocBaseProxy::Local; }));
    EXPECT_EQ(libraryFiles().size(), 5);
}

TEST_F(SyncEngineFixture, ServerEditIsDownloadedAgainAndADeletedCopyComesBack)
{
    const QString id = server.addDocument(email, Kind::Document, QStringLiteral("Plans"), "first version");
    policies().setCurrentSyncPolicy(QGSyncPoliciesController::syncPolicyWithClass<QGSyncPolicyAll>());
    startEngine();
    ASSERT_TRUE(waitSettled());
    const QString file = libraryRoot() + expectedPath(id, QStringLiteral("Plans.pdf"));
    ASSERT_TRUE(QFileInfo::exists(file));
    // The bytes on disk are an export of the document and not the text given to the server, so the
    // later check only asks whether they differ from this copy.
    const QByteArray before = readAll(file);
    const QDateTime firstSynced = proxy(id)->syncedUpdatedDate();
    ASSERT_TRUE(firstSynced.isValid());

    // Edited on the server: marked modified at the next refresh and fetched again.
    DocsItem *item = server.item(email, id);
    item->content.inlineBytes = "second version, longer than the first";
    // The date lies five seconds ahead so that it is later than the one the first download
    // recorded. The call also raises the etag serial.
    setServerDate(id, QDateTime::currentDateTimeUtc().addSecs(5));
    bool sawModified = false;
    // The modified state passes once the new version is fetched, so it is caught from the signal
    // and kept with |=. The connection has to be made before the refresh that causes it.
    QObject::connect(proxy(id).get(), &QGDataEntryDocBaseProxy::fileChangeChanged, [&] { sawModified |= proxy(id)->fileChange() == 3; });
    dataLayer().refreshDocList();
    ASSERT_TRUE(spinUntil([&] { return readAll(file) != before; }));
    EXPECT_TRUE(sawModified);
    ASSERT_TRUE(waitSettled());
    EXPECT_GT(proxy(id)->syncedUpdatedDate(), firstSynced);
    EXPECT_EQ(proxy(id)->transferStatus(), QGDataEntryDocBaseProxy::Local);

    // Deleted by the user: the library notices, and the document is downloaded again.
    ASSERT_TRUE(QFile::remove(file));
    // The test asks for no refresh here, so the file can only return because the engine reacts to
    // the removal.
    ASSERT_TRUE(spinUntil([&] { return QFileInfo::exists(file); }));
    EXPECT_FALSE(readAll(file).isEmpty());
}

TEST_F(SyncEngineFixture, OddTitlesMapToSafeUniquePathsInsideTheLibrary)
{
    // The titles cover separators, names that mean a folder, a hidden name, a missing title,
    // control characters with a NUL, a name of 300 characters and two equal titles.
    const QStringList titles = {
        QStringLiteral("a/b:c"),         QStringLiteral("../../escape"), QStringLiteral(".."),
        QStringLiteral("."),             QStringLiteral(".hidden"),      QString(),
        QStringLiteral("Résumé ✓ 日本"),  QStringLiteral("tab\there\nnewline") + QChar(char16_t(0)) + QStringLiteral("nul"),
        QString(300, QLatin1Char('x')),  QStringLiteral("same"),         QStringLiteral("same"),
    };
    QStringList ids;
    for (const QString &title : titles)
        ids << server.addDocument(email, Kind::Document, title, "text");
    policies().setCurrentSyncPolicy(QGSyncPoliciesController::syncPolicyWithClass<QGSyncPolicyAll>());
    startEngine();
    ASSERT_TRUE(waitSettled());

    const QStringList files = libraryFiles();
    // One file per title: no document was left out and none overwrote another.
    EXPECT_EQ(files.size(), titles.size());
    QSet<QString> folders;
    for (const QString &file : files) {
        SCOPED_TRACE(file.toStdString());
        const QStringList parts = file.split(QLatin1Char('/'), Qt::SkipEmptyParts);
        // Exactly a folder and a file name. A slash from a title that got through would add a
        // third part.
        ASSERT_EQ(parts.size(), 2);
        EXPECT_TRUE(ids.contains(parts[0]));
        EXPECT_NE(parts[1], QLatin1String("."));
        EXPECT_NE(parts[1], QLatin1String(".."));
        // Counted in UTF-8 bytes and not in characters, because common file systems limit a name
        // to 255 bytes.
        EXPECT_LE(parts[1].toUtf8().size(), 255);
        folders.insert(parts[0]);
    }
    // Each document has a folder of its own, which is what keeps the two documents titled "same"
    // apart.
    EXPECT_EQ(folders.size(), titles.size());
    // Nothing was written beside the library.
    const QDir parent = QFileInfo(libraryRoot()).dir();
    // From the folder of a document, "../../escape" taken literally would leave the library and
    // land here, in the folder that holds it.
    EXPECT_EQ(parent.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).filter(QStringLiteral("escape")), QStringList());
    for (const QString &id : ids)
        EXPECT_EQ(proxy(id)->transferStatus(), QGDataEntryDocBaseProxy::Local) << id.toStdString();
}

TEST_F(SyncEngineFixture, TheListIsRefreshedAgainLaterOnlyWhileSignedIn)
{
    server.addDocument(email, Kind::Document, QStringLiteral("One"), "text");
    startEngine();
    ASSERT_TRUE(waitSettled());
    QGSyncProvider *documents = manager()->documentsSyncProvider();
    // Five minutes for a list under a thousand documents; one is scheduled, not one per fetch.
    const int remaining = documents->periodicRefreshRemainingTime();
    // The ten seconds below the full 300 allow for the time that passed between the scheduling and
    // this check.
    EXPECT_GT(remaining, 290 * 1000);
    EXPECT_LE(remaining, 300 * 1000);
    EXPECT_FALSE(documents->periodicallyRefresh());
    dataLayer().refreshDocList();
    ASSERT_TRUE(waitSettled());
    // The second fetch must not start the wait anew; a fresh timer would show about 300 seconds
    // again, which is more than was left before.
    EXPECT_LE(documents->periodicRefreshRemainingTime(), remaining);

    // Due while signed out: nothing is fetched.
    QGDataLayer::setAccountNameSource([] { return QString(); });
    // The periodic step is called directly instead of waiting five minutes for its timer.
    documents->periodicallyRefreshFilesList();
    EXPECT_FALSE(dataLayer().refreshingDocList());
    QGDataLayer::setAccountNameSource([this] { return email; });
    documents->periodicallyRefreshFilesList();
    EXPECT_TRUE(dataLayer().refreshingDocList());
    // The fetch just started is allowed to end before the fixture is torn down.
    ASSERT_TRUE(waitSettled());
}

TEST_F(SyncEngineFixture, TheDocumentsOfARefreshReachThePairsWithANoticePerBatchNotPerDocument)
{
    constexpr int kDocuments = 120;
    for (int i = 0; i < kDocuments; ++i)
        server.addDocument(email, Kind::Document, QStringLiteral("Memo %1").arg(i), "memo");
    // These are the steps of startEngine() without its refresh, so that the counter can be
    // connected before the first list is fetched.
    dataLayer().startSyncManager();
    ASSERT_NE(manager(), nullptr);
    ASSERT_TRUE(spinUntil([] { return manager()->localSyncProvider()->firstDeepScanFinished(); }));
    int notices = 0;
    QObject::connect(manager(), &QCSyncManager::filePairsChanged, manager(), [&notices] { ++notices; });
    dataLayer().refreshDocList();
    ASSERT_TRUE(waitSettled());
    EXPECT_EQ(manager()->filePairsCount(), kDocuments);
    // One batch of documents, and the passes' own notices; never one per document.
    EXPECT_GE(notices, 1);
    // A notice for each of the 120 documents would go far past this bound, while a few extra
    // passes stay under it.
    EXPECT_LT(notices, 10);
}
