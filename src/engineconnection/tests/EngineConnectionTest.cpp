/*
 * Drives an engine in a child process over a private session bus and checks the outcome on the
 * local document service, in the engine's files and in this process's mirror. SetUp fills the
 * account before an engine starts, so the first list already holds those items; connectMirror then
 * brings up the engine and the mirror. Many effects come after the command has returned, so the
 * checks poll with waitFor. The service runs in this process too, which is why a test must not
 * block the event loop while it waits for the engine.
 */
#include "BatchRecorder.h"
#include "EngineConnectionFixture.h"

#include "dataapi/GDataEntryDocBase.h"
#include "engineconnection/QGEngineServerCommandsProtocol.h"
#include "engineconnection/QGEngineServerConnectionController.h"

#include <QElapsedTimer>
#include <QFile>

#include <functional>

namespace {

// Whether the process is stopped by a signal (its state in /proc is 'T').
bool processIsStopped(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    // A process that is gone has no such file and counts as not stopped.
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    // The command name stands in parentheses before the state and may itself contain spaces or
    // ')', so only the last ')' is a sure mark. In "123 (host) T 1" the state is two characters
    // after it.
    const qsizetype end = line.lastIndexOf(')');
    return end >= 0 && end + 2 < line.size() && line.at(end + 2) == 'T';
}

} // namespace

// Gives the tests an account with documents, a spreadsheet, a folder, a plain file and one trashed
// document. Items are remembered by resource identifier and looked up again for each check,
// because commands change and remove them.
class EngineConnectionTest : public EngineConnectionFixture {
protected:
    void SetUp() override
    {
        EngineConnectionFixture::SetUp();
        server.setUploadAny(email, true);
        plans = server.addDocument(email, DocsService::Document, QStringLiteral("Plans"), "plans");
        budget = server.addDocument(email, DocsService::Spreadsheet, QStringLiteral("Budget"), "a,b\n1,2\n");
        projects = server.addFolder(email, QStringLiteral("Projects"));
        notes = server.addFile(email, QStringLiteral("notes.txt"), QStringLiteral("text/plain"), "some notes");
        // One draft for each way of deleting: A goes to the trash and is restored later, B has its
        // sharing list fetched first, C is removed for good, and D is deleted through a list of
        // identifiers.
        for (const QString &title : {QStringLiteral("Draft A"), QStringLiteral("Draft B"), QStringLiteral("Draft C"), QStringLiteral("Draft D")})
            drafts << server.addDocument(email, DocsService::Document, title, "draft");
        old = server.addDocument(email, DocsService::Document, QStringLiteral("Old"), "old");
        // Gives emptyTrash something to remove. The fixture counts trashed items as well, so the
        // mirror must list this one before it matches the service.
        server.setTrashed(email, old, true);
    }

