#pragma once

#include "interfacekit/QCAttributedString.h"

#include <QIcon>
#include <QPushButton>
#include <QRectF>

class QPainter;

// The dark heads-up-display button: a capsule with a dark grey gradient and
// a darker outline, its title small and white over a black shadow, its
// image under the same shadow. As a widget, or painted into a cell of an
// item view through the static drawing steps.
class QGHudButtonCell : public QPushButton {
    Q_OBJECT
public:
    explicit QGHudButtonCell(QWidget *parent = nullptr);
    explicit QGHudButtonCell(const QString &title, QWidget *parent = nullptr);
    ~QGHudButtonCell() override;

    // Small system font, white, centred, truncated at the tail, over a black
    // shadow one pixel below.
    static QCAttributedString attributedTitle(const QString &title);
    // The frame inset by 0.5 as a capsule: gradient from grey 0.289 at the
    // top to 0.163 at the bottom, outlined in 0.112.
    static void drawBezelWithFrame(QPainter *painter, const QRectF &frame);
    static void drawTitle(QPainter *painter, const QRectF &frame, const QString &title);
    // The icon centred in the frame at `size`, over a black shadow one pixel below.
    static void drawImage(QPainter *painter, const QIcon &icon, const QRectF &frame, const QSize &size);
    // Bezel, then image or title (or both, the image left of the title).
    static void drawWithFrame(QPainter *painter, const QRectF &frame, const QString &title,
                              const QIcon &icon = QIcon(), const QSize &iconSize = QSize(10, 10));

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};
