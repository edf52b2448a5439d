// The diagnostics window's tabs, tables and the bindings of its fields.
#include "app/QGDiagnosticsUIController.h"

#include "app/QGConnectionStatus.h"
#include "app/QGDiagnosticsDisplayValues.h"
#include "app/QGDiagnosticsUISharingController.h"
#include "dataapi/GDataHTTPFetcher.h"
#include "datalayer/QGActionItem.h"
#include "datalayer/QGDataDocRevision.h"
#include "datalayer/QGDataEntryDocBaseProxy.h"
#include "foundation/QCLogger.h"
#include "interfacekit/QCWidgetExtensions.h"
#include "sync/QCSyncFilePair.h"
#include "sync/QCSyncManager.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// An invalid date gives an empty string, so the table cell stays blank. A valid one is converted
// to local time before formatting, so dates held in UTC and in other zones read alike in every
// column that uses this helper.
QString dateText(const QDateTime &date)
{
    return date.isValid() ? date.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) : QString();
}

// A named push button running its action.
constexpr auto button = &QCWidgetExtensions::makeButton;

// Packs widgets into a horizontal layout that has no parent yet. The caller must add it to a
// page's layout or form, which then takes over the layout and gives the widgets their parent.
QHBoxLayout *row(std::initializer_list<QWidget *> widgets, bool stretch = true)
{
    auto *layout = new QHBoxLayout;
    for (QWidget *widget : widgets)
        layout->addWidget(widget);
    // The trailing stretch takes up the spare width and keeps the widgets together at the leading
    // edge. A caller that wants one of the widgets to grow instead passes false and sets the
    // stretch itself, as the search bar does.
    if (stretch)
        layout->addStretch(1);
    return layout;
}

// A line edit that shows a text property and writes it back: as it is typed,
// or once editing ends (then a refused text is replaced by the value kept).
void bindText(QLineEdit *field, QGDiagnosticsUIController *controller, QString (QGDiagnosticsUIController::*getter)() const,
              void (QGDiagnosticsUIController::*setter)(const QString &), void (QGDiagnosticsUIController::*notifier)(),
              bool whileTyping)
{
    // The field is filled before any connection exists, since the notifier reports later changes
    // only and would leave the field empty until the first one.
    field->setText((controller->*getter)());
    if (whileTyping) {
        // textEdited fires for the user's typing but not for setText, so the refresh made by the
        // notifier below cannot call the setter again and start a loop.
        QObject::connect(field, &QLineEdit::textEdited, controller, [controller, setter](const QString &text) { (controller->*setter)(text); });
    } else {
        // editingFinished comes with Return or when the field loses focus, so the setter gets a
        // whole entry and not each stage of it. The signal carries no text, which is why the field
        // is captured and read here.
        QObject::connect(field, &QLineEdit::editingFinished, controller,
                         [controller, field, setter] { (controller->*setter)(field->text()); });
    }
    // The field is the context object, so this connection ends when the field is destroyed, even
    // if the controller lives on.
    QObject::connect(controller, notifier, field, [controller, field, getter] {
        const QString text = (controller->*getter)();
        // While the user types, the setter may notify straight back with the same text. Calling
        // setText then would move the cursor to the end and drop the undo history, so an equal
        // text is left alone.
        if (field->text() != text)
            field->setText(text);
    });
}

// A pop-up whose items stand for the values 0, 1, ... of an index property.
void bindIndex(QComboBox *popUp, QGDiagnosticsUIController *controller, int (QGDiagnosticsUIController::*getter)() const,
               void (QGDiagnosticsUIController::*setter)(int), void (QGDiagnosticsUIController::*notifier)())
{
    // The value is used directly as the item's position, so the order in which the caller added
    // the items is part of the property's meaning. A value of -1 leaves the pop-up with nothing
    // selected.
    popUp->setCurrentIndex((controller->*getter)());
    // activated is sent for a choice made by the user and not for setCurrentIndex, so the refresh
    // on the next line does not write the value back.
    QObject::connect(popUp, &QComboBox::activated, controller, [controller, setter](int index) { (controller->*setter)(index); });
    QObject::connect(controller, notifier, popUp, [controller, popUp, getter] { popUp->setCurrentIndex((controller->*getter)()); });
}

// Finds a document's name by way of the transfer's file pair, trying the primary file first and
// the secondary file if no document belongs to that one. A null transfer, a missing pair or two
// files without a document all give an empty string.
QString transferDocumentName(const QCSyncFileTransferPtr &transfer)
{
    const QCSyncFilePairPtr pair = transfer ? transfer->filePair() : QCSyncFilePairPtr();
    if (!pair)
        return QString();
    QGDocProxyPtr document = QGDataEntryDocBaseProxy::fromSyncFile(pair->primaryFile());
    if (!document)
        document = QGDataEntryDocBaseProxy::fromSyncFile(pair->secondaryFile());
    return document ? document->name() : QString();
}

