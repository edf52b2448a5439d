#pragma once

#include "sync/QCFolderSyncProvider.h"

// The account's library folder as the primary side of the sync manager. Each
// document lives in a folder of its own, named by its resource identifier,
// directly under the library root; the engine's own ".cordwyn" files and
// files of types the account cannot hold are left out of the sync.
//
// Removing a document's file removes the document's folder, and only ever
// such a folder: a first-level folder of the library, never the root, never
// anything the path does not lie in.
class QGLocalSyncProvider : public QCFolderSyncProvider {
    Q_OBJECT
public:
    explicit QGLocalSyncProvider(QObject *parent = nullptr);

    // Takes the library root of the account signed in now (making it when it
    // is missing), then starts watching it.
    void start() override;
    // Stops, and forgets the root until the next start.
    void stop() override;
    bool acceptsPath(const QString &path) const override;
    // A document folder ("/<id>") is removed with everything in it; for a
    // document's file ("/<id>/<name>") its folder. Anything else (the root, a
    // file at the root, deeper folders, links) is left and false answered.
    bool removeFileAtPath(const QString &path) override;
    // A regular file alone (not its folder); false for anything else.
    bool deleteFileAtPath(const QString &path);
    // Puts a document folder ("/<id>") in the user's trash, where its
    // contents can still be found; false when it cannot be moved.
    bool moveFolderAside(const QString &path);
    // Whether a scan of the library was started and has not ended yet (it
    // may still wait in the scan queue); its results lead to a pass.
    bool scanning() const { return !m_runningScanOperations.isEmpty(); }
};
