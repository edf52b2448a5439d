#pragma once

#include <QHash>
#include <QList>

#include <algorithm>
#include <vector>

// An ordered list of shared objects that also knows where each object stands,
// so that membership tests and removals cost the same with a hundred thousand
// entries as with ten. Each object is held at most once (by identity). A
// removal leaves a hole that later compaction closes, so order is kept without
// moving the whole list on every removal.
template <typename T>
class QCIndexedList {
public:
    qsizetype size() const { return m_count; }
    bool isEmpty() const { return m_count == 0; }
    bool contains(const T &item) const { return item && m_slots.contains(item.get()); }

    // Appends the object; false (and nothing changes) when it is already held or null.
    bool append(const T &item)
    {
        if (!item)
            return false;
        // One look-up: a new entry is told by the table having grown.
        const qsizetype before = m_slots.size();
        qsizetype &slot = m_slots[item.get()];
        if (m_slots.size() == before)
            return false;
        slot = static_cast<qsizetype>(m_items.size());
        m_items.push_back(item);
        ++m_count;
        return true;
    }

    // Removes the object; false when it was not held.
    bool remove(const T &item)
    {
        if (!item)
            return false;
        auto it = m_slots.find(item.get());
        if (it == m_slots.end())
            return false;
        m_items[static_cast<size_t>(it.value())] = T();
        m_slots.erase(it);
        --m_count;
        if (m_items.size() > 64 && static_cast<qsizetype>(m_items.size()) > 2 * m_count)
            compact();
        return true;
    }

    // Room for `count` objects without growing again.
    void reserve(qsizetype count)
    {
        m_items.reserve(static_cast<size_t>(count));
        m_slots.reserve(count);
    }

    void clear()
    {
        m_items.clear();
        m_slots.clear();
        m_count = 0;
    }

    // The objects in order, as a list the caller may keep.
    QList<T> toList() const
    {
        QList<T> out;
        out.reserve(m_count);
        for (const T &item : m_items) {
            if (item)
                out.append(item);
        }
        return out;
    }

    // The first object in order, or null.
    T first() const
    {
        for (const T &item : m_items) {
            if (item)
                return item;
        }
        return T();
    }

    // Calls `fn` with each object in order; `fn` must not change the list.
    template <typename Fn>
    void forEach(Fn fn) const
    {
        for (const T &item : m_items) {
            if (item)
                fn(item);
        }
    }

    // Position of the object in order, or -1.
    qsizetype indexOf(const T &item)
    {
        compact();
        return item ? m_slots.value(item.get(), -1) : -1;
    }

    // Inserts the object at `index` (clamped to the end); false when already held.
    bool insert(qsizetype index, const T &item)
    {
        if (!item || m_slots.contains(item.get()))
            return false;
        compact();
        index = std::clamp<qsizetype>(index, 0, m_count);
        m_items.insert(m_items.begin() + index, item);
        ++m_count;
        reindex();
        return true;
    }

    // Sorts in place, keeping the order of objects that compare equal.
    template <typename Less>
    void stableSort(Less less)
    {
        compact();
        std::stable_sort(m_items.begin(), m_items.end(), less);
        reindex();
    }

private:
    void compact()
    {
        if (static_cast<qsizetype>(m_items.size()) == m_count)
            return;
        std::erase_if(m_items, [](const T &item) { return !item; });
        reindex();
    }

    void reindex()
    {
        m_slots.clear();
        m_slots.reserve(m_count);
        for (size_t i = 0; i < m_items.size(); ++i)
            m_slots.insert(m_items[i].get(), static_cast<qsizetype>(i));
    }

    std::vector<T> m_items;
    QHash<const void *, qsizetype> m_slots;
    qsizetype m_count = 0;
};
