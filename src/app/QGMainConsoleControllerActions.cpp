// The console's commands, its menus and their enabling, trashing with the
// questions shared documents call for, and selecting folder rows.
#include "app/QGMainConsoleController.h"

#include "app/QGApplication.h"
#include "app/QGAuthenticationController.h"
#include "app/QGDiagnosticsUIController.h"
#include "app/QGDocListController.h"
#include "app/QGFolderSourceItem.h"
#include "app/QGFolderSourceRootItem.h"
#include "app/QGInformationAlertsController.h"
#include "app/QGOperationProgressPanelController.h"
#include "app/QGSharedFoldersSourceRootItem.h"
#include "auth/QGAuthenticationManager.h"
#include "dataapi/GDataEntryFolderDoc.h"
#include "datalayer/QGDataLayer.h"
#include "datalayer/QGEngineSyncManager.h"
#include "datalayer/QGLocalFilesProbe.h"
#include "foundation/QCNetworkConnectionMonitor.h"
#include "interfacekit/QCModalRunner.h"
#include "interfacekit/QCSidebarViewController.h"
#include "interfacekit/QCSourceGroupManager.h"
#include "interfacekit/QCSourceItemProtocol.h"
#include "interfacekit/QCSourceView.h"
#include "interfacekit/QCSourceViewController.h"
#include "platform/UserDefaults.h"

#include <QAction>
#include <QApplication>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>

namespace {


// Carries out the console's commands, builds their actions and menus, and decides when each
// command may be used. One table yields named actions kept in a map that the menus and the
// validation share, so buildActions has to run before buildMenus. Validation works from the
// document selection, the network state and the folder row, and runs again as a menu opens.
// Trashing asks its questions first, sorts the documents into groups by how they are shared, and
// then hands each group on for deletion. Folder rows are found by walking the source tree, after
// its data has been reloaded.
bool isOnline()
{
    return QCNetworkConnectionMonitor::networkConnectionStatusOK();
}

// The folder row's entry may be changed by the user.
bool folderCanEdit(QObject *item)
{
    // The cast gives null for no item and for a row of another kind, so these, like a folder row
    // without an entry, count as not editable.
    auto *folder = qobject_cast<QGFolderSourceItem *>(item);
    const QGFolderSourceItem::FolderEntryPtr entry = folder ? folder->folderEntry() : nullptr;
    return entry && entry->canEdit();
}

} // namespace

// --- commands ---

void QGMainConsoleController::refreshAllDocs()
{
    QGDataLayer::sharedDataLayer().refreshDocList();
}

void QGMainConsoleController::deleteSelectedDoc()
{
    // The questions, the grouping and the progress panel are all left to trashDocuments; an empty
    // selection passes through it without effect.
    trashDocuments(selectedDocuments());
}

void QGMainConsoleController::login()
{
    QGAuthenticationController::sharedAuthenticationController().showAuthenticationPanelAttachedToWindow(window());
}

void QGMainConsoleController::logout()
{
    // With no manager there is nothing to log out of, but the selection is still reset and the
    // login panel still shown.
    if (QGAuthenticationManager *manager = QGAuthenticationManager::sharedAuthenticationManager())
        manager->logoutRemovingCache(false);
    // The selection goes back to the first selectable row before the panel is attached, so the
    // console does not stay on the row chosen during the ended session.
    restoreInitialSourceSelection();
    QGAuthenticationController::sharedAuthenticationController().showAuthenticationPanelAttachedToWindow(window());
}

void QGMainConsoleController::cancelNewDocumentUploads()
{
    QGDataLayer::sharedDataLayer().removeNewDocumentUploads();
}

void QGMainConsoleController::toggleInspector()
{
    UserDefaults &defaults = UserDefaults::standard();
    // The stored default is the only record of whether the inspector is on. It is flipped first
    // because validateActions, called below, reads it back to set the menu's check mark.
    defaults.setValue(QString::fromLatin1(ShowInspectorKey), !defaults.boolForKey(QString::fromLatin1(ShowInspectorKey)));
    sidebarViewController()->updateSidebarViewForSelectedSourceItem();
    validateActions();
}

