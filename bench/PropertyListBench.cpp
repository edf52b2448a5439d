// Reading a persistent-properties sized property list through PropertyList
// (well-formedness pass + libplist + conversion) against a bare
// QXmlStreamReader pass over the same bytes.
#include "platform/PropertyList.h"

#include <QXmlStreamReader>

#include <benchmark/benchmark.h>

namespace {
QByteArray sampleDocument()
{
    QVariantMap root;
    for (int i = 0; i < 2000; ++i) {
        root.insert(QStringLiteral("document:%1").arg(i),
                    QVariantMap{{"QGSyncOption", i % 3}, {"QGSyncedDate", 1.5 * i}, {"QGTitle", QStringLiteral("Title %1").arg(i)}});
    }
    return PropertyList::toXml(root);
}

void BM_BareXmlPass(benchmark::State &state)
{
    const QByteArray xml = sampleDocument();
    for (auto _ : state) {
        QXmlStreamReader r(xml);
        while (!r.atEnd())
            r.readNext();
        benchmark::DoNotOptimize(r.hasError());
    }
    state.SetBytesProcessed(state.iterations() * xml.size());
}

void BM_PropertyListRead(benchmark::State &state)
{
    const QByteArray xml = sampleDocument();
    for (auto _ : state)
        benchmark::DoNotOptimize(PropertyList::fromData(xml));
    state.SetBytesProcessed(state.iterations() * xml.size());
}
} // namespace

BENCHMARK(BM_BareXmlPass);
BENCHMARK(BM_PropertyListRead);
BENCHMARK_MAIN();
