#pragma once

#include <QHashFunctions>
#include <QtGlobal>

#include <cstring>

// A quick hash of bytes, eight at a time, seeded per process (so that data
// from a server cannot be chosen to collide). Qt's own string hash goes byte
// by byte on builds without AES instructions: several times slower on the
// long addresses the document list files by the hundred thousand.
namespace QCWordHash {

inline size_t hash(const void *data, qsizetype size)
{
    static const quint64 seed = quint64(QHashSeed::globalSeed()) | 1;
    constexpr quint64 kMultiplier = 0x9e3779b97f4a7c15ULL;
    const auto *bytes = static_cast<const uchar *>(data);
    quint64 value = seed ^ (quint64(size) * kMultiplier);
    for (; size >= 8; size -= 8, bytes += 8) {
        quint64 word;
        memcpy(&word, bytes, 8);
        value = (value ^ word) * kMultiplier;
        value ^= value >> 29;
    }
    if (size > 0) {
        quint64 word = 0;
        memcpy(&word, bytes, size_t(size));
        value = (value ^ word) * kMultiplier;
    }
    value ^= value >> 32;
    value *= kMultiplier;
    value ^= value >> 29;
    return size_t(value);
}

} // namespace QCWordHash
