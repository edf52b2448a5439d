// One large file document moved between the account and the library, both
// ways, through the sync engine and through curl against the same service
// process, in turns in one loop. The service is the cordwyn-docs-service
// program on loopback with its own data directory, so the bench process holds
// only the engine (or nothing, while curl runs) and its peak resident memory
// is the engine's.
//
// Download: curl fetches the document's content address into a file on the
// disk the library is on; the engine, running and in step with the account,
// is told to keep a copy of the document that it has not downloaded yet and
// is timed until the library holds the whole file. Upload: curl makes the
// resumable upload the engine makes (a session, then PUTs of 10,000,000 bytes
// with Content-Range) from chunk files cut beforehand; the engine uploads a
// copy of the file with resumable uploads on and is timed until its finished
// call. curl's times are its own (time_total, time_starttransfer): its
// process start and end are not counted.
//
// Each benchmark runs CORDWYN_BENCH_PASSES passes (7 by default); a pass is
// one engine transfer and one curl transfer, curl first in every other pass.
// Before each pass the engine is left to settle (nothing fetched, taken in,
// paired or moving), so no pass is timed behind work the bench caused. Every
// pass is printed on stderr; the counters are medians: the time column and
// bytes_per_second are the engine's, curl_bytes_per_second curl's,
// engine_to_curl the ratio of the medians (engine_to_curl_worst the worst
// pass), first_byte_ms and curl_first_byte_ms the time until the first byte
// of the body arrived (download) or the engine's first byte left (upload),
// after_first_byte_to_curl the ratio counting from there, and peak_rss and
// peak_rss_growth the bench process's highest resident memory during an
// engine transfer (absolute, and above what it held before).
//
// The document is 200 MB (CORDWYN_BENCH_DOCUMENT_MB sets another size) and a
// quarter of that, so one sees whether the engine's peak memory grows with the
// document. Only the transfers are timed, never the set-up.
// CORDWYN_BENCH_TRACE=1 prints when each phase of an engine transfer was first
// seen.
#include "DocsServiceProgram.h"
#include "PrivateHomeMain.h"

#include "dataapi/GDataServiceGoogleContact.h"
#include "dataapi/GDataServiceGoogleDocs.h"
#include "dataapi/GDataServiceGoogleSpreadsheet.h"
#include "datalayer/QGDataEntryDocBaseProxy.h"
#include "datalayer/QGDataLayer.h"
#include "foundation/QCNetworkConnectionMonitor.h"
#include "platform/Reachability.h"
#include "platform/UserDefaults.h"
#include "syncengine/QGLocalSyncProvider.h"
#include "syncengine/QGSyncProvider.h"
#include "syncengine/QGSyncEngine.h"
#include "syncengine/QGSyncManager.h"
#include "syncengine/QGSyncPoliciesController.h"
#include "syncengine/QGSyncPolicyNone.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

#include <benchmark/benchmark.h>

#include <functional>
#include <map>
#include <memory>

#ifndef CORDWYN_DOCS_SERVICE_EXECUTABLE
#error "CORDWYN_DOCS_SERVICE_EXECUTABLE must name the cordwyn-docs-service program"
#endif

namespace {

constexpr qint64 kMegabyte = 1000 * 1000;
constexpr qint64 kChunkSize = QGSyncManager::ResumableUploadChunkSize;
// No transfer of a few hundred megabytes over loopback takes this long.
constexpr int kTransferTimeoutMsec = 10 * 60 * 1000;
constexpr int kSetUpTimeoutMsec = 60 * 1000;

// The size in megabytes of the larger document (the smaller is a quarter of it).
qint64 documentMegabytes()
{
    bool ok = false;
    const qint64 value = qEnvironmentVariable("CORDWYN_BENCH_DOCUMENT_MB").toLongLong(&ok);
    return ok && value > 0 ? value : 200;
}

void documentSizes(benchmark::internal::Benchmark *bench)
{
    const qint64 large = documentMegabytes() * kMegabyte;
    bench->Arg(large / 4)->Arg(large);
}

// ------------------------------------------------------------ memory

qint64 statusBytes(const QByteArray &field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field + ':'))
            return line.mid(field.size() + 1).trimmed().split(' ').value(0).toLongLong() * 1024;
    }
    return 0;
}

