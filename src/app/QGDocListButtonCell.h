#pragma once

#include "datalayer/QGDataEntryDocBaseProxy.h"

#include <QFont>
#include <QList>
#include <QPersistentModelIndex>
#include <QRect>
#include <QStringList>
#include <QStyledItemDelegate>

#include <functional>

// The button-like cells of the document table, one kind per column:
// - DownloadSelector: two segments side by side, labelled with the model's
//   SegmentsRole (the cache format, then "DOC", "XLS" or "PPT"); nothing for
//   a document without segments;
// - ShowInFinder: a small reveal button, for documents with a local copy only;
// - OpenOnline: a 14 x 14 button that opens the document's page.
// A primary click released on the segment or button it was pressed on
// hands the row's document and the segment (0 for a button) to the cell's
// clicked callback. The cells never edit the model.
class QGDocListButtonCell : public QStyledItemDelegate {
    Q_OBJECT
public:
    enum Kind { DownloadSelector, ShowInFinder, OpenOnline };
    // The download selector column's width, enough for two labels.
    static constexpr int DownloadSelectorWidth = 84;
    static constexpr int ButtonSize = 14;
    static constexpr int SegmentHeight = 16;

    explicit QGDocListButtonCell(Kind kind, QObject *parent = nullptr);
    ~QGDocListButtonCell() override;

    Kind kind() const { return m_kind; }
    using Clicked = std::function<void(const QGDocProxyPtr &document, int segment)>;
    void setClicked(Clicked clicked) { m_clicked = std::move(clicked); }

    // The segments' rectangles for the labels in a cell of `frame`, side by
    // side and centred; none without labels.
    static QList<QRect> segmentRects(const QRect &frame, const QStringList &labels);
    // The button's square, centred in the cell.
    static QRect buttonRect(const QRect &frame);
    static QFont segmentFont();
    // The segment (or 0 for the button) drawn at `pos` in the cell of
    // `frame` for the row at `index`; -1 where nothing is drawn.
    int hitSegment(const QRect &frame, const QPoint &pos, const QModelIndex &index) const;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    static QGDocProxyPtr documentAtIndex(const QModelIndex &index);
    // The button is shown for the row's document.
    bool showsButton(const QModelIndex &index) const;
    void paintSegments(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const;

    Kind m_kind;
    Clicked m_clicked;
    QPersistentModelIndex m_pressedIndex;
    int m_pressedSegment = -1;
};
