// One sync pass over 100,000 documents already in step: the library folder
// scanned, the documents taken in, each pair decided (the policy asked,
// dates compared), with nothing left to transfer. The baseline is the least
// such a pass can do, in bare Qt: each document's relative path built from
// its identifier, title and format with plain string code, a hash table of
// those paths, and a walk of the library folder that reads every file's date
// and finds it in the table. Its inputs (identifiers, titles, formats) are
// read from the documents once, before any timing. The baseline and the pass
// are timed by turns in one loop, CORDWYN_BENCH_REPETITIONS times (3 unless
// set), and the counters are medians: base_ms, pass_ms and pass_vs_base.
// Memory per document (proxies with their entries, records, pairs) is
// reported beside them.
#include "BenchFigures.h"
#include "PrivateHomeMain.h"

#include "dataapi/GDataEntryStandardDoc.h"
#include "datalayer/QGDataLayer.h"
#include "sync/QCFileAttributes.h"
#include "syncengine/QGLocalSyncProvider.h"
#include "syncengine/QGSyncEngine.h"
#include "syncengine/QGSyncManager.h"
#include "syncengine/QGSyncPoliciesController.h"
#include "syncengine/QGSyncPolicyAll.h"
#include "syncengine/QGSyncProvider.h"

#include "platform/DelayedPerform.h"
#include "platform/NotificationCenter.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QHash>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

namespace {

constexpr int kDocuments = 100000;
qint64 g_residentBeforeDocuments = 0;
qint64 g_residentWithDocuments = 0;

using BenchFigures::residentBytes;

void spinUntil(const std::function<bool()> &done)
{
    while (!done())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// The account's documents as proxies, each with its file in the library,
// both in step since an earlier run.
void prepareLibrary()
{
    QGDataLayer::setAccountNameSource([] { return QStringLiteral("bench@cordwyn.test"); });
    QGDataLayer::setNetworkCommunicationAllowedSource([] { return false; });
    QGSyncEngine::install();
    QGSyncPoliciesController &policies = QGSyncPoliciesController::sharedSyncPoliciesController();
    policies.setCurrentSyncPolicy(QGSyncPoliciesController::syncPolicyWithClass<QGSyncPolicyAll>());

    QGDataLayer &dataLayer = QGDataLayer::sharedDataLayer();
    const QString root = dataLayer.syncRootPath();
    const QDateTime serverDate(QDate(2026, 5, 1), QTime(12, 0), Qt::UTC);
    const QDateTime localDate = QDateTime::currentDateTimeUtc().addSecs(-3600);
    g_residentBeforeDocuments = residentBytes();
    for (int i = 0; i < kDocuments; ++i) {
        const QString id = QStringLiteral("document:bench%1").arg(i, 6, 10, QLatin1Char('0'));
        auto entry = GDataEntryStandardDoc::documentEntry();
        entry->setResourceID(id);
        entry->setTitleWithString(QStringLiteral("Quarterly report %1").arg(i));
        entry->setUpdatedDate(serverDate);
        QGDocProxyPtr proxy = QGDataEntryDocBaseProxy::create();
        proxy->setResourceID(id);
        proxy->switchRepresentedObject(entry);
        dataLayer.addDocProxy(proxy);
        proxy->setSyncedUpdatedDate(serverDate);
        proxy->setInitialModificationDate(localDate);
        const QString path = root + proxy->path();
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        if (file.open(QIODevice::WriteOnly)) {
            file.write("%PDF-1.4\n");
            file.setFileTime(localDate, QFileDevice::FileModificationTime);
        }
    }
    g_residentWithDocuments = residentBytes();
}

// What the baseline starts from: each document's identifier, title and
// format, as plain strings.
struct BareDocument {
    QString resourceID;
    QString title;
    QString format;
};

std::vector<BareDocument> bareDocuments()
{
    std::vector<BareDocument> documents;
    for (const QGDocProxyPtr &proxy : QGDataLayer::sharedDataLayer().docProxiesArray()) {
        const QString path = proxy->path();
        documents.push_back({proxy->resourceID(), proxy->representedObject()->title(), path.mid(path.lastIndexOf(QLatin1Char('.')) + 1)});
    }
    return documents;
}

// "/", the identifier, "/", the title with ":" and "/" escaped, then "." and
// the format unless the title already ends in it.
QString barePath(const BareDocument &document)
{
    QString name = document.title;
    name.replace(QLatin1Char(':'), QLatin1String("%3A")).replace(QLatin1Char('/'), QLatin1String("%2F"));
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot < 0 || name.mid(dot + 1).toLower() != document.format)
        name += QLatin1Char('.') + document.format;
    return QLatin1Char('/') + document.resourceID + QLatin1Char('/') + name;
}

// The bare walk and join; the number of documents it found.
qsizetype bareWalkAndJoin(const std::vector<BareDocument> &documents, const QString &root)
{
    QHash<QString, qsizetype> byPath;
    byPath.reserve(static_cast<qsizetype>(documents.size()));
    for (size_t i = 0; i < documents.size(); ++i)
        byPath.insert(barePath(documents[i]), static_cast<qsizetype>(i));
    qsizetype matched = 0;
    QDirIterator it(root, QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next().mid(root.size());
        const QFileInfo info = it.fileInfo();
        benchmark::DoNotOptimize(info.lastModified());
        matched += byPath.contains(path);
    }
    return matched;
}

double msSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> samples)
{
    std::sort(samples.begin(), samples.end());
    const size_t n = samples.size();
    return n == 0 ? 0 : n % 2 ? samples[n / 2] : (samples[n / 2 - 1] + samples[n / 2]) / 2;
}

