#pragma once

#include <QColor>
#include <QList>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QRectF>
#include <QStyledItemDelegate>

class QAbstractItemView;
class QTimer;
class QCSourceViewController;

// The source list's one painter: each row is drawn by the cell its item
// supplies (through the controller), over the source list's own selection
// look instead of the style's highlight. Rows whose cell shows a spinner get
// one drawn here; a single timer turns every spinner while any visible row
// has one, and stops when none has.
class QCSourceViewCellDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    // Spokes of the spinner, and how often it turns (about 12 times a second).
    static constexpr int SpinnerSpokes = 12;
    static constexpr int SpinnerIntervalMs = 83;

    explicit QCSourceViewCellDelegate(QCSourceViewController *controller, QObject *parent = nullptr);
    ~QCSourceViewCellDelegate() override;

    QCSourceViewController *controller() const;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    // The item's row height; the width is the default one.
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // The selection look of source lists and document tables: a blue vertical
    // gradient framed in a lighter blue while the view has focus in the
    // active window (`emphasized`), a grey one otherwise.
    static void drawSelectionBackground(QPainter *painter, const QRectF &rect, bool emphasized);
    // A spinner of SpinnerSpokes short spokes in `frame`; `phase` (0 to
    // SpinnerSpokes - 1) is the spoke drawn darkest.
    static void drawSpinner(QPainter *painter, const QRectF &frame, int phase, const QColor &color);
    // Where the spinner of a row drawn in `rowRect` goes (whole pixels).
    static QRectF spinnerFrameForRow(const QRectF &rowRect);

    // Whether the spinner timer runs, and the spinners' current phase.
    bool isAnimatingSpinners() const;
    int spinnerPhase() const;

private:
    void advanceSpinners();
    QAbstractItemView *view() const;

    QPointer<QCSourceViewController> m_controller;
    QTimer *m_spinnerTimer = nullptr;
    // The view last painted for, and the rows painted with a spinner since
    // the last tick that checked them.
    mutable QPointer<QAbstractItemView> m_view;
    mutable QList<QPersistentModelIndex> m_spinnerRows;
    int m_spinnerPhase = 0;
};