void QGMainConsoleController::emptyTrash()
{
    askAndEmptyTrash(window());
}

void QGMainConsoleController::askAndEmptyTrash(QWidget *window)
{
    const Alert alert{tr("Empty trash?"), tr("Emptying the trash will delete all items in the trash. Do you want to continue?"),
                      {tr("Yes"), tr("No")}};
    // The answer is the position of the button in the alert's list, so 0 is Yes. Reordering the
    // buttons would turn the question round.
    if (QCModalRunner::runAlert(alert, window) == 0)
        QGDataLayer::sharedDataLayer().emptyTrash();
}

void QGMainConsoleController::openSelectedDoc()
{
    for (const QGDocProxyPtr &proxy : selectedDocuments())
        m_docListController->openDocument(proxy);
}

void QGMainConsoleController::showSelectedDocInFinder()
{
    // Each selected document in turn, up to the first without a place in the
    // library; one that cannot be shown beeps.
    for (const QGDocProxyPtr &proxy : selectedDocuments()) {
        if (proxy->localPath().isEmpty())
            return;
        m_docListController->showDocumentInFolder(proxy);
    }
}

void QGMainConsoleController::refreshRevisionsForSelectedDoc()
{
    for (const QGDocProxyPtr &proxy : selectedDocuments())
        proxy->updateRevisions();
}

void QGMainConsoleController::trashDocuments(const QList<QGDocProxyPtr> &documents)
{
    // Each document ends up in at most one of these lists, or in none when the user declines.
    // Nothing is sent until the loop is over, so every question is answered before the first
    // delete starts.
    QList<QGDocProxyPtr> trashList;
    QList<QGDocProxyPtr> removeList;
    QList<QGDocProxyPtr> fetchSharingFirst;
    for (const QGDocProxyPtr &proxy : documents) {
        if (!proxy)
            continue;
        // This test comes first: a document shared by someone else is only removed for this user,
        // and never reaches the questions about trashing below.
        if (proxy->isShared()) {
            const Alert alert{tr("Remove shared file?"),
                              tr("This file can not be trashed because you do not own it. Would you like it to be removed?"),
                              {tr("Yes"), tr("No")}};
            // Button 0 is Yes. Another answer leaves out just this document, and the loop goes on
            // with the next one.
            if (QCModalRunner::runAlert(alert, window()) == 0)
                removeList.append(proxy);
            continue;
        }
        // Who else holds the document is not known yet: its sharing is
        // fetched first, and the delete follows without a question.
        if (!proxy->aclFeed()) {
            fetchSharingFirst.append(proxy);
            continue;
        }
        // Reached only once the sharing feed is present, so the warning about trashing for
        // everyone rests on known sharing.
        if (proxy->isSharedByMe()) {
            const Alert alert{tr("Trash shared file?"),
                              tr("You are the owner of this shared file that will be moved to your trash. The file will be trashed for everyone."),
                              {tr("Trash for everyone"), tr("Cancel")}};
            // Cancel skips this document alone, and it is not asked about a second time by the
            // general warning below.
            if (QCModalRunner::runAlert(alert, window()) != 0)
                continue;
        }
        // Asked once per document, so one the user shares with others can bring up two questions
        // in a row. Suppressed counts as consent, as it stands for a warning that was not put to
        // the user.
        const int answer = QGInformationAlertsController::showFileDeleteWarning();
        if ((answer == QGInformationAlertsController::Suppressed || answer == QGInformationAlertsController::OK)
            && !trashList.contains(proxy))
            trashList.append(proxy);
    }

    QGDataLayer &dataLayer = QGDataLayer::sharedDataLayer();
    // The flag tells the two groups apart: true for documents to trash, false for those to remove.
    // The size picks the single or the batch call, and an empty list sends nothing. One document
    // to trash and three to remove give deleteFile(..., true) and then deleteFiles(..., false).
    if (trashList.size() == 1)
        dataLayer.deleteFile(trashList.first(), true);
    else if (trashList.size() > 1)
        dataLayer.deleteFiles(trashList, true);
    if (removeList.size() == 1)
        dataLayer.deleteFile(removeList.first(), false);
    else if (removeList.size() > 1)
        dataLayer.deleteFiles(removeList, false);
    // Deleted once their sharing is known: one document on its own, several
    // in one request once the last list is in.
    if (fetchSharingFirst.size() == 1)
        fetchSharingFirst.first()->downloadAclsAndDelete();
    else if (fetchSharingFirst.size() > 1)
        dataLayer.downloadACLsAndDeleteFiles(fetchSharingFirst);

    // When every document was declined or null no request went out, and a progress panel would
    // have nothing to follow.
    if (trashList.isEmpty() && removeList.isEmpty() && fetchSharingFirst.isEmpty())
        return;
    QGOperationProgressPanelController &panel = QGOperationProgressPanelController::sharedOperationPanel();
    // The panel is shared. If it is already showing progress its texts and identifier are left
    // alone; the deletes above have been requested by now and go on regardless.
    if (panel.progressActive())
        return;
    // The texts and the identifier are set before the panel is run, so it comes up already
    // describing this operation.
    panel.setProgressString(tr("Deleting files..."));
    panel.setOperationString(tr("Deleting files"));
    panel.setOperationIdentifier(QStringLiteral("deleteRequest"));
    panel.runModal(true);
}

