#pragma once

#include <QColor>
#include <QWidget>

// A box: the view's bounds, or a rounded rectangle inside them when the
// border radius is above 0, filled with the fill colour and stroked with the
// border colour at the border width (each only when set; a width of 0 is the
// thinnest line). The setters repaint when the value changes. Nothing is set
// at the start, so a new view draws nothing.
class QCColoredView : public QWidget {
    Q_OBJECT
public:
    explicit QCColoredView(QWidget *parent = nullptr);
    ~QCColoredView() override;

    QColor fillColor() const { return m_fillColor; }
    void setFillColor(const QColor &color);
    QColor borderColor() const { return m_borderColor; }
    void setBorderColor(const QColor &color);
    // A radius that is not a finite number, and a width that is not a finite
    // number of 0 or more, are refused (logged): the value stays.
    double borderRadius() const { return m_borderRadius; }
    void setBorderRadius(double radius);
    double borderWidth() const { return m_borderWidth; }
    void setBorderWidth(double width);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_fillColor;
    QColor m_borderColor;
    double m_borderRadius = 0.0;
    double m_borderWidth = 0.0;
};
