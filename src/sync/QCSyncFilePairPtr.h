#pragma once

// A shared handle on a file pair. The count of handles lives in the pair
// itself, so a handle is one pointer wide, a copy counts up one number in
// memory the pair's reader has at hand anyway, and a pair needs no block of
// its own beside it: the sync manager makes its pairs in blocks of many
// (QCSyncFilePairPool). A pair made with new and handed to a handle is
// deleted when its last handle goes; one from a pool goes back to its pool.
// Handles may be copied and dropped on any thread.
#include "sync/QCSyncFilePair.h"

#include <QHashFunctions>

#include <cstddef>
#include <utility>

class QCSyncFilePairPtr {
public:
    QCSyncFilePairPtr() noexcept = default;
    QCSyncFilePairPtr(std::nullptr_t) noexcept {}
    // Shares the pair (made with new, or already shared by other handles).
    explicit QCSyncFilePairPtr(QCSyncFilePair *pair) noexcept
        : m_pair(pair)
    {
        retain();
    }
    QCSyncFilePairPtr(const QCSyncFilePairPtr &other) noexcept
        : m_pair(other.m_pair)
    {
        retain();
    }
    QCSyncFilePairPtr(QCSyncFilePairPtr &&other) noexcept
        : m_pair(std::exchange(other.m_pair, nullptr))
    {
    }
    ~QCSyncFilePairPtr() { release(); }

    QCSyncFilePairPtr &operator=(const QCSyncFilePairPtr &other) noexcept
    {
        QCSyncFilePairPtr(other).swap(*this);
        return *this;
    }
    QCSyncFilePairPtr &operator=(QCSyncFilePairPtr &&other) noexcept
    {
        QCSyncFilePairPtr(std::move(other)).swap(*this);
        return *this;
    }
    QCSyncFilePairPtr &operator=(std::nullptr_t) noexcept
    {
        reset();
        return *this;
    }

    QCSyncFilePair *get() const noexcept { return m_pair; }
    QCSyncFilePair *data() const noexcept { return m_pair; }
    QCSyncFilePair *operator->() const noexcept { return m_pair; }
    QCSyncFilePair &operator*() const noexcept { return *m_pair; }
    explicit operator bool() const noexcept { return m_pair != nullptr; }
    bool operator!() const noexcept { return m_pair == nullptr; }
    bool isNull() const noexcept { return m_pair == nullptr; }

    void reset() noexcept { QCSyncFilePairPtr().swap(*this); }
    void clear() noexcept { reset(); }
    void swap(QCSyncFilePairPtr &other) noexcept { std::swap(m_pair, other.m_pair); }

    friend bool operator==(const QCSyncFilePairPtr &a, const QCSyncFilePairPtr &b) noexcept { return a.m_pair == b.m_pair; }
    friend bool operator==(const QCSyncFilePairPtr &a, const QCSyncFilePair *b) noexcept { return a.m_pair == b; }
    friend bool operator==(const QCSyncFilePairPtr &a, std::nullptr_t) noexcept { return a.m_pair == nullptr; }
    friend size_t qHash(const QCSyncFilePairPtr &handle, size_t seed = 0) noexcept { return qHash(handle.m_pair, seed); }

private:
    // The pool hands out pairs whose count already holds its handle's share.
    friend class QCSyncFilePairPool;
    struct Adopt {};
    QCSyncFilePairPtr(QCSyncFilePair *pair, Adopt) noexcept
        : m_pair(pair)
    {
    }

    void retain() const noexcept
    {
        if (m_pair)
            m_pair->m_shares.count.fetch_add(1, std::memory_order_relaxed);
    }
    void release() noexcept
    {
        if (m_pair && m_pair->m_shares.count.fetch_sub(1, std::memory_order_acq_rel) == 1)
            QCSyncFilePair::destroy(m_pair);
    }

    QCSyncFilePair *m_pair = nullptr;
};