    // Null once the item has been removed for good, which is what the checks of emptyTrash and of
    // deleting without the trash wait for.
    DocsItem *item(const QString &resourceID) { return server.item(email, resourceID); }
    // The account's items of that title that are not in the trash.
    QList<const DocsItem *> live(const QString &title)
    {
        // A list and not the first match, so that a caller can demand size() == 1 and notice a
        // command that ran twice.
        QList<const DocsItem *> out;
        for (const DocsItem *entry : server.store().account(email)->items()) {
            if (entry->title == title && !entry->trashed)
                out << entry;
        }
        return out;
    }
    // Compares the start only, so an upload of report.txt is found whether or not its title keeps
    // the extension.
    bool liveTitleStartsWith(const QString &prefix)
    {
        for (const DocsItem *entry : server.store().account(email)->items()) {
            if (entry->title.startsWith(prefix) && !entry->trashed)
                return true;
        }
        return false;
    }
    // The file is closed when this function returns, so its bytes are written out before the
    // engine, another process, is given the path.
    QString localFile(const QString &name, const QByteArray &bytes)
    {
        const QString path = m_files.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    QString plans, budget, projects, notes, old;
    QStringList drafts;
    QTemporaryDir m_files;
};

// Tries the commands one after another on a single engine. The order of the rows matters: later
// ones build on what earlier ones left, such as the sync option and policy, the folder a document
// was put in, or the draft that is trashed and then restored. The closing loop compares the rows
// with the protocol's own list, so a command added there without a row here fails the test.
TEST_F(EngineConnectionTest, EveryCommandReachesTheEngine)
{
    connectMirror();
    // Created once the mirror is filled, so the batches that filled it are not mistaken for the
    // effect of a command.
    BatchRecorder recorder;
    // serverProxy() is null without a connection, so this is taken after connectMirror, and
    // nothing uses it once the last row has ended the engine.
    QGEngineServerCommands &e = *engine();
    // An identifier the account does not have. In the commands that take a list it stands before
    // or after a real one, so the engine must pass over it and still handle the other.
    const QString nope = QStringLiteral("document:nope");
    // A waiting command answers only after everything sent before it has run.
    const auto barrier = [&e] { return e.docListFeedPostLinkAvailable(); };

    // `act` runs once; `done` is polled until it answers true or the time is up, so it must bear
    // being called many times.
    struct Row {
        const char *command;
        std::function<void()> act;
        std::function<bool()> done;
    };
    const QList<Row> rows = {
        {"docListFeedPostLinkAvailable", [] {}, [&] { return e.docListFeedPostLinkAvailable(); }},
        {"refreshDocumentsList", [&, before = 0]() mutable { before = requestsTo(QStringLiteral("list")); e.refreshDocumentsList(); },
         [&] { return requestsTo(QStringLiteral("list")) > 0 && barrier(); }},
        {"savePersistentDocumentsList",
         [&] {
             // Removed first, so that finding the file afterwards proves a new save and not one
             // left from before.
             QFile::remove(engineLibraryFile(QStringLiteral(".documentlist")));
             e.savePersistentDocumentsList();
         },
         [&] { return QFile::exists(engineLibraryFile(QStringLiteral(".documentlist"))); }},
        {"reloadPersistenDocumentsList", [&] { e.reloadPersistenDocumentsList(); },
         [&] { return recorder.sawEntry(QStringLiteral("isFirstFileListRefreshChanged:"), true); }},
        {"emptyTrash", [&] { e.emptyTrash(); }, [&] { return item(old) == nullptr; }},
        {"phoneHomeAnalyticsDictionary", [] {}, [&] { return !e.phoneHomeAnalyticsDictionary().isEmpty(); }},
        {"savePhoneHomeAnalyticsInfo",
         [&] {
             QFile::remove(engineLibraryFile(QStringLiteral(".phonehomeanalytics")));
             e.savePhoneHomeAnalyticsInfo();
         },
         [&] { return QFile::exists(engineLibraryFile(QStringLiteral(".phonehomeanalytics"))); }},
        // Waits: both files are there the moment it returns. The reload just
        // before may still be reading the saved list on its thread, and a list
        // being read is not saved over, so the save is asked again until the
        // read is over.
        {"savePersistentCaches",
         [&] {
             EXPECT_TRUE(waitFor([&] {
                 QFile::remove(engineLibraryFile(QStringLiteral(".documentlist")));
                 QFile::remove(engineLibraryFile(QStringLiteral(".phonehomeanalytics")));
                 e.savePersistentCaches();
                 // Expected on each try, the first included: only the document list may have to
                 // wait for the read to finish.
                 EXPECT_TRUE(QFile::exists(engineLibraryFile(QStringLiteral(".phonehomeanalytics"))));
                 return QFile::exists(engineLibraryFile(QStringLiteral(".documentlist")));
             }));
         },
         [] { return true; }},
        {"setSyncOptionForDocumentWithResourceIDsyncOption", [&] { e.setSyncOptionForDocumentWithResourceID(plans, 1); },
         [&] { return !e.shouldSyncDocumentWithResourceID(plans); }},
        {"shouldSyncDocumentWithResourceID", [&] { e.setSyncOptionForDocumentWithResourceID(plans, 2); },
         [&] { return e.shouldSyncDocumentWithResourceID(plans) && !e.shouldSyncDocumentWithResourceID(nope) && !e.shouldSyncDocumentWithResourceID({}); }},
        {"setSyncPolicyIndex", [&] { e.setSyncPolicyIndex(5); }, [&] { return e.syncPolicyIndex() == 5; }},
        {"shouldAutomaticallySyncDocumentWithResourceID", [] {},
         // The policy that keeps nothing; the document's own option does not count here.
         [&] { return !e.shouldAutomaticallySyncDocumentWithResourceID(plans) && e.shouldSyncDocumentWithResourceID(plans); }},
        {"syncPolicyIndex", [&] { e.setSyncPolicyIndex(1); }, [&] { return e.syncPolicyIndex() == 1 && e.shouldAutomaticallySyncDocumentWithResourceID(budget); }},
        {"setSyncPolicyFilesCount", [&] { e.setSyncPolicyFilesCount(7); }, [&] { return e.syncPolicyFilesCount() == 7; }},
        {"syncPolicyFilesCount", [&] { e.setSyncPolicyFilesCount(9); }, [&] { return e.syncPolicyFilesCount() == 9; }},
        {"setLocalCacheFormatForGoogleDocuments", [&] { e.setLocalCacheFormatForGoogleDocuments(QStringLiteral("html")); },
         [&] { return engineDefault(QStringLiteral("QGLocalCacheFormatForGoogleDocuments")) == QStringLiteral("html"); }},
        {"setLocalCacheFormatForGoogleSpreadsheets", [&] { e.setLocalCacheFormatForGoogleSpreadsheets(QStringLiteral("office")); },
         [&] { return engineDefault(QStringLiteral("QGLocalCacheFormatForGoogleSpreadsheets")) == QStringLiteral("office"); }},
        {"setLocalCacheFormatForGooglePresentations", [&] { e.setLocalCacheFormatForGooglePresentations(QStringLiteral("office")); },
         [&] { return engineDefault(QStringLiteral("QGLocalCacheFormatForGooglePresentations")) == QStringLiteral("office"); }},
        {"setShouldUseResumableUploads", [&] { e.setShouldUseResumableUploads(true); },
         [&] { return engineDefault(QStringLiteral("QGShouldUseResumableUploads")) == true; }},
        {"createFolderWithName", [&] { e.createFolderWithName(QStringLiteral("Made remotely")); },
         [&] { return live(QStringLiteral("Made remotely")).size() == 1 && live(QStringLiteral("Made remotely")).first()->isFolder(); }},
        {"createSubfolderWithNameparentResourceID",
         [&] {
             // The call with the unknown parent goes first, so the good call after it also shows
             // that the engine carried on.
             e.createSubfolderWithName(QStringLiteral("Lost"), nope);
             e.createSubfolderWithName(QStringLiteral("Inner"), projects);
         },
         [&] { return live(QStringLiteral("Inner")).size() == 1 && live(QStringLiteral("Inner")).first()->parents == QStringList{projects}; }},
        {"addDocumentWithResourcIDtoFolderWithResourceID",
         [&] {
             e.addDocumentWithResourcID(nope, projects);
             e.addDocumentWithResourcID(plans, projects);
         },
         [&] { return item(plans)->parents.contains(projects); }},
        {"addDocumentsWithResourceIDstoFolderWithResourceID", [&] { e.addDocumentsWithResourceIDs({nope, budget}, projects); },
         [&] { return item(budget)->parents.contains(projects); }},
        {"removeDocumentWithResourcIDfromFolderWithResourceID", [&] { e.removeDocumentWithResourcID(plans, projects); },
         [&] { return !item(plans)->parents.contains(projects); }},
        {"removeDocumentsWithResourceIDsfromFolderWithResourceID", [&] { e.removeDocumentsWithResourceIDs({budget, nope}, projects); },
         [&] { return !item(budget)->parents.contains(projects); }},
        {"renameDocumentWithResourceIDnewName", [&] { e.renameDocumentWithResourceID(plans, QStringLiteral("Plans 2")); },
         [&] { return item(plans)->title == QStringLiteral("Plans 2"); }},
        {"deleteDocumentWithResourceID", [&] { e.deleteDocumentWithResourceID(drafts[0]); }, [&] { return item(drafts[0])->trashed; }},
        {"downloadAclsAndDeleteDocumentWithResourceID", [&] { e.downloadAclsAndDeleteDocumentWithResourceID(drafts[1]); },
         // Trashed, and only after its sharing list was fetched.
         [&] {
             // Until the document is trashed the requests may be incomplete, so their order is
             // judged only after that.
             if (!item(drafts[1])->trashed)
                 return false;
             // -1 means not found. A sharing list that was never fetched fails `list >= 0`, and a
             // delete that was never seen fails `list < trash`.
             qsizetype list = -1, trash = -1;
             const auto requests = server.requests();
             for (qsizetype i = 0; i < requests.size(); ++i) {
                 // Paths arrive percent-encoded, where the ':' of an identifier may be written
                 // %3A, so they are decoded before the search.
                 if (!QUrl::fromPercentEncoding(requests.at(i).path.toUtf8()).contains(drafts[1]))
                     continue;
                 // Keeps the first request of each kind, so a repeated one does not change the
                 // order being compared.
                 if (list < 0 && requests.at(i).route == QLatin1String("acl"))
                     list = i;
                 if (trash < 0 && requests.at(i).method == "DELETE")
                     trash = i;
             }
             EXPECT_TRUE(list >= 0 && list < trash) << "sharing list at " << list << ", delete at " << trash;
             // True even when the order was wrong: the EXPECT has reported it, and polling on
             // would only report it again until the time is up.
             return true;
         }},
        {"deleteDocumentWithResourceIDmoveToTrash", [&] { e.deleteDocumentWithResourceIDMoveToTrash(drafts[2], false); },
         [&] { return item(drafts[2]) == nullptr; }},
        {"deleteDocumentsWithResourceIDsmoveToTrash", [&] { e.deleteDocumentsWithResourceIDs({nope, drafts[3]}, true); },
         [&] { return item(drafts[3])->trashed; }},
        {"undeleteDocumentWithResourceID", [&] { e.undeleteDocumentWithResourceID(drafts[0]); },
         [&] { return live(QStringLiteral("Draft A")).size() == 1; }},
        {"setStarredFlagForDocumentWithResourceIDstarredFlag", [&] { e.setStarredFlagForDocumentWithResourceID(plans, true); },
         [&] { return item(plans)->starred; }},
        {"setStarredFlagForDocumentsWithResourceIDsstarredFlag", [&] { e.setStarredFlagForDocumentsWithResourceIDs({budget, nope}, true); },
         [&] { return item(budget)->starred; }},
        {"setHiddenFlagForDocumentWithResourceIDhiddenFlag", [&] { e.setHiddenFlagForDocumentWithResourceID(plans, true); },
         [&] { return item(plans)->hidden; }},
        {"setHiddenFlagForDocumentsWithResourceIDshiddenFlag", [&] { e.setHiddenFlagForDocumentsWithResourceIDs({nope, budget}, true); },
         [&] { return item(budget)->hidden; }},
        {"uploadFilesAtPathsallowConversionpostURL",
         [&] {
             // A null error only says that the upload was taken on; the file reaches the service
             // later, which the row's check waits for.
             EXPECT_TRUE(e.uploadFilesAtPaths({localFile(QStringLiteral("report.txt"), "report")}, false, QUrl()).isNull());
             // This name is never written to the folder, so the engine must answer with an error
             // at once.
             const QCError refused = e.uploadFilesAtPaths({m_files.filePath(QStringLiteral("missing.txt"))}, false, QUrl());
             EXPECT_FALSE(refused.isNull());
         },
         [&] { return liveTitleStartsWith(QStringLiteral("report")); }},
        {"uploadFilesAtPathsdestinationFolderResourceIDallowConversion",
         [&] {
             EXPECT_TRUE(e.uploadFilesAtPathsDestinationFolderResourceID({localFile(QStringLiteral("inside.txt"), "in")}, projects, false).isNull());
         },
         [&] {
             // Looks at the parents as well as the title, since an upload that landed outside the
             // folder would otherwise pass.
             for (const DocsItem *entry : server.store().account(email)->items()) {
                 if (entry->title.startsWith(QStringLiteral("inside")) && entry->parents.contains(projects))
                     return true;
             }
             return false;
         }},
        {"uploadFileAtPathallowConversionpostURL",
         [&] {
             EXPECT_TRUE(e.uploadFileAtPath(localFile(QStringLiteral("single.txt"), "one"), false, QUrl()).isNull());
         },
         [&] { return liveTitleStartsWith(QStringLiteral("single")); }},
        {"createAsNewOfficeDocumentForDocumentWithResourceIDdestinationFolderResourceIDappendTitle",
         [&] { e.createAsNewOfficeDocumentForDocumentWithResourceID(plans, projects, QStringLiteral("(new)")); },
         [&] {
             for (const DocsItem *entry : server.store().account(email)->items()) {
                 // The kind tells the copy from its source: `plans` is a document, and the copy
                 // has to be a plain file.
                 if (entry->title.contains(QStringLiteral("(new)")) && entry->parents.contains(projects) && entry->kind == QStringLiteral("file"))
                     return true;
             }
             return false;
         }},
        {"createAsNewGoogleDocumentForDocumentWithResourceIDdestinationFolderResourceIDappendTitle",
         [&] { e.createAsNewGoogleDocumentForDocumentWithResourceID(notes, QString(), QStringLiteral("(converted)")); },
         [&] {
             for (const DocsItem *entry : server.store().account(email)->items()) {
                 // The other way round: `notes` was added as a text file, so only the kind
                 // "document" proves that it was converted.
                 if (entry->title.contains(QStringLiteral("(converted)")) && entry->kind == QStringLiteral("document"))
                     return true;
             }
             return false;
         }},
        {"removeTransferForDocumentWithResourceID",
         [&] {
             // Removing a transfer leaves no trace on the service that could be checked. The row's
             // barrier shows instead that the engine got past both calls and still answers.
             e.removeTransferForDocumentWithResourceID(nope);
             e.removeTransferForDocumentWithResourceID(budget);
         },
         barrier},
        {"removeTransferForDocumentWithActivityID", [&] { e.removeTransferForDocumentWithActivityID(QStringLiteral("no-such-activity")); }, barrier},
        {"removeNewDocumentUploads", [&] { e.removeNewDocumentUploads(); }, barrier},
        {"uploadQueuesAreEmpty", [] {}, [&] { return e.uploadQueuesAreEmpty(); }},
        {"isFailedFileUploadPendingRetry", [] {}, [&] { return !e.isFailedFileUploadPendingRetry(QStringLiteral("no-such-activity")) && barrier(); }},
        {"isFailedFolderUploadPendingRetry", [] {}, [&] { return !e.isFailedFolderUploadPendingRetry(QStringLiteral("no-such-activity")) && barrier(); }},
        {"numberOfAllQueuedRequestsWithIdentifier", [] {},
         [&] { return e.numberOfAllQueuedRequestsWithIdentifier(QStringLiteral("renameRequest")) == 0; }},
        // Last: the engine answers, then quits, its caches saved.
        {"savePersistentCachesAndTerminate",
         [&] {
             QFile::remove(engineLibraryFile(QStringLiteral(".documentlist")));
             e.savePersistentCachesAndTerminate();
             // Checked without waiting: the list has to be on disk by the time the call returns,
             // not merely by the time the process has ended.
             EXPECT_TRUE(QFile::exists(engineLibraryFile(QStringLiteral(".documentlist"))));
         },
         [&] { return m_engine->state() == QProcess::NotRunning && !client().isConnectedToServer(); }},
    };

    QSet<QString> covered;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.command);
        covered.insert(QString::fromLatin1(row.command));
        // Stops at the first row that finds the engine gone; otherwise each later row would wait
        // out its full time before failing.
        ASSERT_TRUE(client().isConnectedToServer());
        row.act();
        EXPECT_TRUE(waitFor(row.done)) << row.command;
    }
    for (const auto &command : QGEngineServerCommandsProtocol::commands())
        EXPECT_TRUE(covered.contains(command.busName)) << command.busName.toStdString() << " is not tried";
    // Zero shows that the engine quit by itself after the last command and did not leave with an
    // error.
    EXPECT_EQ(m_engine->exitCode(), 0);
}

