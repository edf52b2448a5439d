#pragma once

#include <QString>

// Hears when requests join and leave the class-wide registry of the request
// queues (the engine server forwards it, the progress panel waits on it).
class QGRequestQueueDelegate {
public:
    virtual ~QGRequestQueueDelegate() = default;
    virtual void addedRequestWithIdentifier(const QString &) {}
    virtual void removedRequestWithIdentifier(const QString &) {}
};
