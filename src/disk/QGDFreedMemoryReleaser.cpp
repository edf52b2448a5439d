#include "disk/QGDFreedMemoryReleaser.h"

#include "datalayer/QGDataLayer.h"
#include "disk/QGDocsFileSystemDelegate.h"
#include "platform/FreedMemory.h"
#include "platform/NotificationCenter.h"
#include "syncengine/QGSyncManager.h"


QGDFreedMemoryReleaser::QGDFreedMemoryReleaser(QObject *parent)
    : QObject(parent)
{
    m_settle.setSingleShot(true);
    m_settle.setInterval(SettleMsec);
    connect(&m_settle, &QTimer::timeout, this, &QGDFreedMemoryReleaser::releaseFreedMemory);
    NotificationCenter &center = NotificationCenter::defaultCenter();
    // Each one restarts the wait: the work of a burst is done once.
    const auto restart = [this](const Notification &) { m_settle.start(); };
    center.addObserver(this, QGSyncManagerActivityRemovedNotification, nullptr, restart);
    center.addObserver(this, QGDataLayerDocumentProxyRemovedNotification, nullptr, restart);
    // A long listing of the volume built and dropped much on libfuse's threads.
    center.addObserver(this, QGDocsFileSystemLargeListingNotification, nullptr, restart);
}

QGDFreedMemoryReleaser::~QGDFreedMemoryReleaser()
{
    NotificationCenter::defaultCenter().removeObserver(this);
}

void QGDFreedMemoryReleaser::releaseFreedMemory()
{
    FreedMemory::release();
}
