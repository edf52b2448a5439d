#include "dataapi/GDataStringPool.h"

#include "foundation/QCWordHash.h"
#include "platform/SingletonRegistry.h"

#include <QHashFunctions>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <unordered_set>

namespace {

// A part of the pool sweeps itself once it has grown to twice what it held
// after its last sweep, and never below this size.
constexpr size_t kMinimumSweepSize = 512;

size_t hashOf(QStringView text)
{
    return QCWordHash::hash(text.data(), text.size() * qsizetype(sizeof(QChar)));
}

struct StringHash {
    using is_transparent = void;
    size_t operator()(QStringView text) const { return hashOf(text); }
    size_t operator()(const QString &text) const { return hashOf(text); }
};

struct StringEqual {
    using is_transparent = void;
    bool operator()(QStringView a, QStringView b) const { return a == b; }
};

// Whether two texts are the same, without a call for the empty and short
// fields records are mostly made of.
bool sameText(QStringView a, QStringView b)
{
    return a.size() == b.size() && (a.isEmpty() || a.data() == b.data() || std::memcmp(a.data(), b.data(), size_t(a.size()) * sizeof(QChar)) == 0);
}

// A record being looked up: its fields as views, its hash computed once.
struct RecordKey {
    int kind;
    size_t hash;
    const std::array<QStringView, GDataStringPool::kRecordFields> *fields;
};

size_t recordHash(int kind, const std::array<QStringView, GDataStringPool::kRecordFields> &fields)
{
    size_t seed = size_t(kind);
    for (const QStringView field : fields) {
        // Null and empty fields hash apart so that both survive the pool.
        const size_t value = field.isNull() ? size_t(0x51ed27) : hashOf(field);
        seed ^= value + size_t(0x9e3779b97f4a7c15ULL) + (seed << 6) + (seed >> 2);
    }
    return seed;
}

using RecordPointer = GDataStringPool::RecordPointer;

struct RecordHash {
    using is_transparent = void;
    size_t operator()(const RecordKey &key) const { return key.hash; }
    size_t operator()(const RecordPointer &record) const { return record->hash; }
};

struct RecordEqual {
    using is_transparent = void;
    static bool same(const GDataStringPool::Record &record, const RecordKey &key)
    {
        if (record.kind != key.kind || record.hash != key.hash)
            return false;
        for (int i = 0; i < GDataStringPool::kRecordFields; ++i) {
            const QString &field = record.fields[i];
            const QStringView other = (*key.fields)[i];
            if (field.isNull() != other.isNull() || !sameText(field, other))
                return false;
        }
        return true;
    }
    // The same, the hash left out (for a record looked up without one).
    static bool sameFields(const GDataStringPool::Record &record, int kind, const std::array<QStringView, GDataStringPool::kRecordFields> &fields)
    {
        if (record.kind != kind)
            return false;
        for (int i = 0; i < GDataStringPool::kRecordFields; ++i) {
            const QString &field = record.fields[i];
            if (field.isNull() != fields[i].isNull() || !sameText(field, fields[i]))
                return false;
        }
        return true;
    }
    bool operator()(const RecordPointer &a, const RecordPointer &b) const { return a == b; }
    bool operator()(const RecordKey &key, const RecordPointer &record) const { return same(*record, key); }
    bool operator()(const RecordPointer &record, const RecordKey &key) const { return same(*record, key); }
};

std::atomic<bool> gResetRegistered{false};

// A hash of a record's shape alone (kind, the fields' sizes and a few of
// their characters), cheap beside hashing every character: where a thread
// looks first for a record it met before.
size_t shapeHash(int kind, const std::array<QStringView, GDataStringPool::kRecordFields> &fields)
{
    size_t seed = size_t(kind);
    for (const QStringView field : fields) {
        seed = seed * 31 + size_t(field.size()) + (field.isNull() ? 7 : 0);
        if (!field.isEmpty())
            seed = seed * 31 + field.front().unicode() * 131 + field.back().unicode() * 7 + field[field.size() / 2].unicode();
    }
    return seed ^ (seed >> 17);
}

// The records and strings a thread met last, by hash: the hot ones (a
// document's links, its kind, its author) are found without taking a lock,
// so threads parsing side by side do not queue on the same shard. What a
// cache holds stays alive (a few hundred per thread) until the slot is reused.
struct ThreadCache {
    static constexpr size_t kSlots = 256;
    const GDataStringPool *pool = nullptr;
    std::array<RecordPointer, kSlots> records;
    std::array<RecordPointer, kSlots> recordsByShape;
    std::array<QString, kSlots> strings;

    void bindTo(const GDataStringPool *owner)
    {
        if (pool == owner)
            return;
        clear();
        pool = owner;
    }
    void clear()
    {
        records.fill(RecordPointer());
        recordsByShape.fill(RecordPointer());
        strings.fill(QString());
        pool = nullptr;
    }
};
thread_local ThreadCache tCache;

} // namespace

