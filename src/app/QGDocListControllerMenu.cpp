// The document table's context menu: its items, their titles and enabling
// rules, and the rule checks over the documents a click acts on.
#include "app/QGDocListController.h"

#include "app/QGFolderSourceItem.h"
#include "app/QGMainConsoleController.h"
#include "app/QGTableView.h"
#include "dataapi/GDataEntryFolderDoc.h"
#include "dataapi/GDataEntryPresentationDoc.h"
#include "dataapi/GDataEntrySpreadsheetDoc.h"
#include "dataapi/GDataEntryStandardDoc.h"
#include "datalayer/QGLocalFilesProbe.h"
#include "interfacekit/QCSourceViewController.h"
#include "syncengine/QGSyncPoliciesController.h"

#include <QAction>
#include <QCoreApplication>
#include <QFileInfo>
#include <QMenu>

#include <algorithm>
#include <functional>

namespace {

using Rule = std::function<bool(QGDataEntryDocBaseProxy &)>;

// Whether any of the documents passes the rule.
bool anyDocument(const QList<QGDocProxyPtr> &documents, const Rule &rule)
{
    // Null entries count as not passing, so a rule may take its document by reference. An empty
    // list gives false, and the scan stops at the first document that passes.
    return std::any_of(documents.cbegin(), documents.cend(), [&rule](const QGDocProxyPtr &document) { return document && rule(*document); });
}

// Looks the title up in the running translation each time it is called. The context string must
// stay the one used in the QT_TRANSLATE_NOOP marks below, or the lookup finds no translation and
// returns the English text.
QString menuTitle(const char *text)
{
    return QCoreApplication::translate("QGDocListController", text);
}

// The items' titles before any click retitles them.
QString defaultTitle(const QString &action)
{
    // Built once and holding the untranslated literals, so translation happens per call and not
    // when the table is first filled. The marks only make the strings visible to the translation
    // tools.
    static const QHash<QString, const char *> titles = {
        {QStringLiteral("openMenuAction"), QT_TRANSLATE_NOOP("QGDocListController", "Open")},
        {QStringLiteral("openLocallyMenuAction"), QT_TRANSLATE_NOOP("QGDocListController", "Open Locally")},
        {QStringLiteral("openOnlineMenuAction"), QT_TRANSLATE_NOOP("QGDocListController", "Open Online")},
        {QStringLiteral("openPDF"), QT_TRANSLATE_NOOP("QGDocListController", "View as PDF")},
        {QStringLiteral("syncMenuAction"), QT_TRANSLATE_NOOP("QGDocListController", "Keep in Sync")},
        {QStringLiteral("starredMenuAction"), QT_TRANSLATE_NOOP("QGDocListController", "Star")},
        {QStringLiteral("hiddenMenuAction"), QT_TRANSLATE_NOOP("QGDocListController", "Hide")},
        {QStringLiteral("renameMenuAction"), QT_TRANSLATE_NOOP("QGDocListController", "Rename...")},
        {QStringLiteral("removeFromFolderMenuAction"), QT_TRANSLATE_NOOP("QGDocListController", "Remove from Folder")},
        {QStringLiteral("shareMenuAction"), QT_TRANSLATE_NOOP("QGDocListController", "Share...")},
        {QStringLiteral("createAsNewDocumentMenuItem"), QT_TRANSLATE_NOOP("QGDocListController", "Create as New Document")},
        {QStringLiteral("showInFinderMenuAction"), QT_TRANSLATE_NOOP("QGDocListController", "Show in Folder")},
        {QStringLiteral("deleteMenuAction"), QT_TRANSLATE_NOOP("QGDocListController", "Delete")},
    };
    // A name without an entry yields a null pointer here and a null string to the caller, not a
    // crash.
    const char *title = titles.value(action);
    return title ? menuTitle(title) : QString();
}

using Action = void (QGDocListController::*)();

// Maps an item's name to the member function it runs. The keys must match the strings in
// contextMenuActionNames exactly, because performMenuAction finds the function by name alone.
const QHash<QString, Action> &menuActions()
{
    static const QHash<QString, Action> actions = {
        {QStringLiteral("syncMenuAction"), &QGDocListController::syncMenuAction},
        {QStringLiteral("openLocallyMenuAction"), &QGDocListController::openLocallyMenuAction},
        {QStringLiteral("openOnlineMenuAction"), &QGDocListController::openOnlineMenuAction},
        {QStringLiteral("openPDF"), &QGDocListController::openPDF},
        {QStringLiteral("starredMenuAction"), &QGDocListController::starredMenuAction},
        {QStringLiteral("hiddenMenuAction"), &QGDocListController::hiddenMenuAction},
        {QStringLiteral("showInFinderMenuAction"), &QGDocListController::showInFinderMenuAction},
        {QStringLiteral("renameMenuAction"), &QGDocListController::renameMenuAction},
        {QStringLiteral("deleteMenuAction"), &QGDocListController::deleteMenuAction},
        {QStringLiteral("restoreSelectedDocuments"), &QGDocListController::restoreSelectedDocuments},
        {QStringLiteral("removeFromFolderMenuAction"), &QGDocListController::removeFromFolderMenuAction},
        {QStringLiteral("createAsNewDocumentMenuItem"), &QGDocListController::createAsNewDocumentMenuItem},
        {QStringLiteral("shareMenuAction"), &QGDocListController::shareMenuAction},
        {QStringLiteral("openMenuAction"), &QGDocListController::openMenuAction},
    };
    return actions;
}

QGSyncPoliciesController &policies()
{
    return QGSyncPoliciesController::sharedSyncPoliciesController();
}

} // namespace

