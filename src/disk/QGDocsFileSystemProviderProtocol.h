#pragma once

#include "disk/QGDocsFileSystemItemProtocol.h"

#include <QImage>
#include <QList>
#include <QString>
#include <QUrl>

class GDataServiceGoogleDocs;
class GDataServiceGoogleSpreadsheet;

// The account as the volume sees it: its items, the services and links the
// volume's downloads and uploads use, and the titles and icons of the groups.
class QGDocsFileSystemProviderProtocol {
public:
    virtual ~QGDocsFileSystemProviderProtocol() = default;

    // Name of the volume icon resource.
    virtual QString fileSystemVolumeIcon() const = 0;
    virtual QString fileSystemVolumeName() const = 0;
    // The kind groups are split into Google and Office sub-groups.
    virtual bool shouldDisplayAdvancedLayout() const = 0;
    virtual GDataServiceGoogleDocs *fileSystemDocsService() const = 0;
    virtual GDataServiceGoogleSpreadsheet *fileSystemSpreadsheetsService() const = 0;
    // The document list's post link and its resumable upload link (empty
    // before the list has been fetched).
    virtual QUrl fileSystemDocsUploadLink() const = 0;
    virtual QUrl fileSystemDocsResumableUploadLink() const = 0;
    // The title of a group class; null for any other class.
    virtual QString titleForCustomGroupWithClass(const QString &groupClass) const = 0;
    // The icon of a node class; a null image for a class without one.
    virtual QImage customIconForItemClass(const QString &nodeClass) const = 0;
    // Every document and folder of the account, in no particular order.
    virtual QList<QGDocsFileSystemItemPtr> allItems() const = 0;
    // The account's documents are being taken in for the first time:
    // allItems() does not hold them all yet.
    virtual bool isLoadingAllItems() const { return false; }
};
