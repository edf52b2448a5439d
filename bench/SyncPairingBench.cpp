// Pairing the files of two sides: the sync manager's intake of both sides'
// reports, against the plain hash join of the two sides' relative paths.
// The join keys an open-addressing table, made at its full size up front, on
// the primary's paths as the records hold them, probes it with each of the
// secondary's, and writes each match as a pair of indexes into a vector sized
// for every pair: nothing is allocated per pair. At 10,000, 100,000 and
// 1,000,000 files a side the join, the intake of each side as one batch and
// the intake file by file are timed by turns in one loop, their order turning
// from one repetition to the next, so all three run warm and in the same
// state of the allocator. CORDWYN_BENCH_REPETITIONS sets how many turns
// (7 unless set). The counters are medians over the repetitions:
//   base_ns_N, bulk_ns_N, single_ns_N  nanoseconds per file a side for the
//                                      join, the batched intake and the
//                                      intake file by file;
//   bulk_vs_base_N, single_vs_base_N   median of the intake over median of
//                                      the join at that size;
//   base_1M_vs_10k, bulk_1M_vs_10k,    median cost per file at 1,000,000 over
//   single_1M_vs_10k                   the median cost per file at 10,000.
// What the pair records and the tables cost to free is not timed, in the
// join as in the intake.
#include "BenchFigures.h"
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

// What the join makes for each pair: the two sides' places in their lists.
struct JoinedPair {
    qsizetype primary;
    qsizetype secondary;
};

// A slot of the join's table: a path's hash and its place in the primary's
// list plus one (0: an empty slot).
struct JoinSlot {
    size_t hash;
    qsizetype place;
};

// The plain join: an open-addressing table of the primary's paths, at most
// half full and never grown, probed with the secondary's; the pairs go into a
// vector sized for all of them. Its two blocks are made inside the timing,
// as the manager makes room for its tables inside it.
double timeJoin(Sides &s)
{
    settleAllocator();
    const Clock::time_point start = Clock::now();
    size_t slotCount = 8;
    while (slotCount < 2 * static_cast<size_t>(s.files))
        slotCount *= 2;
    const size_t mask = slotCount - 1;
    std::vector<JoinSlot> table(slotCount, JoinSlot{0, 0});
    std::vector<JoinedPair> pairs;
    pairs.reserve(static_cast<size_t>(s.files));
    const size_t seed = QHashSeed::globalSeed();
    const QString *primary = s.primaryPaths.constData();
    for (qsizetype i = 0; i < s.primaryPaths.size(); ++i) {
        const size_t hash = qHash(primary[i], seed);
        size_t at = hash & mask;
        while (table[at].place != 0)
            at = (at + 1) & mask;
        table[at] = JoinSlot{hash, i + 1};
    }
    const QString *secondary = s.secondaryPaths.constData();
    for (qsizetype i = 0; i < s.secondaryPaths.size(); ++i) {
        const size_t hash = qHash(secondary[i], seed);
        for (size_t at = hash & mask; table[at].place != 0; at = (at + 1) & mask) {
            const JoinSlot &slot = table[at];
            if (slot.hash == hash && primary[slot.place - 1] == secondary[i]) {
                pairs.push_back(JoinedPair{slot.place - 1, i});
                break;
            }
        }
    }
    benchmark::DoNotOptimize(pairs.data());
    const double seconds = secondsSince(start);

    if (pairs.size() != static_cast<size_t>(s.files))
        qFatal("The join made %zu pairs of %d files", pairs.size(), s.files);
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

double median(std::vector<double> samples)
{
    std::sort(samples.begin(), samples.end());
    const size_t n = samples.size();
    if (n == 0)
        return 0;
    return n % 2 ? samples[n / 2] : (samples[n / 2 - 1] + samples[n / 2]) / 2;
}

void BM_PairingAgainstJoin(benchmark::State &state)
{
    enum Kind { Join, Bulk, Single, Kinds };
    const int repetitions = BenchFigures::environmentNumber("CORDWYN_BENCH_REPETITIONS", 7);
    const auto timeKind = [](Sides &s, int kind) {
        return kind == Join ? timeJoin(s) : timeIntake(s, kind == Bulk);
    };
    // Seconds per repetition, by size and kind.
    std::array<std::array<std::vector<double>, Kinds>, kSizes.size()> samples;
    for (auto _ : state) {
        double total = 0;
        for (size_t i = 0; i < kSizes.size(); ++i) {
            Sides &s = sides(kSizes[i]);
            // Each of the three once untimed at this size first, so that all
            // start warm and none follows the teardown of another size.
            for (int kind = 0; kind < Kinds; ++kind)
                timeKind(s, kind);
            for (int repetition = 0; repetition < repetitions; ++repetition) {
                for (int turn = 0; turn < Kinds; ++turn) {
                    const int kind = (repetition + turn) % Kinds;
                    const double seconds = timeKind(s, kind);
                    samples[i][static_cast<size_t>(kind)].push_back(seconds);
                    total += seconds;
                }
            }
        }
        state.SetIterationTime(total);
    }
    std::array<std::array<double, Kinds>, kSizes.size()> perFile{};
    for (size_t i = 0; i < kSizes.size(); ++i) {
        for (size_t kind = 0; kind < Kinds; ++kind)
            perFile[i][kind] = median(samples[i][kind]) * 1e9 / kSizes[i];
        const std::string size = sizeName(kSizes[i]);
        state.counters["base_ns_" + size] = perFile[i][Join];
        state.counters["bulk_ns_" + size] = perFile[i][Bulk];
        state.counters["single_ns_" + size] = perFile[i][Single];
        state.counters["bulk_vs_base_" + size] = perFile[i][Bulk] / perFile[i][Join];
        state.counters["single_vs_base_" + size] = perFile[i][Single] / perFile[i][Join];
    }
    const size_t last = kSizes.size() - 1;
    state.counters["base_1M_vs_10k"] = perFile[last][Join] / perFile[0][Join];
    state.counters["bulk_1M_vs_10k"] = perFile[last][Bulk] / perFile[0][Bulk];
    state.counters["single_1M_vs_10k"] = perFile[last][Single] / perFile[0][Single];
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

BENCHMARK(BM_PairingAgainstJoin)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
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
