#pragma once

#include "interfacekit/QCAccessoryAlert.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QString>

// An alert with a labelled text field under its informative text: the label
// on the left, the field 6 px right of it reaching 24 px short of the
// window's right edge, both on one row. The field gets the focus when the
// alert is shown. The controls are there only while shown
// (setShowsTextField(true)) and only when the alert has informative text;
// otherwise the getters answer a null string. What the user typed is read
// back after the run. Main thread only.
class NSAlertTextField : public QCAccessoryAlert {
    Q_OBJECT
public:
    // The alert as the platform's plain alert constructor builds it (see
    // QCAccessoryAlert::setUpAlert). The caller (or `parent`) owns it.
    static NSAlertTextField *alertWithMessageText(const QString &message, const QString &defaultButton,
                                                  const QString &alternateButton, const QString &otherButton,
                                                  const QString &informativeText, QWidget *parent = nullptr);

    explicit NSAlertTextField(QWidget *parent = nullptr);

    // True makes the label and the field (if there are none); false removes
    // and deletes them.
    void setShowsTextField(bool shows);
    bool showsTextField() const;

    // Act only while shown; the getters answer a null string otherwise.
    void setStaticTextFieldText(const QString &text);
    QString staticTextFieldText() const;
    void setEditableTextFieldText(const QString &text);
    QString editableTextFieldText() const;

    // The label and the field while shown, else null: what a user (or a
    // test's responder) types into.
    QLabel *staticTextField() const;
    QLineEdit *editableTextField() const;

protected:
    bool wantsAccessory() const override { return m_editableTextField != nullptr; }
    QWidget *initialFocusWidget() const override;

private:
    QPointer<QLabel> m_staticTextField;
    QPointer<QLineEdit> m_editableTextField;
};
