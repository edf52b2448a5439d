#pragma once

#include <QImage>
#include <QPixmap>

class QWidget;

// A window's picture, as the transitions use it.
namespace QCWindowImageCapture {

// The whole window holding `widget` (its top-level widget) rendered into an
// image of the window's size, with its children; a translucent window keeps
// its transparent parts. Works for hidden windows too (they are laid out and
// drawn offscreen). A null image for no widget or an empty window.
QImage windowBitmapImageRep(QWidget *widget);
// The same picture as a pixmap of that size (null when the image is).
QPixmap windowImageNS(QWidget *widget);

} // namespace QCWindowImageCapture
