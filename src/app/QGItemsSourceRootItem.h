#pragma once

#include "interfacekit/QCSourceItemProtocol.h"

#include <QList>
#include <QPointer>

class QGItemListSourceItem;

// The section row "ALL ITEMS" over the category table: "All Items", "Google
// Docs" with its documents, presentations and spreadsheets, the office files,
// the kinds, "Other Files", "Owned by Me", "Opened by Me", "Shared with Me",
// "Starred", "Hidden" and "Trash" (13 top-level rows, 12 below them).
//
// The table is made once per process and shared by every root and by the
// preferences' list of categories; the source list shows the rows the user
// has not hidden. Main thread only.
class QGItemsSourceRootItem : public QCSourceItemProtocol {
    Q_OBJECT
public:
    explicit QGItemsSourceRootItem(QObject *parent = nullptr);
    ~QGItemsSourceRootItem() override;

    // The table's top-level rows in order, hidden ones too (each holds its
    // children); made on the first call, the same rows on every later one.
    static QList<QGItemListSourceItem *> allSourceViewChildren();

    QString sourceItemIdentifier() const override { return m_sourceItemIdentifier; }
    bool sourceViewIsSelectable() const override { return false; }
    bool sourceViewIsExpandable() const override { return !sourceViewChildren().isEmpty(); }
    double sourceViewRowHeight() const override { return 20.0; }
    // The top-level rows not hidden, as of the last reloadData().
    QList<QObject *> sourceViewChildren() const override;
    std::unique_ptr<QObject> sourceViewCellForTableColumn(int column) override;
    bool sourceViewDirty() const override { return false; }
    QCAttributedString sourceViewText(bool selected) const override;
    QImage sourceViewImage() const override { return QImage(); }
    double imageShadow() const override { return 0.0; }
    QCSourceAnnotation sourceViewAnnotation(bool) const override { return {}; }
    QImage sourceViewRightEndImage() const override { return QImage(); }
    bool sourceViewShowProgressIndicator() const override { return false; }
    QWidget *contentView() override { return nullptr; }
    QWidget *sidebarView() override { return nullptr; }
    bool sourceViewAllowsDrag() const override { return false; }
    Qt::DropAction sourceViewAcceptDrag(const QMimeData *, const QCDragInfo &) override { return Qt::IgnoreAction; }
    bool sourceViewPerformDrag(const QMimeData *, const QCDragInfo &) override { return false; }
    // Takes the visible top-level rows again, then reloads each of them.
    void reloadData() override;
    QMenu *menuForEvent(const QPoint &globalPosition) override;

private:
    QString m_sourceItemIdentifier;
    QList<QPointer<QGItemListSourceItem>> m_sourceViewChildren;
};
