#include "interfacekit/NSAlertTextField.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>

namespace {

// From the label's right edge to the field's left edge.
constexpr int kLabelToFieldGap = 6;
// The field is wide enough for a name to be read whole; a narrow alert grows.
constexpr int kMinimumFieldCharacters = 24;

// A shown control answers a string even when it is empty, so only "not
// shown" answers a null one.
QString shownText(const QString &text)
{
    return text.isNull() ? QStringLiteral("") : text;
}

} // namespace

NSAlertTextField *NSAlertTextField::alertWithMessageText(const QString &message, const QString &defaultButton,
                                                         const QString &alternateButton, const QString &otherButton,
                                                         const QString &informativeText, QWidget *parent)
{
    auto *alert = new NSAlertTextField(parent);
    alert->setUpAlert(message, defaultButton, alternateButton, otherButton, informativeText);
    return alert;
}

NSAlertTextField::NSAlertTextField(QWidget *parent)
    : QCAccessoryAlert(parent)
{
    auto *layout = new QHBoxLayout(accessory());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(kLabelToFieldGap);
}

void NSAlertTextField::setShowsTextField(bool shows)
{
    if (shows == (m_editableTextField != nullptr))
        return;
    auto *layout = static_cast<QHBoxLayout *>(accessory()->layout());
    if (shows) {
        // The label keeps its text's width; the field takes the rest of the
        // row, each at its own height, centred on the row.
        m_staticTextField = new QLabel(accessory());
        m_staticTextField->setObjectName(QStringLiteral("alertStaticTextField"));
        m_staticTextField->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
        m_editableTextField = new QLineEdit(accessory());
        m_editableTextField->setObjectName(QStringLiteral("alertEditableTextField"));
        m_editableTextField->setMinimumWidth(m_editableTextField->fontMetrics().averageCharWidth() *
                                             kMinimumFieldCharacters);
        layout->addWidget(m_staticTextField, 0, Qt::AlignVCenter);
        layout->addWidget(m_editableTextField, 1, Qt::AlignVCenter);
    } else {
        delete m_staticTextField.data();
        delete m_editableTextField.data();
    }
    placeAccessory(wantsAccessory());
}

bool NSAlertTextField::showsTextField() const
{
    return editableTextField() != nullptr;
}

QLabel *NSAlertTextField::staticTextField() const
{
    // Without informative text the row has no place in the alert.
    return hasInformativeText() ? m_staticTextField.data() : nullptr;
}

QLineEdit *NSAlertTextField::editableTextField() const
{
    return hasInformativeText() ? m_editableTextField.data() : nullptr;
}

void NSAlertTextField::setStaticTextFieldText(const QString &text)
{
    if (QLabel *label = staticTextField())
        label->setText(text);
}

QString NSAlertTextField::staticTextFieldText() const
{
    const QLabel *label = staticTextField();
    return label ? shownText(label->text()) : QString();
}

void NSAlertTextField::setEditableTextFieldText(const QString &text)
{
    if (QLineEdit *field = editableTextField())
        field->setText(text);
}

QString NSAlertTextField::editableTextFieldText() const
{
    const QLineEdit *field = editableTextField();
    return field ? shownText(field->text()) : QString();
}

QWidget *NSAlertTextField::initialFocusWidget() const
{
    if (QLineEdit *field = editableTextField())
        return field;
    return QCAccessoryAlert::initialFocusWidget();
}
