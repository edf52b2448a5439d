/*
 * Overrides painting with an empty body and returns no editor, so items under this delegate stay
 * blank.
 */
#include "interfacekit/QCBlankCell.h"

QCBlankCell::QCBlankCell(QObject *parent) : QStyledItemDelegate(parent) { }

QCBlankCell::~QCBlankCell() = default;

void QCBlankCell::paint(QPainter *, const QStyleOptionViewItem &, const QModelIndex &) const { }

QWidget *QCBlankCell::createEditor(QWidget *, const QStyleOptionViewItem &, const QModelIndex &) const
{
    return nullptr;
}
