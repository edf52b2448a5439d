#pragma once

#include "disk/QGDocsFileSystemChangeListener.h"
#include "disk/QGDocsFileSystemHierarchy.h"

#include <QList>
#include <QMap>
#include <QMetaObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>
#include <mutex>

class GDataServiceGoogleDocs;
class GDataServiceGoogleSpreadsheet;
class QGDataLayer;
class QGDocsFileSystemAsynchronousFetcher;
class QGDocsFileSystemTemporaryFilesManager;

// What the nodes of one volume share: its tree, its scratch files, the
// account it shows (data layer and services), who must hear of changes, and
// its display settings (which start as the helper's defaults have them).
// Every node is made with the context of its volume and reaches all of these
// only through it, so a volume's nodes never depend on which volume is
// mounted now. Nodes hold the context weakly: a node that outlives its volume
// (a call still holding it) finds no tree and answers as a node outside any
// tree.
class QGDocsFileSystemContext {
public:
    // A context whose tree lists the scratch files of its temporary files manager.
    static std::shared_ptr<QGDocsFileSystemContext> create();

    QGDocsFileSystemContext();
    ~QGDocsFileSystemContext();

    QGDocsFileSystemHierarchy &fileSystemHierarchy() { return m_hierarchy; }
    // Null only for a context made without create().
    QGDocsFileSystemTemporaryFilesManager *temporaryFilesManager() const { return m_temporaryFilesManager.get(); }

    // The account's documents and the requests made for them: main thread only.
    QGDataLayer *dataLayer() const;
    void setDataLayer(QGDataLayer *dataLayer);
    // The services content is downloaded with; any thread.
    GDataServiceGoogleDocs *docsService() const;
    GDataServiceGoogleSpreadsheet *spreadsheetsService() const;
    void setServices(GDataServiceGoogleDocs *docs, GDataServiceGoogleSpreadsheet *spreadsheets);

    // Told of every change the volume must show (none: nobody is told).
    void setChangeListener(std::weak_ptr<QGDocsFileSystemChangeListener> listener);
    void noteFileSystemChangedOnPath(const QString &path) const;
    void noteFileSystemChangedOnPaths(const QStringList &paths) const;
    void refreshMountedVolume() const;

    // How long things wait, in milliseconds (tests shorten them).
    struct Timing {
        // A read of a document being downloaded waits at most this long for its bytes.
        int readTimeout = 60000;
        // A new file is uploaded this long after the close that follows its last write.
        int uploadDelay = 1000;
        // Work that waits for a folder still being created looks again this often.
        int pendingRetry = 500;
    };
    Timing timing() const;
    void setTiming(const Timing &timing);
    // The volume's waits, or the defaults for a node whose volume is gone.
    static Timing timingOf(const std::shared_ptr<QGDocsFileSystemContext> &context) { return context ? context->timing() : Timing(); }

    // The largest file the account takes as an entry of the kind (the
    // account's own figures, followed as they change); 0 when it names none.
    qint64 maxUploadSizeForKind(const QString &kind) const;
    void setMaxUploadSizes(const QMap<QString, qint64> &sizes);

    // Where the content of a new file goes when it cannot be uploaded:
    // "Unsent uploads" beside the library folders unless set otherwise.
    QString unsentUploadsFolder() const;
    void setUnsentUploadsFolder(const QString &path);

    // The volume goes away (unmount, quit): the new files whose content has
    // not reached the server are kept in unsentUploadsFolder(), and the
    // downloads under way stop.
    void keepUnsentUploads();
    // Downloads under way in the volume, stopped when it goes away.
    void addDownload(const std::shared_ptr<QGDocsFileSystemAsynchronousFetcher> &fetcher);

    // Documents without a local copy are listed too (folders and local
    // documents always are).
    bool shouldDisplayNonDownloadedFiles() const { return m_shouldDisplayNonDownloadedFiles.load(); }
    void setShouldDisplayNonDownloadedFiles(bool display) { m_shouldDisplayNonDownloadedFiles.store(display); }
    // Documents are shown as shortcuts to their files in the local library
    // rather than to their home in the volume.
    bool shouldDisplayFilesAsAliasesOfLocalFiles() const { return m_shouldDisplayFilesAsAliasesOfLocalFiles.load(); }
    void setShouldDisplayFilesAsAliasesOfLocalFiles(bool display) { m_shouldDisplayFilesAsAliasesOfLocalFiles.store(display); }

private:
    std::shared_ptr<QGDocsFileSystemChangeListener> changeListener() const;

    QGDocsFileSystemHierarchy m_hierarchy;
    std::shared_ptr<QGDocsFileSystemTemporaryFilesManager> m_temporaryFilesManager;
    mutable std::mutex m_mutex;
    QPointer<QGDataLayer> m_dataLayer;
    QPointer<GDataServiceGoogleDocs> m_docsService;
    QPointer<GDataServiceGoogleSpreadsheet> m_spreadsheetsService;
    std::weak_ptr<QGDocsFileSystemChangeListener> m_changeListener;
    Timing m_timing;
    QString m_unsentUploadsFolder;
    QMap<QString, qint64> m_maxUploadSizes;
    QMetaObject::Connection m_maxUploadSizesObservation;
    QList<std::weak_ptr<QGDocsFileSystemAsynchronousFetcher>> m_downloads;
    std::atomic<bool> m_shouldDisplayNonDownloadedFiles {false};
    std::atomic<bool> m_shouldDisplayFilesAsAliasesOfLocalFiles {true};
};

using QGDocsFileSystemContextPtr = std::shared_ptr<QGDocsFileSystemContext>;
