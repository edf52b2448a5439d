/*
 * Builds a main window split into a source list on the left and a content area on the right, which
 * holds the content host and the sidebar container. The constructor makes the widgets first, then
 * the three controllers that work on them, then wakes the controllers, and last adds the footer
 * and listens for selection changes. While the window is in use, this object is also the main
 * splitter's delegate and limits how far its divider travels.
 */
#include "interfacekit/QCTripleViewConsoleController.h"

#include "interfacekit/QCContentViewController.h"
#include "interfacekit/QCSidebarViewController.h"
#include "interfacekit/QCSourceView.h"
#include "interfacekit/QCSourceViewController.h"
#include "interfacekit/QCSplitViewFooter.h"

#include <QHBoxLayout>

#include <QMainWindow>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr int DefaultSourcePaneWidth = 200;
constexpr int SplitViewFooterHeight = 23;

} // namespace

QCTripleViewConsoleController::QCTripleViewConsoleController(QObject *parent) : QObject(parent)
{
    // The window has no parent, since a plain QObject cannot own a widget; the destructor has to
    // delete it.
    m_window = new QMainWindow;
    m_window->resize(960, 600);

    m_mainSplitView = new QCSplitView(Qt::Horizontal);
    m_mainSplitView->setObjectName(QStringLiteral("mainSplitView"));
    // m_mainSplitView is already assigned here, so the constrain methods, which compare against
    // it, recognise this splitter from their first call.
    m_mainSplitView->setDelegate(this);

    m_sourcePane = new QWidget;
    m_sourcePane->setObjectName(QStringLiteral("sourcePane"));
    // The splitter keeps a pane within its size limits as well, so the
    // source list stays within its widths however the window changes.
    m_sourcePane->setMinimumWidth(int(SourcePaneMinimumWidth));
    m_sourcePane->setMaximumWidth(int(SourcePaneMaximumWidth));
    auto *sourceLayout = new QVBoxLayout(m_sourcePane);
    sourceLayout->setContentsMargins(0, 0, 0, 0);
    sourceLayout->setSpacing(0);
    m_sourceView = new QCSourceView;
    m_sourceView->setObjectName(QStringLiteral("sourceView"));
    sourceLayout->addWidget(m_sourceView);

    // The content area is laid out by the sidebar controller: the content on
    // the left, the sidebar glued to the right edge.
    m_contentArea = new QWidget;
    m_contentArea->setObjectName(QStringLiteral("contentArea"));
    m_contentViewHost = new QWidget(m_contentArea);
    m_contentViewHost->setObjectName(QStringLiteral("contentViewHost"));
    m_sidebarContainer = new QWidget(m_contentArea);
    m_sidebarContainer->setObjectName(QStringLiteral("sidebarContainer"));

    // The order of these two calls gives the panes their splitter indexes, 0 for the source pane
    // and 1 for the content area. The stretch, collapse and size calls below depend on it.
    m_mainSplitView->addWidget(m_sourcePane);
    m_mainSplitView->addWidget(m_contentArea);
    // All extra width goes to the content.
    m_mainSplitView->setStretchFactor(0, 0);
    m_mainSplitView->setStretchFactor(1, 1);
    // A collapsible pane could be dragged down to nothing in spite of its minimum width.
    m_mainSplitView->setCollapsible(0, false);
    m_mainSplitView->setCollapsible(1, false);
    // The window is 960 wide at this point, so the panes are asked to start at 200 and 760.
    m_mainSplitView->setSizes({DefaultSourcePaneWidth, m_window->width() - DefaultSourcePaneWidth});
    m_window->setCentralWidget(m_mainSplitView);

    // The controllers are handed `this` while it is still being constructed. The panes and
    // containers the getters return exist by now, but the footer and its button do not.
    m_sourceViewController = new QCSourceViewController(this);
    m_sourceViewController->setMainConsoleController(this);
    m_sourceViewController->setSourceView(m_sourceView);
    m_contentViewController = new QCContentViewController(this, m_contentViewHost, this);
    m_sidebarViewController = new QCSidebarViewController(this, m_contentArea, m_contentViewHost, m_sidebarContainer, this);

    // All three controllers exist before the first one is woken, so each can be reached through
    // the getters from here on.
    m_sourceViewController->awakeFromNib();
    m_contentViewController->awakeFromNib();
    m_sidebarViewController->awakeFromNib();
    // Has to follow the creation of the sidebar controller, whose button image and toggle state
    // are read straight away.
    buildSplitViewFooter();
    // Virtual dispatch at call time: a subclass's override is reached once
    // it is constructed.
    connect(m_sourceViewController, &QCSourceViewController::selectedItemChanged, this,
            [this] { sourceSelectionChanged(); });
}

