#pragma once

#include "syncengine/QGSyncPolicy.h"

// Keeps the starred documents that are neither hidden nor in the trash.
class QGSyncPolicyStarred : public QGSyncPolicy {
public:
    static constexpr unsigned Tag = 6;

    static QString className() { return QStringLiteral("QGSyncPolicyStarred"); }
    static std::shared_ptr<QGSyncPolicyStarred> syncPolicy();

    unsigned tag() const override { return Tag; }
    bool shouldSyncDocument(QGDataEntryDocBaseProxy *document) const override;
};
