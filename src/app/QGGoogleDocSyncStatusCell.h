#pragma once

#include "app/QGSyncStatusCell.h"

// The status cell of a document kept as an export (a Google format other
// than PDF): the same drawing with no synced image, since such a document
// is never uploaded back.
class QGGoogleDocSyncStatusCell : public QGSyncStatusCell {
    Q_OBJECT
public:
    explicit QGGoogleDocSyncStatusCell(QObject *parent = nullptr);
    ~QGGoogleDocSyncStatusCell() override;

    QImage syncedImage() const override;
};
