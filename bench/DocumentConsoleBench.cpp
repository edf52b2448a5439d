// The main window with a big account: the console, its source list and its
// document table built in this process (offscreen), fed 100,000 document
// proxies (95,000 documents of every kind, 5,000 folders) through the data
// layer as a list refresh hands them over, in pages of 100 with a turn of the
// event loop after each, and a new displayed list every ten pages as the
// console's tenth-of-a-second timer makes it while pages arrive.
//
// Then, on the 100,000 rows, three rounds of: a sort by every sortable column
// both ways, typing a search text one letter at a time and clearing it, the
// first select-all and the context menu with everything selected. Each step
// is timed from the call until the loop has run what it put off (a turn of
// the event loop), as the main thread would be held.
//
// Counters (milliseconds unless named otherwise):
// - "page_worst_ms": the worst slice while the pages came in (a page's
//   additions and the loop's turn, with the new displayed list when due);
//   "load_total_ms": all of them.
// - "burst_ms": 10,000 more proxies added within one turn of the loop, and
//   that turn: the source list's reload requests of a burst coalesce.
// - "sort_worst_ms" / "search_worst_ms" / "search_clear_ms" (medians of the
//   rounds' worst); "select_all_ms", "menu_ms" (first round) and
//   "menu_again_ms" (third round).
// - "rss_list_mb": resident memory after the list; "rss_round<N>_mb" after
//   each round of use; read after malloc_trim, so freed memory is not counted.
// - "bare_sort_ms": the floor: a std::stable_sort of the 100,000 titles as
//   plain strings, made in the same run.
#include "BenchFigures.h"

#include "app/QGApplication.h"
#include "app/tests/InProcessCordwyn.h"
#include "app/QGDisplayedDocsModel.h"
#include "app/QGDocListController.h"
#include "app/QGMainConsoleController.h"
#include "dataapi/GDataEntryFileDoc.h"
#include "dataapi/GDataEntryFolderDoc.h"
#include "dataapi/GDataEntryPDFDoc.h"
#include "dataapi/GDataEntryPresentationDoc.h"
#include "dataapi/GDataEntrySpreadsheetDoc.h"
#include "dataapi/GDataEntryStandardDoc.h"
#include "datalayer/QGDataLayer.h"
#include "docs-service/DocsService.h"
#include "foundation/QCNetworkConnectionMonitor.h"
#include "interfacekit/QCDragDelegateTableView.h"
#include "interfacekit/QCModalRunner.h"
#include "interfacekit/QCSourceViewController.h"
#include "platform/UserDefaults.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMenu>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <malloc.h>
#include <vector>