// Freezes the engine so that it cannot answer, sends it two commands and measures how long the
// calls take. They must return at once, have no effect while the engine is frozen, and both be
// carried out after it continues.
TEST_F(EngineConnectionTest, OneWayCommandsDoNotWaitForABusyEngine)
{
    connectMirror();
    // SIGSTOP cannot be caught or ignored, and a stopped process keeps its bus connection, so the
    // client still counts as connected and has a proxy to send through.
    ASSERT_EQ(::kill(pid_t(m_engine->processId()), SIGSTOP), 0);
    // Stopped for sure before anything is asked of it.
    ASSERT_TRUE(waitFor([&] { return processIsStopped(m_engine->processId()); }));
    QElapsedTimer clock;
    clock.start();
    engine()->renameDocumentWithResourceID(plans, QStringLiteral("Renamed while busy"));
    engine()->setStarredFlagForDocumentWithResourceID(plans, true);
    // A call that waited for a reply would sit here until its timeout, as the stopped engine
    // cannot give one.
    EXPECT_LT(clock.elapsed(), 1000);
    // What reached the service meanwhile has been handled: none of it came from the stopped engine.
    ASSERT_TRUE(testwait::waitThroughPosted());
    // Confirms that the engine did not run in between; otherwise the unchanged title below would
    // say nothing about the commands still waiting.
    EXPECT_TRUE(processIsStopped(m_engine->processId()));
    EXPECT_EQ(item(plans)->title, QStringLiteral("Plans"));
    // The two commands were held while the engine slept and are read now. If the test ends before
    // this line, stopEngine sends the same signal.
    ASSERT_EQ(::kill(pid_t(m_engine->processId()), SIGCONT), 0);
    EXPECT_TRUE(waitFor([&] { return item(plans)->title == QStringLiteral("Renamed while busy") && item(plans)->starred; }));
}

