// The folder commands of the source list: creating top-level folders and
// sub-folders, renaming and deleting folders. Names are asked for with the
// shared string panel; the work is the data layer's and the folder proxy's.
#include "app/QGMainConsoleController.h"

#include "app/QGDocProxyUIActions.h"
#include "app/QGFolderSourceItem.h"
#include "app/QGInformationAlertsController.h"
#include "dataapi/GDataEntryFolderDoc.h"
#include "datalayer/QGDataLayer.h"
#include "datalayer/QGFolderEntryExtensions.h"
#include "foundation/QCLogger.h"
#include "interfacekit/QCModalRunner.h"
#include "interfacekit/QCSourceView.h"
#include "interfacekit/QCStringInputPanelController.h"

#include <QAction>
#include <QMainWindow>
#include <QMenu>

namespace {

QString describe(QObject *item)
{
    // Lets the log lines below be written for a missing row as well.
    if (!item)
        return QStringLiteral("(none)");
    const QString name = item->objectName();
    return QStringLiteral("%1(%2)").arg(QString::fromLatin1(item->metaObject()->className()), name);
}

// Runs the shared string panel; the entered text on OK, nothing otherwise.
std::optional<QString> askForName(const QString &title, const QString &initial, QWidget *window)
{
    QCStringInputPanelController *panel = QCStringInputPanelController::sharedStringInputPanelController();
    // The panel object is shared between commands, so the title and the text are set before each
    // run; otherwise it could still show those of an earlier question.
    panel->setWindowTitle(title);
    panel->setStringValue(initial);
    if (panel->runModalAttachedToWindow(window) != QCStringInputPanelController::OKReturnCode)
        return std::nullopt;
    // OK on an emptied field gives an empty string, not nullopt, so a caller can tell a blank name
    // from a cancelled panel.
    return panel->stringValue();
}

// A blank name is refused with an alert: no folder is made.
bool acceptName(const QString &name, QWidget *window)
{
    // Trimming serves the test alone: "   " is refused, while " Plans " passes and is used with
    // its spaces.
    if (!name.trimmed().isEmpty())
        return true;
    QGDocProxyUIActions::runBlankNameAlert(window);
    return false;
}

// The folder row and its folder entry, or null after logging why the command
// cannot act on the item.
QGFolderSourceItem *folderItem(QObject *item, const char *itemMessage, const char *objectMessage)
{
    // Both messages are patterns with one %1: the first receives the row's description, the second
    // the proxy's resource ID. The cast gives null for a null item too, so a missing row is logged
    // as "(none)".
    auto *folder = qobject_cast<QGFolderSourceItem *>(item);
    if (!folder) {
        QCLOG(1, QString::fromLatin1(itemMessage).arg(describe(item)));
        return nullptr;
    }
    if (!folder->folderEntry()) {
        const QGDocProxyPtr proxy = folder->folderProxy();
        QCLOG(1, QString::fromLatin1(objectMessage).arg(proxy ? proxy->resourceID() : QStringLiteral("(none)")));
        return nullptr;
    }
    return folder;
}

} // namespace

void QGMainConsoleController::createMasterFolder()
{
    const std::optional<QString> name = askForName(tr("Create New Folder"), tr("New Folder"), window());
    // The test for a cancelled panel must come first, since the name is dereferenced after it.
    // Cancelling ends quietly, without the blank-name alert.
    if (!name || !acceptName(*name, window()))
        return;
    QGDataLayer::sharedDataLayer().createFolderWithName(*name);
}

void QGMainConsoleController::renameFolder(bool fromSourceMenu)
{
    QGFolderSourceItem *folder = folderItem(sourceItemForSender(fromSourceMenu), "Cannot rename source view item: %1",
                                            "Cannot rename source view item represented object: %1");
    if (!folder)
        return;
    // Fetched before the panel opens: the steps after it use the proxy and no longer touch the
    // row, which a refresh may remove meanwhile.
    const QGDocProxyPtr proxy = folder->folderProxy();
    // Permission is tested before the question, so nobody is asked for a name that could not be
    // used.
    if (!folder->folderEntry()->canEdit()) {
        QCLOG(1, QStringLiteral("Cannot rename folder due to server permissions: %1").arg(proxy->resourceID()));
        return;
    }
    const QString current = proxy->name();
    // For a folder called "Plans" the title reads "Rename 'Plans'" and the field starts with
    // "Plans".
    const std::optional<QString> name = askForName(tr("Rename '%1'").arg(current), current, window());
    if (name)
        QGDocProxyUIActions::renameDocument(proxy.data(), *name, window());
}

void QGMainConsoleController::createSubFolder(bool fromSourceMenu)
{
    QGFolderSourceItem *folder = folderItem(sourceItemForSender(fromSourceMenu), "Cannot create subfolder of source view item: %1",
                                            "Cannot create subfolder of source view item represented object: %1");
    if (!folder)
        return;
    // The entry is kept in a local for the same reason as the proxy in renameFolder(): it is
    // needed again after the panel has closed.
    const QGFolderSourceItem::FolderEntryPtr entry = folder->folderEntry();
    if (!entry->canEdit()) {
        QCLOG(1, QStringLiteral("Cannot create subfolder of folder due to server permissions: %1").arg(folder->folderProxy()->resourceID()));
        return;
    }
    const std::optional<QString> name = askForName(tr("Create new sub folder"), tr("New sub folder"), window());
    if (!name || !acceptName(*name, window()))
        return;
    QGFolderEntryExtensions::createSubfolderWithName(entry, *name);
}

