#include "app/QGDisplayedDocsModel.h"

#include "app/QGConsoleImages.h"
#include "dataapi/GDataEntryPresentationDoc.h"
#include "dataapi/GDataEntrySpreadsheetDoc.h"
#include "dataapi/GDataEntryStandardDoc.h"
#include "interfacekit/QCSmartDateValueTransformer.h"
#include "platform/DelayedPerform.h"
#include "platform/NotificationCenter.h"


#include <algorithm>
#include <utility>

namespace {

const QString kRedrawChangedRows = QStringLiteral("redrawChangedRows");
const QString kResortDocuments = QStringLiteral("resortDocuments");

struct ColumnName {
    int column;
    const char *identifier;
};

constexpr ColumnName kColumnNames[] = {
    {QGDisplayedDocsModel::VisualSyncStatusColumn, "VisualSyncStatusTableColumn"},
    {QGDisplayedDocsModel::TitleColumn, "TitleStatusComboTableColumn"},
    {QGDisplayedDocsModel::SharedColumn, "SharedTableColumn"},
    {QGDisplayedDocsModel::DateColumn, "DateTableColumn"},
    {QGDisplayedDocsModel::DownloadSelectorColumn, "DownloadSelectorTableColumn"},
    {QGDisplayedDocsModel::ShowInFinderColumn, "ShowInFinderTableColumn"},
    {QGDisplayedDocsModel::OpenOnlineColumn, "OpenOnlineTableColumn"},
};

// Ties of the sort keys are broken by the other key, then by the resource
// ID, so the order never depends on the list's previous order.
int compareDates(const QGDocProxyPtr &a, const QGDocProxyPtr &b)
{
    const QDateTime da = a->updatedDate();
    const QDateTime db = b->updatedDate();
    return da == db ? 0 : (da < db ? -1 : 1);
}

int compareTitles(const QGDocProxyPtr &a, const QGDocProxyPtr &b)
{
    return QString::localeAwareCompare(a->name(), b->name());
}

} // namespace

QGDisplayedDocsModel::QGDisplayedDocsModel(QObject *parent)
    : QAbstractTableModel(parent)
{
    // One observer per notice for every document: a new entry (renamed,
    // edited, flags) redraws that document's row, and may move it.
    NotificationCenter &center = NotificationCenter::defaultCenter();
    center.addObserver(this, QGDataEntryDocBaseProxyRepresentedObjectChangedNotificationName, nullptr,
                       [this](const Notification &note) { documentChanged(qobject_cast<QGDataEntryDocBaseProxy *>(note.object)); });
    // Transfer state: the status cell, the title's second line and the buttons.
    for (const QString &name : {QGDataEntryDocBaseProxyTransferStatusChangedNotificationName,
                                QGDataEntryDocBaseProxyTransferProgressChangedNotificationName,
                                QGDataEntryDocBaseProxyTransferErrorChangedNotification}) {
        center.addObserver(this, name, nullptr,
                           [this](const Notification &note) { setNeedsRedraw(qobject_cast<QGDataEntryDocBaseProxy *>(note.object)); });
    }
}

QGDisplayedDocsModel::~QGDisplayedDocsModel()
{
    NotificationCenter::defaultCenter().removeObserver(this);
}

QString QGDisplayedDocsModel::columnIdentifier(int column)
{
    for (const ColumnName &name : kColumnNames) {
        if (name.column == column)
            return QString::fromLatin1(name.identifier);
    }
    return {};
}

int QGDisplayedDocsModel::columnWithIdentifier(const QString &identifier)
{
    for (const ColumnName &name : kColumnNames) {
        if (identifier == QLatin1String(name.identifier))
            return name.column;
    }
    return -1;
}

QStringList QGDisplayedDocsModel::downloadSelectorSegments(const QGDataEntryDocBaseProxy &document)
{
    const GDataEntryDocBasePtr entry = document.representedObject();
    QString office;
    if (std::dynamic_pointer_cast<GDataEntryStandardDoc>(entry))
        office = QStringLiteral("DOC");
    else if (std::dynamic_pointer_cast<GDataEntrySpreadsheetDoc>(entry))
        office = QStringLiteral("XLS");
    else if (std::dynamic_pointer_cast<GDataEntryPresentationDoc>(entry))
        office = QStringLiteral("PPT");
    if (office.isEmpty())
        return {};
    return {document.localCacheFormatString(), office};
}

