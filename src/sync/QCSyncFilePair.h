#pragma once

#include "sync/QCSyncFileProtocol.h"

#include <QString>

#include <atomic>
#include <functional>
#include <utility>

class QCSyncFilePair;
class QCSyncFilePairPool;
class QCSyncFilePairPtr;
class QCSyncManager;
// Makes a new, empty pair of a given kind (the manager's `syncFilePairClass`).
using QCSyncFilePairClass = std::function<QCSyncFilePairPtr()>;

// The two sides' records for one relative path. Either record may be a
// placeholder that the other side does not hold yet. Pairs are shared
// through QCSyncFilePairPtr handles; a subclass is made with new and handed
// to a handle, which deletes it when its last handle goes.
class QCSyncFilePair {
public:
    QCSyncFilePair() = default;
    // A copy is a pair of its own: no handle holds it yet, and it is listed
    // nowhere.
    QCSyncFilePair(const QCSyncFilePair &) = default;
    QCSyncFilePair &operator=(const QCSyncFilePair &) = default;
    virtual ~QCSyncFilePair() = default;

    // A new, empty pair of this class.
    static QCSyncFilePairPtr filePair();

    QString relativePath() const { return m_relativePath; }
    const QCSyncFilePtr &primaryFile() const { return m_primaryFile; }
    const QCSyncFilePtr &secondaryFile() const { return m_secondaryFile; }
    void setRelativePath(const QString &relativePath)
    {
        // A listed pair stays found under the path it was listed with.
        if (m_listing.index >= 0 && m_listing.renamedFrom.isNull())
            m_listing.renamedFrom = m_relativePath;
        m_relativePath = relativePath;
    }
    void setPrimaryFile(const QCSyncFilePtr &file) { m_primaryFile = file; }
    void setSecondaryFile(const QCSyncFilePtr &file) { m_secondaryFile = file; }
    void setPrimaryFile(QCSyncFilePtr &&file) { m_primaryFile = std::move(file); }
    void setSecondaryFile(QCSyncFilePtr &&file) { m_secondaryFile = std::move(file); }

private:
    // How many handles hold the pair, and the pool it goes back to when the
    // last one goes (null: it was made with new). A copy of a pair starts
    // with neither.
    friend class QCSyncFilePairPtr;
    friend class QCSyncFilePairPool;
    struct Shares {
        std::atomic<qint32> count{0};
        QCSyncFilePairPool *pool = nullptr;

        Shares() = default;
        Shares(const Shares &) {}
        Shares &operator=(const Shares &) { return *this; }
    };
    // Called by the last handle to go.
    static void destroy(QCSyncFilePair *pair);

    // Where the manager that lists the pair keeps it: its place in the list of
    // pairs (-1: listed nowhere) and in its folder's list. A pair is listed by
    // one manager at a time; a copy of a pair is listed nowhere.
    friend class QCSyncManager;
    struct Listing {
        // The same characters as the path the pair is listed under, held by
        // another string (the other side's record's path), so that a look-up
        // with that string knows the pair by where its characters are,
        // without reading them.
        QString alias;
        // The path the pair is found under in the manager's path table is its
        // relative path, or the one it had when it was renamed while listed
        // (then held here); `hash` is that path's hash.
        QString renamedFrom;
        size_t hash = 0;
        qsizetype index = -1;
        qsizetype folderIndex = -1;

        Listing() = default;
        Listing(const Listing &) {}
        Listing &operator=(const Listing &) { return *this; }
        void clear()
        {
            alias = QString();
            renamedFrom = QString();
            hash = 0;
            index = -1;
            folderIndex = -1;
        }
    };
    // The path the listed pair is found under.
    const QString &listedPath() const { return m_listing.renamedFrom.isNull() ? m_relativePath : m_listing.renamedFrom; }

    Shares m_shares;
    QCSyncFilePtr m_primaryFile;
    QCSyncFilePtr m_secondaryFile;
    Listing m_listing;

    QString m_relativePath;
};

#include "sync/QCSyncFilePairPtr.h"
