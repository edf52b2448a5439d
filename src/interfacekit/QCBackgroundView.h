#pragma once

#include <QColor>
#include <QImage>
#include <QRectF>
#include <QWidget>

class QPainter;

// A plain view that fills its background: with the background image (drawn
// stretched over backgroundBounds(), or tiled as a pattern), else with the
// background colour (light grey from the start; an invalid colour fills
// nothing). The setters store only: they do not repaint, so a caller that
// changes a shown view calls update() itself.
class QCBackgroundView : public QWidget {
    Q_OBJECT
public:
    explicit QCBackgroundView(QWidget *parent = nullptr);
    ~QCBackgroundView() override;

    QColor backgroundColor() const { return m_backgroundColor; }
    void setBackgroundColor(const QColor &color);
    QImage backgroundImage() const { return m_backgroundImage; }
    void setBackgroundImage(const QImage &image);
    bool useAsPattern() const { return m_useAsPattern; }
    void setUseAsPattern(bool useAsPattern);

    // The rect the background fills: the whole view here.
    virtual QRectF backgroundBounds() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    // Fills backgroundBounds() as the class says; subclasses draw on top.
    void drawBackground(QPainter &painter) const;

private:
    QColor m_backgroundColor;
    QImage m_backgroundImage;
    bool m_useAsPattern = false;
};
