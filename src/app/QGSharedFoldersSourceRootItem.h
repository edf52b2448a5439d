#pragma once

#include "app/QGFolderSourceItem.h"
#include "interfacekit/QCSourceItemProtocol.h"

#include <QList>
#include <QPointer>

// The section row "FOLDERS SHARED WITH ME": other people's folders that lie
// in none of the user's folders, by name, each with its subfolders. Main
// thread only.
class QGSharedFoldersSourceRootItem : public QCSourceItemProtocol {
    Q_OBJECT
public:
    explicit QGSharedFoldersSourceRootItem(QObject *parent = nullptr);
    ~QGSharedFoldersSourceRootItem() override;

    QString sourceItemIdentifier() const override { return m_sourceItemIdentifier; }
    bool sourceViewIsSelectable() const override { return false; }
    bool sourceViewIsExpandable() const override { return !sourceViewChildren().isEmpty(); }
    double sourceViewRowHeight() const override { return 20.0; }
    // The folder rows as of the last reloadData().
    QList<QObject *> sourceViewChildren() const override;
    std::unique_ptr<QObject> sourceViewCellForTableColumn(int column) override;
    bool sourceViewDirty() const override { return false; }
    QCAttributedString sourceViewText(bool selected) const override;
    QImage sourceViewImage() const override { return QImage(); }
    double imageShadow() const override { return 0.0; }
    QCSourceAnnotation sourceViewAnnotation(bool) const override { return {}; }
    QImage sourceViewRightEndImage() const override { return QImage(); }
    bool sourceViewShowProgressIndicator() const override { return false; }
    QWidget *contentView() override;
    QWidget *sidebarView() override;
    bool sourceViewAllowsDrag() const override { return false; }
    Qt::DropAction sourceViewAcceptDrag(const QMimeData *, const QCDragInfo &) override { return Qt::IgnoreAction; }
    bool sourceViewPerformDrag(const QMimeData *, const QCDragInfo &) override { return false; }
    // Rebuilds the rows of the shared folders without a parent that are not in the trash.
    void reloadData() override;
    // An empty menu (no text-field menu).
    QMenu *menuForEvent(const QPoint &globalPosition) override;

private:
    QString m_sourceItemIdentifier;
    QList<QPointer<QGFolderSourceItem>> m_sourceViewChildren;
};