// The engine over the library, started once and brought in step.
struct Engine {
    QSharedPointer<QGLocalSyncProvider> library = QSharedPointer<QGLocalSyncProvider>::create();
    QSharedPointer<QGSyncProvider> documents = QSharedPointer<QGSyncProvider>::create();
    std::unique_ptr<QGSyncManager> manager;

    Engine()
    {
        library->setScanSleepTimeInterval(0);
        documents->setRefreshBatchInterval(0);
        manager = std::make_unique<QGSyncManager>(library, documents);
        manager->setPassInterval(0);
    }
    bool settled() const
    {
        return library->firstDeepScanFinished() && !manager->updatingPrimarySyncProvider() && !documents->refreshingFiles()
               && !manager->initializingFileTransfers() && manager->filePairsCount() == kDocuments;
    }
    // Both sides discovered, paired and decided.
    void pass()
    {
        documents->refreshFilesWithDocuments({});
        spinUntil([&] { return settled(); });
    }
};

// The steady state: both sides hold their files and every pair exists; a
// pass scans the library again, takes every document in again, and decides
// every pair. Timed by turns with the bare walk and join.
void BM_SyncPassInStep(benchmark::State &state)
{
    const int repetitions = BenchFigures::environmentNumber("CORDWYN_BENCH_REPETITIONS", 3);
    const std::vector<BareDocument> documents = bareDocuments();
    const QString root = QGDataLayer::sharedDataLayer().syncRootPath();
    Engine engine;
    engine.manager->start();
    spinUntil([&] { return engine.library->firstDeepScanFinished(); });
    engine.pass();
    // Read before the baseline runs, so that what it leaves with the
    // allocator is not counted as the engine's.
    const qint64 resident = residentBytes();
    std::vector<double> base;
    std::vector<double> pass;
    for (auto _ : state) {
        double total = 0;
        for (int repetition = 0; repetition < repetitions; ++repetition) {
            auto start = std::chrono::steady_clock::now();
            const qsizetype matched = bareWalkAndJoin(documents, root);
            base.push_back(msSince(start));
            if (matched != kDocuments)
                state.SkipWithError("the walk did not find every document");

            start = std::chrono::steady_clock::now();
            engine.library->startFilesDiscovery();
            spinUntil([&] { return !engine.manager->updatingPrimarySyncProvider(); });
            engine.pass();
            pass.push_back(msSince(start));
            if (!engine.manager->activeFileTransfers().isEmpty())
                state.SkipWithError("documents in step were queued for transfer");
            total += base.back() + pass.back();
        }
        state.SetIterationTime(total / 1000);
    }
    state.counters["base_ms"] = median(base);
    state.counters["pass_ms"] = median(pass);
    state.counters["pass_vs_base"] = median(pass) / median(base);
    state.counters["documents"] = kDocuments;
    // The documents themselves (proxies, entries, persistent properties), and what the engine adds to each.
    state.counters["document_bytes"] = double(g_residentWithDocuments - g_residentBeforeDocuments) / kDocuments;
    state.counters["engine_bytes_per_document"] = double(resident - g_residentWithDocuments) / kDocuments;
    engine.manager->stop();
}