// Works on its own copy of the list, so the caller's order is untouched. The comparison
// dereferences both pointers, so the list must not hold null entries.
QList<QGDocProxyPtr> sortedByName(QList<QGDocProxyPtr> documents)
{
    std::sort(documents.begin(), documents.end(), [](const QGDocProxyPtr &a, const QGDocProxyPtr &b) {
        // Names that differ only in case compare as 0 and are then ordered by resource ID. With
        // "Notes"/b and "notes"/a, the second comes first. std::sort is not stable, so without
        // this tie-break such rows could change places between reloads.
        const int order = QString::compare(a->name(), b->name(), Qt::CaseInsensitive);
        return order != 0 ? order < 0 : a->resourceID() < b->resourceID();
    });
    return documents;
}

} // namespace

// Supplies the rows of the Files tab: every proxy that is not a folder, sorted by name. It builds
// a new list from the data layer at each call.
QList<QGDocProxyPtr> QGDiagnosticsUIController::fileProxies() const
{
    QList<QGDocProxyPtr> files;
    for (const QGDocProxyPtr &proxy : dataLayer().docProxiesArray()) {
        // Null entries must go here, because sortedByName dereferences each pointer it compares.
        if (proxy && !proxy->isFolderProxy())
            files.append(proxy);
    }
    return sortedByName(files);
}

// Fills an empty dialog with the tabs, then connects the models to their sources. Each build
// method creates its model and view and stores them in members, so connectModels has to run after
// all of them.
bool QGDiagnosticsUIController::buildWindow(QDialog *window)
{
    window->setWindowTitle(tr("Diagnostics"));
    // These flags replace the dialog's own, turning it into an ordinary top-level window with
    // minimize and maximize buttons as well as a close button.
    window->setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint |
                           Qt::WindowCloseButtonHint);
    window->resize(960, 620);
    auto *layout = new QVBoxLayout(window);
    m_tabs = new QTabWidget;
    m_tabs->setObjectName(QStringLiteral("diagnosticsTabs"));
    m_tabs->addTab(buildFilesTab(), tr("Files"));
    m_tabs->addTab(buildFoldersTab(), tr("Folders"));
    m_tabs->addTab(buildFailedTransfersTab(), tr("Failed Transfers"));
    m_tabs->addTab(buildConflictsTab(), tr("Conflicts"));
    m_tabs->addTab(buildRevisionsTab(), tr("Revisions"));
    m_tabs->addTab(buildErrorsTab(), tr("Errors"));
    m_tabs->addTab(buildSearchTab(), tr("Search"));
    m_tabs->addTab(buildSettingsTab(), tr("Settings"));
    m_tabs->addTab(buildLogsTab(), tr("Logs"));
    layout->addWidget(m_tabs);
    // A QTableView does not own its model, so the models are made children of the window and are
    // destroyed with it. Their row callbacks capture the controller, which therefore has to
    // outlive the window.
    for (DocumentsModel *model : {m_filesModel.data(), m_foldersModel.data(), m_searchResultsModel.data()})
        model->setParent(window);
    // These four models hold different row types and so have no common class below the Qt base
    // classes. Listing them as QObject pointers is enough for setParent.
    for (QObject *model : std::initializer_list<QObject *>{m_failedTransfersModel, m_actionItemsModel, m_revisionsModel, m_errorsModel})
        model->setParent(window);
    connectModels();
    // The sharing controller is created once and kept if it already exists, so building the window
    // again does not replace it.
    if (!m_sharingController)
        m_sharingController = new QGDiagnosticsUISharingController(this);
    return true;
}

// Sets up a table over the given model without taking ownership of it. The view has no parent
// until the caller places it in a page's layout. Whole rows are selected, several at a time if
// wanted, so the selection stands for records and not for single cells.
QTableView *QGDiagnosticsUIController::makeTable(QAbstractItemModel *model, const QString &name)
{
    auto *table = new QTableView;
    table->setObjectName(name);
    table->setModel(model);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    table->setAlternatingRowColors(true);
    table->setWordWrap(false);
    table->verticalHeader()->hide();
    table->horizontalHeader()->setStretchLastSection(true);
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    table->horizontalHeader()->setDefaultSectionSize(140);
    // The columns take the width of what the first rows show, within reason.
    const auto fit = [table] {
        // The fitting is done once per table, at the first time there are rows. An empty model
        // returns without setting the mark, so a later reset tries again; after that, widths the
        // user has dragged survive every reload.
        if (table->property("columnsFitted").toBool() || table->model()->rowCount() == 0)
            return;
        table->setProperty("columnsFitted", true);
        table->resizeColumnsToContents();
        // Each width is held between 60 and 320 pixels: a column measured at 500 becomes 320, and
        // one measured at 25 becomes 60. One long name or error text thus cannot push the other
        // columns out of view.
        for (int column = 0; column < table->model()->columnCount(); ++column)
            table->setColumnWidth(column, qBound(60, table->columnWidth(column), 320));
    };
    // Connected after setModel, so the view's own handling of the reset has run by the time the
    // columns are measured.
    connect(model, &QAbstractItemModel::modelReset, table, fit);
    // Covers a model that already has rows at this point and might not be reset for a long time.
    fit();
    return table;
}

