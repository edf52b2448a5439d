// A full refresh of a 100,000-item account over loopback: the data layer's
// refreshDocList against the local document service (a program of its own,
// so this process holds only the client), against fetching the same pages
// alone (keep-alive, all four parts of the list, each next link followed as
// soon as the page's bytes hold it), in the same loop, one after the other.
//
// Counters: "refresh_vs_fetch" is the refresh's time over the fetch-only
// pass's (the goal is 1.5 or less); "rss_per_document" is the whole process's
// resident memory after a refresh over the documents listed (goal: 2,560
// bytes or less); "heap_per_document" is the heap the refresh left held, per
// document (proxies, entries, caches); "rss_before_MB" is the process before
// its first refresh; "main_thread_busy" the share of the refresh the main
// thread spent running. CORDWYN_BENCH_ITEMS sets the account's
// size (100,000 by default).
#include "BenchFigures.h"
#include "PrivateHomeMain.h"

#include "dataapi/GDataQueryDocs.h"
#include "dataapi/GDataServiceGoogleDocs.h"
#include "datalayer/QGDataLayer.h"
#include "foundation/QCNetworkConnectionMonitor.h"
#include "platform/NotificationCenter.h"
#include "platform/Reachability.h"
#include "platform/SingletonRegistry.h"
#include "platform/UserDefaults.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrlQuery>

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <time.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <csignal>
#include <memory>

namespace {

constexpr int kStartTimeoutMsec = 600000;

struct Service {
    QProcess process;
    QString base;
    QString email;
    QString token;
};
std::unique_ptr<Service> g_service;
QString g_failure;

int itemCount()
{
    return BenchFigures::environmentNumber("CORDWYN_BENCH_ITEMS", 100000);
}

bool waitFor(const std::function<bool()> &done, int msec)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < msec)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return done();
}

QByteArray get(QNetworkAccessManager &network, const QNetworkRequest &request, int *status = nullptr)
{
    QNetworkReply *reply = network.get(request);
    waitFor([reply] { return reply->isFinished(); }, kStartTimeoutMsec);
    if (status)
        *status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QByteArray body = reply->readAll();
    reply->deleteLater();
    return body;
}

