#pragma once

#include "app/QGSourceItem.h"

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
class QGItemsSourceRootItem : public QGSourceItem {
    Q_OBJECT
public:
    explicit QGItemsSourceRootItem(QObject *parent = nullptr);
    ~QGItemsSourceRootItem() override;

    // The table's top-level rows in order, hidden ones too (each holds its
    // children); made on the first call, the same rows on every later one.
    static QList<QGItemListSourceItem *> allSourceViewChildren();

    bool sourceViewIsSelectable() const override { return false; }
    // The top-level rows not hidden, as of the last reloadData().
    QList<QObject *> sourceViewChildren() const override;
    QCAttributedString sourceViewText(bool selected) const override;
    // Takes the visible top-level rows again, then reloads each of them.
    void reloadData() override;
    QMenu *menuForEvent(const QPoint &globalPosition) override;

private:
    QList<QPointer<QGItemListSourceItem>> m_sourceViewChildren;
};