// The resident high-water mark (VmHWM) starts again from the resident size now.
void resetPeakResident()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

// ------------------------------------------------------------ waiting

// Runs the event loop (the engine's, here) until `done`, sleeping between
// events rather than spinning, so the wait takes no time from the engine.
bool waitUntil(const std::function<bool()> &done, int msec)
{
    QElapsedTimer timer;
    timer.start();
    QTimer tick;
    tick.start(2);
    while (!done()) {
        if (timer.elapsed() > msec)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// With CORDWYN_BENCH_TRACE set, when each phase of an engine transfer was
// first seen (milliseconds since the transfer was asked for), on stderr.
class Timeline {
public:
    explicit Timeline(const QElapsedTimer &since) : m_since(since), m_on(enabled()) {}
    static bool enabled() { return qEnvironmentVariableIsSet("CORDWYN_BENCH_TRACE"); }
    void note(const QString &phase)
    {
        if (!m_on || m_seen.contains(phase))
            return;
        m_seen.append(phase);
        std::fprintf(stderr, "  %8.1f ms  %s\n", double(m_since.nsecsElapsed()) / 1e6, qPrintable(phase));
    }

private:
    const QElapsedTimer &m_since;
    const bool m_on;
    QStringList m_seen;
};

// ------------------------------------------------------------ the service and curl

struct Service {
    QTemporaryDir dir;
    QProcess process;
    QString base;
    QString email;
    QString token;
    QString spreadsheetsToken;
    QString contactsToken;
    QString curl;

    QString path(const QString &name) const { return dir.filePath(name); }
};
std::unique_ptr<Service> g_service;

// Runs curl with `arguments`; answers its standard output.
bool runCurl(const QStringList &arguments, QByteArray *output, QString *error)
{
    QProcess curl;
    curl.start(g_service->curl, arguments);
    if (!curl.waitForStarted()) {
        *error = QStringLiteral("curl did not start: %1").arg(curl.errorString());
        return false;
    }
    if (!curl.waitForFinished(kTransferTimeoutMsec) || curl.exitStatus() != QProcess::NormalExit || curl.exitCode() != 0) {
        const QString said = QString::fromUtf8(curl.readAllStandardError()).trimmed();
        *error = QStringLiteral("curl failed (exit %1): %2").arg(curl.exitCode()).arg(said);
        return false;
    }
    *output = curl.readAllStandardOutput();
    return true;
}

QStringList authorizedCurl()
{
    return {QStringLiteral("-sS"), QStringLiteral("-H"), QStringLiteral("Authorization: GoogleLogin auth=") + g_service->token,
            QStringLiteral("-H"), QStringLiteral("GData-Version: 3.0")};
}

// ClientLogin for one of the account's services.
bool signIn(const QString &serviceName, QString *token, QString *error)
{
    QByteArray answer;
    if (!runCurl({QStringLiteral("-sS"), QStringLiteral("-f"), QStringLiteral("-d"),
                  QStringLiteral("accountType=HOSTED&Email=demo&Passwd=demo&service=%1&source=cordwyn-bench").arg(serviceName),
                  g_service->base + QStringLiteral("/accounts/ClientLogin")},
                 &answer, error))
        return false;
    for (const QByteArray &line : answer.split('\n')) {
        if (line.startsWith("Auth="))
            *token = QString::fromUtf8(line.mid(5).trimmed());
    }
    if (token->isEmpty()) {
        *error = QStringLiteral("the sign-in to %1 gave no token").arg(serviceName);
        return false;
    }
    return true;
}

bool startService(QString *error)
{
    g_service = std::make_unique<Service>();
    Service &service = *g_service;
    service.curl = QStandardPaths::findExecutable(QStringLiteral("curl"));
    if (service.curl.isEmpty()) {
        *error = QStringLiteral("curl is not installed");
        return false;
    }
    if (!startDocsServiceProgram(service.process, QStringLiteral(CORDWYN_DOCS_SERVICE_EXECUTABLE),
                                 {QStringLiteral("--data"), service.path(QStringLiteral("data"))}, kSetUpTimeoutMsec, &service.base,
                                 &service.email)) {
        *error = QStringLiteral("the document service did not start: %1").arg(QString::fromUtf8(service.process.readAllStandardError()));
        return false;
    }
    return signIn(QStringLiteral("writely"), &service.token, error) && signIn(QStringLiteral("wise"), &service.spreadsheetsToken, error)
           && signIn(QStringLiteral("cp"), &service.contactsToken, error);
}

void stopService()
{
    if (!g_service)
        return;
    g_service->process.terminate();
    g_service->process.waitForFinished(20000);
    g_service.reset();
}

// One document of random bytes, with its chunk files for curl's upload and,
// once uploaded, its place in the account.
struct Document {
    qint64 size = 0;
    QString path;
    QStringList chunks;
    QString resourceID;
    QString contentURL;
};

bool writeRandomFile(const QString &path, qint64 size, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        *error = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
        return false;
    }
    QList<quint32> block(256 * 1024);
    for (qint64 written = 0; written < size;) {
        QRandomGenerator::global()->fillRange(block.data(), block.size());
        const qint64 n = qMin<qint64>(size - written, block.size() * qint64(sizeof(quint32)));
        if (file.write(reinterpret_cast<const char *>(block.constData()), n) != n) {
            *error = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
            return false;
        }
        written += n;
    }
    return true;
}

// Cuts the file into the upload's chunks, each in a file of its own.
bool cutChunks(Document &document, QString *error)
{
    QFile source(document.path);
    if (!source.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read %1").arg(document.path);
        return false;
    }
    for (qint64 offset = 0; offset < document.size; offset += kChunkSize) {
        const QString chunk = document.path + QStringLiteral(".chunk%1").arg(document.chunks.size());
        QFile out(chunk);
        const qint64 length = qMin(kChunkSize, document.size - offset);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(source.read(kChunkSize)) != length) {
            *error = QStringLiteral("cannot write %1").arg(chunk);
            return false;
        }
        document.chunks.append(chunk);
    }
    return true;
}

