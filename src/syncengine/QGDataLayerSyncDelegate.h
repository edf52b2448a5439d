#pragma once

#include "sync/QCErrorDelegateProtocol.h"
#include "sync/QCSyncManagerDelegateProtocol.h"

class QCSyncProvider;

// The data layer's answers to the sync manager: which reported changes it
// acts on, which pairs it syncs and which side wins a conflict, from the
// network status, the side that reports and each document's own decision;
// and the errors the manager posts, handed to the data layer.
class QGDataLayerSyncDelegate : public QCSyncManagerDelegateProtocol, public QCErrorDelegateProtocol {
public:
    // The two sides of the manager it answers for (not owned).
    QGDataLayerSyncDelegate(const QCSyncProvider *localSyncProvider, const QCSyncProvider *documentsSyncProvider);

    qint32 newFile(const QCSyncFilePtr &file, QCSyncProvider *provider) override;
    qint32 deletedFile(const QCSyncFilePtr &file, QCSyncProvider *provider) override;
    qint32 fileChanged(const QCSyncFilePtr &file, QCSyncProvider *provider) override;
    qint32 filePairConflict(const QCSyncFilePairPtr &pair) override;
    qint32 filePairSync(const QCSyncFilePairPtr &pair) override;
    void encounteredError(const QCError &error) override;

private:
    // Only a server known to be unreachable holds changes back.
    static bool serverUnreachable();

    const QCSyncProvider *m_localSyncProvider;
    const QCSyncProvider *m_documentsSyncProvider;
};
