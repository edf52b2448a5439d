// One large file document moved between the account and the library, both
// ways, through the sync engine and through curl against the same service
// process in the same run. The service is the cordwyn-docs-service program on
// loopback with its own data directory, so the bench process holds only the
// engine (or nothing, while curl runs) and its peak resident memory is the
// engine's.
//
// Download: curl fetches the document's content address into a file; the
// engine, running and in step with the account, is told to keep the document
// and is timed until the library holds the whole file. Upload: curl makes the
// resumable upload the engine makes (a session, then PUTs of 10,000,000 bytes
// with Content-Range) from chunk files cut beforehand; the engine uploads the
// file with resumable uploads on and is timed until its finished call.
//
// The document is 200 MB (CORDWYN_BENCH_DOCUMENT_MB sets another size) and a
// quarter of that, so one sees whether the engine's peak memory grows with the
// document. Only the transfers are timed, never the set-up.
//
// Each engine benchmark reports, beside its bytes_per_second, curl's figure
// for the same bytes and direction, the ratio engine/curl over the whole
// transfer (engine_to_curl) and over the transfer proper, once the engine's
// queues let it start (transfer_to_curl), and the bench process's peak
// resident memory during the transfer (peak_rss) and its growth over what was
// resident before (peak_rss_growth). CORDWYN_BENCH_TRACE=1 prints when each
// phase of an engine transfer was first seen.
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

