#pragma once

#include "syncengine/QGSyncPolicy.h"

// Keeps the recently changed documents: those whose server version is less
// than `timeInterval()` seconds old (a document without a date is not kept).
class QGSyncPolicyTimeInterval : public QGSyncPolicy {
public:
    static constexpr unsigned Tag = 2;
    // The user default holding the age limit for later launches, and its
    // registered value: ten days, so that "recently changed" keeps what a
    // user worked on lately (a value the user stored is kept as it is).
    static inline const QString TimeIntervalDefaultsKey = QStringLiteral("QGSyncPolicyTimeInterval");
    static constexpr int DefaultTimeInterval = 10 * 86400;
    // The key of the setting in `properties`.
    static inline const QString TimeIntervalPropertyKey = QStringLiteral("timeInterval");

    QGSyncPolicyTimeInterval();

    static QString className() { return QStringLiteral("QGSyncPolicyTimeInterval"); }
    static std::shared_ptr<QGSyncPolicyTimeInterval> syncPolicy();
    // Registers the default age limit; the first policy of the class does it.
    static void initializeClass();

    unsigned tag() const override { return Tag; }
    bool shouldSyncDocument(QGDataEntryDocBaseProxy *document) const override;

    // Seconds: the value set on this policy, else the user default (read as whole seconds).
    double timeInterval() const;
    // Stores the user default, then the setting (which re-decides every document when current).
    void setTimeInterval(double seconds);
};
