#pragma once

#include "sync/QCSyncFilePair.h"

#include <QtGlobal>

#include <atomic>
#include <cstddef>
#include <new>
#include <vector>

// Where the sync manager makes its plain pairs: in blocks of many, side by
// side, rather than one allocation each (with the counts of references in
// the pairs themselves, see QCSyncFilePairPtr). A pair whose last handle
// goes, on whatever thread, is taken apart and its place returned for the
// next pair; the pool lives until its owner has let it go and no pair made
// from it is left, so pairs may outlive the manager that made them.
//
// Only the owner's thread makes pairs (make()); any thread may return one.
// What the blocks take stays with the pool while it lives: the manager lets
// its pool go whenever it drops all its pairs (stop, start, destruction).
class QCSyncFilePairPool {
public:
    QCSyncFilePairPool(const QCSyncFilePairPool &) = delete;
    QCSyncFilePairPool &operator=(const QCSyncFilePairPool &) = delete;

    // A new pool, held by its caller until release().
    static QCSyncFilePairPool *create() { return new QCSyncFilePairPool; }
    // The owner's hold goes; the pool follows once no pair of it is left.
    void release();

    // A new, empty plain pair from the pool. Owner's thread only.
    QCSyncFilePairPtr make()
    {
        Slot *slot = m_free;
        if (slot)
            m_free = slot->next;
        else if (m_next != m_end && !m_returned.load(std::memory_order_relaxed))
            slot = m_next++;
        else
            slot = takeSlot();
        if (m_holdsAhead == 0)
            takeHoldsAhead();
        --m_holdsAhead;
        auto *pair = new (slot->storage) QCSyncFilePair;
        pair->m_shares.pool = this;
        pair->m_shares.count.store(1, std::memory_order_relaxed);
        return QCSyncFilePairPtr(pair, QCSyncFilePairPtr::Adopt{});
    }

    // How many places the blocks hold in all, in use or not.
    qsizetype capacity() const { return m_capacity; }

private:
    friend class QCSyncFilePair;
    // A place for one pair; while free it holds the next free place.
    union Slot {
        Slot *next;
        alignas(QCSyncFilePair) unsigned char storage[sizeof(QCSyncFilePair)];
    };
    static constexpr qsizetype FirstBlock = 32;
    static constexpr qsizetype LargestBlock = 1024;
    // Holds taken ahead by the owner, a batch at a time, so that making a
    // pair counts nothing up in memory shared with other threads.
    static constexpr qint64 HoldsAhead = 256;

    QCSyncFilePairPool() = default;
    ~QCSyncFilePairPool();

    // Takes the pair apart and returns its place; then the pair's hold on
    // the pool goes. Any thread.
    static void recycle(QCSyncFilePair *pair);
    Slot *takeSlot();
    void takeHoldsAhead();
    void dropHolds(qint64 count);

    // One hold for the owner (while it has not released the pool) and one
    // for each pair alive, less the holds the owner took ahead and has not
    // used yet (m_holdsAhead).
    std::atomic<qint64> m_holds{1};
    qint64 m_holdsAhead = 0;
    // Places returned on any thread, taken over by the owner all at once.
    std::atomic<Slot *> m_returned{nullptr};
    // Free places only the owner's thread reads and writes.
    Slot *m_free = nullptr;
    Slot *m_next = nullptr;
    Slot *m_end = nullptr;
    std::vector<Slot *> m_blocks;
    qsizetype m_capacity = 0;
};
