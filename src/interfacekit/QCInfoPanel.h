#pragma once

#include "interfacekit/QCAnimator.h"
#include "interfacekit/QCCustomBackgroundPanel.h"

#include <QPointer>
#include <QRectF>

class QCloseEvent;

// A dark, fixed panel that flies open from an origin picture (e.g. the icon
// that was clicked) and, when closed, flies back into it. It closes when it
// stops being the active window; its close widget closes it the same way.
// Without an origin (never opened by animation) it closes at once. Frames are
// global (top-down). Main thread only.
class QCInfoPanel : public QCCustomBackgroundPanel {
    Q_OBJECT
public:
    static inline const QString DisplayAnimatorContext = QStringLiteral("displayAnimator");
    static inline const QString CloseAnimatorContext = QStringLiteral("closeAnimator");

    explicit QCInfoPanel(QWidget *parent = nullptr);
    ~QCInfoPanel() override;

    // Keeps the origin, then runs a transition from the origin picture at
    // `originFrame` to the panel's own picture at its frame (place and size
    // the panel first); the panel is shown and activated as the transition
    // ends.
    void animateOpeningWithOriginImage(const QCAnimator::Picture &image, const QRectF &originFrame);

    QCAnimator::Picture originImage() const { return m_originImage; }
    QRectF originFrame() const { return m_originFrame; }
    // The transition running now (opening or closing), else null.
    QCAnimator *animator() const { return m_animator; }

    // Takes the origin (it is used once) and runs a transition from the
    // panel's picture at its frame back to the origin picture at the origin
    // frame; the panel really closes as that transition starts.
    void animateCloseToOrigin();

protected:
    // Every close (close(), the close widget, losing activation) comes here:
    // editing ends; with an origin the panel flies back to it, else it closes
    // at once.
    void closeEvent(QCloseEvent *event) override;
    void selectorForCloseWidget() override;

private:
    void reallyClose();

    QCAnimator::Picture m_originImage;
    QRectF m_originFrame;
    QPointer<QCAnimator> m_animator;
    bool m_inCloseEvent = false;
    bool m_reallyClosing = false;
};
