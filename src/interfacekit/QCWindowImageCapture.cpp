#include "interfacekit/QCWindowImageCapture.h"

#include <QPixmap>
#include <QWidget>

namespace QCWindowImageCapture {

QImage windowImage(QWidget *widget)
{
    if (!widget)
        return {};
    QWidget *window = widget->window();
    if (window->size().isEmpty())
        return {};
    return window->grab().toImage();
}

} // namespace QCWindowImageCapture
