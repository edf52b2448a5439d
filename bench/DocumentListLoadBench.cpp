// Loading a saved 100,000-entry document list (".documentlist") into the data
// layer, against the bare work of reading the same file: a libplist parse of
// it, then the fastest bare XML reader (BareXMLReaders.h) over every page it
// holds, one pass each. Baseline and load take turns in one loop, which of
// the two goes first alternating, so that both see the same machine.
//
// Counters (medians over the repetitions): "load_s", "baseline_s" (libplist
// plus the fastest reader, named in the label), "plist_s", "reader_s" and
// "ratio" = load_s / baseline_s (the goal is 1.2 or less).
// "worst_block_ms" is the longest the main event loop went without turning
// in ANY repetition (the goal: none over 50 ms), measured by a precise 1 ms
// heartbeat timer that records the gap between its turns; "median_block_ms"
// is the median over repetitions of each one's longest gap, and
// "blocks_over_50ms" counts the gaps over 50 ms in all repetitions.
#include "BareXMLReaders.h"
#include "BenchFigures.h"
#include "DocumentListXML.h"
#include "PrivateHomeMain.h"

#include "datalayer/QGDataLayer.h"
#include "foundation/QCLogger.h"
#include "platform/NotificationCenter.h"
#include "platform/PropertyList.h"
#include "platform/SingletonRegistry.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>

#include <benchmark/benchmark.h>
#include <plist/plist.h>

#include <unistd.h>

#include <algorithm>
#include <map>
#include <string>

namespace {

constexpr int kEntries = 100000;
constexpr int kPageSize = 100;

void prepareDataLayer()
{
    SingletonRegistry::resetAll();
    NotificationCenter::resetDefaultCenter();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QGDataLayer::setAccountNameSource([] { return QStringLiteral("alice@cordwyn.test"); });
    QGDataLayer::setNetworkCommunicationAllowedSource([] { return false; });
    QGDataLayer::setDocumentsCountLimit(0);
    QGDataLayer::setTrashedDocumentsCountLimit(0);
    // The logger lives as long as the application; made here, its settings
    // are not read from disk in the middle of a measured load.
    QCLogger::sharedLogger();
}

// The saved list, written once as the data layer writes it: pages of feed XML in a property-list array.
const QString &listPath()
{
    static const QString path = [] {
        prepareDataLayer();
        const QString target = QGDataLayer::sharedDataLayer().persistentDocListPath();
        QVariantList pages;
        for (int first = 0; first < kEntries; first += kPageSize) {
            QByteArray xml = DocumentListXML::feedStart(QString());
            for (int i = first; i < first + kPageSize; ++i)
                xml += DocumentListXML::entryXML(i);
            pages.append(xml + DocumentListXML::feedEnd());
        }
        QDir().mkpath(QFileInfo(target).absolutePath());
        PropertyList::writeFile(target, pages);
        // An empty store beside it, so no load imports per-document files.
        QGDataLayer::sharedDataLayer().persistentPropertiesStore().makeEmpty();
        QGDataLayer::sharedDataLayer().savePersistentProperties(QGDataLayer::sharedDataLayer().persistentPropertiesPath());
        return target;
    }();
    return path;
}

struct BaselineResult {
    double plistSeconds = 0;
    // Each bare reader's time over all pages, in the order of BareXMLReaders::all().
    std::array<double, 3> readerSeconds{};
    std::array<qint64, 3> elements{};
    size_t fastest = 0;
    double seconds() const { return plistSeconds + readerSeconds[fastest]; }
};

// The bare work: read the file, parse it with libplist, and run each bare
// reader over every page (taking turns page by page); the baseline is the
// plist part plus the fastest reader's.
BaselineResult baseline()
{
    BaselineResult result;
    QElapsedTimer timer;
    timer.start();
    QFile file(listPath());
    if (!file.open(QIODevice::ReadOnly))
        return result;
    const QByteArray bytes = file.readAll();
    plist_t root = nullptr;
    plist_from_memory(bytes.constData(), static_cast<uint32_t>(bytes.size()), &root);
    const uint32_t count = root ? plist_array_get_size(root) : 0;
    std::vector<QByteArray> pages;
    pages.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        uint64_t length = 0;
        const char *data = plist_get_data_ptr(plist_array_get_item(root, i), &length);
        pages.push_back(QByteArray::fromRawData(data, static_cast<qsizetype>(length)));
    }
    result.plistSeconds = timer.nsecsElapsed() / 1e9;
    result.readerSeconds = BareXMLReaders::timeEach(pages, &result.elements);
    result.fastest = BareXMLReaders::fastest(result.readerSeconds);
    pages.clear();
    plist_free(root);
    return result;
}

struct LoadResult {
    double seconds = 0;
    double longestBlockMs = 0;
    int blocksOver50ms = 0;
    qsizetype proxies = 0;
};

