// Pairing the files of two sides: the sync manager's intake of both sides'
// reports, against a bare hash join of the two sides' paths (build on one
// side, probe with the other) that, like the manager, makes one small heap
// record per pair. At 10,000, 100,000 and 1,000,000 files a side the join and
// the intake are timed by turns in one loop, so both run warm and in the same
// state of the allocator; the counters give the cost per file of each and
// how they compare:
//   base_ns_N, bulk_ns_N, single_ns_N  nanoseconds per file a side for the
//                                      join, the intake of each side's files
//                                      as one batch, and file by file;
//   bulk_vs_base_N, single_vs_base_N   intake over join at that size;
//   base_1M_vs_10k, bulk_1M_vs_10k,    cost per file at 1,000,000 over the
//   single_1M_vs_10k                   cost per file at 10,000.
// Each figure is the best of the iterations. What a pair record and the
// table cost to free is not timed, in the join as in the intake.
#include "PrivateHomeMain.h"
#include "sync/QCPathUtils.h"
#include "sync/QCSyncFile.h"
#include "sync/QCSyncManager.h"
#include "sync/QCSyncManagerDelegateProtocol.h"
#include "sync/QCSyncProvider.h"

#include <QCoreApplication>
#include <QHash>

#include <benchmark/benchmark.h>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <algorithm>
#include <array>
#include <chrono>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr std::array<int, 3> kSizes = {10000, 100000, 1000000};
constexpr int kPassesFiles = 100000;

class AcceptAll : public QCSyncManagerDelegateProtocol {
public:
    qint32 newFile(const QCSyncFilePtr &, QCSyncProvider *) override { return 1; }
    qint32 deletedFile(const QCSyncFilePtr &, QCSyncProvider *) override { return 1; }
    qint32 fileChanged(const QCSyncFilePtr &, QCSyncProvider *) override { return 1; }
    qint32 filePairConflict(const QCSyncFilePairPtr &) override { return 0; }
    qint32 filePairSync(const QCSyncFilePairPtr &) override { return 1; }
};

