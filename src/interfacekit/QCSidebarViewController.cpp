/*
 * Lays out a content view and a sidebar inside one parent and decides when the sidebar is visible.
 * A change of the selected source item leads to showView(), which swaps the hosted view and hides
 * or shows the sidebar through the two animated methods; these compute the frames, update the
 * hidden flag, store the choice and emit the signals. The hidden flag changes at once, while the
 * frames may still be moving, so it always names the state being moved to. A separate autohidden
 * flag marks hiding for want of a view, so that it can be undone later without touching the stored
 * choice.
 */
#include "interfacekit/QCSidebarViewController.h"

#include "interfacekit/QCSourceItemProtocol.h"
#include "interfacekit/QCSourceViewController.h"
#include "interfacekit/QCTripleViewConsoleController.h"
#include "interfacekit/QCWidgetExtensions.h"
#include "platform/UserDefaults.h"

#include <QEvent>
#include <QLayout>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QRect>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace {

constexpr int AnimationDuration = 200;

} // namespace

QCSidebarViewController::QCSidebarViewController(QCTripleViewConsoleController *console, QWidget *parentView,
                                                 QWidget *contentView, QWidget *sidebarView, QObject *parent)
    : QObject(parent),
      m_mainConsoleController(console),
      m_parentView(parentView),
      m_contentView(contentView),
      m_sidebarView(sidebarView)
{
    if (m_parentView)
        m_parentView->installEventFilter(this);
    // The content host's layout (if it has one) must not impose its content's
    // minimum size on the frame this controller gives it.
    if (m_contentView && m_contentView->layout())
        m_contentView->layout()->setSizeConstraint(QLayout::SetNoConstraint);
}

QCSidebarViewController::~QCSidebarViewController()
{
    // The filter and the connection both lead back into this object, so they are undone here; the
    // parent view may already be gone, in which case its QPointer is null.
    disconnect(m_selectionConnection);
    stopAnimation();
    if (m_parentView)
        m_parentView->removeEventFilter(this);
}

QCTripleViewConsoleController *QCSidebarViewController::mainConsoleController() const
{
    return m_mainConsoleController;
}

QWidget *QCSidebarViewController::parentView() const
{
    return m_parentView;
}

QWidget *QCSidebarViewController::contentView() const
{
    return m_contentView;
}

QWidget *QCSidebarViewController::sidebarView() const
{
    return m_sidebarView;
}

void QCSidebarViewController::awakeFromNib()
{
    // Assigned directly, since setSidebarWidth() would start an animated show if the width
    // differed, before the stored choice has been read.
    m_sidebarWidth = DefaultSidebarWidth;
    if (UserDefaults::standard().boolForKey(QString::fromLatin1(SidebarHiddenKey)))
        hideSidebarWithAnimation(false);
    else
        showSidebarWithAnimation(false);
    // Dropping the old connection first keeps a second call from making each selection change
    // arrive twice.
    disconnect(m_selectionConnection);
    if (m_mainConsoleController) {
        if (QCSourceViewController *source = m_mainConsoleController->sourceViewController())
            m_selectionConnection = connect(source, &QCSourceViewController::selectedItemChanged, this,
                                            &QCSidebarViewController::updateSidebarViewForSelectedSourceItem);
    }
    updateSidebarViewForSelectedSourceItem();
}

double QCSidebarViewController::sidebarWidth() const
{
    return m_sidebarWidth;
}

void QCSidebarViewController::setSidebarWidth(double width)
{
    // Negative widths become 0, and so does NaN, because std::max returns its first argument when
    // the comparison is false.
    width = std::max(0.0, width);
    if (width == m_sidebarWidth)
        return;
    m_sidebarWidth = width;
    // While hidden, the new width is only stored; the next show uses it.
    if (!m_sidebarHidden)
        showSidebarWithAnimation(true);
}

bool QCSidebarViewController::sidebarHidden() const
{
    return m_sidebarHidden;
}

bool QCSidebarViewController::sidebarAutohidden() const
{
    return m_sidebarAutohidden;
}

