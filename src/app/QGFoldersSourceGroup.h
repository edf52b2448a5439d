#pragma once

#include "interfacekit/QCSourceGroupProtocol.h"

class QGFolderSourceRootItem;
class QGSharedFoldersSourceRootItem;
class QGSpacerSourceItem;

// The source group of the folders: a spacer, "MY FOLDERS", a spacer and
// "FOLDERS SHARED WITH ME", in that order.
class QGFoldersSourceGroup : public QCSourceGroupProtocol {
    Q_OBJECT
public:
    explicit QGFoldersSourceGroup(QObject *parent = nullptr);
    ~QGFoldersSourceGroup() override;

    QGFolderSourceRootItem *folderRootItem() const { return m_folderRootItem; }
    QGSharedFoldersSourceRootItem *sharedFoldersRootItem() const { return m_sharedFoldersRootItem; }

    QList<QObject *> rootItems() const override { return m_rootItems; }
    // Reloads the four rows in order.
    void reloadData() override;

private:
    QGFolderSourceRootItem *m_folderRootItem = nullptr;
    QGSharedFoldersSourceRootItem *m_sharedFoldersRootItem = nullptr;
    QList<QObject *> m_rootItems;
};
