#pragma once

#include "datalayer/QGDataEntryDocBaseProxy.h"
#include "sync/QCSyncFileTransfer.h"

#include <QString>

// The sync engine's transfer: one document carried between the library
// folder and the account, in either direction. Direction is told by which
// side is a document: a download when the source is one, an upload when the
// destination is. A transfer without a document on either side is the
// framework's transfer unchanged.
//
// What it adds is the document's side of things: the transfer's state
// mirrored into the document's status, progress, error and synced date; the
// download put in place; a zipped HTML export unpacked; revisions after a
// download or an upload; the usage counters; and the document's retry
// interval and sort date.
//
// A download never destroys the last good local copy: it arrives in a
// temporary file in the document's folder and replaces the copy in one
// rename, only once it is whole, and only when the copy is still the version
// the library last reported. A zipped export is unpacked beside it first and
// checked; the document's synced date moves only once the new version is in
// place.
class QGSyncFileTransfer : public QCSyncFileTransfer {
    Q_OBJECT
public:
    // A new, empty transfer of this class (the sync manager's transfer class).
    static QCSyncFileTransferPtr fileTransfer();
    QGSyncFileTransfer();

    // Clears the document's transfer error, then starts as the framework does.
    void start() override;
    // Stops the document's download or upload under way, then the framework's cancel.
    void cancel() override;
    // 0 while no length is known.
    float progress() const override;
    // The date set on the transfer, else the server's updated date of a
    // downloaded document, else the source file's modification date.
    QDateTime queueSortDate() const override;
    // The document's retry interval; -1 (never on its own) without a document.
    double retryTimeInterval() const override;

    void transferProgressed(qint64 bytes, qint64 totalBytes, const QCSyncFilePtr &file) override;
    // A download held in memory: saved to a temporary file, then as below.
    void transferFinishedWithData(const QByteArray &data, const QCSyncFilePtr &file) override;
    // A download saved whole at `temporaryPath`, in the document's folder (the
    // archive's own path for an archived document). It is checked against the
    // length the server announced (`expectedLength`, -1 when unknown), then put
    // in place; the temporary file is gone afterwards whatever happens.
    void transferFinishedWithDownloadedFile(const QString &temporaryPath, qint64 expectedLength, const QCSyncFilePtr &file);
    void transferFinishedForFile(const QCSyncFilePtr &file) override;
    void transferFailedWithErrorFile(const QCError &error, const QCSyncFilePtr &file) override;

    // The end of an archived document's unpacking (on the main thread).
    void unarchiveFinishedForProxy(const QGDocProxyPtr &proxy);
    void unarchiveFailedForProxy(const QGDocProxyPtr &proxy);

    // Where a download of the document waits until it is whole: a hidden,
    // unique name in the document's folder, which the library leaves out.
    static QString temporaryDownloadPathForDocument(const QGDocProxyPtr &document);
    // A hidden, unique name beside a library file, which the library leaves
    // out: "<folder>/.cordwyn-<purpose>-<random>".
    static QString temporaryPathBeside(const QString &localPath, const QString &purpose);
    // Names the engine gives its own files while it works in a document's folder.
    static constexpr QLatin1StringView TemporaryNamePrefix{".cordwyn-"};

private:
    QGDocProxyPtr sourceProxy() const;
    QGDocProxyPtr destinationProxy() const;
    // The document on either side, the source first.
    QGDocProxyPtr sideProxy() const;
    // The pair's document, whichever side it is on.
    QGDocProxyPtr pairProxy() const;
    // The download is the document's local copy now; the transfer finishes
    // once the revision due for it (copied on a worker) is kept.
    void downloadInPlace(const QGDocProxyPtr &document, qint64 size);
    // A revision of the version now in the library, when the document takes one.
    static void makeRevision(const QGDocProxyPtr &document, bool compareDates, bool byCurrentUser);
    // Logs a revision made (nothing for none).
    static void logRevision(const QGDataDocRevisionPtr &revision);
    void progressDidChange();
};