// One side holding `count` records, a hundred to a folder, as a scan leaves it.
QCSyncProviderPtr makeSide(int count)
{
    QCSyncProviderPtr side(new QCSyncProvider);
    QList<QCSyncFilePtr> records;
    records.reserve(count);
    for (int i = 0; i < count; ++i) {
        const QString folder = QStringLiteral("/folder%1").arg(i / 100, 5, 10, QLatin1Char('0'));
        const QString name = QStringLiteral("document %1.txt").arg(i, 7, 10, QLatin1Char('0'));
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
    explicit Sides(int count)
        : files(count)
        , primary(makeSide(count))
        , secondary(makeSide(count))
        , primaryFiles(primary->files())
        , secondaryFiles(secondary->files())
    {
        for (const QCSyncFilePtr &file : std::as_const(primaryFiles))
            primaryPaths.append(file->path());
        for (const QCSyncFilePtr &file : std::as_const(secondaryFiles))
            secondaryPaths.append(file->path());
    }

    void markAllNew()
    {
        for (const QList<QCSyncFilePtr> *list : {&primaryFiles, &secondaryFiles}) {
            for (const QCSyncFilePtr &file : *list)
                file->setFileChange(QCSyncFileProtocol::FileChangeAdded);
        }
    }

    int files;
    QCSyncProviderPtr primary;
    QCSyncProviderPtr secondary;
    QList<QCSyncFilePtr> primaryFiles;
    QList<QCSyncFilePtr> secondaryFiles;
    QStringList primaryPaths;
    QStringList secondaryPaths;
};

Sides &sides(int count)
{
    static std::map<int, std::unique_ptr<Sides>> made;
    std::unique_ptr<Sides> &entry = made[count];
    if (!entry)
        entry = std::make_unique<Sides>(count);
    return *entry;
}

using Clock = std::chrono::steady_clock;

// After a teardown the allocator holds a great many freed small blocks that
// the next allocation of another size would sort out first; that work is
// done here, untimed, so that no measurement pays for the one before it.
void settleAllocator()
{
    for (size_t size = 2048; size <= 64 * 1024; size *= 2)
        ::operator delete(::operator new(size));
}

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// What the join makes for each pair: a record of the two sides' places.
struct JoinedPair {
    qsizetype primary;
    qsizetype secondary;
};

// The bare join: a table of the primary's paths, probed with the secondary's;
// one heap record per pair, freed after the timing.
double timeJoin(Sides &s)
{
    settleAllocator();
    const Clock::time_point start = Clock::now();
    auto table = std::make_unique<QHash<QString, qsizetype>>();
    auto pairs = std::make_unique<std::vector<JoinedPair *>>();
    table->reserve(s.files);
    pairs->reserve(static_cast<size_t>(s.files));
    for (qsizetype i = 0; i < s.primaryPaths.size(); ++i)
        table->insert(s.primaryPaths[i], i);
    for (qsizetype i = 0; i < s.secondaryPaths.size(); ++i) {
        const auto match = table->constFind(s.secondaryPaths[i]);
        if (match != table->cend())
            pairs->push_back(new JoinedPair{*match, i});
    }
    benchmark::DoNotOptimize(pairs->data());
    const double seconds = secondsSince(start);

    if (pairs->size() != static_cast<size_t>(s.files))
        qFatal("The join made %zu pairs of %d files", pairs->size(), s.files);
    for (JoinedPair *pair : *pairs)
        delete pair;
    return seconds;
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

void reportBothSides(QCSyncManager &manager, Sides &s, bool asBatches)
{
    if (asBatches) {
        manager.syncProviderFiles(s.primary.data(), QCSyncFileProtocol::FileChangeAdded, s.primaryFiles);
        manager.syncProviderFiles(s.secondary.data(), QCSyncFileProtocol::FileChangeAdded, s.secondaryFiles);
        return;
    }
    for (const QCSyncFilePtr &file : std::as_const(s.primaryFiles))
        manager.syncProvider(s.primary.data(), QCSyncFileProtocol::FileChangeAdded, file);
    for (const QCSyncFilePtr &file : std::as_const(s.secondaryFiles))
        manager.syncProvider(s.secondary.data(), QCSyncFileProtocol::FileChangeAdded, file);
}

// Both sides report every file as new and the manager pairs them.
double timeIntake(Sides &s, bool asBatches)
{
    AcceptAll policy;
    auto manager = freshManager(s, &policy);
    settleAllocator();
    const Clock::time_point start = Clock::now();
    reportBothSides(*manager, s, asBatches);
    const double seconds = secondsSince(start);

    if (manager->filePairsCount() != s.files)
        qFatal("The manager made %lld pairs of %d files", static_cast<long long>(manager->filePairsCount()), s.files);
    manager.reset();
    return seconds;
}

std::string sizeName(int count)
{
    return count >= 1000000 ? std::to_string(count / 1000000) + "M" : std::to_string(count / 1000) + "k";
}

void BM_PairingAgainstJoin(benchmark::State &state)
{
    struct Best {
        double join = std::numeric_limits<double>::max();
        double bulk = std::numeric_limits<double>::max();
        double single = std::numeric_limits<double>::max();
    };
    std::array<Best, kSizes.size()> best;
    for (auto _ : state) {
        double total = 0;
        for (size_t i = 0; i < kSizes.size(); ++i) {
            Sides &s = sides(kSizes[i]);
            // Each of the three once untimed at this size first, so that all
            // start warm and none follows the teardown of another size.
            timeJoin(s);
            timeIntake(s, true);
            timeIntake(s, false);
            const double join = timeJoin(s);
            const double bulk = timeIntake(s, true);
            const double single = timeIntake(s, false);
            best[i].join = std::min(best[i].join, join);
            best[i].bulk = std::min(best[i].bulk, bulk);
            best[i].single = std::min(best[i].single, single);
            total += join + bulk + single;
        }
        state.SetIterationTime(total);
    }
    const auto perFile = [](double seconds, int count) { return seconds * 1e9 / count; };
    for (size_t i = 0; i < kSizes.size(); ++i) {
        const std::string size = sizeName(kSizes[i]);
        state.counters["base_ns_" + size] = perFile(best[i].join, kSizes[i]);
        state.counters["bulk_ns_" + size] = perFile(best[i].bulk, kSizes[i]);
        state.counters["single_ns_" + size] = perFile(best[i].single, kSizes[i]);
        state.counters["bulk_vs_base_" + size] = best[i].bulk / best[i].join;
        state.counters["single_vs_base_" + size] = best[i].single / best[i].join;
    }
    const size_t last = kSizes.size() - 1;
    const auto growth = [&](double Best::*field) {
        return perFile(best[last].*field, kSizes[last]) / perFile(best[0].*field, kSizes[0]);
    };
    state.counters["base_1M_vs_10k"] = growth(&Best::join);
    state.counters["bulk_1M_vs_10k"] = growth(&Best::bulk);
    state.counters["single_1M_vs_10k"] = growth(&Best::single);
}

// Both sides report every file of 100,000 as new, the manager pairs them,
// and the chain of passes over all the pairs follows (back to back here;
// the manager spaces them 0.2 s apart).
void BM_ManagerPairingAndPasses(benchmark::State &state)
{
    Sides &s = sides(kPassesFiles);
    AcceptAll policy;
    for (auto _ : state) {
        state.PauseTiming();
        auto manager = freshManager(s, &policy);
        state.ResumeTiming();

        reportBothSides(*manager, s, true);
        NotificationCenter::defaultCenter().post(QCSyncProviderFileDiscoveryFinishedNotification, s.primary.data(),
                                                 {{QStringLiteral("folders"), QStringList{QStringLiteral("/")}},
                                                  {QStringLiteral("isShallowScan"), false}});
        while (manager->initializingFileTransfers())
            QCoreApplication::processEvents(QEventLoop::AllEvents);

        state.PauseTiming();
        state.counters["pairs"] = static_cast<double>(manager->filePairsCount());
        state.counters["queued"] = static_cast<double>(manager->activeFileTransfers().size());
        manager.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kPassesFiles);
}

} // namespace

BENCHMARK(BM_PairingAgainstJoin)->UseManualTime()->Iterations(4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ManagerPairingAndPasses)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
#ifdef __GLIBC__
    // Memory freed after one measurement stays with the process for the
    // next: no measurement pays for pages the one before gave back.
    mallopt(M_TRIM_THRESHOLD, std::numeric_limits<int>::max());
    mallopt(M_MMAP_MAX, 0);
#endif
    QCoreApplication app(argc, argv);
    return runBenchmarks(argc, argv);
}
