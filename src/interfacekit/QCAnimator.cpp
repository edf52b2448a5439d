/*
 * Plays a flip transition by painting two pictures on one overlay window that spans the screens.
 * startAnimation shows the overlay and lets a QVariantAnimation move m_progress from 0 to 1; each
 * step requests a repaint, which reaches paintOverlay through the event filter. The angles and the
 * frame are computed from m_progress alone, so painting keeps no state of its own. The animation's
 * queued finish, or a caller, leads to endAnimation, which hides the overlay and schedules the
 * animator's deletion. Delegate calls may destroy the animator, so code that goes on after one
 * first checks the result of notify.
 */
#include "interfacekit/QCAnimator.h"

#include "foundation/QCLogger.h"
#include "platform/SingletonRegistry.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QVariantAnimation>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

QCAnimator::ModifiersSource &modifiersSourceHook()
{
    static QCAnimator::ModifiersSource source;
    return source;
}

Qt::KeyboardModifiers currentModifiers()
{
    const QCAnimator::ModifiersSource &source = modifiersSourceHook();
    // Asks the platform for the keys held now; keyboardModifiers() would give the state as of the
    // last event received.
    return source ? source() : QGuiApplication::queryKeyboardModifiers();
}

QRect desktopGeometry()
{
    QRect united;
    // Screens at (0, 0) 1920 × 1080 and (-1280, 0) 1280 × 1024 give (-1280, 0) 3200 × 1080, so the
    // top-left corner can be negative.
    for (const QScreen *screen : QGuiApplication::screens())
        united = united.united(screen->geometry());
    return united;
}

QRectF interpolated(const QRectF &from, const QRectF &to, double t)
{
    const auto mix = [t](double a, double b) { return a + (b - a) * t; };
    return QRectF(mix(from.x(), to.x()), mix(from.y(), to.y()), mix(from.width(), to.width()),
                  mix(from.height(), to.height()));
}

} // namespace

void QCAnimator::setKeyboardModifiersSource(ModifiersSource source)
{
    SingletonRegistry::setResettable(modifiersSourceHook(), std::move(source));
}

QCAnimator::QCAnimator(QObject *parent)
    : QObject(parent)
{
}

QCAnimator::~QCAnimator()
{
    // The overlay has no parent that would delete it; the QPointer is null if it is already gone.
    delete m_fullScreenWindow.data();
}

void QCAnimator::setDuration(double seconds)
{
    m_duration = std::isnan(seconds) ? 0.0 : std::max(0.0, seconds);
}

QWidget *QCAnimator::fullScreenWindow()
{
    if (!m_fullScreenWindow) {
        auto *window = new QWidget(nullptr, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool
                                                | Qt::WindowTransparentForInput | Qt::WindowDoesNotAcceptFocus);
        window->setObjectName(QStringLiteral("QCAnimatorWindow"));
        window->setAttribute(Qt::WA_TranslucentBackground);
        window->setAttribute(Qt::WA_NoSystemBackground);
        window->setAttribute(Qt::WA_TransparentForMouseEvents);
        // Showing the overlay must not take activation from the window in use, nor may the overlay
        // count as a window that keeps the application running.
        window->setAttribute(Qt::WA_ShowWithoutActivating);
        window->setAttribute(Qt::WA_QuitOnClose, false);
        window->setGeometry(desktopGeometry());
        // The overlay has no class of its own: the animator paints it.
        window->installEventFilter(this);
        m_fullScreenWindow = window;
    }
    return m_fullScreenWindow;
}

void QCAnimator::animateImage(const Picture &startImage, const QRectF &startFrame, const Picture &endImage,
                              const QRectF &endFrame)
{
    m_startImage = startImage;
    m_startFrame = startFrame;
    m_endImage = endImage;
    m_endFrame = endFrame;
    // Shift is read once, here, and the duration must be set before startAnimation hands it to the
    // animation.
    setDuration(currentModifiers().testFlag(Qt::ShiftModifier) ? ShiftDuration : NormalDuration);
    startAnimation();
}

void QCAnimator::startAnimation()
{
    if (m_animating) {
        QCLOG(2, QStringLiteral("A transition runs already (%1)").arg(m_context));
        return;
    }
    // Set before the delegate is called, so a will-start handler that calls startAnimation is
    // refused and one that calls endAnimation takes effect.
    m_animating = true;
    m_progress = 0.0;
    QWidget *window = fullScreenWindow();
    // Measured again at each start, since the screens may have changed after the overlay was made.
    window->setGeometry(desktopGeometry());
    window->show();
    window->raise();
    window->update();

    if (!m_animation) {
        m_animation = new QVariantAnimation(this);
        m_animation->setStartValue(0.0);
        m_animation->setEndValue(1.0);
        m_animation->setEasingCurve(QEasingCurve::InOutQuad);
        connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
            m_progress = value.toDouble();
            if (m_fullScreenWindow)
                m_fullScreenWindow->update();
        });
        // Queued: the end always comes on a later turn, after did-start, even
        // for a transition of no duration.
        connect(m_animation, &QAbstractAnimation::finished, this, &QCAnimator::endAnimation, Qt::QueuedConnection);
    }
    m_animation->setDuration(static_cast<int>(std::lround(m_duration * 1000.0)));

    // The handler may have deleted the animator, seen by notify's result, or ended the transition,
    // seen by m_animating; the animation must not start in either case.
    if (!notify(&QCAnimatorDelegate::animatorWillStartAnimation) || !m_animating)
        return;
    m_animation->start();
    notify(&QCAnimatorDelegate::animatorDidStartAnimation);
}

