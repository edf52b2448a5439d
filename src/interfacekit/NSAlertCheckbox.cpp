/*
 * Puts an optional check box into the accessory area of an alert. The box can exist without
 * counting as shown: the public accessors go through checkbox(), which also asks for informative
 * text, so on an alert without it a new text or state is dropped. Show the box first, then set its
 * text and state.
 */
#include "interfacekit/NSAlertCheckbox.h"

#include <QCheckBox>
#include <QVBoxLayout>

NSAlertCheckbox *NSAlertCheckbox::alertWithMessageText(const QString &message, const QString &defaultButton,
                                                       const QString &alternateButton, const QString &otherButton,
                                                       const QString &informativeText, QWidget *parent)
{
    auto *alert = new NSAlertCheckbox(parent);
    alert->setUpAlert(message, defaultButton, alternateButton, otherButton, informativeText);
    return alert;
}

NSAlertCheckbox::NSAlertCheckbox(QWidget *parent)
    : QCAccessoryAlert(parent)
{
    auto *layout = new QVBoxLayout(accessory());
    layout->setContentsMargins(0, 0, 0, 0);
}

void NSAlertCheckbox::setShowsCheckbox(bool shows)
{
    // Asking again for what is already so changes nothing, so an existing box keeps its text and
    // tick.
    if (shows == (m_checkbox != nullptr))
        return;
    if (shows) {
        m_checkbox = new QCheckBox(accessory());
        m_checkbox->setObjectName(QStringLiteral("alertCheckbox"));
        accessory()->layout()->addWidget(m_checkbox);
        accessory()->layout()->setAlignment(m_checkbox, Qt::AlignLeft);
    } else {
        // Deleting the box also clears the QPointer, so wantsAccessory() below already answers
        // false when the accessory is placed again.
        delete m_checkbox.data();
    }
    placeAccessory(wantsAccessory());
}

bool NSAlertCheckbox::showsCheckbox() const
{
    return checkbox() != nullptr;
}

QCheckBox *NSAlertCheckbox::checkbox() const
{
    // Without informative text the box has no place in the alert.
    return hasInformativeText() ? m_checkbox.data() : nullptr;
}

void NSAlertCheckbox::setCheckboxText(const QString &text)
{
    // Text set before the box is shown is not kept for later.
    if (QCheckBox *box = checkbox())
        box->setText(text);
}

QString NSAlertCheckbox::checkboxText() const
{
    const QCheckBox *box = checkbox();
    // A shown box answers a string even when its text is empty.
    if (!box)
        return QString();
    return box->text().isNull() ? QStringLiteral("") : box->text();
}

void NSAlertCheckbox::setCheckboxState(int state)
{
    if (QCheckBox *box = checkbox())
        box->setChecked(state != 0);
}

int NSAlertCheckbox::checkboxState() const
{
    const QCheckBox *box = checkbox();
    return box ? (box->isChecked() ? 1 : 0) : -1;
}
