#pragma once

#include "dataapi/GDataEntryBase.h"

#include <QList>
#include <QMap>
#include <QPair>
#include <QStringList>

// The account's metadata: quota, upload limits per kind and features.
class GDataEntryDocListMetadata : public GDataEntryBase {
public:
    GDataEntryPtr copy() const override;

    qint64 quotaBytesTotal() const { return m_quotaBytesTotal; }
    qint64 quotaBytesUsed() const { return m_quotaBytesUsed; }
    qint64 quotaBytesUsedInTrash() const { return m_quotaBytesUsedInTrash; }
    // Kind name ("document", "pdf", ...) -> the largest upload in bytes.
    QMap<QString, qint64> maxUploadSizes() const { return m_maxUploadSizes; }
    // -1 when the kind has no limit listed.
    qint64 maxUploadSizeForKind(const QString &kind) const { return m_maxUploadSizes.value(kind, -1); }
    QStringList features() const { return m_features; }
    bool featureForName(const QString &name) const { return m_features.contains(name); }
    // (source, target) pairs: what the account converts on upload (MIME type ->
    // kind) and exports (kind -> MIME type).
    using Format = QPair<QString, QString>;
    QList<Format> importFormats() const { return m_importFormats; }
    QList<Format> exportFormats() const { return m_exportFormats; }

protected:
    bool readChild(GDataXMLReader &reader) override;
    void writeChildren(QXmlStreamWriter &writer) const override;

private:
    qint64 m_quotaBytesTotal = -1;
    qint64 m_quotaBytesUsed = -1;
    qint64 m_quotaBytesUsedInTrash = -1;
    QMap<QString, qint64> m_maxUploadSizes;
    QStringList m_features;
    QList<Format> m_importFormats;
    QList<Format> m_exportFormats;
};