// --- source selection ---

void QGMainConsoleController::selectFolder(const QGDocProxyPtr &folder)
{
    // The groups are reloaded before the view, and both before the lookup, so that the search runs
    // over current rows. If the folder has no row, the selection stays as it was.
    QCSourceGroupManager::sharedSourceGroupManager().reloadData();
    sourceViewController()->reloadData();
    if (QObject *item = folderSourceItemForFolderProxy(folder))
        sourceViewController()->setSelectedItem(item);
}

// Searches level by level within each branch: all rows of one level are compared before any of
// them is descended into. Without a parent the search starts below the folder roots; the recursion
// passes each row as the next parent.
QObject *QGMainConsoleController::folderSourceItemForFolderProxy(const QGDocProxyPtr &folder, QObject *parent) const
{
    // Without this check a null folder would match the first folder row that has no proxy, since
    // two null pointers compare equal.
    if (!folder)
        return nullptr;
    QList<QObject *> candidates;
    if (!parent) {
        for (QObject *root : QCSourceGroupManager::sharedSourceGroupManager().rootItems()) {
            // Only these two kinds of root are searched, so a folder row under another root is not
            // found from here.
            if (qobject_cast<QGFolderSourceRootItem *>(root) || qobject_cast<QGSharedFoldersSourceRootItem *>(root))
                candidates += qcSourceItem(root)->sourceViewChildren();
        }
    } else if (QCSourceItemProtocol *item = qcSourceItem(parent)) {
        // A parent that is not a source item, or has no children, leaves the candidates empty,
        // which ends the recursion on that branch.
        candidates = item->sourceViewChildren();
    }
    for (QObject *candidate : std::as_const(candidates)) {
        auto *row = qobject_cast<QGFolderSourceItem *>(candidate);
        // Rows are matched by the identity of the proxy object, not by name or identifier: a
        // second proxy for the same folder would not match.
        if (row && row->folderProxy().data() == folder.data())
            return candidate;
    }
    // Take rows A and B, where A holds A1. Looking for B ends in the loop above without opening A;
    // looking for A1 compares A and B first and then finds it in the call for A.
    for (QObject *candidate : std::as_const(candidates)) {
        if (QObject *found = folderSourceItemForFolderProxy(folder, candidate))
            return found;
    }
    return nullptr;
}

// Selects the first selectable row directly below a root, in the order of the roots. The roots
// themselves are not candidates, and if no child is selectable the selection is left alone.
void QGMainConsoleController::restoreInitialSourceSelection()
{
    for (QObject *root : QCSourceGroupManager::sharedSourceGroupManager().rootItems()) {
        QCSourceItemProtocol *item = qcSourceItem(root);
        if (!item)
            continue;
        for (QObject *child : item->sourceViewChildren()) {
            QCSourceItemProtocol *row = qcSourceItem(child);
            if (row && row->sourceViewIsSelectable()) {
                sourceViewController()->setSelectedItem(child);
                // Leaves both loops; otherwise a later root's row would replace this selection.
                return;
            }
        }
    }
}

