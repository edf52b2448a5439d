// Taking in a 100,000-document list: the data layer's refresh over pages
// served by an in-process feed source (each page read into entries, a proxy
// made per entry, its persistent dictionary, the caches, the notices), in all
// four parts of the list (documents with folders, folders, top-level folders,
// trash), against the fastest bare XML reader over the same bytes (each of
// BareXMLReaders.h's readers makes one pass over every page, taking turns),
// baseline and intake measured one after the other in each turn of the loop.
//
// Counters (medians over the repetitions): "intake_s", "bare_s" (the fastest
// reader's, named in the label) and "intake_vs_bare" = intake_s / bare_s (the
// intake includes such a pass, so it is above 1); "heap_per_document" is the
// heap the intake leaves held per document, the entries it keeps included;
// "rss_per_document" is the whole process's resident memory, less the served
// pages this bench holds, over the documents.
#include "BareXMLReaders.h"
#include "BenchFigures.h"
#include "DocumentListXML.h"
#include "PrivateHomeMain.h"

#include "dataapi/GDataFeedDocList.h"
#include "datalayer/QGDataLayer.h"
#include "datalayer/QGRequestService.h"
#include "platform/NotificationCenter.h"
#include "platform/SingletonRegistry.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>
#include <QUrlQuery>

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <unistd.h>

#include <map>
#include <string>

