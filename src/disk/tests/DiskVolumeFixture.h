#pragma once

// The volume's tree built from the real engine signed in to the local
// document service, as the helper builds it: the named groups, a node per
// document proxy, and a listener recording what the volume was told.
#include "syncengine/tests/SyncEngineFixture.h"

#include "dataapi/GDataServiceGoogleDocs.h"
#include "dataapi/GDataServiceGoogleSpreadsheet.h"
#include "disk/QGDataEntryDocBaseProxyFileSystemItem.h"
#include "disk/QGDataLayerFileSystemProvider.h"
#include "disk/QGDocsFileSystemChangeListener.h"
#include "disk/QGDocsFileSystemContext.h"
#include "disk/QGDocsFileSystemFileNode.h"
#include "disk/QGDocsFileSystemGroupNode.h"
#include "syncengine/QGSyncPolicyNone.h"

#include <mutex>

class RecordingChangeListener : public QGDocsFileSystemChangeListener {
public:
    void noteFileSystemChangedOnPath(const QString &path) override
    {
        std::lock_guard lock(m_mutex);
        m_changedPaths.append(path);
    }
    void noteFileSystemChangedOnPaths(const QStringList &paths) override
    {
        std::lock_guard lock(m_mutex);
        m_changedPaths.append(paths);
    }
    void refreshMountedVolume() override
    {
        std::lock_guard lock(m_mutex);
        ++m_refreshes;
    }
    QStringList changedPaths() const
    {
        std::lock_guard lock(m_mutex);
        return m_changedPaths;
    }
    int refreshes() const
    {
        std::lock_guard lock(m_mutex);
        return m_refreshes;
    }

private:
    mutable std::mutex m_mutex;
    QStringList m_changedPaths;
    int m_refreshes = 0;
};

class DiskVolumeFixture : public SyncEngineFixture {
protected:
    void SetUp() override
    {
        SyncEngineFixture::SetUp();
        if (HasFatalFailure())
            return;
        // Nothing is downloaded by the engine unless a test asks for it.
        QGSyncPoliciesController::setDefaultSyncPolicy<QGSyncPolicyNone>();
    }

    void TearDown() override
    {
        if (volume)
            volume->keepUnsentUploads();
        volume.reset();
        SyncEngineFixture::TearDown();
    }

    // The engine started and settled, then the volume built from its documents.
    void startVolume()
    {
        startEngine();
        ASSERT_TRUE(waitSettled());
        volume = QGDocsFileSystemContext::create();
        volume->setDataLayer(&dataLayer());
        volume->setServices(dataLayer().docsService(), dataLayer().spreadsheetsService());
        volume->setChangeListener(listener);
        volume->setShouldDisplayNonDownloadedFiles(true);
        QGDocsFileSystemContext::Timing timing;
        timing.readTimeout = 5000;
        timing.uploadDelay = 200;
        timing.pendingRetry = 100;
        volume->setTiming(timing);
        const QGDataLayerFileSystemProvider provider(&dataLayer());
        tree().setRootNodes(QGDocsFileSystemGroupNode::namedGroups(provider, volume));
        reloadVolume();
    }

    // Every document of the data layer as a node, as a reload of the list does.
    void reloadVolume()
    {
        QList<QGDocsFileSystemNodePtr> nodes;
        for (const QGDocsFileSystemItemPtr &item : QGDataEntryDocBaseProxyFileSystemItem::itemsForProxies(dataLayer().docProxiesDictionary().values()))
            nodes.append(QGDocsFileSystemFileNode::fileSystemNodeWithFileSystemItem(*item, volume));
        tree().setNodes(nodes);
    }

    QGDocsFileSystemHierarchy &tree() { return volume->fileSystemHierarchy(); }
    QGDocsFileSystemFileNodePtr fileNode(const QString &resourceID)
    {
        return std::dynamic_pointer_cast<QGDocsFileSystemFileNode>(tree().nodeWithID(resourceID));
    }
    QGDocsFileSystemGroupNodePtr group(const QString &path) { return tree().rootNodeForPath(path); }

    std::shared_ptr<RecordingChangeListener> listener = std::make_shared<RecordingChangeListener>();
    QGDocsFileSystemContextPtr volume;
};