// Follows changes in both directions between the service, the engine and the mirror: a download by
// the engine, a document new on the service, a rename and an upload begun in the mirror.
TEST_F(EngineConnectionTest, TheMirrorFollowsTheEngineThroughARefreshARenameAndAnUpload)
{
    connectMirror();
    BatchRecorder recorder;
    // The engine's copy of the document arrives in the mirror's proxy.
    EXPECT_TRUE(waitFor([&] {
        // Asked for again on each poll, and checked for null before its state is read.
        const QGDocProxyPtr proxy = mirror().docProxyWithResourceID(plans);
        return proxy && proxy->transferStatus() == QGDataEntryDocBaseProxy::Local;
    }));

    // A refresh asked of the mirror runs in the engine and brings what the service gained.
    const QString added = server.addDocument(email, DocsService::Document, QStringLiteral("Added on the service"), "new");
    mirror().refreshDocList();
    // Both halves are needed: the new document may be in the mirror while the refresh is still
    // running, and mirrorMatchesService is true only after it has ended.
    ASSERT_TRUE(waitFor([&] { return mirror().docProxyWithResourceID(added) != nullptr && mirrorMatchesService(); }));

    // A rename through the mirror's proxy: the same object shows the new name.
    const QGDocProxyPtr proxy = mirror().docProxyWithResourceID(plans);
    // The name travels from the proxy through the engine to the service, and the mirror has to
    // show it as well, so the check below reads both ends.
    proxy->setName(QStringLiteral("Plans for next year"));
    EXPECT_TRUE(waitFor([&] {
        return item(plans)->title == QStringLiteral("Plans for next year") &&
               proxy->representedObject()->title() == QStringLiteral("Plans for next year");
    }));
    // Compares the pointers, not the contents: code that holds the proxy must see the new name
    // without fetching another one.
    EXPECT_EQ(mirror().docProxyWithResourceID(plans), proxy);

    // An upload through the mirror: the engine's activity comes and goes (within
    // one batch its addition and removal merge into the removal), the document stays.
    QCError error;
    ASSERT_TRUE(mirror().uploadFilesAtPaths({localFile(QStringLiteral("fresh.txt"), "fresh bytes")}, false, QUrl(), &error))
        << error.localizedDescription().toStdString();
    ASSERT_TRUE(waitFor([&] { return liveTitleStartsWith(QStringLiteral("fresh")); }));
    // The file can be on the service before the mirror has heard of it, so this waits for the list
    // to match and for the upload's activity to be gone.
    EXPECT_TRUE(waitFor([&] { return mirrorMatchesService() && mirror().activitiesArray().isEmpty(); }));
    bool sawActivity = false;
    // The prefix alone is compared, because which activity entry goes out depends on how the
    // addition and the removal fell into batches.
    for (const QVariant &entry : recorder.entries())
        sawActivity = sawActivity || entry.toMap().value(QStringLiteral("selector")).toString().startsWith(QStringLiteral("activity"));
    EXPECT_TRUE(sawActivity);

    // The engine's files are the engine's to write.
    EXPECT_FALSE(mirror().saveDocList(mirror().persistentDocListPath()));
}

