/*
 * Accepts or refuses a proposed text as a whole, by its length. A line edit calls validate(),
 * which leaves the decision to isPartialStringValid() and stores the error text it gets back.
 */
#include "interfacekit/QCTextLengthFormatter.h"

#include <QApplication>

QCTextLengthFormatter::QCTextLengthFormatter(QObject *parent)
    : QValidator(parent)
{
}

QCTextLengthFormatter *QCTextLengthFormatter::textLengthFormatter(QObject *parent)
{
    return new QCTextLengthFormatter(parent);
}

void QCTextLengthFormatter::setMaxLength(int maxLength)
{
    if (maxLength == m_maxLength)
        return;
    m_maxLength = maxLength;
    emit maxLengthChanged(maxLength);
    emit changed();
}

QString QCTextLengthFormatter::stringForObjectValue(const QVariant &value) const
{
    // Tests for the exact type because toString() also converts: the number 42 would otherwise
    // come back as "42".
    return value.metaType() == QMetaType::fromType<QString>() ? value.toString() : QString();
}

bool QCTextLengthFormatter::getObjectValue(QVariant *value, const QString &string, QString *errorDescription) const
{
    Q_UNUSED(errorDescription);
    if (value)
        *value = string;
    return true;
}

bool QCTextLengthFormatter::isPartialStringValid(const QString &partialString, QString *newEditingString,
                                                 QString *errorDescription) const
{
    // With a limit of 5, five units pass and six do not; a character outside the basic plane takes
    // two.
    if (partialString.size() > m_maxLength) {
        if (newEditingString)
            *newEditingString = QString();
        if (errorDescription)
            *errorDescription = StringTooLongDescription;
        QApplication::beep();
        return false;
    }
    if (newEditingString)
        *newEditingString = partialString;
    return true;
}

QValidator::State QCTextLengthFormatter::validate(QString &input, int &pos) const
{
    Q_UNUSED(pos);
    QString error;
    const bool valid = isPartialStringValid(input, nullptr, &error);
    // Stored on both outcomes: error is still empty after a text that fits, which wipes the
    // previous reason.
    m_lastErrorDescription = error;
    return valid ? Acceptable : Invalid;
}
