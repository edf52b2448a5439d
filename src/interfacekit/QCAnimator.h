#pragma once

#include <QImage>
#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <QTransform>

#include <functional>
#include <variant>

class QPainter;
class QVariantAnimation;
class QWidget;

class QCAnimator;

// The receiver of an animator's transition calls. Every call is optional (an
// empty one is not made) and gets the animator. Order: will-start before the
// transition begins, did-start right after it has begun, will-end while the
// end picture is still on screen, did-end after the overlay has gone. A
// delegate that is a QObject captures itself by QPointer, so a call that comes
// after it is gone does nothing.
struct QCAnimatorDelegate {
    std::function<void(QCAnimator *animator)> animatorWillStartAnimation;
    std::function<void(QCAnimator *animator)> animatorDidStartAnimation;
    std::function<void(QCAnimator *animator)> animatorWillEndAnimation;
    std::function<void(QCAnimator *animator)> animatorDidEndAnimation;
};

// A flip transition across the whole desktop: on a frameless, translucent
// overlay above every window, the start picture (at the start frame) turns
// about its vertical axis away from the viewer while the end picture turns
// into view, both moving and resizing from the start frame to the end frame.
// Frames are in global (top-down) coordinates. Main thread only.
//
// Once started, the animator keeps itself alive until the transition ends and
// deletes itself (deleteLater) after the did-end call; before that, its
// creator owns it.
class QCAnimator : public QObject {
    Q_OBJECT
public:
    // A picture is a QImage or a QPixmap; an empty one (or a null image)
    // draws nothing.
    using Picture = std::variant<std::monostate, QImage, QPixmap>;
    using ModifiersSource = std::function<Qt::KeyboardModifiers()>;

    static constexpr double DefaultDuration = 0.5;
    // animateImage's durations: slowed down while Shift is held.
    static constexpr double NormalDuration = 0.4;
    static constexpr double ShiftDuration = 4.0;
    // The perspective's viewing distance (the depth term of 1/600).
    static constexpr double PerspectiveDistance = 600.0;

    // Where animateImage reads the keyboard's modifiers (by default the
    // keyboard's state now). Goes back to the default when the process's
    // singletons are reset.
    static void setKeyboardModifiersSource(ModifiersSource source);

    explicit QCAnimator(QObject *parent = nullptr);
    ~QCAnimator() override;

    QCAnimatorDelegate delegate() const { return m_delegate; }
    void setDelegate(QCAnimatorDelegate delegate) { m_delegate = std::move(delegate); }
    // A caller's tag, e.g. to tell its own animators apart in the delegate.
    QString context() const { return m_context; }
    void setContext(const QString &context) { m_context = context; }

    Picture startImage() const { return m_startImage; }
    void setStartImage(const Picture &image) { m_startImage = image; }
    Picture endImage() const { return m_endImage; }
    void setEndImage(const Picture &image) { m_endImage = image; }
    QRectF startFrame() const { return m_startFrame; }
    void setStartFrame(const QRectF &frame) { m_startFrame = frame; }
    QRectF endFrame() const { return m_endFrame; }
    void setEndFrame(const QRectF &frame) { m_endFrame = frame; }
    // Seconds; negative (or NaN) counts as 0.
    double duration() const { return m_duration; }
    void setDuration(double seconds);

    // The overlay, made on first use: frameless, translucent, above every
    // window, passing input through, covering the union of the screens.
    QWidget *fullScreenWindow();

    // Stores both pictures and frames, takes 4.0 s when Shift is held and
    // 0.4 s otherwise, and starts.
    void animateImage(const Picture &startImage, const QRectF &startFrame, const Picture &endImage,
                      const QRectF &endFrame);
    // Shows the overlay with both pictures at the start frame (the end
    // picture turned away), then runs the transition over `duration`;
    // endAnimation follows on its own when it is over. Refused (with a log
    // line) while a transition runs.
    void startAnimation();
    // Ends at once: the end picture fully shown, the overlay hidden, the
    // animator deleted later. Nothing when no transition runs.
    void endAnimation();

    bool isAnimating() const { return m_animating; }
    // The transition's state: how far it is (0 to 1), the pictures' turn
    // about the vertical axis (start 0 -> pi, end -pi -> 0) and their frame.
    double progress() const { return m_progress; }
    double startAngle() const;
    double endAngle() const;
    QRectF currentFrame() const;

    // A picture drawn one-sided: shown only while it faces the viewer
    // (|angle| below pi/2).
    static bool isFacingViewer(double angle);
    // The mapping of a picture's own rect, centred on the origin, onto
    // `frame` turned by `angle` about its vertical centre line, seen in
    // perspective.
    static QTransform flipTransform(const QRectF &frame, double angle);
    // Draws the picture into `rect`; nothing for an empty picture.
    static void drawPicture(QPainter *painter, const Picture &picture, const QRectF &rect);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void paintOverlay();
    void drawLayer(QPainter *painter, const Picture &picture, double angle);
    // Calls one of the delegate's members; false when the animator went away
    // meanwhile.
    bool notify(std::function<void(QCAnimator *)> QCAnimatorDelegate::*call);

    QCAnimatorDelegate m_delegate;
    QString m_context;
    Picture m_startImage;
    Picture m_endImage;
    QRectF m_startFrame;
    QRectF m_endFrame;
    double m_duration = DefaultDuration;
    QPointer<QWidget> m_fullScreenWindow;
    QVariantAnimation *m_animation = nullptr;
    double m_progress = 0.0;
    bool m_animating = false;
};
