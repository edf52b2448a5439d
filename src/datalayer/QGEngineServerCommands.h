#pragma once

#include <QString>

// The commands a mirror data layer (remote mode) sends to the engine that runs
// in the disk helper. The engine connection's client provides the object; while
// no connection exists the data layer has none and every command does nothing.
class QGEngineServerCommands {
public:
    virtual ~QGEngineServerCommands() = default;

    virtual bool docListFeedPostLinkAvailable() = 0;
    virtual void removeTransferForDocumentWithResourceID(const QString &resourceID) = 0;
    virtual void removeTransferForDocumentWithActivityID(const QString &activityID) = 0;
};
