#pragma once

#include "datalayer/QGDataEntryDocBaseProxy.h"

#include <QList>
#include <QPair>
#include <QVariantList>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

// Writes the engine's batches for the mirror on a thread of its own (and a
// second one beside it for the entries of a batch of many documents): the
// documents' entries as XML (packed on the main thread without it), the
// packed form, and the message on the bus. A large account's list arriving
// page by page would otherwise spend much of the main thread there. Batches
// leave in the order they were handed over.
class QGEngineServerBatchWriter {
public:
    // Where a finished batch goes; called on the writer's thread.
    using Sender = std::function<void(const QVariantList &entries)>;
    // An entry of a batch whose packed document (its argument) waits for
    // the rest of its packing: the index of the batch entry, and what is left.
    using Deferred = QPair<qsizetype, QGDataEntryDocBaseProxy::DeferredPacking>;

    explicit QGEngineServerBatchWriter(Sender sender, qsizetype mostEntriesPerMessage);
    // Sends what was handed over, then stops.
    ~QGEngineServerBatchWriter();
    QGEngineServerBatchWriter(const QGEngineServerBatchWriter &) = delete;
    QGEngineServerBatchWriter &operator=(const QGEngineServerBatchWriter &) = delete;

    // Completes the packing of the entries' documents ("param1"), then sends
    // them in messages of at most the given number of entries.
    void write(QVariantList entries, QList<Deferred> waiting);
    // What the writer's thread does with each batch, here and now: the
    // documents' packing completed, the batch sent in messages of at most
    // `mostEntriesPerMessage` entries (one when it fits, an empty one too).
    static void completeAndSend(const Sender &sender, QVariantList entries, QList<Deferred> waiting, qsizetype mostEntriesPerMessage);

private:
    struct Batch {
        QVariantList entries;
        QList<Deferred> waiting;
    };
    void run();

    Sender m_sender;
    const qsizetype m_mostEntriesPerMessage;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Batch> m_batches;
    bool m_stopping = false;
    std::thread m_thread;
};
