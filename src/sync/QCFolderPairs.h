#pragma once

#include <QtGlobal>

#include <algorithm>
#include <cstddef>
#include <utility>

class QCSyncFilePair;

// The pairs the sync manager lists under one folder, in the order a vector
// would keep them. Nearly every folder of an account's documents holds one
// pair (each document has a folder of its own): that pair is held in place,
// and only a second one makes a block for the folder.
class QCFolderPairs {
public:
    QCFolderPairs() = default;
    QCFolderPairs(const QCFolderPairs &other)
    {
        reserve(other.m_size);
        std::copy(other.begin(), other.end(), data());
        m_size = other.m_size;
    }
    QCFolderPairs(QCFolderPairs &&other) noexcept
        : m_data(other.m_data)
        , m_size(std::exchange(other.m_size, 0))
        , m_capacity(std::exchange(other.m_capacity, 0))
    {
    }
    QCFolderPairs &operator=(QCFolderPairs other) noexcept
    {
        std::swap(m_data, other.m_data);
        std::swap(m_size, other.m_size);
        std::swap(m_capacity, other.m_capacity);
        return *this;
    }
    ~QCFolderPairs()
    {
        if (m_capacity > 0)
            delete[] m_data.many;
    }

    size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    QCSyncFilePair *const *begin() const { return data(); }
    QCSyncFilePair *const *end() const { return data() + m_size; }
    QCSyncFilePair *&operator[](size_t at) { return data()[at]; }
    QCSyncFilePair *operator[](size_t at) const { return data()[at]; }
    QCSyncFilePair *&back() { return data()[m_size - 1]; }

    void push_back(QCSyncFilePair *pair)
    {
        if (m_size == room())
            reserve(std::max<size_t>(4, m_size * 2));
        data()[m_size++] = pair;
    }
    void pop_back() { --m_size; }

private:
    // How many pairs fit without a new block: one in place while there is
    // no block.
    size_t room() const { return m_capacity > 0 ? m_capacity : 1; }
    QCSyncFilePair **data() { return m_capacity > 0 ? m_data.many : &m_data.one; }
    QCSyncFilePair *const *data() const { return m_capacity > 0 ? m_data.many : &m_data.one; }
    void reserve(size_t count)
    {
        if (count <= room())
            return;
        auto **block = new QCSyncFilePair *[count];
        std::copy(begin(), end(), block);
        if (m_capacity > 0)
            delete[] m_data.many;
        m_data.many = block;
        m_capacity = static_cast<quint32>(count);
    }

    union Data {
        QCSyncFilePair *one;
        QCSyncFilePair **many;
    };
    Data m_data{nullptr};
    quint32 m_size = 0;
    // The block's size; 0 while the pair (if any) is held in place.
    quint32 m_capacity = 0;
};