// The upload the engine makes with resumable uploads on, made by one curl per
// step: the session, then every chunk over one connection. Answers the new
// entry's resource ID and content address.
// `seconds` gets the time curl itself measured for its transfers (the
// session and every chunk), its process start and end left out.
bool curlUpload(const Document &document, const QString &slug, QString *resourceID, QString *contentURL, QString *error,
                double *seconds = nullptr)
{
    const QString headers = g_service->path(QStringLiteral("session-headers.txt"));
    QByteArray output;
    QStringList create = authorizedCurl();
    create << QStringLiteral("-f") << QStringLiteral("-D") << headers << QStringLiteral("-o") << QStringLiteral("/dev/null")
           << QStringLiteral("-w") << QStringLiteral("%{time_total}") << QStringLiteral("--data-binary") << QString() << QStringLiteral("-H")
           << QStringLiteral("X-Upload-Content-Type: application/octet-stream") << QStringLiteral("-H")
           << QStringLiteral("X-Upload-Content-Length: %1").arg(document.size) << QStringLiteral("-H") << QStringLiteral("Slug: ") + slug
           << g_service->base + QStringLiteral("/feeds/upload/create-session/default/private/full?convert=false");
    if (!runCurl(create, &output, error))
        return false;
    double curlSeconds = output.trimmed().toDouble();
    QFile headerFile(headers);
    QString location;
    if (headerFile.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : headerFile.readAll().split('\n')) {
            if (line.toLower().startsWith("location:"))
                location = QString::fromUtf8(line.mid(9).trimmed());
        }
    }
    if (location.isEmpty()) {
        *error = QStringLiteral("the upload session has no address");
        return false;
    }
    QStringList chunks;
    qint64 offset = 0;
    for (const QString &chunk : document.chunks) {
        const qint64 length = QFileInfo(chunk).size();
        if (!chunks.isEmpty())
            chunks << QStringLiteral("--next");
        // No "Expect: 100-continue": the service does not answer it, and curl would wait a second per chunk.
        chunks << authorizedCurl() << QStringLiteral("-H") << QStringLiteral("Expect:") << QStringLiteral("-H")
               << QStringLiteral("Content-Range: bytes %1-%2/%3").arg(offset).arg(offset + length - 1).arg(document.size)
               << QStringLiteral("-w") << QStringLiteral("\n%{http_code} %{time_total}\n") << QStringLiteral("-T") << chunk << location;
        offset += length;
    }
    if (!runCurl(chunks, &output, error))
        return false;
    // Every chunk but the last is acknowledged with 308, the last makes the document (201).
    static const QRegularExpression statusLine(QStringLiteral("^(\\d{3}) ([0-9.]+)$"), QRegularExpression::MultilineOption);
    static const QRegularExpression rid(QStringLiteral("<gd:resourceId>([^<]+)</gd:resourceId>"));
    static const QRegularExpression src(QStringLiteral("<content [^>]*src=\"([^\"]+)\""));
    const QString answer = QString::fromUtf8(output);
    QStringList statuses;
    for (auto it = statusLine.globalMatch(answer); it.hasNext();) {
        const auto match = it.next();
        statuses.append(match.captured(1));
        curlSeconds += match.captured(2).toDouble();
    }
    QStringList expected(document.chunks.size() - 1, QStringLiteral("308"));
    expected.append(QStringLiteral("201"));
    const auto idMatch = rid.match(answer);
    const auto srcMatch = src.match(answer);
    if (statuses != expected || !idMatch.hasMatch() || !srcMatch.hasMatch()) {
        *error = QStringLiteral("the upload did not end with a new document (statuses %1): %2")
                     .arg(statuses.join(QLatin1Char(' ')), answer.right(300));
        return false;
    }
    *resourceID = idMatch.captured(1);
    *contentURL = srcMatch.captured(1).replace(QLatin1String("&amp;"), QLatin1String("&"));
    if (seconds)
        *seconds = curlSeconds;
    return true;
}

