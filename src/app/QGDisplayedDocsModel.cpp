#include "app/QGDisplayedDocsModel.h"

#include "interfacekit/QCSmartDateValueTransformer.h"
#include "platform/NotificationCenter.h"

#include <QCoreApplication>

#include <algorithm>

QGDisplayedDocsModel::QGDisplayedDocsModel(QObject *parent)
    : QAbstractTableModel(parent)
{
    // One observer for every document: a new entry (renamed, edited, flags)
    // redraws that document's row.
    NotificationCenter::defaultCenter().addObserver(this, QGDataEntryDocBaseProxyRepresentedObjectChangedNotificationName, nullptr,
                                                    [this](const Notification &note) {
                                                        documentChanged(qobject_cast<QGDataEntryDocBaseProxy *>(note.object));
                                                    });
}

QGDisplayedDocsModel::~QGDisplayedDocsModel()
{
    NotificationCenter::defaultCenter().removeObserver(this);
}

bool QGDisplayedDocsModel::isShownBefore(const QGDocProxyPtr &a, const QGDocProxyPtr &b)
{
    const QDateTime da = a->updatedDate();
    const QDateTime db = b->updatedDate();
    if (da != db)
        return da > db;
    const int byName = QString::localeAwareCompare(a->name(), b->name());
    if (byName != 0)
        return byName < 0;
    return a->resourceID() < b->resourceID();
}

void QGDisplayedDocsModel::setDocuments(const QList<QGDocProxyPtr> &documents)
{
    QList<QGDocProxyPtr> sorted;
    sorted.reserve(documents.size());
    for (const QGDocProxyPtr &document : documents) {
        if (document)
            sorted.append(document);
    }
    std::stable_sort(sorted.begin(), sorted.end(), isShownBefore);
    if (sorted == m_documents)
        return;
    // A layout change keeps the selection and the current row on the
    // documents that stay, where a reset would drop them.
    const QModelIndexList before = persistentIndexList();
    QList<QGDocProxyPtr> documentsBefore;
    documentsBefore.reserve(before.size());
    for (const QModelIndex &index : before)
        documentsBefore.append(documentAtRow(index.row()));

    const bool sizeChanges = sorted.size() != m_documents.size();
    if (sizeChanges) {
        beginResetModel();
        m_documents = sorted;
        rebuildRowIndex();
        endResetModel();
        return;
    }
    emit layoutAboutToBeChanged();
    m_documents = sorted;
    rebuildRowIndex();
    QModelIndexList after;
    after.reserve(before.size());
    for (qsizetype i = 0; i < before.size(); ++i) {
        const int row = documentsBefore.at(i) ? rowOfDocument(documentsBefore.at(i).data()) : -1;
        after.append(row < 0 ? QModelIndex() : index(row, before.at(i).column()));
    }
    changePersistentIndexList(before, after);
    emit layoutChanged();
}

QGDocProxyPtr QGDisplayedDocsModel::documentAtRow(int row) const
{
    return row >= 0 && row < m_documents.size() ? m_documents.at(row) : QGDocProxyPtr();
}

int QGDisplayedDocsModel::rowOfDocument(const QGDataEntryDocBaseProxy *document) const
{
    return m_rows.value(document, -1);
}

void QGDisplayedDocsModel::rebuildRowIndex()
{
    m_rows.clear();
    m_rows.reserve(m_documents.size());
    for (int row = 0; row < m_documents.size(); ++row)
        m_rows.insert(m_documents.at(row).data(), row);
}

void QGDisplayedDocsModel::documentChanged(const QGDataEntryDocBaseProxy *document)
{
    const int row = rowOfDocument(document);
    if (row < 0)
        return;
    const QGDocProxyPtr proxy = m_documents.at(row);
    const bool inOrder = (row == 0 || !isShownBefore(proxy, m_documents.at(row - 1)))
        && (row + 1 == m_documents.size() || !isShownBefore(m_documents.at(row + 1), proxy));
    if (!inOrder) {
        setDocuments(QList<QGDocProxyPtr>(m_documents));
        return;
    }
    emit dataChanged(index(row, 0), index(row, ColumnCount - 1));
}

int QGDisplayedDocsModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_documents.size());
}

int QGDisplayedDocsModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant QGDisplayedDocsModel::data(const QModelIndex &index, int role) const
{
    const QGDocProxyPtr document = documentAtRow(index.row());
    if (!document)
        return {};
    switch (role) {
    case Qt::DisplayRole:
        if (index.column() == TitleColumn)
            return document->name();
        return QCSmartDateValueTransformer().transformedValue(document->updatedDate());
    case Qt::ToolTipRole:
        return index.column() == TitleColumn ? QVariant(document->name()) : QVariant();
    case ProxyRole:
        return QVariant::fromValue(document);
    case UpdatedDateRole:
        return document->updatedDate();
    default:
        return {};
    }
}

QVariant QGDisplayedDocsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case TitleColumn:
        return QCoreApplication::translate("QGMainConsoleController", "Name");
    case DateColumn:
        return QCoreApplication::translate("QGMainConsoleController", "Date Modified");
    default:
        return {};
    }
}

Qt::ItemFlags QGDisplayedDocsModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
}
