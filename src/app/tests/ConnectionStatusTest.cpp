// The connection status the console shows: the texts and icon over the
// network status and the sign-in state, the diagnostics names, and the
// shared instance following its inputs.
#include "app/QGAuthenticationController.h"
#include "app/QGAuthenticationPanel.h"
#include "app/QGConnectionStatus.h"
#include "app/QGConsoleImages.h"
#include "auth/QGAuthenticationManager.h"
#include "foundation/QCNetworkConnectionMonitor.h"
#include "interfacekit/QCModalRunner.h"
#include "interfacekit/tests/WidgetTestSupport.h"
#include "platform/Reachability.h"

#include <QSignalSpy>
#include <QUrl>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace {

using State = QGConnectionStatus::AuthenticationState;

// The names come from the class itself, so the table below holds when an image is renamed; the
// drawing check in the loop catches a name that has no picture. These calls run during static
// initialization, before main, so they can't rely on an application object.
const QString kConnected = QGConnectionStatus::connectedImageName();
const QString kDisconnected = QGConnectionStatus::disconnectedImageName();
const QString kIntermediate = QGConnectionStatus::intermediateImageName();

// The parameters are not in the order of the struct's fields: panel is second here but fourth in
// State. All four are bools, so a mix-up would compile. For example, state(true, true, false,
// false) builds {true, false, false, true, name}, which is stored values with the sheet open. The
// name is filled in even when values is false.
State state(bool values, bool panel, bool authenticating, bool loggedIn)
{
    return State{values, authenticating, loggedIn, panel, QStringLiteral("alice@example.com")};
}

} // namespace

