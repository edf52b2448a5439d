/*
 * Makes a label look and act like a link. The constructors and the one-argument setter all end in
 * the two-argument setStringValue(), which rewrites the palette and the font along with the text,
 * and a left press emits action().
 */
#include "interfacekit/QCURLTextField.h"

#include <QMouseEvent>

QCURLTextField::QCURLTextField(QWidget *parent) : QLabel(parent)
{
    // Plain text keeps markup in the string literal instead of rendering it.
    setTextFormat(Qt::PlainText);
    setTextInteractionFlags(Qt::NoTextInteraction);
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    setStringValue(QString());
}

QCURLTextField::QCURLTextField(const QString &string, QWidget *parent) : QCURLTextField(parent)
{
    setStringValue(string);
}

QCURLTextField::~QCURLTextField() = default;

void QCURLTextField::setStringValue(const QString &string)
{
    setStringValue(string, linkColor());
}

void QCURLTextField::setStringValue(const QString &string, const QColor &color)
{
    // The underline is drawn in the text's colour.
    QPalette colors = palette();
    const QColor shown = color.isValid() ? color : linkColor();
    // All three groups are set because Qt switches between them with the window's focus and the
    // enabled state, and the link colour must not change with them.
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        colors.setColor(group, QPalette::WindowText, shown);
    setPalette(colors);
    QFont underlined = font();
    underlined.setUnderline(true);
    setFont(underlined);
    setText(string);
}

QColor QCURLTextField::textColor() const
{
    return palette().color(QPalette::Active, QPalette::WindowText);
}

void QCURLTextField::mousePressEvent(QMouseEvent *event)
{
    // Other buttons keep the label's normal handling and send no action().
    if (event->button() != Qt::LeftButton) {
        QLabel::mousePressEvent(event);
        return;
    }
    event->accept();
    emit action(this);
}