// One pass of a transfer, as its own clock saw it.
struct Pass {
    double seconds = 0;
    // Until the first byte of the body arrived (download) or left (upload); -1 when not seen.
    double firstByteSeconds = -1;
};

// curl downloads the document into a file on the same disk as the library,
// timed by curl's own clock (its process start and end left out).
bool curlDownload(const Document &document, const QString &target, Pass *pass, QString *error)
{
    QByteArray output;
    QStringList download = authorizedCurl();
    download << QStringLiteral("-f") << QStringLiteral("-w") << QStringLiteral("%{time_total} %{time_starttransfer}")
             << QStringLiteral("-o") << target << document.contentURL;
    if (!runCurl(download, &output, error))
        return false;
    if (QFileInfo(target).size() != document.size) {
        *error = QStringLiteral("curl downloaded %1 bytes of %2").arg(QFileInfo(target).size()).arg(document.size);
        return false;
    }
    const QList<QByteArray> times = output.trimmed().split(' ');
    pass->seconds = times.value(0).toDouble();
    pass->firstByteSeconds = times.value(1).toDouble();
    return pass->seconds > 0;
}

// Documents of one size: the random file with its chunks, and the copies of
// it in the account, one for each pass of the engine's download (a document
// is downloaded once: every pass starts from a document with no local copy).
struct Documents {
    Document file;
    QList<Document> copies;
};
std::map<qint64, Documents> g_documents;

int passCount()
{
    bool ok = false;
    const int value = qEnvironmentVariable("CORDWYN_BENCH_PASSES").toInt(&ok);
    return ok && value > 0 ? value : 7;
}

// The documents of the size, made and uploaded on first use.
Documents *documents(qint64 size, QString *error)
{
    if (auto it = g_documents.find(size); it != g_documents.end())
        return &it->second;
    Documents made;
    made.file.size = size;
    made.file.path = g_service->path(QStringLiteral("document-%1.bin").arg(size));
    if (!writeRandomFile(made.file.path, size, error) || !cutChunks(made.file, error))
        return nullptr;
    for (int i = 0; i < passCount(); ++i) {
        Document copy = made.file;
        if (!curlUpload(copy, QStringLiteral("Document %1 copy %2.bin").arg(size).arg(i), &copy.resourceID, &copy.contentURL, error))
            return nullptr;
        made.copies.append(copy);
    }
    return &g_documents.emplace(size, made).first->second;
}

// ------------------------------------------------------------ the engine

QGSyncManager *syncManager()
{
    return dynamic_cast<QGSyncManager *>(QGDataLayer::sharedDataLayer().syncManager());
}

