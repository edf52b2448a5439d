/*
 * Takes the place of the real sync manager in data layer tests and does no transfer, deletion or
 * file work itself. Requests for an action append a line of text to one list, while queries answer
 * from sets that the test fills beforehand. The read-only set is the exception: the calls that
 * change access also update it, so a later query sees their effect. Posted errors go to a list of
 * their own. Tests compare the recorded text, so the wording and spacing of the lines must stay
 * stable.
 */
#pragma once

#include "datalayer/QGDataEntryDocBaseProxy.h"
#include "datalayer/QGEngineSyncManager.h"

#include <QSet>
#include <QStringList>

// A sync manager that records what the data layer asks of it, one line per
// call ("purgeTransfers <path>", "refresh <resource id>", ...), and answers
// from the library files a test says it has.
class RecordingSyncManager : public QGEngineSyncManager {
public:
    QStringList calls;
    QSet<QString> libraryFiles;
    QSet<QString> readOnlyFiles;
    // Keeps the posted values whole, so a test can check the code, the user info and the level
    // separately. postError fills it by position, so the field order matters.
    struct Posted {
        QCError error;
        QVariantMap userInfo;
        int level;
    };
    QList<Posted> posted;

    void start() override { calls << QStringLiteral("start"); }
    void stop() override { calls << QStringLiteral("stop"); }
    void removeTransferForFile(const DocumentPtr &file) override { calls << QStringLiteral("removeTransfer ") + file->resourceID(); }
    QList<DocumentPtr> activities() const override { return {}; }
    bool emptyingTrash() const override { return false; }

    void postError(const QCError &error, const QVariantMap &userInfo, int level) override { posted.append({error, userInfo, level}); }
    void refreshFilesWithDocuments(const QList<DocumentPtr> &documents) override
    {
        // Writes one line per document in list order; an empty list leaves no trace.
        for (const DocumentPtr &document : documents)
            calls << QStringLiteral("refresh ") + document->resourceID();
    }
    void removeDocumentFromDocumentsProvider(const DocumentPtr &document) override
    {
        calls << QStringLiteral("removeFromProvider ") + document->resourceID();
    }
    void removeFileTransfersWithRelativePath(const QString &path) override { calls << QStringLiteral("removeTransfers ") + path; }
    void removeFilePairWithRelativePath(const QString &path) override { calls << QStringLiteral("removePair ") + path; }
    void forgetDocumentsProviderFileWithRelativePath(const QString &path) override { calls << QStringLiteral("forget ") + path; }
    void rekeySyncFilesFromRelativePath(const QString &oldPath, const QString &newPath, const DocumentPtr &) override
    {
        // The two-argument form of arg fills both markers in one pass, so a path that itself
        // contains "%2" is recorded unchanged.
        calls << QStringLiteral("rekey %1 -> %2").arg(oldPath, newPath);
    }
    bool libraryHasFileWithRelativePath(const QString &path) const override { return libraryFiles.contains(path); }
    bool isFileReadOnly(const QString &path) const override { return readOnlyFiles.contains(path); }
    // A path that is not in the read-only set counts as writable, even if the library does not
    // have it.
    bool isFileReadWrite(const QString &path) const override { return !readOnlyFiles.contains(path); }
    void makeFileReadOnly(const QString &path) override
    {
        // The set changes along with the record, so isFileReadOnly answers true from here on. A
        // second call for the same path leaves the set alone but is recorded again.
        readOnlyFiles.insert(path);
        calls << QStringLiteral("readOnly ") + path;
    }
    void makeFileReadWrite(const QString &path) override
    {
        readOnlyFiles.remove(path);
        calls << QStringLiteral("readWrite ") + path;
    }
    // Moving or removing a file leaves libraryFiles as it was; a test that needs the new state
    // must edit the set itself.
    void moveFileAtPath(const QString &oldPath, const QString &newPath) override { calls << QStringLiteral("move %1 -> %2").arg(oldPath, newPath); }
    void removeLibraryFileAtPath(const QString &path) override { calls << QStringLiteral("removeLibraryFile ") + path; }
    void cancelFileTransferInitializationOperations() override { calls << QStringLiteral("cancelPreparation"); }
    bool verifyActiveTransfersList() override
    {
        calls << QStringLiteral("verify");
        return false;
    }
    void removeFileTransferForFile(const DocumentPtr &file) override { calls << QStringLiteral("removeTransferOf ") + file->resourceID(); }
    // Documents with a queued transfer.
    QSet<QString> transfers;
    // Matches by resource ID, so another object for the same document also counts. The calls that
    // remove or move transfers do not touch this set.
    bool hasTransferForFile(const DocumentPtr &file) const override { return transfers.contains(file->resourceID()); }
    void moveTransferForFileToQueueIndex(const DocumentPtr &file, int index) override
    {
        calls << QStringLiteral("moveTransfer %1 %2").arg(file->resourceID()).arg(index);
    }
    // The finish callback is dropped, so nothing that depends on it runs. The flag is written as a
    // number: "delete document:a 1" means move to trash.
    void deleteFile(const DocumentPtr &file, bool moveToTrash, DocumentFinished) override
    {
        calls << QStringLiteral("delete %1 %2").arg(file->resourceID()).arg(moveToTrash);
    }
    void restoreFromTrash(const DocumentPtr &file) override { calls << QStringLiteral("restore ") + file->resourceID(); }
    void downloadACLsAndDeleteFiles(const QList<DocumentPtr> &files) override
    {
        // The batch becomes a single line, such as "deleteAfterSharing document:a document:b",
        // which shows that the files were handed over together. An empty list is still recorded.
        QStringList ids;
        for (const DocumentPtr &file : files)
            ids << file->resourceID();
        calls << QStringLiteral("deleteAfterSharing ") + ids.join(QLatin1Char(' '));
    }
    // The answer and error of the copies.
    QCError copyError;
    bool createAsNewGoogleDocument(const DocumentPtr &file, const DocumentPtr &folder, const QString &appendTitle, QCError *error) override
    {
        // A null folder is written as an empty string, which leaves two spaces in a row before the
        // title.
        calls << QStringLiteral("googleCopy %1 %2 %3").arg(file->resourceID(), folder ? folder->resourceID() : QString(), appendTitle);
        // The error is written on success too, where it is null, so an older error in the caller's
        // variable is cleared. The result follows from the same field: a null copyError means the
        // copy succeeded.
        if (error)
            *error = copyError;
        return copyError.isNull();
    }
    bool createAsNewOfficeDocument(const DocumentPtr &file, const DocumentPtr &folder, const QString &appendTitle, QCError *error) override
    {
        // Follows the same rules as the Google copy and shares copyError with it; the first word
        // of the line tells the two apart.
        calls << QStringLiteral("officeCopy %1 %2 %3").arg(file->resourceID(), folder ? folder->resourceID() : QString(), appendTitle);
        if (error)
            *error = copyError;
        return copyError.isNull();
    }

    // The calls that start with `prefix`.
    QStringList callsStartingWith(const QString &prefix) const
    {
        QStringList out;
        // Keeps the order of the calls. End the prefix with a space to match a single kind:
        // "delete" also finds "deleteAfterSharing ...", while "delete " does not.
        for (const QString &call : calls) {
            if (call.startsWith(prefix))
                out << call;
        }
        return out;
    }
};
