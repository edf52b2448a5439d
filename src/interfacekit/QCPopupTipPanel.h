#pragma once

#include <QWidget>

// The borderless, transparent window of a popup tip: it stays above other
// windows, is shown without being activated and never takes the focus, so
// typing goes on where it was while the tip is up.
class QCPopupTipPanel : public QWidget {
    Q_OBJECT
public:
    explicit QCPopupTipPanel(QWidget *parent = nullptr);
    ~QCPopupTipPanel() override;
};