// Takes the client through its states: no engine yet, connected, engine killed, connected to a new
// one. Whenever there is no connection, the reconnect timer must be running and no proxy may be
// handed out.
TEST_F(EngineConnectionTest, TheClientWaitsForAMissingEngineAndReconnectsWhenItReturns)
{
    // Started before the engine: retried, and connected as soon as the engine appears.
    client().connectToServer();
    EXPECT_FALSE(client().isConnectedToServer());
    EXPECT_TRUE(client().reconnectTimerRunning());
    // With no engine to ask, the mirror does not claim that the queues are empty.
    EXPECT_FALSE(mirror().uploadQueuesAreEmpty());
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(startEngine());
    ASSERT_TRUE(waitFor([] { return client().isConnectedToServer(); }));
    // The clock started before the process was launched, so the limit covers the engine's own
    // start as well as the time until the client finds it.
    EXPECT_LT(clock.elapsed(), 4500);
    EXPECT_FALSE(client().reconnectTimerRunning());
    ASSERT_TRUE(waitFor([&] { return mirrorMatchesService(); }));

    // Killed: the connection is lost, then found again with the new engine,
    // which is told to load and refresh the list.
    m_engine->kill();
    m_engine->waitForFinished(5000);
    // kill() ends the engine without a chance to say goodbye, so the client has to notice the loss
    // itself, and it does so only while the event loop runs.
    ASSERT_TRUE(waitFor([] { return !client().isConnectedToServer(); }));
    // The proxy goes with the connection, so callers should fetch it for each use and not keep the
    // pointer.
    EXPECT_EQ(client().serverProxy(), nullptr);
    EXPECT_TRUE(client().reconnectTimerRunning());
    // Counted while no engine is running, so any list request beyond this number comes from the
    // new one.
    const int listRequests = requestsTo(QStringLiteral("list"));
    // Replaces the finished QProcess with a new one but uses the same home, so the new engine
    // finds the files its predecessor saved there.
    ASSERT_TRUE(startEngine());
    ASSERT_TRUE(waitFor([] { return client().isConnectedToServer(); }));
    EXPECT_TRUE(waitFor([&] { return requestsTo(QStringLiteral("list")) > listRequests && mirrorMatchesService(); }));
    EXPECT_TRUE(waitFor([] { return engine()->docListFeedPostLinkAvailable(); }));
}

