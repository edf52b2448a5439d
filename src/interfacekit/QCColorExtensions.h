#pragma once

#include <QColor>
#include <QtGlobal>

// The kit's fixed colours (all opaque) and two colour helpers.
namespace QCColorExtensions {

QColor qkUserCellColor2();      // RGB 0.55682, 0.5647, 0.5647
QColor qkUserCellColor1();      // grey 0.47843
QColor qkCircleCellColor();     // grey 0.835294
QColor qkWindowColor();         // grey 0.556862
QColor qkContentAreaBackColor(); // grey 0.113725
QColor tableViewBorderColor();  // grey 0.745
QColor boxBorderColor();        // grey 0.533

// The colour of 0xRRGGBB (bits above 23 ignored) with that alpha; the alpha is
// clamped to [0, 1], NaN counts as opaque.
QColor hexColor(quint32 rgb, double alpha);

// Black for a light colour (mean of red, green and blue at least 0.5), white
// for a dark one; black for an invalid colour.
QColor contrastingColor(const QColor &color);

} // namespace QCColorExtensions