bool QCSidebarViewController::sidebarDisabled() const
{
    return m_sidebarDisabled;
}

bool QCSidebarViewController::canToggleSidebar() const
{
    return m_canToggleSidebar;
}

void QCSidebarViewController::updateSidebarViewForSelectedSourceItem()
{
    // Width and button image may have been set for the previous item, so both go back to their
    // defaults before the new view is looked up.
    setSidebarWidth(DefaultSidebarWidth);
    setAuxillarySidebarButtonImage(QIcon());
    QWidget *view = nullptr;
    if (!m_sidebarDisabled && m_mainConsoleController) {
        if (QCSourceViewController *source = m_mainConsoleController->sourceViewController()) {
            if (QCSourceItemProtocol *item = qcSourceItem(source->selectedItem()))
                view = item->sidebarView();
        }
    }
    showView(view);
}

void QCSidebarViewController::showView(QWidget *view)
{
    // The parent is compared too, because the view may have been moved to another widget since; it
    // then has to be added again.
    const bool alreadyShown = view && view == m_shownView && view->parentWidget() == m_sidebarView;
    if (!alreadyShown) {
        // A view that now has another parent is left alone, so that it is not pulled out of its
        // new place.
        if (m_shownView && m_shownView->parentWidget() == m_sidebarView)
            QCWidgetExtensions::takeOutOfParent(m_shownView);
        m_shownView = view;
        if (view && m_sidebarView) {
            QCWidgetExtensions::addSubviewAndFit(m_sidebarView, view);
            view->show();
        }
    }
    if (!view) {
        // Hidden for want of a view: the next view brings the sidebar back.
        if (!m_sidebarHidden) {
            // Set before hiding, because hideSidebarWithAnimation() reads it to decide whether to
            // store the choice. If the sidebar was already hidden by the user, the flag stays
            // false, and the next item with a view does not bring the sidebar back.
            m_sidebarAutohidden = true;
            hideSidebar();
        }
    } else if (m_sidebarAutohidden) {
        m_sidebarAutohidden = false;
        showSidebar();
    }
    setCanToggleSidebar(view != nullptr);
}

void QCSidebarViewController::setAuxillarySidebarView(QWidget *view)
{
    if (view) {
        showView(view);
        return;
    }
    // Without an auxiliary view the sidebar returns to what the selected item provides.
    setSidebarWidth(DefaultSidebarWidth);
    setAuxillarySidebarButtonImage(QIcon());
    updateSidebarViewForSelectedSourceItem();
}

void QCSidebarViewController::setAuxillarySidebarWidth(double width)
{
    setSidebarWidth(width);
}

void QCSidebarViewController::setAuxillarySidebarButtonImage(const QIcon &image, const QString &name)
{
    // Copies of one QIcon share a cache key, so setting the same icon again emits nothing. Two
    // null icons count as equal without comparing keys.
    const bool same = name == m_auxillaryButtonImageName && image.isNull() == m_auxillaryButtonImage.isNull()
                      && (image.isNull() || image.cacheKey() == m_auxillaryButtonImage.cacheKey());
    if (same)
        return;
    m_auxillaryButtonImage = image;
    m_auxillaryButtonImageName = name;
    emit sidebarButtonImageChanged();
}

QString QCSidebarViewController::sidebarButtonImageName() const
{
    // The name and the image are independent: an image set without a name leaves the expand or
    // collapse name in force, and a name without an image selects the resource that
    // sidebarButtonImage() loads.
    if (!m_auxillaryButtonImageName.isEmpty())
        return m_auxillaryButtonImageName;
    return m_sidebarHidden ? QStringLiteral("QCSidebarExpandIcon") : QStringLiteral("QCSidebarCollapseIcon");
}

QIcon QCSidebarViewController::sidebarButtonImage() const
{
    if (!m_auxillaryButtonImage.isNull())
        return m_auxillaryButtonImage;
    return QIcon(QStringLiteral(":/interfacekit/%1.png").arg(sidebarButtonImageName()));
}

