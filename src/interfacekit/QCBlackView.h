#pragma once

#include <QWidget>

// A view painted black wherever it is asked to repaint.
class QCBlackView : public QWidget {
    Q_OBJECT
public:
    explicit QCBlackView(QWidget *parent = nullptr);
    ~QCBlackView() override;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};
