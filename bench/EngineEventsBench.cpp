// The engine's events on their way to the main application's mirror: 10,000
// transfer-progress changes of 100 documents made evenly over one second,
// each packed and handed to the engine's notification center, which merges
// them per document and sends one batch signal 0.1 s after the first waiting
// entry. The baseline sends every packed entry at once as a signal of its
// own. Both go over a private dbus-daemon from a connection that owns the
// engine's service name to the mirror's client controller on the session
// bus, in this one process, and both are timed until every mirror document
// shows the last progress sent for it.
//
// Counters, per run of 10,000 changes (means over the iterations, with the
// worst beside them): "signals" is the batches the mirror ran, "latency_ms"
// the time from the last change to the mirror matching, "spread_ms" how long
// making the changes took, "process_cpu_ms" the CPU time of the whole process
// (both ends and QtDBus's thread, the bus daemon not included), "changes" the
// changes made. The batched run is held to at most 20 signals and 200 ms:
// "within_limits" is 1 when every iteration met both.
#include "PrivateHomeMain.h"

#include "auth/QGAuthenticationManager.h"
#include "dataapi/GDataEntryStandardDoc.h"
#include "datalayer/QGDataEntryDocBaseProxy.h"
#include "datalayer/QGDataLayer.h"
#include "engineconnection/QGEngineClientConnectionController.h"
#include "engineconnection/QGEngineConnectionNames.h"
#include "engineconnection/QGEngineServerNotificationCenter.h"
#include "engineconnection/QGPackedValueCoding.h"
#include "platform/tests/EventLoopWait.h"
#include "platform/tests/PrivateBusDaemon.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <ctime>

