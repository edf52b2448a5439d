#pragma once

#include "datalayer/QGRequestsQueue.h"

#include <QString>

// Hears when requests join and leave the class-wide registry of the request
// queues (the engine server forwards it, the progress panel waits on it).
// The registry does not own its delegate; a delegate that goes away while it
// is the registered one takes itself out, so that nobody calls it afterwards.
class QGRequestQueueDelegate {
public:
    virtual ~QGRequestQueueDelegate()
    {
        if (QGRequestsQueue::requestQueueDelegate() == this)
            QGRequestsQueue::setRequestQueueDelegate(nullptr);
    }
    virtual void addedRequestWithIdentifier(const QString &) {}
    virtual void removedRequestWithIdentifier(const QString &) {}
};