namespace {

// The columns every table of documents starts with.
QList<QGDiagnosticsTableModel<QGDocProxyPtr>::Column> documentColumns(bool withClass)
{
    using V = QGDiagnosticsDisplayValues;
    // Each column is a title and a function giving the cell's value; the name column has a further
    // function for its icon. The functions receive the row's document and dereference it, so a row
    // must never be null.
    QList<QGDiagnosticsTableModel<QGDocProxyPtr>::Column> columns = {
        {QObject::tr("Name"), [](const QGDocProxyPtr &d) { return QVariant(d->name()); },
         [](const QGDocProxyPtr &d) { return QVariant(d->displayIcon()); }},
    };
    // The class column goes in second place, right after the name. With it the table has seven
    // columns, without it six, and every later column moves by one, so code must not rely on fixed
    // column numbers.
    if (withClass)
        columns.append({QObject::tr("Class"), [](const QGDocProxyPtr &d) { return QVariant(V::representedObjectClass(*d)); }});
    columns.append({QObject::tr("Resource ID"), [](const QGDocProxyPtr &d) { return QVariant(d->resourceID()); }});
    columns.append({QObject::tr("Status"), [](const QGDocProxyPtr &d) { return QVariant(d->syncStatusString()); }});
    columns.append({QObject::tr("Published"), [](const QGDocProxyPtr &d) { return QVariant(dateText(V::representedObjectPublishedDate(*d))); }});
    columns.append({QObject::tr("Updated"), [](const QGDocProxyPtr &d) { return QVariant(dateText(V::representedObjectUpdatedDate(*d))); }});
    columns.append({QObject::tr("Edited"), [](const QGDocProxyPtr &d) { return QVariant(dateText(V::representedObjectEditedDate(*d))); }});
    return columns;
}

// Gives each row a check box whose state is kept with the document, through
// QGDiagnosticsDisplayValues, and not in the model. Two tables showing the same document therefore
// read the same state.
void makeCheckable(QGDiagnosticsTableModel<QGDocProxyPtr> *model)
{
    model->setCheckable([](const QGDocProxyPtr &d) { return QGDiagnosticsDisplayValues::checked(*d); },
                        [](const QGDocProxyPtr &d, bool on) { QGDiagnosticsDisplayValues::setChecked(*d, on); });
    // The model calls this for a row's document and passes the function that reports the row as
    // changed. The connection is returned so that the model can end it, and it ends in any case
    // when the model or the document is destroyed.
    model->setRowObserver([model](const QGDocProxyPtr &d, std::function<void()> changed) {
        return QObject::connect(d.data(), &QGDataEntryDocBaseProxy::valueChanged, model, [changed](const QString &key) {
            // Only these three keys lead to a row update; changes under any other key are ignored.
            // A new column that depends on another key needs that key added here, or its cell
            // stays stale until the next reload.
            if (key == QLatin1String("properties.checked") || key == QLatin1String("representedObject") ||
                key == QLatin1String("transferStatus"))
                changed();
        });
    });
}

} // namespace