// The engine signed in to the service, the library empty, keeping no document
// unless told to, in step with the account.
bool startEngine(QString *error)
{
    auto &defaults = UserDefaults::standard();
    const QString feeds = g_service->base + QStringLiteral("/feeds/");
    defaults.setValue(QStringLiteral("QGUsePrivateServer"), true);
    defaults.setValue(QStringLiteral("QGPrivateServerAddress"), feeds);
    defaults.setValue(QStringLiteral("QGUsePrivateUploadServer"), true);
    defaults.setValue(QStringLiteral("QGPrivateUploadServerAddress"), feeds);
    defaults.setValue(QStringLiteral("QGShouldUseResumableUploads"), true);
    // The only server is on loopback: no host is looked up.
    Reachability::setOverride([](const QString &) { return std::optional<int>(Reachability::Reachable); });

    const QString email = g_service->email;
    QGDataLayer::setAccountNameSource([email] { return email; });
    QGDataLayer &dataLayer = QGDataLayer::sharedDataLayer();
    dataLayer.docsService()->setAuthToken(g_service->token);
    dataLayer.spreadsheetsService()->setAuthToken(g_service->spreadsheetsToken);
    dataLayer.contactsService()->setAuthToken(g_service->contactsToken);
    QCNetworkConnectionMonitor::sharedNetworkConnectionMonitor().monitorServer(QUrl(g_service->base));
    if (!waitUntil([&] { return dataLayer.networkCommunicationAllowed(); }, kSetUpTimeoutMsec)) {
        *error = QStringLiteral("the engine never saw the service reachable");
        return false;
    }
    QGSyncEngine::install();
    QGSyncPolicyNone::syncPolicy();
    QGSyncPoliciesController::sharedSyncPoliciesController().setCurrentSyncPolicy(
        QGSyncPoliciesController::syncPolicyWithClass<QGSyncPolicyNone>());
    dataLayer.startSyncManager();
    if (!syncManager()
        || !waitUntil([] { return syncManager()->localSyncProvider()->firstDeepScanFinished(); }, kSetUpTimeoutMsec)) {
        *error = QStringLiteral("the engine did not start");
        return false;
    }
    // The first list brings the feed's links, the upload link among them.
    dataLayer.refreshDocList();
    if (!waitUntil([&] { return !dataLayer.refreshingDocList() && dataLayer.docListFeed(); }, kSetUpTimeoutMsec)) {
        *error = QStringLiteral("the engine did not get the document list");
        return false;
    }
    return true;
}

// A fresh document list taken in; answers the documents' proxies once all are listed.
QList<QGDocProxyPtr> listedDocuments(const QList<Document> &documents, QString *error)
{
    QGDataLayer &dataLayer = QGDataLayer::sharedDataLayer();
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (!waitUntil([&] { return !dataLayer.refreshingDocList(); }, kSetUpTimeoutMsec))
            break;
        dataLayer.refreshDocList();
        if (!waitUntil([&] { return !dataLayer.refreshingDocList(); }, kSetUpTimeoutMsec))
            break;
        QList<QGDocProxyPtr> proxies;
        for (const Document &document : documents) {
            if (QGDocProxyPtr proxy = dataLayer.docProxyWithResourceID(document.resourceID))
                proxies.append(proxy);
        }
        if (proxies.size() == documents.size())
            return proxies;
    }
    *error = QStringLiteral("the engine's document list never had all %1 documents").arg(documents.size());
    return {};
}

// The engine has nothing under way: no list fetched or taken in, no pass, no
// transfer. Every pass starts from there, so none is timed behind the intake
// of a list the bench itself asked for, or behind the library's scan of the
// file the pass before wrote (its change is seen 2 s later, hence the pause).
bool engineSettled()
{
    QGDataLayer &dataLayer = QGDataLayer::sharedDataLayer();
    QGSyncManager *manager = syncManager();
    auto quiet = [&] {
        return !dataLayer.refreshingDocList() && !manager->documentsSyncProvider()->refreshingFiles()
               && !manager->initializingFileTransfers() && !manager->updatingPrimarySyncProvider()
               && !manager->updatingSecondarySyncProvider() && manager->activeFileTransfers().isEmpty()
               && manager->runningFileTransfers().isEmpty() && manager->runningFileUploads().isEmpty();
    };
    if (!waitUntil(quiet, kSetUpTimeoutMsec))
        return false;
    QElapsedTimer pause;
    pause.start();
    waitUntil([&] { return pause.elapsed() > 2500; }, kSetUpTimeoutMsec);
    return waitUntil(quiet, kSetUpTimeoutMsec);
}

