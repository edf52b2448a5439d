#pragma once

#include <QDateTime>
#include <QVariantMap>
#include <QtGlobal>

// The usage counters the engine and sign-in advance, as the reporting library keeps them
// (QGPhoneHomeAnalytics installs itself with QGDataLayer::setUsageCounters).
// Counting happens only where the engine runs: every caller asks
// shouldCollectPhoneHomeAnalytics() first and does nothing when it answers false.
class QGEngineUsageCounters {
public:
    virtual ~QGEngineUsageCounters() = default;

    virtual bool shouldCollectPhoneHomeAnalytics() const = 0;
    // Sign-in reads the account's stored counters, sign-out writes them back.
    virtual void loadPhoneHomeAnalyticsInfo() = 0;
    virtual void savePhoneHomeAnalyticsInfo() = 0;
    virtual void setLastLoginDate(const QDateTime &date) = 0;
    virtual void incrementTotalItemsDownloaded() = 0;
    virtual void incrementTotalItemsUploaded() = 0;
    virtual void incrementNumberOfFilesAdded() = 0;
    virtual void incrementNumberOfRestoredItemsFromTrash() = 0;
    virtual void incrementNumberOfRestoredItemsFromRevision() = 0;
    virtual void incrementNumberOfOpensThroughDashboard() = 0;
    virtual void incrementTotalSizeDownloaded(quint64 bytes) = 0;
    virtual void incrementTotalSizeUploaded(quint64 bytes) = 0;
    // Null until set.
    virtual QDateTime lastSyncDate() const = 0;
    virtual void setLastSyncDate(const QDateTime &date) = 0;
    // Asked and called at the end of the first completed refresh after sign-in.
    virtual bool shouldSendPhoneHomeAnalytics() const = 0;
    virtual void sendPhoneHomeAnalytics() = 0;
    // The counters as one dictionary (empty until loaded): what the engine in the
    // helper answers the main application, which takes it over before sending.
    virtual QVariantMap usageCountersDictionary() const { return {}; }
    virtual void setUsageCountersDictionary(const QVariantMap &) {}
};
