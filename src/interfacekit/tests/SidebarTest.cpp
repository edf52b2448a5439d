// The console's content pane and sidebar following the source list's
// selection, the sidebar's hidden states and layout, and the split view
// footer's grip.

#include "SourceListFixtures.h"

#include "interfacekit/QCContentViewController.h"
#include "interfacekit/QCSidebarViewController.h"
#include "interfacekit/QCSourceGroupManager.h"
#include "interfacekit/QCSourceViewController.h"
#include "interfacekit/QCSplitView.h"
#include "interfacekit/QCSplitViewFooter.h"
#include "interfacekit/QCTripleViewConsoleController.h"
#include "platform/UserDefaults.h"
#include "platform/tests/EventLoopWait.h"
#include "WidgetTestSupport.h"

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QLayout>
#include <QMainWindow>
#include <QMouseEvent>
#include <QPointer>
#include <QSignalSpy>
#include <QSplitter>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// Selects rows in a console's source list and checks which views the panes hold, where the panes
// stand and what is stored under HiddenKey. The fixture's Items registers three fake rows,
// select() picks one, and waitForLayout() polls until both panes have the frames worked out from
// the content area. Many tests walk a table of steps on a single console, so each step starts from
// the state the one before it left, and reordering rows changes what is tested.
// SplitViewFooterTest builds on the same fixture and drags the footer's grip with mouse events it
// makes itself.
const QString HiddenKey = QString::fromLatin1(QCSidebarViewController::SidebarHiddenKey);

// Items that stand for the application's rows: `plain` has no views,
// `first` and `second` have a content view and a sidebar view each.
struct Items {
    FakeSourceItem plain {QStringLiteral("plain")};
    FakeSourceItem first {QStringLiteral("first")};
    FakeSourceItem second {QStringLiteral("second")};
    FakeSourceGroup group;

    // The item addresses go to the group and the group's address goes to the shared manager, so an
    // Items object has to stay where it was built; a copy would leave those pointers at the
    // original. The `plain` item is left out of the loop and so has neither view.
    Items()
    {
        for (FakeSourceItem *item : {&first, &second}) {
            item->setContentView(new QWidget);
            item->setSidebarView(new QWidget);
        }
        group.setItems({&plain, &first, &second});
        QCSourceGroupManager::sharedSourceGroupManager().registerSourceGroup(&group);
    }
};

class SidebarTest : public ::testing::Test {
protected:
    // Declared first, so the console (and its window) goes before the items.
    Items items;

    std::unique_ptr<QCTripleViewConsoleController> makeConsole() { return makeShownConsole(); }

    // An ASSERT in a helper returns from the helper and not from the test, so after a failed
    // selection the test is marked as failed but goes on running.
    static void select(QCTripleViewConsoleController &console, QObject *item)
    {
        console.sourceViewController()->setSelectedItem(item);
        ASSERT_EQ(console.sourceViewController()->selectedItem(), item);
    }

    // The frames the content host and the sidebar have once laid out.
    static QRect shownContent(QCTripleViewConsoleController &console, int sidebarWidth = 200)
    {
        // The two panes share the area without a gap. With an area of 700 and a sidebar of 200 the
        // content spans 0 to 499 and the sidebar starts at 500.
        const QWidget *area = console.contentArea();
        return QRect(0, 0, area->width() - sidebarWidth, area->height());
    }
    static QRect shownSidebar(QCTripleViewConsoleController &console, int sidebarWidth = 200)
    {
        const QWidget *area = console.contentArea();
        return QRect(area->width() - sidebarWidth, 0, sidebarWidth, area->height());
    }
    static QRect hiddenContent(QCTripleViewConsoleController &console)
    {
        return console.contentArea()->rect();
    }
    // A hidden sidebar keeps its width and height and stands one column past the area's edge: at x
    // = 701 for an area of 700.
    static QRect hiddenSidebar(QCTripleViewConsoleController &console, int sidebarWidth = 200)
    {
        const QWidget *area = console.contentArea();
        return QRect(area->width() + 1, 0, sidebarWidth, area->height());
    }

    // Waits until both panes stand where the sidebar's state puts them: a
    // hidden sidebar anywhere beyond the right edge.
    static bool waitForLayout(QCTripleViewConsoleController &console, int sidebarWidth = 200)
    {
        // Polled because frames may be reached through an animation. Both frames are read anew on
        // each try, and so are the area's size and the hidden state.
        return spinUntil([&] {
            const QRect content = console.contentViewHost()->geometry();
            const QRect sidebar = console.sidebarContainer()->geometry();
            if (!console.sidebarViewController()->sidebarHidden())
                return content == shownContent(console, sidebarWidth) && sidebar == shownSidebar(console, sidebarWidth);
            const QWidget *area = console.contentArea();
            // The sidebarWidth argument plays no part in this branch, so a wait for a hidden
            // sidebar succeeds whatever width is passed. Tests that need the exact hidden frame
            // compare it with hiddenSidebar() afterwards.
            return content == hiddenContent(console) && sidebar.x() > area->width() && sidebar.y() == 0
                   && sidebar.height() == area->height();
        });
    }
};

