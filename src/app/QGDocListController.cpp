// The document list controller's wiring of the table: columns and cells,
// selection, double click, keys, Quick Look, opening, renaming and showing
// documents in their folder.
#include "app/QGDocListController.h"

#include "app/QGDisplayedDocsModel.h"
#include "app/QGDocListButtonCell.h"
#include "app/QGDocProxyUIActions.h"
#include "app/QGMainConsoleController.h"
#include "app/QGQuickLookController.h"
#include "app/QGScroller.h"
#include "app/QGSyncStatusCell.h"
#include "app/QGTableColumn.h"
#include "app/QGTableView.h"
#include "app/QGTitleStatusComboCell.h"
#include "dataapi/GDataEntryPDFDoc.h"
#include "foundation/QCLogger.h"
#include "foundation/QCNetworkConnectionMonitor.h"
#include "interfacekit/QCModalRunner.h"
#include "interfacekit/QCStringInputPanelController.h"
#include "platform/DelayedPerform.h"

#include <QApplication>
#include <QCursor>
#include <QFileInfo>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMenu>
#include <QSet>

#include <algorithm>

QGDocListController::QGDocListController(QGMainConsoleController *console, QGTableView *table, QObject *parent)
    : QObject(parent)
    , m_console(console)
    , m_table(table)
{
    setObjectName(QStringLiteral("docListController"));
}

QGDocListController::~QGDocListController()
{
    // Deleting a null pointer does nothing, so this also holds when there is no menu.
    delete m_contextMenu.data();
}

QGMainConsoleController *QGDocListController::mainConsoleController() const
{
    return m_console;
}

QGTableView *QGDocListController::docListTableView() const
{
    return m_table;
}

QGDisplayedDocsModel *QGDocListController::displayedDocsModel() const
{
    // The model is fetched from the console on each call and not kept here; without a console the
    // result is null.
    return m_console ? m_console->displayedDocsModel() : nullptr;
}

// --- wiring ---

void QGDocListController::awakeFromNib()
{
    // The wiring runs once, since a second run would connect every signal again. m_awake is set
    // only after the table and the console are known to exist, so a call made too early can be
    // repeated.
    if (m_awake || !m_table || !m_console)
        return;
    m_awake = true;
    QGDisplayedDocsModel *model = displayedDocsModel();
    m_table->controller = this;
    // The model must be in place before the rest: setModel gives the view a new selection model,
    // which is connected below, and buildColumns sizes header sections that exist only once the
    // model supplies its columns.
    if (m_table->model() != model)
        m_table->setModel(model);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(allowMultipleSelection() ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection);
    // A click on the selected row's title edits the name; Return opens instead.
    m_table->setEditTriggers(QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed);
    m_table->setWordWrap(false);
    m_table->verticalHeader()->hide();
    m_table->verticalHeader()->setDefaultSectionSize(QGTitleStatusComboCell::preferredRowHeight());
    // Drags out start here (see viewportMouseEvent), with this controller's contents.
    m_table->setDragEnabled(false);
    buildColumns();
    QGScroller::install(m_table);

    QHeaderView *header = m_table->horizontalHeader();
    header->setSortIndicatorShown(true);
    // Set before sorting is enabled, because setSortingEnabled sorts at once by whatever the
    // indicator shows. The rows therefore keep the model's current order.
    header->setSortIndicator(model->sortColumn(), model->sortOrder());
    m_table->setSortingEnabled(true);
    // Only the title and the date sort: a click on another header puts the
    // indicator back where the rows are sorted.
    connect(header, &QHeaderView::sortIndicatorChanged, this, [this](int section, Qt::SortOrder) {
        QGDisplayedDocsModel *docs = displayedDocsModel();
        // The model ignores a sort by such a column, so only the arrow has to go back. Setting it
        // emits this signal again, but now with a sortable section, so the second pass stops here.
        if (m_table && docs && !QGDisplayedDocsModel::isSortableColumn(section))
            m_table->horizontalHeader()->setSortIndicator(docs->sortColumn(), docs->sortOrder());
    });

    connect(m_table, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex &index) {
        // A double click on a cell's button is two clicks of the button, not an open.
        auto *button = qobject_cast<QGDocListButtonCell *>(m_table->itemDelegateForIndex(index));
        // The doubleClicked signal carries no position, so the pointer's current place is used for
        // the hit test.
        const QPoint pos = m_table->viewport()->mapFromGlobal(QCursor::pos());
        if (button && button->hitSegment(m_table->visualRect(index), pos, index) >= 0)
            return;
        doubleClick(index.row());
    });
    m_table->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_table, &QWidget::customContextMenuRequested, this, &QGDocListController::showContextMenu);
    connect(m_table->selectionModel(), &QItemSelectionModel::selectionChanged, this, &QGDocListController::tableViewSelectionDidChange);
    // A reset drops the selection, a new layout may drop part of it, neither
    // with a selection change; the selection model has handled the change by
    // the time these arrive (it was connected first).
    connect(model, &QAbstractItemModel::modelReset, this, &QGDocListController::modelDidChangeRows);
    connect(model, &QAbstractItemModel::layoutChanged, this, &QGDocListController::modelDidChangeRows);
    // Rows coming and going move the rest: once for all the runs of a new
    // list, on the next turn, when the model has run every one of them.
    const auto rowsMoved = [this] {
        DelayedPerform::performOnce(this, QStringLiteral("modelDidChangeRows"), 0.0, [this] { modelDidChangeRows(); });
    };
    connect(model, &QAbstractItemModel::rowsInserted, this, rowsMoved);
    connect(model, &QAbstractItemModel::rowsRemoved, this, rowsMoved);
    // Key presses arrive at the table itself and mouse events at its viewport, so both are
    // watched; eventFilter tells them apart.
    m_table->installEventFilter(this);
    m_table->viewport()->installEventFilter(this);
}

