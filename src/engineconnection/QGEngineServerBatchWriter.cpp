#include "engineconnection/QGEngineServerBatchWriter.h"

#include <QVariantMap>

#include <pthread.h>

namespace {

// Where an entry of a batch carries its packed document.
const QString kPackedDocumentKey = QStringLiteral("param1");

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
        // main thread no longer holds.
        for (const Deferred &waiting : std::as_const(batch.waiting)) {
            if (waiting.first < 0 || waiting.first >= batch.entries.size())
                continue;
            // Taken out of the batch, so that adding to them copies nothing.
            QVariant &slot = batch.entries[waiting.first];
            QVariantMap entry = slot.toMap();
            slot = QVariant();
            QVariantMap document = entry.take(kPackedDocumentKey).toMap();
            QGDataEntryDocBaseProxy::completePacking(document, waiting.second);
            entry.insert(kPackedDocumentKey, std::move(document));
            slot = std::move(entry);
        }
        batch.waiting.clear();
        if (batch.entries.size() <= m_mostEntriesPerMessage) {
            m_sender(batch.entries);
        } else {
            for (qsizetype first = 0; first < batch.entries.size(); first += m_mostEntriesPerMessage)
                m_sender(batch.entries.mid(first, m_mostEntriesPerMessage));
        }
        // The entries (and the documents' entries they held) go here, not
        // on the main thread.
        batch = Batch();

        lock.lock();
    }
}
