// The flat table of items by path: look-ups, entries and removals checked
// against a plain map, under hashes that spread, collide outright, share
// their low bits, share the top bits a slot keeps, or wrap around the end
// of the slots.
#include "sync/QCPathTable.h"

#include <gtest/gtest.h>

#include <QString>

#include <deque>
#include <map>
#include <random>

namespace {

// An item keeps the hash it is entered with, as the table's users do.
struct Item {
    QString path;
    size_t hash = 0;
};

struct ItemPath {
    static const QString &path(const Item &item) { return item.path; }
    static size_t hash(const Item &item) { return item.hash; }
};

using Table = QCPathTable<Item, ItemPath>;

struct HashCase {
    const char *name;
    size_t (*hash)(const QString &path);
};

size_t realHash(const QString &path)
{
    return QCHashedPath(path).hash();
}
// Every key in one run.
size_t sameHash(const QString &)
{
    return 42;
}
// Distinct hashes with the same low bits: they meet in a few slots.
size_t highBitsOnly(const QString &path)
{
    return (realHash(path) % 5) << 40;
}
// Spread homes under one and the same top sixteen bits: the bits a slot
// keeps of the hash beside its item agree for every key, so each probe that
// meets an item reads its path, and the homes of the items a removal or a
// growth moves are read back from the items.
size_t lowBitsOnly(const QString &path)
{
    return realHash(path) & ((size_t(1) << 48) - 1);
}
// Homes in the last slots, so runs wrap around to the first.
size_t lastSlots(const QString &path)
{
    return ~size_t(0) - realHash(path) % 3;
}

const HashCase kHashCases[] = {
    {"spread", &realHash},
    {"same hash", &sameHash},
    {"same low bits", &highBitsOnly},
    {"same top bits", &lowBitsOnly},
    {"wrapping", &lastSlots},
};

QString pathOf(int i)
{
    return QStringLiteral("/folder%1/document %2.txt").arg(i % 7).arg(i);
}

TEST(PathTableTest, EntersFindsAndRemovesAsAMapWould)
{
    for (const HashCase &hashCase : kHashCases) {
        SCOPED_TRACE(hashCase.name);
        std::deque<Item> items;
        for (int i = 0; i < 60; ++i)
            items.push_back(Item{pathOf(i), hashCase.hash(pathOf(i))});
        Table table;
        std::map<QString, Item *> model;
        std::mt19937 random(7);
        for (int step = 0; step < 3000; ++step) {
            Item &item = items[random() % items.size()];
            const size_t hash = hashCase.hash(item.path);
            if (random() % 3 != 0) {
                const auto held = model.find(item.path);
                Item *answer = table.insert(hash, &item);
                if (held == model.end()) {
                    EXPECT_EQ(answer, nullptr);
                    model.emplace(item.path, &item);
                } else {
                    // A path holds one item: the one already there stays.
                    EXPECT_EQ(answer, held->second);
                }
            } else {
                const bool held = model.erase(item.path) != 0;
                EXPECT_EQ(table.remove(hash, &item), held);
            }
            ASSERT_EQ(table.size(), static_cast<qsizetype>(model.size())) << "step " << step;
            for (const Item &probe : items) {
                const auto held = model.find(probe.path);
                ASSERT_EQ(table.value(hashCase.hash(probe.path), probe.path),
                          held == model.end() ? nullptr : held->second)
                    << probe.path.toStdString() << " at step " << step;
            }
        }
    }
}

TEST(PathTableTest, ComparesPathsWhenHashesAgree)
{
    Item a{QStringLiteral("/a"), 7};
    Item b{QStringLiteral("/b"), 7};
    Item otherA{QStringLiteral("/a"), 7};
    Table table;
    EXPECT_EQ(table.value(7, u"/a"), nullptr);
    EXPECT_FALSE(table.remove(7, &a));
    EXPECT_EQ(table.insert(7, &a), nullptr);
    EXPECT_EQ(table.insert(7, &b), nullptr);
    EXPECT_EQ(table.insert(7, &otherA), &a);
    EXPECT_EQ(table.value(7, u"/a"), &a);
    EXPECT_EQ(table.value(7, u"/b"), &b);
    EXPECT_EQ(table.value(7, u"/c"), nullptr);
    // Same path, other hash: not the same key.
    EXPECT_EQ(table.value(8, u"/a"), nullptr);
    // A removal takes that very item, not another one of the same path.
    EXPECT_FALSE(table.remove(7, &otherA));
    EXPECT_TRUE(table.remove(7, &a));
    EXPECT_EQ(table.value(7, u"/b"), &b);
    EXPECT_EQ(table.insert(7, &otherA), nullptr);
    EXPECT_EQ(table.value(7, u"/a"), &otherA);
    EXPECT_EQ(table.insert(7, nullptr), nullptr);
    EXPECT_EQ(table.size(), 2);
}

TEST(PathTableTest, GrowsAcrossManyKeysAndEmptiesOnClear)
{
    for (const bool reserved : {false, true}) {
        SCOPED_TRACE(reserved ? "reserved" : "grown");
        constexpr int count = 20000;
        std::deque<Item> items;
        for (int i = 0; i < count; ++i)
            items.push_back(Item{pathOf(i), realHash(pathOf(i))});
        Table table;
        EXPECT_EQ(table.capacity(), 0);
        if (reserved) {
            table.reserve(count);
            EXPECT_GE(table.capacity(), count);
        }
        const qsizetype reservedCapacity = table.capacity();
        for (Item &item : items)
            ASSERT_EQ(table.insert(realHash(item.path), &item), nullptr);
        EXPECT_EQ(table.size(), count);
        EXPECT_GE(table.capacity(), count);
        if (reserved) {
            EXPECT_EQ(table.capacity(), reservedCapacity);
        }
        for (const Item &item : items)
            ASSERT_EQ(table.value(QCHashedPath(item.path)), &item);
        EXPECT_EQ(table.value(QCHashedPath(QStringLiteral("/folder0/missing.txt"))), nullptr);

        // Every other one out, then back in.
        for (int i = 0; i < count; i += 2)
            ASSERT_EQ(table.take(QCHashedPath(items[i].path)), &items[i]);
        EXPECT_EQ(table.size(), count / 2);
        for (int i = 0; i < count; ++i)
            ASSERT_EQ(table.value(QCHashedPath(items[i].path)), i % 2 ? &items[i] : nullptr);
        for (int i = 0; i < count; i += 2)
            ASSERT_EQ(table.insert(realHash(items[i].path), &items[i]), nullptr);
        qsizetype seen = 0;
        table.forEach([&seen](const Item *) { ++seen; });
        EXPECT_EQ(seen, count);

        table.clear();
        EXPECT_TRUE(table.isEmpty());
        EXPECT_EQ(table.value(QCHashedPath(items[1].path)), nullptr);
        EXPECT_EQ(table.insert(realHash(items[1].path), &items[1]), nullptr);
        EXPECT_EQ(table.value(QCHashedPath(items[1].path)), &items[1]);
    }
}

TEST(PathTableTest, APlaceFromALookUpEntersThereOnlyWhileTheTableIsUnchanged)
{
    std::deque<Item> items;
    for (int i = 0; i < 40; ++i)
        items.push_back(Item{pathOf(i), realHash(pathOf(i))});
    const auto hashOf = [](const Item &item) { return realHash(item.path); };
    Table table;
    Table::Place place;
    // An empty table has no place to give: entering searches as usual.
    EXPECT_EQ(table.value(QCHashedPath(items[0].path), &place), nullptr);
    EXPECT_EQ(table.insert(hashOf(items[0]), &items[0], place), nullptr);

    // Places used at once, in a table small enough for runs to form.
    for (int i = 1; i < 20; ++i) {
        ASSERT_EQ(table.value(QCHashedPath(items[i].path), &place), nullptr);
        ASSERT_EQ(table.insert(hashOf(items[i]), &items[i], place), nullptr);
    }
    // A place kept across other changes is not used: the same path entered
    // meanwhile is not entered twice ...
    Table::Place stale;
    ASSERT_EQ(table.value(QCHashedPath(items[20].path), &stale), nullptr);
    Item sameAs20{items[20].path, items[20].hash};
    ASSERT_EQ(table.insert(hashOf(sameAs20), &sameAs20), nullptr);
    EXPECT_EQ(table.insert(hashOf(items[20]), &items[20], stale), &sameAs20);
    // ... nor after a removal and an entry, which may have moved the run ...
    ASSERT_EQ(table.value(QCHashedPath(items[21].path), &stale), nullptr);
    ASSERT_TRUE(table.remove(hashOf(items[3]), &items[3]));
    ASSERT_EQ(table.insert(hashOf(items[3]), &items[3]), nullptr);
    EXPECT_EQ(table.insert(hashOf(items[21]), &items[21], stale), nullptr);
    // ... nor after the table grew.
    ASSERT_EQ(table.value(QCHashedPath(items[22].path), &stale), nullptr);
    table.reserve(table.capacity() * 4);
    EXPECT_EQ(table.insert(hashOf(items[22]), &items[22], stale), nullptr);

    EXPECT_EQ(table.size(), 23);
    for (int i = 0; i < 23; ++i)
        EXPECT_EQ(table.value(QCHashedPath(items[i].path)), i == 20 ? &sameAs20 : &items[i]) << i;
    for (int i = 23; i < 40; ++i)
        EXPECT_EQ(table.value(QCHashedPath(items[i].path)), nullptr) << i;
}

} // namespace
