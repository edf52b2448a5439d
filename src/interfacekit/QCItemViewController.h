#pragma once

#include <QObject>

class QWidget;

// One row of a list of views (a subview table): an object that owns the
// widget shown for it and knows that widget's row height. A transfer's row, an
// items group's title bar.
//
// The controller owns its view: it makes it, keeps it while the row is shown
// and taken out of the table again, and deletes it when it is destroyed. A
// subview table that hosts such views must therefore leave them to their
// controllers (SubviewTableViewController::setOwnsHostedViews(false)). A view
// with a setHighlighted(bool) slot is told by the table whether its row is
// selected.
class QCItemViewController : public QObject {
    Q_OBJECT
public:
    explicit QCItemViewController(QObject *parent = nullptr);
    ~QCItemViewController() override;

    // The row's widget, owned by this controller. Never null.
    virtual QWidget *view() = 0;
    // The row's height in pixels.
    virtual double viewHeight() const = 0;
};
