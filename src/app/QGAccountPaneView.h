#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QPointer>
#include <QWidget>

class QGAccountViewController;
class QFormLayout;
class QLabel;
class QProgressBar;
class QPushButton;

// The preferences' Account pane: the account's upload limits, whether it
// uploads files of any kind, the storage used of the total with a bar and a
// sentence, and a button to the page about premier accounts. It shows what
// its QGAccountViewController says and follows its changes.
//
// Each value label is named after the controller property it shows
// ("formattedDocumentsSizeLimit", ...). Main thread only.
class QGAccountPaneView : public QWidget {
    Q_OBJECT
public:
    // Over `controller`, or over a controller of its own when none is given.
    explicit QGAccountPaneView(QGAccountViewController *controller = nullptr, QWidget *parent = nullptr);
    ~QGAccountPaneView() override;

    QGAccountViewController *controller() const;

    // The parts, for the preferences window and its tests.
    QLabel *usedStorageLabel() const { return m_usedStorageLabel; }
    QProgressBar *usedStorageBar() const { return m_usedStorageBar; }
    QPushButton *learnMoreButton() const { return m_learnMoreButton; }

    // The bar's range: the rate in thousandths.
    static constexpr int UsedStorageBarMaximum = 1000;

private:
    QLabel *addValueRow(QFormLayout *form, const QString &title, const char *property);
    // Takes every text again from the controller.
    void updateValues();

    QPointer<QGAccountViewController> m_controller;
    QList<QPair<QLabel *, QByteArray>> m_valueLabels;
    QLabel *m_usedStorageLabel = nullptr;
    QProgressBar *m_usedStorageBar = nullptr;
    QPushButton *m_learnMoreButton = nullptr;
};
