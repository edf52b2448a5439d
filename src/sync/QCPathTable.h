#pragma once

#include "sync/QCHashedPath.h"

#include <QString>
#include <QStringView>

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

// A table of items by path that holds pointers only: a power-of-two array of
// eight-byte slots searched by linear probing. A slot holds the item's
// address with the top sixteen bits of its path's hash beside it (user-space
// addresses fit in the low 48 bits), so that a probe reads one slot of eight
// bytes and a slot whose bits differ is passed over without reading its item.
// The path of an item is read from the item itself (KeyOf::path(const T &)
// answers it), and only when those bits agree; a path held in the very same
// characters (a copy of the same string) is known equal without reading
// them. KeyOf may instead answer KeyOf::matches(const T &, QStringView)
// itself, when an item knows more than one string of its path.
// KeyOf::hash(const T &) answers the hash the item was entered with: the
// table reads it back when it grows or closes a hole. The table does not own
// its items; an item keeps the path and the hash it was entered with for as
// long as it is in the table.
//
// Slots are kept at most half full, so that a look-up of a path that is not
// held (every new file of an intake) meets few slots before an empty one; a
// removal moves the later slots of its run back, so there are no tombstones
// and a look-up stops at the first empty slot. Callers that know how many
// items are coming reserve() first: the table then never grows midway.
template <typename T, typename KeyOf>
class QCPathTable {
public:
    QCPathTable() = default;

    qsizetype size() const { return m_size; }
    bool isEmpty() const { return m_size == 0; }
    // How many items fit before the table grows.
    qsizetype capacity() const { return static_cast<qsizetype>(maxFill(m_slots.size())); }

    // Makes room for `count` items at once.
    void reserve(qsizetype count)
    {
        if (count <= capacity())
            return;
        size_t slotCount = 8;
        while (maxFill(slotCount) < static_cast<size_t>(count))
            slotCount *= 2;
        rehash(slotCount);
    }

    void clear()
    {
        std::vector<Slot>().swap(m_slots);
        m_mask = 0;
        m_size = 0;
        ++m_changes;
    }

    // Where a path that is not held would be entered, as long as the table
    // does not change: a look-up that finds nothing answers it, and an
    // insert() given it enters there without searching again.
    struct Place {
        size_t at = 0;
        quint64 changes = ~quint64(0);
    };

    T *value(const QCHashedPath &key) const { return value(key.hash(), QStringView(key.path())); }
    T *value(const QCHashedPath &key, Place *place) const
    {
        if (m_slots.empty())
            return nullptr;
        const size_t hash = key.hash();
        const QStringView path(key.path());
        const Slot tag = tagOf(hash);
        for (size_t at = hash & m_mask;; at = (at + 1) & m_mask) {
            const Slot slot = m_slots[at];
            if (!slot) {
                *place = Place{at, m_changes};
                return nullptr;
            }
            if ((slot & TagMask) == tag && holds(*itemOf(slot), path))
                return itemOf(slot);
        }
    }
    // The item held under `path`, whose hash is `hash`, or null.
    T *value(size_t hash, QStringView path) const
    {
        if (m_size == 0)
            return nullptr;
        const Slot tag = tagOf(hash);
        for (size_t at = hash & m_mask;; at = (at + 1) & m_mask) {
            const Slot slot = m_slots[at];
            if (!slot)
                return nullptr;
            if ((slot & TagMask) == tag && holds(*itemOf(slot), path))
                return itemOf(slot);
        }
    }
    bool contains(const QCHashedPath &key) const { return value(key) != nullptr; }

    // Asks for the home slot of `hash` to be brought into the cache ahead of
    // a look-up: a batch hashes its next paths first and probes afterwards,
    // so the table's memory is fetched while earlier items are worked on.
    void prefetch(size_t hash) const
    {
        if (!m_slots.empty())
            __builtin_prefetch(&m_slots[hash & m_mask]);
    }