// The names in display order, with an empty string standing for a separator. A new item also needs
// a title in defaultTitle and a function in menuActions: without the first it starts with a blank
// title, without the second choosing it does nothing.
QStringList QGDocListController::contextMenuActionNames()
{
    return {QStringLiteral("openMenuAction"),
            QStringLiteral("openLocallyMenuAction"),
            QStringLiteral("openOnlineMenuAction"),
            QStringLiteral("openPDF"),
            QString(),
            QStringLiteral("syncMenuAction"),
            QString(),
            QStringLiteral("starredMenuAction"),
            QStringLiteral("hiddenMenuAction"),
            QString(),
            QStringLiteral("renameMenuAction"),
            QStringLiteral("removeFromFolderMenuAction"),
            QStringLiteral("shareMenuAction"),
            QStringLiteral("createAsNewDocumentMenuItem"),
            QString(),
            QStringLiteral("showInFinderMenuAction"),
            QString(),
            QStringLiteral("deleteMenuAction")};
}

// Picks the title by the document's entry class first, then by file extension, and reports through
// `convertible` whether there is a conversion to offer. validateMenuItem uses that flag for
// enabling.
QString QGDocListController::createAsNewTitle(const QGDataEntryDocBaseProxy &document, bool *convertible)
{
    const GDataEntryDocBasePtr entry = document.representedObject();
    // Sets the flag and the title together so that no branch can leave the flag unset.
    // `convertible` may be null when the caller wants only the title.
    const auto answer = [convertible](bool can, const char *title) {
        if (convertible)
            *convertible = can;
        return menuTitle(title);
    };
    // A null entry fails all three casts and the check after them, so it ends at the plain title
    // with `convertible` false.
    if (std::dynamic_pointer_cast<GDataEntryStandardDoc>(entry))
        return answer(true, QT_TRANSLATE_NOOP("QGDocListController", "Create as New Word Document"));
    if (std::dynamic_pointer_cast<GDataEntryPresentationDoc>(entry))
        return answer(true, QT_TRANSLATE_NOOP("QGDocListController", "Create as New Powerpoint Presentation"));
    if (std::dynamic_pointer_cast<GDataEntrySpreadsheetDoc>(entry))
        return answer(true, QT_TRANSLATE_NOOP("QGDocListController", "Create as New Excel Spreadsheet"));
    if (entry && (document.isOfficeDocumentFormat() || document.isOpenOfficeDocumentFormat())) {
        // Only the last suffix counts, in lower case: "Plan.v2.DOCX" gives "docx" and so the
        // Google Document title. An office file with a suffix not listed here, such as "odp",
        // falls through to the plain title and is not convertible.
        const QString extension = QFileInfo(entry->title()).suffix().toLower();
        if (extension == QLatin1String("doc") || extension == QLatin1String("docx") || extension == QLatin1String("odt"))
            return answer(true, QT_TRANSLATE_NOOP("QGDocListController", "Create as New Google Document"));
        if (extension == QLatin1String("ppt") || extension == QLatin1String("pptx"))
            return answer(true, QT_TRANSLATE_NOOP("QGDocListController", "Create as New Google Presentation"));
        if (extension == QLatin1String("xls") || extension == QLatin1String("xlsx") || extension == QLatin1String("ods"))
            return answer(true, QT_TRANSLATE_NOOP("QGDocListController", "Create as New Google Spreadsheet"));
    }
    return answer(false, QT_TRANSLATE_NOOP("QGDocListController", "Create as New Document"));
}

