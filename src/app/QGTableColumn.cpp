/*
 * Ties one table section to a menu item that hides or shows it. The table itself holds the hidden
 * state; this object reads and changes it by section number and goes inert once the table is
 * destroyed. An item from toggleHiddenAction() has neither its check mark nor its enabled state
 * set, so validateMenuItem() must run on it before the menu is shown.
 */
#include "app/QGTableColumn.h"

#include "app/QGTableView.h"

#include <QAbstractItemModel>
#include <QAction>

namespace {

// How a menu item names what it is aimed at: the column and the command.
constexpr const char *kTargetProperty = "QGTableColumnTarget";
constexpr const char *kCommandProperty = "QGTableColumnCommand";
const QString kToggleHiddenCommand = QStringLiteral("toggleHidden:");

// Counts the model's columns, including those without a QGTableColumn of their own.
int visibleColumnCount(const QGTableView *table)
{
    if (!table || !table->model())
        return 0;
    int visible = 0;
    const int columns = table->model()->columnCount(table->rootIndex());
    for (int column = 0; column < columns; ++column) {
        if (!table->isColumnHidden(column))
            ++visible;
    }
    return visible;
}

} // namespace

QGTableColumn::QGTableColumn(QGTableView *table, int section, const QString &identifier, QObject *parent)
    : QObject(parent)
    , m_table(table)
    , m_section(section)
    , m_identifier(identifier)
{
}

QGTableColumn::~QGTableColumn() = default;

QGTableView *QGTableColumn::tableView() const
{
    return m_table;
}

QString QGTableColumn::headerTitle() const
{
    // A narrow column shows no title; its tooltip names it readably.
    if (m_table && m_table->model()) {
        for (const int role : {int(Qt::DisplayRole), int(Qt::ToolTipRole)}) {
            const QString title = m_table->model()->headerData(m_section, Qt::Horizontal, role).toString();
            // Blank text counts as no title, so a title of spaces falls back to the tooltip.
            if (!title.trimmed().isEmpty())
                return title;
        }
    }
    return m_identifier;
}

bool QGTableColumn::isHidden() const
{
    return m_table && m_table->isColumnHidden(m_section);
}

void QGTableColumn::setHidden(bool hidden)
{
    if (!m_table || hidden == isHidden())
        return;
    // Changes the table but stores nothing; toggleHidden() does the saving. That lets the table
    // restore stored states through here without writing them back.
    m_table->setColumnHidden(m_section, hidden);
    emit hiddenChanged(hidden);
}

void QGTableColumn::toggleHidden()
{
    if (!m_table)
        return;
    setHidden(!isHidden());
    m_table->saveHiddenColumns();
}

QAction *QGTableColumn::toggleHiddenAction(QObject *parent)
{
    auto *action = new QAction(headerTitle(), parent);
    action->setCheckable(true);
    // Stored as a plain QObject pointer, the same type validateMenuItem() reads back.
    action->setProperty(kTargetProperty, QVariant::fromValue(static_cast<QObject *>(this)));
    action->setProperty(kCommandProperty, kToggleHiddenCommand);
    QPointer<QGTableColumn> self(this);
    connect(action, &QAction::triggered, this, [self] {
        if (self)
            self->toggleHidden();
    });
    return action;
}

bool QGTableColumn::validateMenuItem(QAction *item) const
{
    if (!item)
        return false;
    const bool mine = item->property(kTargetProperty).value<QObject *>() == this
                      && item->property(kCommandProperty).toString() == kToggleHiddenCommand;
    bool enabled = mine && m_table;
    if (enabled) {
        const bool visible = !isHidden();
        // setChecked() doesn't emit triggered, so setting the mark never toggles the column.
        item->setChecked(visible);
        // Hiding the last visible column would leave nothing to click on.
        if (visible && visibleColumnCount(m_table) <= 1)
            enabled = false;
    }
    item->setEnabled(enabled);
    return enabled;
}
