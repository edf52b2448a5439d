// Taking in a 100,000-entry document list: the data layer's refresh over pages
// served by an in-process feed source (each page read into entries, a proxy
// made per entry, its persistent dictionary, the caches, the notices) against
// a bare QXmlStreamReader pass over the same bytes, in one run.
//
// Counters: "rate_vs_raw" is the intake's rate over the bare pass's (the goal
// is 0.5 or more); "bytes_per_proxy" is the heap the intake holds per document
// beyond the entries themselves (read from the same pages and kept alike; the
// goal is under 2048).
#include "DocumentListXML.h"
#include "PrivateHomeMain.h"

#include "dataapi/GDataFeedDocList.h"
#include "datalayer/QGDataLayer.h"
#include "datalayer/QGRequestService.h"
#include "platform/NotificationCenter.h"
#include "platform/SingletonRegistry.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QUrlQuery>
#include <QXmlStreamReader>

#include <benchmark/benchmark.h>

#include <malloc.h>

namespace {

constexpr int kEntries = 100000;
constexpr int kPageSize = 100;
constexpr int kPages = kEntries / kPageSize;

QString pageAddress(int page)
{
    return QStringLiteral("http://127.0.0.1:41234/feeds/default/private/full?showfolders=true&page=%1").arg(page);
}

// The document list as pages of feed XML, the next link of each leading to the next page.
const QList<QByteArray> &pages()
{
    static const QList<QByteArray> all = [] {
        QList<QByteArray> out;
        for (int page = 0; page < kPages; ++page) {
            QByteArray xml = DocumentListXML::feedStart(page + 1 < kPages ? pageAddress(page + 1) : QString());
            for (int i = page * kPageSize; i < (page + 1) * kPageSize; ++i)
                xml += DocumentListXML::entryXML(i);
            out.append(xml + DocumentListXML::feedEnd());
        }
        return out;
    }();
    return all;
}

qint64 totalBytes()
{
    qint64 total = 0;
    for (const QByteArray &page : pages())
        total += page.size();
    return total;
}

const QByteArray &emptyPage()
{
    static const QByteArray page = DocumentListXML::feedStart(QString()) + DocumentListXML::feedEnd();
    return page;
}

// Serves the pages from memory: each answer is read into entries on the next
// turn of the loop, as a network answer would arrive.
class InProcessFeedSource : public QGRequestService {
public:
    QGRequestTicketPtr fetchFeedWithURL(const QUrl &url, FeedCallback callback) override
    {
        const QUrlQuery query(url);
        const QByteArray *xml = &emptyPage();
        if (query.hasQueryItem(QStringLiteral("page")))
            xml = &pages().at(query.queryItemValue(QStringLiteral("page")).toInt());
        else if (!url.path().contains(QStringLiteral("/-/")))
            xml = &pages().at(0);
        QTimer::singleShot(0, [xml, callback = std::move(callback)] {
            auto feed = GDataFeedDocList::feed();
            QCError error;
            feed->readXMLData(*xml, &error);
            callback(feed, error);
        });
        return std::make_shared<Ticket>();
    }
    QGRequestTicketPtr fetchFeedWithBatchFeed(const QList<GDataEntryDocBasePtr> &, const QString &, const QUrl &, BatchCallback callback) override
    {
        QTimer::singleShot(0, [callback = std::move(callback)] { callback({}, QCError()); });
        return std::make_shared<Ticket>();
    }
    QGRequestTicketPtr fetchEntryWithURL(const QUrl &, EntryCallback) override { return nullptr; }
    QGRequestTicketPtr fetchEntryByUpdatingEntry(const GDataEntryPtr &, const QUrl &, EntryCallback) override { return nullptr; }
    QGRequestTicketPtr fetchEntryByInsertingEntry(const GDataEntryPtr &, const QUrl &, EntryCallback) override { return nullptr; }
    QGRequestTicketPtr deleteEntry(const GDataEntryPtr &, EntryCallback) override { return nullptr; }
    QGRequestTicketPtr deleteResourceURL(const QUrl &, const QString &, EntryCallback) override { return nullptr; }
    QUrl documentListBatchURL() const override { return QUrl(QStringLiteral("http://127.0.0.1:41234/feeds/default/private/full/batch")); }

private:
    struct Ticket : QGRequestTicket {
        void cancelTicket() override {}
    };
};

size_t heapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

// A fresh data layer signed in to the account, fed by the in-process source.
void prepareDataLayer()
{
    SingletonRegistry::resetAll();
    NotificationCenter::resetDefaultCenter();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QGDataLayer::setAccountNameSource([] { return QStringLiteral("alice@cordwyn.test"); });
    QGDataLayer::setNetworkCommunicationAllowedSource([] { return true; });
    QGDataLayer::setDocumentsCountLimit(0);
    QGDataLayer::setTrashedDocumentsCountLimit(0);
    QGDataLayer::sharedDataLayer().setRequestService(std::make_shared<InProcessFeedSource>());
}

// Runs one refresh to its end; false when it failed.
bool intake()
{
    QGDataLayer &dataLayer = QGDataLayer::sharedDataLayer();
    bool finished = false;
    bool failed = false;
    QObject observer;
    NotificationCenter::defaultCenter().addObserver(&observer, QGDataLayerFetchDocumentsFeedFinishedNotification, nullptr,
                                                    [&finished](const Notification &) { finished = true; });
    NotificationCenter::defaultCenter().addObserver(&observer, QGDataLayerFetchDocumentsFeedFailedNotification, nullptr,
                                                    [&failed](const Notification &) { failed = true; });
    dataLayer.refreshDocList();
    while (!finished && !failed)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    dataLayer.stopPeristentPropertiesPeriodicallySaveTimer();
    return finished;
}

double bareReaderSeconds()
{
    QElapsedTimer timer;
    timer.start();
    for (const QByteArray &page : pages()) {
        QXmlStreamReader reader(page);
        while (!reader.atEnd())
            reader.readNext();
        benchmark::DoNotOptimize(reader.hasError());
    }
    return timer.nsecsElapsed() / 1e9;
}

// The heap the intake holds per document beyond the entries read from the same pages.
double bytesPerProxy()
{
    prepareDataLayer();
    size_t before = heapInUse();
    {
        QList<std::shared_ptr<GDataFeedDocList>> kept;
        for (const QByteArray &page : pages()) {
            auto feed = GDataFeedDocList::feed();
            QCError error;
            feed->readXMLData(page, &error);
            kept.append(feed);
        }
        const size_t entriesOnly = heapInUse() - before;
        kept.clear();
        before = heapInUse();
        if (!intake())
            return -1;
        const size_t withProxies = heapInUse() - before;
        if (QGDataLayer::sharedDataLayer().docProxiesDictionary().size() != kEntries)
            return -1;
        return (static_cast<double>(withProxies) - static_cast<double>(entriesOnly)) / kEntries;
    }
}

void BM_BareReader_List100000(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(bareReaderSeconds());
    state.SetBytesProcessed(state.iterations() * totalBytes());
}

void BM_DataLayerIntake_List100000(benchmark::State &state)
{
    // The baseline of the same run, for the ratio.
    double raw = bareReaderSeconds();
    raw = std::min(raw, bareReaderSeconds());
    double intakeSeconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        prepareDataLayer();
        state.ResumeTiming();
        QElapsedTimer timer;
        timer.start();
        const bool complete = intake();
        intakeSeconds += timer.nsecsElapsed() / 1e9;
        if (!complete || QGDataLayer::sharedDataLayer().docProxiesDictionary().size() != kEntries) {
            state.SkipWithError("not every entry was taken in");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * totalBytes());
    state.counters["rate_vs_raw"] = raw / (intakeSeconds / static_cast<double>(state.iterations()));
    state.counters["bytes_per_proxy"] = bytesPerProxy();
    prepareDataLayer();
}

} // namespace

BENCHMARK(BM_BareReader_List100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DataLayerIntake_List100000)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char **argv)
{
    return runBenchmarksInPrivateHome(argc, argv, [] { pages(); });
}
