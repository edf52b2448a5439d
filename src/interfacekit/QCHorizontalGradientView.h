#pragma once

#include <QColor>
#include <QWidget>

// A band in two colours: the left three quarters plain in the left colour,
// the right quarter a gradient from the left colour to the right one. A
// missing colour counts as clear (and a missing left colour leaves the left
// part unpainted). The setters repaint when the value changes.
class QCHorizontalGradientView : public QWidget {
    Q_OBJECT
public:
    explicit QCHorizontalGradientView(QWidget *parent = nullptr);
    ~QCHorizontalGradientView() override;

    QColor leftColor() const { return m_leftColor; }
    void setLeftColor(const QColor &color);
    QColor rightColor() const { return m_rightColor; }
    void setRightColor(const QColor &color);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_leftColor;
    QColor m_rightColor;
};