// --- menus ---

void QGMainConsoleController::buildActions()
{
    // The name is the key in m_actions, and also what buildMenus and validateMenuItem compare
    // with, so a renamed command has to change in all of them. Titles are only marked for
    // translation in the table and are translated when the action is made.
    struct Command {
        const char *name;
        const char *title;
        QKeySequence shortcut;
        std::function<void()> run;
    };
    const QList<Command> commands = {
        {"uploadDoc", QT_TR_NOOP("Upload..."), QKeySequence(Qt::CTRL | Qt::Key_U), [this] { uploadDoc(); }},
        {"refreshAllDocs", QT_TR_NOOP("Refresh"), QKeySequence::Refresh, [this] { refreshAllDocs(); }},
        {"cancelNewDocumentUploads", QT_TR_NOOP("Cancel New Document Uploads"), QKeySequence(), [this] { cancelNewDocumentUploads(); }},
        {"openSelectedDoc", QT_TR_NOOP("Open"), QKeySequence::Open, [this] { openSelectedDoc(); }},
        {"showSelectedDocInFinder", QT_TR_NOOP("Show in Folder"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_R),
         [this] { showSelectedDocInFinder(); }},
        {"refreshRevisionsForSelectedDoc", QT_TR_NOOP("Refresh Revisions"), QKeySequence(), [this] { refreshRevisionsForSelectedDoc(); }},
        {"deleteSelectedDoc", QT_TR_NOOP("Move to Trash"), QKeySequence::Delete, [this] { deleteSelectedDoc(); }},
        {"emptyTrash", QT_TR_NOOP("Empty Trash..."), QKeySequence(), [this] { emptyTrash(); }},
        {"createMasterFolder", QT_TR_NOOP("New Folder..."), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_N), [this] { createMasterFolder(); }},
        {"createSubFolder", QT_TR_NOOP("New Sub Folder..."), QKeySequence(), [this] { createSubFolder(); }},
        {"renameFolder", QT_TR_NOOP("Rename Folder..."), QKeySequence(), [this] { renameFolder(); }},
        {"deleteFolder", QT_TR_NOOP("Delete Folder"), QKeySequence(), [this] { deleteFolder(); }},
        {"toggleInspector", QT_TR_NOOP("Show Inspector"), QKeySequence(Qt::CTRL | Qt::Key_I), [this] { toggleInspector(); }},
        {"toggleLogin", QT_TR_NOOP("Login"), QKeySequence(), [] { QGApplication::toggleLogin(); }},
        {"showPreferencesPanel", QT_TR_NOOP("Preferences..."), QKeySequence::Preferences, [] { QGApplication::showPreferencesPanel(); }},
        {"search", QT_TR_NOOP("Find"), QKeySequence::Find, [this] {
             // The console may have no search field. Selecting the old text lets the user type a
             // new search over it.
             if (m_searchField) {
                 m_searchField->setFocus();
                 m_searchField->selectAll();
             }
         }},
        {"quit", QT_TR_NOOP("Quit Cordwyn"), QKeySequence::Quit, [] { QGApplication::terminate(); }},
        {"showHelp", QT_TR_NOOP("Cordwyn Help"), QKeySequence::HelpContents, [] { QGApplication::showHelp(); }},
        {"showOnlineSupport", QT_TR_NOOP("Online Support"), QKeySequence(), [] { QGApplication::showOnlineSupport(); }},
        {"sendFeedback", QT_TR_NOOP("Send Feedback..."), QKeySequence(), [] { QGApplication::sendFeedback(); }},
        {"showDiagnosticsWindow", QT_TR_NOOP("Diagnostics"), QKeySequence(),
         [] { QGDiagnosticsUIController::sharedDiagnosticsUIController()->showDiagnosticsWindow(); }},
    };
    for (const Command &command : commands) {
        // The window is the parent and so owns the action; m_actions only points to it.
        auto *action = new QAction(tr(command.title), window());
        action->setObjectName(QString::fromLatin1(command.name));
        // Some standard keys have no binding on some platforms, and such actions are left without
        // a shortcut.
        if (!command.shortcut.isEmpty())
            action->setShortcut(command.shortcut);
        // With the controller as context the connection ends when it is destroyed, which matters
        // because many of the functions capture it.
        connect(action, &QAction::triggered, this, command.run);
        // Adding the action to the window keeps its shortcut working apart from the menus.
        window()->addAction(action);
        m_actions.insert(action->objectName(), action);
    }
    // value() gives null for an unknown name and these lines use the result directly, so the
    // commands named here must stay in the table.
    m_actions.value(QStringLiteral("toggleInspector"))->setCheckable(true);
    // The roles let Qt move these two entries to the application menu on macOS.
    m_actions.value(QStringLiteral("quit"))->setMenuRole(QAction::QuitRole);
    m_actions.value(QStringLiteral("showPreferencesPanel"))->setMenuRole(QAction::PreferencesRole);
    // Where the platform defines no standard key for preferences, Ctrl and comma is used.
    if (m_actions.value(QStringLiteral("showPreferencesPanel"))->shortcut().isEmpty())
        m_actions.value(QStringLiteral("showPreferencesPanel"))->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    // The table's Delete key trashes, but typing in the search field does not.
    m_actions.value(QStringLiteral("deleteSelectedDoc"))->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    if (m_docListTableView)
        m_docListTableView->addAction(m_actions.value(QStringLiteral("deleteSelectedDoc")));
}