void QCAnimator::endAnimation()
{
    // Also absorbs a queued finish that arrives after the transition was ended by hand.
    if (!m_animating)
        return;
    // Cleared before the delegate hears of the end, so a handler that calls endAnimation again
    // does nothing.
    m_animating = false;
    if (m_animation)
        m_animation->stop();
    // An early end jumps to the last state: the end picture at angle 0 in the end frame.
    m_progress = 1.0;
    if (m_fullScreenWindow)
        m_fullScreenWindow->update();
    if (!notify(&QCAnimatorDelegate::animatorWillEndAnimation))
        return;
    if (m_fullScreenWindow)
        m_fullScreenWindow->hide();
    if (!notify(&QCAnimatorDelegate::animatorDidEndAnimation))
        return;
    // Deferred to the event loop, because the caller may still be using the animator further up
    // the stack.
    deleteLater();
}

bool QCAnimator::notify(std::function<void(QCAnimator *)> QCAnimatorDelegate::*call)
{
    // A copy: the call may set another delegate or delete the animator.
    const std::function<void(QCAnimator *)> callback = m_delegate.*call;
    // An unset call counts as survived, so the transition goes on.
    if (!callback)
        return true;
    QPointer<QCAnimator> self(this);
    callback(this);
    // The callback may have destroyed this object, so only the local QPointer is read after it.
    return !self.isNull();
}

double QCAnimator::startAngle() const
{
    return m_progress * std::numbers::pi;
}

double QCAnimator::endAngle() const
{
    return -std::numbers::pi + m_progress * std::numbers::pi;
}

QRectF QCAnimator::currentFrame() const
{
    return interpolated(m_startFrame, m_endFrame, m_progress);
}

bool QCAnimator::isFacingViewer(double angle)
{
    return std::abs(angle) < std::numbers::pi / 2.0;
}

QTransform QCAnimator::flipTransform(const QRectF &frame, double angle)
{
    // A point x of the picture (from its centre line) turned by the angle lies
    // at x·cos(a) across and x·sin(a) deep; seen from the viewing distance it
    // shrinks by 1 / (1 + depth / distance). A picture wider than 1000 px
    // is seen from further away, so no edge passes behind the eye.
    const double distance = std::max(PerspectiveDistance, frame.width() / 2.0 + 100.0);
    // The third value makes the divisor 1 + x·sin(a) / distance. With a = pi/4 and distance 600, x
    // = 300 lands at about 157 and x = -300 at about -328, so the nearer edge looks larger.
    const QTransform turn(std::cos(angle), 0.0, std::sin(angle) / distance, 0.0, 1.0, 0.0, 0.0, 0.0, 1.0);
    // The left factor applies first: the picture turns about the origin and is then moved to the
    // frame's centre.
    return turn * QTransform::fromTranslate(frame.center().x(), frame.center().y());
}

void QCAnimator::drawPicture(QPainter *painter, const Picture &picture, const QRectF &rect)
{
    if (const auto *image = std::get_if<QImage>(&picture)) {
        if (!image->isNull())
            painter->drawImage(rect, *image);
    } else if (const auto *pixmap = std::get_if<QPixmap>(&picture)) {
        if (!pixmap->isNull())
            painter->drawPixmap(rect, *pixmap, QRectF(pixmap->rect()));
    }
}

bool QCAnimator::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_fullScreenWindow && event->type() == QEvent::Paint) {
        paintOverlay();
        // Stops the widget's own paint handling; its other events pass through.
        return true;
    }
    return QObject::eventFilter(watched, event);
}

void QCAnimator::paintOverlay()
{
    // A painter works on a widget only while that widget handles a paint event, so this may be
    // called from eventFilter alone.
    QPainter painter(m_fullScreenWindow);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setRenderHint(QPainter::Antialiasing);
    drawLayer(&painter, m_startImage, startAngle());
    drawLayer(&painter, m_endImage, endAngle());
}

void QCAnimator::drawLayer(QPainter *painter, const Picture &picture, double angle)
{
    if (!isFacingViewer(angle))
        return;
    // The frame in global coordinates, moved into the overlay's own.
    const QRectF frame = currentFrame().translated(-QPointF(m_fullScreenWindow->geometry().topLeft()));
    if (frame.isEmpty())
        return;
    painter->save();
    painter->setTransform(flipTransform(frame, angle));
    // Centred on the origin, as flipTransform expects: a 200 × 100 frame is drawn into (-100, -50,
    // 200, 100).
    drawPicture(painter, picture, QRectF(-frame.width() / 2.0, -frame.height() / 2.0, frame.width(), frame.height()));
    painter->restore();
}
