#pragma once

#include "dataapi/tests/DocsServiceFixture.h"

#include "dataapi/GDataEntryDocBase.h"
#include "dataapi/GDataServiceGoogleSpreadsheet.h"
#include "datalayer/QGDataEntryDocBaseProxy.h"
#include "datalayer/QGDataLayer.h"
#include "foundation/QCNetworkConnectionMonitor.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <functional>

// The data layer's own services signed in to the local document service's
// account, with the network monitor watching the service as the programs do.
class DataLayerServiceFixture : public DocsServiceFixture {
protected:
    void SetUp() override
    {
        DocsServiceFixture::SetUp();
        dataLayer().docsService()->setAuthToken(server.issueToken(email, QStringLiteral("writely")));
        dataLayer().spreadsheetsService()->setAuthToken(server.issueToken(email, QStringLiteral("wise")));
        QCNetworkConnectionMonitor::sharedNetworkConnectionMonitor().monitorServer(QUrl(base));
        ASSERT_TRUE(spinUntil([] { return QGDataLayer::sharedDataLayer().networkCommunicationAllowed(); }));
    }

    static QGDataLayer &dataLayer() { return QGDataLayer::sharedDataLayer(); }

    // A proxy, filed in the data layer, holding the entry the service answers for the document.
    static QGDocProxyPtr proxyFor(const QString &resourceID)
    {
        const QUrl url(dataLayer().rootDocsFeedURL().toString() + QLatin1Char('/') + resourceID);
        auto ticket = dataLayer().docsService()->fetchEntryWithURL(url, nullptr, nullptr);
        ticket->waitForTicket(10000);
        auto entry = std::dynamic_pointer_cast<GDataEntryDocBase>(ticket->fetchedEntry());
        EXPECT_TRUE(entry) << ticket->fetchError().localizedDescription().toStdString();
        QGDocProxyPtr proxy = QGDataEntryDocBaseProxy::create();
        proxy->setResourceID(resourceID);
        proxy->switchRepresentedObject(entry);
        dataLayer().addDocProxy(proxy);
        return proxy;
    }

    // Waits for the condition while the event loop runs the service and the client.
    static bool spinUntil(const std::function<bool()> &done, int msec = 20000)
    {
        QElapsedTimer timer;
        timer.start();
        while (!done() && timer.elapsed() < msec)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        return done();
    }
};
