#pragma once

#include "app/QGFolderSourceItem.h"
#include "interfacekit/QCSourceItemProtocol.h"

#include <QList>
#include <QPointer>

// The section row "MY FOLDERS": the user's own folders at the account's top
// level, by name, each with its subfolders. Documents dragged out of a folder
// and dropped here are taken out of that folder. Main thread only.
class QGFolderSourceRootItem : public QCSourceItemProtocol {
    Q_OBJECT
public:
    explicit QGFolderSourceRootItem(QObject *parent = nullptr);
    ~QGFolderSourceRootItem() override;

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
    // Move while the network is up and documents come out of a folder the
    // user may change.
    Qt::DropAction sourceViewAcceptDrag(const QMimeData *data, const QCDragInfo &info) override;
    // Takes the dragged documents out of their folder, with the operation
    // panel up meanwhile; false when there is nothing to take out.
    bool sourceViewPerformDrag(const QMimeData *data, const QCDragInfo &info) override;
    // Rebuilds the rows of the top-level folders that are the user's own and
    // not in the trash.
    void reloadData() override;

private:
    // The origin folder's entry when the drop may take documents out of it.
    static QGFolderSourceItem::FolderEntryPtr editableOrigin(const QMimeData *data);

    QString m_sourceItemIdentifier;
    QList<QPointer<QGFolderSourceItem>> m_sourceViewChildren;
};
