#pragma once

#include "dataapi/GDataServiceGoogleDocs.h"
#include "dataapi/GDataServiceGoogleSpreadsheet.h"
#include "datalayer/QGDataLayer.h"
#include "docs-service/DocsService.h"
#include "foundation/QCNetworkConnectionMonitor.h"
#include "platform/UserDefaults.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <functional>

// The data layer signed in to an account of the local document service,
// started by the test on a free loopback port.
class DocsServiceFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        base = server.start();
        ASSERT_FALSE(base.isEmpty());
        email = server.addAccount(QStringLiteral("alice"), QStringLiteral("secret"));
        UserDefaults &defaults = UserDefaults::standard();
        defaults.setValue(QStringLiteral("QGUsePrivateServer"), true);
        defaults.setValue(QStringLiteral("QGPrivateServerAddress"), base + QStringLiteral("/feeds/"));
        dataLayer().docsService()->setAuthToken(server.issueToken(email, QStringLiteral("writely")));
        dataLayer().spreadsheetsService()->setAuthToken(server.issueToken(email, QStringLiteral("wise")));
        // The network monitor watches the service, as the programs do at start.
        QCNetworkConnectionMonitor::sharedNetworkConnectionMonitor().monitorServer(QUrl(base));
        ASSERT_TRUE(spinUntil([] { return QGDataLayer::sharedDataLayer().networkCommunicationAllowed(); }));
    }

    static QGDataLayer &dataLayer() { return QGDataLayer::sharedDataLayer(); }

    // Waits for the condition while the event loop runs the service and the client.
    static bool spinUntil(const std::function<bool()> &done)
    {
        QElapsedTimer timer;
        timer.start();
        while (!done() && timer.elapsed() < 20000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        return done();
    }

    DocsService server;
    QString base;
    QString email;
};
