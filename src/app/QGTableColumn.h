#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

class QAction;
class QGTableView;

// One column of a QGTableView, named by an identifier and shown at a model
// section. It can be hidden and shown again from the header's menu, whose
// items come from toggleHiddenAction() and are checked by validateMenuItem().
class QGTableColumn : public QObject {
    Q_OBJECT
public:
    QGTableColumn(QGTableView *table, int section, const QString &identifier, QObject *parent = nullptr);
    ~QGTableColumn() override;

    QString identifier() const { return m_identifier; }
    int section() const { return m_section; }
    QGTableView *tableView() const;
    // The header's title of the column; for a column without one its header
    // tooltip, and the identifier when it has neither.
    QString headerTitle() const;

    bool isHidden() const;
    void setHidden(bool hidden);
    // Flips the hidden state, and keeps it under the table's autosave name.
    void toggleHidden();

    // A new menu item titled with the header title, aimed at this column's
    // toggleHidden; owned by `parent`.
    QAction *toggleHiddenAction(QObject *parent);
    // Enables only an item aimed at this column's toggleHidden, checked while
    // the column is visible; every other item is disabled. The only visible
    // column's item stays disabled, so the table never loses all its columns.
    // Answers whether the item is enabled.
    bool validateMenuItem(QAction *item) const;

signals:
    void hiddenChanged(bool hidden);

private:
    QPointer<QGTableView> m_table;
    int m_section;
    QString m_identifier;
};
