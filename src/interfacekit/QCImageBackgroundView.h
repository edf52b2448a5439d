#pragma once

#include "interfacekit/QCDragDelegateView.h"

#include <QImage>

// A drag-delegate view showing its background image scaled to fit, centred,
// with empty margins. The setter repaints when the image changes. A press on
// it never drags its window (in a panel movable by its background): the
// press stays with the view.
class QCImageBackgroundView : public QCDragDelegateView {
    Q_OBJECT
public:
    explicit QCImageBackgroundView(QWidget *parent = nullptr);
    ~QCImageBackgroundView() override;

    QImage backgroundImage() const { return m_backgroundImage; }
    void setBackgroundImage(const QImage &image);

    // False: pressing the view does not move its window.
    bool mouseDownCanMoveWindow() const { return false; }

protected:
    void paintEvent(QPaintEvent *event) override;
    // The mouse-event view's handling, then the press is kept from the
    // window behind (its moves and release then come here too).
    void mousePressEvent(QMouseEvent *event) override;

private:
    QImage m_backgroundImage;
};