namespace {

constexpr int kDocuments = 100;
constexpr int kChanges = 10000;
constexpr qint64 kSpreadNsec = 1000LL * 1000 * 1000;
constexpr int kGiveUpMsec = 30000;
constexpr int kSetUpTimeoutMsec = 10000;
constexpr int kSignalLimit = 20;
constexpr double kLatencyLimitMsec = 200.0;

const QString kEngineConnectionName = QStringLiteral("engine");

// What the set-up made, or why it failed.
struct Fixture {
    QString problem;
    QList<QGDocProxyPtr> engineProxies;
    QStringList resourceIDs;
    // The newest progress sent per document; every value is sent once only.
    QList<double> lastValues;
    qint64 sequence = 0;
};

Fixture &fixture()
{
    static Fixture f;
    return f;
}

double processCpuMsec()
{
    timespec now{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1.0e3 + double(now.tv_nsec) / 1.0e6;
}

QDBusConnection engineConnection()
{
    return QDBusConnection(kEngineConnectionName);
}

// One batch signal of the engine, as its server sends it, from the connection owning the service name.
void sendBatch(const QVariantList &entries)
{
    QDBusMessage signal =
        QDBusMessage::createSignal(QGEngineServerObjectPath, QGEngineServerInterfaceName, QGEngineServerDistributedNotificationName);
    signal << QGPackedValueCoding::encode(QVariantMap{{QStringLiteral("notifications"), entries}});
    engineConnection().send(signal);
}

// A message bus of this process's own, made the session bus before anything
// talks to one. It goes with the application object and, should the bench
// die, with the bench.
QString startPrivateBus()
{
    auto *bus = new PrivateBusDaemon(kSetUpTimeoutMsec);
    QObject::connect(QCoreApplication::instance(), &QObject::destroyed, [bus] { delete bus; });
    if (bus->isUp())
        qputenv("DBUS_SESSION_BUS_ADDRESS", bus->address().toUtf8());
    return bus->address();
}

bool mirrorMatches()
{
    const Fixture &f = fixture();
    const QGDataLayer &layer = QGDataLayer::sharedDataLayer();
    for (int i = 0; i < kDocuments; ++i) {
        const QGDocProxyPtr proxy = layer.docProxyWithResourceID(f.resourceIDs.at(i));
        if (!proxy || proxy->transferProgress() != f.lastValues.at(i))
            return false;
    }
    return true;
}

// The private bus, the engine's side owning the service name, and the mirror
// holding the 100 documents; the engine's proxies stay out of the data layer,
// which is the mirror here.
void prepare()
{
    Fixture &f = fixture();
    const QString address = startPrivateBus();
    if (address.isEmpty()) {
        f.problem = QStringLiteral("dbus-daemon did not start");
        return;
    }
    QDBusConnection engine = QDBusConnection::connectToBus(address, kEngineConnectionName);
    if (!engine.isConnected() || !engine.registerService(QGEngineServerServiceName)) {
        f.problem = QStringLiteral("the engine's connection cannot own its name: ") + engine.lastError().message();
        return;
    }
    QGEngineServerNotificationCenter::sharedServerNotificationCenter().setBatchSender(sendBatch);

    QGDataLayer::setIsRemoteDataLayer(true);
    QGAuthenticationManager *authentication = QGAuthenticationManager::sharedAuthenticationManager();
    authentication->setUsername(QStringLiteral("bench@cordwyn.test"));
    authentication->setPassword(QStringLiteral("secret"));
    QGEngineClientConnectionController &client = QGEngineClientConnectionController::sharedClientConnectionController();

    for (int i = 0; i < kDocuments; ++i) {
        const QString id = QStringLiteral("document:bench%1").arg(i, 3, 10, QLatin1Char('0'));
        auto entry = GDataEntryStandardDoc::documentEntry();
        entry->setResourceID(id);
        entry->setTitleWithString(QStringLiteral("Quarterly report %1").arg(i));
        const QGDocProxyPtr proxy = QGDataEntryDocBaseProxy::create();
        proxy->setResourceID(id);
        proxy->setRepresentedObject(entry);
        proxy->setTransferProgress(0.0);
        client.documentProxyAdded(proxy->packToDictionary());
        f.engineProxies.append(proxy);
        f.resourceIDs.append(id);
        f.lastValues.append(0.0);
    }
    if (!mirrorMatches()) {
        f.problem = QStringLiteral("the mirror did not take the documents");
        return;
    }

    // The client follows the name's owner as the bus reports it; an empty
    // batch, sent until one is run, shows the way is open.
    int handled = 0;
    QObject context;
    QObject::connect(&client, &QGEngineClientConnectionController::serverNotificationsHandled, &context, [&handled] { ++handled; });
    QElapsedTimer timer;
    timer.start();
    while (handled == 0 && timer.elapsed() < kSetUpTimeoutMsec) {
        sendBatch({});
        testwait::waitFor([&handled] { return handled > 0; }, 200);
    }
    if (handled == 0)
        f.problem = QStringLiteral("the mirror receives no batch from the engine's connection");
}

struct RunFigures {
    int batches = 0;
    double latencyMsec = 0;
    double spreadMsec = 0;
    double cpuMsec = 0;
    double totalSeconds = 0;
    QString problem;
};

// Makes the 10,000 changes over one second, each handed to `send`, and waits
// until the mirror shows the last value of every document.
RunFigures runChanges(const std::function<void(const QVariantMap &)> &send)
{
    Fixture &f = fixture();
    QGEngineClientConnectionController &client = QGEngineClientConnectionController::sharedClientConnectionController();
    RunFigures figures;
    QEventLoop loop;
    QElapsedTimer clock;
    int made = 0;
    qint64 lastChangeNsec = 0;
    qint64 matchedNsec = -1;

    const auto finishIfMatched = [&] {
        if (made == kChanges && matchedNsec < 0 && mirrorMatches()) {
            matchedNsec = clock.nsecsElapsed();
            loop.quit();
        }
    };
    // The mirror changes only while it runs a batch, each ending with this signal.
    QObject context;
    QObject::connect(&client, &QGEngineClientConnectionController::serverNotificationsHandled, &context, [&] {
        ++figures.batches;
        finishIfMatched();
    });

    // Change k is due k/10 ms after the start; a late tick catches up.
    QTimer driver;
    driver.setTimerType(Qt::PreciseTimer);
    driver.setInterval(1);
    QObject::connect(&driver, &QTimer::timeout, &context, [&] {
        const qint64 due = std::min<qint64>(kChanges, clock.nsecsElapsed() * kChanges / kSpreadNsec + 1);
        while (made < due) {
            const int index = made % kDocuments;
            const double value = double(++f.sequence) / 1.0e6;
            f.engineProxies.at(index)->setTransferProgress(value);
            f.lastValues[index] = value;
            send(QGEngineServerNotificationCenter::packProxyPropertiesChangedNotification(f.engineProxies.at(index).data()));
            ++made;
        }
        if (made == kChanges) {
            lastChangeNsec = clock.nsecsElapsed();
            driver.stop();
            finishIfMatched();
        }
    });
    QTimer giveUp;
    giveUp.setSingleShot(true);
    QObject::connect(&giveUp, &QTimer::timeout, &loop, &QEventLoop::quit);

    const double cpuAtStart = processCpuMsec();
    clock.start();
    driver.start();
    giveUp.start(kGiveUpMsec);
    loop.exec();

    if (matchedNsec < 0) {
        figures.problem = QStringLiteral("the mirror did not match within %1 s (%2 of %3 changes made)").arg(kGiveUpMsec / 1000).arg(made).arg(kChanges);
        return figures;
    }
    figures.latencyMsec = double(matchedNsec - lastChangeNsec) / 1.0e6;
    figures.spreadMsec = double(lastChangeNsec) / 1.0e6;
    figures.totalSeconds = double(matchedNsec) / 1.0e9;
    figures.cpuMsec = processCpuMsec() - cpuAtStart;
    return figures;
}

// Runs the iterations and reports their figures; false when the bench had to give up.
bool measure(benchmark::State &state, const std::function<void(const QVariantMap &)> &send, int *worstSignals, double *worstLatencyMsec)
{
    if (!fixture().problem.isEmpty()) {
        state.SkipWithError(fixture().problem.toStdString().c_str());
        return false;
    }
    double signalsSum = 0;
    double latencySum = 0;
    double spreadSum = 0;
    double cpuSum = 0;
    *worstSignals = 0;
    *worstLatencyMsec = 0;
    for (auto _ : state) {
        // Whatever an earlier run left waiting is gone before this one starts.
        if (!testwait::waitFor([] { return !QGEngineServerNotificationCenter::sharedServerNotificationCenter().sendingPackedNotifications(); },
                       kSetUpTimeoutMsec)) {
            state.SkipWithError("a batch of an earlier run never left");
            return false;
        }
        const RunFigures figures = runChanges(send);
        if (!figures.problem.isEmpty()) {
            state.SkipWithError(figures.problem.toStdString().c_str());
            return false;
        }
        state.SetIterationTime(figures.totalSeconds);
        signalsSum += figures.batches;
        latencySum += figures.latencyMsec;
        spreadSum += figures.spreadMsec;
        cpuSum += figures.cpuMsec;
        *worstSignals = std::max(*worstSignals, figures.batches);
        *worstLatencyMsec = std::max(*worstLatencyMsec, figures.latencyMsec);
    }
    const double runs = double(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.counters["changes"] = kChanges;
    state.counters["signals"] = signalsSum / runs;
    state.counters["signals_max"] = *worstSignals;
    state.counters["latency_ms"] = latencySum / runs;
    state.counters["latency_max_ms"] = *worstLatencyMsec;
    state.counters["spread_ms"] = spreadSum / runs;
    state.counters["process_cpu_ms"] = cpuSum / runs;
    state.SetItemsProcessed(state.iterations() * kChanges);
    return true;
}

// The engine's way: every entry queued, merged per document, sent in batches.
void BM_BatchedEvents(benchmark::State &state)
{
    int worstSignals = 0;
    double worstLatencyMsec = 0;
    const bool measured = measure(
        state, [](const QVariantMap &entry) { QGEngineServerNotificationCenter::sharedServerNotificationCenter().sendPackedNotification(entry); },
        &worstSignals, &worstLatencyMsec);
    if (!measured)
        return;
    const bool within = worstSignals <= kSignalLimit && worstLatencyMsec <= kLatencyLimitMsec;
    state.counters["within_limits"] = within ? 1 : 0;
    if (!within)
        std::fprintf(stderr, "BM_BatchedEvents: %d signals and %.1f ms at worst, over the limits of %d signals and %.0f ms\n", worstSignals,
                     worstLatencyMsec, kSignalLimit, kLatencyLimitMsec);
}

// The bare baseline: every entry sent at once as a signal of its own.
void BM_OneSignalPerChange(benchmark::State &state)
{
    int worstSignals = 0;
    double worstLatencyMsec = 0;
    measure(state, [](const QVariantMap &entry) { sendBatch(QVariantList{entry}); }, &worstSignals, &worstLatencyMsec);
}

} // namespace

BENCHMARK(BM_BatchedEvents)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OneSignalPerChange)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    return runBenchmarksInPrivateHome(argc, argv, prepare);
}
