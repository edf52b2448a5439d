#pragma once

#include "datalayer/QGDataEntryDocBaseProxy.h"

#include <QAbstractTableModel>
#include <QCollator>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

// The documents of the console's table: one row per document, one column per
// thing the table shows of it (sync state, title, sharing, date, the download
// selector and the two buttons), each column named by its identifier.
//
// Rows are sorted by date (newest first, the default) or by title, either
// way round; a document whose entry changes is redrawn at once, and when it
// no longer sorts where it stands the list is sorted again on the next turn
// of the event loop (once for all the changes of that turn); a new list
// keeps the rows of documents that stay.
//
// Each document's sort keys (its title's collation key, its date, its
// resource ID) are made once and kept until its title, date or ID changes,
// so that sorting compares bytes rather than asking the documents; a new
// list places only the rows that come or change among those that stay: a
// few runs of new rows are inserted as such, a new list that only reorders
// is one layout change, and anything else is shown whole. A change of a document's transfer status, progress or error, or of
// its sharing, redraws its row once on the next turn of the event loop,
// however many changes came in between.
class QGDisplayedDocsModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column {
        VisualSyncStatusColumn = 0,
        TitleColumn,
        SharedColumn,
        DateColumn,
        DownloadSelectorColumn,
        ShowInFinderColumn,
        OpenOnlineColumn,
        ColumnCount
    };
    // The row's document (a QGDocProxyPtr in a QVariant) and its date.
    static constexpr int ProxyRole = Qt::UserRole + 1;
    static constexpr int UpdatedDateRole = Qt::UserRole + 2;
    // The download selector's segment labels (a QStringList, empty for a
    // document without segments).
    static constexpr int SegmentsRole = Qt::UserRole + 3;

    explicit QGDisplayedDocsModel(QObject *parent = nullptr);
    ~QGDisplayedDocsModel() override;

    // The column identifiers ("TitleStatusComboTableColumn", ...); empty for
    // no column, -1 for an unknown identifier.
    static QString columnIdentifier(int column);
    static int columnWithIdentifier(const QString &identifier);
    // The download selector's labels: the cache format and "DOC", "XLS" or
    // "PPT" for a native text document, spreadsheet or presentation; none
    // for any other document.
    static QStringList downloadSelectorSegments(const QGDataEntryDocBaseProxy &document);

    // Sorts the documents in the current order and shows them.
    void setDocuments(const QList<QGDocProxyPtr> &documents);
    // For a list made a slice at a time: takes the document's sort keys now,
    // and tells whether they changed since they were last taken.
    bool takeSortKeys(const QGDocProxyPtr &document);
    // As setDocuments, for documents whose keys were all taken since the
    // list shown now was made; `changed` holds those whose keys changed then.
    void setDocumentsWithKeysTaken(const QList<QGDocProxyPtr> &documents, const QSet<const QGDataEntryDocBaseProxy *> &changed);
    QList<QGDocProxyPtr> documents() const { return m_documents; }
    QGDocProxyPtr documentAtRow(int row) const;
    // The row of a document, -1 when it is not shown.
    int rowOfDocument(const QGDataEntryDocBaseProxy *document) const;

    // Sorts by the title or the date column; any other column is ignored.
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;
    int sortColumn() const { return m_sortColumn; }
    Qt::SortOrder sortOrder() const { return m_sortOrder; }
    static bool isSortableColumn(int column) { return column == TitleColumn || column == DateColumn; }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    // Newest first, then by title: the default order.
    static bool isShownBefore(const QGDocProxyPtr &a, const QGDocProxyPtr &b);
    // Whether `a` comes before `b` in the current order.
    bool sortsBefore(const QGDocProxyPtr &a, const QGDocProxyPtr &b) const;

private:
    void documentChanged(const QGDataEntryDocBaseProxy *document);
    // Redraws the row of the document on the next turn (once however often asked).
    void setNeedsRedraw(const QGDataEntryDocBaseProxy *document);
    void redrawChangedRows();
    // Shows `sorted` (already in order), keeping the selection on the documents that stay.
    void showSorted(const QList<QGDocProxyPtr> &sorted);
    // Shows `sorted`, which holds every row shown now in the same order, by
    // inserting the new ones, when they make at most a few runs of rows;
    // false (nothing done) otherwise.
    bool showByRuns(const QList<QGDocProxyPtr> &sorted, const QSet<const QGDataEntryDocBaseProxy *> &added);
    void rebuildRowIndex();
    // setDocuments, taking each document's keys unless `taken` tells which changed since they were.
    void placeDocuments(const QList<QGDocProxyPtr> &documents, const QSet<const QGDataEntryDocBaseProxy *> *taken);

    // What a document sorts by, as of when it was last placed.
    struct SortKeys {
        // The document they were made for: an entry whose document is gone is stale.
        QWeakPointer<QGDataEntryDocBaseProxy> proxy;
        QString title;
        QDateTime date;
        QString resourceID;
        std::optional<QCollatorSortKey> titleKey;
        qint64 dateKey = 0; // msecs since the epoch; the lowest for no date
    };
    // The document's keys, made anew when its title, date or ID changed;
    // `changed` tells whether they were.
    const SortKeys &sortKeys(const QGDocProxyPtr &document, bool *changed = nullptr);
    bool keysSortBefore(const SortKeys &a, const SortKeys &b) const;
    // Drops the keys of documents that are gone, once they may be many.
    void pruneSortKeys();

    QCollator m_collator;
    QHash<const QGDataEntryDocBaseProxy *, SortKeys> m_sortKeys;
    qsizetype m_liveSortKeys = 0;

    QList<QGDocProxyPtr> m_documents;
    QHash<const QGDataEntryDocBaseProxy *, int> m_rows;
    QSet<const QGDataEntryDocBaseProxy *> m_changed;
    int m_sortColumn = DateColumn;
    Qt::SortOrder m_sortOrder = Qt::DescendingOrder;
};
