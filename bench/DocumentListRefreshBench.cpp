// A full refresh of a 100,000-item account over loopback: the data layer's
// refreshDocList against the local document service (a program of its own,
// so this process holds only the client), against fetching the same pages
// alone, in the same loop, one after the other in every repetition.
//
// The fetch-only pass reads nothing into entries: on one keep-alive client it
// reads each page's next link out of the page's first bytes as they arrive
// and asks for that page at once, while the rest of the page still streams
// in. It runs two ways each repetition, the four parts of the list one after
// the other (a part's last page starting the next part the same way) and the
// four side by side; the faster of the two is the baseline.
//
// Counters (medians over the repetitions): "refresh_vs_fetch" is the
// refresh's time over the baseline's of the same repetition (the goal is 1.5
// or less); "fetch_s" the baseline, "fetch_parts_in_turn_s" and
// "fetch_side_by_side_s" its two ways; "main_thread_busy" the share of the
// refresh the main thread spent running, "refresh_cpu_s" the CPU time all of
// the process's threads spent on the refresh; "service_refresh_cpu_s" and
// "service_fetch_cpu_s" the CPU time the document service spent answering the
// refresh and the baseline, and "service_refresh_busy" / "service_fetch_busy"
// those over the passes' times (on a loaded machine the service, sharing the
// processors with the client's threads, is what a refresh waits on most).
// Where the rest of a pass went, for the service: "service_refresh_waiting_s"
// and "service_fetch_waiting_s" the time its threads were ready to run but
// waited for a processor, "service_refresh_idle_s" and "service_fetch_idle_s"
// the time it neither ran nor waited for one (it had no request to answer);
// "main_thread_waiting_s" the time the refresh's main thread waited for a
// processor. The waits come from the kernel's scheduler figures (0 where it
// keeps none). "rss_per_document" is the whole process's resident memory
// after the last refresh over the documents listed (goal: 2,560 bytes or
// less); "heap_per_document" is the heap that refresh left held, per document
// (proxies, entries, caches); "rss_before_MB" is the process before its first
// refresh. CORDWYN_BENCH_ITEMS sets the account's size (100,000 by default).
#include "BenchFigures.h"
#include "DocsServiceProgram.h"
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
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrlQuery>

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <vector>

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

bool startService()
{
    g_service = std::make_unique<Service>();
    Service &service = *g_service;
    service.process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    if (!startDocsServiceProgram(service.process, QStringLiteral(CORDWYN_DOCS_SERVICE_EXECUTABLE),
                                 {QStringLiteral("--sample"), QString::number(itemCount())}, kStartTimeoutMsec, &service.base, &service.email)) {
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

// The list's pages fetched with nothing read into entries: each page's next
// link is read out of the page's first bytes as they arrive (the feed's own
// links come before its first entry) and asked for at once, while the rest
// of the page still streams in; a part's last page starts the next part the
// same way. With `sideBySide` the four parts start at once, each following
// its own next links.
class PageFetch {
public:
    PageFetch(QNetworkAccessManager &network, const QList<QUrl> &parts, bool sideBySide)
        : m_network(network)
        , m_parts(parts)
        , m_sideBySide(sideBySide)
    {
    }

    FetchFigures run()
    {
        if (m_sideBySide) {
            for (qsizetype part = 0; part < m_parts.size(); ++part)
                request(m_parts.at(part), part);
        } else if (!m_parts.isEmpty()) {
            request(m_parts.first(), 0);
        }
        waitFor([this] { return m_running == 0; }, kStartTimeoutMsec);
        if (m_running != 0)
            m_figures.ok = false;
        return m_figures;
    }

private:
    struct Page {
        QByteArray head;
        bool followed = false;
    };

    void request(const QUrl &url, qsizetype part)
    {
        QNetworkRequest request(url);
        request.setRawHeader("Authorization", "GoogleLogin auth=" + g_service->token.toUtf8());
        request.setRawHeader("GData-Version", "3.0");
        QNetworkReply *reply = m_network.get(request);
        ++m_running;
        auto page = std::make_shared<Page>();
        QObject::connect(reply, &QNetworkReply::readyRead, reply, [this, reply, page, part] {
            const QByteArray piece = reply->readAll();
            m_figures.bytes += piece.size();
            if (page->followed)
                return;
            const qsizetype from = std::max<qsizetype>(0, page->head.size() - 6);
            page->head.append(piece);
            if (page->head.indexOf("<entry", from) < 0)
                return;
            follow(reply, *page, part);
        });
        QObject::connect(reply, &QNetworkReply::finished, reply, [this, reply, page, part] {
            const QByteArray rest = reply->readAll();
            m_figures.bytes += rest.size();
            if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 200) {
                m_figures.ok = false;
            } else {
                ++m_figures.pages;
                // A page with no entry tells its next link only whole.
                if (!page->followed) {
                    page->head.append(rest);
                    follow(reply, *page, part);
                }
            }
            reply->deleteLater();
            --m_running;
        });
    }

    void follow(QNetworkReply *reply, Page &page, qsizetype part)
    {
        page.followed = true;
        const QString next = nextLink(page.head);
        page.head = QByteArray();
        if (!m_figures.ok || reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 200)
            return;
        if (!next.isEmpty())
            request(QUrl(next), part);
        else if (!m_sideBySide && part + 1 < m_parts.size())
            request(m_parts.at(part + 1), part + 1);
    }

    QNetworkAccessManager &m_network;
    const QList<QUrl> m_parts;
    const bool m_sideBySide;
    FetchFigures m_figures;
    int m_running = 0;
};

// The four parts of the list as the refresh asks for them.
QList<QUrl> refreshParts()
{
    QGDataLayer &dataLayer = QGDataLayer::sharedDataLayer();
    return {dataLayer.documentsListQuery().URL(), dataLayer.folderItemsQuery().URL(), dataLayer.rootFolderItemsQuery().URL(),
            dataLayer.trashedItemsQuery().URL()};
}

FetchFigures fetchOnly(QNetworkAccessManager &network, bool sideBySide)
{
    return PageFetch(network, refreshParts(), sideBySide).run();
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


// CPU seconds this thread (or with `wholeProcess`, all of this process's threads) has run so far.
double threadSeconds(bool wholeProcess = false)
{
    struct timespec spent {};
    clock_gettime(wholeProcess ? CLOCK_PROCESS_CPUTIME_ID : CLOCK_THREAD_CPUTIME_ID, &spent);
    return double(spent.tv_sec) + double(spent.tv_nsec) / 1e9;
}


// CPU seconds the document service's process has run so far (0 when it cannot be read).
double serviceSeconds()
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(g_service->process.processId()));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    // The fields after the command's name, which ends at the last ')': user
    // and system time are the 12th and 13th of them, in clock ticks.
    const QByteArray line = stat.readAll();
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return 0;
    return double(fields[11].toLongLong() + fields[12].toLongLong()) / double(sysconf(_SC_CLK_TCK));
}

