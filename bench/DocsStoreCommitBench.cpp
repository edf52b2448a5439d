// What a request of the local document service waits for its change to be
// saved, with an account of 100,000 items (CORDWYN_BENCH_ITEMS sets another
// size) in a durable data directory: each change is one transaction of its
// own, flushed to disk before the answer goes.
//
// Set-up (never timed): a generated account is written to a fresh data
// directory. Then a seeded mix of 600 changes, each made and saved through
// the service's own calls: a star set or cleared (one item), a new document
// of 2 KB (an item and its content), and a folder to the trash and back (the
// folder and what it holds alone). The baseline, measured in the same loop:
// a bare SQLite transaction writing one 2 KB row to a database of its own in
// the same directory, with the same journal and flush settings.
//
// Counters:
//   save_p50_ms, save_p99_ms, save_max_ms   one change and its save
//   bare_p50_ms, bare_p99_ms                the bare transaction
//   p99_vs_bare                             save_p99_ms over bare_p99_ms
//   items                                   the account's size
#include "BenchFigures.h"

#include "docs-service/DocsService.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <vector>

namespace {
void BM_SaveOneChange(benchmark::State &state)
{
    QTemporaryDir dir;
    DocsService service(dir.path());
    QString error;
    if (!service.open(&error)) {
        state.SkipWithError(qPrintable(error));
        return;
    }
    const QString email = service.addAccount(QStringLiteral("bench"), QStringLiteral("pw"));
    service.fillSample(email, BenchFigures::environmentNumber("CORDWYN_BENCH_ITEMS", 100000), 11);
    const DocsAccount *account = service.store().account(email);
    QStringList folders;
    QStringList documents;
    for (const DocsItem *item : account->items()) {
        if (item->trashed || !account->owns(*item))
            continue;
        (item->isFolder() ? folders : documents).append(item->resourceId);
    }

    sqlite3 *bare = nullptr;
    sqlite3_open((dir.path() + QStringLiteral("/bare.sqlite3")).toUtf8().constData(), &bare);
    sqlite3_exec(bare, "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL; CREATE TABLE rows(bytes BLOB)", nullptr, nullptr, nullptr);
    sqlite3_stmt *insert = nullptr;
    sqlite3_prepare_v2(bare, "INSERT INTO rows VALUES(?1)", -1, &insert, nullptr);
    const QByteArray row(2048, 'r');

    std::vector<double> saves;
    std::vector<double> bares;
    QRandomGenerator random(5);
    for (auto _ : state) {
        for (int i = 0; i < 600; ++i) {
            QElapsedTimer timer;
            timer.start();
            switch (i % 3) {
            case 0: {
                const QString id = documents.at(int(random.bounded(int(documents.size()))));
                service.setLabel(email, id, QStringLiteral("starred"), !service.item(email, id)->starred);
                break;
            }
            case 1:
                service.addDocument(email, DocsService::Document, QStringLiteral("Bench %1").arg(i), QByteArray(2048, 'd'));
                break;
            default: {
                const QString id = folders.at(int(random.bounded(int(folders.size()))));
                service.setTrashed(email, id, !service.item(email, id)->trashed);
                break;
            }
            }
            saves.push_back(double(timer.nsecsElapsed()) / 1e6);

            timer.start();
            sqlite3_exec(bare, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
            sqlite3_bind_blob(insert, 1, row.constData(), int(row.size()), SQLITE_STATIC);
            sqlite3_step(insert);
            sqlite3_reset(insert);
            sqlite3_exec(bare, "COMMIT", nullptr, nullptr, nullptr);
            bares.push_back(double(timer.nsecsElapsed()) / 1e6);
        }
    }
    sqlite3_finalize(insert);
    sqlite3_close(bare);

    std::sort(saves.begin(), saves.end());
    std::sort(bares.begin(), bares.end());
    using BenchFigures::percentile;
    state.counters["items"] = double(account->itemCount());
    state.counters["save_p50_ms"] = percentile(saves, 0.5);
    state.counters["save_p99_ms"] = percentile(saves, 0.99);
    state.counters["save_max_ms"] = percentile(saves, 1.0);
    state.counters["bare_p50_ms"] = percentile(bares, 0.5);
    state.counters["bare_p99_ms"] = percentile(bares, 0.99);
    state.counters["p99_vs_bare"] = percentile(saves, 0.99) / std::max(percentile(bares, 0.99), 1e-6);
}
} // namespace

BENCHMARK(BM_SaveOneChange)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