void QGMainConsoleController::deleteFolder(bool fromSourceMenu)
{
    QObject *item = sourceItemForSender(fromSourceMenu);
    // folderItem() is not used here, because the entry is examined through the proxy only after
    // the warning has been answered.
    auto *folder = qobject_cast<QGFolderSourceItem *>(item);
    if (!folder) {
        QCLOG(1, QStringLiteral("Cannot delete source view item: %1").arg(describe(item)));
        return;
    }
    // The row may go while the questions are up (a refresh): hold the folder itself.
    const QGDocProxyPtr proxy = folder->folderProxy();
    const int warning = QGInformationAlertsController::showFolderDeleteWarning();
    // Answers 0 and 1 both go on with the deletion; any other result drops the command before
    // anything has changed.
    if (warning != 0 && warning != 1)
        return;
    // Looked at after the warning, so it reflects the folder as it is now. The cast fails for a
    // missing entry as well as for one of another type.
    if (!proxy || !std::dynamic_pointer_cast<GDataEntryFolderDoc>(proxy->representedObject())) {
        QCLOG(1, QStringLiteral("Cannot delete source view item represented object: %1").arg(proxy ? proxy->resourceID() : QStringLiteral("(none)")));
        return;
    }
    if (proxy->isShared()) {
        // Not the user's folder: it can only leave the user's list.
        const Alert alert{tr("Remove shared folder?"), tr("This folder can not be trashed because you do not own it. Would you like it to be removed?"),
                          {tr("Yes"), tr("No")}};
        // The result is the index of the chosen button in the alert's list: 0 is "Yes", and every
        // other value leaves the folder alone.
        if (QCModalRunner::runAlert(alert, window()) == 0)
            QGDataLayer::sharedDataLayer().deleteFile(proxy, false);
        // Reached after either answer, so a folder shared with the user does not get to
        // deleteDocument() below.
        return;
    }
    // Has to come before the isSharedByMe() question, which is about the sharing that is still
    // unknown here. This call ends after starting the fetch, and downloadAclsAndDelete() takes
    // over the deletion.
    if (!proxy->aclFeed()) {
        // Who else holds the folder is not known: its sharing is fetched first.
        proxy->downloadAclsAndDelete();
        return;
    }
    if (proxy->isSharedByMe()) {
        const Alert alert{tr("Trash shared folder?"),
                          tr("You are the owner of this shared folder that will be moved to your trash. The folder will be trashed for everyone."),
                          {tr("Trash for everyone"), tr("Cancel")}};
        // Index 0 is "Trash for everyone"; anything else cancels. A folder the user has not shared
        // skips this alert and goes straight to the deletion.
        if (QCModalRunner::runAlert(alert, window()) != 0)
            return;
    }
    proxy->deleteDocument();
}

QMenu *QGMainConsoleController::sourceViewMenu()
{
    // The menu is built on the first call and reused, so its actions and connections are made
    // once. Whatever depends on the clicked row is therefore settled each time it opens, further
    // down.
    if (m_sourceViewMenu)
        return m_sourceViewMenu;
    m_sourceViewMenu = new QMenu(window());
    m_sourceViewMenu->setObjectName(QStringLiteral("sourceViewMenu"));
    // The name serves as the action's object name and as the key given to validateMenuItem(), so
    // the two must stay the same. The title is only marked for translation in the table and
    // translated when the action is made.
    struct Command {
        const char *name;
        const char *title;
        std::function<void()> run;
    };
    // The commands that need a folder pass true for fromSourceMenu, matching the true given to
    // validateMenuItem(), so that enabling and running refer to the same row.
    const QList<Command> commands = {
        {"createMasterFolder", QT_TR_NOOP("New Folder..."), [this] { createMasterFolder(); }},
        {"createSubFolder", QT_TR_NOOP("New Sub Folder..."), [this] { createSubFolder(true); }},
        {"renameFolder", QT_TR_NOOP("Rename Folder..."), [this] { renameFolder(true); }},
        {"deleteFolder", QT_TR_NOOP("Delete Folder"), [this] { deleteFolder(true); }},
    };
    for (const Command &command : commands) {
        QAction *action = m_sourceViewMenu->addAction(tr(command.title));
        action->setObjectName(QString::fromLatin1(command.name));
        // The connection keeps its own copy of the function, so it outlives this local list.
        connect(action, &QAction::triggered, this, command.run);
        // Sets the command that needs no row apart from the three that act on one.
        if (qstrcmp(command.name, "createMasterFolder") == 0)
            m_sourceViewMenu->addSeparator();
    }
    // The menu's commands act on the clicked row, so they are enabled for it.
    connect(m_sourceViewMenu, &QMenu::aboutToShow, this, [this] {
        for (QAction *action : m_sourceViewMenu->actions()) {
            // Separators are actions too, but have no command name to validate.
            if (!action->isSeparator())
                action->setEnabled(validateMenuItem(action->objectName(), true));
        }
    });
    return m_sourceViewMenu;
}