// The first pass after the engine starts: the library's first scan (with its
// folder watches), every document taken in and paired for the first time.
void BM_FirstPassAfterStart(benchmark::State &state)
{
    for (auto _ : state) {
        Engine engine;
        engine.manager->start();
        spinUntil([&] { return engine.library->firstDeepScanFinished(); });
        engine.pass();
        state.PauseTiming();
        engine.manager->stop();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kDocuments);
}

// The pass over every document's sync status that follows a page of the
// list, as the engine runs it (in slices of its own time), against the same
// pass in one go (slices with no bound), by turns. A precise timer due every
// millisecond records the longest the event loop went without turning, from
// the page's notice to the pass's end, and the time from when the pass was
// due to its end. Counters (medians): sliced_worst_ms, sliced_total_ms,
// whole_worst_ms, whole_total_ms.
void BM_StatusPassSlices(benchmark::State &state)
{
    Engine engine;
    engine.manager->start();
    spinUntil([&] { return engine.library->firstDeepScanFinished(); });
    engine.pass();
    struct Run {
        double worstMs = 0;
        double totalMs = 0;
    };
    auto run = [&](int sliceMilliseconds) {
        engine.manager->setStatusPassSliceMilliseconds(sliceMilliseconds);
        BenchFigures::LoopGaps gaps;
        gaps.start();
        const qint64 posted = gaps.elapsedNs();
        NotificationCenter::defaultCenter().post(QGDataLayerFetchDocumentsFeedIncrementedNotification, &QGDataLayer::sharedDataLayer());
        spinUntil([&] { return DelayedPerform::pending(engine.manager.get()) == 0 && !engine.manager->statusPassRunning(); });
        // One more turn, so the gap of the last slice is seen.
        const qint64 ended = gaps.elapsedNs();
        spinUntil([&] { return gaps.lastTurnNs() >= ended; });
        // The pass is due a second after the notice (give or take the coarse timer's 5%).
        return Run{gaps.longestNs() / 1e6, (ended - posted) / 1e6 - 1000};
    };
    std::vector<double> slicedWorst, slicedTotal, wholeWorst, wholeTotal;
    bool slicedFirst = true;
    for (auto _ : state) {
        for (int turn = 0; turn < 2; ++turn) {
            const bool sliced = (turn == 0) == slicedFirst;
            const Run result = run(sliced ? 20 : std::numeric_limits<int>::max());
            (sliced ? slicedWorst : wholeWorst).push_back(result.worstMs);
            (sliced ? slicedTotal : wholeTotal).push_back(result.totalMs);
        }
        slicedFirst = !slicedFirst;
        state.SetIterationTime(slicedTotal.back() / 1000);
    }
    state.counters["sliced_worst_ms"] = median(slicedWorst);
    state.counters["sliced_total_ms"] = median(slicedTotal);
    state.counters["whole_worst_ms"] = median(wholeWorst);
    state.counters["whole_total_ms"] = median(wholeTotal);
    engine.manager->stop();
}

} // namespace

BENCHMARK(BM_StatusPassSlices)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SyncPassInStep)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstPassAfterStart)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    return runBenchmarksInPrivateHome(argc, argv, prepareLibrary);
}