// ---- hidden states ------------------------------------------------------------

TEST_F(SidebarTest, AnItemWithoutSidebarViewHidesTheSidebarWithoutRememberingIt)
{
    auto console = makeConsole();
    QCSidebarViewController *sidebar = console->sidebarViewController();
    QSignalSpy hiddenChanges(sidebar, &QCSidebarViewController::sidebarHiddenChanged);
    QSignalSpy toggleChanges(sidebar, &QCSidebarViewController::canToggleSidebarChanged);

    struct Step {
        FakeSourceItem *item;
        bool hidden;
        bool autohidden;
        QWidget *shownView;
    };
    // The order covers each kind of change: to a view, from a view to none, from none to a view,
    // and from one view straight to another, where the hidden state must not flicker.
    const std::vector<Step> steps = {
        {&items.first, false, false, items.first.sidebarView()},
        {&items.plain, true, true, nullptr},
        {&items.second, false, false, items.second.sidebarView()},
        {&items.first, false, false, items.first.sidebarView()},
        {&items.plain, true, true, nullptr},
    };
    for (const Step &step : steps) {
        const QString what = step.item->objectName();
        // Cleared for each step so that the count below belongs to this selection alone. The
        // toggle spy isn't cleared, because its total is checked at the end.
        hiddenChanges.clear();
        // Read before the selection, since it decides whether a change signal is due. Going from
        // `second` to `first` keeps the sidebar shown and must send none.
        const bool wasHidden = sidebar->sidebarHidden();
        select(*console, step.item);
        EXPECT_EQ(sidebar->sidebarHidden(), step.hidden) << what.toStdString();
        EXPECT_EQ(sidebar->sidebarAutohidden(), step.autohidden) << what.toStdString();
        EXPECT_EQ(sidebar->canToggleSidebar(), step.shownView != nullptr) << what.toStdString();
        EXPECT_EQ(hiddenChanges.size(), wasHidden != step.hidden ? 1 : 0) << what.toStdString();
        // Hiding for want of a view is not the user's choice. If it were stored, the sidebar would
        // stay hidden for the next item that has a view.
        EXPECT_FALSE(UserDefaults::standard().boolForKey(HiddenKey)) << what.toStdString();
        if (step.shownView) {
            // Checked without waiting: the view is moved into the container during the selection,
            // even if the frames follow later.
            EXPECT_EQ(step.shownView->parentWidget(), console->sidebarContainer()) << what.toStdString();
            EXPECT_TRUE(step.shownView->isVisible()) << what.toStdString();
        }
        // Every other item's sidebar view is out of the window, alive.
        for (FakeSourceItem *other : {&items.first, &items.second}) {
            if (other->sidebarView() != step.shownView) {
                // An ASSERT, as the pointer is used on the next line. A null here would mean that
                // the item lost its view when it was taken out of the window.
                ASSERT_NE(other->sidebarView(), nullptr) << what.toStdString();
                EXPECT_EQ(other->sidebarView()->parentWidget(), nullptr) << what.toStdString();
                EXPECT_FALSE(other->sidebarView()->isVisible()) << what.toStdString();
            }
        }
        // Each step ends with the panes at rest, so the next one doesn't start in the middle of an
        // animation.
        ASSERT_TRUE(waitForLayout(*console)) << what.toStdString();
    }
    // Counted over all steps from an initial false: true for `first`, false for `plain`, true for
    // `second`, no change for `first`, and false for `plain`.
    EXPECT_EQ(toggleChanges.size(), 4);
}

