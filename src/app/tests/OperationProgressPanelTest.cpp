// The operation progress panel: it waits while requests of its kind are
// queued and closes when the last has left (and, for deletions, no file delete
// is scheduled); it never waits on nothing; in remote mode the engine's events
// and the engine's going end it too.
#include "app/QGOperationProgressPanelController.h"
#include "datalayer/tests/FakeRequestService.h"

#include "datalayer/QGDataEntryDocBaseProxy.h"
#include "datalayer/QGDataLayer.h"
#include "datalayer/QGEngineServerCommands.h"
#include "engineconnection/QGEngineClientConnectionController.h"
#include "engineconnection/QGEngineServerNotificationCenter.h"
#include "interfacekit/QCModalRunner.h"
#include "interfacekit/tests/WidgetTestSupport.h"
#include "platform/DelayedPerform.h"

#include <QDialog>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

namespace {

const QString kDelete = QStringLiteral("deleteRequest");

// An engine whose queue holds as many requests of each kind as the test says.
class CountingEngine : public QGEngineServerCommands {
public:
    explicit CountingEngine(QHash<QString, int> *queued) : m_queued(queued) {}
    bool docListFeedPostLinkAvailable() override { return false; }
    void removeTransferForDocumentWithResourceID(const QString &) override {}
    void removeTransferForDocumentWithActivityID(const QString &) override {}
    int numberOfAllQueuedRequestsWithIdentifier(const QString &identifier) override { return m_queued->value(identifier); }

private:
    QHash<QString, int> *m_queued;
};

class OperationProgressPanelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QGDataLayer::setNetworkCommunicationAllowedSource([] { return true; });
        QGDataLayer::sharedDataLayer().setRequestService(service);
        // The panel is answered at once, as a test's responder does; the
        // answer must not end its wait.
        QCModalRunner::setResponder([this](const QCModalRequest &request) {
            requests.append(request);
            return QCModalResponse{0, {}};
        });
    }

    static QGOperationProgressPanelController &panel() { return QGOperationProgressPanelController::sharedOperationPanel(); }
    static QGDataLayer &dataLayer() { return QGDataLayer::sharedDataLayer(); }
    // The panel looks at its queue once its run is up (and may again): true
    // when no such look is pending any more.
    static bool checksDone() { return DelayedPerform::pending(&panel()) == 0; }
    static bool describing() { return dataLayer().processingDescriptions().contains(QStringLiteral("Deleting files")); }

    void queue(const GDataEntryDocBasePtr &entry, const QString &identifier)
    {
        const QGDocProxyPtr proxy = addDocumentProxy(entry);
        QGDataEntryDocBaseProxy *raw = proxy.data();
        proxy->queueRequestWithIdentifier(
            identifier, identifier == kDelete ? QGEntryRequest::Delete : QGEntryRequest::Update, {}, {},
            [raw](const QString &, const QVariantMap &) { return raw->representedObject(); }, nullptr, nullptr, false);
    }

    // Runs the panel for `identifier` with `driver` acting from within the
    // run; false when the run had to be ended from outside.
    bool run(const QString &identifier, const std::function<void()> &driver)
    {
        panel().setProgressString(QStringLiteral("Deleting files..."));
        panel().setOperationString(QStringLiteral("Deleting files"));
        panel().setOperationIdentifier(identifier);
        QObject context; // the timers end with the run
        bool endedFromOutside = false;
        QTimer::singleShot(0, &context, driver);
        QTimer::singleShot(30000, &context, [&endedFromOutside] {
            endedFromOutside = true;
            panel().endModal(true);
        });
        panel().runModal(true);
        return !endedFromOutside;
    }

    std::shared_ptr<FakeRequestService> service = std::make_shared<FakeRequestService>();
    QList<QCModalRequest> requests;
};

