#pragma once

#include "syncengine/QGSyncPolicy.h"

// Keeps the `filesCount()` newest documents: a document is kept when it is
// among the first filesCount entries of the documents provider's list,
// sorted newest first (QGSyncPoliciesController::sortedDocuments()). A
// document not in that list, or any document while there is no list, is not kept.
class QGSyncPolicyLast : public QGSyncPolicy {
public:
    static constexpr unsigned Tag = 3;
    // The user default holding the count for later launches, and its registered value.
    static inline const QString FilesCountDefaultsKey = QStringLiteral("QGSyncPolicyFilesCount");
    static constexpr int DefaultFilesCount = 10;
    // The key of the setting in `properties`.
    static inline const QString FilesCountPropertyKey = QStringLiteral("filesCount");

    QGSyncPolicyLast();

    static QString className() { return QStringLiteral("QGSyncPolicyLast"); }
    static std::shared_ptr<QGSyncPolicyLast> syncPolicy();
    // Registers the default count; the first policy of the class does it.
    static void initializeClass();

    unsigned tag() const override { return Tag; }
    // Looks at no more than filesCount() entries of the list, so asking for
    // every document of a large account stays cheap.
    bool shouldSyncDocument(QGDataEntryDocBaseProxy *document) const override;

    // The count set on this policy, else the user default.
    unsigned filesCount() const;
    // Stores the user default, then the setting (which re-decides every document when current).
    void setFilesCount(unsigned count);
};
