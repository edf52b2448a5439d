/*
 * Hands out places for pairs and takes them back, living as long as its count of holds. Other
 * threads push places onto a shared list, which the owner empties in one exchange when its private
 * one runs dry.
 */
#include "sync/QCSyncFilePairPool.h"

#include <algorithm>

QCSyncFilePairPool::~QCSyncFilePairPool()
{
    for (Slot *block : m_blocks)
        delete[] block;
}

void QCSyncFilePairPool::release()
{
    dropHolds(1 + std::exchange(m_holdsAhead, 0));
}

void QCSyncFilePairPool::dropHolds(qint64 count)
{
    // The last hold to go takes the pool with it; every place returned
    // before that is seen through the acquiring read.
    if (m_holds.fetch_sub(count, std::memory_order_acq_rel) == count)
        delete this;
}

QCSyncFilePairPool::Slot *QCSyncFilePairPool::takeSlot()
{
    if (!m_free)
        m_free = m_returned.exchange(nullptr, std::memory_order_acquire);
    if (Slot *slot = m_free) {
        m_free = slot->next;
        return slot;
    }
    if (m_next == m_end) {
        // Each block matches the capacity so far, within limits: 32, 32, 64, 128 and on up to
        // 1024.
        const qsizetype size = std::min(LargestBlock, std::max(FirstBlock, m_capacity));
        Slot *block = new Slot[static_cast<size_t>(size)];
        m_blocks.push_back(block);
        m_next = block;
        m_end = block + size;
        m_capacity += size;
    }
    return m_next++;
}

void QCSyncFilePairPool::takeHoldsAhead()
{
    m_holds.fetch_add(HoldsAhead, std::memory_order_relaxed);
    m_holdsAhead = HoldsAhead;
}

void QCSyncFilePairPool::recycle(QCSyncFilePair *pair)
{
    QCSyncFilePairPool *pool = pair->m_shares.pool;
    pair->~QCSyncFilePair();
    auto *slot = reinterpret_cast<Slot *>(pair);
    // Overwrites the pair's storage, so it must follow the destructor. A failed exchange reloads
    // the link with the current head.
    slot->next = pool->m_returned.load(std::memory_order_relaxed);
    while (!pool->m_returned.compare_exchange_weak(slot->next, slot, std::memory_order_release,
                                                   std::memory_order_relaxed)) {
    }
    // Comes last, as it may delete the pool.
    pool->dropHolds(1);
}
