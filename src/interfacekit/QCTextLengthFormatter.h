#pragma once

#include <QString>
#include <QValidator>
#include <QVariant>

// Limits the length of what is typed into a text field (a QLineEdit takes
// it as its validator). Lengths count UTF-16 units. A change that makes the
// text longer than the limit is refused with a beep, and the reason is kept
// in lastErrorDescription(). The limit is 0 until set, which refuses any text.
class QCTextLengthFormatter : public QValidator {
    Q_OBJECT
    Q_PROPERTY(int maxLength READ maxLength WRITE setMaxLength NOTIFY maxLengthChanged)
public:
    static inline const QString StringTooLongDescription = QStringLiteral("String too long.");

    explicit QCTextLengthFormatter(QObject *parent = nullptr);
    // A new formatter with the limit 0, owned by `parent` (or by the caller).
    static QCTextLengthFormatter *textLengthFormatter(QObject *parent = nullptr);

    int maxLength() const { return m_maxLength; }
    void setMaxLength(int maxLength);

    // The value when it holds a string, else a null string.
    QString stringForObjectValue(const QVariant &value) const;
    // The object value of a text is the text itself; always true.
    bool getObjectValue(QVariant *value, const QString &string, QString *errorDescription) const;
    // True (and the new editing string set to the text) when the text fits;
    // otherwise false, the editing string cleared to null, the error
    // description set to StringTooLongDescription, and a beep.
    bool isPartialStringValid(const QString &partialString, QString *newEditingString, QString *errorDescription) const;

    // Acceptable when the text fits, Invalid (the editor keeps its old text) when not.
    State validate(QString &input, int &pos) const override;

    // The reason the last text was refused; empty once a text is accepted.
    QString lastErrorDescription() const { return m_lastErrorDescription; }

signals:
    void maxLengthChanged(int maxLength);

private:
    int m_maxLength = 0;
    mutable QString m_lastErrorDescription;
};
