#pragma once

#include <QHash>
#include <QHashFunctions>
#include <QString>

#include <utility>

// A relative path with its hash, as the key of the large path tables. The
// hash is worked out once, and a table compares the hashes of two keys before
// it reads their characters: in a table of a hundred thousand paths of equal
// length, most keys met on the way to the right one differ in hash only.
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

    friend bool operator==(const QCHashedPath &a, const QCHashedPath &b)
    {
        return a.m_hash == b.m_hash && a.m_path == b.m_path;
    }
    friend bool operator!=(const QCHashedPath &a, const QCHashedPath &b) { return !(a == b); }
    friend size_t qHash(const QCHashedPath &key, size_t = 0) noexcept { return key.m_hash; }

private:
    QString m_path;
    size_t m_hash = 0;
};
