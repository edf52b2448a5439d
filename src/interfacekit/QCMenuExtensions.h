#pragma once

class QMenu;
class QObject;

// Context menus popped up from code.
namespace QCMenuExtensions {

// Pops `menu` up as a context menu where the pointer is now: on the screen of
// `object` when it is a widget (the menu is that widget's), else on the
// pointer's own screen for no widget. Returns at once; the menu runs its own
// way. Nothing without a menu.
void showMenuForCurrentEvent(QMenu *menu, QObject *object);

} // namespace QCMenuExtensions
