// Reading a persistent-properties sized property list through PropertyList
// (the direct reader, and the checked reading through libplist it replaces)
// against a bare QXmlStreamReader pass over the same bytes; writing it
// directly and through a libplist tree.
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
// The checked reading through libplist that the direct reader replaces for plain lists.
void BM_PropertyListReadThroughLibrary(benchmark::State &state)
{
    const QByteArray xml = sampleDocument();
    for (auto _ : state)
        benchmark::DoNotOptimize(PropertyList::fromDataThroughLibrary(xml));
    state.SetBytesProcessed(state.iterations() * xml.size());
}

// Writing the same list, directly and through a libplist tree.
void BM_PropertyListWrite(benchmark::State &state)
{
    const QVariant value = PropertyList::fromData(sampleDocument());
    for (auto _ : state)
        benchmark::DoNotOptimize(PropertyList::toXml(value));
}

void BM_PropertyListWriteThroughLibrary(benchmark::State &state)
{
    const QVariant value = PropertyList::fromData(sampleDocument());
    for (auto _ : state)
        benchmark::DoNotOptimize(PropertyList::toXmlThroughLibrary(value));
}
} // namespace

BENCHMARK(BM_BareXmlPass);
BENCHMARK(BM_PropertyListRead);
BENCHMARK(BM_PropertyListReadThroughLibrary);
BENCHMARK(BM_PropertyListWrite);
BENCHMARK(BM_PropertyListWriteThroughLibrary);
BENCHMARK_MAIN();
