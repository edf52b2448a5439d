#pragma once

#include "datalayer/QGDataEntryDocBaseProxy.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QList>

// The documents of the console's table, newest first: one row per document
// with its title and its date ("Today", its time, "Yesterday", a short date).
// A document whose entry changes is redrawn (and moved when its date moved);
// a new list keeps the rows of documents that stay.
class QGDisplayedDocsModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { TitleColumn = 0, DateColumn = 1, ColumnCount };
    // The row's document (a QGDocProxyPtr in a QVariant) and its date.
    static constexpr int ProxyRole = Qt::UserRole + 1;
    static constexpr int UpdatedDateRole = Qt::UserRole + 2;

    explicit QGDisplayedDocsModel(QObject *parent = nullptr);
    ~QGDisplayedDocsModel() override;

    // Sorts the documents newest first (then by title) and shows them.
    void setDocuments(const QList<QGDocProxyPtr> &documents);
    QList<QGDocProxyPtr> documents() const { return m_documents; }
    QGDocProxyPtr documentAtRow(int row) const;
    // The row of a document, -1 when it is not shown.
    int rowOfDocument(const QGDataEntryDocBaseProxy *document) const;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    // Newest first, then by title: the table's order.
    static bool isShownBefore(const QGDocProxyPtr &a, const QGDocProxyPtr &b);

private:
    void documentChanged(const QGDataEntryDocBaseProxy *document);
    void rebuildRowIndex();

    QList<QGDocProxyPtr> m_documents;
    QHash<const QGDataEntryDocBaseProxy *, int> m_rows;
};
