// One sync pass over 100,000 documents already in step: the library folder
// scanned, the documents taken in, each pair decided (the policy asked,
// dates compared), with nothing left to transfer. The baseline
// is the least such a pass can do: a bare walk of the library folder and a
// hash join of what it finds with the documents' paths. Memory per document
// (proxies with their entries, records, pairs) is reported beside it.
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

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QHash>

#include <benchmark/benchmark.h>

#include <functional>
#include <memory>

namespace {

constexpr int kDocuments = 100000;
qint64 g_residentBeforeDocuments = 0;
qint64 g_residentWithDocuments = 0;

qint64 residentBytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
    }
    return 0;
}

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

void BM_BareWalkAndHashJoin(benchmark::State &state)
{
    QGDataLayer &dataLayer = QGDataLayer::sharedDataLayer();
    const QString root = dataLayer.syncRootPath();
    for (auto _ : state) {
        QHash<QString, QGDataEntryDocBaseProxy *> byPath;
        byPath.reserve(kDocuments);
        for (const QGDocProxyPtr &proxy : dataLayer.docProxiesArray())
            byPath.insert(proxy->path(), proxy.get());
        qsizetype matched = 0;
        QDirIterator it(root, QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next().mid(root.size());
            const QFileInfo info = it.fileInfo();
            benchmark::DoNotOptimize(info.lastModified());
            matched += byPath.contains(path);
        }
        if (matched != kDocuments)
            state.SkipWithError("the walk did not find every document");
    }
    state.SetItemsProcessed(state.iterations() * kDocuments);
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
// every pair.
void BM_SyncPassInStep(benchmark::State &state)
{
    Engine engine;
    engine.manager->start();
    spinUntil([&] { return engine.library->firstDeepScanFinished(); });
    engine.pass();
    for (auto _ : state) {
        engine.library->startFilesDiscovery();
        spinUntil([&] { return !engine.manager->updatingPrimarySyncProvider(); });
        engine.pass();
        if (!engine.manager->activeFileTransfers().isEmpty())
            state.SkipWithError("documents in step were queued for transfer");
    }
    state.SetItemsProcessed(state.iterations() * kDocuments);
    // The documents themselves (proxies, entries, persistent properties), and what the engine adds to each.
    const qint64 resident = residentBytes();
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

} // namespace

BENCHMARK(BM_BareWalkAndHashJoin)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SyncPassInStep)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstPassAfterStart)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    return runBenchmarksInPrivateHome(argc, argv, prepareLibrary);
}
