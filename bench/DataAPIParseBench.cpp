// Reading document-list feeds into entries (GDataFeedDocList) against a bare
// QXmlStreamReader pass over the same bytes: a 100-entry page and a 10 MB feed.
#include "DocumentListXML.h"
#include "dataapi/GDataFeedDocList.h"

#include <QXmlStreamReader>

#include <benchmark/benchmark.h>

namespace {

QByteArray feedXML(qint64 minimumBytes, int minimumEntries)
{
    QByteArray xml = DocumentListXML::feedStart();
    for (int i = 0; i < minimumEntries || xml.size() < minimumBytes; ++i)
        xml += DocumentListXML::entryXML(i);
    return xml + DocumentListXML::feedEnd();
}

const QByteArray &page()
{
    static const QByteArray data = feedXML(0, 100);
    return data;
}

const QByteArray &bigFeed()
{
    static const QByteArray data = feedXML(10 * 1000 * 1000, 0);
    return data;
}

void bareReader(benchmark::State &state, const QByteArray &xml)
{
    for (auto _ : state) {
        QXmlStreamReader reader(xml);
        while (!reader.atEnd())
            reader.readNext();
        benchmark::DoNotOptimize(reader.hasError());
    }
    state.SetBytesProcessed(state.iterations() * xml.size());
}

void feedParse(benchmark::State &state, const QByteArray &xml)
{
    for (auto _ : state) {
        auto feed = GDataFeedDocList::feed();
        QCError error;
        benchmark::DoNotOptimize(feed->readXMLData(xml, &error));
        if (feed->entries().isEmpty())
            state.SkipWithError("no entries read");
    }
    state.SetBytesProcessed(state.iterations() * xml.size());
}

void BM_BareReader_Page100(benchmark::State &state) { bareReader(state, page()); }
void BM_FeedParse_Page100(benchmark::State &state) { feedParse(state, page()); }
void BM_BareReader_Feed10MB(benchmark::State &state) { bareReader(state, bigFeed()); }
void BM_FeedParse_Feed10MB(benchmark::State &state) { feedParse(state, bigFeed()); }

} // namespace

BENCHMARK(BM_BareReader_Page100);
BENCHMARK(BM_FeedParse_Page100);
BENCHMARK(BM_BareReader_Feed10MB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FeedParse_Feed10MB)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
