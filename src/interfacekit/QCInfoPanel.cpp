/*
 * Opens and closes a panel as a picture flying from and to an origin. Opening stores the origin
 * and shows the real window as the transition ends; closing turns the close event into a
 * transition and lets the window go when that transition starts. The stored origin decides whether
 * a close is animated, and two flags tell the nested or final close from the first one.
 */
#include "interfacekit/QCInfoPanel.h"

#include "interfacekit/QCWindowImageCapture.h"

#include <QCloseEvent>

namespace {

// An empty variant or a null picture counts as no origin, which makes closeEvent() close without a
// transition.
bool hasPicture(const QCAnimator::Picture &picture)
{
    if (const auto *image = std::get_if<QImage>(&picture))
        return !image->isNull();
    if (const auto *pixmap = std::get_if<QPixmap>(&picture))
        return !pixmap->isNull();
    return false;
}

} // namespace

QCInfoPanel::QCInfoPanel(QWidget *parent)
    : QCCustomBackgroundPanel(parent)
{
    setMovableByWindowBackground(false);
    setFillColor(QColor::fromRgbF(0.13, 0.13, 0.13, 1.0));
    setBorderWidth(0.0);
    setClosesWhenResignedKey(true);
}

QCInfoPanel::~QCInfoPanel()
{
    // A transition still running outlives the panel: it must not call back.
    if (m_animator)
        m_animator->setDelegate({});
}

void QCInfoPanel::animateOpeningWithOriginImage(const QCAnimator::Picture &image, const QRectF &originFrame)
{
    m_originImage = image;
    m_originFrame = originFrame;
    // The panel may never have been shown, so its style is applied before its picture is taken.
    ensurePolished();
    const QImage picture = QCWindowImageCapture::windowBitmapImageRep(this);

    auto *animator = new QCAnimator;
    animator->setContext(DisplayAnimatorContext);
    QPointer<QCInfoPanel> panel(this);
    QCAnimatorDelegate delegate;
    delegate.animatorWillEndAnimation = [panel](QCAnimator *ending) {
        if (!panel || ending->context() != DisplayAnimatorContext)
            return;
        panel->show();
        panel->raise();
        panel->activateWindow();
    };
    animator->setDelegate(delegate);
    m_animator = animator;
    animator->animateImage(image, originFrame, picture, QRectF(geometry()));
}

void QCInfoPanel::animateCloseToOrigin()
{
    const QCAnimator::Picture origin = m_originImage;
    const QRectF originFrame = m_originFrame;
    // Clearing the member uses the origin up: a close() that follows finds no picture and is not
    // animated again. The local copies still feed this transition.
    m_originImage = {};
    const QImage picture = QCWindowImageCapture::windowBitmapImageRep(this);

    auto *animator = new QCAnimator;
    animator->setContext(CloseAnimatorContext);
    QPointer<QCInfoPanel> panel(this);
    QCAnimatorDelegate delegate;
    delegate.animatorDidStartAnimation = [panel](QCAnimator *started) {
        if (panel && started->context() == CloseAnimatorContext)
            panel->reallyClose();
    };
    animator->setDelegate(delegate);
    m_animator = animator;
    animator->animateImage(picture, QRectF(geometry()), origin, originFrame);
}

void QCInfoPanel::reallyClose()
{
    // Set before close() so that closeEvent() takes its direct path, and cleared afterwards so
    // that a later opening can be closed with a transition again.
    m_reallyClosing = true;
    // Inside closeEvent a nested close() does nothing: the event is accepted
    // there instead.
    if (m_inCloseEvent)
        return;
    close();
    m_reallyClosing = false;
}

void QCInfoPanel::closeEvent(QCloseEvent *event)
{
    // Ends editing: the focused control gives up its edit first.
    if (QWidget *focus = focusWidget())
        focus->clearFocus();
    if (m_reallyClosing || !hasPicture(m_originImage)) {
        QCCustomBackgroundPanel::closeEvent(event);
        return;
    }
    // Closed before it ever came on screen (its opening still runs, or it was
    // hidden): nothing to fly back from. The opening must not show it later.
    if (!isVisible()) {
        m_originImage = {};
        if (m_animator && m_animator->context() == DisplayAnimatorContext) {
            // The delegate goes first, or ending the transition could run the callback that shows
            // the panel.
            m_animator->setDelegate({});
            m_animator->endAnimation();
        }
        QCCustomBackgroundPanel::closeEvent(event);
        return;
    }
    // The start callback may come during this call or later. During it, reallyClose() only leaves
    // m_reallyClosing set and the event is accepted below; later, this event has been ignored and
    // the callback calls close() itself.
    m_inCloseEvent = true;
    animateCloseToOrigin();
    m_inCloseEvent = false;
    if (m_reallyClosing) {
        m_reallyClosing = false;
        event->accept();
    } else {
        event->ignore();
    }
}

void QCInfoPanel::selectorForCloseWidget()
{
    close();
}
