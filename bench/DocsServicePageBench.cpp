// The local document service rendering one page of 100 entries of a
// 100,000-item account (listing, cursor search, filtering and Atom writing)
// against what a client does with that page: reading it into entries, and the
// least it could do, one bare QXmlStreamReader pass over its bytes.
//
// Counters of the service's benchmarks, measured in the same run:
// "time_vs_bare_pass" and "time_vs_client_read" are the time to render a page
// over the time to pass over (or read) one page of the same listing. Below 1
// against both means the service is never the bottleneck of a client benchmark.
#include "dataapi/GDataFeedDocList.h"
#include "docs-service/DocsContext.h"
#include "docs-service/DocumentListHandler.h"
#include "docs-service/SampleAccountBuilder.h"

#include <QElapsedTimer>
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

// Seconds for one bare pass over (or one client read of) the first page: the best of a few rounds.
double baselineSeconds(bool clientRead)
{
    const QByteArray page = fixture().page(firstQuery);
    double best = 1e9;
    for (int round = 0; round < 5; ++round) {
        QElapsedTimer timer;
        timer.start();
        constexpr int reads = 10;
        for (int i = 0; i < reads; ++i) {
            if (clientRead) {
                auto feed = GDataFeedDocList::feed();
                QCError error;
                benchmark::DoNotOptimize(feed->readXMLData(page, &error));
            } else {
                QXmlStreamReader reader(page);
                while (!reader.atEnd())
                    reader.readNext();
                benchmark::DoNotOptimize(reader.hasError());
            }
        }
        best = std::min(best, timer.nsecsElapsed() / 1e9 / reads);
    }
    return best;
}

template <typename Render>
void renderPages(benchmark::State &state, Render render)
{
    const double bare = baselineSeconds(false);
    const double clientRead = baselineSeconds(true);
    qint64 bytes = 0;
    double seconds = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        const QByteArray page = render();
        seconds += timer.nsecsElapsed() / 1e9;
        bytes += page.size();
        benchmark::DoNotOptimize(page.constData());
    }
    state.SetBytesProcessed(bytes);
    const double perPage = seconds / static_cast<double>(state.iterations());
    state.counters["time_vs_bare_pass"] = perPage / bare;
    state.counters["time_vs_client_read"] = perPage / clientRead;
}

void renderPages(benchmark::State &state, const QString &query)
{
    renderPages(state, [&query] { return fixture().page(query); });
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
    renderPages(state, [&f] {
        DocsRequest request;
        request.method = "GET";
        request.path = QStringLiteral("/feeds/default/private/full/-/trashed");
        request.rawQuery = QStringLiteral("showfolders=true&max-results=100");
        request.query = QUrlQuery(request.rawQuery);
        return f.handler.handle(request, *f.account, {QStringLiteral("-"), QStringLiteral("trashed")}).body;
    });
}
} // namespace

BENCHMARK(BM_ClientBaselineParsePage);
BENCHMARK(BM_ClientReadPage);
BENCHMARK(BM_ServiceRenderFirstPage);
BENCHMARK(BM_ServiceRenderDeepPage);
BENCHMARK(BM_ServiceRenderTrashedPage);
BENCHMARK_MAIN();