// When each phase of an engine transfer was first seen, for the trace.
struct EngineRun {
    QElapsedTimer timer;
    std::unique_ptr<Timeline> timeline;
    double firstByteSeconds = -1;

    void start()
    {
        timer.start();
        firstByteSeconds = -1;
        timeline = std::make_unique<Timeline>(timer);
    }
    void note(const QString &phase) { timeline->note(phase); }
    void firstByte()
    {
        if (firstByteSeconds < 0) {
            firstByteSeconds = double(timer.nsecsElapsed()) / 1e9;
            note(QStringLiteral("first byte"));
        }
    }
    double end()
    {
        note(QStringLiteral("complete"));
        return double(timer.nsecsElapsed()) / 1e9;
    }
};

double median(QList<double> values)
{
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    const qsizetype middle = values.size() / 2;
    return values.size() % 2 ? values.at(middle) : (values.at(middle - 1) + values.at(middle)) / 2;
}

// The passes of both, engine and curl, with their medians as the benchmark's counters.
struct Passes {
    QList<Pass> engine;
    QList<Pass> curl;
    qint64 peak = 0;
    qint64 peakGrowth = 0;

    void add(const Pass &enginePass, const Pass &curlPass, qint64 size)
    {
        engine.append(enginePass);
        curl.append(curlPass);
        auto firstByte = [](const Pass &pass) {
            return pass.firstByteSeconds < 0 ? QStringLiteral("   -  ") : QString::number(pass.firstByteSeconds * 1e3, 'f', 1);
        };
        std::fprintf(stderr, "  pass %lld: engine %7.1f ms (first byte %6s ms, %6.1f MB/s)  curl %7.1f ms (first byte %6s ms, %6.1f MB/s)\n",
                     static_cast<long long>(engine.size()), enginePass.seconds * 1e3, qPrintable(firstByte(enginePass)),
                     double(size) / enginePass.seconds / 1e6, curlPass.seconds * 1e3, qPrintable(firstByte(curlPass)),
                     double(size) / curlPass.seconds / 1e6);
    }

    static QList<double> seconds(const QList<Pass> &passes)
    {
        QList<double> values;
        for (const Pass &pass : passes)
            values.append(pass.seconds);
        return values;
    }
    static QList<double> firstBytes(const QList<Pass> &passes)
    {
        QList<double> values;
        for (const Pass &pass : passes) {
            if (pass.firstByteSeconds >= 0)
                values.append(pass.firstByteSeconds);
        }
        return values;
    }
    // From the first byte to the end.
    static QList<double> afterFirstByte(const QList<Pass> &passes)
    {
        QList<double> values;
        for (const Pass &pass : passes) {
            if (pass.firstByteSeconds >= 0)
                values.append(pass.seconds - pass.firstByteSeconds);
        }
        return values;
    }

    // The time column is the engine's median pass; bytes_per_second its rate.
    void report(benchmark::State &state, qint64 size) const
    {
        const double engineMedian = median(seconds(engine));
        const double curlMedian = median(seconds(curl));
        state.SetIterationTime(engineMedian);
        state.SetBytesProcessed(size);
        const auto rate = [](double bytesPerSecond) {
            return benchmark::Counter(bytesPerSecond, benchmark::Counter::kDefaults, benchmark::Counter::OneK::kIs1024);
        };
        state.counters["curl_bytes_per_second"] = rate(double(size) / curlMedian);
        // Rates are size over time: the ratio of the median rates is that of the median times.
        state.counters["engine_to_curl"] = curlMedian / engineMedian;
        state.counters["engine_to_curl_worst"] = [&] {
            double worst = 0;
            for (qsizetype i = 0; i < engine.size(); ++i) {
                const double ratio = curl.at(i).seconds / engine.at(i).seconds;
                worst = i == 0 ? ratio : std::min(worst, ratio);
            }
            return worst;
        }();
        const QList<double> engineFirst = firstBytes(engine);
        const QList<double> curlFirst = firstBytes(curl);
        if (!engineFirst.isEmpty())
            state.counters["first_byte_ms"] = median(engineFirst) * 1e3;
        if (!curlFirst.isEmpty())
            state.counters["curl_first_byte_ms"] = median(curlFirst) * 1e3;
        const double engineAfter = median(afterFirstByte(engine));
        const double curlAfter = median(afterFirstByte(curl));
        if (engineAfter > 0 && curlAfter > 0)
            state.counters["after_first_byte_to_curl"] = curlAfter / engineAfter;
        state.counters["passes"] = double(engine.size());
        state.counters["peak_rss"] = benchmark::Counter(double(peak), benchmark::Counter::kDefaults, benchmark::Counter::OneK::kIs1024);
        state.counters["peak_rss_growth"] = benchmark::Counter(double(peakGrowth), benchmark::Counter::kDefaults,
                                                               benchmark::Counter::OneK::kIs1024);
    }
};

