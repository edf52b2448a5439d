// Saving a persistent-properties store of 100,000 documents (about 25 MB of
// property list), three ways taking turns in one loop:
//  - "sync": the whole save on the calling thread, as the periodic save did;
//  - "background": the part left on the calling thread (the snapshot and the
//    thread's start), then the whole save until the write is over;
//  - "unchanged": a save when nothing changed since the last one.
// Counters are medians: sync_s, background_main_ms, background_total_s,
// unchanged_main_ms, file_mb, and load_s, the time to read the file back.
#include "PrivateHomeMain.h"

#include "datalayer/QGPersistentPropertiesStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

namespace {

constexpr int kDocuments = 100000;

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The keys a document's dictionary holds in a large library: its last ETag,
// the revision and dates of its last sync, its sync option and format.
void fill(QGPersistentPropertiesStore &store)
{
    store.makeEmpty();
    store.reserve(kDocuments);
    for (int i = 0; i < kDocuments; ++i) {
        store.setDictionary(QStringLiteral("document:k%1abcdefghijklmnopqrstuv").arg(i),
                            {{QStringLiteral("lastETag"), QStringLiteral("\"E%1-Aw9QRnk5eCt7ImA9WhRUGUo\"").arg(i)},
                             {QStringLiteral("lastSyncedRevision"), qint64(1000 + i)},
                             {QStringLiteral("lastSyncedDate"), QDateTime::fromMSecsSinceEpoch(1'700'000'000'000LL + i * 1000LL, Qt::UTC)},
                             {QStringLiteral("lastSyncedMD5"), QStringLiteral("d41d8cd98f00b204e9800998ecf8%1").arg(i, 4, 16, QLatin1Char('0'))},
                             {QStringLiteral("preferredFormat"), QStringLiteral("odt")},
                             {QStringLiteral("syncOption"), i % 3},
                             {QStringLiteral("isRootFolderProxy"), i % 7 == 0}});
    }
}

void BM_PersistentPropertiesSave100000(benchmark::State &state)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("library/.cordwyn"));
    QGPersistentPropertiesStore store;
    fill(store);
    std::vector<double> sync, backgroundMain, backgroundTotal, unchangedMain;
    int round = 0;
    for (auto _ : state) {
        // A change before each changing save, as a document's sync makes.
        auto touch = [&] {
            store.dictionaryForResourceID(QStringLiteral("document:k7abcdefghijklmnopqrstuv"), false)
                ->setValue(QStringLiteral("lastSyncedRevision"), qint64(++round));
        };
        auto runSync = [&] {
            touch();
            QElapsedTimer timer;
            timer.start();
            if (!store.saveToFile(path))
                state.SkipWithError("the save failed");
            sync.push_back(timer.nsecsElapsed() / 1e9);
        };
        auto runBackground = [&] {
            touch();
            QElapsedTimer timer;
            timer.start();
            bool ok = false;
            QEventLoop loop;
            const auto connection = QObject::connect(&store, &QGPersistentPropertiesStore::saveFinished, &loop,
                                                     [&](const QString &, bool saved, const QString &) {
                                                         ok = saved;
                                                         loop.quit();
                                                     });
            if (!store.saveInBackground(path))
                state.SkipWithError("no save was started");
            backgroundMain.push_back(timer.nsecsElapsed() / 1e6);
            loop.exec();
            backgroundTotal.push_back(timer.nsecsElapsed() / 1e9);
            QObject::disconnect(connection);
            if (!ok)
                state.SkipWithError("the background save failed");
        };
        if (round % 2 == 0) {
            runSync();
            runBackground();
        } else {
            runBackground();
            runSync();
        }
        QElapsedTimer timer;
        timer.start();
        if (store.saveInBackground(path))
            state.SkipWithError("a save was made with nothing changed");
        unchangedMain.push_back(timer.nsecsElapsed() / 1e6);
        state.SetIterationTime(sync.back());
    }
    state.counters["sync_s"] = median(sync);
    state.counters["background_main_ms"] = median(backgroundMain);
    state.counters["background_total_s"] = median(backgroundTotal);
    state.counters["unchanged_main_ms"] = median(unchangedMain);
    state.counters["file_mb"] = QFileInfo(path).size() / 1e6;
    // Reading the file back, as a start does.
    std::vector<double> loads;
    for (int i = 0; i < 3; ++i) {
        QGPersistentPropertiesStore loaded;
        QElapsedTimer timer;
        timer.start();
        loaded.loadFromFile(path);
        loads.push_back(timer.nsecsElapsed() / 1e9);
        if (loaded.resourceIDs().size() != kDocuments)
            state.SkipWithError("the store did not load whole");
    }
    state.counters["load_s"] = median(loads);
}

} // namespace

BENCHMARK(BM_PersistentPropertiesSave100000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

int main(int argc, char **argv)
{
    return runBenchmarksInPrivateHome(argc, argv, [] {});
}