QWidget *QGDiagnosticsUIController::buildFilesTab()
{
    // The model gets a function and not a list, so each reload asks fileProxies for the current
    // documents.
    m_filesModel = new DocumentsModel(documentColumns(true), [this] { return fileProxies(); });
    makeCheckable(m_filesModel);
    m_filesView = makeTable(m_filesModel, QStringLiteral("filesTable"));
    // The view must exist and have its model before it is handed over here, so this follows
    // makeTable.
    m_filesModel->keepSelectionOf(m_filesView);

    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    layout->addWidget(m_filesView, 1);

    auto *uploadToFolder = new QCheckBox(tr("Upload into the selected folder"));
    uploadToFolder->setObjectName(QStringLiteral("uploadToSelectedFolderCheckBox"));
    uploadToFolder->setChecked(m_uploadToSelectedFolder);
    // The box and the property update each other. This cannot run on endlessly, because setChecked
    // emits toggled only when the state really changes.
    connect(uploadToFolder, &QCheckBox::toggled, this, &QGDiagnosticsUIController::setUploadToSelectedFolder);
    connect(this, &QGDiagnosticsUIController::uploadToSelectedFolderChanged, uploadToFolder,
            [this, uploadToFolder] { uploadToFolder->setChecked(m_uploadToSelectedFolder); });
    layout->addLayout(row({button(tr("Refresh"), QStringLiteral("refreshFilesListButton"), this, [this] { refreshFilesList(); }),
                           button(tr("Upload..."), QStringLiteral("uploadFilesButton"), this, [this] { uploadFiles(); }), uploadToFolder,
                           button(tr("Create as New Document"), QStringLiteral("createAsNewDocumentButton"), this,
                                  [this] { createAsNewDocument(); }),
                           button(tr("Share..."), QStringLiteral("displaySharingButton"), this, [this] { displaySharing(); })}));

    auto *newTitle = new QLineEdit;
    newTitle->setObjectName(QStringLiteral("newTitleField"));
    newTitle->setPlaceholderText(tr("New name"));
    // With true, every keystroke goes to setNewTitle, so the controller already has the full text
    // when a button beside the field is pressed.
    bindText(newTitle, this, &QGDiagnosticsUIController::newTitle, &QGDiagnosticsUIController::setNewTitle,
             &QGDiagnosticsUIController::newTitleChanged, true);
    layout->addLayout(row({newTitle, button(tr("Rename"), QStringLiteral("renameFileButton"), this, [this] { renameFile(); }),
                           button(tr("Add to Folder"), QStringLiteral("addToFolderButton"), this, [this] { addToFolder(); }),
                           button(tr("Remove from Folder"), QStringLiteral("removeFromFolderButton"), this, [this] { removeFromFolder(); })}));
    layout->addLayout(row({button(tr("Delete Checked"), QStringLiteral("deleteFilesButton"), this, [this] { deleteFiles(); }),
                           button(tr("Trash Checked"), QStringLiteral("trashFilesButton"), this, [this] { trashFiles(); }),
                           button(tr("Empty Trash"), QStringLiteral("emptyTrashButton"), this, [this] { emptyTrash(); }),
                           button(tr("Remove All Uploads"), QStringLiteral("removeAllUploadsButton"), this, [this] { removeAllUploads(); })}));
    return page;
}

QWidget *QGDiagnosticsUIController::buildFoldersTab()
{
    // Folders come from a data layer list of their own and need no filtering, only sorting. The
    // class column is left out here.
    m_foldersModel = new DocumentsModel(documentColumns(false), [] { return sortedByName(dataLayer().allFolderProxies()); });
    makeCheckable(m_foldersModel);
    m_foldersView = makeTable(m_foldersModel, QStringLiteral("foldersTable"));
    m_foldersModel->keepSelectionOf(m_foldersView);

    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    layout->addWidget(m_foldersView, 1);
    auto *newFolder = new QLineEdit;
    newFolder->setObjectName(QStringLiteral("newFolderTitleField"));
    newFolder->setPlaceholderText(tr("New folder's name"));
    bindText(newFolder, this, &QGDiagnosticsUIController::newFolderTitle, &QGDiagnosticsUIController::setNewFolderTitle,
             &QGDiagnosticsUIController::newFolderTitleChanged, true);
    auto *renameTo = new QLineEdit;
    renameTo->setObjectName(QStringLiteral("renameFolderTitleField"));
    renameTo->setPlaceholderText(tr("Selected folder's new name"));
    // This field has its own property, separate from the name for a new folder, so typing in one
    // of the two does not change the other.
    bindText(renameTo, this, &QGDiagnosticsUIController::renameFolderTitle, &QGDiagnosticsUIController::setRenameFolderTitle,
             &QGDiagnosticsUIController::renameFolderTitleChanged, true);
    layout->addLayout(row({newFolder, button(tr("Create Folder"), QStringLiteral("createFolderButton"), this, [this] { createFolder(); }),
                           renameTo, button(tr("Rename Folder"), QStringLiteral("renameFolderButton"), this, [this] { renameFolder(); })}));
    layout->addLayout(row({button(tr("Delete Checked with Contents"), QStringLiteral("recursiveDeleteFoldersButton"), this,
                                  [this] { recursiveDeleteFolders(); }),
                           button(tr("Trash Checked with Contents"), QStringLiteral("recursiveTrashFoldersButton"), this,
                                  [this] { recursiveTrashFolders(); })}));
    return page;
}

QWidget *QGDiagnosticsUIController::buildFailedTransfersTab()
{
    using Transfer = QCSyncFileTransferPtr;
    m_failedTransfersModel = new QGDiagnosticsTableModel<Transfer>(
        {{tr("Path"), [](const Transfer &t) { return QVariant(t->filePair() ? t->filePair()->relativePath() : QString()); }},
         {tr("Document"), [](const Transfer &t) { return QVariant(transferDocumentName(t)); }},
         {tr("Error"), [](const Transfer &t) { return QVariant(QGDiagnosticsDisplayValues::diagnosticsDescription(t->error())); }}},
        [this] { return m_errorSource ? m_errorSource->failedFileTransfers() : QList<Transfer>(); });
    m_failedTransfersView = makeTable(m_failedTransfersModel, QStringLiteral("failedTransfersTable"));
    m_failedTransfersModel->keepSelectionOf(m_failedTransfersView);
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    layout->addWidget(m_failedTransfersView, 1);
    layout->addLayout(row({button(tr("Retry"), QStringLiteral("retryFailedTransferButton"), this, [this] { retryFailedTransfer(); })}));
    return page;
}

