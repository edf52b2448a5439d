// Pictures of Cordwyn's window to look at by eye (not run by the tests):
// signed in to a generated account of the local document service, with a
// category, a folder and a search selected, the inspector over a selection,
// the table's context menu, a preview, every pane of the preferences, the
// diagnostics window with its sharing sheet, and the login sheet on its own.
// Usage: app_look OUT_PREFIX  (writes OUT_PREFIX-<name>.png)
#include "app/QGApplication.h"
#include "app/QGAuthenticationController.h"
#include "app/QGDiagnosticsUIController.h"
#include "app/QGDiagnosticsUISharingController.h"
#include "app/QGDisplayedDocsModel.h"
#include "app/QGDocListController.h"
#include "app/QGFolderSourceItem.h"
#include "app/QGMainConsoleController.h"
#include "app/QGPreferencesPanelController.h"
#include "app/QGQuickLookController.h"
#include "auth/QGAuthenticationManager.h"
#include "dataapi/tests/PrivateServerDefaults.h"
#include "datalayer/QGDataLayer.h"
#include "docs-service/DocsService.h"
#include "foundation/QCNetworkConnectionMonitor.h"
#include "interfacekit/QCSourceGroupManager.h"
#include "interfacekit/QCSourceItemProtocol.h"
#include "interfacekit/QCSourceViewController.h"
#include "platform/UserDefaults.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QItemSelectionModel>
#include <QMenu>
#include <QTableView>
#include <QMainWindow>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>

namespace {

// Runs the event loop until the condition holds or the time is up. The condition is asked before
// each round and once more at the end, so it may be called many times and a change in the last
// round still counts. False means the time ran out, and the caller decides whether that matters.
bool spin(const std::function<bool()> &done, int msec = 30000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < msec)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

// For changes that offer no condition to wait on, such as layout and repainting. It runs the event
// loop for the full time.
void settle(int msec)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < msec)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// The widget paints itself into the picture, so other windows covering it do not matter. Prefix
// "out/a" and name "folder" give "out/a-folder.png". The callers ignore the result, so one failed
// picture does not stop the others.
bool save(QWidget *widget, const QString &prefix, const char *name)
{
    const QString path = QStringLiteral("%1-%2.png").arg(prefix, QString::fromLatin1(name));
    const bool saved = widget->grab().save(path);
    std::fprintf(stderr, "%s %s\n", saved ? "wrote" : "could not write", qPrintable(path));
    return saved;
}

} // namespace

