/*
 * Hands the parent to the common row base and keeps the height.
 */
#include "app/QGSpacerSourceItem.h"

QGSpacerSourceItem::QGSpacerSourceItem(double space, QObject *parent)
    : QGSourceItem(parent), m_space(space)
{
}

QGSpacerSourceItem::~QGSpacerSourceItem() = default;
