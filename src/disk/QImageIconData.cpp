#include "disk/QImageIconData.h"

#include "foundation/QCLogger.h"

#include <QBuffer>
#include <QtEndian>

namespace {

// The element type of each width an icon family may hold here.
QByteArray iconTypeForWidth(int width)
{
    switch (width) {
    case 128:
        return QByteArrayLiteral("ic07");
    case 256:
        return QByteArrayLiteral("ic08");
    case 512:
        return QByteArrayLiteral("ic09");
    default:
        return QByteArray();
    }
}

void appendBigEndian32(QByteArray &data, quint32 value)
{
    char bytes[4];
    qToBigEndian(value, bytes);
    data.append(bytes, 4);
}

} // namespace

QByteArray icnsDataWithWidth(const QImage &image, int width)
{
    const QByteArray type = iconTypeForWidth(width);
    if (type.isEmpty()) {
        QCLOG(2, QStringLiteral("Invalid icon width: %1").arg(width));
        return QByteArray();
    }
    if (image.isNull())
        return QByteArray();

    // Stretched to the square (a non-square image loses its proportions), with
    // straight alpha so the PNG keeps the exact colours of translucent pixels.
    const QImage square = image.convertToFormat(QImage::Format_ARGB32)
                              .scaled(width, width, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                              .convertToFormat(QImage::Format_ARGB32);
    QByteArray png;
    QBuffer buffer(&png);
    if (square.isNull() || !buffer.open(QIODevice::WriteOnly) || !square.save(&buffer, "PNG")) {
        QCLOG(2, QStringLiteral("Could not encode the %1 px icon image as PNG").arg(width));
        return QByteArray();
    }

    // Family header ("icns" + total length), then the one element (type +
    // element length including its 8-byte header + data), all big-endian.
    const quint32 elementLength = quint32(8 + png.size());
    QByteArray family;
    family.reserve(8 + qsizetype(elementLength));
    family.append("icns", 4);
    appendBigEndian32(family, 8 + elementLength);
    family.append(type);
    appendBigEndian32(family, elementLength);
    family.append(png);
    return family;
}