// Loads the list in a running event loop, recording how long the loop was
// kept from turning.
LoadResult load()
{
    prepareDataLayer();
    QGDataLayer &dataLayer = QGDataLayer::sharedDataLayer();
    QEventLoop loop;
    BenchFigures::LoopGaps gaps([&] {
        if (!dataLayer.loadingPersistentDocumentList())
            loop.quit();
    });
    dataLayer.loadDocList(listPath());
    gaps.start();
    loop.exec();
    LoadResult result;
    result.seconds = gaps.elapsedNs() / 1e9;
    result.longestBlockMs = gaps.longestNs() / 1e6;
    result.blocksOver50ms = gaps.over();
    result.proxies = dataLayer.docProxiesDictionary().size();
    dataLayer.stopPeristentPropertiesPeriodicallySaveTimer();
    return result;
}

void BM_DataLayerLoad_SavedList100000(benchmark::State &state)
{
    std::vector<double> loads, baselines, plists, readers, blocks;
    std::array<std::vector<double>, 3> eachReader;
    std::map<std::string, int> fastestNames;
    double worstBlockMs = 0;
    int blocksOver50 = 0;
    bool baselineFirst = true;
    for (auto _ : state) {
        BaselineResult bare;
        LoadResult loaded;
        if (baselineFirst) {
            bare = baseline();
            loaded = load();
        } else {
            loaded = load();
            bare = baseline();
        }
        baselineFirst = !baselineFirst;
        if (loaded.proxies != kEntries) {
            state.SkipWithError("not every saved document was loaded");
            break;
        }
        if (bare.elements[0] <= 0 || bare.elements[0] != bare.elements[1] || bare.elements[0] != bare.elements[2]) {
            state.SkipWithError("the bare readers disagree about the pages");
            break;
        }
        state.SetIterationTime(loaded.seconds);
        loads.push_back(loaded.seconds);
        baselines.push_back(bare.seconds());
        plists.push_back(bare.plistSeconds);
        readers.push_back(bare.readerSeconds[bare.fastest]);
        for (size_t r = 0; r < 3; ++r)
            eachReader[r].push_back(bare.readerSeconds[r]);
        ++fastestNames[BareXMLReaders::all()[bare.fastest].name];
        blocks.push_back(loaded.longestBlockMs);
        worstBlockMs = std::max(worstBlockMs, loaded.longestBlockMs);
        blocksOver50 += loaded.blocksOver50ms;
    }
    if (loads.empty())
        return;
    using BareXMLReaders::median;
    state.counters["load_s"] = median(loads);
    state.counters["baseline_s"] = median(baselines);
    state.counters["plist_s"] = median(plists);
    state.counters["reader_s"] = median(readers);
    state.counters["ratio"] = median(loads) / median(baselines);
    state.counters["worst_block_ms"] = worstBlockMs;
    state.counters["median_block_ms"] = median(blocks);
    state.counters["blocks_over_50ms"] = blocksOver50;
    state.SetLabel(BareXMLReaders::fastestLabel(fastestNames, eachReader));
    prepareDataLayer();
}

// Writing the list of 100,000 documents as quitting does, against writing
// the same number of bytes to a file in one piece (the bare cost of the disk).
// Counters (medians): "save_s", "bare_write_s", "file_mb".
void BM_DataLayerSave_SavedList100000(benchmark::State &state)
{
    const LoadResult loaded = load();
    if (loaded.proxies != kEntries) {
        state.SkipWithError("not every saved document was loaded");
        return;
    }
    QGDataLayer &dataLayer = QGDataLayer::sharedDataLayer();
    const QString target = QFileInfo(listPath()).absolutePath() + QStringLiteral("/saved-again.documentlist");
    const QString bare = QFileInfo(listPath()).absolutePath() + QStringLiteral("/bare.bin");
    std::vector<double> saves, writes;
    qint64 size = 0;
    bool bareFirst = false;
    for (auto _ : state) {
        auto save = [&] {
            QElapsedTimer timer;
            timer.start();
            if (!dataLayer.saveDocList(target))
                state.SkipWithError("the list was not saved");
            saves.push_back(timer.nsecsElapsed() / 1e9);
            size = QFileInfo(target).size();
        };
        auto write = [&] {
            const QByteArray bytes(std::max<qint64>(size, 1), 'x');
            QElapsedTimer timer;
            timer.start();
            QFile file(bare);
            if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
                file.write(bytes);
                file.flush();
                fsync(file.handle());
            }
            writes.push_back(timer.nsecsElapsed() / 1e9);
        };
        if (bareFirst) {
            write();
            save();
        } else {
            save();
            write();
        }
        bareFirst = !bareFirst;
        state.SetIterationTime(saves.back());
    }
    using BareXMLReaders::median;
    state.counters["save_s"] = median(saves);
    state.counters["bare_write_s"] = median(writes);
    state.counters["file_mb"] = size / 1e6;
    QFile::remove(target);
    QFile::remove(bare);
    prepareDataLayer();
}

} // namespace

BENCHMARK(BM_DataLayerSave_SavedList100000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_DataLayerLoad_SavedList100000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

int main(int argc, char **argv)
{
    return runBenchmarksInPrivateHome(argc, argv, [] { listPath(); });
}