QWidget *QGDiagnosticsUIController::buildConflictsTab()
{
    using Item = QPointer<QGActionItem>;
    // Looks up the document by the item's resource ID each time a cell is read, so name and status
    // are current and nothing is cached. The column functions capture this lambda by value,
    // because they are still called long after this method has returned.
    const auto documentOf = [](const Item &item) { return item ? dataLayer().docProxyWithResourceID(item->representedResourceID()) : QGDocProxyPtr(); };
    // Rows are QPointers, which turn null when the action item is destroyed. Each column tests for
    // that, so a row whose item has gone shows blank cells until the next reload instead of
    // reading freed memory.
    m_actionItemsModel = new QGDiagnosticsTableModel<Item>(
        {{tr("Resource ID"), [](const Item &item) { return QVariant(item ? item->representedResourceID() : QString()); }},
         {tr("Name"), [documentOf](const Item &item) { const QGDocProxyPtr d = documentOf(item); return QVariant(d ? d->name() : QString()); }},
         {tr("Status"), [documentOf](const Item &item) {
              const QGDocProxyPtr d = documentOf(item);
              return QVariant(d ? d->syncStatusString() : QString());
          }}},
        [] {
            QList<Item> items;
            for (QGActionItem *item : dataLayer().allActionItems())
                items.append(item);
            return items;
        });
    m_actionItemsView = makeTable(m_actionItemsModel, QStringLiteral("actionItemsTable"));
    m_actionItemsModel->keepSelectionOf(m_actionItemsView);
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    layout->addWidget(m_actionItemsView, 1);
    layout->addLayout(row({button(tr("Accept Online"), QStringLiteral("fileConflictAcceptOnlineButton"), this, [this] { fileConflictAcceptOnline(); }),
                           button(tr("Accept Local"), QStringLiteral("fileConflictAcceptLocalButton"), this, [this] { fileConflictAcceptLocal(); })}));
    return page;
}

QWidget *QGDiagnosticsUIController::buildRevisionsTab()
{
    using Revision = QGDataDocRevisionPtr;
    m_revisionsModel = new QGDiagnosticsTableModel<Revision>(
        {{tr("Name"), [](const Revision &r) { return QVariant(r->name()); }},
         {tr("Created"), [](const Revision &r) { return QVariant(dateText(r->createdDate())); }},
         {tr("Updated"), [](const Revision &r) { return QVariant(dateText(r->updatedDate())); }},
         {tr("Modified By"), [](const Revision &r) { return QVariant(r->modifyingUser().name()); }},
         {tr("Local Path"), [](const Revision &r) { return QVariant(r->localPath()); }}},
        [this] { return m_revisionsDocument ? m_revisionsDocument->createdRevisions() : QList<Revision>(); });
    m_revisionsView = makeTable(m_revisionsModel, QStringLiteral("revisionsTable"));
    m_revisionsModel->keepSelectionOf(m_revisionsView);
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    auto *caption = new QLabel;
    caption->setObjectName(QStringLiteral("revisionsCaption"));
    // The caption has no signal of its own to follow. It reads the current document whenever the
    // revisions model is reset, which is why setRevisionsDocument reloads the model even when the
    // new document is null.
    const auto updateCaption = [this, caption] {
        caption->setText(m_revisionsDocument ? tr("Local revisions of %1").arg(m_revisionsDocument->name())
                                             : tr("Select a file to see its local revisions."));
    };
    // Sets the first text, as no reset may have happened yet; with no document chosen it asks the
    // user to select a file.
    updateCaption();
    connect(m_revisionsModel, &QAbstractItemModel::modelReset, caption, updateCaption);
    layout->addWidget(caption);
    layout->addWidget(m_revisionsView, 1);
    layout->addLayout(row({button(tr("Restore"), QStringLiteral("restoreSelectedRevisionButton"), this, [this] { restoreSelectedRevision(); }),
                           button(tr("Delete"), QStringLiteral("deleteSelectedRevisionButton"), this, [this] { deleteSelectedRevision(); }),
                           button(tr("Show in Folder"), QStringLiteral("showSelectedRevisionInFinderButton"), this,
                                  [this] { showSelectedRevisionInFinder(); }),
                           button(tr("Open Read-Only"), QStringLiteral("openSelectedRevisionReadOnlyButton"), this,
                                  [this] { openSelectedRevisionReadOnly(); }),
                           button(tr("Open"), QStringLiteral("openSelectedRevisionLocallyButton"), this, [this] { openSelectedRevisionLocally(); })}));
    return page;
}

