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