TEST(ConnectionStatusTest, TextsAndIconFollowTheNetworkAndTheSignIn)
{
    // loggedIn is deliberately true here: with no stored values the texts must still say
    // "Disconnected", so the missing account has to win over the login flag.
    const State noValues = state(false, false, false, true);
    const State failed = state(true, false, false, false);
    const State sheetOpen = state(true, true, false, false);
    const State checkingWithSheet = state(true, true, true, false);
    const State checking = state(true, false, true, false);
    const State loggedIn = state(true, false, false, true);
    // With the sheet open the two texts part: the short one says "Disconnected" while the long
    // text and the icon stay connected.
    const State loggedInSheetOpen = state(true, true, false, true);
    const QString connected = QStringLiteral("Connected: alice@example.com");
    // Status 0 lets the sign-in state decide, so those rows vary the state. The other rows all use
    // loggedIn, so an answer other than "Connected" there can only come from the network status.
    // The values -2 and 5 lie just outside the known range of -1 to 4 and must give no text and no
    // icon.
    const struct {
        const char *what;
        int status;
        State state;
        const char *shortText;  // null: no text
        QString longText;
        QString image;
    } cases[] = {
        {"not yet determined", -1, loggedIn, "Initializing", QStringLiteral("Initializing"), kIntermediate},
        {"no stored account", 0, noValues, "Disconnected", QStringLiteral("Disconnected"), kDisconnected},
        {"login sheet waiting", 0, sheetOpen, "Disconnected", QStringLiteral("Authentication Failed"), kDisconnected},
        {"checking with the sheet open", 0, checkingWithSheet, "Authenticating", QStringLiteral("Authenticating"), kIntermediate},
        {"checking", 0, checking, "Authenticating", QStringLiteral("Authenticating"), kIntermediate},
        {"logged in", 0, loggedIn, "Connected: alice@example.com", connected, kConnected},
        {"logged in, sheet open", 0, loggedInSheetOpen, "Disconnected", connected, kConnected},
        {"sign-in refused", 0, failed, "Authentication Failed", QStringLiteral("Authentication Failed"), kDisconnected},
        {"host unreachable", 1, loggedIn, "Disconnected", QStringLiteral("Disconnected"), kDisconnected},
        {"time-outs", 2, loggedIn, "Network errors", QStringLiteral("Network errors"), kIntermediate},
        {"server errors", 3, loggedIn, "Network errors", QStringLiteral("Network errors"), kIntermediate},
        {"dropped connections", 4, loggedIn, "Network errors", QStringLiteral("Network errors"), kIntermediate},
        {"unknown status", 5, loggedIn, nullptr, QString(), QString()},
        {"unknown negative status", -2, loggedIn, nullptr, QString(), QString()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const QString shortText = QGConnectionStatus::shortStatusString(c.status, c.state);
        if (c.shortText) {
            EXPECT_EQ(shortText, QString::fromUtf8(c.shortText));
        } else {
            // Comparing with an empty string would not do, since Qt treats a null and an empty
            // QString as equal; isNull tells "no text" from a blank one.
            EXPECT_TRUE(shortText.isNull()) << shortText.toStdString();
        }
        EXPECT_EQ(QGConnectionStatus::longStatusString(c.status, c.state), c.longText);
        // The equality above passes for null against empty, so nullness is compared on its own.
        // For status 5 both sides must be null, for status 0 neither.
        EXPECT_EQ(QGConnectionStatus::longStatusString(c.status, c.state).isNull(), c.longText.isNull());
        EXPECT_EQ(QGConnectionStatus::connectionImageName(c.status, c.state), c.image);
        // Every icon named is one the program draws.
        if (!c.image.isEmpty()) {
            EXPECT_FALSE(QGConsoleImages::imageNamed(c.image).isNull());
        }
    }
}

TEST(ConnectionStatusTest, DiagnosticsNames)
{
    // Unlike the status texts, which say "Initializing" for -1, the diagnostics have no name for
    // the undetermined state. The strings are matched exactly, including "Timeouted".
    const std::pair<int, const char *> cases[] = {
        {-1, nullptr}, {0, "OK"}, {1, "Disconnected"}, {2, "Timeouted"}, {3, "500 errors"}, {4, "Dropped connections"}, {5, nullptr},
    };
    for (const auto &[status, name] : cases) {
        SCOPED_TRACE(status);
        const QString text = QGConnectionStatus::diagnosticsNetworkConnectionStatusString(status);
        if (name) {
            EXPECT_EQ(text, QString::fromUtf8(name));
        } else {
            EXPECT_TRUE(text.isNull());
        }
    }
}

TEST(ConnectionStatusTest, TheSharedStatusFollowsTheMonitorAndTheSignIn)
{
    // The override keeps its own copy of the shared pointer, so it stays valid however long it is
    // installed, while the test can change the answer later through the same value.
    auto flags = std::make_shared<std::optional<int>>(int(Reachability::Reachable));
    Reachability::setOverride([flags](const QString &) { return *flags; }, true);
    QCNetworkConnectionMonitor &monitor = QCNetworkConnectionMonitor::sharedNetworkConnectionMonitor();
    monitor.monitorServer(QUrl(QStringLiteral("http://127.0.0.1:1/feeds/")));
    // Until the monitor reports 0 the text would be "Initializing" whatever the sign-in state, so
    // the checks below have to wait for it.
    ASSERT_TRUE(spinUntil([&] { return monitor.networkConnectionStatus() == 0; }));

    QGConnectionStatus &status = QGConnectionStatus::sharedConnectionStatus();
    // Created once the monitor has settled, so the changes on the way to status 0 aren't counted.
    QSignalSpy changes(&status, &QGConnectionStatus::statusChanged);
    QGAuthenticationManager *manager = QGAuthenticationController::sharedAuthenticationController().authenticationManager();
    ASSERT_NE(manager, nullptr);
    // Holds only while the shared manager has no stored account. The manager outlives a single
    // test, so a test that runs earlier in this process must not leave a username and password
    // behind.
    EXPECT_EQ(QGConnectionStatus::shortStatusString(), QStringLiteral("Disconnected")) << "no account yet";
    EXPECT_EQ(QGConnectionStatus::diagnosticsNetworkConnectionStatusString(), QStringLiteral("OK"));

    manager->setUsername(QStringLiteral("alice@example.com"));
    manager->setPassword(QStringLiteral("secret"));
    manager->setIsAuthenticating(true);
    // At least one signal for each of the three setters. No event loop is run in between, so a
    // signal delayed to a later turn would be missed; extra signals are allowed.
    EXPECT_GE(changes.count(), 3);
    EXPECT_EQ(QGConnectionStatus::shortStatusString(), QStringLiteral("Authenticating"));
    EXPECT_EQ(QGConnectionStatus::connectionImage(), QGConsoleImages::imageNamed(kIntermediate));

    changes.clear();
    manager->setIsAuthenticating(false);
    manager->setIsLoggedIn(true);
    EXPECT_GE(changes.count(), 2);
    EXPECT_EQ(QGConnectionStatus::longStatusString(), QStringLiteral("Connected: alice@example.com"));
    // The overloads without arguments read the shared state, and must agree with the "logged in"
    // row of the table.
    EXPECT_EQ(QGConnectionStatus::connectionImageName(), kConnected);

    changes.clear();
    *flags = 0;
    // Changing the flags tells nobody, so the change has to be announced before the monitor asks
    // again. The account is still logged in, so the "Disconnected" below comes from the network
    // alone.
    Reachability::networkChanged();
    ASSERT_TRUE(spinUntil([&] { return monitor.networkConnectionStatus() == 1; }));
    EXPECT_GE(changes.count(), 1);
    EXPECT_EQ(QGConnectionStatus::shortStatusString(), QStringLiteral("Disconnected"));
    EXPECT_EQ(QGConnectionStatus::diagnosticsNetworkConnectionStatusString(), QStringLiteral("Disconnected"));
}

TEST(ConnectionStatusTest, TheLoginSheetComingAndGoingChangesTheStatus)
{
    QGAuthenticationManager::setAuthenticationType(QStringLiteral("ClientLogin"));
    QGAuthenticationController &controller = QGAuthenticationController::sharedAuthenticationController();
    QGConnectionStatus &status = QGConnectionStatus::sharedConnectionStatus();
    QSignalSpy changes(&status, &QGConnectionStatus::statusChanged);
    QWidget window;
    window.show();

    // The sheet is answered "Cancel" on a later turn, as a user would.
    int changesWhileShown = -1;
    // Set inside the responder, so the wait below can tell a sheet that was answered from one that
    // never came up.
    bool answered = false;
    QCModalRunner::setResponder([&](const QCModalRequest &) {
        answered = true;
        QCModalResponse response;
        response.returnCode = QGAuthenticationPanel::CancelReturnCode;
        return response;
    });
    controller.showAuthenticationPanelAttachedToWindow(&window);
    // The sheet must still be up when the call returns. If it were answered within the call, the
    // count taken next would already include the hiding, and the last check could not see it.
    EXPECT_TRUE(controller.panelIsDisplayed());
    changesWhileShown = int(changes.count());
    EXPECT_GE(changesWhileShown, 1) << "shown";
    // Both conditions are needed: answered turns true before the response is handed back, so the
    // panel may still be displayed at that moment.
    ASSERT_TRUE(spinUntil([&] { return answered && !controller.panelIsDisplayed(); }));
    // Compared with the count taken while shown, not with zero, so the signal for showing can't
    // pass for the one for hiding.
    EXPECT_GT(changes.count(), changesWhileShown) << "hidden again";
}