TEST_F(SidebarTest, ASidebarTheUserHidStaysHiddenForItemsWithViews)
{
    auto console = makeConsole();
    QCSidebarViewController *sidebar = console->sidebarViewController();
    select(*console, &items.first);
    ASSERT_FALSE(sidebar->sidebarHidden());

    // Toggling is the user's action, so unlike the automatic hiding it is stored, and the button's
    // image changes to the one for expanding.
    sidebar->toggleSidebar();
    EXPECT_TRUE(sidebar->sidebarHidden());
    EXPECT_FALSE(sidebar->sidebarAutohidden());
    EXPECT_TRUE(UserDefaults::standard().boolForKey(HiddenKey));
    EXPECT_EQ(sidebar->sidebarButtonImageName(), QStringLiteral("QCSidebarExpandIcon"));

    const struct {
        FakeSourceItem *item;
        bool canToggle;
    } steps[] = {{&items.second, true}, {&items.plain, false}, {&items.first, true}};
    for (const auto &step : steps) {
        select(*console, step.item);
        EXPECT_TRUE(sidebar->sidebarHidden()) << step.item->objectName().toStdString();
        // Even `plain`, which has no sidebar view, doesn't set the automatic state here. The
        // sidebar is already hidden by choice, and marking it as automatic would bring it back at
        // the next item with a view.
        EXPECT_FALSE(sidebar->sidebarAutohidden()) << step.item->objectName().toStdString();
        // Whether the button can be used depends on the item having a view and not on the sidebar
        // being hidden.
        EXPECT_EQ(sidebar->canToggleSidebar(), step.canToggle) << step.item->objectName().toStdString();
        EXPECT_TRUE(UserDefaults::standard().boolForKey(HiddenKey)) << step.item->objectName().toStdString();
    }
    ASSERT_TRUE(waitForLayout(*console));
    EXPECT_EQ(console->sidebarContainer()->geometry(), hiddenSidebar(*console));

    // The last step selected `first`, which has a sidebar view, so there is something to show
    // again. The stored choice has to go back to false together with the state.
    sidebar->toggleSidebar();
    EXPECT_FALSE(sidebar->sidebarHidden());
    EXPECT_FALSE(UserDefaults::standard().boolForKey(HiddenKey));
    EXPECT_EQ(sidebar->sidebarButtonImageName(), QStringLiteral("QCSidebarCollapseIcon"));
    ASSERT_TRUE(waitForLayout(*console));
}

TEST_F(SidebarTest, TheRememberedChoiceHidesTheSidebarAtStartWithoutAnimation)
{
    // Stored before the console is built, because the choice has to take effect during
    // construction.
    UserDefaults::standard().setValue(HiddenKey, true);
    // Built directly instead of with makeConsole(), so that the frames can be read before the
    // window is shown.
    QCTripleViewConsoleController console;
    QCSidebarViewController *sidebar = console.sidebarViewController();
    // No event has been processed: the frames are final already.
    EXPECT_TRUE(sidebar->sidebarHidden());
    EXPECT_FALSE(sidebar->sidebarAutohidden());
    EXPECT_EQ(sidebar->sidebarButtonImageName(), QStringLiteral("QCSidebarExpandIcon"));
    // An animation would still have the panes at their old frames here, so exact equality shows
    // that the hidden state was applied at once.
    EXPECT_EQ(console.contentViewHost()->geometry(), hiddenContent(console));
    EXPECT_EQ(console.sidebarContainer()->geometry(), hiddenSidebar(console));

    // Laid out again when the window shows, and the choice holds for an item
    // that has a sidebar view.
    console.window()->resize(960, 600);
    console.window()->show();
    settle();
    EXPECT_EQ(console.contentViewHost()->geometry(), hiddenContent(console));
    EXPECT_EQ(console.sidebarContainer()->geometry(), hiddenSidebar(console));
    // This item would bring back a sidebar that was hidden automatically. A choice read from the
    // defaults must hold just like one made in this run.
    select(console, &items.first);
    EXPECT_TRUE(sidebar->sidebarHidden());
    EXPECT_TRUE(sidebar->canToggleSidebar());
    EXPECT_EQ(sidebar->sidebarButtonImageName(), QStringLiteral("QCSidebarExpandIcon"));
    EXPECT_TRUE(UserDefaults::standard().boolForKey(HiddenKey));
}

TEST_F(SidebarTest, ButtonImagesAreTheKitsOwnUnlessTheApplicationGivesOne)
{
    // A resource that can't be loaded gives a null image of size 0 by 0, so the size check also
    // proves that the image is there.
    for (const char *name : {"QCSidebarExpandIcon", "QCSidebarCollapseIcon"}) {
        const QString path = QStringLiteral(":/interfacekit/%1.png").arg(QLatin1String(name));
        EXPECT_EQ(QImage(path).size(), QSize(16, 16)) << name;
    }
    auto console = makeConsole();
    QCSidebarViewController *sidebar = console->sidebarViewController();
    select(*console, &items.first);
    // QImage compares formats as well as pixels, and a trip through a pixmap can change the
    // format, so both sides are converted to the same one.
    EXPECT_EQ(sidebar->sidebarButtonImage().pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32),
              QImage(QStringLiteral(":/interfacekit/QCSidebarCollapseIcon.png")).convertToFormat(QImage::Format_ARGB32));

    QPixmap custom(16, 16);
    custom.fill(Qt::red);
    const QIcon icon(custom);
    QSignalSpy imageChanges(sidebar, &QCSidebarViewController::sidebarButtonImageChanged);
    sidebar->setAuxillarySidebarButtonImage(icon, QStringLiteral("Custom"));
    EXPECT_EQ(imageChanges.size(), 1);
    EXPECT_EQ(sidebar->sidebarButtonImageName(), QStringLiteral("Custom"));
    // Copies of a QIcon share their cache key, so an equal key means that the very icon passed in
    // is returned and not one rebuilt from its pixels.
    EXPECT_EQ(sidebar->sidebarButtonImage().cacheKey(), icon.cacheKey());
    // The application's image stays whether the sidebar is hidden or shown.
    sidebar->hideSidebarWithAnimation(false);
    EXPECT_EQ(sidebar->sidebarButtonImageName(), QStringLiteral("Custom"));
    // Hiding would swap the kit's expand and collapse images, but with the application's image in
    // place nothing visible changes and no second signal is sent.
    EXPECT_EQ(imageChanges.size(), 1);
}