// Works out the title and enabled state of one item. The checks it calls answer from m_rulesCache
// while contextMenu has it filled, and otherwise go through the selected documents themselves, so
// this can also be called on its own.
QGDocListController::MenuItemValidation QGDocListController::validateMenuItem(const QString &action) const
{
    MenuItemValidation item;
    item.title = defaultTitle(action);
    const QGDocProxyPtr clicked = clickedDocument();
    // Without a clicked document the item keeps its default title and the enabled state that
    // MenuItemValidation starts with.
    if (!clicked)
        return item;
    const bool online = isOnline();
    const GDataEntryDocBasePtr clickedEntry = clicked->representedObject();
    if (action == QLatin1String("syncMenuAction")) {
        // The title follows the whole selection: one document that is not yet set to sync is
        // enough for "Keep in Sync", even when the others already are.
        item.title = shouldSyncSelectedDocuments() ? tr("Keep in Sync") : tr("Stop Syncing");
        item.enabled = online && shouldActivateSyncMenuItem(true);
    } else if (action == QLatin1String("openLocallyMenuAction")) {
        // Connection state plays no part here, nor in the PDF and Show in Folder items, so they
        // can stay enabled offline.
        item.enabled = shouldActivateOpenLocallyMenuItem(true);
    } else if (action == QLatin1String("openOnlineMenuAction")) {
        item.enabled = online;
    } else if (action == QLatin1String("openPDF")) {
        // The format name comes from the clicked document alone, while enabling looks at the whole
        // selection.
        item.title = tr("View as %1").arg(clicked->localCacheFormatString());
        item.enabled = shouldActivateViewAsPDFMenuItem(true);
    } else if (action == QLatin1String("starredMenuAction")) {
        item.title = shouldStarSelectedDocuments() ? tr("Star") : tr("Unstar");
        item.enabled = online;
    } else if (action == QLatin1String("hiddenMenuAction")) {
        item.title = shouldHideSelectedDocuments() ? tr("Hide") : tr("Unhide");
        item.enabled = online && shouldActivateHiddenMenuItem(true);
    } else if (action == QLatin1String("showInFinderMenuAction")) {
        item.enabled = shouldActivateShowInFinderMenuItem(true);
    } else if (action == QLatin1String("renameMenuAction")) {
        // Exactly one selected document is required, and the right to edit is read from the
        // clicked document's entry.
        item.enabled = online && clickedEntry && clickedEntry->canEdit() && !clickedEntry->isDeleted() && selectedDocuments().size() == 1;
    } else if (action == QLatin1String("deleteMenuAction")) {
        item.title = shouldDeleteSelectedDocuments() ? tr("Delete") : tr("Undelete");
        item.enabled = online && shouldActivateDeleteMenuItem(true);
    } else if (action == QLatin1String("removeFromFolderMenuAction")) {
        // The source list's selected row decides this one. Any row that is not a folder leaves
        // `folder` null and the item disabled, and the right to edit is the folder's, not the
        // documents'.
        auto *folder = m_console ? qobject_cast<QGFolderSourceItem *>(m_console->sourceViewController()->selectedItem()) : nullptr;
        const QGFolderSourceItem::FolderEntryPtr folderEntry = folder ? folder->folderEntry() : nullptr;
        item.enabled = online && folderEntry && folderEntry->canEdit();
    } else if (action == QLatin1String("createAsNewDocumentMenuItem")) {
        bool convertible = false;
        item.title = createAsNewTitle(*clicked, &convertible);
        item.enabled = convertible && selectedDocuments().size() <= 1 && online && clickedEntry && !clickedEntry->isDeleted();
    } else if (action == QLatin1String("shareMenuAction")) {
        item.enabled = online && shouldActivateShareOnlineMenuItem(true);
    } else {
        // Names without a rule of their own are enabled whenever a document was clicked.
        // "openMenuAction" is one of them.
        item.enabled = true;
    }
    return item;
}