// Seconds the thread whose /proc directory is `task` has waited, ready to
// run, for a processor so far (0 when the kernel keeps no such figure).
double secondsWaitingInQueue(const QString &task)
{
    QFile stat(task + QStringLiteral("/schedstat"));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    // Time run, time waiting on a run queue (both in nanoseconds), time slices.
    const QList<QByteArray> fields = stat.readAll().trimmed().split(' ');
    return fields.size() >= 2 ? double(fields[1].toLongLong()) / 1e9 : 0;
}

// The same for all of the document service's threads.
double serviceSecondsWaitingInQueue()
{
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(g_service->process.processId()));
    double seconds = 0;
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        seconds += secondsWaitingInQueue(tasks.filePath(task));
    return seconds;
}

// The same for the calling thread.
double threadSecondsWaitingInQueue()
{
    return secondsWaitingInQueue(QStringLiteral("/proc/thread-self"));
}

// The document service's time so far: running, and ready to run but waiting
// for a processor (the difference of two readings, over a pass).
struct ServiceTime {
    double running = 0;
    double waiting = 0;

    static ServiceTime now() { return {serviceSeconds(), serviceSecondsWaitingInQueue()}; }
    ServiceTime operator-(const ServiceTime &before) const { return {running - before.running, waiting - before.waiting}; }
};

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return BenchFigures::percentile(values, 0.5);
}

