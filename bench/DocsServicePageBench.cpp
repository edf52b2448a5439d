// The local document service rendering one page of 100 entries of a
// 100,000-item account (listing, cursor search, filtering and Atom writing)
// against what a client does with that page: reading it into entries, and the
// least it could do, one bare QXmlStreamReader pass over its bytes. A ratio
// below 1 against either means the service is never the bottleneck of a
// client benchmark.
#include "dataapi/GDataFeedDocList.h"
#include "docs-service/DocsContext.h"
#include "docs-service/DocumentListHandler.h"
#include "docs-service/SampleAccountBuilder.h"

#include <QTemporaryDir>
#include <QUrl>
#include <QXmlStreamReader>

#include <benchmark/benchmark.h>

namespace {
struct Fixture {
    QTemporaryDir dir;
    DocsStore store{dir.path()};
    FaultInjector faults;
    DocsContext context{store, faults};
    DocumentListHandler handler{context};
    DocsAccount *account = nullptr;

    Fixture()
    {
        context.setBase(QStringLiteral("http://127.0.0.1:8080"));
        account = store.addAccount(QStringLiteral("bench"), QStringLiteral("pw"));
        SampleAccountBuilder::fill(context, *account, 100000, 7);
    }

    QByteArray page(const QString &query)
    {
        DocsRequest request;
        request.method = "GET";
        request.path = QStringLiteral("/feeds/default/private/full");
        request.segments = {QStringLiteral("feeds"), QStringLiteral("default"), QStringLiteral("private"), QStringLiteral("full")};
        request.rawQuery = query;
        request.query = QUrlQuery(query);
        return handler.handle(request, *account, {}).body;
    }

    // The query of the next link of a page ("" when it is the last).
    static QString nextQuery(const QByteArray &page)
    {
        const qsizetype at = page.indexOf("rel=\"next\"");
        if (at < 0)
            return QString();
        const qsizetype start = page.indexOf("href=\"", at) + 6;
        const QString href = QString::fromUtf8(page.mid(start, page.indexOf('"', start) - start)).replace(QLatin1String("&amp;"), QLatin1String("&"));
        return QUrl(href).query(QUrl::FullyEncoded);
    }
};

Fixture &fixture()
{
    static Fixture instance;
    return instance;
}

const QString firstQuery = QStringLiteral("showfolders=true&showhidden=true&max-results=100");

// A query deep into the listing: the cursor of page 900.
QString deepQuery()
{
    static QString query = [] {
        QString q = firstQuery;
        for (int i = 0; i < 900; ++i)
            q = Fixture::nextQuery(fixture().page(q));
        return q;
    }();
    return query;
}

void BM_ClientBaselineParsePage(benchmark::State &state)
{
    const QByteArray page = fixture().page(firstQuery);
    for (auto _ : state) {
        QXmlStreamReader reader(page);
        while (!reader.atEnd())
            reader.readNext();
        benchmark::DoNotOptimize(reader.hasError());
    }
    state.SetBytesProcessed(state.iterations() * page.size());
}

void BM_ClientReadPage(benchmark::State &state)
{
    const QByteArray page = fixture().page(firstQuery);
    for (auto _ : state) {
        auto feed = GDataFeedDocList::feed();
        QCError error;
        benchmark::DoNotOptimize(feed->readXMLData(page, &error));
        if (feed->entries().size() != 100)
            state.SkipWithError("the page did not read as 100 entries");
    }
    state.SetBytesProcessed(state.iterations() * page.size());
}

void renderPages(benchmark::State &state, const QString &query)
{
    Fixture &f = fixture();
    qint64 bytes = 0;
    for (auto _ : state) {
        const QByteArray page = f.page(query);
        bytes += page.size();
        benchmark::DoNotOptimize(page.constData());
    }
    state.SetBytesProcessed(bytes);
}

void BM_ServiceRenderFirstPage(benchmark::State &state)
{
    renderPages(state, firstQuery);
}

void BM_ServiceRenderDeepPage(benchmark::State &state)
{
    renderPages(state, deepQuery());
}

void BM_ServiceRenderTrashedPage(benchmark::State &state)
{
    Fixture &f = fixture();
    f.page(QStringLiteral("max-results=100"));
    qint64 bytes = 0;
    for (auto _ : state) {
        DocsRequest request;
        request.method = "GET";
        request.path = QStringLiteral("/feeds/default/private/full/-/trashed");
        request.rawQuery = QStringLiteral("showfolders=true&max-results=100");
        request.query = QUrlQuery(request.rawQuery);
        const QByteArray page = f.handler.handle(request, *f.account, {QStringLiteral("-"), QStringLiteral("trashed")}).body;
        bytes += page.size();
        benchmark::DoNotOptimize(page.constData());
    }
    state.SetBytesProcessed(bytes);
}
} // namespace

BENCHMARK(BM_ClientBaselineParsePage);
BENCHMARK(BM_ClientReadPage);
BENCHMARK(BM_ServiceRenderFirstPage);
BENCHMARK(BM_ServiceRenderDeepPage);
BENCHMARK(BM_ServiceRenderTrashedPage);
BENCHMARK_MAIN();