// Adds one item to the menu and registers it under its name. The menu owns the action;
// m_menuActions is the index contextMenu goes through to refresh titles and states.
QAction *QGDocListController::makeMenuAction(QMenu *menu, const QString &name, const QString &title)
{
    QAction *action = menu->addAction(title);
    action->setObjectName(name);
    const QPointer<QGDocListController> self(this);
    // The lambda keeps its own copy of the name and resolves it only when triggered, so the
    // connection never has to be remade when the item is retitled.
    connect(action, &QAction::triggered, this, [self, name] {
        if (self)
            self->performMenuAction(name);
    });
    m_menuActions.insert(name, action);
    return action;
}

// Builds the menu on first use, then refreshes every item on each call, so the returned menu
// matches the selection at the time of the call. Call it again before showing the menu again.
QMenu *QGDocListController::contextMenu()
{
    if (!m_contextMenu) {
        // Parented to the table, so the menu is destroyed along with it.
        m_contextMenu = new QMenu(m_table);
        m_contextMenu->setObjectName(QStringLiteral("docListContextMenu"));
        for (const QString &name : contextMenuActionNames()) {
            if (name.isEmpty())
                m_contextMenu->addSeparator();
            else
                makeMenuAction(m_contextMenu, name, defaultTitle(name));
        }
    }
    // Both caches are emptied before being refilled, so nothing left from an earlier call can
    // answer for this one. The selection comes first because the rules are worked out from
    // selectedDocuments().
    m_selectionCache.reset();
    m_rulesCache.reset();
    m_selectionCache = tableSelection();
    m_rulesCache = selectionRules(selectedDocuments());
    // With the rules cached, the items share one pass over the documents instead of each check
    // making its own.
    for (auto it = m_menuActions.cbegin(); it != m_menuActions.cend(); ++it) {
        const MenuItemValidation item = validateMenuItem(it.key());
        it.value()->setText(item.title);
        it.value()->setEnabled(item.enabled);
    }
    // The caches hold only for this refresh. Kept longer, they would give old answers to checks
    // made after the selection or a document's state has changed.
    m_rulesCache.reset();
    m_selectionCache.reset();
    return m_contextMenu;
}

// Shows the menu at `pos`, given in the table viewport's coordinates. The clicked row is set
// before contextMenu runs, because validating the items asks for the clicked document.
void QGDocListController::showContextMenu(const QPoint &pos)
{
    if (!m_table)
        return;
    const QModelIndex index = m_table->indexAt(pos);
    // A click below the last row has no valid index and is recorded as -1.
    setClickedRow(index.isValid() ? index.row() : -1);
    m_table->setContextClickRow(clickedRow());
    QMenu *menu = contextMenu();
    // exec runs its own event loop, in which this controller may be destroyed. No member may be
    // touched afterwards until this pointer has been checked.
    const QPointer<QGDocListController> self(this);
    // The chosen action runs inside exec, while the clicked document is known.
    menu->exec(m_table->viewport()->mapToGlobal(pos));
    if (!self)
        return;
    // Cleared only once exec has returned, since the chosen action still needs the row. The table
    // is tested again because it too may have gone in the meantime.
    setClickedRow(-1);
    if (m_table)
        m_table->setContextClickRow(-1);
}

// Runs the function registered under the name. True means that a function was found and called,
// not that its work succeeded.
bool QGDocListController::performMenuAction(const QString &action)
{
    // value() gives a null member pointer for an unknown name, which must be caught before the
    // call.
    const Action member = menuActions().value(action);
    if (!member)
        return false;
    (this->*member)();
    return true;
}

// --- rule checks ---

