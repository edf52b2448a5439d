#include "engineconnection/QGEngineServerBatchWriter.h"

#include <QVariantMap>

#include <pthread.h>

#include <system_error>

namespace {

// Where an entry of a batch carries its packed document.
const QString kPackedDocumentKey = QStringLiteral("param1");

// Beyond this many documents a batch's packing is shared between two threads.
constexpr qsizetype kMostWrittenByOneThread = 64;

} // namespace

QGEngineServerBatchWriter::QGEngineServerBatchWriter(Sender sender, qsizetype mostEntriesPerMessage)
    : m_sender(std::move(sender)), m_mostEntriesPerMessage(std::max<qsizetype>(1, mostEntriesPerMessage))
{
    m_thread = std::thread([this] { run(); });
}

QGEngineServerBatchWriter::~QGEngineServerBatchWriter()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

void QGEngineServerBatchWriter::write(QVariantList entries, QList<Deferred> waiting)
{
    {
        std::lock_guard lock(m_mutex);
        m_batches.push_back({std::move(entries), std::move(waiting)});
    }
    m_wake.notify_all();
}

void QGEngineServerBatchWriter::run()
{
    pthread_setname_np(pthread_self(), "Batch writer");
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stopping || !m_batches.empty(); });
        // Stopping, with everything sent.
        if (m_batches.empty())
            return;
        Batch batch = std::move(m_batches.front());
        m_batches.pop_front();
        lock.unlock();
        // The batch is this thread's alone now: its values are copies the
        // main thread no longer holds, and they are freed here.
        completeAndSend(m_sender, std::move(batch.entries), std::move(batch.waiting), m_mostEntriesPerMessage);
        lock.lock();
    }
}

void QGEngineServerBatchWriter::completeAndSend(const Sender &sender, QVariantList entries, QList<Deferred> waiting,
                                                qsizetype mostEntriesPerMessage)
{
    // The entries' own, detached once here: below, each entry is written by one thread only.
    QVariant *places = entries.data();
    const qsizetype count = entries.size();
    // Completes the packing of the documents of entries [from, to).
    const auto complete = [&waiting, places, count](qsizetype from, qsizetype to) {
        for (const Deferred &deferred : std::as_const(waiting)) {
            if (deferred.first < from || deferred.first >= to || deferred.first >= count)
                continue;
            // Taken out of the batch, so that adding to them copies nothing.
            QVariant &slot = places[deferred.first];
            QVariantMap entry = slot.toMap();
            slot = QVariant();
            QVariantMap document = entry.take(kPackedDocumentKey).toMap();
            QGDataEntryDocBaseProxy::completePacking(document, deferred.second);
            entry.insert(kPackedDocumentKey, std::move(document));
            slot = std::move(entry);
        }
    };
    // Writing the entries' XML is most of the work: the second half of a
    // batch of many documents is written on a thread beside this one.
    if (waiting.size() > kMostWrittenByOneThread && std::thread::hardware_concurrency() > 1) {
        const qsizetype half = count / 2;
        std::thread other;
        try {
            other = std::thread(complete, half, count);
        } catch (const std::system_error &) {
            // No thread to be had: this one writes both halves.
            complete(half, count);
        }
        complete(0, half);
        if (other.joinable())
            other.join();
    } else {
        complete(0, count);
    }
    if (entries.size() <= mostEntriesPerMessage) {
        sender(entries);
        return;
    }
    for (qsizetype first = 0; first < entries.size(); first += mostEntriesPerMessage)
        sender(entries.mid(first, mostEntriesPerMessage));
}
