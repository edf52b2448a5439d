#pragma once

#include "sync/QCSyncFileProtocol.h"

#include <QSharedPointer>
#include <QString>

#include <functional>

class QCSyncFilePair;
using QCSyncFilePairPtr = QSharedPointer<QCSyncFilePair>;
// Makes a new, empty pair of a given kind (the manager's `syncFilePairClass`).
using QCSyncFilePairClass = std::function<QCSyncFilePairPtr()>;

// The two sides' records for one relative path. Either record may be a
// placeholder that the other side does not hold yet.
class QCSyncFilePair {
public:
    virtual ~QCSyncFilePair() = default;

    // A new, empty pair of this class.
    static QCSyncFilePairPtr filePair();

    QString relativePath() const { return m_relativePath; }
    const QCSyncFilePtr &primaryFile() const { return m_primaryFile; }
    const QCSyncFilePtr &secondaryFile() const { return m_secondaryFile; }
    void setRelativePath(const QString &relativePath) { m_relativePath = relativePath; }
    void setPrimaryFile(const QCSyncFilePtr &file) { m_primaryFile = file; }
    void setSecondaryFile(const QCSyncFilePtr &file) { m_secondaryFile = file; }

private:
    QString m_relativePath;
    QCSyncFilePtr m_primaryFile;
    QCSyncFilePtr m_secondaryFile;
};