bool startService()
{
    g_service = std::make_unique<Service>();
    Service &service = *g_service;
    service.process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    service.process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    service.process.start(QStringLiteral(CORDWYN_DOCS_SERVICE_EXECUTABLE),
                          {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--sample"), QString::number(itemCount())});
    static const QRegularExpression listening(QStringLiteral("listening on (http://127\\.0\\.0\\.1:\\d+) \\(account ([^)]+)\\)"));
    QByteArray output;
    while (service.base.isEmpty() && service.process.waitForReadyRead(kStartTimeoutMsec)) {
        output += service.process.readAllStandardOutput();
        const auto match = listening.match(QString::fromUtf8(output));
        if (match.hasMatch()) {
            service.base = match.captured(1);
            service.email = match.captured(2);
        }
    }
    if (service.base.isEmpty()) {
        g_failure = QStringLiteral("the document service did not start");
        return false;
    }
    QNetworkAccessManager network;
    QNetworkRequest request(QUrl(service.base + QStringLiteral("/accounts/ClientLogin")));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
    QNetworkReply *reply = network.post(request, QByteArrayLiteral("accountType=HOSTED&Email=demo&Passwd=demo&service=writely&source=cordwyn-bench"));
    waitFor([reply] { return reply->isFinished(); }, kStartTimeoutMsec);
    for (const QByteArray &line : reply->readAll().split('\n')) {
        if (line.startsWith("Auth="))
            service.token = QString::fromUtf8(line.mid(5).trimmed());
    }
    delete reply;
    if (service.token.isEmpty()) {
        g_failure = QStringLiteral("the sign-in gave no token");
        return false;
    }
    return true;
}

void signInDataLayer()
{
    auto &defaults = UserDefaults::standard();
    const QString feeds = g_service->base + QStringLiteral("/feeds/");
    defaults.setValue(QStringLiteral("QGUsePrivateServer"), true);
    defaults.setValue(QStringLiteral("QGPrivateServerAddress"), feeds);
    defaults.setValue(QStringLiteral("QGUsePrivateUploadServer"), true);
    defaults.setValue(QStringLiteral("QGPrivateUploadServerAddress"), feeds);
    Reachability::setOverride([](const QString &) { return std::optional<int>(Reachability::Reachable); });
    const QString email = g_service->email;
    QGDataLayer::setAccountNameSource([email] { return email; });
    QGDataLayer::setDocumentsCountLimit(0);
    QGDataLayer::setTrashedDocumentsCountLimit(0);
    QGDataLayer::sharedDataLayer().docsService()->setAuthToken(g_service->token);
    QCNetworkConnectionMonitor::sharedNetworkConnectionMonitor().monitorServer(QUrl(g_service->base));
    waitFor([] { return QGDataLayer::sharedDataLayer().networkCommunicationAllowed(); }, kStartTimeoutMsec);
}

// A fresh data layer signed in to the service.
void freshDataLayer()
{
    SingletonRegistry::resetAll();
    NotificationCenter::resetDefaultCenter();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    malloc_trim(0);
    signInDataLayer();
}

// The address of the page after `page`, read from its bytes ("" on the last page).
QString nextLink(const QByteArray &page)
{
    // The feed's own links come before its first entry.
    const qsizetype entry = page.indexOf("<entry");
    const qsizetype next = page.indexOf("rel=\"next\"");
    if (next < 0 || (entry >= 0 && next > entry))
        return {};
    const qsizetype start = page.lastIndexOf("<link", next);
    const qsizetype href = page.indexOf("href=\"", start);
    const qsizetype end = page.indexOf('"', href + 6);
    if (start < 0 || href < 0 || end < 0)
        return {};
    QString address = QString::fromUtf8(page.mid(href + 6, end - href - 6));
    address.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
    return address;
}

struct FetchFigures {
    int pages = 0;
    qint64 bytes = 0;
    bool ok = true;
};

// The four parts of the list fetched page by page as the refresh asks for them, nothing read into entries.
FetchFigures fetchOnly(QNetworkAccessManager &network)
{
    QGDataLayer &dataLayer = QGDataLayer::sharedDataLayer();
    const QList<QUrl> parts = {dataLayer.documentsListQuery().URL(), dataLayer.folderItemsQuery().URL(),
                               dataLayer.rootFolderItemsQuery().URL(), dataLayer.trashedItemsQuery().URL()};
    FetchFigures figures;
    for (const QUrl &part : parts) {
        QUrl url = part;
        while (url.isValid() && !url.isEmpty()) {
            QNetworkRequest request(url);
            request.setRawHeader("Authorization", "GoogleLogin auth=" + g_service->token.toUtf8());
            request.setRawHeader("GData-Version", "3.0");
            int status = 0;
            const QByteArray page = get(network, request, &status);
            if (status != 200) {
                figures.ok = false;
                return figures;
            }
            ++figures.pages;
            figures.bytes += page.size();
            url = QUrl(nextLink(page));
        }
    }
    return figures;
}

// One refresh of the signed-in data layer to its end; false when it failed.
bool refresh()
{
    QGDataLayer &dataLayer = QGDataLayer::sharedDataLayer();
    bool finished = false;
    bool failed = false;
    QObject observer;
    NotificationCenter::defaultCenter().addObserver(&observer, QGDataLayerFetchDocumentsFeedFinishedNotification, nullptr,
                                                    [&finished](const Notification &) { finished = true; });
    NotificationCenter::defaultCenter().addObserver(&observer, QGDataLayerFetchDocumentsFeedFailedNotification, nullptr,
                                                    [&failed](const Notification &) { failed = true; });
    dataLayer.refreshDocList();
    waitFor([&] { return finished || failed; }, kStartTimeoutMsec);
    dataLayer.stopPeristentPropertiesPeriodicallySaveTimer();
    return finished;
}


// CPU seconds this thread has run so far.
double threadSeconds()
{
    struct timespec spent {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &spent);
    return double(spent.tv_sec) + double(spent.tv_nsec) / 1e9;
}


void BM_FullRefresh(benchmark::State &state)
{
    if (!g_service) {
        state.SkipWithError(qPrintable(g_failure));
        return;
    }
    double fetchSeconds = 0;
    double refreshSeconds = 0;
    double mainThreadSeconds = 0;
    FetchFigures fetched;
    size_t heapHeld = 0;
    size_t resident = 0;
    malloc_trim(0);
    const size_t residentBefore = BenchFigures::residentBytes();
    qsizetype documents = 0;
    for (auto _ : state) {
        // The baseline first, on a connection of its own, then the subject.
        {
            QNetworkAccessManager network;
            QElapsedTimer timer;
            timer.start();
            fetched = fetchOnly(network);
            fetchSeconds += timer.nsecsElapsed() / 1e9;
        }
        freshDataLayer();
        const size_t heapBefore = BenchFigures::heapInUse();
        QElapsedTimer timer;
        timer.start();
        const double cpuBefore = threadSeconds();
        const bool ok = refresh();
        refreshSeconds += timer.nsecsElapsed() / 1e9;
        mainThreadSeconds += threadSeconds() - cpuBefore;
        documents = QGDataLayer::sharedDataLayer().docProxiesDictionary().size();
        if (!ok || !fetched.ok || documents == 0) {
            state.SkipWithError("the refresh or the fetch failed");
            break;
        }
        malloc_trim(0);
        heapHeld = BenchFigures::heapInUse() - heapBefore;
        resident = BenchFigures::residentBytes();
    }
    const double iterations = static_cast<double>(state.iterations());
    state.counters["fetch_s"] = fetchSeconds / iterations;
    state.counters["refresh_s"] = refreshSeconds / iterations;
    state.counters["refresh_vs_fetch"] = refreshSeconds / fetchSeconds;
    state.counters["main_thread_busy"] = mainThreadSeconds / refreshSeconds;
    state.counters["pages"] = fetched.pages;
    state.counters["MB_fetched"] = static_cast<double>(fetched.bytes) / 1e6;
    state.counters["documents"] = static_cast<double>(documents);
    state.counters["rss_MB"] = static_cast<double>(resident) / 1e6;
    state.counters["rss_before_MB"] = static_cast<double>(residentBefore) / 1e6;
    state.counters["rss_per_document"] = documents ? static_cast<double>(resident) / static_cast<double>(documents) : 0;
    state.counters["heap_per_document"] = documents ? static_cast<double>(heapHeld) / static_cast<double>(documents) : 0;
    freshDataLayer();
}

} // namespace

BENCHMARK(BM_FullRefresh)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char **argv)
{
    return runBenchmarksInPrivateHome(argc, argv, [] {
        if (startService())
            signInDataLayer();
        else
            g_service.reset();
    });
}
