// The usage counters: their widths and file, who counts, and the metrics
// request to the maker's service (the local document service here), sent once
// a run at the end of the first refresh after sign-in.
#include "dataapi/GDataEntryFileDoc.h"
#include "dataapi/GDataEntryFolderDoc.h"
#include "dataapi/GDataEntrySpreadsheetDoc.h"
#include "dataapi/GDataServiceGoogleDocs.h"
#include "dataapi/tests/QtPrinters.h"
#include "datalayer/QGDataEntryDocBaseProxy.h"
#include "datalayer/QGDataLayer.h"
#include "docs-service/DocsService.h"
#include "foundation/QCNetworkConnectionMonitor.h"
#include "foundation/QCURLConnection.h"
#include "interfacekit/tests/WidgetTestSupport.h"
#include "foundation/QCUtils.h"
#include "platform/BundleInfo.h"
#include "platform/PropertyList.h"
#include "platform/SingletonRegistry.h"
#include "platform/UserDefaults.h"
#include "reporting/QCScoutSumbitter.h"
#include "reporting/QGAnalyticsProvider.h"
#include "reporting/QGPhoneHomeAnalytics.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpServer>

#include <gtest/gtest.h>

namespace {

// Asks for the shared object at each use instead of keeping a reference, because a test here
// resets the singletons between its cases.
QGPhoneHomeAnalytics &analytics()
{
    return QGPhoneHomeAnalytics::sharedPhoneHomeAnalytics();
}

// Whether no send of the counters is under way: one that went out has had its answer.
bool sendsEnded()
{
    // Relies on a running connection being a child of the analytics object and leaving it when
    // done. Tests wait for this before they check that no request arrived, since a late one would
    // otherwise go unnoticed.
    return analytics().findChildren<QCURLConnection *>().isEmpty();
}


// A provider with a fixed version, so the "v" value of the request can be compared exactly. It is
// handed over by pointer and must outlive the send.
class Version : public QGAnalyticsProvider {
public:
    QString versionString() const override { return QStringLiteral("1.0.0 (42)"); }
};

class PhoneHomeAnalyticsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The source reads the member at each call, so a test can change or clear the account
        // halfway and the next path lookup follows it.
        QGDataLayer::setAccountNameSource([this] { return account; });
    }
    QString account = QStringLiteral("alice@cordwyn.test");
};

