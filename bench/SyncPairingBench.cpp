// Pairing 100,000 files on each side: the sync manager's intake of both sides'
// reports and its passes over the pairs, against a bare hash join of the two
// sides' path tables (build on one side, probe with the other).
#include "PrivateHomeMain.h"
#include "sync/QCPathUtils.h"
#include "sync/QCSyncFile.h"
#include "sync/QCSyncManager.h"
#include "sync/QCSyncManagerDelegateProtocol.h"
#include "sync/QCSyncProvider.h"

#include <QCoreApplication>
#include <QHash>

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

constexpr int kFiles = 100000;

class AcceptAll : public QCSyncManagerDelegateProtocol {
public:
    qint32 newFile(const QCSyncFilePtr &, QCSyncProvider *) override { return 1; }
    qint32 deletedFile(const QCSyncFilePtr &, QCSyncProvider *) override { return 1; }
    qint32 fileChanged(const QCSyncFilePtr &, QCSyncProvider *) override { return 1; }
    qint32 filePairConflict(const QCSyncFilePairPtr &) override { return 0; }
    qint32 filePairSync(const QCSyncFilePairPtr &) override { return 1; }
};

// One side holding kFiles records in 1,000 folders, as a scan leaves it.
QCSyncProviderPtr makeSide()
{
    QCSyncProviderPtr side(new QCSyncProvider);
    QList<QCSyncFilePtr> records;
    records.reserve(kFiles);
    for (int i = 0; i < kFiles; ++i) {
        const QString folder = QStringLiteral("/folder%1").arg(i / 100, 4, 10, QLatin1Char('0'));
        const QString name = QStringLiteral("document %1.txt").arg(i, 6, 10, QLatin1Char('0'));
        QCSyncFilePtr file = QCSyncFile::file();
        file->setProvider(side.data());
        file->setIdentifier(name);
        file->setParentPath(folder);
        file->setPath(QCPathUtils::stringByAppendingPathComponent(folder, name));
        file->setFileSize(1000 + i);
        records.append(file);
    }
    side->addFiles(records);
    return side;
}

struct Sides {
    QCSyncProviderPtr primary = makeSide();
    QCSyncProviderPtr secondary = makeSide();
    QList<QCSyncFilePtr> primaryFiles = primary->files();
    QList<QCSyncFilePtr> secondaryFiles = secondary->files();

    void markAllNew()
    {
        for (const QList<QCSyncFilePtr> *list : {&primaryFiles, &secondaryFiles}) {
            for (const QCSyncFilePtr &file : *list)
                file->setFileChange(QCSyncFileProtocol::FileChangeAdded);
        }
    }
};

Sides &sides()
{
    static Sides s;
    return s;
}

// The two sides' path tables as plain lists, and a join of them by hash:
// build on the primary's paths, probe with the secondary's.
void BM_BareHashJoin(benchmark::State &state)
{
    Sides &s = sides();
    QStringList primaryPaths;
    QStringList secondaryPaths;
    for (const QCSyncFilePtr &file : std::as_const(s.primaryFiles))
        primaryPaths.append(file->path());
    for (const QCSyncFilePtr &file : std::as_const(s.secondaryFiles))
        secondaryPaths.append(file->path());
    for (auto _ : state) {
        auto table = std::make_unique<QHash<QString, qsizetype>>();
        auto pairs = std::make_unique<std::vector<std::pair<qsizetype, qsizetype>>>();
        table->reserve(kFiles);
        pairs->reserve(kFiles);
        for (qsizetype i = 0; i < primaryPaths.size(); ++i)
            table->insert(primaryPaths[i], i);
        for (qsizetype i = 0; i < secondaryPaths.size(); ++i) {
            const auto match = table->constFind(secondaryPaths[i]);
            if (match != table->cend())
                pairs->emplace_back(*match, i);
        }
        benchmark::DoNotOptimize(pairs->data());

        state.PauseTiming();
        state.counters["pairs"] = static_cast<double>(pairs->size());
        table.reset();
        pairs.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kFiles);
}

void reportBothSides(QCSyncManager &manager, Sides &s)
{
    for (const QCSyncFilePtr &file : std::as_const(s.primaryFiles))
        manager.syncProvider(s.primary.data(), QCSyncFileProtocol::FileChangeAdded, file);
    for (const QCSyncFilePtr &file : std::as_const(s.secondaryFiles))
        manager.syncProvider(s.secondary.data(), QCSyncFileProtocol::FileChangeAdded, file);
}

// A fresh manager over the two sides, with every record marked new again.
std::unique_ptr<QCSyncManager> freshManager(Sides &s, QCSyncManagerDelegateProtocol *policy)
{
    s.markAllNew();
    auto manager = std::make_unique<QCSyncManager>(s.primary, s.secondary);
    manager->setDelegate(policy);
    manager->setPassInterval(0);
    return manager;
}

// Both sides report every file as new and the manager pairs them; with
// `passes`, the chain of passes over all 100,000 pairs follows (back to back
// here; the manager spaces them 0.2 s apart).
void runPairing(benchmark::State &state, bool passes)
{
    Sides &s = sides();
    AcceptAll policy;
    for (auto _ : state) {
        state.PauseTiming();
        auto manager = freshManager(s, &policy);
        state.ResumeTiming();

        reportBothSides(*manager, s);
        if (passes) {
            NotificationCenter::defaultCenter().post(QCSyncProviderFileDiscoveryFinishedNotification, s.primary.data(),
                                                     {{QStringLiteral("folders"), QStringList{QStringLiteral("/")}},
                                                      {QStringLiteral("isShallowScan"), false}});
            while (manager->initializingFileTransfers())
                QCoreApplication::processEvents(QEventLoop::AllEvents);
        }

        state.PauseTiming();
        state.counters["pairs"] = static_cast<double>(manager->filePairsCount());
        state.counters["queued"] = static_cast<double>(manager->activeFileTransfers().size());
        manager.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kFiles);
}

void BM_ManagerPairing(benchmark::State &state)
{
    runPairing(state, false);
}

void BM_ManagerPairingAndPasses(benchmark::State &state)
{
    runPairing(state, true);
}

} // namespace

BENCHMARK(BM_BareHashJoin)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ManagerPairing)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ManagerPairingAndPasses)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    return runBenchmarks(argc, argv);
}
