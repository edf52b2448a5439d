#pragma once

#include <QObject>
#include <QPointer>

class QWidget;
class QCTripleViewConsoleController;

// Shows the source list's selected item's content view in the console's
// content pane, unless the application shows a view of its own there for a
// while (the auxiliary view).
class QCContentViewController : public QObject {
    Q_OBJECT
public:
    QCContentViewController(QCTripleViewConsoleController *console, QWidget *contentViewHost, QObject *parent = nullptr);
    ~QCContentViewController() override;

    QCTripleViewConsoleController *mainConsoleController() const;
    QWidget *contentViewHost() const;
    // Follows the console's selected item from now on, and shows its view.
    void awakeFromNib();

    QWidget *contentView() const;
    // Takes the shown view out of the pane (not deleting it) and fits `view`
    // (null: nothing) into it.
    void setContentView(QWidget *view);
    // The selected item's view, or nothing.
    void sourceSelectionChanged();
    // Shows `view` instead of the selected item's; null goes back to it.
    void setAuxillaryContentView(QWidget *view);

private:
    QPointer<QCTripleViewConsoleController> m_mainConsoleController;
    QPointer<QWidget> m_contentViewHost;
    QPointer<QWidget> m_contentView;
    QMetaObject::Connection m_selectionConnection;
};
