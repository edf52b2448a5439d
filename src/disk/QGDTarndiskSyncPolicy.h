#pragma once

#include "syncengine/QGSyncPolicy.h"

// Keeps exactly the documents that already have a local copy. The helper
// defines it for its own use but does not register it among the policies the
// user chooses from.
class QGDTarndiskSyncPolicy : public QGSyncPolicy {
public:
    static constexpr unsigned Tag = 99;

    static QString className() { return QStringLiteral("QGDTarndiskSyncPolicy"); }
    static std::shared_ptr<QGDTarndiskSyncPolicy> syncPolicy() { return std::make_shared<QGDTarndiskSyncPolicy>(); }

    unsigned tag() const override { return Tag; }
    bool shouldSyncDocument(QGDataEntryDocBaseProxy *document) const override;
};