// ---- selection resets --------------------------------------------------------

TEST_F(SidebarTest, EachNewSelectionResetsTheWidthAndTheApplicationsButtonImage)
{
    auto console = makeConsole();
    QCSidebarViewController *sidebar = console->sidebarViewController();
    select(*console, &items.first);
    ASSERT_TRUE(waitForLayout(*console));

    QPixmap custom(16, 16);
    custom.fill(Qt::blue);
    // Each row starts from the item that the row before selected: `first` to `second`, `second` to
    // `first`, `first` to `plain`, and `plain` to `second`. The last row first hides the sidebar
    // by call, so the reset is also tried on a hidden one.
    const struct {
        FakeSourceItem *next;
        bool hideFirst;
    } cases[] = {{&items.second, false}, {&items.first, false}, {&items.plain, false}, {&items.second, true}};
    for (const auto &c : cases) {
        const std::string what = c.next->objectName().toStdString() + (c.hideFirst ? " (hidden)" : "");
        if (c.hideFirst)
            sidebar->hideSidebarWithAnimation(false);
        sidebar->setAuxillarySidebarWidth(300);
        sidebar->setAuxillarySidebarButtonImage(QIcon(custom), QStringLiteral("Custom"));
        // The width is set even while the sidebar is hidden, where the wait below can't notice it,
        // so the value is checked here by itself.
        EXPECT_EQ(sidebar->sidebarWidth(), 300.0) << what;
        ASSERT_TRUE(waitForLayout(*console, 300)) << what;

        // Created after the custom image was set, so that it counts only the signals caused by the
        // selection.
        QSignalSpy imageChanges(sidebar, &QCSidebarViewController::sidebarButtonImageChanged);
        select(*console, c.next);
        EXPECT_EQ(sidebar->sidebarWidth(), 200.0) << what;
        EXPECT_NE(sidebar->sidebarButtonImageName(), QStringLiteral("Custom")) << what;
        EXPECT_NE(sidebar->sidebarButtonImage().cacheKey(), QIcon(custom).cacheKey()) << what;
        // At least one and not exactly one: a selection that also hides or shows the sidebar can
        // change the kit's image as well as drop the custom one.
        EXPECT_GE(imageChanges.size(), 1) << what;
        // 200 is the default width, so the frames have to come back from 300 and not just the
        // number.
        ASSERT_TRUE(waitForLayout(*console, 200)) << what;
    }
}

TEST_F(SidebarTest, AnAuxiliarySidebarViewReplacesTheItemsUntilCleared)
{
    auto console = makeConsole();
    QCSidebarViewController *sidebar = console->sidebarViewController();
    // Starting from an item without a view shows that the application's view alone is enough to
    // bring the sidebar back.
    select(*console, &items.plain);
    ASSERT_TRUE(sidebar->sidebarAutohidden());

    auto *inspector = new QWidget;
    // Tells at the end whether the sidebar deleted the view when it let go of it.
    QPointer<QWidget> guard(inspector);
    sidebar->setAuxillarySidebarWidth(260);
    sidebar->setAuxillarySidebarView(inspector);
    EXPECT_FALSE(sidebar->sidebarHidden());
    EXPECT_TRUE(sidebar->canToggleSidebar());
    EXPECT_EQ(inspector->parentWidget(), console->sidebarContainer());
    ASSERT_TRUE(waitForLayout(*console, 260));
    // The view fills the container, so with the width set above it is 260 wide.
    EXPECT_EQ(inspector->geometry(), console->sidebarContainer()->rect());

    // Cleared: back to the selected item (none) at the default width.
    sidebar->setAuxillarySidebarView(nullptr);
    EXPECT_EQ(sidebar->sidebarWidth(), 200.0);
    EXPECT_TRUE(sidebar->sidebarHidden());
    ASSERT_FALSE(guard.isNull());
    // Clearing takes the view out of the window without deleting it. It then has no parent, so the
    // test has to delete it.
    EXPECT_EQ(inspector->parentWidget(), nullptr);
    delete inspector;
}

