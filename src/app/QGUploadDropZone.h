#pragma once

#include "interfacekit/QCDragDelegateView.h"

#include <QColor>

// The zone files are dropped on to upload them: white, with a dashed
// rounded outline and the "DropZoneBackground" picture in the middle, both
// stronger while the mouse is over it. Drops go to the drag delegate.
class QGUploadDropZone : public QCDragDelegateView {
    Q_OBJECT
public:
    explicit QGUploadDropZone(QWidget *parent = nullptr);
    ~QGUploadDropZone() override;

    // Dark grey while the mouse is inside, light grey otherwise.
    QColor drawingColor() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};
