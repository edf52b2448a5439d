#pragma once

#include <QSharedPointer>
#include <QString>
#include <QVariantMap>

#include <functional>

class QCSyncProvider;
class QCSyncFileProtocol;
using QCSyncFilePtr = QSharedPointer<QCSyncFileProtocol>;
// Makes a new, empty record of a given kind (a provider's `syncFileClass`).
using QCSyncFileClass = std::function<QCSyncFilePtr()>;

// What every sync file offers the synchroniser: one file or folder on one side,
// known by its relative path. Implemented by QCSyncFile and by the data
// layer's document proxy. Records are shared objects (QCSyncFilePtr).
//
// A record points back at the provider whose side it describes; the provider
// owns its records, so the back pointer does not keep the provider alive.
class QCSyncFileProtocol {
public:
    // The file change code of a record.
    enum FileChange : qint32 {
        FileChangeNone = 0,
        FileChangeAdded = 1,
        FileChangeRemoved = 2,
        FileChangeModified = 3,
    };

    virtual ~QCSyncFileProtocol() = default;

    virtual QCSyncProvider *provider() const = 0;
    virtual QString identifier() const = 0;
    virtual QString parentPath() const = 0;
    virtual QString path() const = 0;
    virtual QVariantMap metaData() const = 0;
    virtual qint32 fileChange() const = 0;
    virtual qint64 fileSize() const = 0;
    virtual void setProvider(QCSyncProvider *provider) = 0;
    virtual void setIdentifier(const QString &identifier) = 0;
    virtual void setParentPath(const QString &parentPath) = 0;
    virtual void setPath(const QString &path) = 0;
    virtual void setMetaData(const QVariantMap &metaData) = 0;
    virtual void setFileChange(qint32 fileChange) = 0;
    virtual void setFileSize(qint64 fileSize) = 0;

    // The record's own string of its path, for a reader that only looks at
    // it (the sync manager's intake): read in place, it costs no copy and no
    // count of references on memory that may not be at hand. Null when the
    // record keeps no such string; path() answers then.
    virtual const QString *pathString() const { return nullptr; }

    // Optional: extra facts (a link's destination). Callers ask
    // respondsToMetaDataExtension() before they use the pair below.
    virtual bool respondsToMetaDataExtension() const { return false; }
    virtual QVariantMap metaDataExtension() const { return {}; }
    virtual void setMetaDataExtension(const QVariantMap &) {}

private:
    // Where the last manager to pair this record listed the pair: a hint for
    // the record's next report, which the manager checks against its own list
    // before it trusts it, so a stale one costs a look-up and nothing more.
    friend class QCSyncManager;
    const void *m_pairedBy = nullptr;
    qsizetype m_pairedAt = -1;
};
