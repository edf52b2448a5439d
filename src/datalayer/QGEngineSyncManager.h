#pragma once

#include <QList>
#include <QSharedPointer>

class QGDataEntryDocBaseProxy;

// What the data layer asks of the sync engine's manager. The sync engine
// installs a factory for it (QGDataLayer::setSyncManagerFactory); the data layer
// makes the manager on first use in local mode and never in remote mode.
class QGEngineSyncManager {
public:
    virtual ~QGEngineSyncManager() = default;

    virtual void start() = 0;
    virtual void stop() = 0;
    virtual void removeTransferForFile(const QSharedPointer<QGDataEntryDocBaseProxy> &file) = 0;
    // Upload activities of the engine (placeholder proxies of uploads under way).
    virtual QList<QSharedPointer<QGDataEntryDocBaseProxy>> activities() const = 0;
    virtual bool emptyingTrash() const = 0;
};
