#pragma once

#include <QColor>
#include <QLabel>

// A text shown as a link: underlined, blue unless told another colour, under
// a pointing-hand cursor. A press on it sends action(); its text is never
// edited or selected.
class QCURLTextField : public QLabel {
    Q_OBJECT
public:
    explicit QCURLTextField(QWidget *parent = nullptr);
    explicit QCURLTextField(const QString &string, QWidget *parent = nullptr);
    ~QCURLTextField() override;

    static QColor linkColor() { return QColor::fromRgbF(0.0, 0.0, 1.0, 1.0); }

    QString stringValue() const { return text(); }
    // Shows the string as a link in linkColor().
    void setStringValue(const QString &string);
    // Shows the string as a link in `color` (text and underline); an invalid
    // colour gives linkColor().
    void setStringValue(const QString &string, const QColor &color);
    // The colour of the text and its underline.
    QColor textColor() const;

signals:
    // Sent once per press.
    void action(QCURLTextField *sender);

protected:
    void mousePressEvent(QMouseEvent *event) override;
};
