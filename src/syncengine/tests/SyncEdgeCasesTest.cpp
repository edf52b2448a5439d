// What must not be lost: a local edit when the server moved on, a renamed
// document's copy, a document renamed while the list is fetched.

#include "SyncEngineFixture.h"

#include "syncengine/QGSyncPolicyAll.h"

class SyncEdgeCases : public SyncEngineFixture {
protected:
    // An uploaded text file, kept locally.
    QString startWithLocalFile(const QString &title, const QByteArray &bytes)
    {
        const QString id = server.addFile(email, title, QStringLiteral("text/plain"), bytes);
        policies().setCurrentSyncPolicy(QGSyncPoliciesController::syncPolicyWithClass<QGSyncPolicyAll>());
        startEngine();
        EXPECT_TRUE(waitSettled());
        EXPECT_EQ(proxy(id)->transferStatus(), QGDataEntryDocBaseProxy::Local);
        return id;
    }

    QByteArray serverBytes(const QString &id) const { return server.item(email, id)->content.inlineBytes; }

    // Edited here and online since the last sync, this side not having fetched
    // the list since: the upload meets the conflict.
    void editOnBothSides(const QString &id, const QString &file)
    {
        server.item(email, id)->content.inlineBytes = "their edit";
        setServerDate(id, QDateTime::currentDateTimeUtc().addSecs(10));
        writeFile(file, "my edit", QDateTime::currentDateTime().addSecs(30));
        ASSERT_TRUE(spinUntil([&] { return proxy(id)->transferStatus() == QGDataEntryDocBaseProxy::UploadError; }));
    }
};

TEST_F(SyncEdgeCases, LocalEditOfAFileIsUploaded)
{
    const QString id = startWithLocalFile(QStringLiteral("notes.txt"), "server text");
    const QString file = libraryRoot() + QLatin1Char('/') + id + QStringLiteral("/notes.txt");
    ASSERT_TRUE(QFileInfo(file).isWritable());
    writeFile(file, "edited here", QDateTime::currentDateTime().addSecs(30));
    ASSERT_TRUE(spinUntil([&] { return proxy(id)->transferStatus() == QGDataEntryDocBaseProxy::Uploaded; }));
    EXPECT_EQ(serverBytes(id), "edited here");
    EXPECT_EQ(proxy(id)->syncedUpdatedDate(), proxy(id)->serverUpdatedDate());
}

TEST_F(SyncEdgeCases, LocalEditDoesNotOverwriteANewerServerEdit)
{
    const QString id = startWithLocalFile(QStringLiteral("notes.txt"), "server text");
    const QString file = libraryRoot() + QLatin1Char('/') + id + QStringLiteral("/notes.txt");
    ASSERT_NO_FATAL_FAILURE(editOnBothSides(id, file));
    EXPECT_EQ(proxy(id)->transferError().domain(), QGSyncManagerErrorDomain);
    EXPECT_EQ(proxy(id)->transferError().code(), QGSyncManager::ConflictError);
    // The refused upload has left the queue for the failed list, and nothing
    // is scheduled but its one retry, which waits out the document's interval.
    ASSERT_TRUE(spinUntil([&] {
        QGSyncManager *m = manager();
        const QCSyncFileTransferPtr failed = m->failedTransferWithRelativePath(proxy(id)->path());
        return failed && failed->automaticRetryCount() == 1 && m->activeFileTransfers().isEmpty() && m->runningFileTransfers().isEmpty()
               && !m->initializingFileTransfers() && !m->localSyncProvider()->scanning() && DelayedPerform::pending(m) == 1;
    }));
    EXPECT_EQ(serverBytes(id), "their edit");
    EXPECT_EQ(readAll(file), "my edit");

    // Keeping the local version is the user's call, and then it goes up.
    proxy(id)->acceptLocal();
    ASSERT_TRUE(spinUntil([&] { return serverBytes(id) == "my edit"; }));
    ASSERT_TRUE(spinUntil([&] { return proxy(id)->transferStatus() == QGDataEntryDocBaseProxy::Uploaded; }));
    EXPECT_TRUE(proxy(id)->transferError().isNull());
}

TEST_F(SyncEdgeCases, KeepingTheOnlineVersionReplacesTheLocalCopy)
{
    const QString id = startWithLocalFile(QStringLiteral("notes.txt"), "server text");
    const QString file = libraryRoot() + QLatin1Char('/') + id + QStringLiteral("/notes.txt");
    ASSERT_NO_FATAL_FAILURE(editOnBothSides(id, file));
    proxy(id)->acceptOnline();
    ASSERT_TRUE(spinUntil([&] { return readAll(file) == "their edit"; }));
    ASSERT_TRUE(waitSettled());
    EXPECT_EQ(serverBytes(id), "their edit");
    EXPECT_EQ(proxy(id)->transferStatus(), QGDataEntryDocBaseProxy::Local);
}