// Registers one QGTableColumn per model column and gives it a width rule and, where needed, its
// own cell. The section number equals the model's Column value here. The view does not take
// ownership of delegates, so the cells are children of this controller.
void QGDocListController::buildColumns()
{
    QHeaderView *header = m_table->horizontalHeader();
    header->setMinimumSectionSize(20);
    header->setHighlightSections(false);
    // The click callbacks are stored in the cells, so they hold a guarded pointer and do nothing
    // once the controller is gone.
    const QPointer<QGDocListController> self(this);
    for (int section = 0; section < QGDisplayedDocsModel::ColumnCount; ++section) {
        const QString identifier = QGDisplayedDocsModel::columnIdentifier(section);
        auto *column = new QGTableColumn(m_table, section, identifier, this);
        m_table->addTableColumn(column);
        // Stays null for the sharing and date columns, which keep the table's default delegate.
        QAbstractItemDelegate *cell = nullptr;
        switch (section) {
        case QGDisplayedDocsModel::TitleColumn:
            cell = new QGTitleStatusComboCell(this);
            // The title takes the width the others leave. They start at 24 + 24 + 150 + 84 + 24 +
            // 24 = 330 pixels, so a viewport 800 wide leaves it 470.
            header->setSectionResizeMode(section, QHeaderView::Stretch);
            break;
        case QGDisplayedDocsModel::VisualSyncStatusColumn:
            cell = new QGSyncStatusCell(this);
            header->setSectionResizeMode(section, QHeaderView::Fixed);
            header->resizeSection(section, 24);
            break;
        case QGDisplayedDocsModel::SharedColumn:
            header->setSectionResizeMode(section, QHeaderView::Fixed);
            header->resizeSection(section, 24);
            break;
        case QGDisplayedDocsModel::DateColumn:
            header->setSectionResizeMode(section, QHeaderView::Interactive);
            header->resizeSection(section, 150);
            break;
        case QGDisplayedDocsModel::DownloadSelectorColumn: {
            auto *selector = new QGDocListButtonCell(QGDocListButtonCell::DownloadSelector, this);
            // The segment is the position of the clicked label in the model's SegmentsRole list,
            // counted from 0, and is passed on as the format.
            selector->setClicked([self](const QGDocProxyPtr &document, int segment) {
                if (self)
                    self->downloadDocWithFormat(document, segment);
            });
            cell = selector;
            header->setSectionResizeMode(section, QHeaderView::Fixed);
            header->resizeSection(section, QGDocListButtonCell::DownloadSelectorWidth);
            break;
        }
        case QGDisplayedDocsModel::ShowInFinderColumn: {
            auto *reveal = new QGDocListButtonCell(QGDocListButtonCell::ShowInFinder, this);
            reveal->setClicked([self](const QGDocProxyPtr &document, int) {
                if (self)
                    self->showDocumentInFolder(document);
            });
            cell = reveal;
            header->setSectionResizeMode(section, QHeaderView::Fixed);
            header->resizeSection(section, 24);
            break;
        }
        case QGDisplayedDocsModel::OpenOnlineColumn: {
            auto *online = new QGDocListButtonCell(QGDocListButtonCell::OpenOnline, this);
            online->setClicked([](const QGDocProxyPtr &document, int) {
                // This needs nothing from the controller, so it captures no pointer to it.
                if (document)
                    document->openOnline();
            });
            cell = online;
            header->setSectionResizeMode(section, QHeaderView::Fixed);
            header->resizeSection(section, 24);
            break;
        }
        default:
            break;
        }
        if (cell)
            m_table->setItemDelegateForColumn(section, cell);
    }
    // Comes last, when every column is registered and has its default width.
    m_table->setAutosaveName(QStringLiteral("MainConsoleDocuments"));
}

