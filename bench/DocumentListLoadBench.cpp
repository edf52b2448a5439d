// Loading a saved 100,000-entry document list (".documentlist") into the data
// layer, against, in the same run, a bare libplist parse of the same file plus
// a bare QXmlStreamReader pass over the feed pages it holds.
//
// Counters: "ratio_vs_bare" is the load's time over the bare passes' (the goal
// is 1.5 or less); "longest_block_ms" is the longest time the main event loop
// went without turning while the list loaded (the goal is under 50 ms).
#include "DocumentListXML.h"
#include "PrivateHomeMain.h"

#include "datalayer/QGDataLayer.h"
#include "platform/NotificationCenter.h"
#include "platform/PropertyList.h"
#include "platform/SingletonRegistry.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTimer>
#include <QXmlStreamReader>

#include <benchmark/benchmark.h>
#include <plist/plist.h>

#include <algorithm>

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

// The bare work: read the file, parse it with libplist, and run a reader over every page.
double bareSeconds()
{
    QElapsedTimer timer;
    timer.start();
    QFile file(listPath());
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray bytes = file.readAll();
    plist_t root = nullptr;
    plist_from_memory(bytes.constData(), static_cast<uint32_t>(bytes.size()), &root);
    const uint32_t count = root ? plist_array_get_size(root) : 0;
    for (uint32_t i = 0; i < count; ++i) {
        plist_t item = plist_array_get_item(root, i);
        uint64_t length = 0;
        const char *data = plist_get_data_ptr(item, &length);
        QXmlStreamReader reader(QByteArray::fromRawData(data, static_cast<qsizetype>(length)));
        while (!reader.atEnd())
            reader.readNext();
        benchmark::DoNotOptimize(reader.hasError());
    }
    plist_free(root);
    return timer.nsecsElapsed() / 1e9;
}

struct LoadResult {
    double seconds = 0;
    double longestBlockMs = 0;
    qsizetype proxies = 0;
};

// Loads the list in a running event loop; a timer due every millisecond
// measures the longest stretch the loop was kept from turning.
LoadResult load()
{
    prepareDataLayer();
    QGDataLayer &dataLayer = QGDataLayer::sharedDataLayer();
    QEventLoop loop;
    QElapsedTimer clock;
    qint64 lastTurn = 0;
    qint64 longest = 0;
    QTimer ticker;
    ticker.setInterval(1);
    ticker.setTimerType(Qt::PreciseTimer);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        longest = std::max(longest, now - lastTurn);
        lastTurn = now;
        if (!dataLayer.loadingPersistentDocumentList())
            loop.quit();
    });
    clock.start();
    dataLayer.loadDocList(listPath());
    lastTurn = clock.nsecsElapsed();
    ticker.start();
    loop.exec();
    LoadResult result;
    result.seconds = clock.nsecsElapsed() / 1e9;
    result.longestBlockMs = longest / 1e6;
    result.proxies = dataLayer.docProxiesDictionary().size();
    dataLayer.stopPeristentPropertiesPeriodicallySaveTimer();
    return result;
}

void BM_BareParse_SavedList100000(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(bareSeconds());
}

void BM_DataLayerLoad_SavedList100000(benchmark::State &state)
{
    // The baseline of the same run, for the ratio.
    const double bare = std::min(bareSeconds(), bareSeconds());
    double loadSeconds = 0;
    double longestBlockMs = 0;
    for (auto _ : state) {
        const LoadResult result = load();
        loadSeconds += result.seconds;
        longestBlockMs = std::max(longestBlockMs, result.longestBlockMs);
        if (result.proxies != kEntries) {
            state.SkipWithError("not every saved document was loaded");
            break;
        }
    }
    state.counters["ratio_vs_bare"] = (loadSeconds / static_cast<double>(state.iterations())) / bare;
    state.counters["longest_block_ms"] = longestBlockMs;
    prepareDataLayer();
}

} // namespace

BENCHMARK(BM_BareParse_SavedList100000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_DataLayerLoad_SavedList100000)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char **argv)
{
    return runBenchmarksInPrivateHome(argc, argv, [] { listPath(); });
}
