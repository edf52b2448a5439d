#pragma once

#include <QExplicitlySharedDataPointer>
#include <QSharedData>
#include <QString>
#include <QStringView>

#include <array>
#include <cstddef>

// One copy of each text the parsed feeds repeat (relations, types, schemes,
// terms, labels, people, namespaces) and of each small record made of such
// texts (a link, a category, a person): equal texts share one buffer, equal
// records one object. Safe to use from several threads at once.
//
// The pool keeps what it hands out only while somebody else holds it too:
// each time a part of the pool has doubled since it last looked, it drops the
// strings and records that only the pool still holds. Each thread keeps the
// few hundred it met last at hand (found without a lock); those stay alive
// until the thread meets others.
class GDataStringPool {
public:
    // The pooled form of a record: what a link, category or person holds.
    // Immutable once pooled. `kind` keeps records of different classes apart.
    static constexpr int kRecordFields = 5;
    enum RecordKind {
        kLinkRecord = 1,
        kCutLinkRecord,
        kFeedLinkRecord,
        kCutFeedLinkRecord,
        kCategoryRecord,
        kPersonRecord,
        kElementNameRecord,
    };
    struct Record : QSharedData {
        int kind = 0;
        size_t hash = 0;
        std::array<QString, kRecordFields> fields;
    };
    using RecordPointer = QExplicitlySharedDataPointer<const Record>;

    static GDataStringPool &shared();

    GDataStringPool();
    ~GDataStringPool();
    GDataStringPool(const GDataStringPool &) = delete;
    GDataStringPool &operator=(const GDataStringPool &) = delete;

    // The pooled string equal to `text` (a null view gives a null string, an
    // empty one an empty string).
    QString string(QStringView text);
    // The pooled record of `kind` with these fields (missing ones are null);
    // its fields are pooled strings.
    RecordPointer record(int kind, const std::array<QStringView, kRecordFields> &fields);

    // What the pool holds now.
    qsizetype stringCount() const;
    qsizetype recordCount() const;
    // Drops every string and record nobody but the pool (and other threads'
    // caches) holds.
    void sweep();

private:
    struct Shard;
    static constexpr int kShards = 16;
    std::array<Shard *, kShards> m_shards{};
};