bool QGDocListController::eventFilter(QObject *watched, QEvent *event)
{
    // The result is the filter's answer: true keeps the event from the viewport, false lets it
    // through.
    if (m_table && watched == m_table->viewport())
        return viewportMouseEvent(event);
    if (!m_table || watched != m_table || (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease))
        return QObject::eventFilter(watched, event);
    const auto *key = static_cast<QKeyEvent *>(event);
    const bool open = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
    const bool look = key->key() == Qt::Key_Space;
    // Other keys go on to the table, which handles moving the selection and the like.
    if (!open && !look)
        return false;
    // The release of the three keys is swallowed as well: nothing else acts on them.
    if (event->type() == QEvent::KeyRelease)
        return true;
    // A held key opens (or looks) once, not on every repeat.
    if (key->isAutoRepeat())
        return true;
    if (open) {
        // Works on a list returned by value, so a selection change caused by opening one document
        // does not disturb the loop. The context-clicked row plays no part here. Offline, each
        // document without a local copy brings its own alert.
        for (const QGDocProxyPtr &document : tableSelection())
            openDocument(document);
    } else {
        quickLookSelectedItems();
    }
    return true;
}

// --- selection ---

bool QGDocListController::hasSelection() const
{
    return m_table && m_table->selectionModel() && m_table->selectionModel()->hasSelection();
}

// The click is remembered as a document, not a number, so the row is looked up anew on each call
// and stays right after sorting. It is -1 when there was no click or the document is no longer
// shown.
int QGDocListController::clickedRow() const
{
    QGDisplayedDocsModel *model = displayedDocsModel();
    return model && m_clickedDocument ? model->rowOfDocument(m_clickedDocument.data()) : -1;
}

void QGDocListController::setClickedRow(int row)
{
    QGDisplayedDocsModel *model = displayedDocsModel();
    // Kept apart from the document so that "no row clicked" differs from "the clicked document has
    // left the list". selectedDocuments gives the selection in the first case and nothing in the
    // second.
    m_hasClickedRow = row >= 0;
    m_clickedDocument = m_hasClickedRow && model ? model->documentAtRow(row) : QGDocProxyPtr();
}

QGDocProxyPtr QGDocListController::clickedDocument() const
{
    return clickedRow() >= 0 ? m_clickedDocument : QGDocProxyPtr();
}

QList<QGDocProxyPtr> QGDocListController::tableSelection() const
{
    // A filled cache is returned as it is, without a look at the table, so it must not outlive a
    // change of the selection or of the rows.
    if (m_selectionCache)
        return *m_selectionCache;
    QList<QGDocProxyPtr> out;
    QGDisplayedDocsModel *model = displayedDocsModel();
    if (!m_table || !m_table->selectionModel() || !model)
        return out;
    // Read from the selection's ranges (one for a select-all) rather than
    // an index per selected cell: a row counts when all its columns are selected.
    const int columns = model->columnCount();
    QItemSelectionModel *selectionModel = m_table->selectionModel();
    std::vector<int> rows;
    for (const QItemSelectionRange &range : selectionModel->selection()) {
        if (!range.isValid() || range.parent().isValid())
            continue;
        // A range over columns 0 to 6 of the seven covers its rows completely, which spares a
        // query per row. Narrower ranges must ask, because the remaining cells may be selected by
        // another range.
        const bool wholeRows = range.left() == 0 && range.right() == columns - 1;
        for (int row = range.top(); row <= range.bottom(); ++row) {
            if (wholeRows || selectionModel->isRowSelected(row, QModelIndex()))
                rows.push_back(row);
        }
    }
    // Ranges come in no particular row order, and two can share a row: columns 0 to 3 and 4 to 6
    // of row 2 both add 2. Sorting and removing repeats gives each document once, in table order.
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    out.reserve(qsizetype(rows.size()));
    for (const int row : rows) {
        if (QGDocProxyPtr document = model->documentAtRow(row))
            out.append(document);
    }
    return out;
}

