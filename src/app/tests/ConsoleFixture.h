#pragma once

// Cordwyn's window in local mode, signed in to the local document service:
// the application's defaults, the sync engine, the console with its source
// list, and a remembered account so the start-up logs in by itself. Alerts
// and panels are answered by the test (default: the default button) and
// recorded; nothing is opened on the desktop.

#include "InProcessCordwyn.h"

#include "app/QGApplication.h"
#include "app/QGAuthenticationController.h"
#include "app/QGItemListSourceItem.h"
#include "app/QGItemsSourceRootItem.h"
#include "app/QGMainConsoleController.h"
#include "auth/QGAuthenticationManager.h"
#include "dataapi/tests/PrivateServerDefaults.h"
#include "datalayer/QGDataLayer.h"
#include "datalayer/QGRequestsQueue.h"
#include "docs-service/DocsService.h"
#include "foundation/QCNetworkConnectionMonitor.h"
#include "foundation/QCURLConnection.h"
#include "interfacekit/QCModalRunner.h"
#include "interfacekit/QCSourceItemProtocol.h"
#include "interfacekit/QCSourceViewController.h"
#include "interfacekit/tests/WidgetTestSupport.h"
#include "platform/AlertPresenter.h"
#include "platform/UserDefaults.h"
#include "platform/Workspace.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSet>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

class ConsoleFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        base = server.start();
        ASSERT_FALSE(base.isEmpty());
        email = server.addAccount(QStringLiteral("alice"), QStringLiteral("secret"));
        setUpInProcessCordwyn(base);
        QCModalRunner::setResponder([this](const QCModalRequest &request) {
            requests.append(request);
            return answer ? answer(request) : QCModalResponse{};
        });
        AlertPresenter::setURLOpener([this](const QUrl &url) { openedURLs.append(url); });
        Workspace::setHandler([this](Workspace::Action, const QString &path) {
            workspacePaths.append(path);
            return true;
        });
        QCNetworkConnectionMonitor::sharedNetworkConnectionMonitor().monitorServer(QUrl(base));
        ASSERT_TRUE(spinUntil([] { return QCNetworkConnectionMonitor::networkConnectionStatusOK(); }));
    }

    void TearDown() override { QGDataLayer::sharedDataLayer().stopSyncManager(); }

    static QGDataLayer &dataLayer() { return QGDataLayer::sharedDataLayer(); }
    static QGMainConsoleController &console() { return QGMainConsoleController::sharedMainConsoleController(); }

    // Remembers the account, opens the window (which logs in by itself) and
    // waits for the first whole document list.
    void openSignedIn()
    {
        rememberAccount();
        QGApplication::applicationDidFinishLaunching();
        console().showWindow();
        ASSERT_TRUE(spinUntil([] {
            QGAuthenticationManager *manager = QGAuthenticationManager::sharedAuthenticationManager();
            return manager && manager->isLoggedIn() && !dataLayer().isFirstFileListRefresh() && !dataLayer().refreshingDocList();
        })) << "not signed in";
        console().updateDisplayedDocs();
    }

    void rememberAccount()
    {
        UserDefaults::standard().setValue(QStringLiteral("QGKeepLoggedIn"), true);
        QGAuthenticationController &auth = QGAuthenticationController::sharedAuthenticationController();
        auth.authenticationManager()->setUsername(email);
        auth.setPersistentUsername(email);
        auth.setPersistentPassword(QStringLiteral("secret"));
    }

    // Whether the program has nothing queued for the service and every request
    // it sent has been answered: the service has heard all of them by then.
    static bool requestsAnswered()
    {
        for (const QList<QGEntryRequestPtr> &queued : QGRequestsQueue::queuedRequestsDictionary()) {
            if (!queued.isEmpty())
                return false;
        }
        const auto replies = QCURLConnection::networkAccessManager()->findChildren<QNetworkReply *>();
        return std::all_of(replies.begin(), replies.end(), [](const QNetworkReply *reply) { return reply->isFinished(); });
    }

    // The resource IDs the table shows now.
    static QSet<QString> shownIDs()
    {
        console().updateDisplayedDocs();
        QSet<QString> out;
        for (const QGDocProxyPtr &proxy : console().displayedDocs())
            out.insert(proxy->resourceID());
        return out;
    }

    // The panels put before the user, by title.
    QStringList panelTitles() const
    {
        QStringList out;
        for (const QCModalRequest &request : requests) {
            if (request.kind == QCModalRequest::Kind::Panel)
                out.append(request.title);
        }
        return out;
    }

    // The alerts put before the user since the last call, by title.
    QStringList alertTitles()
    {
        QStringList out;
        for (const QCModalRequest &request : std::as_const(requests)) {
            if (request.kind == QCModalRequest::Kind::Alert)
                out.append(request.title);
        }
        return out;
    }

    DocsService server;
    QString base;
    QString email;
    QList<QCModalRequest> requests;
    std::function<QCModalResponse(const QCModalRequest &)> answer;
    QList<QUrl> openedURLs;
    QStringList workspacePaths;
};