QWidget *QGDiagnosticsUIController::buildErrorsTab()
{
    m_errorsModel = new QGDiagnosticsTableModel<QCError>(
        {{tr("Date"), [](const QCError &e) { return QVariant(dateText(e.date())); }},
         {tr("Level"), [](const QCError &e) { return QVariant(e.errorLevel()); }},
         {tr("Domain"), [](const QCError &e) { return QVariant(e.domain()); }},
         {tr("Code"), [](const QCError &e) { return QVariant(e.code()); }},
         {tr("Description"), [](const QCError &e) { return QVariant(QGDiagnosticsDisplayValues::diagnosticsDescription(e)); }}},
        [this] { return m_encounteredErrors; });
    // Nothing on this page acts on selected rows, and the model is not asked to keep the
    // selection.
    m_errorsView = makeTable(m_errorsModel, QStringLiteral("errorsTable"));
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    layout->addWidget(m_errorsView, 1);
    return page;
}

QWidget *QGDiagnosticsUIController::buildSearchTab()
{
    // Shows the results in the order of m_searchResultsArray, without the sorting by name that the
    // Files and Folders tabs apply. The rows have no check boxes, since makeCheckable is not
    // called.
    m_searchResultsModel = new DocumentsModel(documentColumns(true), [this] { return m_searchResultsArray; });
    m_searchResultsView = makeTable(m_searchResultsModel, QStringLiteral("searchResultsTable"));
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    auto *term = new QLineEdit;
    term->setObjectName(QStringLiteral("searchTermField"));
    term->setPlaceholderText(tr("Words to look for"));
    bindText(term, this, &QGDiagnosticsUIController::searchTerm, &QGDiagnosticsUIController::setSearchTerm,
             &QGDiagnosticsUIController::searchTermChanged, true);
    // The term is bound while typing, so setSearchTerm has already received the whole text when
    // Return starts the search.
    connect(term, &QLineEdit::returnPressed, this, [this] { startSearch(); });
    auto *bar = row({term, button(tr("Search"), QStringLiteral("startSearchButton"), this, [this] { startSearch(); }),
                     button(tr("Cancel"), QStringLiteral("cancelSearchButton"), this, [this] { cancelSearch(); })},
                    false);
    // Index 0 is the term field. It takes all the spare width, which is why the row was made
    // without its trailing stretch.
    bar->setStretch(0, 1);
    layout->addLayout(bar);
    layout->addWidget(m_searchResultsView, 1);
    return page;
}

