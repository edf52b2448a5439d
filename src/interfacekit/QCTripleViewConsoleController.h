#pragma once

#include "interfacekit/QCSplitView.h"

#include <QObject>
#include <QPointer>

class QMainWindow;
class QToolButton;
class QWidget;
class QCContentViewController;
class QCSidebarViewController;
class QCSourceView;
class QCSourceViewController;
class QCSplitViewFooter;

// The three-pane console: a window whose split view holds the source list on
// the left and the content area on the right, the content area holding the
// selected item's content view with its sidebar at the right edge. The source
// list keeps between 150 and 300 pixels whatever the user drags, never
// collapses, and all extra width goes to the content.
//
// Subclasses react to a new selection in sourceSelectionChanged().
class QCTripleViewConsoleController : public QObject, public QCSplitViewDelegate {
    Q_OBJECT
public:
    explicit QCTripleViewConsoleController(QObject *parent = nullptr);
    ~QCTripleViewConsoleController() override;

    QMainWindow *window() const;
    QCSplitView *mainSplitView() const;
    QCSourceViewController *sourceViewController() const;
    QCContentViewController *contentViewController() const;
    QCSidebarViewController *sidebarViewController() const;

    // The panes: the source list's (the source view, the split view footer
    // at its foot), and the content area with its content host and sidebar.
    QWidget *sourcePane() const;
    QCSourceView *sourceView() const;
    // The bar at the foot of the source list: the sidebar's show/hide button
    // at its left, the grip that drags the divider at its right. Views added
    // to the source pane go above it.
    QCSplitViewFooter *splitViewFooter() const;
    // Shows the sidebar's button image, enabled while the selected row has a
    // sidebar to show, and toggles the sidebar.
    QToolButton *sidebarButton() const;
    QWidget *contentArea() const;
    QWidget *contentViewHost() const;
    QWidget *sidebarContainer() const;

    static constexpr double SourcePaneMinimumWidth = 150.0;
    static constexpr double SourcePaneMaximumWidth = 300.0;

    std::optional<double> splitViewConstrainMinCoordinate(QCSplitView *splitView, double proposed, int index) override;
    std::optional<double> splitViewConstrainMaxCoordinate(QCSplitView *splitView, double proposed, int index) override;

protected:
    // Called after every change of the source list's selected item.
    virtual void sourceSelectionChanged() { }

private:
    void buildSplitViewFooter();

    QMainWindow *m_window = nullptr;
    QCSplitView *m_mainSplitView = nullptr;
    QWidget *m_sourcePane = nullptr;
    QCSourceView *m_sourceView = nullptr;
    QCSplitViewFooter *m_splitViewFooter = nullptr;
    QToolButton *m_sidebarButton = nullptr;
    QWidget *m_contentArea = nullptr;
    QWidget *m_contentViewHost = nullptr;
    QWidget *m_sidebarContainer = nullptr;
    QCSourceViewController *m_sourceViewController = nullptr;
    QCContentViewController *m_contentViewController = nullptr;
    QCSidebarViewController *m_sidebarViewController = nullptr;
};
