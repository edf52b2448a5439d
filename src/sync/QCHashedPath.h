#pragma once

#include <QHashFunctions>
#include <QString>

#include <utility>

// A relative path with its hash, as the key to look up in the path tables
// (QCPathTable). The hash is worked out once per look-up, and the table
// compares hashes before it reads characters: in a table of a hundred
// thousand paths of equal length, most slots met on the way to the right one
// differ in hash only.
class QCHashedPath {
public:
    QCHashedPath() = default;
    explicit QCHashedPath(const QString &path)
        : m_path(path)
        , m_hash(qHash(m_path, QHashSeed::globalSeed()))
    {
    }
    // The path with the hash it is known to have (worked out from the same
    // characters before the copy was taken).
    QCHashedPath(const QString &path, size_t hash)
        : m_path(path)
        , m_hash(hash)
    {
    }
    static size_t hashOf(QStringView path) { return qHash(path, QHashSeed::globalSeed()); }
    // Whether two paths hold the same characters: the same string (or a copy
    // of it) is known by where its characters are, without reading them.
    static bool same(QStringView a, QStringView b)
    {
        return a.size() == b.size() && (a.data() == b.data() || a == b);
    }
    explicit QCHashedPath(QString &&path)
        : m_path(std::move(path))
        , m_hash(qHash(m_path, QHashSeed::globalSeed()))
    {
    }

    const QString &path() const { return m_path; }
    size_t hash() const { return m_hash; }

private:
    // The sync manager takes the string over for a pair it makes.
    friend class QCSyncManager;
    QString m_path;
    size_t m_hash = 0;
};