void QCSidebarViewController::hideSidebarWithAnimation(bool animate)
{
    const bool wasHidden = m_sidebarHidden;
    // Taken before the flag changes, to compare at the end: with an auxiliary name set, hiding
    // does not alter the name and no image signal is sent.
    const QString oldImageName = sidebarButtonImageName();
    stopAnimation();
    if (m_parentView && m_contentView && m_sidebarView) {
        // Top-down coordinates: the content takes the whole width, the sidebar
        // moves just beyond the right edge (never left of it, even when it was
        // never laid out), both spanning the parent's height below their top.
        const int parentWidth = m_parentView->width();
        const int parentHeight = m_parentView->height();
        const QRect sidebar = m_sidebarView->geometry();
        const QRect content = m_contentView->geometry();
        // For a parent 800 wide and a sidebar at 600 with width 200, this gives 801, and the
        // content gets the full 800.
        const int sidebarX = std::max(sidebar.x() + sidebar.width(), parentWidth) + 1;
        setFrames(QRect(content.x(), content.y(), std::max(0, parentWidth - content.x()),
                        std::max(0, parentHeight - content.y())),
                  QRect(sidebarX, sidebar.y(), int(std::lround(m_sidebarWidth)), std::max(0, parentHeight - sidebar.y())),
                  animate);
    }
    m_sidebarHidden = true;
    // Hiding for want of a view is not the user's choice and is not
    // remembered, nor is hiding while the selected item has no sidebar view.
    if (!m_sidebarAutohidden && selectedItemHasSidebarView())
        rememberSidebarHidden(true);
    if (!wasHidden)
        emit sidebarHiddenChanged();
    if (sidebarButtonImageName() != oldImageName)
        emit sidebarButtonImageChanged();
}

void QCSidebarViewController::showSidebarWithAnimation(bool animate)
{
    const bool wasHidden = m_sidebarHidden;
    const QString oldImageName = sidebarButtonImageName();
    // Stopped before the geometry is read, so that the new movement starts from where the views
    // are now.
    stopAnimation();
    if (m_parentView && m_contentView && m_sidebarView) {
        // Top-down coordinates: the sidebar takes the right-most sidebarWidth
        // pixels, the content the rest, both spanning the parent's height.
        const int parentWidth = m_parentView->width();
        const int parentHeight = m_parentView->height();
        const int width = int(std::lround(m_sidebarWidth));
        const QRect sidebar = m_sidebarView->geometry();
        const QRect content = m_contentView->geometry();
        // A parent 800 wide with a sidebar of 200 gives the content 600 and puts the sidebar at x
        // 600. If the parent is narrower than the sidebar, the content shrinks to 0 and the
        // sidebar starts left of the parent's edge.
        setFrames(QRect(content.x(), content.y(), std::max(0, parentWidth - width - content.x()),
                        std::max(0, parentHeight - content.y())),
                  QRect(parentWidth - width, sidebar.y(), width, std::max(0, parentHeight - sidebar.y())), animate);
    }
    m_sidebarHidden = false;
    rememberSidebarHidden(false);
    if (wasHidden)
        emit sidebarHiddenChanged();
    if (sidebarButtonImageName() != oldImageName)
        emit sidebarButtonImageChanged();
}

void QCSidebarViewController::hideSidebar()
{
    hideSidebarWithAnimation(true);
}

void QCSidebarViewController::showSidebar()
{
    showSidebarWithAnimation(true);
}

void QCSidebarViewController::toggleSidebar()
{
    // Goes by the target state, so a second call during the animation turns the movement round.
    if (m_sidebarHidden)
        showSidebar();
    else
        hideSidebar();
}

void QCSidebarViewController::enableSidebar()
{
    m_sidebarDisabled = false;
    updateSidebarViewForSelectedSourceItem();
}

void QCSidebarViewController::disableSidebar()
{
    m_sidebarDisabled = true;
    // With no view, a visible sidebar is hidden as autohidden: the stored choice stays as it was,
    // and enableSidebar() brings the sidebar back once the selected item has a view.
    showView(nullptr);
}

