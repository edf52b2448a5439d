#pragma once

#include "interfacekit/QCDragDelegateView.h"

#include <QImage>

// A drag-delegate view showing its background image scaled to fit, centred,
// with empty margins. The setter repaints when the image changes.
class QCImageBackgroundView : public QCDragDelegateView {
    Q_OBJECT
public:
    explicit QCImageBackgroundView(QWidget *parent = nullptr);
    ~QCImageBackgroundView() override;

    QImage backgroundImage() const { return m_backgroundImage; }
    void setBackgroundImage(const QImage &image);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QImage m_backgroundImage;
};