// Two rivals try to serve beside the running engine: another process, and a controller inside this
// one. Both must be refused, and the controller may take over only after the engine has gone.
TEST_F(EngineConnectionTest, OneEngineServesAtATime)
{
    ASSERT_TRUE(startEngine());
    // A process object of its own: without it startEngine would replace m_engine and so end the
    // engine that is meant to be in the way.
    QProcess second;
    EXPECT_FALSE(startEngine(&second));
    // The exit code read next means something only once the process has ended.
    EXPECT_EQ(second.state(), QProcess::NotRunning);
    EXPECT_EQ(second.exitCode(), 3);

    QGEngineServerConnectionController local;
    // A refused start must leave the controller not serving, so that the same object can be
    // started again further down.
    EXPECT_FALSE(local.start());
    EXPECT_FALSE(local.isServing());
    stopEngine();
    // The bus gives up the name when it sees the killed engine's connection close, which can be
    // after stopEngine returns. Starting before that would be refused again.
    ASSERT_TRUE(waitFor([] { return !QDBusConnection::sessionBus().interface()->isServiceRegistered(QGEngineServerServiceName).value(); }));
    EXPECT_TRUE(local.start());
    // Starting a controller that already serves succeeds as well and changes nothing the next
    // check could see.
    EXPECT_TRUE(local.start());
    EXPECT_TRUE(local.isServing());
    local.stop();
    // Asked without waiting: the name has to be free by the time stop() returns.
    EXPECT_FALSE(QDBusConnection::sessionBus().interface()->isServiceRegistered(QGEngineServerServiceName).value());
}
