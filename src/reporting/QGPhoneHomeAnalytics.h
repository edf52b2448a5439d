#pragma once

#include "datalayer/QGEngineDefaults.h"
#include "datalayer/QGEngineUsageCounters.h"
#include "platform/NotificationCenter.h"

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <optional>

class QCURLConnection;
class QGAnalyticsProvider;
class QNetworkReply;

// The maker's metrics host ("metrics.example.com", or an address with its
// scheme such as "http://127.0.0.1:8080"); empty by default, and then nothing is sent.
CORDWYN_CONSTANT(QGPhoneHomeAnalyticsHost);

// The usage counters of the account's library (bytes and items moved,
// searches, restores, opens, files added), kept in ".phonehomeanalytics" in
// the library folder, and the metrics request that sends them once per
// sign-in with statistics of the document list. Counting happens only in the
// process whose data layer is local; the object installs itself as the data
// layer's usage counters when it is made.
class QGPhoneHomeAnalytics : public QObject, public QGEngineUsageCounters {
    Q_OBJECT
public:
    static QGPhoneHomeAnalytics &sharedPhoneHomeAnalytics();
    ~QGPhoneHomeAnalytics() override;

    bool shouldCollectPhoneHomeAnalytics() const override;
    bool shouldSendPhoneHomeAnalytics() const override;

    // Drops the counters and reads the file (an empty set when it is missing or unreadable).
    void loadPhoneHomeAnalyticsInfo() override;
    // Writes the counters, when loaded, into the library folder.
    void savePhoneHomeAnalyticsInfo() override;
    // The file in the library folder; empty while no account is known.
    QString persistentPhoneHomeAnalyticsPath() const;

    // Until the counters are loaded, changes to them are not kept.
    std::optional<QVariantMap> phoneHomeAnalyticsDictionary() const { return m_dictionary; }
    void setPhoneHomeAnalyticsDictionary(const std::optional<QVariantMap> &dictionary) { m_dictionary = dictionary; }
    QVariantMap usageCountersDictionary() const override { return m_dictionary.value_or(QVariantMap()); }
    void setUsageCountersDictionary(const QVariantMap &dictionary) override { m_dictionary = dictionary; }
    QGAnalyticsProvider *analyticsProvider() const { return m_analyticsProvider; }
    void setAnalyticsProvider(QGAnalyticsProvider *provider) { m_analyticsProvider = provider; }

    void incrementTotalItemsDownloaded() override;
    void incrementTotalItemsUploaded() override;
    void incrementNumberOfFilesAdded() override;
    void incrementNumberOfRestoredItemsFromTrash() override;
    void incrementNumberOfRestoredItemsFromRevision() override;
    void incrementNumberOfOpensThroughDashboard() override;
    void incrementNumberOfSearches();
    void incrementNumberOfFileConflictsEncountered();
    void incrementTotalSizeDownloaded(quint64 bytes) override;
    void incrementTotalSizeUploaded(quint64 bytes) override;
    QDateTime lastSyncDate() const override;
    void setLastSyncDate(const QDateTime &date) override;
    QDateTime lastLoginDate() const;
    void setLastLoginDate(const QDateTime &date) override;

    // Sends the metrics request, unless one is running or failed in this run,
    // or no metrics host is set.
    void sendPhoneHomeAnalytics() override;
    // The request's address: the counters and the library statistics as its query.
    QUrl phoneHomeAnalyticsURL() const;
    // A request is running, or failed in this run.
    bool hasPhoneHomeResponse() const { return m_phoneHomeResponse.has_value(); }
    // A request is running.
    bool isSendingPhoneHomeAnalytics() const { return !m_connection.isNull(); }

    // The launch metric: one GET of QCUtils::launchMetricURL on the maker's
    // service, the report server named by QCScoutSubmitHost, whose answer is
    // ignored. It goes at most once a run, only from the program that sends
    // usage metrics (QGSendPhoneHomeAnalytics: Cordwyn registers it, the helper
    // does not), and only when a host is set. True when the request went out.
    bool sendLaunchMetric(unsigned numJobs = 0);
    // The launch metric went out in this run.
    bool launchMetricSent() const { return m_launchMetricSent; }
    // Its request has not been answered or failed yet.
    bool isSendingLaunchMetric() const { return !m_launchMetricReply.isNull(); }
    // How long the launch metric may take before it is given up (ms).
    static constexpr int kLaunchMetricTimeout = 60000;

private:
    QGPhoneHomeAnalytics();
    void increment32(const QString &key);
    void increment64(const QString &key, quint64 amount);
    qint64 counter(const QString &key) const;
    QDateTime dateValue(const QString &key) const;
    void setDateValue(const QString &key, const QDateTime &date);

    std::optional<QVariantMap> m_dictionary;
    std::optional<QByteArray> m_phoneHomeResponse;
    QGAnalyticsProvider *m_analyticsProvider = nullptr;
    QPointer<QCURLConnection> m_connection;
    QPointer<QNetworkReply> m_launchMetricReply;
    bool m_launchMetricSent = false;
};