bool QGDisplayedDocsModel::isShownBefore(const QGDocProxyPtr &a, const QGDocProxyPtr &b)
{
    if (const int byDate = compareDates(a, b))
        return byDate > 0;
    if (const int byName = compareTitles(a, b))
        return byName < 0;
    return a->resourceID() < b->resourceID();
}

bool QGDisplayedDocsModel::sortsBefore(const QGDocProxyPtr &a, const QGDocProxyPtr &b) const
{
    const bool ascending = m_sortOrder == Qt::AscendingOrder;
    int first = 0;
    int second = 0;
    if (m_sortColumn == TitleColumn) {
        first = compareTitles(a, b);
        second = -compareDates(a, b); // same titles: newest first
    } else {
        first = compareDates(a, b);
        second = compareTitles(a, b); // same dates: by title
    }
    if (first != 0)
        return ascending ? first < 0 : first > 0;
    if (second != 0)
        return second < 0;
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
    std::stable_sort(sorted.begin(), sorted.end(), [this](const QGDocProxyPtr &a, const QGDocProxyPtr &b) { return sortsBefore(a, b); });
    if (sorted == m_documents)
        return;
    const QList<QGDocProxyPtr> before = m_documents;
    showSorted(sorted);
    watchDocuments(before);
}

void QGDisplayedDocsModel::sort(int column, Qt::SortOrder order)
{
    if (!isSortableColumn(column) || (column == m_sortColumn && order == m_sortOrder))
        return;
    m_sortColumn = column;
    m_sortOrder = order;
    QList<QGDocProxyPtr> sorted = m_documents;
    std::stable_sort(sorted.begin(), sorted.end(), [this](const QGDocProxyPtr &a, const QGDocProxyPtr &b) { return sortsBefore(a, b); });
    if (sorted != m_documents)
        showSorted(sorted);
}

