#pragma once

#include "interfacekit/QCSourceItemProtocol.h"

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <memory>

class QMenu;
class QPainter;
class QCSourceViewController;

// Draws one row of the source list from its represented object, a source
// item. There is no widget per row: the source list's one item delegate
// (QCSourceViewCellDelegate) paints every cell and animates the spinners.
class QCSourceViewCell : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool showProgressIndicator READ showProgressIndicator WRITE setShowProgressIndicator NOTIFY showProgressIndicatorChanged)
public:
    explicit QCSourceViewCell(QObject *parent = nullptr);
    ~QCSourceViewCell() override;

    // The source item the cell draws. Setting it follows the item's children
    // and dirty flag, and takes its image and spinner state at once.
    QObject *representedObject() const;
    void setRepresentedObject(QObject *item);
    // Takes the item's image and spinner state again.
    virtual void representedObjectChanged();

    QString title() const;
    void setTitle(const QString &title);
    QImage image() const;
    void setImage(const QImage &image);

    bool showProgressIndicator() const;
    void setShowProgressIndicator(bool show);

    // The source list the cell draws in; set by the controller that hands
    // the cell out. A change of the item's children reloads its rows there,
    // a dirty item its own row.
    QCSourceViewController *controlView() const;
    void setControlView(QCSourceViewController *controller);

    // Places the spinner for a row drawn in `cellFrame` (null frame: the row
    // is not shown). The frame is kept whole-pixel; visibility follows
    // showProgressIndicator.
    void adjustSubviewsForOutlineView(QCSourceViewController *controller, const QRectF &cellFrame, bool isVisible);
    QRectF progressIndicatorFrame() const;

    // The item's context menu, or null.
    QMenu *menuForEvent(const QPoint &globalPosition) const;

    // A new cell of the same kind with this one's title, image, spinner state
    // and represented object.
    virtual std::unique_ptr<QCSourceViewCell> copy() const;
    // A new, empty cell of the same kind (for copy()).
    virtual std::unique_ptr<QCSourceViewCell> makeEmpty() const;

    // Where a title is edited in a row drawn in `cellFrame`.
    QRectF editingFrame(const QRectF &cellFrame) const;

    // The parts of a row, from left to right: icon, title, annotation,
    // right-end image, spinner.
    struct Frames {
        QRectF image;
        QRectF progressIndicator;
        QRectF rightEndImage;
        QRectF annotation;
        QRectF text;
    };
    // What the frames depend on; a null size means the part is absent.
    struct FrameInputs {
        QRectF cellFrame;
        QSizeF imageSize;
        QSizeF progressIndicatorSize {16.0, 16.0};
        bool showProgressIndicator = false;
        QSizeF rightEndImageSize;
        enum class Annotation { None, Image, Text } annotation = Annotation::None;
        QSizeF annotationSize;
        double textHeight = 0.0;
    };
    static Frames framesForCell(const FrameInputs &inputs);

    // Draws the row (icon, title, right-end image, annotation) into
    // `cellFrame`; the spinner is the delegate's.
    virtual void drawInteriorWithFrame(QPainter *painter, const QRectF &cellFrame, bool selected) const;

signals:
    void showProgressIndicatorChanged();

private:
    // What framesForCell needs of this cell and its item for a row.
    FrameInputs frameInputs(const QRectF &cellFrame, bool selected) const;
    void itemChildrenChanged();
    void itemDirtyChanged();

    QPointer<QObject> m_representedObject;
    QMetaObject::Connection m_childrenConnection;
    QMetaObject::Connection m_dirtyConnection;
    QPointer<QCSourceViewController> m_controlView;
    QString m_title;
    QImage m_image;
    bool m_showProgressIndicator = false;
    QRectF m_progressIndicatorFrame;
};