    // Enters `item` under its own path, whose hash is `hash`. When the path
    // already holds an item, nothing changes and that item is answered;
    // otherwise null. A null item is never entered.
    T *insert(size_t hash, T *item, const Place &place)
    {
        if (!item || place.changes != m_changes || static_cast<size_t>(m_size) + 1 > maxFill(m_slots.size()))
            return insert(hash, item);
        m_slots[place.at] = slotOf(hash, item);
        ++m_size;
        ++m_changes;
        return nullptr;
    }
    T *insert(size_t hash, T *item)
    {
        if (!item)
            return nullptr;
        if (static_cast<size_t>(m_size) + 1 > maxFill(m_slots.size()))
            rehash(m_slots.empty() ? 8 : m_slots.size() * 2);
        const QStringView path(KeyOf::path(*item));
        const Slot tag = tagOf(hash);
        size_t at = hash & m_mask;
        for (;; at = (at + 1) & m_mask) {
            const Slot slot = m_slots[at];
            if (!slot)
                break;
            if ((slot & TagMask) == tag && holds(*itemOf(slot), path))
                return itemOf(slot);
        }
        m_slots[at] = slotOf(hash, item);
        ++m_size;
        ++m_changes;
        return nullptr;
    }

    // Takes out that very item, entered with `hash`; false when it is not held.
    bool remove(size_t hash, const T *item)
    {
        if (m_size == 0 || !item)
            return false;
        for (size_t at = hash & m_mask;; at = (at + 1) & m_mask) {
            const Slot slot = m_slots[at];
            if (!slot)
                return false;
            if (itemOf(slot) == item) {
                vacate(at);
                return true;
            }
        }
    }

    // Takes out the item held under the path and answers it, or null.
    T *take(const QCHashedPath &key)
    {
        T *item = value(key);
        if (item)
            remove(key.hash(), item);
        return item;
    }

    // Calls f(item) for every item, in no set order.
    template <typename F>
    void forEach(F &&f) const
    {
        for (const Slot slot : m_slots) {
            if (slot)
                f(itemOf(slot));
        }
    }

private:
    // An item's address in the low 48 bits and the top 16 bits of its hash
    // above them; 0 is an empty slot (no item is null).
    using Slot = std::uintptr_t;
    static_assert(sizeof(Slot) == 8, "slots pack a 48-bit address with 16 bits of hash");
    static constexpr int TagShift = 48;
    static constexpr Slot AddressMask = (Slot(1) << TagShift) - 1;
    static constexpr Slot TagMask = ~AddressMask;

    static Slot tagOf(size_t hash) { return Slot(hash) & TagMask; }
    static T *itemOf(Slot slot) { return reinterpret_cast<T *>(slot & AddressMask); }
    static Slot slotOf(size_t hash, T *item)
    {
        const auto address = reinterpret_cast<Slot>(item);
        if (Q_UNLIKELY(address & TagMask))
            qFatal("QCPathTable: an item lies above the 48-bit address range");
        return address | tagOf(hash);
    }
    // The home slot of an item held: from the hash it was entered with.
    size_t homeOf(Slot slot) const { return KeyOf::hash(*itemOf(slot)) & m_mask; }

    static size_t maxFill(size_t slotCount) { return slotCount / 2; }

    // Whether `item` is held under `path` (whose hash agrees with the item's).
    static bool holds(const T &item, QStringView path)
    {
        if constexpr (requires { KeyOf::matches(item, path); }) {
            return KeyOf::matches(item, path);
        } else {
            return QCHashedPath::same(KeyOf::path(item), path);
        }
    }

    void rehash(size_t slotCount)
    {
        std::vector<Slot> old(slotCount, 0);
        old.swap(m_slots);
        m_mask = slotCount - 1;
        ++m_changes;
        for (const Slot slot : old) {
            if (!slot)
                continue;
            size_t at = homeOf(slot);
            while (m_slots[at])
                at = (at + 1) & m_mask;
            m_slots[at] = slot;
        }
    }

    // Empties the slot, then moves back each later slot of the run that may
    // sit at or before the hole without passing its own home slot.
    void vacate(size_t hole)
    {
        for (size_t next = (hole + 1) & m_mask;; next = (next + 1) & m_mask) {
            const Slot slot = m_slots[next];
            if (!slot)
                break;
            const size_t home = homeOf(slot);
            // Distances from the home slot: the slot may move back when the
            // hole is no further from home than its present place.
            if (((hole - home) & m_mask) < ((next - home) & m_mask)) {
                m_slots[hole] = slot;
                hole = next;
            }
        }
        m_slots[hole] = 0;
        --m_size;
        ++m_changes;
    }

    std::vector<Slot> m_slots;
    size_t m_mask = 0;
    qsizetype m_size = 0;
    // Counts every change of the slots, so that a Place can tell it still holds.
    quint64 m_changes = 0;
};