TEST_F(SidebarTest, DisablingEmptiesTheSidebarWithoutRememberingItAsHidden)
{
    auto console = makeConsole();
    QCSidebarViewController *sidebar = console->sidebarViewController();
    select(*console, &items.first);

    // Disabling takes out the view of the item that is selected now, and it ends up without a
    // parent like a view that was replaced.
    sidebar->disableSidebar();
    EXPECT_TRUE(sidebar->sidebarDisabled());
    EXPECT_TRUE(sidebar->sidebarHidden());
    EXPECT_FALSE(sidebar->canToggleSidebar());
    EXPECT_EQ(items.first.sidebarView()->parentWidget(), nullptr);
    // The item has a sidebar view, but the user did not hide it.
    EXPECT_FALSE(UserDefaults::standard().boolForKey(HiddenKey));
    // A selection made while disabled is followed by the source list but places no view in the
    // sidebar.
    select(*console, &items.second);
    EXPECT_TRUE(sidebar->sidebarHidden());
    EXPECT_EQ(items.second.sidebarView()->parentWidget(), nullptr);

    // Enabling shows the view of the item selected at that moment, which is `second`, not the one
    // that was on show when the sidebar was disabled.
    sidebar->enableSidebar();
    EXPECT_FALSE(sidebar->sidebarHidden());
    EXPECT_EQ(items.second.sidebarView()->parentWidget(), console->sidebarContainer());
    ASSERT_TRUE(waitForLayout(*console));
}

// ---- layout ------------------------------------------------------------------

TEST_F(SidebarTest, ShowingAndHidingAnimateToTheirFramesAndResizesKeepThem)
{
    auto console = makeConsole();
    QCSidebarViewController *sidebar = console->sidebarViewController();
    select(*console, &items.first);
    ASSERT_TRUE(waitForLayout(*console));
    const int width = console->contentArea()->width();
    // Leaves the content more than the sidebar's 200, so a frame with the sidebar shown differs
    // clearly from one with it hidden.
    ASSERT_GT(width, 400);

    struct Step {
        const char *what;
        std::function<void()> act;
        // True where the call only starts the movement and the frames change once events run;
        // false where the step goes to its final frames without one.
        bool animated;
        bool hidden;
        QSize windowSize;
    };
    // The steps run on one console in this order. The resizes come once while hidden and once
    // while shown, because the panes must keep their state and take new frames from the new area
    // size.
    const std::vector<Step> steps = {
        {"hide", [&] { sidebar->hideSidebar(); }, true, true, QSize(960, 600)},
        {"wider window while hidden", [&] { console->window()->resize(1100, 640); }, false, true, QSize(1100, 640)},
        {"show", [&] { sidebar->showSidebar(); }, true, false, QSize(1100, 640)},
        {"narrower window while shown", [&] { console->window()->resize(900, 560); }, false, false, QSize(900, 560)},
        {"hide at once", [&] { sidebar->hideSidebarWithAnimation(false); }, false, true, QSize(900, 560)},
        {"show at once", [&] { sidebar->showSidebarWithAnimation(false); }, false, false, QSize(900, 560)},
        {"hide, then show before it ends", [&] {
             // Both calls come before any event is processed. The later one has to win, and the
             // hiding that was started must not carry on and leave the panes at the hidden frames.
             sidebar->hideSidebar();
             sidebar->showSidebar();
         }, true, false, QSize(900, 560)},
    };
    for (const Step &step : steps) {
        // Taken before the action so that an animated step can be shown to have moved nothing yet,
        // although sidebarHidden() has already changed.
        const QRect contentBefore = console->contentViewHost()->geometry();
        step.act();
        if (step.animated) {
            // Nothing has moved before the event loop runs.
            EXPECT_EQ(console->contentViewHost()->geometry(), contentBefore) << step.what;
        } else {
            // Gives a window resize time to arrive before the window's size is compared below.
            settle();
        }
        EXPECT_EQ(sidebar->sidebarHidden(), step.hidden) << step.what;
        EXPECT_EQ(console->window()->size(), step.windowSize) << step.what;
        ASSERT_TRUE(waitForLayout(*console)) << step.what;
        if (step.hidden) {
            // The wait accepts any place beyond the right edge, so the exact frame is checked once
            // the movement has ended.
            EXPECT_EQ(console->sidebarContainer()->geometry(), hiddenSidebar(*console)) << step.what;
        }
        // The content view fills its host in every state.
        EXPECT_EQ(items.first.contentView()->geometry(), console->contentViewHost()->rect()) << step.what;
    }
}

// ---- content pane --------------------------------------------------------------

