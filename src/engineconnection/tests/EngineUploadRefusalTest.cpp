// Uploads the engine refuses, as the window's commands meet them: the user is
// told once, by whoever knows why, and the caller always hears of the refusal.
#include "syncengine/tests/SyncEngineFixture.h"

#include "datalayer/QGEngineDefaults.h"
#include "engineconnection/QGEngineServerConnectionController.h"
#include "platform/UserDefaults.h"
#include "platform/tests/EventLoopWait.h"
#include "syncengine/QGSyncPolicyAll.h"

#include <QTemporaryDir>

// Signs in to the fixture's test server, lets a sync engine settle with one existing document,
// then calls the upload commands of a QGEngineServerConnectionController directly. Each test first
// brings about a reason to refuse, either account metadata or a network source that answers no. It
// then compares two outcomes of the same call: the QCError handed back to the caller, and the
// errors recorded in posted.errors for the user.
class EngineUploadRefusalTest : public SyncEngineFixture {
protected:
    void SetUp() override
    {
        SyncEngineFixture::SetUp();
        ASSERT_TRUE(sources.isValid());
        server.addDocument(email, DocsService::Document, QStringLiteral("Existing"), "text");
        policies().setCurrentSyncPolicy(QGSyncPoliciesController::syncPolicyWithClass<QGSyncPolicyAll>());
        startEngine();
        ASSERT_TRUE(waitSettled());
        // Recording starts only after the engine has settled, so nothing posted during the first
        // sync counts towards a test's expected number of errors.
        recordErrors();
    }

    QString sourceFile(const QString &name, const QByteArray &bytes)
    {
        const QString path = sources.filePath(name);
        writeFile(path, bytes);
        return path;
    }

    QTemporaryDir sources;
};

TEST_F(EngineUploadRefusalTest, AFileTypeTheAccountRefusesIsReportedOnceAndTheCallerHearsOfIt)
{
    // A refresh still running could deliver the account's earlier metadata after the server's
    // setting has changed, so it has to finish first.
    ASSERT_TRUE(testwait::waitFor([] { return !dataLayer().refreshingAccountInfo(); }, 20000));
    server.setUploadAny(email, false);
    UserDefaults::standard().setValue(QGShouldFetchAccountInfo, true);
    dataLayer().refreshAccountInfo();
    // The entry must exist as well, so a negative answer given merely for lack of metadata does
    // not end the wait.
    ASSERT_TRUE(testwait::waitFor([] { return dataLayer().accountMetadataEntry() && !dataLayer().accountSupportsUploadingArbitraryFiles(); }, 20000));
    QGEngineServerConnectionController engine;
    const QString archive = sourceFile(QStringLiteral("archive.zip"), "PK");

    struct Case {
        const char *what;
        std::function<QCError()> command;
    };
    const Case cases[] = {
        {"several files", [&] { return engine.uploadFilesAtPaths({archive}, false, QUrl()); }},
        {"one file", [&] { return engine.uploadFileAtPath(archive, false, QUrl()); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Emptied for each command, so that the count of one below belongs to this command alone.
        posted.errors.clear();
        EXPECT_FALSE(c.command().isNull());
        ASSERT_EQ(posted.errors.size(), 1);
        EXPECT_EQ(posted.errors.first().domain(), QGSyncManagerErrorDomain);
        EXPECT_EQ(posted.errors.first().code(), QGSyncManager::ArbitraryFilesUnsupportedError);
    }
    EXPECT_TRUE(manager()->activeFileUploads().isEmpty());
}

TEST_F(EngineUploadRefusalTest, AnOfflineRefusalIsAnsweredAndTheSeveralFilesCommandAlsoTellsTheUser)
{
    // Replaced only now, because the sync in SetUp needs the network.
    QGDataLayer::setNetworkCommunicationAllowedSource([] { return false; });
    QGEngineServerConnectionController engine;
    const QString notes = sourceFile(QStringLiteral("notes.txt"), "notes");

    // The single-file command answers why and leaves the telling to the engine's own reporting.
    const QCError single = engine.uploadFileAtPath(notes, false, QUrl());
    EXPECT_EQ(single.domain(), NSURLErrorDomain);
    EXPECT_EQ(single.code(), -1005);
    EXPECT_TRUE(posted.errors.isEmpty());

    const QCError several = engine.uploadFilesAtPaths({notes}, false, QUrl());
    EXPECT_EQ(several.code(), -1005);
    // The list was still empty after the single-file command, so this one error comes from the
    // several-files command.
    ASSERT_EQ(posted.errors.size(), 1);
    EXPECT_EQ(posted.errors.first().code(), -1005);
    EXPECT_EQ(posted.errors.first().message(), QStringLiteral("File upload failed."));
}