TEST_F(OperationProgressPanelTest, ThreeDeletesCloseItOnlyAfterTheLastLeavesAndNoFileDeleteIsScheduled)
{
    for (const char *id : {"document:a", "document:b", "document:c"})
        queue(makeDocument(QString::fromLatin1(id)), kDelete);
    ASSERT_EQ(service->callsOfKind(QStringLiteral("delete")).size(), 3);
    dataLayer().setScheduledFileDeletesExist(true);
    EXPECT_FALSE(describing());

    QList<bool> activeAfterEachStep;
    const bool ended = run(kDelete, [&] {
        ASSERT_TRUE(testwait::waitFor(checksDone, 10000)); // the check that follows the start has run
        EXPECT_TRUE(describing());
        EXPECT_TRUE(panel().isDisplayed());
        for (int i = 0; i < 3; ++i) {
            service->answer(i, nullptr);
            activeAfterEachStep << panel().progressActive();
        }
        EXPECT_EQ(QGDataEntryDocBaseProxy::numberOfAllQueuedRequestsWithIdentifier(kDelete), 0);
        dataLayer().setScheduledFileDeletesExist(false);
        activeAfterEachStep << panel().progressActive();
    });

    EXPECT_TRUE(ended);
    EXPECT_EQ(activeAfterEachStep, (QList<bool>{true, true, true, false}));
    EXPECT_FALSE(panel().progressActive());
    EXPECT_FALSE(panel().isDisplayed());
    EXPECT_FALSE(describing());
    // The responder saw the panel once, with its text.
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests.at(0).identifier, QStringLiteral("OperationProgressPanel"));
    EXPECT_EQ(requests.at(0).text, QStringLiteral("Deleting files..."));
}

TEST_F(OperationProgressPanelTest, RequestsOfAnotherKindLeavingNeverCloseIt)
{
    queue(makeDocument(QStringLiteral("document:a")), kDelete);
    queue(makeDocument(QStringLiteral("document:b")), QStringLiteral("renameRequest"));
    queue(makeDocument(QStringLiteral("document:c")), QStringLiteral("hideRequest"));
    const int deleteCall = service->lastOfKind(QStringLiteral("delete"));

    bool activeAfterOthers = false;
    const bool ended = run(kDelete, [&] {
        ASSERT_TRUE(testwait::waitFor(checksDone, 10000));
        for (int i = 0; i < static_cast<int>(service->calls.size()); ++i) {
            if (i != deleteCall)
                service->answer(i, nullptr);
        }
        EXPECT_EQ(QGDataEntryDocBaseProxy::numberOfAllQueuedRequestsWithIdentifier(QStringLiteral("renameRequest")), 0);
        EXPECT_EQ(QGDataEntryDocBaseProxy::numberOfAllQueuedRequestsWithIdentifier(QStringLiteral("hideRequest")), 0);
        ASSERT_TRUE(testwait::waitFor(checksDone, 10000));
        activeAfterOthers = panel().progressActive();
        // A failed request leaves the queue like one that succeeded.
        service->answer(deleteCall, nullptr, serviceError(500));
    });

    EXPECT_TRUE(ended);
    EXPECT_TRUE(activeAfterOthers);
    EXPECT_FALSE(panel().progressActive());
}

TEST_F(OperationProgressPanelTest, WithNothingQueuedTheRunEndsByItself)
{
    // Refused before anything was queued (offline, a failed sharing fetch).
    EXPECT_TRUE(run(QStringLiteral("hideRequest"), [] {}));
    EXPECT_FALSE(panel().progressActive());
    EXPECT_FALSE(panel().isDisplayed());
    EXPECT_FALSE(describing());

    // Deletions still wait for the scheduled file deletes.
    dataLayer().setScheduledFileDeletesExist(true);
    bool activeWhileScheduled = false;
    bool secondRunReturned = false;
    const bool ended = run(kDelete, [&] {
        ASSERT_TRUE(testwait::waitFor(checksDone, 10000));
        activeWhileScheduled = panel().progressActive();
        // A second run while one is active is ignored and does not block.
        panel().runModal(true);
        secondRunReturned = true;
        dataLayer().setScheduledFileDeletesExist(false);
    });
    EXPECT_TRUE(ended);
    EXPECT_TRUE(activeWhileScheduled);
    EXPECT_TRUE(secondRunReturned);
    EXPECT_EQ(requests.size(), 2);
    EXPECT_FALSE(describing());
}

