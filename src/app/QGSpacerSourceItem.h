#pragma once

#include "app/QGSourceItem.h"

// A blank row of the source list that keeps sections apart; its height is its space.
class QGSpacerSourceItem : public QGSourceItem {
    Q_OBJECT
public:
    explicit QGSpacerSourceItem(double space = 10.0, QObject *parent = nullptr);
    ~QGSpacerSourceItem() override;

    double space() const { return m_space; }
    void setSpace(double space) { m_space = space; }

    bool sourceViewIsSelectable() const override { return false; }
    double sourceViewRowHeight() const override { return m_space; }
    QList<QObject *> sourceViewChildren() const override { return {}; }
    QCAttributedString sourceViewText(bool) const override { return QCAttributedString(); }
    void reloadData() override { }

private:
    double m_space;
};
