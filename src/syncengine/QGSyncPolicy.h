#pragma once

#include <QMutex>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <memory>

class QGDataEntryDocBaseProxy;

// A sync policy decides which documents of the account the library keeps as
// local copies. One policy is current at a time (QGSyncPoliciesController
// holds its tag in the user defaults); each subclass answers for its own rule.
//
// The base policy keeps nothing. A policy may carry settings in its
// `properties` dictionary; changing one of the current policy's settings
// makes the sync engine look at every document again.
class QGSyncPolicy {
public:
    // The number stored in the user defaults for this policy.
    static constexpr unsigned Tag = 0;

    QGSyncPolicy() = default;
    virtual ~QGSyncPolicy() = default;
    QGSyncPolicy(const QGSyncPolicy &) = delete;
    QGSyncPolicy &operator=(const QGSyncPolicy &) = delete;

    // The name the controller's registry files the policy under.
    static QString className() { return QStringLiteral("QGSyncPolicy"); }
    // A new policy of this class.
    static std::shared_ptr<QGSyncPolicy> syncPolicy();

    virtual unsigned tag() const { return Tag; }
    // Whether the policy selects the document (a null document: no).
    virtual bool shouldSyncDocument(QGDataEntryDocBaseProxy *document) const;

    QVariantMap properties() const;
    void setProperties(const QVariantMap &properties);
    QVariant propertyForKey(const QString &key) const;
    // Stores the value (an invalid one removes the key). When this policy is
    // the current one, the sync engine is told before and after, so every
    // document is decided again under the new value.
    void setProperty(const QVariant &value, const QString &key);

private:
    mutable QMutex m_mutex;
    QVariantMap m_properties;
};
