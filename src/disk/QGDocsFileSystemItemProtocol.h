#pragma once

#include "disk/QGDocsFileSystemSplitText.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <memory>

// One document or folder of the account as the volume's tree sees it. The
// tree copies these answers into its nodes (on the main thread, when the
// document list changes) and never holds on to the item.
class QGDocsFileSystemItemProtocol {
public:
    virtual ~QGDocsFileSystemItemProtocol() = default;

    // The document's file in the local library (it may not exist yet).
    virtual QString fileSystemLocalPath() const = 0;
    // The same path split as the tree keeps it.
    virtual QGDocsFileSystemSplitString fileSystemLocalPathSplit() const { return splitLocalPath(fileSystemLocalPath()); }
    virtual QDateTime fileSystemItemLastModificationDate() const = 0;
    virtual QDateTime fileSystemItemCreationDate() const = 0;
    virtual bool fileSystemItemIsShared() const = 0;
    virtual bool fileSystemItemIsStarred() const = 0;
    virtual bool fileSystemItemIsReadOnly() const = 0;
    virtual bool fileSystemItemIsHidden() const = 0;
    // The item lies at the top level of the account, in no folder.
    virtual bool fileSystemItemIsRootFolder() const = 0;
    virtual bool fileSystemItemIsFolder() const = 0;
    virtual bool fileSystemItemIsTrashed() const = 0;
    // Resource identifiers of the folders holding the item; empty at the top level.
    virtual QStringList fileSystemItemParentIDs() const = 0;
    // Bytes the server counts for the item; -1 when it does not say.
    virtual qint64 fileSystemItemRemoteSize() const = 0;
    // Where the content is downloaded or exported from.
    virtual QUrl fileSystemItemSourceURL() const = 0;
    // Where the item's entry is fetched again.
    virtual QUrl fileSystemItemQueryURL() const = 0;
    // The two addresses in their encoded form, as the tree keeps them.
    virtual QByteArray fileSystemItemSourceURLEncoded() const { return fileSystemItemSourceURL().toEncoded(); }
    virtual QByteArray fileSystemItemQueryURLEncoded() const { return fileSystemItemQueryURL().toEncoded(); }
    virtual QString fileSystemItemTitle() const = 0;
    // One of the entry classes of QGDocsFileSystemNodeClasses.h, or the name
    // of the entry's own kind for any other entry.
    virtual QString fileSystemItemClass() const = 0;
    virtual QString fileSystemItemID() const = 0;
};

using QGDocsFileSystemItemPtr = std::shared_ptr<QGDocsFileSystemItemProtocol>;
