#pragma once

#include "interfacekit/QCSourceItemProtocol.h"

// A blank row of the source list that keeps sections apart; its height is its space.
class QGSpacerSourceItem : public QCSourceItemProtocol {
    Q_OBJECT
public:
    explicit QGSpacerSourceItem(double space = 10.0, QObject *parent = nullptr);
    ~QGSpacerSourceItem() override;

    double space() const { return m_space; }
    void setSpace(double space) { m_space = space; }

    QString sourceItemIdentifier() const override { return m_sourceItemIdentifier; }
    bool sourceViewIsSelectable() const override { return false; }
    bool sourceViewIsExpandable() const override { return false; }
    double sourceViewRowHeight() const override { return m_space; }
    QList<QObject *> sourceViewChildren() const override { return {}; }
    std::unique_ptr<QObject> sourceViewCellForTableColumn(int column) override;
    bool sourceViewDirty() const override { return false; }
    QCAttributedString sourceViewText(bool) const override { return QCAttributedString(); }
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
    void reloadData() override { }

private:
    QString m_sourceItemIdentifier;
    double m_space;
};