TEST_F(SidebarTest, TheContentPaneShowsTheSelectedItemsViewOrTheApplicationsOwn)
{
    auto console = makeConsole();
    QCContentViewController *content = console->contentViewController();
    QWidget *host = console->contentViewHost();
    // Made without a parent and handed over in the third step. In the steps before that it meets
    // the checks for views not shown simply because it has been nowhere.
    auto *own = new QWidget;
    QPointer<QWidget> ownGuard(own);

    struct Step {
        const char *what;
        std::function<void()> act;
        QWidget *shown;
    };
    // The expected views are read when the table is built, before any step runs, so a step that
    // replaced an item's view with another would fail the comparison.
    const std::vector<Step> steps = {
        {"first item", [&] { select(*console, &items.first); }, items.first.contentView()},
        {"second item", [&] { select(*console, &items.second); }, items.second.contentView()},
        {"the application's view", [&] { content->setAuxillaryContentView(own); }, own},
        {"back to the item's", [&] { content->setAuxillaryContentView(nullptr); }, items.second.contentView()},
        {"an item without a view", [&] { select(*console, &items.plain); }, nullptr},
        {"first item again", [&] { select(*console, &items.first); }, items.first.contentView()},
    };
    for (const Step &step : steps) {
        step.act();
        settle();
        EXPECT_EQ(content->contentView(), step.shown) << step.what;
        if (step.shown) {
            EXPECT_EQ(step.shown->parentWidget(), host) << step.what;
            EXPECT_TRUE(step.shown->isVisible()) << step.what;
            // The geometry is relative to the host, so filling it means starting at (0, 0) with
            // the host's size.
            EXPECT_EQ(step.shown->geometry(), host->rect()) << step.what;
        }
        // The views not shown are out of the window and still alive.
        for (QWidget *other : {items.first.contentView(), items.second.contentView(), own}) {
            // Stops before the pointer is used. A view that isn't shown must still belong to its
            // item or to the test.
            ASSERT_NE(other, nullptr) << step.what;
            if (other != step.shown) {
                EXPECT_EQ(other->parentWidget(), nullptr) << step.what;
                EXPECT_FALSE(other->isVisible()) << step.what;
            }
        }
    }
    // The pane let go of the application's view without deleting it, which is why the test deletes
    // it at the end.
    ASSERT_FALSE(ownGuard.isNull());

    // The shown view follows the host's size.
    console->window()->resize(1200, 700);
    ASSERT_TRUE(waitForLayout(*console));
    // The wait above covers the host's frame; this gives the view inside it time to take the new
    // size as well.
    settle();
    EXPECT_EQ(items.first.contentView()->geometry(), host->rect());
    delete own;
}

// ---- footer ------------------------------------------------------------------

class SplitViewFooterTest : public SidebarTest {
protected:
    // The event goes straight to the target, so neither the real pointer nor the widget below it
    // matters. For that reason both positions have to be passed, and they must agree unless a test
    // wants them to differ. For a move `button` is none and `buttons` tells what is held down.
    static void send(QWidget *target, QEvent::Type type, const QPoint &local, const QPoint &global,
                     Qt::MouseButton button, Qt::MouseButtons buttons)
    {
        QMouseEvent event(type, local, global, button, buttons, Qt::NoModifier);
        QApplication::sendEvent(target, &event);
    }
};

TEST_F(SplitViewFooterTest, DraggingTheGripMovesTheDividerWithinTheConsolesLimits)
{
    auto console = makeConsole();
    QCSplitViewFooter *footer = console->splitViewFooter();
    ASSERT_NE(footer, nullptr);
    settle();
    ASSERT_EQ(footer->splitView(), console->mainSplitView());
    ASSERT_EQ(footer->splitSubview(), console->sourcePane());
    QCSplitView *split = console->mainSplitView();

    // The moves are distances from the press and don't add up. From a width of 200, moves of 30,
    // 60 and -40 give 230, 260 and 160.
    struct Case {
        const char *what;
        int pressFromRight; // x of the press, counted from the footer's right edge
        std::vector<int> moves; // horizontal distances from the press
        std::vector<int> widths; // the source pane's width after each move
    };
    // The pane is kept between 150 and 300: 200 + 400 gives 300 and 200 - 200 gives 150. The 210
    // after the 150 shows that the drag goes on from the press and not from the limit it ran into.
    // The grip is 17 wide, so 16 from the right edge is inside it and 18 is outside.
    const std::vector<Case> cases = {
        {"within the limits", 8, {30, 60, -40}, {230, 260, 160}},
        {"past the greatest width", 2, {90, 400}, {290, 300}},
        {"past the least width and back", 16, {-20, -200, 10}, {180, 150, 210}},
        {"a press left of the grip", 18, {40, -40}, {200, 200}},
    };
    for (const Case &c : cases) {
        // Each case starts from the same width, whatever the one before it left.
        split->setDividerPosition(200);
        settle();
        ASSERT_EQ(console->sourcePane()->width(), 200) << c.what;
        const QPoint press(footer->width() - c.pressFromRight, footer->height() / 2);
        // Fixed in global coordinates before the first move, because the footer changes its width
        // with the pane and a local point would no longer mark the same place.
        const QPoint pressGlobal = footer->mapToGlobal(press);
        send(footer, QEvent::MouseButtonPress, press, pressGlobal, Qt::LeftButton, Qt::LeftButton);
        EXPECT_EQ(footer->isDragging(), c.pressFromRight <= QCSplitViewFooter::GripWidth) << c.what;
        for (size_t i = 0; i < c.moves.size(); ++i) {
            const QPoint global = pressGlobal + QPoint(c.moves[i], 0);
            // The local position is worked out again for every move, since the footer's width may
            // have changed with the one before.
            send(footer, QEvent::MouseMove, footer->mapFromGlobal(global), global, Qt::NoButton, Qt::LeftButton);
            settle();
            EXPECT_EQ(console->sourcePane()->width(), c.widths[i]) << c.what << ", move " << i;
            // The splitter's own position and the pane's width are separate values and must agree,
            // at the limits too.
            EXPECT_EQ(split->dividerPosition(), c.widths[i]) << c.what << ", move " << i;
        }
        const QPoint endGlobal = pressGlobal + QPoint(c.moves.back(), 0);
        send(footer, QEvent::MouseButtonRelease, footer->mapFromGlobal(endGlobal), endGlobal, Qt::LeftButton,
             Qt::NoButton);
        EXPECT_FALSE(footer->isDragging()) << c.what;
        // Moves after the release move nothing.
        const int after = console->sourcePane()->width();
        const QPoint later = endGlobal + QPoint(25, 0);
        // Sent without a button held down, as a plain hover 25 to the right. The divider would
        // follow it if the drag hadn't ended with the release.
        send(footer, QEvent::MouseMove, footer->mapFromGlobal(later), later, Qt::NoButton, Qt::NoButton);
        settle();
        EXPECT_EQ(console->sourcePane()->width(), after) << c.what;
    }
}

