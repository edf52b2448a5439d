#pragma once

#include "datalayer/tests/DataLayerServiceFixture.h"

#include "dataapi/GDataServiceGoogleContact.h"
#include "datalayer/QGDataEntryDocBaseProxy.h"
#include "docs-service/DocsItem.h"
#include "platform/DelayedPerform.h"
#include "sync/QCErrorDelegateProtocol.h"
#include "syncengine/QGLocalSyncProvider.h"
#include "syncengine/QGSyncEngine.h"
#include "syncengine/QGSyncManager.h"
#include "syncengine/QGSyncPoliciesController.h"
#include "syncengine/QGSyncProvider.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <iterator>

// What the sync manager hands to its error delegates, in order.
class RecordedErrors : public QCErrorDelegateProtocol {
public:
    void encounteredError(const QCError &error) override { errors.append(error); }
    QList<QCError> withMessage(const QString &message) const
    {
        QList<QCError> out;
        std::copy_if(errors.cbegin(), errors.cend(), std::back_inserter(out), [&](const QCError &e) { return e.message() == message; });
        return out;
    }
    QList<QCError> errors;
};

// The whole engine signed in to the local document service: the data layer,
// the sync manager over a library folder in the test's home, and the policies.
class SyncEngineFixture : public DataLayerServiceFixture {
protected:
    void SetUp() override
    {
        DataLayerServiceFixture::SetUp();
        dataLayer().contactsService()->setAuthToken(server.issueToken(email, QStringLiteral("cp")));
        QGDataLayer::setAccountNameSource([this] { return email; });
        QGSyncEngine::install();
    }

    void TearDown() override
    {
        QGDataLayer::setNetworkCommunicationAllowedSource(nullptr);
        if (QGSyncManager *m = manager())
            m->removeErrorDelegate(&posted);
        dataLayer().stopSyncManager();
        DataLayerServiceFixture::TearDown();
    }

    // What the manager hands to its error delegates from recordErrors() on.
    void recordErrors() { manager()->addErrorDelegate(&posted); }
    RecordedErrors posted;

    static QGSyncManager *manager() { return dynamic_cast<QGSyncManager *>(dataLayer().syncManager()); }
    static QString libraryRoot() { return dataLayer().syncRootPath(); }
    static QGSyncPoliciesController &policies() { return QGSyncPoliciesController::sharedSyncPoliciesController(); }

    // The sign-in's part: the engine starts and the first list is fetched.
    void startEngine()
    {
        dataLayer().startSyncManager();
        ASSERT_NE(manager(), nullptr);
        ASSERT_TRUE(spinUntil([] { return manager()->localSyncProvider()->firstDeepScanFinished(); }));
        dataLayer().refreshDocList();
    }

    // A full refresh has been taken in, and the manager has nothing left to do.
    static bool settled()
    {
        QGSyncManager *m = manager();
        return m && !dataLayer().refreshingDocList() && !m->documentsSyncProvider()->refreshingFiles() && !m->initializingFileTransfers()
               && m->activeFileTransfers().isEmpty() && m->runningFileTransfers().isEmpty() && !m->documentsSyncProvider()->files().isEmpty();
    }

    // Settled, and nothing of the engine's is under way or waits to run: no
    // pass, start, removal, retry, status pass or upload check on the
    // manager's timers, no scan of the library, and no upload, copy, delete
    // or drop in progress. A failed transfer waiting for its retry is work
    // to come as well.
    static bool idle()
    {
        QGSyncManager *m = manager();
        return settled() && DelayedPerform::pending(m) == 0 && !m->localSyncProvider()->scanning()
               && m->activeFileUploads().isEmpty() && m->runningFileUploads().isEmpty() && m->activeFolderUploads().isEmpty()
               && m->activeFileCreations().isEmpty() && m->activeFileDeletes().isEmpty() && m->delayedFileUploadsCount() == 0
               && !m->emptyingTrash();
    }

    static bool waitSettled()
    {
        // Idle, and still idle once the loop has delivered what was posted
        // before: a queued call or an answer leaves no timer while it waits.
        return spinUntil([] {
            if (!idle())
                return false;
            QCoreApplication::processEvents();
            return idle();
        });
    }

    // Milliseconds of one of the engine's intervals, given in seconds.
    static int intervalMs(double seconds) { return qRound(seconds * 1000.0); }

    // Every regular file under the library, relative to it; the engine's
    // ".cordwyn" files and the documents' local revisions left out.
    static QStringList libraryFiles()
    {
        QStringList out;
        const QString root = libraryRoot();
        QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            const QString relative = path.mid(root.size());
            if (QFileInfo(path).fileName() != QLatin1String(".cordwyn") && QFileInfo(path).fileName() != QLatin1String(".documentlist")
                && relative.section(QLatin1Char('/'), 2, 2) != QLatin1String("Revisions"))
                out.append(relative);
        }
        out.sort();
        return out;
    }

    QGDocProxyPtr proxy(const QString &resourceID) const { return dataLayer().docProxyWithResourceID(resourceID); }

    // Sets a document's date on the server (a later date reads as an edit there).
    void setServerDate(const QString &resourceID, const QDateTime &date)
    {
        DocsItem *item = server.item(email, resourceID);
        ASSERT_NE(item, nullptr);
        item->updated = date;
        item->edited = date;
        item->etagSerial += 1000;
    }

    // Writes the file (and the folders it lies in), dated `modified` when given;
    // a read-only copy is made writable first, as a user's editor would.
    static void writeFile(const QString &path, const QByteArray &bytes, const QDateTime &modified = QDateTime())
    {
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        if (file.exists())
            file.setPermissions(file.permissions() | QFile::WriteOwner);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        // The bytes reach the file before its time is set, or writing them
        // at close would make the time now again.
        ASSERT_TRUE(file.flush());
        if (modified.isValid()) {
            ASSERT_TRUE(file.setFileTime(modified, QFileDevice::FileModificationTime));
        }
    }

    static QByteArray readAll(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
};