int main(int argc, char **argv)
{
    // Checked before anything is created. Exit code 2 means wrong usage, 1 means the sign-in did
    // not succeed.
    if (argc < 2) {
        std::fputs("usage: app_look OUT_PREFIX\n", stderr);
        return 2;
    }
    // The home and the XDG folders are redirected before QApplication and the defaults are used,
    // so settings and library files land in the temporary folder and not in the user's own. Being
    // declared first, the folder is also destroyed last, after the application object and the
    // server.
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/.config")).toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/.local/share")).toUtf8());
    QApplication app(argc, argv);
    const QString prefix = QString::fromLocal8Bit(argv[1]);

    DocsService server;
    const QString base = server.start();
    const QString email = server.addAccount(QStringLiteral("demo"), QStringLiteral("demo"));
    server.fillSample(email, 80);

    UserDefaults::setStandardDomain(QString::fromLatin1(UserDefaults::ApplicationDomain));
    UserDefaults::standard().setValue(QStringLiteral("QGDocsFileSystemEnabled"), false);
    // The servers' addresses are set to the local service before the application is initialized
    // and before the launch below signs in.
    pointPrivateServersAt(base);
    QGApplication::initialize();
    QGApplication::acceptEULA();
    // Nothing below calls a login: with this setting, the stored user name and the stored
    // password, the launch signs in by itself.
    UserDefaults::standard().setValue(QStringLiteral("QGKeepLoggedIn"), true);
    QGAuthenticationController &auth = QGAuthenticationController::sharedAuthenticationController();
    auth.authenticationManager()->setUsername(email);
    auth.setPersistentUsername(email);
    auth.setPersistentPassword(QStringLiteral("demo"));
    QCNetworkConnectionMonitor::sharedNetworkConnectionMonitor().monitorServer(QUrl(base));
    // The result is not checked. If the connection is not reported within 30 seconds, the launch
    // goes on and the sign-in wait below decides.
    spin([] { return QCNetworkConnectionMonitor::networkConnectionStatusOK(); });

    QGApplication::applicationDidFinishLaunching();
    QGMainConsoleController &console = QGMainConsoleController::sharedMainConsoleController();
    console.showWindow();
    // Being logged in is not enough for the pictures: the first list must have arrived and no
    // refresh may be running. The manager is checked for null because it is asked for anew in each
    // round.
    if (!spin([] {
            QGAuthenticationManager *manager = QGAuthenticationManager::sharedAuthenticationManager();
            QGDataLayer &layer = QGDataLayer::sharedDataLayer();
            return manager && manager->isLoggedIn() && !layer.isFirstFileListRefresh() && !layer.refreshingDocList();
        })) {
        std::fputs("not signed in\n", stderr);
        return 1;
    }
    // The list's change notices are coalesced: the folder rows follow within seconds.
    settle(3000);
    save(console.window(), prefix, "console");

    // The first folder of MY FOLDERS, with its subfolders shown.
    console.sourceViewController()->reloadData();
    // Looks for the first group whose first child is a folder row. Groups without children are
    // skipped before first() is called, as that needs a non-empty list. If no group matches, the
    // selection stays as it was and the picture is taken anyway.
    for (QObject *root : QCSourceGroupManager::sharedSourceGroupManager().rootItems()) {
        QCSourceItemProtocol *item = qcSourceItem(root);
        if (!item || item->sourceViewChildren().isEmpty() || !qobject_cast<QGFolderSourceItem *>(item->sourceViewChildren().first()))
            continue;
        console.sourceViewController()->setSelectedItem(item->sourceViewChildren().first());
        break;
    }
    settle(500);
    save(console.window(), prefix, "folder");

    // The inspector over the newest document, a context menu over three rows.
    console.restoreInitialSourceSelection();
    settle(500);
    // Setting the value to false first makes the toggle end with the inspector shown, whatever was
    // stored before.
    UserDefaults::standard().setValue(QStringLiteral("QGShowMainConsoleInspector"), false);
    console.toggleInspector();
    QTableView *table = console.docListTableView();
    table->setFocus();
    table->selectionModel()->select(table->model()->index(0, 0),
                                    QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // Select without Clear adds rows 1 and 2 to row 0, so three rows are selected.
    table->selectionModel()->select(QItemSelection(table->model()->index(1, 0), table->model()->index(2, 0)),
                                    QItemSelectionModel::Select | QItemSelectionModel::Rows);
    settle(2500);
    save(console.window(), prefix, "inspector");
    QGDocListController *list = console.docListController();
    // Tells the controller which row was clicked, as a real right click would, before its menu is
    // asked for. It is set back to -1 once the picture is taken.
    list->setClickedRow(1);
    QMenu *menu = list->contextMenu();
    // popup() returns at once, so the picture can be taken while the menu is open; exec() would
    // block until it closed.
    menu->popup(table->viewport()->mapToGlobal(table->visualRect(table->model()->index(1, 1)).center()));
    settle(500);
    save(menu, prefix, "context-menu");
    menu->hide();
    list->setClickedRow(-1);

    // A preview of the first document the library holds a copy of.
    QGQuickLookController &quickLook = QGQuickLookController::sharedQuickLookController();
    QGDocProxyPtr local;
    // The displayed documents are gone through again in each round, as a local copy may arrive
    // while waiting. If none does within 20 seconds, the pointer stays null and the preview is
    // skipped.
    spin([&] {
        for (const QGDocProxyPtr &document : console.displayedDocs()) {
            if (quickLook.canShowDocument(document)) {
                local = document;
                return true;
            }
        }
        return false;
    }, 20000);
    if (local) {
        quickLook.showDocument(local);
        settle(800);
        if (QWidget *panel = quickLook.previewPanel(); panel && panel->isVisible())
            save(panel, prefix, "preview");
    }

    // This search is not cleared afterwards, so the document picked for the sharing sheet further
    // down comes from its results.
    console.setSearchFilterString(QStringLiteral("plan"));
    settle(1500);
    save(console.window(), prefix, "search");

    // Every pane of the preferences, signed in.
    QGPreferencesPanelController &preferences = QGPreferencesPanelController::sharedPreferencesPanelController();
    preferences.showPreferencesPanel();
    for (const QString &pane : QGPreferencesPanelController::toolbarDefaultItemIdentifiers()) {
        if (QAction *item = preferences.toolbarItem(pane))
            item->trigger();
        settle(400);
        // The joined name is a temporary that lives until the end of this statement, which is long
        // enough for the pointer handed to save().
        save(preferences.preferencesPanel(), prefix, qPrintable(QStringLiteral("preferences-") + pane.toLower()));
    }
    preferences.preferencesPanel()->close();

    // The diagnostics window, each of its tabs, and its sharing sheet.
    QGDiagnosticsUIController &diagnostics = *QGDiagnosticsUIController::sharedDiagnosticsUIController();
    diagnostics.showDiagnosticsWindow();
    settle(1500);
    for (int tab = 0; tab < diagnostics.tabWidget()->count(); ++tab) {
        diagnostics.tabWidget()->setCurrentIndex(tab);
        settle(300);
        save(diagnostics.window(), prefix, qPrintable(QStringLiteral("diagnostics-%1").arg(tab)));
    }
    if (!console.displayedDocs().isEmpty()) {
        // The document is set before the sheet is shown, so that the sheet has something to load
        // in the time it is given.
        diagnostics.sharingController()->setSelectedProxy(console.displayedDocs().first());
        diagnostics.sharingController()->window()->show();
        settle(1500);
        save(diagnostics.sharingController()->window(), prefix, "diagnostics-sharing");
        diagnostics.sharingController()->window()->hide();
    }
    diagnostics.window()->close();

    // Comes last because the pictures above need the signed-in account. The sheet is saved on its
    // own if there is one, then the console as it looks signed out.
    console.logout();
    settle(800);
    if (QDialog *sheet = auth.authenticationPanel())
        save(sheet, prefix, "sheet");
    save(console.window(), prefix, "signed-out");
    return 0;
}
