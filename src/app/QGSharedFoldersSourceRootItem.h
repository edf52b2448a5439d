#pragma once

#include "app/QGFolderSectionSourceItem.h"

// The section row "FOLDERS SHARED WITH ME": other people's folders that lie
// in none of the user's folders, by name, each with its subfolders. It takes
// no drops. Main thread only.
class QGSharedFoldersSourceRootItem : public QGFolderSectionSourceItem {
    Q_OBJECT
public:
    explicit QGSharedFoldersSourceRootItem(QObject *parent = nullptr);
    ~QGSharedFoldersSourceRootItem() override;

    // An empty menu (no text-field menu).
    QMenu *menuForEvent(const QPoint &globalPosition) override;

protected:
    // Shared folders without a parent.
    bool headsSectionTree(const QGDocProxyPtr &folder) const override;
};
