#pragma once

#include "syncengine/QGSyncPolicy.h"

// Keeps the documents of the signed-in user: one of the entry's authors has
// exactly the account name as e-mail address (letter case counts). A
// document without authors, or any document while no one is signed in, is
// not kept.
class QGSyncPolicyOwned : public QGSyncPolicy {
public:
    static constexpr unsigned Tag = 4;

    static QString className() { return QStringLiteral("QGSyncPolicyOwned"); }
    static std::shared_ptr<QGSyncPolicyOwned> syncPolicy();

    unsigned tag() const override { return Tag; }
    bool shouldSyncDocument(QGDataEntryDocBaseProxy *document) const override;
};