TEST_F(SplitViewFooterTest, TheFooterStandsAtTheFootOfTheSourceListAndItsButtonTogglesTheSidebar)
{
    auto console = makeConsole();
    QCSplitViewFooter *footer = console->splitViewFooter();
    QToolButton *button = console->sidebarButton();
    QCSidebarViewController *sidebar = console->sidebarViewController();
    ASSERT_NE(footer, nullptr);
    ASSERT_NE(button, nullptr);
    settle();
    QWidget *pane = console->sourcePane();
    EXPECT_EQ(footer->parentWidget(), pane);
    EXPECT_EQ(footer->geometry(), QRect(0, pane->height() - footer->height(), pane->width(), footer->height()));
    // QRect::bottom() is the view's last row and y() the footer's first, so the two may share one
    // row at most.
    EXPECT_LE(console->sourceView()->geometry().bottom(), footer->y());
    EXPECT_EQ(button->parentWidget(), footer);
    // The button leaves the grip free.
    EXPECT_FALSE(button->geometry().intersects(footer->gripRect()));

    const QSize iconSize(16, 16);
    // Icons are compared by their pixels at 16 by 16. The expected images and the button's take
    // the same way through a pixmap, so equal artwork gives equal images.
    const auto iconImage = [&](const QIcon &icon) { return icon.pixmap(iconSize).toImage(); };
    const QImage expand = iconImage(QIcon(QStringLiteral(":/interfacekit/QCSidebarExpandIcon.png")));
    const QImage collapse = iconImage(QIcon(QStringLiteral(":/interfacekit/QCSidebarCollapseIcon.png")));
    // If the two images were the same, the icon check in each step would pass whichever of them
    // the button showed.
    ASSERT_NE(expand, collapse);

    struct Step {
        const char *what;
        std::function<void()> act;
        bool enabled;
        bool hidden;
    };
    // The steps build on each other: the second click undoes the first, so no hidden choice is
    // left when `plain` hides the sidebar automatically, and `second` can bring it back. The click
    // on the disabled button must leave everything as it was.
    const std::vector<Step> steps = {
        {"an item with a sidebar view", [&] { select(*console, &items.first); }, true, false},
        {"a click hides the sidebar", [&] { QTest::mouseClick(button, Qt::LeftButton); }, true, true},
        {"a second click shows it", [&] { QTest::mouseClick(button, Qt::LeftButton); }, true, false},
        {"an item without one", [&] { select(*console, &items.plain); }, false, true},
        {"a click on the disabled button", [&] { QTest::mouseClick(button, Qt::LeftButton); }, false, true},
        {"an item with one again", [&] { select(*console, &items.second); }, true, false},
    };
    for (const Step &step : steps) {
        step.act();
        ASSERT_TRUE(waitForLayout(*console)) << step.what;
        EXPECT_EQ(button->isEnabled(), step.enabled) << step.what;
        EXPECT_EQ(sidebar->sidebarHidden(), step.hidden) << step.what;
        EXPECT_EQ(iconImage(button->icon()), step.hidden ? expand : collapse) << step.what;
    }
    // The two clicks cancel each other out and the automatic hiding isn't stored, so the stored
    // value ends as false.
    EXPECT_FALSE(UserDefaults::standard().boolForKey(HiddenKey));
}