void BM_FullRefresh(benchmark::State &state)
{
    if (!g_service) {
        state.SkipWithError(qPrintable(g_failure));
        return;
    }
    std::vector<double> fetchSeconds;
    std::vector<double> inTurnSeconds;
    std::vector<double> sideBySideSeconds;
    std::vector<double> refreshSeconds;
    std::vector<double> ratios;
    std::vector<double> busy;
    std::vector<double> processSeconds;
    std::vector<double> serviceFetchSeconds;
    std::vector<double> serviceRefreshSeconds;
    std::vector<double> serviceFetchBusy;
    std::vector<double> serviceRefreshBusy;
    std::vector<double> serviceFetchWaitingSeconds;
    std::vector<double> serviceRefreshWaitingSeconds;
    std::vector<double> serviceFetchIdleSeconds;
    std::vector<double> serviceRefreshIdleSeconds;
    std::vector<double> mainWaitingSeconds;
    FetchFigures fetched;
    size_t heapHeld = 0;
    size_t resident = 0;
    malloc_trim(0);
    const size_t residentBefore = BenchFigures::residentBytes();
    qsizetype documents = 0;
    // One fetch-only pass, on a client of its own; its time, or a negative one when it failed.
    // With the service's time over it in `service`.
    auto timedFetch = [&fetched](bool sideBySide, ServiceTime *service) {
        QNetworkAccessManager network;
        const ServiceTime serviceBefore = ServiceTime::now();
        QElapsedTimer timer;
        timer.start();
        fetched = fetchOnly(network, sideBySide);
        const double seconds = timer.nsecsElapsed() / 1e9;
        *service = ServiceTime::now() - serviceBefore;
        return fetched.ok ? seconds : -1.0;
    };
    for (auto _ : state) {
        // The baseline first, then the subject.
        ServiceTime inTurnService;
        ServiceTime sideBySideService;
        const double inTurn = timedFetch(false, &inTurnService);
        const double sideBySide = timedFetch(true, &sideBySideService);
        freshDataLayer();
        const size_t heapBefore = BenchFigures::heapInUse();
        // Read outside the timing, as around the baseline.
        const ServiceTime serviceBefore = ServiceTime::now();
        const double mainWaitingBefore = threadSecondsWaitingInQueue();
        QElapsedTimer timer;
        timer.start();
        const double cpuBefore = threadSeconds();
        const double processBefore = threadSeconds(true);
        const bool ok = refresh();
        const double refreshTime = timer.nsecsElapsed() / 1e9;
        const double cpu = threadSeconds() - cpuBefore;
        const double processCPU = threadSeconds(true) - processBefore;
        const double mainWaiting = threadSecondsWaitingInQueue() - mainWaitingBefore;
        const ServiceTime serviceRefresh = ServiceTime::now() - serviceBefore;
        documents = QGDataLayer::sharedDataLayer().docProxiesDictionary().size();
        if (!ok || inTurn < 0 || sideBySide < 0 || documents == 0) {
            state.SkipWithError("the refresh or the fetch failed");
            break;
        }
        const double baseline = std::min(inTurn, sideBySide);
        inTurnSeconds.push_back(inTurn);
        sideBySideSeconds.push_back(sideBySide);
        fetchSeconds.push_back(baseline);
        refreshSeconds.push_back(refreshTime);
        ratios.push_back(refreshTime / baseline);
        busy.push_back(cpu / refreshTime);
        processSeconds.push_back(processCPU);
        const ServiceTime serviceFetch = inTurn <= sideBySide ? inTurnService : sideBySideService;
        serviceFetchSeconds.push_back(serviceFetch.running);
        serviceFetchBusy.push_back(serviceFetch.running / baseline);
        serviceRefreshSeconds.push_back(serviceRefresh.running);
        serviceRefreshBusy.push_back(serviceRefresh.running / refreshTime);
        serviceFetchWaitingSeconds.push_back(serviceFetch.waiting);
        serviceRefreshWaitingSeconds.push_back(serviceRefresh.waiting);
        serviceFetchIdleSeconds.push_back(std::max(0.0, baseline - serviceFetch.running - serviceFetch.waiting));
        serviceRefreshIdleSeconds.push_back(std::max(0.0, refreshTime - serviceRefresh.running - serviceRefresh.waiting));
        mainWaitingSeconds.push_back(mainWaiting);
        malloc_trim(0);
        heapHeld = BenchFigures::heapInUse() - heapBefore;
        resident = BenchFigures::residentBytes();
    }
    state.counters["fetch_s"] = median(fetchSeconds);
    state.counters["fetch_parts_in_turn_s"] = median(inTurnSeconds);
    state.counters["fetch_side_by_side_s"] = median(sideBySideSeconds);
    state.counters["refresh_s"] = median(refreshSeconds);
    state.counters["refresh_vs_fetch"] = median(ratios);
    state.counters["main_thread_busy"] = median(busy);
    state.counters["refresh_cpu_s"] = median(processSeconds);
    state.counters["service_fetch_cpu_s"] = median(serviceFetchSeconds);
    state.counters["service_refresh_cpu_s"] = median(serviceRefreshSeconds);
    state.counters["service_fetch_busy"] = median(serviceFetchBusy);
    state.counters["service_refresh_busy"] = median(serviceRefreshBusy);
    state.counters["service_fetch_waiting_s"] = median(serviceFetchWaitingSeconds);
    state.counters["service_refresh_waiting_s"] = median(serviceRefreshWaitingSeconds);
    state.counters["service_fetch_idle_s"] = median(serviceFetchIdleSeconds);
    state.counters["service_refresh_idle_s"] = median(serviceRefreshIdleSeconds);
    state.counters["main_thread_waiting_s"] = median(mainWaitingSeconds);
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

BENCHMARK(BM_FullRefresh)->Unit(benchmark::kMillisecond)->Iterations(5);

int main(int argc, char **argv)
{
    return runBenchmarksInPrivateHome(argc, argv, [] {
        if (startService())
            signInDataLayer();
        else
            g_service.reset();
    });
}
