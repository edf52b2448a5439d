#pragma once

#include "interfacekit/PWLevelIndicatorCell.h"

#include <QWidget>

#include <optional>

// A five-star rating control. While the pointer moves over it, the stars
// preview the rating under the pointer (5 × x / width); leaving shows the
// chosen rating again; a press chooses the rating shown and sends action().
// It takes the keyboard focus when the pointer enters or it is clicked.
class PWLevelIndicator : public QWidget {
    Q_OBJECT
    Q_PROPERTY(double floatValue READ floatValue WRITE setFloatValue)
    Q_PROPERTY(double chosenFloatValue READ chosenFloatValue WRITE setChosenFloatValue)
public:
    explicit PWLevelIndicator(QWidget *parent = nullptr);
    ~PWLevelIndicator() override;

    PWLevelIndicatorCell &cell() { return m_cell; }
    const PWLevelIndicatorCell &cell() const { return m_cell; }

    // The rating shown (the preview while hovering), 0 to 5.
    double floatValue() const { return m_cell.floatValue(); }
    void setFloatValue(double value);
    // The rating last chosen; setting it also shows it.
    double chosenFloatValue() const { return m_chosenFloatValue; }
    void setChosenFloatValue(double value);

    // The rating previewed at `position` in the control: 5 × x / width while
    // the point lies strictly inside the control, else nothing.
    std::optional<double> previewValueAt(const QPointF &position) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    // Sent once per press, after the rating shown became the chosen one.
    void action(PWLevelIndicator *sender);

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    PWLevelIndicatorCell m_cell;
    double m_chosenFloatValue = 0.0;
};