void QGDisplayedDocsModel::showSorted(const QList<QGDocProxyPtr> &sorted)
{
    const bool sizeChanges = sorted.size() != m_documents.size();
    if (sizeChanges) {
        beginResetModel();
        m_documents = sorted;
        rebuildRowIndex();
        endResetModel();
        return;
    }
    // A layout change keeps the selection and the current row on the
    // documents that stay, where a reset would drop them.
    emit layoutAboutToBeChanged();
    const QModelIndexList before = persistentIndexList();
    QList<QGDocProxyPtr> documentsBefore;
    documentsBefore.reserve(before.size());
    for (const QModelIndex &index : before)
        documentsBefore.append(documentAtRow(index.row()));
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

void QGDisplayedDocsModel::watchDocuments(const QList<QGDocProxyPtr> &before)
{
    // Sharing is known once the document's access list arrives, long after
    // the row was first drawn: the proxies of shown rows are listened to.
    for (const QGDocProxyPtr &document : before) {
        if (rowOfDocument(document.data()) < 0)
            disconnect(document.data(), nullptr, this, nullptr);
    }
    QSet<const QGDataEntryDocBaseProxy *> watched;
    watched.reserve(before.size());
    for (const QGDocProxyPtr &document : before)
        watched.insert(document.data());
    for (const QGDocProxyPtr &document : std::as_const(m_documents)) {
        if (watched.contains(document.data()))
            continue;
        const QGDataEntryDocBaseProxy *proxy = document.data();
        connect(document.data(), &QGDataEntryDocBaseProxy::aclsChanged, this, [this, proxy] { setNeedsRedraw(proxy); });
        connect(document.data(), &QGDataEntryDocBaseProxy::isSharedByMeChanged, this, [this, proxy] { setNeedsRedraw(proxy); });
    }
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
    emit dataChanged(index(row, 0), index(row, ColumnCount - 1));
    // A refresh changes many entries at once: the rows are put back in order
    // once, on the next turn, however many left it meanwhile.
    if (DelayedPerform::pending(this, kResortDocuments) > 0)
        return;
    const QGDocProxyPtr proxy = m_documents.at(row);
    const bool inOrder = (row == 0 || !sortsBefore(proxy, m_documents.at(row - 1)))
        && (row + 1 == m_documents.size() || !sortsBefore(m_documents.at(row + 1), proxy));
    if (!inOrder)
        DelayedPerform::perform(this, kResortDocuments, 0.0, [this] { setDocuments(QList<QGDocProxyPtr>(m_documents)); });
}

void QGDisplayedDocsModel::setNeedsRedraw(const QGDataEntryDocBaseProxy *document)
{
    if (!document || rowOfDocument(document) < 0)
        return;
    m_changed.insert(document);
    if (DelayedPerform::pending(this, kRedrawChangedRows) == 0)
        DelayedPerform::perform(this, kRedrawChangedRows, 0.0, [this] { redrawChangedRows(); });
}

void QGDisplayedDocsModel::redrawChangedRows()
{
    // Looked up now: a document may have left the table (or moved) meanwhile.
    const QSet<const QGDataEntryDocBaseProxy *> changed = std::exchange(m_changed, {});
    for (const QGDataEntryDocBaseProxy *document : changed) {
        const int row = rowOfDocument(document);
        if (row >= 0)
            emit dataChanged(index(row, 0), index(row, ColumnCount - 1));
    }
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
    case ProxyRole:
        return QVariant::fromValue(document);
    case UpdatedDateRole:
        return document->updatedDate();
    case SegmentsRole:
        return index.column() == DownloadSelectorColumn ? QVariant(downloadSelectorSegments(*document)) : QVariant();
    default:
        break;
    }
    switch (index.column()) {
    case VisualSyncStatusColumn:
        if (role == Qt::DisplayRole)
            return document->smartSyncStatus();
        if (role == Qt::ToolTipRole) {
            const QString status = document->syncStatusString();
            return status.isEmpty() ? QVariant() : QVariant(status);
        }
        return {};
    case TitleColumn:
        if (role == Qt::DisplayRole || role == Qt::EditRole || role == Qt::ToolTipRole)
            return document->name();
        return {};
    case SharedColumn:
        if (role == Qt::DecorationRole)
            return QGConsoleImages::imageNamed(document->isShared() ? QStringLiteral("ConsoleSharedOn") : QStringLiteral("ConsoleSharedOff"));
        if (role == Qt::ToolTipRole && document->isShared())
            return tr("Shared with you");
        return {};
    case DateColumn:
        if (role == Qt::DisplayRole)
            return QCSmartDateValueTransformer().transformedValue(document->updatedDate());
        return {};
    case DownloadSelectorColumn:
        if (role == Qt::ToolTipRole && !downloadSelectorSegments(*document).isEmpty())
            return tr("View as the cache format, or create a new Office document");
        return {};
    case ShowInFinderColumn:
        if (role == Qt::ToolTipRole && document->isLocal())
            return tr("Show in Folder");
        return {};
    case OpenOnlineColumn:
        if (role == Qt::ToolTipRole)
            return tr("Open Online");
        return {};
    default:
        return {};
    }
}

QVariant QGDisplayedDocsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal)
        return {};
    if (role == Qt::DisplayRole) {
        switch (section) {
        case TitleColumn:
            return tr("Name");
        case DateColumn:
            return tr("Date Modified");
        default:
            // The narrow columns have no room for a title.
            return QString();
        }
    }
    if (role == Qt::ToolTipRole) {
        switch (section) {
        case VisualSyncStatusColumn:
            return tr("Sync Status");
        case SharedColumn:
            return tr("Shared");
        case DownloadSelectorColumn:
            return tr("Download As");
        case ShowInFinderColumn:
            return tr("Show in Folder");
        case OpenOnlineColumn:
            return tr("Open Online");
        default:
            return {};
        }
    }
    return {};
}

Qt::ItemFlags QGDisplayedDocsModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
    // The title cell renames the document when its edit ends.
    if (index.column() == TitleColumn) {
        const QGDocProxyPtr document = documentAtRow(index.row());
        if (document && document->canEditName())
            flags |= Qt::ItemIsEditable;
    }
    return flags;
}
