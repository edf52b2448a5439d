#pragma once

#include "datalayer/QGDataEntryDocBaseProxy.h"
#include "foundation/QCError.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>

class GDataEntryFolderDoc;

// The system's operations on a folder: making a subfolder, filing documents in
// it and taking them out (one, or many in one batch), deleting it with what
// lives only inside it, a document's address in its contents, and uploads into
// it. The first argument is always the current entry of a folder's proxy; the
// requests stand in that proxy's queue.
//
// In remote mode (the data layer mirrors the disk helper's engine) every
// operation but the recursive delete is one command to the engine and nothing
// happens here. Offline, every operation refuses with the offline error of its
// message. Callbacks hear (document, error or null); they never hear a null
// document, except a subfolder refused before it was made.
class QGFolderEntryExtensions {
public:
    using FolderEntryPtr = std::shared_ptr<GDataEntryFolderDoc>;
    // (local path, the upload's document, error or null) for each path.
    using UploadFinished = std::function<void(const QString &path, const QGDocProxyPtr &document, const QCError &error)>;

    // A folder the server does not know yet: a new folder entry named (and
    // slugged) `name`, linked to its new proxy, which is in no dictionary.
    static QGDocProxyPtr newFolderProxy(const QString &name);

    // The new subfolder's proxy at once (without resource identifier, outside
    // the data layer's dictionary until the server confirms the folder); null
    // in remote mode and when refused (`finished` has heard why).
    static QGDocProxyPtr createSubfolderWithName(const FolderEntryPtr &folder, const QString &name, QGDocumentCallback finished);
    static QGDocProxyPtr createSubfolderWithName(const FolderEntryPtr &folder, const QString &name)
    {
        return createSubfolderWithName(folder, name, nullptr);
    }

    // Files the document in the folder, keeping its other folders.
    static void addDocument(const FolderEntryPtr &folder, const GDataEntryDocBasePtr &document, QGDocumentCallback finished);
    static void addDocument(const FolderEntryPtr &folder, const GDataEntryDocBasePtr &document) { addDocument(folder, document, nullptr); }
    // Takes the document out of the folder; the document itself stays.
    static void removeDocument(const FolderEntryPtr &folder, const GDataEntryDocBasePtr &document, QGDocumentCallback finished);
    static void removeDocument(const FolderEntryPtr &folder, const GDataEntryDocBasePtr &document)
    {
        removeDocument(folder, document, nullptr);
    }
    // Many documents in one batch; each document's outcome reaches `finished`.
    static void addProxies(const FolderEntryPtr &folder, const QList<QGDocProxyPtr> &proxies, QGDocumentCallback finished);
    static void addProxies(const FolderEntryPtr &folder, const QList<QGDocProxyPtr> &proxies) { addProxies(folder, proxies, nullptr); }
    static void removeProxies(const FolderEntryPtr &folder, const QList<QGDocProxyPtr> &proxies, QGDocumentCallback finished);
    static void removeProxies(const FolderEntryPtr &folder, const QList<QGDocProxyPtr> &proxies)
    {
        removeProxies(folder, proxies, nullptr);
    }

    // Deletes the folder with every item that lives only inside it (to the
    // trash, or for good): an item also filed in another folder or also at the
    // top level stays, and so does what lies below it. The items go bottom-up
    // (documents, then the deepest folders, the folder itself last) in batches
    // of at most QGRequestsQueue::MaximumBatchEntries, one after another; a batch that
    // fails or is interrupted ends the delete. The folder's parents are fetched
    // again at the end. Not forwarded in remote mode; nobody is called back.
    static void deleteRecursively(const FolderEntryPtr &folder, bool moveToTrash);

    // The folder's contents feed (its entry's content source); empty when unknown.
    static QUrl folderContentURL(const FolderEntryPtr &folder);
    // The document's member address in the folder's contents: "<contents>/<resource id>".
    static QUrl editLinkURLForDocument(const FolderEntryPtr &folder, const GDataEntryDocBasePtr &document);

    // Uploads the files and folders at the paths into the folder. With
    // resumable uploads the files go to the folder's address under the upload
    // link, folders (first) to the plain folder address. False, with `error`
    // set, when the uploads were refused.
    static bool uploadFilesFromLocalPaths(const FolderEntryPtr &folder, const QStringList &paths, bool allowConversion,
                                          UploadFinished finished, QCError *error);
    static bool uploadFilesFromLocalPaths(const FolderEntryPtr &folder, const QStringList &paths, bool allowConversion, QCError *error)
    {
        return uploadFilesFromLocalPaths(folder, paths, allowConversion, nullptr, error);
    }
    // The address resumable uploads into the folder go to: the folder's
    // address with the document list's post-link part replaced by its
    // upload-link part; the plain folder address when the post link is not in it.
    static QUrl resumableUploadURLForFolder(const FolderEntryPtr &folder);
};