QWidget *QGDiagnosticsUIController::buildSettingsTab()
{
    auto *page = new QWidget;
    auto *form = new QFormLayout(page);
    form->setFieldGrowthPolicy(QFormLayout::FieldsStayAtSizeHint);

    auto *documents = new QComboBox;
    documents->setObjectName(QStringLiteral("googleDocumentsCacheFormatPopUp"));
    // The positions are the stored values: PDF 0, HTML 1, Zipped HTML 2, Office 3. Inserting or
    // moving an entry would change what an existing setting means; translating the titles does
    // not.
    documents->addItems({tr("PDF"), tr("HTML"), tr("Zipped HTML"), tr("Office")});
    bindIndex(documents, this, &QGDiagnosticsUIController::googleDocumentsCacheFormatIndex,
              &QGDiagnosticsUIController::setGoogleDocumentsCacheFormatIndex, &QGDiagnosticsUIController::googleDocumentsCacheFormatIndexChanged);
    form->addRow(tr("Documents kept as:"), documents);

    auto *spreadsheets = new QComboBox;
    spreadsheets->setObjectName(QStringLiteral("googleSpreadsheetsCacheFormatPopUp"));
    // Here Office is 2, not 3 as for documents, because there is no zipped entry. The index values
    // of the three format pop-ups are not interchangeable.
    spreadsheets->addItems({tr("PDF"), tr("HTML"), tr("Office")});
    bindIndex(spreadsheets, this, &QGDiagnosticsUIController::googleSpreadsheetsCacheFormatIndex,
              &QGDiagnosticsUIController::setGoogleSpreadsheetsCacheFormatIndex,
              &QGDiagnosticsUIController::googleSpreadsheetsCacheFormatIndexChanged);
    form->addRow(tr("Spreadsheets kept as:"), spreadsheets);

    auto *presentations = new QComboBox;
    presentations->setObjectName(QStringLiteral("googlePresentationsCacheFormatPopUp"));
    // With two entries, PDF is 0 and Office is 1.
    presentations->addItems({tr("PDF"), tr("Office")});
    bindIndex(presentations, this, &QGDiagnosticsUIController::googlePresentationsCacheFormatIndex,
              &QGDiagnosticsUIController::setGooglePresentationsCacheFormatIndex,
              &QGDiagnosticsUIController::googlePresentationsCacheFormatIndexChanged);
    form->addRow(tr("Presentations kept as:"), presentations);

    // The policies by tag.
    auto *policy = new QComboBox;
    // This pop-up does not use bindIndex, because its property holds a tag starting at 1 and not a
    // position starting at 0.
    policy->setObjectName(QStringLiteral("syncPolicyPopUp"));
    const QList<QPair<QString, int>> policies = {{tr("All documents"), 1},  {tr("Changed recently"), 2}, {tr("Newest documents"), 3},
                                                 {tr("Owned by me"), 4},    {tr("None"), 5},             {tr("Starred"), 6}};
    // The tag is stored as the item's data, so the entries can be reordered without changing the
    // setting. "Starred", for example, stands at position 5 but has tag 6.
    for (const auto &[title, tag] : policies)
        policy->addItem(title, tag);
    // Translates tag to position: for tag 3, findData gives 2, "Newest documents". An unknown tag
    // gives -1, and the pop-up then shows no selection.
    const auto showPolicy = [this, policy] { policy->setCurrentIndex(policy->findData(syncPolicyIndex())); };
    showPolicy();
    // The reverse way: the chosen position is turned back into its tag before it is stored, so
    // choosing position 0 passes 1.
    connect(policy, &QComboBox::activated, this, [this, policy](int index) { setSyncPolicyIndex(policy->itemData(index).toInt()); });
    connect(this, &QGDiagnosticsUIController::syncPolicyIndexChanged, policy, showPolicy);
    form->addRow(tr("Sync policy:"), policy);

    auto *filesCount = new QLineEdit;
    filesCount->setObjectName(QStringLiteral("syncPolicyFilesCountField"));
    // With false, the number is passed on only once editing ends. Otherwise typing 250 would set
    // the limit to 2 and then 25 on the way.
    bindText(filesCount, this, &QGDiagnosticsUIController::syncPolicyFilesCount, &QGDiagnosticsUIController::setSyncPolicyFilesCount,
             &QGDiagnosticsUIController::syncPolicyFilesCountChanged, false);
    form->addRow(tr("Newest documents kept:"), filesCount);

    auto *interval = new QLineEdit;
    interval->setObjectName(QStringLiteral("syncPolicyTimeIntervalField"));
    // Also written when editing ends, so a half-typed number of seconds never becomes the
    // interval. One day is entered as 86400.
    bindText(interval, this, &QGDiagnosticsUIController::syncPolicyTimeInterval, &QGDiagnosticsUIController::setSyncPolicyTimeInterval,
             &QGDiagnosticsUIController::syncPolicyTimeIntervalChanged, false);
    form->addRow(tr("Changed within (seconds):"), interval);

    auto *network = new QLabel;
    network->setObjectName(QStringLiteral("networkConnectionStatusLabel"));
    // An empty status string stands for a state not known yet and is replaced by a readable text,
    // so the row is never blank.
    const auto showNetwork = [network] {
        const QString status = QGDiagnosticsDisplayValues::diagnosticsNetworkConnectionStatusString();
        network->setText(status.isEmpty() ? tr("Not determined yet") : status);
    };
    showNetwork();
    // The status object is shared and not owned by this window. Using the label as context ends
    // the connection when the label is destroyed, so a later change cannot reach a dead widget.
    connect(&QGConnectionStatus::sharedConnectionStatus(), &QGConnectionStatus::statusChanged, network, showNetwork);
    form->addRow(tr("Network:"), network);
    return page;
}

QWidget *QGDiagnosticsUIController::buildLogsTab()
{
    auto *page = new QWidget;
    auto *form = new QFormLayout(page);
    // An empty log path is shown as standard output. The path is read once, when the tab is built,
    // and the label does not follow later changes.
    auto *logPath = new QLabel(logger().logFilePath().isEmpty() ? tr("(standard output)") : logger().logFilePath());
    logPath->setObjectName(QStringLiteral("logFilePathLabel"));
    // Lets the user select the path with the mouse and copy it.
    logPath->setTextInteractionFlags(Qt::TextSelectableByMouse);
    form->addRow(tr("Log file:"), logPath);
    form->addRow(QString(), row({button(tr("Open Log"), QStringLiteral("openLogFileButton"), this, [this] { openLogFile(); })}));

    auto *logging = new QCheckBox(tr("Log every HTTP request and answer"));
    logging->setObjectName(QStringLiteral("httpFetcherLoggingCheckBox"));
    logging->setChecked(httpFetcherLoggingEnabled());
    connect(logging, &QCheckBox::toggled, this, &QGDiagnosticsUIController::setHttpFetcherLoggingEnabled);
    // Keeps the box right when logging is switched from somewhere else. Setting the state it
    // already has emits no toggled, so the pair of connections comes to rest.
    connect(this, &QGDiagnosticsUIController::httpFetcherLoggingEnabledChanged, logging,
            [this, logging] { logging->setChecked(httpFetcherLoggingEnabled()); });
    form->addRow(tr("HTTP log:"), logging);
    auto *folder = new QLabel(GDataHTTPFetcher::loggingDirectory());
    folder->setObjectName(QStringLiteral("httpLogsFolderLabel"));
    folder->setTextInteractionFlags(Qt::TextSelectableByMouse);
    form->addRow(tr("HTTP log folder:"), folder);
    form->addRow(QString(), row({button(tr("Show HTTP Logs"), QStringLiteral("showHTTPFetcherLogsButton"), this, [this] { showHTTPFetcherLogs(); }),
                                 button(tr("Delete HTTP Logs"), QStringLiteral("deleteHTTPFetcherLogsButton"), this,
                                        [this] { deleteHTTPFetcherLogs(); })}));
    return page;
}