TEST_F(OperationProgressPanelTest, RemoteModeFollowsTheEnginesEventsAndEndsWhenTheEngineGoes)
{
    QGDataLayer::setIsRemoteDataLayer(true);
    QHash<QString, int> queued{{kDelete, 2}};
    QGEngineClientConnectionController &client = QGEngineClientConnectionController::sharedClientConnectionController();
    client.setServerProxy(std::make_unique<CountingEngine>(&queued));
    const auto removed = [&client](const QString &identifier) {
        client.handleServerNotifications(
            {QGEngineServerNotificationCenter::packedEntry(QStringLiteral("requestRemovedWithIdentifier:"), identifier)});
    };

    QList<bool> activeAfterEachStep;
    EXPECT_TRUE(run(kDelete, [&] {
        ASSERT_TRUE(testwait::waitFor(checksDone, 10000));
        queued[kDelete] = 1;
        removed(kDelete);
        activeAfterEachStep << panel().progressActive();
        queued[kDelete] = 0;
        removed(QStringLiteral("renameRequest"));
        activeAfterEachStep << panel().progressActive();
        removed(kDelete);
        activeAfterEachStep << panel().progressActive();
    }));
    EXPECT_EQ(activeAfterEachStep, (QList<bool>{true, true, false}));

    // The engine goes while requests are still queued: nobody will report them.
    queued[kDelete] = 3;
    bool activeBefore = false;
    EXPECT_TRUE(run(kDelete, [&] {
        ASSERT_TRUE(testwait::waitFor(checksDone, 10000));
        activeBefore = panel().progressActive();
        client.setServerProxy(nullptr);
    }));
    EXPECT_TRUE(activeBefore);
    EXPECT_FALSE(panel().progressActive());
    EXPECT_FALSE(describing());
}

TEST_F(OperationProgressPanelTest, WithoutResponderTheModalPanelShowsUntilTheWorkIsDoneAndCannotBeDismissed)
{
    QCModalRunner::setResponder(nullptr);
    queue(makeDocument(QStringLiteral("document:a")), kDelete);

    bool shownModal = false;
    QString shownText;
    bool stillShownAfterDismissal = false;
    QObject context;
    QTimer::singleShot(0, &context, [&] {
        QDialog *window = panel().progressWindow();
        ASSERT_NE(window, nullptr);
        whenShown(window, [&, window] {
            shownModal = window->isModal() && QApplication::activeModalWidget() == window;
            if (const auto *label = window->findChild<QLabel *>(QStringLiteral("progressString")))
                shownText = label->text();
            QTest::keyClick(window, Qt::Key_Escape);
            window->close();
            stillShownAfterDismissal = window->isVisible() && panel().progressActive();
            service->answer(0, nullptr);
        });
    });
    QTimer::singleShot(30000, &context, [] { panel().endModal(true); });
    panel().setProgressString(QStringLiteral("Deleting files..."));
    panel().setOperationString(QStringLiteral("Deleting files"));
    panel().setOperationIdentifier(kDelete);
    panel().runModal(true);

    EXPECT_TRUE(shownModal);
    EXPECT_EQ(shownText, QStringLiteral("Deleting files..."));
    EXPECT_TRUE(stillShownAfterDismissal);
    EXPECT_FALSE(panel().progressActive());
    EXPECT_FALSE(panel().progressWindow()->isVisible());
    EXPECT_EQ(QGDataEntryDocBaseProxy::numberOfAllQueuedRequestsWithIdentifier(kDelete), 0);
}

TEST_F(OperationProgressPanelTest, ARunThatKeepsTheWindowLeavesItOnScreenWithoutBlocking)
{
    QCModalRunner::setResponder(nullptr);
    QObject context;
    QTimer::singleShot(30000, &context, [] { panel().endModal(true); });
    panel().setOperationIdentifier(QStringLiteral("hideRequest"));
    panel().runModal(false); // nothing queued: ends by itself

    QDialog *window = panel().progressWindow();
    EXPECT_FALSE(panel().progressActive());
    EXPECT_TRUE(panel().isDisplayed());
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);

    // The next run takes the window over.
    panel().runModal(true);
    EXPECT_FALSE(panel().isDisplayed());
    EXPECT_FALSE(window->isVisible());
}

} // namespace
