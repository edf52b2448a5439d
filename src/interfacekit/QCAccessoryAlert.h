#pragma once

#include <QList>
#include <QMessageBox>
#include <QPointer>
#include <QString>
#include <QStringList>

class QAbstractButton;
class QShowEvent;

// An alert box that carries extra controls (an "accessory") under its
// informative text: the shared base of NSAlertCheckbox and NSAlertTextField.
// The accessory is placed only when the alert has informative text; without
// it nothing is added. Runs go through QCModalRunner, so a test responder
// answers them; while it answers, the alert's controls exist and can be set as
// a user would set them. Main thread only.
class QCAccessoryAlert : public QMessageBox {
    Q_OBJECT
public:
    explicit QCAccessoryAlert(QWidget *parent = nullptr);

    // The message, the buttons in order (the default first; "OK" when no
    // default title is given, the alternate and other buttons only when given)
    // and the informative text as given. A "Cancel" button is the one Escape
    // presses.
    void setUpAlert(const QString &message, const QString &defaultButton, const QString &alternateButton,
                    const QString &otherButton, const QString &informativeText);

    // The button titles in order, the default first.
    QStringList buttonTitles() const;
    bool hasInformativeText() const { return !informativeText().isEmpty(); }

    // Runs the alert application-modal through QCModalRunner and answers the
    // index of the pressed button (0, the default, when the answer names no
    // button), or QCModalRunner::NoButtonReturnCode when the alert was
    // destroyed while it ran. The controls keep what the user set: read them
    // back after the run.
    int runModal();

protected:
    // The container of the subclass's controls, placed below the informative
    // text across its column; its layout is the subclass's. Its margins are set
    // here: 14 px above, and on the right what keeps the controls 24 px short
    // of the window's right edge.
    QWidget *accessory() const { return m_accessory; }
    // Puts the accessory under the informative text (or takes it out when
    // there is none or `wanted` is false). Called again before every run and
    // show, since the box rebuilds its layout when its texts change.
    void placeAccessory(bool wanted);
    // Whether the subclass has controls to show.
    virtual bool wantsAccessory() const = 0;
    // The control that gets the focus when the alert is shown: the first
    // button unless a subclass knows better.
    virtual QWidget *initialFocusWidget() const;

    void showEvent(QShowEvent *event) override;

private:
    QWidget *informativeLabel() const;
    // Grows or shrinks a shown alert to its controls at once.
    void refitShownWindow();

    QWidget *m_accessory = nullptr;
    QList<QPointer<QAbstractButton>> m_buttons;
};