struct GDataStringPool::Shard {
    std::mutex stringMutex;
    std::unordered_set<QString, StringHash, StringEqual> strings;
    size_t stringsAfterSweep = 0;

    std::mutex recordMutex;
    std::unordered_set<RecordPointer, RecordHash, RecordEqual> records;
    size_t recordsAfterSweep = 0;

    // Both with the matching mutex held.
    void sweepStrings()
    {
        std::erase_if(strings, [](const QString &text) { return text.isDetached(); });
        stringsAfterSweep = strings.size();
    }
    void sweepRecords()
    {
        std::erase_if(records, [](const RecordPointer &record) { return record->ref.loadAcquire() == 1; });
        recordsAfterSweep = records.size();
    }
};

GDataStringPool &GDataStringPool::shared()
{
    static GDataStringPool pool;
    // Tests start each case with a pool that holds only what is still in use.
    if (!gResetRegistered.load(std::memory_order_acquire) && !gResetRegistered.exchange(true, std::memory_order_acq_rel)) {
        SingletonRegistry::registerResetOnce(&pool, [] {
            gResetRegistered.store(false, std::memory_order_release);
            pool.sweep();
        });
    }
    return pool;
}

GDataStringPool::GDataStringPool()
{
    for (auto &shard : m_shards)
        shard = new Shard;
}

GDataStringPool::~GDataStringPool()
{
    for (auto *shard : m_shards)
        delete shard;
}

QString GDataStringPool::string(QStringView text)
{
    if (text.isNull())
        return QString();
    if (text.isEmpty())
        return QStringLiteral("");
    const size_t hash = hashOf(text);
    tCache.bindTo(this);
    QString &cached = tCache.strings[(hash >> 16) % ThreadCache::kSlots];
    if (QStringView(cached) == text)
        return cached;
    Shard &shard = *m_shards[hash % kShards];
    std::lock_guard lock(shard.stringMutex);
    auto found = shard.strings.find(text);
    if (found != shard.strings.end()) {
        cached = *found;
        return cached;
    }
    const QString pooled = *shard.strings.insert(text.toString()).first;
    if (shard.strings.size() >= std::max(kMinimumSweepSize, 2 * shard.stringsAfterSweep)) {
        // `pooled` is held here, so the sweep keeps it.
        shard.sweepStrings();
    }
    cached = pooled;
    return pooled;
}

GDataStringPool::RecordPointer GDataStringPool::record(int kind, const std::array<QStringView, kRecordFields> &fields)
{
    tCache.bindTo(this);
    RecordPointer &byShape = tCache.recordsByShape[shapeHash(kind, fields) % ThreadCache::kSlots];
    if (byShape && RecordEqual::sameFields(*byShape, kind, fields))
        return byShape;
    const RecordKey key{kind, recordHash(kind, fields), &fields};
    RecordPointer &cached = tCache.records[(key.hash >> 16) % ThreadCache::kSlots];
    if (cached && RecordEqual::same(*cached, key)) {
        byShape = cached;
        return cached;
    }
    // Records are sharded on the high bits, strings on the low ones.
    Shard &shard = *m_shards[(key.hash >> 8) % kShards];
    std::lock_guard lock(shard.recordMutex);
    auto found = shard.records.find(key);
    if (found != shard.records.end()) {
        cached = *found;
        byShape = cached;
        return cached;
    }
    auto *record = new Record;
    record->kind = kind;
    record->hash = key.hash;
    for (int i = 0; i < kRecordFields; ++i)
        record->fields[i] = string(fields[i]);
    RecordPointer made(record);
    shard.records.insert(made);
    if (shard.records.size() >= std::max(kMinimumSweepSize, 2 * shard.recordsAfterSweep)) {
        // `made` is held here, so the sweep keeps it.
        shard.sweepRecords();
    }
    cached = made;
    byShape = made;
    return made;
}

qsizetype GDataStringPool::stringCount() const
{
    qsizetype count = 0;
    for (auto *shard : m_shards) {
        std::lock_guard lock(shard->stringMutex);
        count += qsizetype(shard->strings.size());
    }
    return count;
}

qsizetype GDataStringPool::recordCount() const
{
    qsizetype count = 0;
    for (auto *shard : m_shards) {
        std::lock_guard lock(shard->recordMutex);
        count += qsizetype(shard->records.size());
    }
    return count;
}

void GDataStringPool::sweep()
{
    // What this thread's cache holds would survive the sweep.
    if (tCache.pool == this)
        tCache.clear();
    // Records first: dropping them lets go of their strings.
    for (auto *shard : m_shards) {
        std::lock_guard lock(shard->recordMutex);
        shard->sweepRecords();
    }
    for (auto *shard : m_shards) {
        std::lock_guard lock(shard->stringMutex);
        shard->sweepStrings();
    }
}
