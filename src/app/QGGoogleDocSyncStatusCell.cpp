/*
 * Overrides syncedImage() with a null QImage and otherwise relies on QGSyncStatusCell.
 */
#include "app/QGGoogleDocSyncStatusCell.h"

QGGoogleDocSyncStatusCell::QGGoogleDocSyncStatusCell(QObject *parent)
    : QGSyncStatusCell(parent)
{
}

QGGoogleDocSyncStatusCell::~QGGoogleDocSyncStatusCell() = default;

QImage QGGoogleDocSyncStatusCell::syncedImage() const
{
    return {};
}
