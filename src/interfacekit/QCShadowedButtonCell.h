#pragma once

#include "interfacekit/QCAttributedString.h"

#include <QPixmap>
#include <QPushButton>
#include <QRectF>

#include <optional>

class QPainter;

// A push button whose image is drawn over a shadow: by default light grey
// (white 0.85), one pixel below the image, unblurred, which makes the image
// look pressed into the surface. The shadow is drawn only while the button is
// enabled; a disabled button shows its image flat.
class QCShadowedButtonCell : public QPushButton {
    Q_OBJECT
public:
    explicit QCShadowedButtonCell(QWidget *parent = nullptr);
    ~QCShadowedButtonCell() override;

    // White 0.85 at full alpha, offset one pixel down the screen, blur 0.
    static QCShadow defaultShadow();

    // The image's shadow; none draws the image alone.
    const std::optional<QCShadow> &shadow() const { return m_shadow; }
    void setShadow(const std::optional<QCShadow> &shadow);

    // Draws the image into `frame`: over the shadow when there is one and
    // the button is enabled, else alone.
    void drawImage(QPainter *painter, const QPixmap &image, const QRectF &frame) const;
    // Draws the image into `frame` over `shadow`: the image's shape in the
    // shadow's colour, moved by its offset and, with a blur radius above 0,
    // spread over that radius.
    static void drawImageWithShadow(QPainter *painter, const QPixmap &image, const QRectF &frame,
                                    const std::optional<QCShadow> &shadow);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::optional<QCShadow> m_shadow;
};
