#pragma once

#include "datalayer/QGDataEntryDocBaseProxy.h"
#include "dataapi/GDataEntryDocBase.h"
#include "disk/QGDocsFileSystemAsynchronousFetcher.h"
#include "disk/QGDocsFileSystemItemProtocol.h"
#include "disk/QGDocsFileSystemNode.h"

#include <QVariantMap>

class QGDocsFileSystemFileNode;
using QGDocsFileSystemFileNodePtr = std::shared_ptr<QGDocsFileSystemFileNode>;

// The node of one document or folder of the account, made from its item; a
// file created in the volume is one too until its first upload (class
// QGDocsFileSystemGDataEntryNewUploadFileClass, its identifier its volume path).
class QGDocsFileSystemFileNode : public QGDocsFileSystemNode {
public:
    // What happened to the node since it was opened.
    enum ChangeFlag {
        Written = 1,
        Read = 2,
        NewUploadPending = 4,
        AllowConversion = 8,
    };

    explicit QGDocsFileSystemFileNode(std::weak_ptr<QGDocsFileSystemContext> context = {});

    static QGDocsFileSystemFileNodePtr fileSystemNodeWithFileSystemItem(const QGDocsFileSystemItemProtocol &item,
                                                                       std::weak_ptr<QGDocsFileSystemContext> context);

    // Takes the item's identity, title (as a volume name: "/" shown as ":"),
    // links, size, parents and flags; the hidden, trashed and starred flags
    // only while the node has no broken paths, the modification date only
    // for documents. Called again to refresh the node from its item.
    void setupWithFileSystemItem(const QGDocsFileSystemItemProtocol &item);

    bool isDocumentNode() const override { return true; }
    // Folders show as themselves; documents as shortcuts to their local file
    // or to their home in the volume, as the volume's settings say.
    int shortcutOptions() const override;

    int changeFlags() const;
    void setChangeFlags(int flags);
    void setChangeFlag(int flag);
    void clearChangeFlag(int flag);
    bool changeFlagIsSet(int flag) const;

    // The document's current entry, asked of the server at queryURL() (the
    // calling thread waits); null without a query URL or when that fails.
    GDataEntryDocBasePtr documentEntry() const;

    // --- file operations ---
    // A document without a local file opens without a handle: its content
    // is downloaded on its first read.
    bool open(int flags, GMUserData *userData, QCError *error) override;
    // A document without a local file is read from its download as the
    // bytes arrive (one download per node, shared by every reader); the
    // finished download becomes the library file. A read waits at most the
    // volume's read time-out, then fails (EIO); a failed download fails its
    // readers (EIO) and the next open starts afresh.
    qint64 read(const GMUserData &handle, char *buffer, qint64 size, qint64 offset, QCError *error) override;
    // A document without a local file refuses writes (-1, no error).
    qint64 write(const GMUserData &handle, const char *buffer, qint64 size, qint64 offset, QCError *error) override;
    // A new size is a change of the content as a write is.
    bool setAttributes(const QVariantMap &attributes, const GMUserData &handle, QCError *error) override;
    using QGDocsFileSystemNode::setAttributes;
    // A new file is uploaded shortly after its close, written or not; an
    // edit closed while its upload runs is sent once that upload is done.
    // A document's library file written through the volume is sent by the
    // engine, which from then on keeps the document in step.
    void close(const GMUserData &handle) override;
    // Takes the new title at once and renames the document on the server
    // (main thread); a refusal brings the old title back.
    bool rename(const QString &oldPath, const QString &newTitle, QCError *error) override;

    // The running or finished download of the content; null when none.
    QGDocsFileSystemAsynchronousFetcherPtr asynchronousDownloadFetcher() const;
    // Stops the download under way (unmount): its readers fail at once.
    void cancelDownload();

    // A new file whose content never reached the server: its local file is
    // moved to the volume's "Unsent uploads" folder and the user is told
    // why. False when there was nothing to keep (or it could not be moved).
    bool keepUnsentUpload(const QString &reason);
    // A new file whose upload is due but has not started yet, or that was
    // written and not closed.
    bool hasUnsentContent() const;
    // A new file whose upload request is under way.
    bool isUploading() const;
    // An editor's save renamed this new file over a document: its content
    // goes into that document, and the file itself is never sent. True, and
    // from now on its upload waits, when nothing of it was sent yet and no
    // program holds it open; false when it is too late for that.
    bool withholdUpload();
    // The same for a move of the new file within the volume, which a program
    // may make while it still holds the file open.
    bool withholdUploadForMove();
    // The content could not be given to the document after all: the upload
    // goes ahead as it would have.
    void releaseWithheldUpload();
    // The local file took a new content in one step (a save renamed over
    // it): sent to the server as a write closed is, from the library or
    // after the upload of a new file.
    void noteContentReplaced();

