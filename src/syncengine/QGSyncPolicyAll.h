/*
 * Declares the policy that selects each non-null document; the static className and syncPolicy are
 * what the controller's registration template calls.
 */
#pragma once

#include "syncengine/QGSyncPolicy.h"

// Keeps every document of the account.
class QGSyncPolicyAll : public QGSyncPolicy {
public:
    static constexpr unsigned Tag = 1;

    static QString className() { return QStringLiteral("QGSyncPolicyAll"); }
    static std::shared_ptr<QGSyncPolicyAll> syncPolicy();

    unsigned tag() const override { return Tag; }
    bool shouldSyncDocument(QGDataEntryDocBaseProxy *document) const override;
};
