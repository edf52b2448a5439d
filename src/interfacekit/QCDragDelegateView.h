#pragma once

#include "interfacekit/QCDragDelegate.h"
#include "interfacekit/QCMouseEventView.h"

// A mouse-event view that takes drops and hands every drag-destination call
// to its drag delegate (see QCDragDelegate). Without a delegate, or with one
// that answers nothing, every drag is refused.
class QCDragDelegateView : public QCDragDelegating<QCMouseEventView> {
    Q_OBJECT
public:
    explicit QCDragDelegateView(QWidget *parent = nullptr);
    ~QCDragDelegateView() override;
};