// Runs the full round trip: count, save, forget, load, compare. The values read at the end can
// then only have come through the file.
TEST_F(PhoneHomeAnalyticsTest, CountersKeepTheirWidthsAndSurviveTheFile)
{
    // Before the counters are loaded nothing is kept.
    analytics().incrementTotalItemsDownloaded();
    // No value means not loaded yet, which differs from an empty dictionary: loaded, with nothing
    // counted.
    EXPECT_FALSE(analytics().phoneHomeAnalyticsDictionary().has_value());

    analytics().loadPhoneHomeAnalyticsInfo();
    using Increment = std::function<void()>;
    // Pairs each stored key with the call that should raise it, so a counter wired to the wrong
    // key shows up under its name.
    const QList<QPair<QString, Increment>> counters = {
        {QStringLiteral("totalItemsDownloaded"), [] { analytics().incrementTotalItemsDownloaded(); }},
        {QStringLiteral("totalItemsUploaded"), [] { analytics().incrementTotalItemsUploaded(); }},
        {QStringLiteral("numberOfFilesAdded"), [] { analytics().incrementNumberOfFilesAdded(); }},
        {QStringLiteral("numberOfRestoredItemsFromTrash"), [] { analytics().incrementNumberOfRestoredItemsFromTrash(); }},
        {QStringLiteral("numberOfRestoredItemsFromRevision"), [] { analytics().incrementNumberOfRestoredItemsFromRevision(); }},
        {QStringLiteral("numberOfOpensThroughDashboard"), [] { analytics().incrementNumberOfOpensThroughDashboard(); }},
        {QStringLiteral("numberOfSearches"), [] { analytics().incrementNumberOfSearches(); }},
        {QStringLiteral("numberOfFileConflictsEncountered"), [] { analytics().incrementNumberOfFileConflictsEncountered(); }},
    };
    for (const auto &[key, increment] : counters) {
        // Counting twice tells adding from merely storing 1: the file must hold 2.
        increment();
        increment();
    }
    // Byte totals go beyond 32 bits.
    analytics().incrementTotalSizeDownloaded(5'000'000'000ULL);
    analytics().incrementTotalSizeDownloaded(5'000'000'000ULL);
    // A small amount that differs from the download total, so mixing up the two totals would be
    // noticed.
    analytics().incrementTotalSizeUploaded(7);
    const QDateTime login(QDate(2026, 2, 3), QTime(4, 5, 6), Qt::UTC);
    analytics().setLastLoginDate(login);
    analytics().savePhoneHomeAnalyticsInfo();
    ASSERT_TRUE(QFileInfo::exists(analytics().persistentPhoneHomeAnalyticsPath()));
    // The account name is a folder of the path, which keeps the counters of different accounts
    // apart.
    EXPECT_TRUE(analytics().persistentPhoneHomeAnalyticsPath().endsWith(QStringLiteral("/alice@cordwyn.test/.phonehomeanalytics")));

    // Drops the counters in memory. Without this the checks below could pass on the old values
    // even if loading did nothing.
    analytics().setPhoneHomeAnalyticsDictionary(std::nullopt);
    analytics().loadPhoneHomeAnalyticsInfo();
    const QVariantMap loaded = *analytics().phoneHomeAnalyticsDictionary();
    for (const auto &[key, increment] : counters)
        EXPECT_EQ(loaded.value(key).toInt(), 2) << key.toStdString();
    // Two lots of 5,000,000,000. Cut to 32 bits, the sum would read 1,410,065,408.
    EXPECT_EQ(loaded.value(QStringLiteral("totalSizeDownloaded")).toULongLong(), 10'000'000'000ULL);
    EXPECT_EQ(loaded.value(QStringLiteral("totalSizeUploaded")).toULongLong(), 7u);
    EXPECT_EQ(analytics().lastLoginDate(), login);
    // The sync date was never set, and an absent date must read back as an invalid one.
    EXPECT_FALSE(analytics().lastSyncDate().isValid());
}

TEST_F(PhoneHomeAnalyticsTest, AnUnreadableFileOrNoAccountStartsEmpty)
{
    analytics().loadPhoneHomeAnalyticsInfo();
    const QString path = analytics().persistentPhoneHomeAnalyticsPath();
    // Opening a file for writing does not create its folders, so the account's folder has to be
    // made first.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // A property list that breaks off inside a key, so it cannot be parsed.
    file.write("<plist><dict><key>numberOf");
    // Closing writes out the buffered text, so the load below meets the broken file and not an
    // empty one.
    file.close();
    analytics().loadPhoneHomeAnalyticsInfo();
    // The broken file gives an empty dictionary, not a missing one, so counting can go on from
    // zero.
    ASSERT_TRUE(analytics().phoneHomeAnalyticsDictionary().has_value());
    EXPECT_TRUE(analytics().phoneHomeAnalyticsDictionary()->isEmpty());

    // Without an account there is no path, but the dictionary loaded above stays in memory. That
    // is why the search counted below still reads 1.
    account.clear();
    EXPECT_TRUE(analytics().persistentPhoneHomeAnalyticsPath().isEmpty());
    analytics().incrementNumberOfSearches();
    analytics().savePhoneHomeAnalyticsInfo(); // no library folder: nothing written, nothing breaks
    EXPECT_EQ(analytics().phoneHomeAnalyticsDictionary()->value(QStringLiteral("numberOfSearches")).toInt(), 1);
}

TEST_F(PhoneHomeAnalyticsTest, OnlyTheEngineCountsAndOnlyWhenToldToSend)
{
    EXPECT_TRUE(analytics().shouldCollectPhoneHomeAnalytics());
    // Compares addresses: the data layer must report to this very object, or its counts would land
    // elsewhere.
    EXPECT_EQ(QGDataLayer::usageCounters(), &analytics());
    // Sending is off until a default is registered, while collecting is already on: the two
    // switches are independent.
    EXPECT_FALSE(analytics().shouldSendPhoneHomeAnalytics());
    UserDefaults::standard().registerDefaults({{QGSendPhoneHomeAnalytics, true}});
    EXPECT_TRUE(analytics().shouldSendPhoneHomeAnalytics());
    // Comes last because it changes the role of the process for the checks after it. A remote data
    // layer must not count.
    QGDataLayer::setIsRemoteDataLayer(true);
    EXPECT_FALSE(analytics().shouldCollectPhoneHomeAnalytics());
}

// The request against the local document service, which records the maker's requests.
class MetricsRequestTest : public PhoneHomeAnalyticsTest {
protected:
    void SetUp() override
    {
        // The base class installs the account source, which the path of the counters depends on.
        PhoneHomeAnalyticsTest::SetUp();
        base = server.start();
        // A fatal failure in SetUp keeps the test body from running, so no test goes on without a
        // service.
        ASSERT_FALSE(base.isEmpty());
        UserDefaults::standard().setValue(QGPhoneHomeAnalyticsHost, base);
    }
    // Puts an entry into the shared library the way the statistics will find it: wrapped in a
    // proxy that has the entry's resource ID before it is added.
    QGDocProxyPtr add(const GDataEntryDocBasePtr &entry)
    {
        QGDocProxyPtr proxy = QGDataEntryDocBaseProxy::create();
        proxy->setResourceID(entry->resourceID());
        proxy->switchRepresentedObject(entry);
        QGDataLayer::sharedDataLayer().addDocProxy(proxy);
        return proxy;
    }
    // Gives the query as a map for lookups by key. This loses the order, and a repeated key keeps
    // its last value, so the order is checked on the raw list instead. The request must already
    // have arrived, as at() needs a valid index.
    QMap<QString, QString> sentQuery(int index = 0) const
    {
        QMap<QString, QString> out;
        for (const auto &[key, value] : server.makerRequests().at(index).query)
            out.insert(key, value);
        return out;
    }

    DocsService server;
    QString base;
};

TEST_F(MetricsRequestTest, SendsTheCountersAndTheLibraryStatisticsInOrder)
{
    Version version;
    analytics().setAnalyticsProvider(&version);
    analytics().loadPhoneHomeAnalyticsInfo();
    analytics().incrementNumberOfFilesAdded();
    analytics().incrementTotalSizeUploaded(6'000'000'000ULL);
    // Local time, because the request is expected to carry the same clock reading, 09:10:11,
    // without a shift.
    analytics().setLastSyncDate(QDateTime(QDate(2026, 7, 8), QTime(9, 10, 11), Qt::LocalTime));

    // Takes and returns the base pointer, so the same few lines serve spreadsheets, files and
    // folders.
    auto entryOf = [](GDataEntryDocBasePtr entry, const QString &id, const QString &title) {
        entry->setResourceID(id);
        entry->setTitleWithString(title);
        return entry;
    };
    add(entryOf(GDataEntrySpreadsheetDoc::documentEntry(), QStringLiteral("spreadsheet:s"), QStringLiteral("Budget")));
    // The extension is in capitals on purpose: it must still count under "xls". The spreadsheet
    // above counts under "gxls" instead.
    auto starred = entryOf(GDataEntryFileDoc::documentEntry(), QStringLiteral("file:x"), QStringLiteral("report.XLSX"));
    starred->setIsStarred(true);
    add(starred);
    // Without the hidden flag this file would raise "doc" to 1. The check below expects 0.
    auto hidden = entryOf(GDataEntryFileDoc::documentEntry(), QStringLiteral("file:h"), QStringLiteral("hidden.doc"));
    hidden->setIsHidden(true);
    add(hidden);
    auto trashed = entryOf(GDataEntryFileDoc::documentEntry(), QStringLiteral("file:t"), QStringLiteral("old.ppt"));
    trashed->setIsDeleted(true);
    add(trashed);
    add(entryOf(GDataEntryFolderDoc::documentEntry(), QStringLiteral("folder:f"), QStringLiteral("Projects")));

    analytics().sendPhoneHomeAnalytics();
    // Waits for both ends: the service has recorded the request and the sender has finished with
    // the answer. Either alone could leave the checks below running too early.
    ASSERT_TRUE(spinUntil([this] { return !server.makerRequests().isEmpty() && !analytics().isSendingPhoneHomeAnalytics(); }));
    // Go by behaviour, not by the name: the flag is false after an answered send, and the failure
    // test below finds it true.
    EXPECT_FALSE(analytics().hasPhoneHomeResponse());
    const auto request = server.makerRequests().at(0);
    EXPECT_EQ(request.path, QStringLiteral("/php/updateMetricGS.php"));
    // Joins the keys into one text, so a missing, added or moved key fails with both orders side
    // by side.
    QStringList keys;
    for (const auto &pair : request.query)
        keys << pair.first;
    EXPECT_EQ(keys.join(QLatin1Char(',')), QStringLiteral("ma,v,lo,nfd,nft,nfr,nf,af,fc,cr,tfd,tiu,doc,pdf,ppt,xls,gdoc,gppt,gxls,shi,sti,col,odb,rt,rr,src,tsd,tsu,ll,lsd"));
    const QMap<QString, QString> query = sentQuery();
    EXPECT_EQ(query.value(QStringLiteral("v")), QStringLiteral("1.0.0 (42)"));
    EXPECT_EQ(query.value(QStringLiteral("af")), QStringLiteral("1"));
    // Above 4,294,967,295, so the total must also keep its width on the way into the query.
    EXPECT_EQ(query.value(QStringLiteral("tsu")), QStringLiteral("6000000000"));
    EXPECT_EQ(query.value(QStringLiteral("lsd")), QStringLiteral("2026-07-08 09:10:11"));
    // The login date was never set: the key is still sent, with an empty value.
    EXPECT_EQ(query.value(QStringLiteral("ll")), QString());
    EXPECT_EQ(query.value(QStringLiteral("gxls")), QStringLiteral("1"));
    EXPECT_EQ(query.value(QStringLiteral("xls")), QStringLiteral("1"));
    EXPECT_EQ(query.value(QStringLiteral("doc")), QStringLiteral("0")); // hidden
    EXPECT_EQ(query.value(QStringLiteral("nft")), QStringLiteral("1"));
    EXPECT_EQ(query.value(QStringLiteral("nf")), QStringLiteral("1"));
    // The spreadsheet and report.XLSX make 2. The hidden file, the trashed one and the folder are
    // left out.
    EXPECT_EQ(query.value(QStringLiteral("nfd")), QStringLiteral("2")); // every visible document
    EXPECT_EQ(query.value(QStringLiteral("sti")), QStringLiteral("1"));
}

TEST_F(MetricsRequestTest, WithoutCountersEveryValueIsZeroOrEmptyAndOneRequestRunsAtATime)
{
    analytics().loadPhoneHomeAnalyticsInfo();
    analytics().sendPhoneHomeAnalytics();
    // The first request is still under way, as no events have run since, so this call must be
    // dropped. Hence exactly one request below.
    analytics().sendPhoneHomeAnalytics();
    ASSERT_TRUE(spinUntil([] { return !analytics().hasPhoneHomeResponse(); }));
    ASSERT_EQ(server.makerRequests().size(), 1);
    const QMap<QString, QString> query = sentQuery();
    // The key is printed on failure, since the loop would otherwise not show which value was
    // wrong.
    for (const char *key : {"nfd", "nft", "nfr", "nf", "af", "fc", "cr", "tfd", "tiu", "odb", "rt", "rr", "src", "tsd", "tsu", "col"})
        EXPECT_EQ(query.value(QString::fromLatin1(key)), QStringLiteral("0")) << key;
    EXPECT_EQ(query.value(QStringLiteral("ll")), QString());
    EXPECT_EQ(query.value(QStringLiteral("lsd")), QString());
    // Once it has finished, another may go.
    analytics().sendPhoneHomeAnalytics();
    ASSERT_TRUE(spinUntil([this] { return server.makerRequests().size() == 2; }));
}

TEST_F(MetricsRequestTest, AfterAFailureNothingMoreIsSentInThisRun)
{
    // A port nobody listens on.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    // Has to be read while the server still listens. Once it is closed, a connection to this port
    // is refused at once, so the failure comes quickly.
    const quint16 port = closed.serverPort();
    closed.close();
    UserDefaults::standard().setValue(QGPhoneHomeAnalyticsHost, QStringLiteral("http://127.0.0.1:%1").arg(port));
    analytics().loadPhoneHomeAnalyticsInfo();
    analytics().sendPhoneHomeAnalytics();
    // True straight after the call: the send is marked as started before any event has run.
    EXPECT_TRUE(analytics().isSendingPhoneHomeAnalytics());
    ASSERT_TRUE(spinUntil([] { return !analytics().isSendingPhoneHomeAnalytics(); }));
    // The flag stays set after the failure, in contrast to an answered send.
    EXPECT_TRUE(analytics().hasPhoneHomeResponse());

    // Names the working service again, so only the remembered failure can hold back the next send.
    UserDefaults::standard().setValue(QGPhoneHomeAnalyticsHost, base);
    analytics().sendPhoneHomeAnalytics();
    EXPECT_FALSE(analytics().isSendingPhoneHomeAnalytics());
    ASSERT_TRUE(spinUntil(sendsEnded));
    EXPECT_TRUE(server.makerRequests().isEmpty());
}

TEST_F(MetricsRequestTest, WithoutAMetricsHostNothingIsSent)
{
    // Takes back the host that SetUp stored, which leaves the request without an address.
    UserDefaults::standard().removeObjectForKey(QGPhoneHomeAnalyticsHost);
    analytics().loadPhoneHomeAnalyticsInfo();
    analytics().sendPhoneHomeAnalytics();
    EXPECT_FALSE(analytics().hasPhoneHomeResponse());
    EXPECT_TRUE(analytics().phoneHomeAnalyticsURL().isEmpty());
    ASSERT_TRUE(spinUntil(sendsEnded));
    EXPECT_TRUE(server.makerRequests().isEmpty());
}

TEST_F(MetricsRequestTest, TheFirstCompletedRefreshAfterSignInSendsOnce)
{
    const QString email = server.addAccount(QStringLiteral("alice"), QStringLiteral("secret"));
    server.addDocument(email, DocsService::Document, QStringLiteral("Plan"), "x");
    // Switches to the service's account before the counters are loaded, so they belong to the user
    // whose library is refreshed.
    account = email;
    UserDefaults &defaults = UserDefaults::standard();
    // Points the data layer at the local service, so the refresh fetches the document added above.
    defaults.setValue(QStringLiteral("QGUsePrivateServer"), true);
    defaults.setValue(QStringLiteral("QGPrivateServerAddress"), base + QStringLiteral("/feeds/"));
    defaults.registerDefaults({{QGSendPhoneHomeAnalytics, true}});
    QGDataLayer &dataLayer = QGDataLayer::sharedDataLayer();
    // Handing over a token stands for signing in: no password is exchanged here.
    dataLayer.docsService()->setAuthToken(server.issueToken(email, QStringLiteral("writely")));
    QCNetworkConnectionMonitor::sharedNetworkConnectionMonitor().monitorServer(QUrl(base));
    // The refresh needs the network to count as reachable, which the monitor finds out only while
    // events run.
    ASSERT_TRUE(spinUntil([&] { return dataLayer.networkCommunicationAllowed(); }));
    // Counts and dates are kept only once loaded, and the sync date is checked below.
    analytics().loadPhoneHomeAnalyticsInfo();

    QObject context; // the connection ends with the test
    int finished = 0;
    NotificationCenter::defaultCenter().addObserver(&context, QGDataLayerFetchDocumentsFeedFinishedNotification, nullptr,
                                                    [&](const Notification &) { ++finished; });
    dataLayer.refreshDocList();
    // All three are needed: the refresh has announced its end, the service has the request, and
    // the sender has had its answer.
    ASSERT_TRUE(spinUntil([&] { return finished == 1 && server.makerRequests().size() == 1 && !analytics().hasPhoneHomeResponse(); }));
    EXPECT_TRUE(analytics().lastSyncDate().isValid());
    EXPECT_EQ(sentQuery().value(QStringLiteral("gdoc")), QStringLiteral("1"));
    // Kept to show that the second refresh leaves the date alone.
    const QDateTime firstSync = analytics().lastSyncDate();

    dataLayer.refreshDocList();
    // The second refresh must really have ended before the absence of another request means
    // anything.
    ASSERT_TRUE(spinUntil([&] { return finished == 2; }));
    ASSERT_TRUE(spinUntil(sendsEnded));
    EXPECT_EQ(server.makerRequests().size(), 1);
    // The date still belongs to the first refresh: it is recorded along with the one send of the
    // run, not at each refresh.
    EXPECT_EQ(analytics().lastSyncDate(), firstSync);
}

// The launch metric against the local document service, which stands in for
// the report server (QCScoutSubmitHost) and records what reaches it.
class LaunchMetricTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        base = server.start();
        ASSERT_FALSE(base.isEmpty());
        setCordwynDefaults();
    }
    // As Cordwyn runs: usage metrics on, the report server named.
    void setCordwynDefaults()
    {
        // The switch is registered as a default and a stored value is removed, because a stored
        // value would win over the default. One case below relies on this by storing false.
        UserDefaults::standard().registerDefaults({{QGSendPhoneHomeAnalytics, true}});
        UserDefaults::standard().removeObjectForKey(QGSendPhoneHomeAnalytics);
        UserDefaults::standard().setValue(QCScoutSubmitHost, base);
    }
    // The launch metrics the service has had.
    QList<DocsService::RecordedRequest> launchMetrics() const { return server.requestsAt(QStringLiteral("/updateMetric.php")); }
    // Sends another request after whatever went before and waits for the
    // service to have it: a launch metric sent before it has arrived by then.
    bool sendMarkerAndWait(const QString &marker)
    {
        // Uses its own manager and the service's address directly, so the marker arrives whatever
        // a test did to the defaults. Its path differs from that of the launch metric, so
        // launchMetrics() does not count it. The result says that the request finished, not that
        // it succeeded.
        QNetworkAccessManager manager;
        QNetworkReply *reply = manager.get(QNetworkRequest(QUrl(base + QStringLiteral("/php/updateMetricGS.php?marker=") + marker)));
        const bool answered = spinUntil([reply] { return reply->isFinished(); });
        delete reply;
        return answered;
    }

    DocsService server;
    QString base;
};

TEST_F(LaunchMetricTest, GoesOnceWithItsFourValuesInOrderEscaped)
{
    // Values a query would misread unless escaped: a blank, '&', '=' and '+'.
    BundleInfo::setValue(QStringLiteral("CFBundleShortVersionString"), QStringLiteral("2.1 beta&x=1"));
    // The two bundle values are joined by a dot, so "vers" is expected to read "2.1 beta&x=1.7+8".
    BundleInfo::setValue(QStringLiteral("CFBundleVersion"), QStringLiteral("7+8"));
    // A language without a region: the request is expected to fill it in, "de" becoming "de-DE".
    UserDefaults::standard().setValue(QStringLiteral("AppleLanguages"), QVariantList{QStringLiteral("de")});

    EXPECT_TRUE(analytics().sendLaunchMetric(3));
    // Already set when the call returns, before an answer can have come.
    EXPECT_TRUE(analytics().launchMetricSent());
    ASSERT_TRUE(spinUntil([this] { return !launchMetrics().isEmpty() && !analytics().isSendingLaunchMetric(); }));
    // Once a run: a second call sends nothing.
    EXPECT_FALSE(analytics().sendLaunchMetric(3));
    EXPECT_FALSE(analytics().isSendingLaunchMetric());
    // Once the marker has arrived, a second metric would have been recorded too, so a count of 1
    // is final.
    ASSERT_TRUE(sendMarkerAndWait(QStringLiteral("after")));
    ASSERT_EQ(launchMetrics().size(), 1);

    const DocsService::RecordedRequest request = launchMetrics().first();
    EXPECT_EQ(request.method, QByteArray("GET"));
    // The address comes percent-encoded, so it is decoded first and then encoded again with ":"
    // left as it is, the form expected in the raw query.
    const QString uniqueID = QUrl::fromPercentEncoding(QCUtils::macAddress().toUtf8());
    const QString escapedID = QString::fromLatin1(QUrl::toPercentEncoding(uniqueID, ":"));
    // Compares the raw text, so both order and escaping count: the blank is %20, "&" is %26, "="
    // is %3D and "+" is %2B. A value escaped twice would fail here as well.
    EXPECT_EQ(request.query, QStringLiteral("locale=de-DE&num_jobs=3&unique_id=%1&vers=2.1%20beta%26x%3D1.7%2B8").arg(escapedID));
    // Read back as the server reads it, every value is what was meant.
    const DocsContext::MakerRequest recorded = server.makerRequests().first();
    // The same request after decoding. It is the first one on record because the marker was sent
    // after it.
    const QList<QPair<QString, QString>> expected = {
        {QStringLiteral("locale"), QStringLiteral("de-DE")},
        {QStringLiteral("num_jobs"), QStringLiteral("3")},
        {QStringLiteral("unique_id"), uniqueID},
        {QStringLiteral("vers"), QStringLiteral("2.1 beta&x=1.7+8")},
    };
    EXPECT_EQ(recorded.query, expected);
}

TEST_F(LaunchMetricTest, NothingGoesWithoutAHostFromTheHelperOrWhenMetricsAreOff)
{
    // One reason for not sending: a label for failure messages and the change that brings it
    // about.
    struct Case {
        const char *what;
        std::function<void()> arrange;
    };
    // Each case starts from settings under which the metric would go and then changes what its
    // label says. The third address lacks its closing bracket, so it does not parse as a URL.
    const QList<Case> cases = {
        {"no report server set", [] { UserDefaults::standard().removeObjectForKey(QCScoutSubmitHost); }},
        {"a blank report server", [] { UserDefaults::standard().setValue(QCScoutSubmitHost, QStringLiteral("  ")); }},
        {"an address that is no address", [] { UserDefaults::standard().setValue(QCScoutSubmitHost, QStringLiteral("http://[::1")); }},
        {"the user turned usage metrics off", [] { UserDefaults::standard().setValue(QGSendPhoneHomeAnalytics, false); }},
        // The helper's own defaults, with the report server set there too:
        // it does not register QGSendPhoneHomeAnalytics.
        {"the helper", [this] {
             // The domain is switched before the host is stored, so the host lands in the helper's
             // defaults and not in Cordwyn's.
             UserDefaults::setStandardDomain(QString::fromLatin1(UserDefaults::HelperDomain));
             UserDefaults::standard().setValue(QCScoutSubmitHost, base);
         }},
    };
    int marker = 0;
    for (const Case &c : cases) {
        // Both resets keep the cases apart: fresh singletons forget whether a metric was sent, and
        // cleared defaults drop the change of the case before. The working settings must be
        // restored before arrange() alters them.
        SingletonRegistry::resetAll();
        UserDefaults::resetAll();
        setCordwynDefaults();
        c.arrange();
        EXPECT_FALSE(analytics().sendLaunchMetric()) << c.what;
        // A refused send must not use up the one launch metric of the run.
        EXPECT_FALSE(analytics().launchMetricSent()) << c.what;
        EXPECT_FALSE(analytics().isSendingLaunchMetric()) << c.what;
        // Gives a metric sent by mistake time to arrive, so the empty list below is meaningful.
        // The service keeps its record through all the cases, so a stray metric would also fail
        // the later ones.
        ASSERT_TRUE(sendMarkerAndWait(QString::number(++marker))) << c.what;
        EXPECT_TRUE(launchMetrics().isEmpty()) << c.what;
    }
}

} // namespace
