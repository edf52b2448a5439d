#pragma once

#include "foundation/QCError.h"

#include <QString>
#include <QStringList>

// The icon names a dialog may carry.
inline const QString QGFinderDialogIconStop = QStringLiteral("stop");
inline const QString QGFinderDialogIconNote = QStringLiteral("note");
inline const QString QGFinderDialogIconCaution = QStringLiteral("caution");

// A message to the user from the disk helper, which has no windows: shown as a
// desktop notification, never as a dialog that blocks. The buttons and the
// default button are kept with the message; a notification offers none.
class QGFinderDialog {
public:
    QGFinderDialog() = default;
    QGFinderDialog(const QString &title, const QString &text, const QString &icon, const QStringList &buttons,
                   const QString &defaultButton);

    static QGFinderDialog finderDialogWithTitle(const QString &title, const QString &text, const QString &icon,
                                                const QStringList &buttons, const QString &defaultButton);
    // "Error", the error's description, the caution icon and an "OK" button.
    static QGFinderDialog finderDialogForError(const QCError &error);

    QString title() const { return m_title; }
    void setTitle(const QString &title) { m_title = title; }
    QString text() const { return m_text; }
    void setText(const QString &text) { m_text = text; }
    QString icon() const { return m_icon; }
    void setIcon(const QString &icon) { m_icon = icon; }
    // Kept only: the notification shows the icon named by icon().
    QString customIconPath() const { return m_customIconPath; }
    void setCustomIconPath(const QString &path) { m_customIconPath = path; }
    QStringList buttons() const { return m_buttons; }
    void setButtons(const QStringList &buttons) { m_buttons = buttons; }
    QString defaultButton() const { return m_defaultButton; }
    void setDefaultButton(const QString &button) { m_defaultButton = button; }

    // Sends the notification (title as summary, text as body) and returns at
    // once; a notification that could not be shown is logged.
    void show() const;

    // The desktop icon for a dialog icon: stop, note and caution map to the
    // error, information and warning icons; any other name to information.
    static QString desktopIconName(const QString &icon);

private:
    static void displayFailed(const QString &why);

    QString m_title;
    QString m_text;
    QString m_icon;
    QString m_customIconPath;
    QStringList m_buttons;
    QString m_defaultButton;
};
