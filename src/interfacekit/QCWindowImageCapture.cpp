/*
 * Pictures the top-level window around a widget; the image is converted from the pixmap, so null
 * stays null.
 */
#include "interfacekit/QCWindowImageCapture.h"

#include "interfacekit/QCWidgetExtensions.h"

#include <QWidget>

namespace QCWindowImageCapture {

QImage windowBitmapImageRep(QWidget *widget)
{
    return windowImageNS(widget).toImage();
}

QPixmap windowImageNS(QWidget *widget)
{
    return widget ? QCWidgetExtensions::NSImage(widget->window()) : QPixmap();
}

} // namespace QCWindowImageCapture
