#pragma once

#include <QIcon>
#include <QObject>
#include <QPointer>
#include <QString>

class QEvent;
class QParallelAnimationGroup;
class QRect;
class QWidget;
class QCTripleViewConsoleController;

// The sidebar at the right edge of the console's content area: shows the
// selected item's sidebar view, hides (animated) when the item has none,
// and remembers whether the user hid it in the default "QCSidebarHidden".
//
// States: shown; hidden by the user; hidden for want of a view (autohidden,
// ended by the next item that has one); disabled (always empty).
class QCSidebarViewController : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool sidebarHidden READ sidebarHidden NOTIFY sidebarHiddenChanged)
    Q_PROPERTY(bool canToggleSidebar READ canToggleSidebar NOTIFY canToggleSidebarChanged)
    Q_PROPERTY(QString sidebarButtonImageName READ sidebarButtonImageName NOTIFY sidebarButtonImageChanged)
public:
    static constexpr const char *SidebarHiddenKey = "QCSidebarHidden";
    static constexpr double DefaultSidebarWidth = 200.0;

    // `parentView` holds `contentView` and `sidebarView` side by side and is
    // laid out by this controller.
    QCSidebarViewController(QCTripleViewConsoleController *console, QWidget *parentView, QWidget *contentView,
                            QWidget *sidebarView, QObject *parent = nullptr);
    ~QCSidebarViewController() override;

    QCTripleViewConsoleController *mainConsoleController() const;
    QWidget *parentView() const;
    QWidget *contentView() const;
    QWidget *sidebarView() const;

    // Shows or hides the sidebar without animation as the user last chose,
    // then follows the console's selected item.
    void awakeFromNib();

    double defaultSidebarWidth() const { return DefaultSidebarWidth; }
    double sidebarWidth() const;
    void setSidebarWidth(double width);
    bool sidebarHidden() const;
    bool sidebarAutohidden() const;
    bool sidebarDisabled() const;
    bool canToggleSidebar() const;

    void updateSidebarViewForSelectedSourceItem();
    // Puts `view` (null: nothing) in the sidebar and hides or shows it.
    void showView(QWidget *view);
    void setAuxillarySidebarView(QWidget *view);
    void setAuxillarySidebarWidth(double width);
    void setAuxillarySidebarButtonImage(const QIcon &image, const QString &name = QString());

    // "QCSidebarExpandIcon" while hidden, "QCSidebarCollapseIcon" while
    // shown, unless an auxiliary image is set.
    QString sidebarButtonImageName() const;
    QIcon sidebarButtonImage() const;

    void hideSidebarWithAnimation(bool animate);
    void showSidebarWithAnimation(bool animate);
    void hideSidebar();
    void showSidebar();
    void toggleSidebar();
    void enableSidebar();
    void disableSidebar();

signals:
    void sidebarHiddenChanged();
    void canToggleSidebarChanged();
    void sidebarButtonImageChanged();

protected:
    // Re-lays out content and sidebar when the parent view resizes.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Sets both frames, animated (stopping any running animation) or at once.
    void setFrames(const QRect &contentFrame, const QRect &sidebarFrame, bool animate);
    void stopAnimation();
    // Both frames for the current state and the parent's size, set at once.
    void layoutForParentSize();
    void setCanToggleSidebar(bool canToggle);
    // Stores the user's choice in the defaults.
    void rememberSidebarHidden(bool hidden);
    // Whether the selected item has a sidebar view.
    bool selectedItemHasSidebarView() const;

    QPointer<QCTripleViewConsoleController> m_mainConsoleController;
    QPointer<QWidget> m_parentView;
    QPointer<QWidget> m_contentView;
    QPointer<QWidget> m_sidebarView;
    // The view now shown in the sidebar container (owned by its item).
    QPointer<QWidget> m_shownView;
    QPointer<QParallelAnimationGroup> m_animation;
    QMetaObject::Connection m_selectionConnection;
    bool m_sidebarDisabled = false;
    bool m_sidebarHidden = false;
    bool m_sidebarAutohidden = false;
    bool m_canToggleSidebar = false;
    double m_sidebarWidth = DefaultSidebarWidth;
    QIcon m_auxillaryButtonImage;
    QString m_auxillaryButtonImageName;
};
