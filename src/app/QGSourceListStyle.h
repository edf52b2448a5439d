#pragma once

#include "interfacekit/QCAttributedString.h"

#include <QRectF>
#include <QString>

class QPainter;
class QCSourceView;

// The look of Cordwyn's source list: the row titles, the section titles
// ("ALL ITEMS", "MY FOLDERS", ...) and the selection highlight. Every style is
// made once and kept. Main thread only.
class QGSourceListStyle {
public:
    QGSourceListStyle() = delete;

    // A row's title: Arial 13, near white when selected and near black
    // otherwise, indented by 6 and truncated in the middle.
    static const QCAttributedString &sourceViewTextDrawingAttributes(bool selected);
    // A section's title: bold Arial 12 in dark blue, indented and truncated alike.
    static const QCAttributedString &sourceViewSectionTitleDrawingAttributes();

    // The text in the row style; an empty text gives an empty string.
    static QCAttributedString rowText(const QString &text, bool selected);
    // The text in the section style.
    static QCAttributedString sectionTitle(const QString &text);

    // Paints a selected row: while the list has the focus in the active
    // window a blue gradient, lighter at the top, framed in a paler blue that
    // runs one pixel past the row on either side; otherwise a translucent grey.
    static void highlightSelection(QPainter *painter, const QRectF &row, bool active);

    // Gives the source view Cordwyn's selection highlight.
    static void install(QCSourceView *view);
};