// What a command should act on. With rows 1 to 3 selected, a context click on row 2 gives all
// three documents, one on row 5 gives only that row's, and without a click the selection counts.
QList<QGDocProxyPtr> QGDocListController::selectedDocuments() const
{
    const QList<QGDocProxyPtr> selection = tableSelection();
    if (!m_hasClickedRow)
        return selection;
    const QGDocProxyPtr clicked = clickedDocument();
    // The clicked document is gone from the list; falling back to the selection would apply the
    // command to documents the user did not click.
    if (!clicked)
        return {};
    const int row = clickedRow();
    const bool clickedIsSelected = m_table && m_table->selectionModel() && row >= 0 && m_table->selectionModel()->isRowSelected(row, QModelIndex());
    return clickedIsSelected ? selection : QList<QGDocProxyPtr>{clicked};
}

QGDocProxyPtr QGDocListController::primarySelectedDocument() const
{
    QGDisplayedDocsModel *model = displayedDocsModel();
    if (m_table && model && m_table->selectionModel()) {
        const QModelIndex current = m_table->selectionModel()->currentIndex();
        // The current row can be unselected, for instance after a Ctrl-click that deselects it.
        // The topmost selected document is taken then, or null when nothing is selected.
        if (current.isValid() && m_table->selectionModel()->isRowSelected(current.row(), QModelIndex()))
            return model->documentAtRow(current.row());
    }
    return tableSelection().value(0);
}

void QGDocListController::tableViewSelectionDidChange()
{
    // The sharing shown for the selected documents is fetched now: for those
    // newly selected, not again each time a new list re-selects the same rows.
    const QList<QGDocProxyPtr> selection = tableSelection();
    QSet<QString> selected;
    selected.reserve(selection.size());
    for (const QGDocProxyPtr &document : selection) {
        const QString resourceID = document->resourceID();
        selected.insert(resourceID);
        // Compared by resource ID with the selection of the previous call: going from A and B to B
        // and C fetches only for C.
        if (!m_selectedIDs.contains(resourceID))
            document->updateACLs();
    }
    // Replaced as a whole, not added to, so a document that is deselected and later selected again
    // is fetched again.
    m_selectedIDs = selected;
    // Passes true so that moving through the list with the panel open raises no alert for a
    // missing file.
    if (QGQuickLookController::quickLookAvailable() && QGQuickLookController::sharedQuickLookController().isPreviewPanelVisible())
        quickLookSelectedItems(true);
    // Also emitted after a reset, sort or row change that left the same documents selected, so
    // receivers must not take it as proof of a difference.
    emit hasSelectionChanged();
}

void QGDocListController::modelDidChangeRows()
{
    // The context click's highlight follows its document to its new row.
    if (m_table && m_hasClickedRow && m_table->contextClickRow() >= 0)
        m_table->setContextClickRow(clickedRow());
    tableViewSelectionDidChange();
}

// --- opening ---

bool QGDocListController::isOnline()
{
    return QCNetworkConnectionMonitor::networkConnectionStatusOK();
}

QWidget *QGDocListController::alertWindow() const
{
    return m_table ? m_table->window() : nullptr;
}

void QGDocListController::doubleClick(int row)
{
    QGDisplayedDocsModel *model = displayedDocsModel();
    const QGDocProxyPtr document = model ? model->documentAtRow(row) : QGDocProxyPtr();
    // A row out of step with the model ends here, before any click state is touched.
    if (!document)
        return;
    // The row counts as clicked only while the document is being opened. It is then cleared, not
    // set back to an earlier click, so later commands go by the selection again.
    setClickedRow(row);
    openDocument(document);
    setClickedRow(-1);
}

void QGDocListController::openDocument(const QGDocProxyPtr &document)
{
    if (!document)
        return;
    // Either a connection or a local copy is enough; the alert below is for a document that has
    // neither.
    if (isOnline() || document->isLocal()) {
        document->openAction();
        return;
    }
    QCModalRunner::runAlert(Alert{tr("Document unavailable"),
                                  tr("This document has not been downloaded to your computer.  To open this document you will "
                                     "need to be connected to the Internet.\n\nIf you want to open this document when offline in "
                                     "the future right click it and select the 'Sync' option."),
                                  {tr("OK")}},
                            alertWindow());
}