TEST_F(SyncEdgeCases, RenameMovesTheLocalCopyAndItsSyncState)
{
    const QString id = startWithLocalFile(QStringLiteral("notes.txt"), "server text");
    const QString oldFile = libraryRoot() + QLatin1Char('/') + id + QStringLiteral("/notes.txt");
    const QString newFile = libraryRoot() + QLatin1Char('/') + id + QStringLiteral("/minutes.txt");
    const QDateTime inStep = proxy(id)->serverUpdatedDate();
    bool renamed = false;
    proxy(id)->setName(QStringLiteral("minutes.txt"), [&](const QGDocProxyPtr &, const QCError &error) { renamed = error.isNull(); });
    ASSERT_TRUE(spinUntil([&] { return renamed; }));
    // The file moved at once, and the sync state was keyed to the new path
    // before the old pair went. The rename is ours: the renamed entry is the
    // version in step, not a change online.
    EXPECT_GE(proxy(id)->syncedUpdatedDate(), inStep);
    EXPECT_EQ(proxy(id)->syncedUpdatedDate(), proxy(id)->serverUpdatedDate());
    EXPECT_FALSE(QFileInfo::exists(oldFile));
    EXPECT_EQ(readAll(newFile), "server text");
    const QCSyncFilePairPtr pair = manager()->filePairWithRelativePath(QLatin1Char('/') + id + QStringLiteral("/minutes.txt"));
    ASSERT_TRUE(pair);
    EXPECT_EQ(pair->secondaryFile(), QCSyncFilePtr(proxy(id)));
    ASSERT_TRUE(pair->primaryFile());
    EXPECT_EQ(pair->primaryFile()->path(), QLatin1Char('/') + id + QStringLiteral("/minutes.txt"));
    EXPECT_FALSE(manager()->filePairWithRelativePath(QLatin1Char('/') + id + QStringLiteral("/notes.txt")));

    dataLayer().refreshDocList();
    ASSERT_TRUE(waitSettled());
    EXPECT_EQ(readAll(newFile), "server text");
    EXPECT_EQ(libraryFiles(), QStringList{QLatin1Char('/') + id + QStringLiteral("/minutes.txt")});

    // An edit made after the rename is sent, not refused as changed online.
    writeFile(newFile, "edited after the rename", QDateTime::currentDateTime().addSecs(30));
    ASSERT_TRUE(spinUntil([&] { return proxy(id)->transferStatus() == QGDataEntryDocBaseProxy::Uploaded; }));
    EXPECT_EQ(serverBytes(id), "edited after the rename");
    EXPECT_TRUE(proxy(id)->transferError().isNull());
}

TEST_F(SyncEdgeCases, TitleChangedOnTheServerKeepsTheEditedCopy)
{
    const QString id = startWithLocalFile(QStringLiteral("draft.txt"), "server text");
    const QString oldFile = libraryRoot() + QLatin1Char('/') + id + QStringLiteral("/draft.txt");
    // An edit not yet taken up, and a new title online.
    writeFile(oldFile, "unsent local edit", QDateTime::currentDateTime().addSecs(30));
    server.item(email, id)->title = QStringLiteral("final.txt");
    setServerDate(id, QDateTime::currentDateTimeUtc().addSecs(10));
    dataLayer().refreshDocList();
    const QString newFile = libraryRoot() + QLatin1Char('/') + id + QStringLiteral("/final.txt");
    ASSERT_TRUE(spinUntil([&] { return QFileInfo::exists(newFile); }));
    ASSERT_TRUE(waitSettled());
    EXPECT_EQ(readAll(oldFile), "unsent local edit");
    for (const QString &path : libraryFiles())
        EXPECT_TRUE(path.startsWith(QLatin1Char('/') + id + QLatin1Char('/'))) << path.toStdString();
}

TEST_F(SyncEdgeCases, MissingLibraryIsMadeAndAReadOnlyOneFailsEachDownload)
{
    const QString id = server.addDocument(email, DocsService::Document, QStringLiteral("Plans"), "text");
    ASSERT_FALSE(QFileInfo::exists(libraryRoot()));
    policies().setCurrentSyncPolicy(QGSyncPoliciesController::syncPolicyWithClass<QGSyncPolicyAll>());
    if (::geteuid() == 0) {
        // Permissions do not hold back the superuser: only the making of the folder is checked.
        startEngine();
        ASSERT_TRUE(waitSettled());
        EXPECT_EQ(proxy(id)->transferStatus(), QGDataEntryDocBaseProxy::Local);
        return;
    }
    ASSERT_TRUE(QDir().mkpath(libraryRoot()));
    QFile::setPermissions(libraryRoot(), QFile::ReadOwner | QFile::ExeOwner);
    startEngine();
    ASSERT_TRUE(spinUntil([&] { return proxy(id) && proxy(id)->transferStatus() == QGDataEntryDocBaseProxy::DownloadError; }));
    EXPECT_FALSE(proxy(id)->transferError().isNull());
    QFile::setPermissions(libraryRoot(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}