// Makes the models follow their data. It needs all models and the files view to exist. Each
// connection has the model it reloads, or the controller, as its context, so it ends with that
// object.
void QGDiagnosticsUIController::connectModels()
{
    QGDataLayer *layer = &dataLayer();
    // Both signals lead to the same reload, as a change to either the array or the dictionary of
    // proxies can affect the rows. The same pattern serves the folders and the action items.
    for (auto signal : {&QGDataLayer::docProxiesArrayChanged, &QGDataLayer::docProxiesDictionaryChanged})
        connect(layer, signal, m_filesModel, [this] { m_filesModel->scheduleReload(); });
    for (auto signal : {&QGDataLayer::allFolderProxiesChanged, &QGDataLayer::docProxiesDictionaryChanged})
        connect(layer, signal, m_foldersModel, [this] { m_foldersModel->scheduleReload(); });
    for (auto signal : {&QGDataLayer::allActionItemsChanged, &QGDataLayer::actionItemsDictionaryChanged})
        connect(layer, signal, m_actionItemsModel, [this] { m_actionItemsModel->scheduleReload(); });
    connect(this, &QGDiagnosticsUIController::encounteredErrorsChanged, m_errorsModel, [this] { m_errorsModel->scheduleReload(); });
    // New search results are shown at once with reload, where the signals above go through
    // scheduleReload.
    connect(this, &QGDiagnosticsUIController::searchResultsArrayChanged, m_searchResultsModel, [this] { m_searchResultsModel->reload(); });
    followFailedTransfers();
    // The revisions are those of the first selected file.
    connect(m_filesView->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { setRevisionsDocument(selectedFile()); });
    // A selection model clears itself on a model reset without emitting selectionChanged. Without
    // this second connection the Revisions tab could go on showing a file that is no longer
    // selected.
    connect(m_filesModel, &QAbstractItemModel::modelReset, this, [this] { setRevisionsDocument(selectedFile()); });
}

// The failed transfers are those of the sync manager the errors come from.
void QGDiagnosticsUIController::followFailedTransfers()
{
    // Without the model there is no table to update, so this may be called before the window has
    // been built; connectModels calls it again once the model exists.
    if (!m_failedTransfersModel)
        return;
    // The previous manager has to be let go first, or its signals would go on reloading the table
    // after the source has changed. Disconnecting a connection that was never made does nothing.
    disconnect(m_failedTransfersConnection);
    if (m_errorSource)
        m_failedTransfersConnection = connect(m_errorSource, &QCSyncManager::failedFileTransfersChanged, m_failedTransfersModel,
                                              [this] { m_failedTransfersModel->scheduleReload(); });
    // Runs with or without a source: the rows of the old manager must go, and with no source the
    // model's function returns an empty list.
    m_failedTransfersModel->scheduleReload();
}

// Switches the Revisions tab to another document, or to none when given null. It is called on
// every selection change and every reset of the files model.
void QGDiagnosticsUIController::setRevisionsDocument(const QGDocProxyPtr &document)
{
    // The same document returns early, so reloading the files list does not rebuild the revisions
    // table or connect a second time.
    if (document == m_revisionsDocument)
        return;
    disconnect(m_revisionsDocumentConnection);
    // Must be stored before the reload below, because the model's row function and the caption
    // both read this member.
    m_revisionsDocument = document;
    if (document && m_revisionsModel) {
        m_revisionsDocumentConnection = connect(document.data(), &QGDataEntryDocBaseProxy::createdRevisionsChanged, m_revisionsModel,
                                                [this] { m_revisionsModel->scheduleReload(); });
    }
    // An immediate reload replaces the old document's rows, and the reset updates the caption.
    // Later changes to the same document arrive through the connection above.
    if (m_revisionsModel)
        m_revisionsModel->reload();
}