void QGMainConsoleController::buildMenus()
{
    QMenuBar *bar = window()->menuBar();
    // Fills one menu from command names; a blank name makes a separator. The names are looked up
    // in m_actions, so they must match the table in buildActions.
    const auto menu = [&](const char *title, const QStringList &names) {
        QMenu *m = bar->addMenu(tr(title));
        for (const QString &name : names) {
            if (name.isEmpty())
                m->addSeparator();
            else
                m->addAction(m_actions.value(name));
        }
        // Commands are enabled as the menu opens, besides on state changes.
        connect(m, &QMenu::aboutToShow, this, &QGMainConsoleController::validateActions);
    };
    menu(QT_TR_NOOP("&Cordwyn"), {QStringLiteral("showPreferencesPanel"), QString(), QStringLiteral("toggleLogin"), QString(), QStringLiteral("quit")});
    menu(QT_TR_NOOP("&File"), {QStringLiteral("uploadDoc"), QStringLiteral("refreshAllDocs"), QStringLiteral("cancelNewDocumentUploads"), QString(),
                               QStringLiteral("createMasterFolder"), QStringLiteral("createSubFolder"), QStringLiteral("renameFolder"),
                               QStringLiteral("deleteFolder"), QString(),
                               QStringLiteral("openSelectedDoc"), QStringLiteral("showSelectedDocInFinder"),
                               QStringLiteral("refreshRevisionsForSelectedDoc"), QString(), QStringLiteral("deleteSelectedDoc"),
                               QStringLiteral("emptyTrash")});
    menu(QT_TR_NOOP("&View"), {QStringLiteral("search"), QString(), QStringLiteral("toggleInspector")});
    menu(QT_TR_NOOP("&Help"), {QStringLiteral("showHelp"), QStringLiteral("showOnlineSupport"), QString(), QStringLiteral("sendFeedback"),
                               QStringLiteral("showDiagnosticsWindow")});
}

QAction *QGMainConsoleController::actionNamed(const QString &name) const
{
    // Null for a name that is not in the table, so callers have to check.
    return m_actions.value(name);
}

void QGMainConsoleController::validateActions()
{
    m_validationSelection.reset();
    // The selection is gathered once and shared by all the validateMenuItem calls in the loop,
    // which would otherwise each collect it again from the table.
    m_validationSelection = selectedDocuments();
    for (auto it = m_actions.cbegin(); it != m_actions.cend(); ++it)
        it.value()->setEnabled(validateMenuItem(it.key()));
    // Dropped right after the loop, so that a later call to validateMenuItem looks at the live
    // selection and not at this old one.
    m_validationSelection.reset();
    // Triggering a checkable action flips its mark by itself; setting it from the stored default
    // keeps the two in step.
    if (QAction *inspector = m_actions.value(QStringLiteral("toggleInspector")))
        inspector->setChecked(UserDefaults::standard().boolForKey(QString::fromLatin1(ShowInspectorKey)));
    if (QAction *toggle = m_actions.value(QStringLiteral("toggleLogin"))) {
        QGAuthenticationManager *manager = QGAuthenticationManager::sharedAuthenticationManager();
        // Without a manager the user counts as logged out, and the entry reads Login.
        toggle->setText(manager && manager->isLoggedIn() ? tr("Logout") : tr("Login"));
    }
}