// Makes the strip under the source list with the sidebar button in it, and ties the button to the
// sidebar controller in both directions: the controller's signals update the icon and the enabled
// state, and a click toggles the sidebar.
void QCTripleViewConsoleController::buildSplitViewFooter()
{
    m_splitViewFooter = new QCSplitViewFooter;
    m_splitViewFooter->setObjectName(QStringLiteral("splitViewFooter"));
    m_splitViewFooter->setFixedHeight(SplitViewFooterHeight);
    // Nothing is laid over the grip.
    auto *layout = new QHBoxLayout(m_splitViewFooter);
    layout->setContentsMargins(2, 0, QCSplitViewFooter::GripWidth, 0);
    layout->setSpacing(0);

    m_sidebarButton = new QToolButton;
    m_sidebarButton->setObjectName(QStringLiteral("sidebarButton"));
    m_sidebarButton->setAutoRaise(true);
    // A click on the button leaves the keyboard focus where it was, in the source list for
    // example.
    m_sidebarButton->setFocusPolicy(Qt::NoFocus);
    m_sidebarButton->setToolTip(tr("Show or hide the sidebar"));
    layout->addWidget(m_sidebarButton);
    // The stretch takes up the spare width, which keeps the button at the leading edge.
    layout->addStretch(1);

    QCSidebarViewController *sidebar = m_sidebarViewController;
    QToolButton *button = m_sidebarButton;
    const auto showImage = [sidebar, button] { button->setIcon(sidebar->sidebarButtonImage()); };
    const auto enable = [sidebar, button] { button->setEnabled(sidebar->canToggleSidebar()); };
    // The button is the context of this connection and the next, so both end with it. That matters
    // in the destructor, where the window takes the button away while the sidebar controller is
    // still alive.
    connect(sidebar, &QCSidebarViewController::sidebarButtonImageChanged, button, showImage);
    connect(sidebar, &QCSidebarViewController::canToggleSidebarChanged, button, enable);
    connect(button, &QToolButton::clicked, sidebar, [sidebar] { sidebar->toggleSidebar(); });
    // The signals report only later changes, so the first icon and enabled state are set by hand.
    showImage();
    enable();

    // Comes after the source view in the layout and so sits below it; with the footer's height
    // fixed, the source view gets the rest.
    m_sourcePane->layout()->addWidget(m_splitViewFooter);
}

QCTripleViewConsoleController::~QCTripleViewConsoleController()
{
    // The panes go with the window; the controllers, children of this
    // object, after it.
    delete m_window;
}

// This getter and the ones below lend out pointers. The widgets belong to the window and the
// controllers to this object, so a caller must not delete them.
QMainWindow *QCTripleViewConsoleController::window() const
{
    return m_window;
}

QCSplitView *QCTripleViewConsoleController::mainSplitView() const
{
    return m_mainSplitView;
}

QCSourceViewController *QCTripleViewConsoleController::sourceViewController() const
{
    return m_sourceViewController;
}

QCContentViewController *QCTripleViewConsoleController::contentViewController() const
{
    return m_contentViewController;
}

QCSidebarViewController *QCTripleViewConsoleController::sidebarViewController() const
{
    return m_sidebarViewController;
}

QWidget *QCTripleViewConsoleController::sourcePane() const
{
    return m_sourcePane;
}

QCSourceView *QCTripleViewConsoleController::sourceView() const
{
    return m_sourceView;
}

QCSplitViewFooter *QCTripleViewConsoleController::splitViewFooter() const
{
    return m_splitViewFooter;
}

QToolButton *QCTripleViewConsoleController::sidebarButton() const
{
    return m_sidebarButton;
}

QWidget *QCTripleViewConsoleController::contentArea() const
{
    return m_contentArea;
}

QWidget *QCTripleViewConsoleController::contentViewHost() const
{
    return m_contentViewHost;
}

QWidget *QCTripleViewConsoleController::sidebarContainer() const
{
    return m_sidebarContainer;
}

// For the main splitter the proposed coordinate is ignored and the limit is constant. The source
// pane is the first pane, so the divider's position is also that pane's width. The divider index
// goes unused, as two panes have a single divider. Another splitter gets its own proposal back
// unchanged.
std::optional<double> QCTripleViewConsoleController::splitViewConstrainMinCoordinate(QCSplitView *splitView,
                                                                                      double proposed, int)
{
    if (splitView != m_mainSplitView)
        return proposed;
    return SourcePaneMinimumWidth;
}

// Mirrors the minimum. The constructor sets the pane's own width limits from the same two
// constants, so a drag and a window resize stop at the same widths; a change to one place must
// keep them equal.
std::optional<double> QCTripleViewConsoleController::splitViewConstrainMaxCoordinate(QCSplitView *splitView,
                                                                                      double proposed, int)
{
    if (splitView != m_mainSplitView)
        return proposed;
    return SourcePaneMaximumWidth;
}
