#include "app/QGSpacerSourceItem.h"

#include "foundation/QCStringExtensions.h"
#include "interfacekit/QCSourceViewCell.h"

QGSpacerSourceItem::QGSpacerSourceItem(double space, QObject *parent)
    : QCSourceItemProtocol(parent), m_sourceItemIdentifier(QCStringExtensions::uuid()), m_space(space)
{
}

QGSpacerSourceItem::~QGSpacerSourceItem() = default;

std::unique_ptr<QObject> QGSpacerSourceItem::sourceViewCellForTableColumn(int)
{
    auto cell = std::make_unique<QCSourceViewCell>();
    cell->setRepresentedObject(this);
    return cell;
}
