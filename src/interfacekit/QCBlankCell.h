#pragma once

#include <QStyledItemDelegate>

// A cell that draws nothing, not even a selection background: a column or
// row that keeps its room empty. It edits nothing either.
class QCBlankCell : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit QCBlankCell(QObject *parent = nullptr);
    ~QCBlankCell() override;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override;
};