QGDocListController::SelectionRules QGDocListController::selectionRules(const QList<QGDocProxyPtr> &documents)
{
    // Answers in a single pass what the separate checks below work out one by one. Each condition
    // here must stay equal to the one in its matching check, or an item would differ depending on
    // whether the cache is filled.
    SelectionRules rules;
    QGLocalFilesProbe files;
    // Flags only ever go from false to true, so once all ten are set no later document can change
    // the result and the loop may stop.
    const auto settled = [&rules] {
        return rules.shouldSync && rules.activateSync && rules.openLocally && rules.viewAsPDF && rules.star && rules.hide
            && rules.activateHidden && rules.showInFinder && rules.activateDelete && rules.share;
    };
    for (const QGDocProxyPtr &proxy : documents) {
        if (!proxy)
            continue;
        QGDataEntryDocBaseProxy &document = *proxy;
        const bool syncable = isSyncableDocument(document);
        // The policies are asked only while one of the two sync answers is open. A document synced
        // by choice but not automatically sets activateSync and leaves shouldSync false, which
        // shows as an enabled "Stop Syncing".
        if (syncable && !(rules.shouldSync && rules.activateSync) && !policies().shouldAutomaticallySyncDocument(&document)) {
            rules.activateSync = true;
            if (!rules.shouldSync && !policies().shouldSyncDocument(&document))
                rules.shouldSync = true;
        }
        rules.viewAsPDF = rules.viewAsPDF || !syncable;
        rules.star = rules.star || !document.isStarred();
        const bool deleted = document.isDeleted();
        // A deleted document never asks for "Hide", and by the next line it cannot enable the item
        // either. A selection of deleted documents only therefore leaves it disabled.
        rules.hide = rules.hide || (!document.isHidden() && !deleted);
        rules.activateHidden = rules.activateHidden || !deleted;
        // Fails only for a document that is deleted and already being restored.
        rules.activateDelete = rules.activateDelete || !deleted || !document.restoringFromTrash();
        rules.share = rules.share || document.canEditContent();
        // Whether the file is there is asked once per document, and only while it can change an answer.
        if ((!rules.showInFinder || (syncable && !rules.openLocally)) && files.isLocal(document)) {
            // Any local file can be shown in its folder, but only a syncable one opens locally. If
            // the first document is local and not syncable, only showInFinder is set, and the next
            // syncable document is still probed for openLocally.
            rules.showInFinder = true;
            rules.openLocally = rules.openLocally || syncable;
        }
        if (settled())
            break;
    }
    return rules;
}

// Documents the policy syncs automatically are left out, as they never count as waiting to be
// synced by choice.
bool QGDocListController::shouldSyncSelectedDocuments() const
{
    if (m_rulesCache)
        return m_rulesCache->shouldSync;
    return anyDocument(selectedDocuments(), [](QGDataEntryDocBaseProxy &document) {
        return isSyncableDocument(document) && !policies().shouldAutomaticallySyncDocument(&document)
            && !policies().shouldSyncDocument(&document);
    });
}

// In this and the similar checks, allowMultiple false refuses a selection of more than one
// document before any rule is looked at. An empty selection passes that test but still gives
// false, having no document to satisfy the rule.
bool QGDocListController::shouldActivateSyncMenuItem(bool allowMultiple) const
{
    if (m_rulesCache)
        return (allowMultiple || selectedDocuments().size() <= 1) && m_rulesCache->activateSync;
    const QList<QGDocProxyPtr> documents = selectedDocuments();
    if (!allowMultiple && documents.size() > 1)
        return false;
    return anyDocument(documents, [](QGDataEntryDocBaseProxy &document) {
        return isSyncableDocument(document) && !policies().shouldAutomaticallySyncDocument(&document);
    });
}

bool QGDocListController::shouldActivateOpenLocallyMenuItem(bool allowMultiple) const
{
    if (m_rulesCache)
        return (allowMultiple || selectedDocuments().size() <= 1) && m_rulesCache->openLocally;
    const QList<QGDocProxyPtr> documents = selectedDocuments();
    if (!allowMultiple && documents.size() > 1)
        return false;
    // One probe serves the whole scan and lives only for this call. The syncable test stands
    // first, so documents that fail it are not probed.
    QGLocalFilesProbe files;
    return anyDocument(documents, [&files](QGDataEntryDocBaseProxy &document) { return isSyncableDocument(document) && files.isLocal(document); });
}

