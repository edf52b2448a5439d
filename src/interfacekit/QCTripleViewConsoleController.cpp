#include "interfacekit/QCTripleViewConsoleController.h"

#include "interfacekit/QCContentViewController.h"
#include "interfacekit/QCSidebarViewController.h"
#include "interfacekit/QCSourceView.h"
#include "interfacekit/QCSourceViewController.h"

#include <QMainWindow>
#include <QVBoxLayout>

namespace {

constexpr int DefaultSourcePaneWidth = 200;

} // namespace

QCTripleViewConsoleController::QCTripleViewConsoleController(QObject *parent) : QObject(parent)
{
    m_window = new QMainWindow;
    m_window->resize(960, 600);

    m_mainSplitView = new QCSplitView(Qt::Horizontal);
    m_mainSplitView->setObjectName(QStringLiteral("mainSplitView"));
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

    m_mainSplitView->addWidget(m_sourcePane);
    m_mainSplitView->addWidget(m_contentArea);
    // All extra width goes to the content.
    m_mainSplitView->setStretchFactor(0, 0);
    m_mainSplitView->setStretchFactor(1, 1);
    m_mainSplitView->setCollapsible(0, false);
    m_mainSplitView->setCollapsible(1, false);
    m_mainSplitView->setSizes({DefaultSourcePaneWidth, m_window->width() - DefaultSourcePaneWidth});
    m_window->setCentralWidget(m_mainSplitView);

    m_sourceViewController = new QCSourceViewController(this);
    m_sourceViewController->setMainConsoleController(this);
    m_sourceViewController->setSourceView(m_sourceView);
    m_contentViewController = new QCContentViewController(this, m_contentViewHost, this);
    m_sidebarViewController = new QCSidebarViewController(this, m_contentArea, m_contentViewHost, m_sidebarContainer, this);

    m_sourceViewController->awakeFromNib();
    m_contentViewController->awakeFromNib();
    m_sidebarViewController->awakeFromNib();
    // Virtual dispatch at call time: a subclass's override is reached once
    // it is constructed.
    connect(m_sourceViewController, &QCSourceViewController::selectedItemChanged, this,
            [this] { sourceSelectionChanged(); });
}

QCTripleViewConsoleController::~QCTripleViewConsoleController()
{
    // The panes go with the window; the controllers, children of this
    // object, after it.
    delete m_window;
}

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

std::optional<double> QCTripleViewConsoleController::splitViewConstrainMinCoordinate(QCSplitView *splitView,
                                                                                      double proposed, int)
{
    if (splitView != m_mainSplitView)
        return proposed;
    return SourcePaneMinimumWidth;
}

std::optional<double> QCTripleViewConsoleController::splitViewConstrainMaxCoordinate(QCSplitView *splitView,
                                                                                      double proposed, int)
{
    if (splitView != m_mainSplitView)
        return proposed;
    return SourcePaneMaximumWidth;
}
