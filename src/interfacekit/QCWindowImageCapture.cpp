#include "interfacekit/QCWindowImageCapture.h"

#include <QWidget>

namespace QCWindowImageCapture {

QImage windowBitmapImageRep(QWidget *widget)
{
    if (!widget)
        return {};
    QWidget *window = widget->window();
    if (window->size().isEmpty())
        return {};
    return window->grab().toImage();
}

QPixmap windowImageNS(QWidget *widget)
{
    const QImage bitmap = windowBitmapImageRep(widget);
    return bitmap.isNull() ? QPixmap() : QPixmap::fromImage(bitmap);
}

} // namespace QCWindowImageCapture
