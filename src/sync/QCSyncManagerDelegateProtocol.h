#pragma once

#include "sync/QCSyncFilePair.h"
#include "sync/QCSyncFileProtocol.h"

// The sync manager's policy delegate: it decides which changes the manager acts
// on. Answers are integers: 1 accepts a new, deleted or changed file (any
// other value refuses it); filePairSync answers 2 to skip a pair in a pass;
// filePairConflict answers a bit field (see QCSyncManager::ConflictAnswer).
class QCSyncManagerDelegateProtocol {
public:
    virtual ~QCSyncManagerDelegateProtocol() = default;
    virtual qint32 newFile(const QCSyncFilePtr &file, QCSyncProvider *provider) = 0;
    virtual qint32 deletedFile(const QCSyncFilePtr &file, QCSyncProvider *provider) = 0;
    virtual qint32 fileChanged(const QCSyncFilePtr &file, QCSyncProvider *provider) = 0;
    virtual qint32 filePairConflict(const QCSyncFilePairPtr &pair) = 0;
    virtual qint32 filePairSync(const QCSyncFilePairPtr &pair) = 0;
};