// The engine's peak resident memory over one pass: absolute, and above what it held before.
struct ResidentWatch {
    qint64 before = 0;
    ResidentWatch()
    {
        resetPeakResident();
        before = statusBytes("VmRSS");
    }
    void fold(Passes &passes) const
    {
        const qint64 peak = statusBytes("VmHWM");
        passes.peak = std::max(passes.peak, peak);
        passes.peakGrowth = std::max(passes.peakGrowth, peak - before);
    }
};

// ------------------------------------------------------------ benchmarks

// One engine download, timed from the document being marked to keep to its
// whole file in the library.
bool engineDownload(const QGDocProxyPtr &proxy, qint64 size, Pass *pass, QString *error)
{
    EngineRun run;
    run.start();
    proxy->setSyncOption(QGDataEntryDocBaseProxy::SyncOptionAlways);
    const bool done = waitUntil(
        [&] {
            const int status = proxy->transferStatus();
            run.note(QStringLiteral("status %1").arg(status));
            if (proxy->transferProgress() > 0)
                run.firstByte();
            if (Timeline::enabled() && proxy->transferProgress() >= 1)
                run.note(QStringLiteral("every byte arrived"));
            return status == QGDataEntryDocBaseProxy::DownloadError
                   || (status == QGDataEntryDocBaseProxy::Local && QFileInfo(proxy->localPath()).size() == size);
        },
        kTransferTimeoutMsec);
    if (!done || proxy->transferStatus() != QGDataEntryDocBaseProxy::Local) {
        *error = QStringLiteral("the engine's download did not complete: %1").arg(proxy->transferError().localizedDescription());
        return false;
    }
    pass->seconds = run.end();
    pass->firstByteSeconds = run.firstByteSeconds;
    return true;
}

// Pass `i`'s two turns once the engine has settled: curl first in even
// passes, second in odd ones, the engine's memory growth folded into
// `passes`. False, with `error` said, when the engine did not settle or a
// turn failed (a turn says its own error).
bool alternatedPass(int i, Passes &passes, const std::function<bool()> &engineTurn, const std::function<bool()> &curlTurn,
                    QString *error)
{
    if (!engineSettled()) {
        *error = QStringLiteral("the engine did not settle between passes");
        return false;
    }
    if (i % 2 == 0 && !curlTurn())
        return false;
    const ResidentWatch watch;
    if (!engineTurn())
        return false;
    watch.fold(passes);
    return i % 2 == 0 || curlTurn();
}

// Engine and curl each download the document once a pass, in turns (each
// goes first in every other pass); the engine a copy of its own every pass.
void BM_Download(benchmark::State &state)
{
    QString error;
    Documents *docs = documents(state.range(0), &error);
    const QList<QGDocProxyPtr> proxies = docs ? listedDocuments(docs->copies, &error) : QList<QGDocProxyPtr>();
    if (proxies.isEmpty()) {
        state.SkipWithError(qPrintable(error));
        return;
    }
    const qint64 size = docs->file.size;
    const QString curlTarget = g_service->path(QStringLiteral("curl-download.bin"));
    for (auto _ : state) {
        Passes passes;
        for (int i = 0; i < proxies.size(); ++i) {
            Pass enginePass;
            Pass curlPass;
            auto curlTurn = [&] {
                const bool ok = curlDownload(docs->copies.at(i), curlTarget, &curlPass, &error);
                QFile::remove(curlTarget);
                return ok;
            };
            const auto engineTurn = [&] { return engineDownload(proxies.at(i), size, &enginePass, &error); };
            if (!alternatedPass(i, passes, engineTurn, curlTurn, &error)) {
                state.SkipWithError(qPrintable(error));
                return;
            }
            passes.add(enginePass, curlPass, size);
        }
        passes.report(state, size);
    }
}