TEST_F(SplitViewFooterTest, APlainSplitterFollowsTheGripAndTheCursorMarksIt)
{
    // A plain QSplitter in place of the console's split view, to show that the footer works with
    // whichever splitter it stands in.
    QSplitter splitter(Qt::Horizontal);
    auto *left = new QWidget;
    auto *layout = new QVBoxLayout(left);
    layout->setContentsMargins(0, 0, 0, 0);
    // Takes up the spare height, so the footer with its fixed 22 rows lies at the bottom of the
    // pane.
    layout->addStretch();
    auto *footer = new QCSplitViewFooter;
    footer->setFixedHeight(22);
    layout->addWidget(footer);
    splitter.addWidget(left);
    splitter.addWidget(new QWidget);
    splitter.resize(800, 400);
    splitter.setSizes({250, 550});
    splitter.show();
    settle();
    const int startWidth = left->width();
    // Leaves room for the drag of 70 to the left further down.
    ASSERT_GT(startWidth, 200);

    // The resize cursor over the grip only.
    const QPoint inGrip(footer->width() - 5, 10), outside(footer->width() - 30, 10);
    send(footer, QEvent::MouseMove, outside, footer->mapToGlobal(outside), Qt::NoButton, Qt::NoButton);
    // WA_SetCursor is set only while the widget has a cursor of its own. The shape by itself
    // wouldn't tell, since a widget without one reports the cursor it inherits.
    EXPECT_FALSE(footer->testAttribute(Qt::WA_SetCursor));
    send(footer, QEvent::MouseMove, inGrip, footer->mapToGlobal(inGrip), Qt::NoButton, Qt::NoButton);
    EXPECT_TRUE(footer->testAttribute(Qt::WA_SetCursor));
    EXPECT_EQ(footer->cursor().shape(), Qt::SplitHCursor);
    // Leaving the grip has to remove the cursor again and not just stop setting it.
    send(footer, QEvent::MouseMove, outside, footer->mapToGlobal(outside), Qt::NoButton, Qt::NoButton);
    EXPECT_FALSE(footer->testAttribute(Qt::WA_SetCursor));

    const QPoint global = footer->mapToGlobal(inGrip);
    send(footer, QEvent::MouseButtonPress, inGrip, global, Qt::LeftButton, Qt::LeftButton);
    // The local position stays at the press and only the global one moves, by -70, yet the divider
    // follows: the drag is measured in global coordinates. The 3 rows of vertical movement have no
    // effect.
    send(footer, QEvent::MouseMove, inGrip, global + QPoint(-70, 3), Qt::NoButton, Qt::LeftButton);
    settle();
    EXPECT_EQ(left->width(), startWidth - 70);
    send(footer, QEvent::MouseButtonRelease, inGrip, global + QPoint(-70, 3), Qt::LeftButton, Qt::NoButton);
    // The drag only shifts width from one pane to the other, so the two together still fill the
    // 800 less the handle.
    EXPECT_EQ(splitter.sizes().at(0) + splitter.sizes().at(1), 800 - splitter.handleWidth());
}

TEST_F(SplitViewFooterTest, TheGripIsDrawnOnlyInsideASplitView)
{
    // Dark pixels of the grip's lines, in the grip's columns only.
    const auto darkColumns = [](QWidget *footer) {
        const QImage image = footer->grab().toImage();
        QList<int> columns;
        for (int x = 0; x < image.width(); ++x) {
            for (int y = 0; y < image.height(); ++y) {
                const QRgb pixel = image.pixel(x, y);
                // Counts nearly opaque, dark pixels only, so light backgrounds and faint edges are
                // left out.
                if (qAlpha(pixel) > 200 && qGray(pixel) < 100) {
                    columns << x;
                    // One dark pixel is enough for a column, and leaving the loop here keeps each
                    // column in the list once and in rising order.
                    break;
                }
            }
        }
        return columns;
    };

    QSplitter splitter(Qt::Horizontal);
    auto *footer = new QCSplitViewFooter;
    splitter.addWidget(footer);
    splitter.addWidget(new QWidget);
    splitter.resize(400, 22);
    splitter.setSizes({200, 200});
    splitter.show();
    settle();
    ASSERT_GT(footer->width(), 100);
    // The grip is the last 17 columns; its lines stand at 4.5, 7.5 and 10.5
    // into it, each filling one column.
    const int grip = footer->width() - QCSplitViewFooter::GripWidth;
    // A footer of 197 has its grip start at 180 and its lines in columns 184, 187 and 190. The
    // whole list is compared, so a dark column anywhere else in the footer fails as well.
    EXPECT_EQ(darkColumns(footer), (QList<int> {grip + 4, grip + 7, grip + 10}));

    // Without a splitter around it there is nothing to drag, so the same scan must find no lines.
    QCSplitViewFooter alone;
    alone.resize(200, 22);
    EXPECT_TRUE(darkColumns(&alone).isEmpty());
}

} // namespace
