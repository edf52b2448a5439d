#pragma once

#include "disk/QGDocsFileSystemProviderProtocol.h"

#include <QPointer>

class QGDataLayer;

// The data layer as the volume's provider: its documents, services and upload
// links, with the volume's name, group titles and icons. Once the data layer
// is gone it answers no items, no services and empty links.
class QGDataLayerFileSystemProvider : public QGDocsFileSystemProviderProtocol {
public:
    explicit QGDataLayerFileSystemProvider(QGDataLayer *dataLayer);

    // Where customIconForItemClass() loads its images: ":/disk/icons/<name>.png".
    static QString iconResourcePath(const QString &imageName);
    // The image name of a node class's icon; empty for a class without one.
    static QString customIconNameForItemClass(const QString &nodeClass);

    QString fileSystemVolumeIcon() const override;
    QString fileSystemVolumeName() const override;
    bool shouldDisplayAdvancedLayout() const override;
    GDataServiceGoogleDocs *fileSystemDocsService() const override;
    GDataServiceGoogleSpreadsheet *fileSystemSpreadsheetsService() const override;
    QUrl fileSystemDocsUploadLink() const override;
    QUrl fileSystemDocsResumableUploadLink() const override;
    QString titleForCustomGroupWithClass(const QString &groupClass) const override;
    QImage customIconForItemClass(const QString &nodeClass) const override;
    QList<QGDocsFileSystemItemPtr> allItems() const override;
    // While the saved document list is read; without one (none saved, or an
    // empty one), while the account's first fetch of the list runs.
    bool isLoadingAllItems() const override;

private:
    QPointer<QGDataLayer> m_dataLayer;
};
