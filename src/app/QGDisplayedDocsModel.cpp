#include "app/QGDisplayedDocsModel.h"

#include "app/QGConsoleImages.h"
#include "dataapi/GDataEntryPresentationDoc.h"
#include "dataapi/GDataEntrySpreadsheetDoc.h"
#include "dataapi/GDataEntryStandardDoc.h"
#include "interfacekit/QCSmartDateValueTransformer.h"
#include "platform/DelayedPerform.h"
#include "platform/NotificationCenter.h"


#include <algorithm>
#include <iterator>
#include <limits>
#include <utility>
#include <vector>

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
    // The order QString::localeAwareCompare gives, as collation keys.
    m_collator = QCollator(QLocale());
    // One observer per notice for every document: a new entry (renamed,
    // edited, flags) redraws that document's row, and may move it.
    NotificationCenter &center = NotificationCenter::defaultCenter();
    center.addObserver(this, QGDataEntryDocBaseProxyRepresentedObjectChangedNotificationName, nullptr,
                       [this](const Notification &note) { documentChanged(qobject_cast<QGDataEntryDocBaseProxy *>(note.object)); });
    // Transfer state: the status cell, the title's second line and the
    // buttons; sharing, known once the document's access list arrives, long
    // after the row was first drawn.
    for (const QString &name : {QGDataEntryDocBaseProxySharingChangedNotification, QGDataEntryDocBaseProxyTransferStatusChangedNotificationName,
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

const QGDisplayedDocsModel::SortKeys &QGDisplayedDocsModel::sortKeys(const QGDocProxyPtr &document, bool *changed)
{
    const QString title = document->name();
    const QDateTime date = document->updatedDate();
    const QString resourceID = document->resourceID();
    auto it = m_sortKeys.find(document.data());
    // An entry left by a document that is gone (another may live at its
    // address now) is made anew, as for a new document.
    const bool known = it != m_sortKeys.end() && !it->proxy.isNull();
    if (known && it->title == title && it->date == date && it->resourceID == resourceID) {
        if (changed)
            *changed = false;
        return *it;
    }
    if (changed)
        *changed = known;
    SortKeys keys;
    keys.proxy = document.toWeakRef();
    keys.title = title;
    keys.date = date;
    keys.resourceID = resourceID;
    keys.titleKey = m_collator.sortKey(title);
    keys.dateKey = date.isValid() ? date.toMSecsSinceEpoch() : std::numeric_limits<qint64>::min();
    if (it == m_sortKeys.end())
        it = m_sortKeys.insert(document.data(), std::move(keys));
    else
        *it = std::move(keys);
    return *it;
}

bool QGDisplayedDocsModel::keysSortBefore(const SortKeys &a, const SortKeys &b) const
{
    // The same order as sortsBefore, from the kept keys.
    const int byDate = a.dateKey == b.dateKey ? 0 : (a.dateKey < b.dateKey ? -1 : 1);
    const bool ascending = m_sortOrder == Qt::AscendingOrder;
    if (m_sortColumn != TitleColumn && byDate != 0)
        return ascending ? byDate < 0 : byDate > 0;
    const int byTitle = a.titleKey->compare(*b.titleKey);
    if (m_sortColumn == TitleColumn) {
        if (byTitle != 0)
            return ascending ? byTitle < 0 : byTitle > 0;
        if (byDate != 0)
            return byDate > 0; // same titles: newest first
    } else if (byTitle != 0) {
        return byTitle < 0; // same dates: by title
    }
    return a.resourceID < b.resourceID;
}

void QGDisplayedDocsModel::pruneSortKeys()
{
    // Only the keys of documents that are gone go: a document filtered out
    // now (a search) is likely shown again soon.
    if (m_sortKeys.size() <= 2 * m_liveSortKeys + 1024)
        return;
    m_sortKeys.removeIf([](const auto &entry) { return entry.value().proxy.isNull(); });
    m_liveSortKeys = m_sortKeys.size();
}

void QGDisplayedDocsModel::setDocuments(const QList<QGDocProxyPtr> &documents)
{
    placeDocuments(documents, nullptr);
}

bool QGDisplayedDocsModel::takeSortKeys(const QGDocProxyPtr &document)
{
    bool changed = false;
    if (document)
        sortKeys(document, &changed);
    return changed;
}

void QGDisplayedDocsModel::setDocumentsWithKeysTaken(const QList<QGDocProxyPtr> &documents,
                                                     const QSet<const QGDataEntryDocBaseProxy *> &changed)
{
    placeDocuments(documents, &changed);
}

void QGDisplayedDocsModel::placeDocuments(const QList<QGDocProxyPtr> &documents, const QSet<const QGDataEntryDocBaseProxy *> *taken)
{
    // The documents that stay keep their order: only those that come, go or
    // changed their keys are placed (a merge, not a sort of the whole list).
    // Rows are handled as pointers to the lists' own entries and to their
    // keys until the new list is made, once.
    struct Row {
        const SortKeys *keys;
        const QGDocProxyPtr *document;
    };
    QSet<const QGDataEntryDocBaseProxy *> incoming;
    incoming.reserve(documents.size());
    std::vector<const QGDocProxyPtr *> fresh; // documents not shown yet
    QSet<const QGDataEntryDocBaseProxy *> moved;
    qsizetype valid = 0;
    for (const QGDocProxyPtr &document : documents) {
        if (!document)
            continue;
        ++valid;
        incoming.insert(document.data());
        bool changed = false;
        // Keys taken already are there still: the caller holds the document.
        if (taken && m_sortKeys.contains(document.data()))
            changed = taken->contains(document.data());
        else
            sortKeys(document, &changed);
        if (!m_rows.contains(document.data()))
            fresh.push_back(&document);
        else if (changed)
            moved.insert(document.data());
    }
    // Looked up once every key is made: a new key may move the others.
    std::vector<Row> placed; // new documents and those whose keys changed
    placed.reserve(fresh.size() + size_t(moved.size()));
    for (const QGDocProxyPtr *document : fresh)
        placed.push_back({&*m_sortKeys.constFind(document->data()), document});
    const auto before = [this](const Row &a, const Row &b) { return keysSortBefore(*a.keys, *b.keys); };
    std::vector<Row> kept;
    kept.reserve(size_t(m_documents.size()));
    for (const QGDocProxyPtr &document : std::as_const(m_documents)) {
        if (!incoming.contains(document.data()))
            continue;
        const Row row = {&*m_sortKeys.constFind(document.data()), &document};
        if (moved.contains(document.data()))
            placed.push_back(row);
        else
            kept.push_back(row);
    }
    QList<QGDocProxyPtr> sorted;
    sorted.reserve(valid);
    const bool listedTwice = incoming.size() != valid || m_rows.size() != m_documents.size();
    if (listedTwice) {
        // A document listed twice, now or before: sorted whole (a document
        // listed twice stays twice, as a whole sort keeps it).
        std::vector<Row> all;
        all.reserve(size_t(valid));
        for (const QGDocProxyPtr &document : documents) {
            if (document)
                all.push_back({&*m_sortKeys.constFind(document.data()), &document});
        }
        std::stable_sort(all.begin(), all.end(), before);
        for (const Row &row : all)
            sorted.append(*row.document);
    } else {
        std::stable_sort(placed.begin(), placed.end(), before);
        std::vector<Row> merged;
        merged.reserve(size_t(valid));
        std::merge(kept.cbegin(), kept.cend(), placed.cbegin(), placed.cend(), std::back_inserter(merged), before);
        for (const Row &row : merged)
            sorted.append(*row.document);
    }
    if (sorted == m_documents)
        return;
    // Only new rows among rows that all stay in their order are inserted as
    // such; rows that go or move make a new layout or a reset, as always.
    const bool onlyAdded = !listedTwice && moved.isEmpty() && qsizetype(kept.size()) == m_documents.size();
    QSet<const QGDataEntryDocBaseProxy *> added;
    if (onlyAdded) {
        for (const Row &row : placed)
            added.insert(row.document->data());
    }
    if (!onlyAdded || !showByRuns(sorted, added))
        showSorted(sorted);
    pruneSortKeys();
}

void QGDisplayedDocsModel::sort(int column, Qt::SortOrder order)
{
    if (!isSortableColumn(column) || (column == m_sortColumn && order == m_sortOrder))
        return;
    m_sortColumn = column;
    m_sortOrder = order;
    // The keys are looked up once per row, not once per comparison.
    std::vector<std::pair<const SortKeys *, QGDocProxyPtr>> keyed;
    keyed.reserve(m_documents.size());
    for (const QGDocProxyPtr &document : std::as_const(m_documents))
        sortKeys(document);
    for (const QGDocProxyPtr &document : std::as_const(m_documents))
        keyed.emplace_back(&*m_sortKeys.constFind(document.data()), document);
    std::stable_sort(keyed.begin(), keyed.end(), [this](const auto &a, const auto &b) { return keysSortBefore(*a.first, *b.first); });
    QList<QGDocProxyPtr> sorted;
    sorted.reserve(m_documents.size());
    for (const auto &[keys, document] : keyed)
        sorted.append(document);
    if (sorted != m_documents)
        showSorted(sorted);
}

bool QGDisplayedDocsModel::showByRuns(const QList<QGDocProxyPtr> &sorted, const QSet<const QGDataEntryDocBaseProxy *> &added)
{
    // Every row stays and keeps its order in `sorted`; the new ones are
    // counted in runs first, so that a scattered page is shown whole instead
    // of run by run.
    constexpr int kMostRuns = 64;
    QList<QPair<int, int>> insertions; // first row in `sorted`, count, top down
    for (int row = 0; row < sorted.size();) {
        if (!added.contains(sorted.at(row).data())) {
            ++row;
            continue;
        }
        int last = row;
        while (last + 1 < sorted.size() && added.contains(sorted.at(last + 1).data()))
            ++last;
        insertions.append({row, last - row + 1});
        if (insertions.size() > kMostRuns)
            return false;
        row = last + 1;
    }
    // Inserted top down, each run lands at its row in `sorted`: every row
    // above it is in place by then.
    for (const auto &[first, count] : std::as_const(insertions)) {
        beginInsertRows(QModelIndex(), first, first + count - 1);
        QList<QGDocProxyPtr> next;
        next.reserve(m_documents.size() + count);
        next.append(sorted.mid(0, first + count));
        next.append(m_documents.mid(first));
        m_documents = std::move(next);
        endInsertRows();
    }
    m_documents = sorted;
    rebuildRowIndex();
    return true;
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

QGDocProxyPtr QGDisplayedDocsModel::documentAtRow(int row) const
{
    return row >= 0 && row < m_documents.size() ? m_documents.at(row) : QGDocProxyPtr();
}

int QGDisplayedDocsModel::rowOfDocument(const QGDataEntryDocBaseProxy *document) const
{
    const int row = m_rows.value(document, -1);
    if (row < 0 || (row < m_documents.size() && m_documents.at(row).data() == document))
        return row;
    // While runs of rows come and go the index is behind: the list itself answers.
    for (int at = 0; at < m_documents.size(); ++at) {
        if (m_documents.at(at).data() == document)
            return at;
    }
    return -1;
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
    DelayedPerform::performOnce(this, kRedrawChangedRows, 0.0, [this] { redrawChangedRows(); });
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