bool QCSidebarViewController::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_parentView && event->type() == QEvent::Resize)
        layoutForParentSize();
    // The base class result lets the parent view go on to handle its own resize.
    return QObject::eventFilter(watched, event);
}

// Expects all three views to exist and any earlier animation to be stopped; both callers see to
// that first. No start values are set, so each animation begins at the view's current geometry.
void QCSidebarViewController::setFrames(const QRect &contentFrame, const QRect &sidebarFrame, bool animate)
{
    if (!animate) {
        m_contentView->setGeometry(contentFrame);
        m_sidebarView->setGeometry(sidebarFrame);
        return;
    }
    auto *group = new QParallelAnimationGroup(this);
    auto *contentAnimation = new QPropertyAnimation(m_contentView, "geometry", group);
    contentAnimation->setDuration(AnimationDuration);
    contentAnimation->setEndValue(contentFrame);
    auto *sidebarAnimation = new QPropertyAnimation(m_sidebarView, "geometry", group);
    sidebarAnimation->setDuration(AnimationDuration);
    sidebarAnimation->setEndValue(sidebarFrame);
    group->addAnimation(contentAnimation);
    group->addAnimation(sidebarAnimation);
    m_animation = group;
    // The group deletes itself when it ends or is stopped, which also clears the QPointer in
    // m_animation.
    group->start(QAbstractAnimation::DeleteWhenStopped);
}

void QCSidebarViewController::stopAnimation()
{
    // Stopping leaves both views where the animation had taken them.
    if (QParallelAnimationGroup *group = m_animation.data()) {
        // Cleared before stop(), so that code run by the stop no longer finds a current animation.
        m_animation = nullptr;
        group->stop();
    }
}

void QCSidebarViewController::layoutForParentSize()
{
    if (!m_parentView || !m_contentView || !m_sidebarView)
        return;
    // A running animation aims at frames computed for the old size, so it is dropped and the views
    // jump to the final frames for the new one.
    stopAnimation();
    const int parentWidth = m_parentView->width();
    const int parentHeight = m_parentView->height();
    const int width = int(std::lround(m_sidebarWidth));
    const QRect sidebar = m_sidebarView->geometry();
    const QRect content = m_contentView->geometry();
    // If the parent grows from 800 to 1000 with a sidebar of 200, a visible sidebar moves to x 800
    // beside a content of 800; a hidden one waits at 1001 beside a content of 1000.
    const int contentWidth = m_sidebarHidden ? parentWidth - content.x() : parentWidth - width - content.x();
    const int sidebarX = m_sidebarHidden ? parentWidth + 1 : parentWidth - width;
    m_contentView->setGeometry(
        QRect(content.x(), content.y(), std::max(0, contentWidth), std::max(0, parentHeight - content.y())));
    m_sidebarView->setGeometry(QRect(sidebarX, sidebar.y(), width, std::max(0, parentHeight - sidebar.y())));
}

void QCSidebarViewController::setCanToggleSidebar(bool canToggle)
{
    if (canToggle == m_canToggleSidebar)
        return;
    m_canToggleSidebar = canToggle;
    emit canToggleSidebarChanged();
}

void QCSidebarViewController::rememberSidebarHidden(bool hidden)
{
    // Every write saves the defaults file: write only a change.
    UserDefaults &defaults = UserDefaults::standard();
    const QString key = QString::fromLatin1(SidebarHiddenKey);
    if (defaults.boolForKey(key) != hidden)
        defaults.setValue(key, hidden);
}

bool QCSidebarViewController::selectedItemHasSidebarView() const
{
    if (!m_mainConsoleController)
        return false;
    QCSourceViewController *source = m_mainConsoleController->sourceViewController();
    if (!source)
        return false;
    // Asks the item itself and not m_shownView, so an auxiliary view does not count as the item
    // having one.
    QCSourceItemProtocol *item = qcSourceItem(source->selectedItem());
    return item && item->sidebarView();
}
