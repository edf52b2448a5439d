#pragma once

#include <QWidget>

// A view painted white all over.
class QCWhiteView : public QWidget {
    Q_OBJECT
public:
    explicit QCWhiteView(QWidget *parent = nullptr);
    ~QCWhiteView() override;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};
