#pragma once

#include "foundation/QCError.h"
#include "sync/QCSyncFileProtocol.h"

#include <QList>

// What a provider tells its change delegate (the sync manager). A provider
// reports each change as it finds it, on the main thread, after setting the
// record's fileChange to the code it reports (1 added, 2 removed, 3 modified).
class QCSyncProviderChangeDelegateProtocol {
public:
    virtual ~QCSyncProviderChangeDelegateProtocol() = default;
    virtual void syncProvider(QCSyncProvider *provider, qint32 fileChange, const QCSyncFilePtr &file) = 0;
    // Several records with the same change, reported at once and taken in
    // order: the same as reporting each in turn, which is what this does
    // unless the delegate does better.
    virtual void syncProviderFiles(QCSyncProvider *provider, qint32 fileChange, const QList<QCSyncFilePtr> &files)
    {
        for (const QCSyncFilePtr &file : files)
            syncProvider(provider, fileChange, file);
    }
    virtual void encounteredError(const QCError &error) = 0;
};
