#pragma once

#include "platform/NotificationCenter.h"
#include "sync/QCSyncFileProtocol.h"

#include <QPointer>

// The one key of a record's metaDataExtension: a symbolic link's destination.
CORDWYN_CONSTANT(QCSyncFile_MetaDataExtension_SymbolicLinkDestination);

// A plain sync-file record: one file or folder on one side. A new record has
// every field empty or 0.
class QCSyncFile : public QCSyncFileProtocol {
public:
    // A new record of this class.
    static QCSyncFilePtr file();

    QCSyncProvider *provider() const override;
    QString identifier() const override { return m_identifier; }
    QString parentPath() const override { return m_parentPath; }
    QString path() const override { return m_path; }
    const QString *pathString() const override { return &m_path; }
    QVariantMap metaData() const override { return m_metaData; }
    qint32 fileChange() const override { return m_fileChange; }
    qint64 fileSize() const override { return m_fileSize; }
    void setProvider(QCSyncProvider *provider) override;
    void setIdentifier(const QString &identifier) override { m_identifier = identifier; }
    void setParentPath(const QString &parentPath) override { m_parentPath = parentPath; }
    void setPath(const QString &path) override { m_path = path; }
    void setMetaData(const QVariantMap &metaData) override { m_metaData = metaData; }
    void setFileChange(qint32 fileChange) override { m_fileChange = fileChange; }
    void setFileSize(qint64 fileSize) override { m_fileSize = fileSize; }

    bool respondsToMetaDataExtension() const override { return true; }
    QVariantMap metaDataExtension() const override { return m_metaDataExtension; }
    void setMetaDataExtension(const QVariantMap &extension) override { m_metaDataExtension = extension; }

private:
    // What the intake reads of every record first, side by side.
    QPointer<QCSyncProvider> m_provider;
    qint32 m_fileChange = FileChangeNone;
    QString m_path;
    QString m_identifier;
    QString m_parentPath;
    QVariantMap m_metaData;
    QVariantMap m_metaDataExtension;
    qint64 m_fileSize = 0;
};
