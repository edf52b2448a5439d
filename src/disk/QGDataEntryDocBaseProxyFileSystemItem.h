#pragma once

#include "disk/QGDocsFileSystemItemProtocol.h"
#include "datalayer/QGDataEntryDocBaseProxy.h"

#include <QList>

// A document proxy as an item of the volume: every answer is read from the
// proxy and its current entry at the time of the call. A proxy without an
// entry (or no proxy) answers empty strings, invalid dates and URLs, no
// parents, false flags, a size of -1 and read-only.
class QGDataEntryDocBaseProxyFileSystemItem : public QGDocsFileSystemItemProtocol {
public:
    explicit QGDataEntryDocBaseProxyFileSystemItem(const QGDocProxyPtr &proxy);

    // One item for each proxy, in the same order (null proxies left out).
    static QList<QGDocsFileSystemItemPtr> itemsForProxies(const QList<QGDocProxyPtr> &proxies);
    // What fileSystemItemClass() answers for an entry of no known kind: the
    // class name of the plain document-list entry.
    static QString genericEntryClassName() { return QStringLiteral("GDataEntryDocBase"); }
    // The identifier a parent link's address names: the last path component,
    // percent escapes decoded as UTF-8. Empty for an empty or malformed
    // address, and for escapes that are no UTF-8.
    static QString identifierFromParentLinkURL(const QString &href);

    QGDocProxyPtr proxy() const { return m_proxy; }

    QString fileSystemLocalPath() const override;
    // Split after the library's folder, the document's part being the very
    // string its proxy keeps: one copy for both.
    QGDocsFileSystemSplitString fileSystemLocalPathSplit() const override;
    QDateTime fileSystemItemLastModificationDate() const override;
    QDateTime fileSystemItemCreationDate() const override;
    bool fileSystemItemIsShared() const override;
    bool fileSystemItemIsStarred() const override;
    // Read-only unless the user may edit the entry and it is an uploaded file
    // or a PDF: native documents, spreadsheets, presentations and folders
    // are never written through the volume.
    bool fileSystemItemIsReadOnly() const override;
    bool fileSystemItemIsHidden() const override;
    bool fileSystemItemIsRootFolder() const override;
    bool fileSystemItemIsFolder() const override;
    bool fileSystemItemIsTrashed() const override;
    // In the order of the entry's parent links; links that name no identifier are left out.
    QStringList fileSystemItemParentIDs() const override;
    qint64 fileSystemItemRemoteSize() const override;
    QUrl fileSystemItemSourceURL() const override;
    QUrl fileSystemItemQueryURL() const override;
    QByteArray fileSystemItemSourceURLEncoded() const override;
    QByteArray fileSystemItemQueryURLEncoded() const override;
    QString fileSystemItemTitle() const override;
    QString fileSystemItemClass() const override;
    QString fileSystemItemID() const override;

private:
    GDataEntryDocBasePtr entry() const;

    QGDocProxyPtr m_proxy;
};