namespace {

constexpr int kDocuments = 100000; // listed in the documents part, every sixth a folder
constexpr int kTrashed = 2000;     // listed in the trash part only
constexpr int kPageSize = 100;

// The parts of the list as the data layer asks for them, told apart by their addresses.
enum Part { Documents, Folders, TopLevelFolders, Trash, PartCount };

Part partOf(const QUrl &url)
{
    const QString path = url.path();
    if (path.contains(QStringLiteral("/-/trashed")))
        return Trash;
    if (path.contains(QStringLiteral("folder%3Aroot")) || path.contains(QStringLiteral("folder:root")))
        return TopLevelFolders;
    if (path.contains(QStringLiteral("/-/folder")))
        return Folders;
    return Documents;
}

QList<int> itemsOf(Part part)
{
    QList<int> items;
    switch (part) {
    case Documents:
        for (int i = 0; i < kDocuments; ++i)
            items.append(i);
        break;
    case Folders:
        for (int i = 3; i < kDocuments; i += 6) // the kinds repeat every six; the fourth is a folder
            items.append(i);
        break;
    case TopLevelFolders:
        for (int i = 3; i < kDocuments; i += 60)
            items.append(i);
        break;
    default:
        for (int i = kDocuments; i < kDocuments + kTrashed; ++i)
            items.append(i);
        break;
    }
    return items;
}

QString pageAddress(Part part, int page)
{
    return QStringLiteral("http://127.0.0.1:41234/feeds/default/private/full?part=%1&page=%2").arg(int(part)).arg(page);
}

// Every part of the list as pages of feed XML, the next link of each leading to the next page.
const QList<QList<QByteArray>> &pages()
{
    static const QList<QList<QByteArray>> all = [] {
        QList<QList<QByteArray>> out;
        for (int part = 0; part < PartCount; ++part) {
            const QList<int> items = itemsOf(Part(part));
            const int count = int((items.size() + kPageSize - 1) / kPageSize);
            QList<QByteArray> partPages;
            for (int page = 0; page < count; ++page) {
                QByteArray xml = DocumentListXML::feedStart(page + 1 < count ? pageAddress(Part(part), page + 1) : QString(),
                                                            int(items.size()));
                for (qsizetype i = qsizetype(page) * kPageSize; i < std::min<qsizetype>(items.size(), qsizetype(page + 1) * kPageSize); ++i)
                    xml += DocumentListXML::entryXML(items[i]);
                partPages.append(xml + DocumentListXML::feedEnd());
            }
            out.append(partPages);
        }
        return out;
    }();
    return all;
}

qint64 totalBytes()
{
    qint64 total = 0;
    for (const QList<QByteArray> &part : pages()) {
        for (const QByteArray &page : part)
            total += page.size();
    }
    return total;
}

// Serves the pages from memory: each answer is read into entries on the next
// turn of the loop, as a network answer would arrive.
class InProcessFeedSource : public QGRequestService {
public:
    QGRequestTicketPtr fetchFeedWithURL(const QUrl &url, FeedCallback callback) override
    {
        const QUrlQuery query(url);
        const QByteArray *xml = nullptr;
        if (query.hasQueryItem(QStringLiteral("page")))
            xml = &pages().at(query.queryItemValue(QStringLiteral("part")).toInt()).at(query.queryItemValue(QStringLiteral("page")).toInt());
        else
            xml = &pages().at(partOf(url)).at(0);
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

// Each bare reader's seconds over every page of the list, in the order of BareXMLReaders::all().
std::array<double, 3> bareReaderSeconds(std::array<qint64, 3> *elements)
{
    static const std::vector<QByteArray> documents = [] {
        std::vector<QByteArray> all;
        for (const QList<QByteArray> &part : pages()) {
            for (const QByteArray &page : part)
                all.push_back(page);
        }
        return all;
    }();
    return BareXMLReaders::timeEach(documents, elements);
}

void BM_DataLayerIntake_List100000(benchmark::State &state)
{
    std::vector<double> bareSeconds, intakeSeconds;
    std::array<std::vector<double>, 3> eachReader;
    std::map<std::string, int> fastestNames;
    size_t heapHeld = 0;
    size_t resident = 0;
    qsizetype documents = 0;
    for (auto _ : state) {
        std::array<qint64, 3> elements{};
        const std::array<double, 3> readers = bareReaderSeconds(&elements);
        if (elements[0] <= 0 || elements[0] != elements[1] || elements[0] != elements[2]) {
            state.SkipWithError("the bare readers disagree about the pages");
            break;
        }
        const size_t fastest = BareXMLReaders::fastest(readers);
        bareSeconds.push_back(readers[fastest]);
        ++fastestNames[BareXMLReaders::all()[fastest].name];
        for (size_t r = 0; r < 3; ++r)
            eachReader[r].push_back(readers[r]);
        prepareDataLayer();
        malloc_trim(0);
        const size_t before = BenchFigures::heapInUse();
        QElapsedTimer timer;
        timer.start();
        const bool complete = intake();
        intakeSeconds.push_back(timer.nsecsElapsed() / 1e9);
        state.SetIterationTime(intakeSeconds.back());
        documents = QGDataLayer::sharedDataLayer().docProxiesDictionary().size();
        if (!complete || documents != kDocuments + kTrashed) {
            state.SkipWithError("not every entry was taken in");
            break;
        }
        malloc_trim(0);
        heapHeld = BenchFigures::heapInUse() - before;
        resident = BenchFigures::residentBytes();
    }
    if (intakeSeconds.empty())
        return;
    using BareXMLReaders::median;
    state.SetBytesProcessed(state.iterations() * totalBytes());
    state.counters["intake_vs_bare"] = median(intakeSeconds) / median(bareSeconds);
    state.counters["bare_s"] = median(bareSeconds);
    state.counters["intake_s"] = median(intakeSeconds);
    state.counters["heap_per_document"] = documents ? static_cast<double>(heapHeld) / static_cast<double>(documents) : 0;
    const double client = static_cast<double>(resident) - static_cast<double>(totalBytes());
    state.counters["rss_per_document"] = documents ? client / static_cast<double>(documents) : 0;
    state.SetLabel(BareXMLReaders::fastestLabel(fastestNames, eachReader));
    prepareDataLayer();
}

} // namespace

BENCHMARK(BM_DataLayerIntake_List100000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

int main(int argc, char **argv)
{
    return runBenchmarksInPrivateHome(argc, argv, [] { pages(); });
}
