#pragma once

#include "FakeRequestService.h"
#include "RecordingSyncManager.h"

#include "datalayer/QGDataLayer.h"

#include <gtest/gtest.h>

// The data layer of a signed-in account whose server requests go to a fake
// service and whose sync manager records what it is asked; the network is
// usable while `online` says so.
class RecordingDataLayerFixture : public ::testing::Test {
protected:
    static inline const QString kAccount = QStringLiteral("alice@cordwyn.test");

    void SetUp() override
    {
        QGDataLayer::setAccountNameSource([] { return kAccount; });
        QGDataLayer::setNetworkCommunicationAllowedSource([this] { return online; });
        QGDataLayer::setSyncManagerFactory([this] {
            manager = new RecordingSyncManager;
            return std::unique_ptr<QGEngineSyncManager>(manager);
        });
        dataLayer().setRequestService(service);
        dataLayer().syncManager();
    }

    static QGDataLayer &dataLayer() { return QGDataLayer::sharedDataLayer(); }

    std::shared_ptr<FakeRequestService> service = std::make_shared<FakeRequestService>();
    RecordingSyncManager *manager = nullptr;
    bool online = true;
};
