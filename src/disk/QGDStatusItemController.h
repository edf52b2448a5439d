#pragma once

#include <QObject>
#include <QString>

class QAction;
class QIcon;
class QMenu;
class QSystemTrayIcon;

// The helper's item in the desktop's tray, with its menu: open the volume,
// mount or unmount it, empty the trash, quit. Shown only where the desktop
// has a tray; the menu's titles and enabled states are worked out each time
// it opens.
class QGDStatusItemController : public QObject {
    Q_OBJECT
public:
    enum class MenuAction { Open, Mount, EmptyTrash, Quit, Other };

    static QGDStatusItemController &sharedStatusItemController();

    // Both do nothing when already done; there is no item without a tray.
    void displayStatusItem();
    void destroyStatusItem();
    QSystemTrayIcon *statusItem() const { return m_statusItem; }
    QMenu *statusItemMenu() const { return m_statusItemMenu; }
    QAction *actionFor(MenuAction action) const;

    // Mounts when unmounted; shows the mounted volume's folder.
    void openMenuAction();
    // Mounts when unmounted, unmounts when mounted; nothing while either is under way.
    void mountMenuAction();
    void emptyTrashMenuAction();
    void quitMenuAction();

    // Retitles the item and answers whether it is enabled, from the present state.
    bool validateMenuItem(QAction *item);
    // The same from the given state: the mount status, whether the trash is
    // being emptied, whether the trash holds a document that is not a folder.
    static bool validateMenuItem(MenuAction action, int mountedStatus, bool emptyingTrash, bool trashHoldsDocuments, QString *title);

private:
    QGDStatusItemController();
    ~QGDStatusItemController() override;
    static QIcon statusItemImage();
    static bool trashHoldsDocuments();
    void validateMenu();

    QSystemTrayIcon *m_statusItem = nullptr;
    QMenu *m_statusItemMenu = nullptr;
};