namespace {

constexpr int kDocuments = 95000;
constexpr int kFolders = 5000;
constexpr int kPage = 100;
constexpr int kPagesPerDisplayedUpdate = 10;
constexpr int kBurst = 10000;
constexpr int kRounds = 3;

double msSince(const QElapsedTimer &timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}

// One turn of the event loop: what was put off with no delay runs, and
// objects deleted later are deleted.
void turnOfTheLoop()
{
    QEventLoop loop;
    QTimer::singleShot(0, &loop, &QEventLoop::quit);
    loop.exec();
}

double residentMB()
{
    malloc_trim(0);
    return double(BenchFigures::residentBytes()) / (1024.0 * 1024.0);
}

const char *const kWords[] = {"report", "budget", "minutes", "plan", "draft", "invoice", "notes", "summary",
                              "review", "agenda", "Zeta", "alpha", "Équipe", "öffnung", "roadmap", "memo"};

template <typename Entry>
QGDocProxyPtr makeProxy(int number, const QString &prefix, const QString &title, const QDateTime &updated)
{
    return looseProxy<Entry>(prefix + QString::number(number), title, updated);
}

// The account's items, in the order a refresh hands them over.
QList<QGDocProxyPtr> makeAccount(int first, int documents, int folders)
{
    QRandomGenerator random(20261216 + first);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QList<QGDocProxyPtr> out;
    out.reserve(documents + folders);
    for (int i = 0; i < documents + folders; ++i) {
        const int number = first + i;
        const QString title = QStringLiteral("%1 %2 %3")
                                  .arg(QString::fromUtf8(kWords[random.bounded(int(std::size(kWords)))]))
                                  .arg(random.bounded(100000))
                                  .arg(QString::fromUtf8(kWords[random.bounded(int(std::size(kWords)))]));
        // Dates in whole minutes over three years: many rows share one.
        const QDateTime updated = now.addSecs(-60 * qint64(random.bounded(3 * 365 * 24 * 60)));
        // Every twentieth item is a folder, as in an account of 5,000 folders among 100,000 items.
        if (folders > 0 && i % ((documents + folders) / folders) == 0) {
            out.append(makeProxy<GDataEntryFolderDoc>(number, QStringLiteral("folder:"), title, updated));
            continue;
        }
        switch (number % 5) {
        case 0:
            out.append(makeProxy<GDataEntryStandardDoc>(number, QStringLiteral("document:"), title, updated));
            break;
        case 1:
            out.append(makeProxy<GDataEntrySpreadsheetDoc>(number, QStringLiteral("spreadsheet:"), title, updated));
            break;
        case 2:
            out.append(makeProxy<GDataEntryPresentationDoc>(number, QStringLiteral("presentation:"), title, updated));
            break;
        case 3:
            out.append(makeProxy<GDataEntryPDFDoc>(number, QStringLiteral("pdf:"), title + QStringLiteral(".pdf"), updated));
            break;
        default:
            out.append(makeProxy<GDataEntryFileDoc>(number, QStringLiteral("file:"), title + QStringLiteral(".docx"), updated));
            break;
        }
    }
    return out;
}

// Progress on the error stream, so that a step that takes long shows which it is.
void note(const char *step, double ms)
{
    fprintf(stderr, "%s: %.1f ms\n", step, ms);
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

void BM_DocumentConsole(benchmark::State &state)
{
    QGMainConsoleController &console = QGMainConsoleController::sharedMainConsoleController();
    QGDataLayer &dataLayer = QGDataLayer::sharedDataLayer();
    for (auto _ : state) {
        console.sourceViewController()->setSelectedItem(categoryRow(QStringLiteral("AllFilesCategory")));
        console.updateDisplayedDocs();
        turnOfTheLoop();

        // The refresh's pages.
        const QList<QGDocProxyPtr> account = makeAccount(0, kDocuments, kFolders);
        std::vector<QString> titles;
        titles.reserve(account.size());
        for (const QGDocProxyPtr &proxy : account)
            titles.push_back(proxy->name());
        double pageWorst = 0;
        double loadTotal = 0;
        int page = 0;
        for (qsizetype start = 0; start < account.size(); start += kPage, ++page) {
            QElapsedTimer slice;
            slice.start();
            for (qsizetype i = start; i < std::min(start + kPage, account.size()); ++i)
                dataLayer.addDocProxy(account.at(i));
            if ((page + 1) % kPagesPerDisplayedUpdate == 0 || start + kPage >= account.size())
                console.updateDisplayedDocs();
            turnOfTheLoop();
            const double ms = msSince(slice);
            pageWorst = std::max(pageWorst, ms);
            loadTotal += ms;
        }
        note("load, worst slice", pageWorst);
        state.counters["page_worst_ms"] = pageWorst;
        state.counters["load_total_ms"] = loadTotal;
        state.counters["rows"] = console.displayedDocsModel()->rowCount();
        state.counters["rss_list_mb"] = residentMB();

        // A burst within one turn of the loop.
        const QList<QGDocProxyPtr> burst = makeAccount(int(account.size()), kBurst, 0);
        {
            QElapsedTimer timer;
            timer.start();
            for (const QGDocProxyPtr &proxy : burst)
                dataLayer.addDocProxy(proxy);
            turnOfTheLoop();
            state.counters["burst_ms"] = msSince(timer);
            note("burst", msSince(timer));
        }
        for (const QGDocProxyPtr &proxy : burst)
            dataLayer.removeDocProxyWithResourceID(proxy->resourceID());
        console.updateDisplayedDocs();
        turnOfTheLoop();

        // The floor of a sort: the titles as plain strings.
        {
            std::vector<QString> copy = titles;
            QElapsedTimer timer;
            timer.start();
            std::stable_sort(copy.begin(), copy.end());
            state.counters["bare_sort_ms"] = msSince(timer);
        }

        QCDragDelegateTableView *table = console.docListTableView();
        QGDocListController *controller = console.docListController();
        std::vector<double> sortWorst;
        std::vector<double> searchWorst;
        std::vector<double> searchClear;
        const QString text = QStringLiteral("report 12");
        for (int round = 0; round < kRounds; ++round) {
            double worst = 0;
            for (const int column : {int(QGDisplayedDocsModel::TitleColumn), int(QGDisplayedDocsModel::DateColumn)}) {
                for (const Qt::SortOrder order : {Qt::AscendingOrder, Qt::DescendingOrder}) {
                    QElapsedTimer timer;
                    timer.start();
                    table->sortByColumn(column, order);
                    turnOfTheLoop();
                    worst = std::max(worst, msSince(timer));
                    note("sort", msSince(timer));
                }
            }
            sortWorst.push_back(worst);

            worst = 0;
            for (qsizetype length = 1; length <= text.size(); ++length) {
                QElapsedTimer timer;
                timer.start();
                console.setSearchFilterString(text.left(length));
                console.updateDisplayedDocs();
                turnOfTheLoop();
                worst = std::max(worst, msSince(timer));
            }
            searchWorst.push_back(worst);
            note("search, worst letter", worst);
            state.counters["search_rows"] = console.displayedDocsModel()->rowCount();
            {
                QElapsedTimer timer;
                timer.start();
                console.setSearchFilterString(QString());
                console.updateDisplayedDocs();
                turnOfTheLoop();
                searchClear.push_back(msSince(timer));
                note("search cleared", msSince(timer));
            }

            {
                table->clearSelection();
                turnOfTheLoop();
                QElapsedTimer timer;
                timer.start();
                table->selectAll();
                turnOfTheLoop();
                if (round == 0)
                    state.counters["select_all_ms"] = msSince(timer);
                note("select all", msSince(timer));
            }
            {
                QElapsedTimer timer;
                timer.start();
                controller->setClickedRow(0);
                controller->contextMenu();
                controller->setClickedRow(-1);
                turnOfTheLoop();
                state.counters[round == 0 ? "menu_ms" : "menu_again_ms"] = msSince(timer);
                note("context menu", msSince(timer));
            }
            table->clearSelection();
            turnOfTheLoop();
            const double rss = residentMB();
            state.counters[std::string("rss_round") + std::to_string(round + 1) + "_mb"] = rss;
            note("resident MB after the round", rss);
        }
        state.counters["sort_worst_ms"] = median(sortWorst);
        state.counters["search_worst_ms"] = median(searchWorst);
        state.counters["search_clear_ms"] = median(searchClear);
        state.SetIterationTime(loadTotal / 1000.0);
    }
}

} // namespace

BENCHMARK(BM_DocumentConsole)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    QTemporaryDir home;
    qputenv("HOME", home.path().toLocal8Bit());
    qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/.local/share")).toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/.config")).toLocal8Bit());
    qputenv("XDG_CACHE_HOME", (home.path() + QStringLiteral("/.cache")).toLocal8Bit());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    // The service only makes the network monitor say "online", so that the
    // menu's rules look at the documents; nobody signs in.
    DocsService server;
    const QString base = server.start();
    if (base.isEmpty()) {
        fprintf(stderr, "the local document service did not start\n");
        return 1;
    }
    // Every request (the search's too) goes to the local service, none further.
    setUpInProcessCordwyn(base);
    QCModalRunner::setResponder([](const QCModalRequest &) { return QCModalResponse{}; });
    QCNetworkConnectionMonitor::sharedNetworkConnectionMonitor().monitorServer(QUrl(base));
    QElapsedTimer waited;
    waited.start();
    while (!QCNetworkConnectionMonitor::networkConnectionStatusOK() && waited.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    QGMainConsoleController::sharedMainConsoleController().showWindow();
    turnOfTheLoop();

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The singletons live until exit; the process ends here without tearing them down.
    fflush(stdout);
    _exit(0);
}
