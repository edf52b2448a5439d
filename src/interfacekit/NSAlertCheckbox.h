#pragma once

#include "interfacekit/QCAccessoryAlert.h"

#include <QCheckBox>
#include <QPointer>
#include <QString>

// An alert with a check box under its informative text ("Do not ask
// again"). The box is there only while shown (setShowsCheckbox(true)) and
// only when the alert has informative text; otherwise the getters answer as
// not shown. Its text and state, set before the run or by the user during it,
// are read back after the run. Main thread only.
class NSAlertCheckbox : public QCAccessoryAlert {
    Q_OBJECT
public:
    // The alert as the platform's plain alert constructor builds it (see
    // QCAccessoryAlert::setUpAlert). The caller (or `parent`) owns it.
    static NSAlertCheckbox *alertWithMessageText(const QString &message, const QString &defaultButton,
                                                 const QString &alternateButton, const QString &otherButton,
                                                 const QString &informativeText, QWidget *parent = nullptr);

    explicit NSAlertCheckbox(QWidget *parent = nullptr);

    // True makes the check box (if there is none); false removes and deletes it.
    void setShowsCheckbox(bool shows);
    bool showsCheckbox() const;

    // Act on the box only while it is shown; otherwise the text is a null
    // string and the state -1. States: 0 off, 1 on (any other value sets on).
    void setCheckboxText(const QString &text);
    QString checkboxText() const;
    void setCheckboxState(int state);
    int checkboxState() const;

    // The check box while shown, else null: what a user (or a test's
    // responder) ticks.
    QCheckBox *checkbox() const;

protected:
    bool wantsAccessory() const override { return m_checkbox != nullptr; }

private:
    QPointer<QCheckBox> m_checkbox;
};
