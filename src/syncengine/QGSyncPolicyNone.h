#pragma once

#include "syncengine/QGSyncPolicy.h"

// Keeps no document (only those the user marks to keep always).
class QGSyncPolicyNone : public QGSyncPolicy {
public:
    static constexpr unsigned Tag = 5;

    static QString className() { return QStringLiteral("QGSyncPolicyNone"); }
    static std::shared_ptr<QGSyncPolicyNone> syncPolicy();

    unsigned tag() const override { return Tag; }
    bool shouldSyncDocument(QGDataEntryDocBaseProxy *document) const override;
};