    // A new file's content, in the uploads folder until the document is in
    // the library; the node's local path meanwhile. Empty for other nodes.
    QString stagingPath() const;
    void setStagingPath(const QString &path);

private:
    QGDocsFileSystemAsynchronousFetcherPtr startDownloadFetcher(QCError *error);
    void saveFetchedDataAndReleaseDownloadFetcher(const QGDocsFileSystemAsynchronousFetcherPtr &fetcher);
    void releaseDownloadFetcher(const QGDocsFileSystemAsynchronousFetcherPtr &fetcher);
    void tellProxyDownloadSaved(const QString &localPath);

    struct UploadOptions {
        std::weak_ptr<QGDocsFileSystemNode> parentNode;
        bool hadParent = false;
        bool allowConversion = false;
    };
    void startUploadWithOptionsAfterDelay(const UploadOptions &options);
    // The upload is looked at again after `msec` (main thread).
    void startUploadWithOptionsAfter(int msec, const UploadOptions &options);
    void startUploadWithOptions(const UploadOptions &options);
    void fileUploadedFromPath(const QString &path, const QGDocProxyPtr &newProxy, const QCError &error);
    // The content changed (a write, a new size).
    void noteContentChanged();
    // A new file of `size` bytes is more than the account takes of its kind (EFBIG).
    bool exceedsAccountLimit(qint64 size, QCError *error) const;
    // A rename on the server moves the library file, then tells the node
    // where it went: a call that finds no file at `tried` meanwhile waits
    // (briefly) to hear of it; it returns at once when no rename is in
    // flight or the file is there. True when the node's local path changed.
    bool awaitLocalFileMoved(const QString &tried) const;
    // Once the new file is a document and no program holds it open: its
    // content moves into the library (edits made since the upload began
    // are sent as a change) and the uploads folder lets go of it.
    void moveStagedContentIntoLibrary();
    // The engine sends the library file's changes and keeps the document in step.
    void sendLibraryFileChanges();
    // The two above, on the main thread.
    void moveStagedContentIntoLibrarySoon();
    void sendLibraryFileChangesSoon();

    void renameOnMainThreadWithOptions(QString newTitle, const QString &sourcePath, quint64 request, int waits = 0);
    // The rename `request` was the last one asked for: the node's name is settled.
    bool renameSettled(quint64 request);
    // The library file holds an edit the engine has not sent yet.
    bool hasLibraryChangesNotSent(const QGDocProxyPtr &proxy) const;
    void renameFinishedForProxy(const QGDocProxyPtr &proxy, const QCError &error);

    int m_changeFlags = 0;
    // A download, an upload or a rename: what few documents of an account
    // ever have, made at the first need (under the node's lock).
    struct Transfers {
        QGDocsFileSystemAsynchronousFetcherPtr asynchronousDownloadFetcher;
        // An upload is due (after its delay or a pending parent) and not sent yet.
        bool uploadScheduled = false;
        // The upload was handed to the engine and has not ended.
        bool uploading = false;
        // The new file has its document on the server.
        bool uploaded = false;
        // The new file's content went into another document: it is not sent.
        bool uploadWithheld = false;
        QString stagingPath;
        // Counts changes of the content; the upload under way (or the last one) carries sentGeneration.
        quint64 contentGeneration = 0;
        quint64 sentGeneration = 0;
        // Renames asked for in the volume, and the one last sent to the server.
        quint64 renameRequests = 0;
        quint64 renameSent = 0;
        QString renameTitle;
    };
    Transfers &transfers() { return m_transfers.toChange(); }
    // The node's transfers, or none under way when it never had any.
    const Transfers &transfersSoFar() const { return m_transfers.soFar(); }
    MadeOnFirstNeed<Transfers> m_transfers;
    // Handles open on the local file.
    int m_openHandles = 0;
    // Held by opens and by the move of a new file's content into the library.
    QBasicMutex m_contentMoveMutex;
};
