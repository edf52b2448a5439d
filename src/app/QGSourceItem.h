#pragma once

#include "datalayer/QGDataEntryDocBaseProxy.h"
#include "interfacekit/QCSourceItemProtocol.h"

#include <QList>
#include <QPointer>
#include <QString>

class QGMainConsoleController;

// The common ground of the rows of Cordwyn's source list: a row gets a UUID
// as its cell identifier, a plain QCSourceViewCell and the standard row
// height, expands when it has children, and answers the parts most rows do
// not use neutrally (never dirty; no icon, annotation, right-end image or
// progress; no drag, no views, no drops). Subclasses answer what makes the
// row theirs.
//
// The static helpers are what every row reads of a drag and of the console.
// Main thread only.
class QGSourceItem : public QCSourceItemProtocol {
    Q_OBJECT
public:
    ~QGSourceItem() override;

    QString sourceItemIdentifier() const override { return m_sourceItemIdentifier; }
    // A row with children can be expanded.
    bool sourceViewIsExpandable() const override { return !sourceViewChildren().isEmpty(); }
    double sourceViewRowHeight() const override { return 20.0; }
    std::unique_ptr<QObject> sourceViewCellForTableColumn(int column) override;
    bool sourceViewDirty() const override { return false; }
    QImage sourceViewImage() const override { return QImage(); }
    double imageShadow() const override { return 0.0; }
    QCSourceAnnotation sourceViewAnnotation(bool) const override { return {}; }
    QImage sourceViewRightEndImage() const override { return QImage(); }
    bool sourceViewShowProgressIndicator() const override { return false; }
    QWidget *contentView() override { return nullptr; }
    QWidget *sidebarView() override { return nullptr; }
    bool sourceViewAllowsDrag() const override { return false; }
    Qt::DropAction sourceViewAcceptDrag(const QMimeData *, const QCDragInfo &) override { return Qt::IgnoreAction; }
    bool sourceViewPerformDrag(const QMimeData *, const QCDragInfo &) override { return false; }

    // --- what the rows read of a drag ---
    // The dragged documents the data layer knows, in the drag's order.
    static QList<QGDocProxyPtr> draggedDocuments(const QMimeData *data);
    // The drag started in the console's document table.
    static bool isDragFromDocumentTable(const QCDragInfo &info);
    // The network monitor sees no problem.
    static bool networkIsUp();
    // Unless the operation panel shows progress already, shows it with the
    // texts until the requests of `identifier` are done.
    static void runOperationPanel(const QString &progress, const QString &operation, const QString &identifier,
                                  bool closeWindowWhenFinished);
    // The empty menu kept in `slot`, made on first use (a row class's one
    // shared menu); dropped with the other singletons between test cases.
    static QMenu *emptyMenu(QPointer<QMenu> &slot);

protected:
    explicit QGSourceItem(QObject *parent = nullptr);

    // The dragged documents while the network is up; none offline, so a row
    // that acts on documents refuses the drop then.
    static QList<QGDocProxyPtr> draggedDocumentsWhileOnline(const QMimeData *data);

    // The shared console, null when there is none (tests without a window).
    static QGMainConsoleController *sharedConsole();
    // The console's panes a row shows while selected; null without a console.
    static QWidget *consoleDocsView();
    static QWidget *consoleDocSidebarView();
    static QWidget *consoleTrashSidebarView();

    // The rows still alive, in order (as the list's objects unless asked
    // for another type).
    template <typename Out = QObject, typename Row>
    static QList<Out *> liveRows(const QList<QPointer<Row>> &rows)
    {
        QList<Out *> alive;
        for (const QPointer<Row> &row : rows) {
            if (row)
                alive.append(row.data());
        }
        return alive;
    }

private:
    QString m_sourceItemIdentifier;
};