bool QGDocListController::shouldActivateViewAsPDFMenuItem(bool allowMultiple) const
{
    if (m_rulesCache)
        return (allowMultiple || selectedDocuments().size() <= 1) && m_rulesCache->viewAsPDF;
    const QList<QGDocProxyPtr> documents = selectedDocuments();
    if (!allowMultiple && documents.size() > 1)
        return false;
    // One document that is not syncable is enough, so in a mixed selection this item and Open
    // Locally can both be enabled.
    return anyDocument(documents, [](QGDataEntryDocBaseProxy &document) { return !isSyncableDocument(document); });
}

bool QGDocListController::shouldStarSelectedDocuments() const
{
    if (m_rulesCache)
        return m_rulesCache->star;
    // A mixed selection gives true, hence "Star"; "Unstar" needs every document to be starred
    // already.
    return anyDocument(selectedDocuments(), [](QGDataEntryDocBaseProxy &document) { return !document.isStarred(); });
}

bool QGDocListController::shouldHideSelectedDocuments() const
{
    if (m_rulesCache)
        return m_rulesCache->hide;
    // False both when all are hidden and when the rest are deleted, so the "Unhide" title alone
    // does not mean the item is enabled.
    return anyDocument(selectedDocuments(), [](QGDataEntryDocBaseProxy &document) { return !document.isHidden() && !document.isDeleted(); });
}

bool QGDocListController::shouldActivateHiddenMenuItem(bool allowMultiple) const
{
    if (m_rulesCache)
        return (allowMultiple || selectedDocuments().size() <= 1) && m_rulesCache->activateHidden;
    const QList<QGDocProxyPtr> documents = selectedDocuments();
    if (!allowMultiple && documents.size() > 1)
        return false;
    return anyDocument(documents, [](QGDataEntryDocBaseProxy &document) { return !document.isDeleted(); });
}

bool QGDocListController::shouldActivateShowInFinderMenuItem(bool allowMultiple) const
{
    if (m_rulesCache)
        return (allowMultiple || selectedDocuments().size() <= 1) && m_rulesCache->showInFinder;
    const QList<QGDocProxyPtr> documents = selectedDocuments();
    if (!allowMultiple && documents.size() > 1)
        return false;
    QGLocalFilesProbe files;
    // Unlike the Open Locally check, this one does not ask whether the document is syncable.
    return anyDocument(documents, [&files](QGDataEntryDocBaseProxy &document) { return files.isLocal(document); });
}

// The first selected document alone chooses between "Delete" and "Undelete". It is read directly
// each time and has no flag in the rules cache.
bool QGDocListController::shouldDeleteSelectedDocuments() const
{
    const QList<QGDocProxyPtr> documents = selectedDocuments();
    return !documents.isEmpty() && documents.first() && !documents.first()->isDeleted();
}

bool QGDocListController::shouldActivateDeleteMenuItem(bool allowMultiple) const
{
    if (m_rulesCache)
        return (allowMultiple || selectedDocuments().size() <= 1) && m_rulesCache->activateDelete;
    const QList<QGDocProxyPtr> documents = selectedDocuments();
    if (!allowMultiple && documents.size() > 1)
        return false;
    // Two deleted documents with one already being restored still give true, because the other can
    // be restored.
    return anyDocument(documents, [](QGDataEntryDocBaseProxy &document) { return !document.isDeleted() || !document.restoringFromTrash(); });
}

bool QGDocListController::shouldActivateShareOnlineMenuItem(bool allowMultiple) const
{
    if (m_rulesCache)
        return (allowMultiple || selectedDocuments().size() <= 1) && m_rulesCache->share;
    const QList<QGDocProxyPtr> documents = selectedDocuments();
    if (!allowMultiple && documents.size() > 1)
        return false;
    // One document with editable content is enough to enable sharing for the selection.
    return anyDocument(documents, [](QGDataEntryDocBaseProxy &document) { return document.canEditContent(); });
}
