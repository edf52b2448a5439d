/*
 * Sets the window flags through the base constructor and the attributes right after, all before
 * the panel can first be shown.
 */
#include "interfacekit/QCPopupTipPanel.h"

QCPopupTipPanel::QCPopupTipPanel(QWidget *parent)
    : QWidget(parent, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    setWindowOpacity(1.0);
}

QCPopupTipPanel::~QCPopupTipPanel() = default;