void QGDocListController::renameDocument(const QGDocProxyPtr &document)
{
    // A null document and one without an entry both end up as a null entry, so the single test
    // below covers them along with entries that may not be edited.
    const GDataEntryDocBasePtr entry = document ? document->representedObject() : nullptr;
    if (!entry || !entry->canEdit()) {
        QCLOG(1, QStringLiteral("Cannot rename: %1").arg(document ? document->resourceID() : QStringLiteral("(none)")));
        return;
    }
    // The panel is one shared object, so its title and text are set on every use; otherwise those
    // of the last use would show.
    QCStringInputPanelController *panel = QCStringInputPanelController::sharedStringInputPanelController();
    panel->setWindowTitle(tr("Rename Document"));
    panel->setStringValue(document->name());
    // Any other way of closing the panel leaves the name as it was.
    if (panel->runModalAttachedToWindow(alertWindow()) != QCStringInputPanelController::OKReturnCode)
        return;
    QGDocProxyUIActions::renameDocument(document.data(), panel->stringValue(), alertWindow());
}

// --- local copies ---

bool QGDocListController::localFileVanished(QGDataEntryDocBaseProxy &document)
{
    // The status says the library has the copy, the file system does not.
    const int status = document.transferStatus();
    // Only these two states promise a file on disk. In any other state a missing file is not
    // reported as vanished.
    if (status != QGDataEntryDocBaseProxy::Local && status != QGDataEntryDocBaseProxy::Uploaded)
        return false;
    const QString path = document.localPath();
    // An empty path means there is nothing to look for and does not count as vanished.
    // QFileInfo::exists follows symbolic links, so a link whose target is gone does count.
    return !path.isEmpty() && !QFileInfo::exists(path);
}

void QGDocListController::explainVanishedFile(const QGDataEntryDocBaseProxy &document)
{
    QCLOG(1, QStringLiteral("Local copy of %1 is gone: %2").arg(document.resourceID(), document.localPath()));
    QCModalRunner::runAlert(
        Alert{tr("File not found"), tr("The local copy of “%1” is no longer on this computer.").arg(document.name()), {tr("OK")}},
        alertWindow());
}

void QGDocListController::showDocumentInFolder(const QGDocProxyPtr &document)
{
    if (!document)
        return;
    // Checked first so that a missing file gets an explanation; the beep below is left for the
    // other failures.
    if (localFileVanished(*document)) {
        explainVanishedFile(*document);
        return;
    }
    if (!document->showInFinder())
        QApplication::beep();
}

// --- Quick Look ---

void QGDocListController::quickLookSelectedItems()
{
    // The direct request from the user, so a vanished file is explained.
    quickLookSelectedItems(false);
}

void QGDocListController::quickLookSelectedItems(bool following)
{
    if (!QGQuickLookController::quickLookAvailable())
        return;
    // One document is previewed even when several are selected: the current row's if selected,
    // else the topmost.
    const QGDocProxyPtr document = primarySelectedDocument();
    if (!document)
        return;
    if (localFileVanished(*document)) {
        // Asked for by the user: say why nothing shows. Following the
        // selection, the panel just keeps what it shows.
        if (!following)
            explainVanishedFile(*document);
        return;
    }
    QGQuickLookController &quickLook = QGQuickLookController::sharedQuickLookController();
    // A document that cannot be shown is passed over silently, and nothing is asked of the panel.
    if (quickLook.canShowDocument(document))
        quickLook.showDocument(document);
}

bool QGDocListController::acceptsPreviewPanelControl() const
{
    // The three panel methods hand over to the shared Quick Look controller; no panel state is
    // kept here.
    return QGQuickLookController::sharedQuickLookController().acceptsPreviewPanelControl();
}

void QGDocListController::beginPreviewPanelControl()
{
    QGQuickLookController::sharedQuickLookController().beginPreviewPanelControl();
}

void QGDocListController::endPreviewPanelControl()
{
    QGQuickLookController::sharedQuickLookController().endPreviewPanelControl();
}

// --- kinds ---

bool QGDocListController::isPDFEntry(const QGDataEntryDocBaseProxy &document)
{
    // Goes by the class of the entry behind the document, not by a file name. A document without
    // an entry gives false, since the cast of a null pointer is null.
    return std::dynamic_pointer_cast<GDataEntryPDFDoc>(document.representedObject()) != nullptr;
}

bool QGDocListController::isSyncableDocument(const QGDataEntryDocBaseProxy &document)
{
    // A PDF entry qualifies whatever isGoogleDocumentFormat says; any other document qualifies
    // only when that is false.
    return isPDFEntry(document) || !document.isGoogleDocumentFormat();
}