QObject *QGMainConsoleController::sourceItemForSender(bool fromSourceMenu) const
{
    // A context menu can be opened on a row that is not selected, so its commands go by the
    // clicked row, and those of the menu bar by the selected one.
    return fromSourceMenu ? sourceView()->clickedItem() : sourceViewController()->selectedItem();
}

// Rules are tried from top to bottom and the first that fits the name decides.
bool QGMainConsoleController::validateMenuItem(const QString &action, bool fromSourceMenu) const
{
    // These depend on neither the network, the selection nor the folder row, so they are answered
    // before any of that is looked up.
    static const QStringList alwaysEnabled = {QStringLiteral("login"),           QStringLiteral("logout"),
                                              QStringLiteral("toggleLogin"),     QStringLiteral("toggleInspector"), QStringLiteral("showPreferencesPanel"),
                                              QStringLiteral("quit"),            QStringLiteral("search"),
                                              QStringLiteral("showHelp"),        QStringLiteral("showOnlineSupport"),
                                              QStringLiteral("sendFeedback"),    QStringLiteral("showDiagnosticsWindow")};
    if (alwaysEnabled.contains(action))
        return true;
    // During validateActions this is the shared selection; in a call from elsewhere it is read
    // afresh.
    const QList<QGDocProxyPtr> selection = m_validationSelection ? *m_validationSelection : selectedDocuments();
    if (action == QLatin1String("uploadDoc")) {
        if (!isOnline())
            return false;
        auto *folder = qobject_cast<QGFolderSourceItem *>(sourceViewController()->selectedItem());
        // Uploading is refused only for a folder known to be read-only. A row of another kind, or
        // a folder row without an entry, allows it, whereas folderCanEdit alone would say no to
        // both.
        return !folder || !folder->folderEntry() || folderCanEdit(folder);
    }
    if (action == QLatin1String("openSelectedDoc") || action == QLatin1String("refreshRevisionsForSelectedDoc"))
        return !selection.isEmpty();
    if (action == QLatin1String("showSelectedDocInFinder")) {
        QGLocalFilesProbe files;
        // One local document is enough to enable the command, and one probe serves the whole
        // selection.
        return std::any_of(selection.cbegin(), selection.cend(), [&files](const QGDocProxyPtr &proxy) { return files.isLocal(*proxy); });
    }
    // One document not yet deleted is enough: with three selected, two of them deleted, the
    // command stays enabled.
    if (action == QLatin1String("deleteSelectedDoc"))
        return isOnline() && std::any_of(selection.cbegin(), selection.cend(), [](const QGDocProxyPtr &proxy) { return !proxy->isDeleted(); });
    if (action == QLatin1String("refreshAllDocs") || action == QLatin1String("createMasterFolder"))
        return isOnline();
    // Both commands change the folder, so the row must have an entry that can be edited.
    if (action == QLatin1String("createSubFolder") || action == QLatin1String("renameFolder"))
        return isOnline() && folderCanEdit(sourceItemForSender(fromSourceMenu));
    // Needs only a folder row, not the right to edit it, unlike the two commands above.
    if (action == QLatin1String("deleteFolder"))
        return isOnline() && qobject_cast<QGFolderSourceItem *>(sourceItemForSender(fromSourceMenu));
    if (action == QLatin1String("cancelNewDocumentUploads")) {
        // A mirror of the helper's engine cannot tell: always offered there.
        return QGDataLayer::isRemoteDataLayer() || !QGDataLayer::sharedDataLayer().uploadQueuesAreEmpty();
    }
    if (action == QLatin1String("emptyTrash"))
        return isOnline() && hasTrashedDocuments();
    // A name without a rule is enabled, so a new command that depends on the network or a
    // selection needs its own test above.
    return true;
}