#include <csignal>
#include <functional>
#include <map>
#include <memory>
#include <sys/prctl.h>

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
    // The service goes with the bench, however the bench ends.
    service.process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    service.process.start(QStringLiteral(CORDWYN_DOCS_SERVICE_EXECUTABLE),
                          {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--data"), service.path(QStringLiteral("data"))});
    static const QRegularExpression listening(QStringLiteral("listening on (http://127\\.0\\.0\\.1:\\d+) \\(account ([^)]+)\\)"));
    QByteArray output;
    while (service.base.isEmpty() && service.process.waitForReadyRead(kSetUpTimeoutMsec)) {
        output += service.process.readAllStandardOutput();
        const auto match = listening.match(QString::fromUtf8(output));
        if (match.hasMatch()) {
            service.base = match.captured(1);
            service.email = match.captured(2);
        }
    }
    if (service.base.isEmpty()) {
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
std::map<qint64, Document> g_documents;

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
bool curlUpload(const Document &document, const QString &slug, QString *resourceID, QString *contentURL, QString *error)
{
    const QString headers = g_service->path(QStringLiteral("session-headers.txt"));
    QByteArray output;
    QStringList create = authorizedCurl();
    create << QStringLiteral("-f") << QStringLiteral("-D") << headers << QStringLiteral("-o") << QStringLiteral("/dev/null")
           << QStringLiteral("--data-binary") << QString() << QStringLiteral("-H")
           << QStringLiteral("X-Upload-Content-Type: application/octet-stream") << QStringLiteral("-H")
           << QStringLiteral("X-Upload-Content-Length: %1").arg(document.size) << QStringLiteral("-H") << QStringLiteral("Slug: ") + slug
           << g_service->base + QStringLiteral("/feeds/upload/create-session/default/private/full?convert=false");
    if (!runCurl(create, &output, error))
        return false;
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
               << QStringLiteral("-w") << QStringLiteral("\n%{http_code}\n") << QStringLiteral("-T") << chunk << location;
        offset += length;
    }
    if (!runCurl(chunks, &output, error))
        return false;
    // Every chunk but the last is acknowledged with 308, the last makes the document (201).
    static const QRegularExpression statusLine(QStringLiteral("^(\\d{3})$"), QRegularExpression::MultilineOption);
    static const QRegularExpression rid(QStringLiteral("<gd:resourceId>([^<]+)</gd:resourceId>"));
    static const QRegularExpression src(QStringLiteral("<content [^>]*src=\"([^\"]+)\""));
    const QString answer = QString::fromUtf8(output);
    QStringList statuses;
    for (auto it = statusLine.globalMatch(answer); it.hasNext();)
        statuses.append(it.next().captured(1));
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
    return true;
}

bool curlDownload(const Document &document, const QString &target, QString *error)
{
    QByteArray output;
    QStringList download = authorizedCurl();
    download << QStringLiteral("-f") << QStringLiteral("-o") << target << document.contentURL;
    if (!runCurl(download, &output, error))
        return false;
    if (QFileInfo(target).size() != document.size) {
        *error = QStringLiteral("curl downloaded %1 bytes of %2").arg(QFileInfo(target).size()).arg(document.size);
        return false;
    }
    return true;
}

// The document of the size, made and uploaded on first use.
Document *document(qint64 size, QString *error)
{
    if (auto it = g_documents.find(size); it != g_documents.end())
        return &it->second;
    Document made;
    made.size = size;
    made.path = g_service->path(QStringLiteral("document-%1.bin").arg(size));
    if (!writeRandomFile(made.path, size, error) || !cutChunks(made, error)
        || !curlUpload(made, QStringLiteral("Document %1.bin").arg(size), &made.resourceID, &made.contentURL, error))
        return nullptr;
    return &g_documents.emplace(size, made).first->second;
}

// Throughputs of curl in bytes per second, by direction and size, for the engine's ratios.
QMap<QPair<bool, qint64>, double> g_curlRates;

double measureCurl(bool upload, const Document &document, QString *error)
{
    QElapsedTimer timer;
    timer.start();
    if (upload) {
        QString id;
        QString url;
        if (!curlUpload(document, QStringLiteral("Curl upload %1.bin").arg(document.size), &id, &url, error))
            return 0;
    } else {
        const QString target = g_service->path(QStringLiteral("curl-download.bin"));
        const bool ok = curlDownload(document, target, error);
        QFile::remove(target);
        if (!ok)
            return 0;
    }
    const double rate = double(document.size) / (double(timer.nsecsElapsed()) / 1e9);
    g_curlRates.insert({upload, document.size}, rate);
    return rate;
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

// A fresh document list taken in; answers the document's proxy once listed.
QGDocProxyPtr listedDocument(const QString &resourceID, QString *error)
{
    QGDataLayer &dataLayer = QGDataLayer::sharedDataLayer();
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (!waitUntil([&] { return !dataLayer.refreshingDocList(); }, kSetUpTimeoutMsec))
            break;
        dataLayer.refreshDocList();
        if (!waitUntil([&] { return !dataLayer.refreshingDocList(); }, kSetUpTimeoutMsec))
            break;
        if (QGDocProxyPtr proxy = dataLayer.docProxyWithResourceID(resourceID))
            return proxy;
    }
    *error = QStringLiteral("the engine's document list never had %1").arg(resourceID);
    return {};
}

// One engine transfer being timed: the whole of it, from the request to the
// end, and the transfer proper, from when the engine started moving bytes
// (past its queues and batching delays).
struct EngineRun {
    QElapsedTimer timer;
    qint64 movingAt = -1;
    qint64 nanoseconds = 0;
    qint64 movingNanoseconds = 0;
    std::unique_ptr<Timeline> timeline;

    void start()
    {
        timer.start();
        movingAt = -1;
        timeline = std::make_unique<Timeline>(timer);
    }
    void note(const QString &phase) { timeline->note(phase); }
    void moving()
    {
        if (movingAt < 0)
            movingAt = timer.nsecsElapsed();
    }
    void end()
    {
        const qint64 elapsed = timer.nsecsElapsed();
        note(QStringLiteral("complete"));
        nanoseconds += elapsed;
        movingNanoseconds += elapsed - qMax<qint64>(0, movingAt);
    }
};

// The engine's counters: its throughput beside curl's, whole and for the
// transfer proper, and its peak resident memory during the transfer
// (absolute, and above what it held before).
void reportEngine(benchmark::State &state, bool upload, qint64 size, const EngineRun &run, qint64 residentBefore)
{
    const qint64 peak = statusBytes("VmHWM");
    const double bytes = double(size) * double(state.iterations());
    const double engineRate = bytes / (double(run.nanoseconds) / 1e9);
    const double movingRate = run.movingNanoseconds > 0 ? bytes / (double(run.movingNanoseconds) / 1e9) : 0;
    const double curlRate = g_curlRates.value({upload, size});
    state.SetBytesProcessed(state.iterations() * size);
    // In the units of bytes_per_second (binary prefixes).
    state.counters["curl_bytes_per_second"] = benchmark::Counter(curlRate, benchmark::Counter::kDefaults, benchmark::Counter::OneK::kIs1024);
    state.counters["engine_to_curl"] = curlRate > 0 ? engineRate / curlRate : 0;
    state.counters["transfer_to_curl"] = curlRate > 0 ? movingRate / curlRate : 0;
    state.counters["peak_rss"] = benchmark::Counter(double(peak), benchmark::Counter::kDefaults, benchmark::Counter::OneK::kIs1024);
    state.counters["peak_rss_growth"] = benchmark::Counter(double(peak - residentBefore), benchmark::Counter::kDefaults,
                                                           benchmark::Counter::OneK::kIs1024);
}

// The document of the benchmark's size with curl's figure for the direction
// (measured now when its own benchmark did not run).
const Document *preparedDocument(benchmark::State &state, bool upload)
{
    QString error;
    const Document *doc = document(state.range(0), &error);
    if (!doc || (!g_curlRates.contains({upload, doc->size}) && measureCurl(upload, *doc, &error) == 0)) {
        state.SkipWithError(qPrintable(error));
        return nullptr;
    }
    return doc;
}

// ------------------------------------------------------------ benchmarks

// curl moving the document one way, each iteration.
void runCurl(benchmark::State &state, bool upload)
{
    QString error;
    const Document *doc = document(state.range(0), &error);
    if (!doc) {
        state.SkipWithError(qPrintable(error));
        return;
    }
    for (auto _ : state) {
        if (measureCurl(upload, *doc, &error) == 0) {
            state.SkipWithError(qPrintable(error));
            return;
        }
    }
    state.SetBytesProcessed(state.iterations() * doc->size);
}

void BM_CurlDownload(benchmark::State &state)
{
    runCurl(state, false);
}

// Timed from the document being marked to keep to its whole file in the library.
void BM_EngineDownload(benchmark::State &state)
{
    const Document *doc = preparedDocument(state, false);
    if (!doc)
        return;
    QString error;
    const QGDocProxyPtr proxy = listedDocument(doc->resourceID, &error);
    if (!proxy) {
        state.SkipWithError(qPrintable(error));
        return;
    }
    resetPeakResident();
    const qint64 residentBefore = statusBytes("VmRSS");
    EngineRun run;
    for (auto _ : state) {
        run.start();
        proxy->setSyncOption(QGDataEntryDocBaseProxy::SyncOptionAlways);
        const bool done = waitUntil(
            [&] {
                const int status = proxy->transferStatus();
                run.note(QStringLiteral("status %1").arg(status));
                if (status == QGDataEntryDocBaseProxy::Downloading)
                    run.moving();
                if (Timeline::enabled() && proxy->transferProgress() > 0)
                    run.note(QStringLiteral("bytes arriving"));
                return status == QGDataEntryDocBaseProxy::DownloadError
                       || (status == QGDataEntryDocBaseProxy::Local && QFileInfo(proxy->localPath()).size() == doc->size);
            },
            kTransferTimeoutMsec);
        if (!done || proxy->transferStatus() != QGDataEntryDocBaseProxy::Local) {
            state.SkipWithError(qPrintable(QStringLiteral("the engine's download did not complete: %1")
                                               .arg(proxy->transferError().localizedDescription())));
            return;
        }
        run.end();
    }
    reportEngine(state, false, doc->size, run, residentBefore);
}

void BM_CurlUpload(benchmark::State &state)
{
    runCurl(state, true);
}

// What the engine's finished call told, kept alive past a benchmark that gave up on it.
struct UploadOutcome {
    bool finished = false;
    QCError error;
    QGDocProxyPtr document;
};

// Timed from the upload asked for to the engine's finished call (the file
// copied into the library by then).
void BM_EngineUpload(benchmark::State &state)
{
    const Document *doc = preparedDocument(state, true);
    if (!doc)
        return;
    QGSyncManager *manager = syncManager();
    if (!QGSyncManager::shouldUseResumableUploads()) {
        state.SkipWithError("resumable uploads are off: the engine's document list has no upload link");
        return;
    }
    // A copy outside the library: the engine copies it in once uploaded.
    const QString source = g_service->path(QStringLiteral("Engine upload %1.bin").arg(doc->size));
    QFile::remove(source);
    if (!QFile::copy(doc->path, source)) {
        state.SkipWithError("cannot copy the document for the engine's upload");
        return;
    }
    resetPeakResident();
    const qint64 residentBefore = statusBytes("VmRSS");
    EngineRun run;
    for (auto _ : state) {
        auto outcome = std::make_shared<UploadOutcome>();
        QCError refusal;
        run.start();
        const bool queued = manager->uploadFileAtPath(source, false, QUrl(), &refusal,
                                                      [outcome](const QString &, const QGDocProxyPtr &document, const QCError &error) {
                                                          outcome->finished = true;
                                                          outcome->error = error;
                                                          outcome->document = document;
                                                      });
        if (!queued && !outcome->finished) {
            const QString why = refusal.isNull() ? QStringLiteral("the sync manager answered no, without an error")
                                                 : refusal.localizedDescription();
            state.SkipWithError(qPrintable(QStringLiteral("the engine did not take the upload: %1").arg(why)));
            return;
        }
        const bool done = waitUntil(
            [&] {
                const QList<QGDocProxyPtr> running = manager->runningFileUploads();
                if (!running.isEmpty()) {
                    run.moving();
                    run.note(QStringLiteral("upload running"));
                    const double progress = Timeline::enabled() ? running.first()->transferProgress() : 0;
                    if (progress > 0)
                        run.note(QStringLiteral("bytes leaving"));
                    if (progress >= 1)
                        run.note(QStringLiteral("every byte sent"));
                }
                return outcome->finished;
            },
            kTransferTimeoutMsec);
        if (!done || !outcome->error.isNull() || !outcome->document || outcome->document->resourceID().isEmpty()) {
            state.SkipWithError(qPrintable(QStringLiteral("the engine's upload did not complete: %1")
                                               .arg(done ? outcome->error.localizedDescription() : QStringLiteral("timed out"))));
            return;
        }
        run.end();
    }
    reportEngine(state, true, doc->size, run, residentBefore);
    QFile::remove(source);
}

} // namespace

BENCHMARK(BM_CurlDownload)->Apply(documentSizes)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EngineDownload)->Apply(documentSizes)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CurlUpload)->Apply(documentSizes)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EngineUpload)->Apply(documentSizes)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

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
