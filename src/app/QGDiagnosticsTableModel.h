#pragma once

#include <QAbstractItemView>
#include <QAbstractTableModel>
#include <QItemSelectionModel>
#include <QList>
#include <QMetaObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>

// One table of the diagnostics window: the rows a source function answers
// (documents, errors, transfers, ...), in its order, with columns worked out
// from each row. The first column may carry a check box bound to the row.
//
// The table follows its data by being told: reload() takes the source's rows
// at once, scheduleReload() once on the next turn of the event loop however
// often it is asked meanwhile; a view's selection survives a reload (see
// keepSelectionOf). A row observer hears of each row taken in and tells the
// table when what it shows of that row changed (its check mark, say).
// Main thread only.
template <class T> class QGDiagnosticsTableModel : public QAbstractTableModel {
public:
    struct Column {
        QString title;
        std::function<QVariant(const T &row)> display;
        // The picture shown before the text; none by default.
        std::function<QVariant(const T &row)> decoration = {};
    };
    using Source = std::function<QList<T>()>;
    // Connects to whatever tells of a change of the row; calls `changed` then.
    using RowObserver = std::function<QMetaObject::Connection(const T &row, std::function<void()> changed)>;

    QGDiagnosticsTableModel(QList<Column> columns, Source source, QObject *parent = nullptr)
        : QAbstractTableModel(parent)
        , m_columns(std::move(columns))
        , m_source(std::move(source))
    {
        m_rows = m_source ? m_source() : QList<T>();
    }

    ~QGDiagnosticsTableModel() override { disconnectRows(); }

    // A check box in the first column, read and written through the row.
    void setCheckable(std::function<bool(const T &row)> isChecked, std::function<void(const T &row, bool checked)> setChecked)
    {
        m_isChecked = std::move(isChecked);
        m_setChecked = std::move(setChecked);
    }

    void setRowObserver(RowObserver observer)
    {
        m_rowObserver = std::move(observer);
        observeRows();
    }

    void reload()
    {
        m_reloadScheduled = false;
        beginResetModel();
        m_rows = m_source ? m_source() : QList<T>();
        endResetModel();
        observeRows();
    }

    void scheduleReload()
    {
        if (m_reloadScheduled)
            return;
        m_reloadScheduled = true;
        QTimer::singleShot(0, this, [this] {
            if (m_reloadScheduled)
                reload();
        });
    }

    // What every row shows may have changed (coalesced to the next turn).
    void scheduleRefresh()
    {
        if (m_refreshScheduled)
            return;
        m_refreshScheduled = true;
        QTimer::singleShot(0, this, [this] {
            m_refreshScheduled = false;
            if (!m_rows.isEmpty())
                emit dataChanged(index(0, 0), index(int(m_rows.size()) - 1, int(m_columns.size()) - 1));
        });
    }

    const QList<T> &rows() const { return m_rows; }
    T rowAt(int row) const { return row >= 0 && row < m_rows.size() ? m_rows.at(row) : T(); }
    int rowOf(const T &object) const { return int(m_rows.indexOf(object)); }

    // The view's selection is put back on the same rows after every reload.
    void keepSelectionOf(QAbstractItemView *view)
    {
        auto kept = std::make_shared<QList<T>>();
        QPointer<QAbstractItemView> guard(view);
        connect(this, &QAbstractItemModel::modelAboutToBeReset, view, [this, guard, kept] {
            kept->clear();
            if (!guard || !guard->selectionModel())
                return;
            for (const QModelIndex &index : guard->selectionModel()->selectedRows())
                kept->append(rowAt(index.row()));
        });
        connect(this, &QAbstractItemModel::modelReset, view, [this, guard, kept] {
            if (!guard || !guard->selectionModel())
                return;
            for (const T &object : std::as_const(*kept)) {
                const int row = rowOf(object);
                if (row >= 0)
                    guard->selectionModel()->select(index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
            }
            kept->clear();
        });
    }

    // The view's first selected row (the topmost); none without a selection.
    std::optional<T> firstSelectedRow(const QAbstractItemView *view) const
    {
        if (!view || !view->selectionModel())
            return std::nullopt;
        int first = -1;
        for (const QModelIndex &index : view->selectionModel()->selectedRows()) {
            if (first < 0 || index.row() < first)
                first = index.row();
        }
        if (first < 0 || first >= m_rows.size())
            return std::nullopt;
        return m_rows.at(first);
    }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override { return parent.isValid() ? 0 : int(m_rows.size()); }
    int columnCount(const QModelIndex &parent = QModelIndex()) const override { return parent.isValid() ? 0 : int(m_columns.size()); }

    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!index.isValid() || index.row() >= m_rows.size() || index.column() >= m_columns.size())
            return QVariant();
        const T &row = m_rows.at(index.row());
        const Column &column = m_columns.at(index.column());
        if (role == Qt::CheckStateRole && index.column() == 0 && m_isChecked)
            return m_isChecked(row) ? Qt::Checked : Qt::Unchecked;
        if ((role == Qt::DisplayRole || role == Qt::ToolTipRole) && column.display)
            return column.display(row);
        if (role == Qt::DecorationRole && column.decoration)
            return column.decoration(row);
        return QVariant();
    }

    bool setData(const QModelIndex &index, const QVariant &value, int role) override
    {
        if (role != Qt::CheckStateRole || index.column() != 0 || !m_setChecked || index.row() >= m_rows.size())
            return false;
        m_setChecked(m_rows.at(index.row()), value.toInt() == Qt::Checked);
        emit dataChanged(index, index, {Qt::CheckStateRole});
        return true;
    }

    Qt::ItemFlags flags(const QModelIndex &index) const override
    {
        Qt::ItemFlags flags = QAbstractTableModel::flags(index);
        if (index.isValid() && index.column() == 0 && m_setChecked)
            flags |= Qt::ItemIsUserCheckable;
        return flags;
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < m_columns.size())
            return m_columns.at(section).title;
        return QAbstractTableModel::headerData(section, orientation, role);
    }

private:
    void disconnectRows()
    {
        for (const QMetaObject::Connection &connection : std::as_const(m_rowConnections))
            QObject::disconnect(connection);
        m_rowConnections.clear();
    }

    void observeRows()
    {
        disconnectRows();
        if (!m_rowObserver)
            return;
        for (const T &row : std::as_const(m_rows))
            m_rowConnections.append(m_rowObserver(row, [this] { scheduleRefresh(); }));
    }

    QList<Column> m_columns;
    Source m_source;
    QList<T> m_rows;
    std::function<bool(const T &)> m_isChecked;
    std::function<void(const T &, bool)> m_setChecked;
    RowObserver m_rowObserver;
    QList<QMetaObject::Connection> m_rowConnections;
    bool m_reloadScheduled = false;
    bool m_refreshScheduled = false;
};
