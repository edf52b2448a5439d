// Reading document-list feeds into entries (GDataFeedDocList) against a bare
// QXmlStreamReader pass over the same bytes: a 100-entry page and a 10 MB feed.
#include "dataapi/GDataFeedDocList.h"

#include <QXmlStreamReader>

#include <benchmark/benchmark.h>

namespace {

QByteArray entryXML(int i)
{
    static const char *kinds[] = {"document", "spreadsheet", "presentation", "folder", "pdf", "file"};
    const QString kind = QString::fromLatin1(kinds[i % 6]);
    const QString key = QStringLiteral("k%1abcdefghij").arg(i);
    const QString rid = kind + QStringLiteral("%3A") + key;
    const QString f = QStringLiteral("http://127.0.0.1:41234/feeds/default/private/full/");
    QString xml = QStringLiteral(
        "<entry gd:etag=\"&quot;E%1&quot;\"><id>http://127.0.0.1:41234/feeds/id/%3</id>"
        "<published>2026-11-01T10:00:00.000Z</published><updated>2026-12-02T11:30:15.250Z</updated>"
        "<app:edited>2026-12-02T11:30:15.250Z</app:edited><gd:lastViewed>2026-12-03T08:00:00.000Z</gd:lastViewed>"
        "<category scheme=\"http://schemas.google.com/g/2005#kind\" term=\"http://schemas.google.com/docs/2007#%2\" label=\"%2\"/>"
        "<category scheme=\"http://schemas.google.com/g/2005/labels\" term=\"http://schemas.google.com/g/2005/labels#starred\" label=\"starred\"/>"
        "<title>Quarterly budget review %1</title>"
        "<content type=\"text/html\" src=\"http://127.0.0.1:41234/feeds/download/documents/Export?id=%4\"/>"
        "<link rel=\"alternate\" type=\"text/html\" href=\"http://127.0.0.1:41234/doc?id=%4\"/>"
        "<link rel=\"self\" type=\"application/atom+xml\" href=\"%5%3\"/>"
        "<link rel=\"edit\" type=\"application/atom+xml\" href=\"%5%3\"/>"
        "<link rel=\"edit-media\" type=\"text/html\" href=\"http://127.0.0.1:41234/feeds/default/media/%3\"/>"
        "<link rel=\"http://schemas.google.com/g/2005#resumable-edit-media\" type=\"application/atom+xml\" href=\"http://127.0.0.1:41234/feeds/upload/create-session/default/private/full/%3\"/>"
        "<link rel=\"http://schemas.google.com/docs/2007#parent\" type=\"application/atom+xml\" href=\"%5folder%3Aparent1\" title=\"Projects\"/>"
        "<author><name>alice</name><email>alice@cordwyn.test</email></author>"
        "<gd:resourceId>%2:%4</gd:resourceId>"
        "<gd:lastModifiedBy><name>bob</name><email>bob@cordwyn.test</email></gd:lastModifiedBy>"
        "<gd:quotaBytesUsed>%1</gd:quotaBytesUsed><docs:writersCanInvite value=\"true\"/>"
        "<gd:feedLink rel=\"http://schemas.google.com/acl/2007#accessControlList\" href=\"%5%3/acl\"/>"
        "<gd:feedLink rel=\"http://schemas.google.com/docs/2007/revisions\" href=\"%5%3/revisions\"/></entry>\n");
    return xml.arg(QString::number(i), kind, rid, key, f).toUtf8();
}

QByteArray feedXML(qint64 minimumBytes, int minimumEntries)
{
    QByteArray xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<feed xmlns=\"http://www.w3.org/2005/Atom\" xmlns:app=\"http://www.w3.org/2007/app\" "
        "xmlns:gd=\"http://schemas.google.com/g/2005\" xmlns:docs=\"http://schemas.google.com/docs/2007\" "
        "xmlns:openSearch=\"http://a9.com/-/spec/opensearch/1.1/\" gd:etag=\"W/&quot;F&quot;\">"
        "<id>http://127.0.0.1:41234/feeds/default/private/full</id><title>Available Documents</title>"
        "<link rel=\"http://schemas.google.com/g/2005#post\" type=\"application/atom+xml\" href=\"http://127.0.0.1:41234/feeds/default/private/full\"/>"
        "<link rel=\"next\" type=\"application/atom+xml\" href=\"http://127.0.0.1:41234/feeds/default/private/full?start-key=x\"/>"
        "<author><name>alice</name><email>alice@cordwyn.test</email></author><openSearch:totalResults>100</openSearch:totalResults>\n";
    for (int i = 0; i < minimumEntries || xml.size() < minimumBytes; ++i)
        xml += entryXML(i);
    return xml + "</feed>\n";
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
