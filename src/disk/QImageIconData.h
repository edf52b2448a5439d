#pragma once

#include <QByteArray>
#include <QImage>

// The bytes of an icon family ("icns") holding the image at one size: one
// element of type "ic07" (128 px), "ic08" (256 px) or "ic09" (512 px) whose
// data is the image stretched to width x width and encoded as PNG. Null for a
// null image, for any other width (logged) and when encoding fails.
QByteArray icnsDataWithWidth(const QImage &image, int width);