// What the engine's finished call told, kept alive past a benchmark that gave up on it.
struct UploadOutcome {
    bool finished = false;
    QCError error;
    QGDocProxyPtr document;
};

// One engine upload of a file outside the library (the engine copies it in
// once uploaded), timed from the upload asked for to the engine's finished call.
bool engineUpload(const QString &source, Pass *pass, QString *error)
{
    QGSyncManager *manager = syncManager();
    auto outcome = std::make_shared<UploadOutcome>();
    QCError refusal;
    EngineRun run;
    run.start();
    const bool queued = manager->uploadFileAtPath(source, false, QUrl(), &refusal,
                                                  [outcome](const QString &, const QGDocProxyPtr &document, const QCError &failure) {
                                                      outcome->finished = true;
                                                      outcome->error = failure;
                                                      outcome->document = document;
                                                  });
    if (!queued && !outcome->finished) {
        *error = QStringLiteral("the engine did not take the upload: %1")
                     .arg(refusal.isNull() ? QStringLiteral("the sync manager answered no, without an error") : refusal.localizedDescription());
        return false;
    }
    const bool done = waitUntil(
        [&] {
            const QList<QGDocProxyPtr> running = manager->runningFileUploads();
            if (!running.isEmpty()) {
                run.note(QStringLiteral("upload running"));
                if (running.first()->transferProgress() > 0)
                    run.firstByte();
                if (running.first()->transferProgress() >= 1)
                    run.note(QStringLiteral("every byte sent"));
            }
            return outcome->finished;
        },
        kTransferTimeoutMsec);
    if (!done || !outcome->error.isNull() || !outcome->document || outcome->document->resourceID().isEmpty()) {
        *error = QStringLiteral("the engine's upload did not complete: %1")
                     .arg(done ? outcome->error.localizedDescription() : QStringLiteral("timed out"));
        return false;
    }
    pass->seconds = run.end();
    pass->firstByteSeconds = run.firstByteSeconds;
    return true;
}

// Engine and curl each upload the file as a new document once a pass, in turns.
void BM_Upload(benchmark::State &state)
{
    QString error;
    Documents *docs = documents(state.range(0), &error);
    if (!docs) {
        state.SkipWithError(qPrintable(error));
        return;
    }
    if (!QGSyncManager::shouldUseResumableUploads()) {
        state.SkipWithError("resumable uploads are off: the engine's document list has no upload link");
        return;
    }
    const qint64 size = docs->file.size;
    for (auto _ : state) {
        Passes passes;
        for (int i = 0; i < passCount(); ++i) {
            // A file of its own every pass, copied outside the timing.
            const QString source = g_service->path(QStringLiteral("Engine upload %1 pass %2.bin").arg(size).arg(i));
            QFile::remove(source);
            if (!QFile::copy(docs->file.path, source)) {
                state.SkipWithError("cannot copy the document for the engine's upload");
                return;
            }
            Pass enginePass;
            Pass curlPass;
            auto curlTurn = [&] {
                QString id;
                QString url;
                return curlUpload(docs->file, QStringLiteral("Curl upload %1 pass %2.bin").arg(size).arg(i), &id, &url, &error,
                                  &curlPass.seconds);
            };
            const auto engineTurn = [&] { return engineUpload(source, &enginePass, &error); };
            if (!alternatedPass(i, passes, engineTurn, curlTurn, &error)) {
                state.SkipWithError(qPrintable(error));
                return;
            }
            QFile::remove(source);
            passes.add(enginePass, curlPass, size);
        }
        passes.report(state, size);
    }
}

} // namespace

BENCHMARK(BM_Download)->Apply(documentSizes)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Upload)->Apply(documentSizes)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
int main(int argc, char **argv)
{
    return runBenchmarksInPrivateHome(argc, argv, [] {
        QString error;
        if (!startService(&error) || !startEngine(&error)) {
            std::fprintf(stderr, "bench_document_transfer: %s\n", qPrintable(error));
            stopService();
            std::exit(1);
        }
        // Before the application object goes: the engine, then the service and its files.
        qAddPostRoutine([] {
            QGDataLayer::sharedDataLayer().stopSyncManager();
            stopService();
        });
    });
}
