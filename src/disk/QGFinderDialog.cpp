/*
 * Carries a message's title, text and icon to the desktop's notification service. Showing it does
 * not wait for the user, and the outcome comes back through a callback that logs a failure.
 */
#include "disk/QGFinderDialog.h"

#include "foundation/QCLogger.h"
#include "platform/DesktopNotifications.h"

#include <QCoreApplication>

QGFinderDialog::QGFinderDialog(const QString &title, const QString &text, const QString &icon, const QStringList &buttons,
                               const QString &defaultButton)
    : m_title(title)
    , m_text(text)
    , m_icon(icon)
    , m_buttons(buttons)
    , m_defaultButton(defaultButton)
{
}

QGFinderDialog QGFinderDialog::finderDialogWithTitle(const QString &title, const QString &text, const QString &icon,
                                                     const QStringList &buttons, const QString &defaultButton)
{
    return QGFinderDialog(title, text, icon, buttons, defaultButton);
}

QGFinderDialog QGFinderDialog::finderDialogForError(const QCError &error)
{
    // One translated string serves as both the button and the default, so the default matches an
    // entry of the list in any language.
    const QString ok = QCoreApplication::translate("QGFinderDialog", "OK");
    return QGFinderDialog(QCoreApplication::translate("QGFinderDialog", "Error"), error.localizedDescription(),
                          QGFinderDialogIconCaution, {ok}, ok);
}

QString QGFinderDialog::desktopIconName(const QString &icon)
{
    if (icon == QGFinderDialogIconStop)
        return QStringLiteral("dialog-error");
    if (icon == QGFinderDialogIconCaution)
        return QStringLiteral("dialog-warning");
    return QStringLiteral("dialog-information");
}

void QGFinderDialog::show() const
{
    // The callback captures nothing of the dialog, so a temporary dialog may be gone by the time
    // the result arrives; displayFailed is static for the same reason.
    DesktopNotifications::notify(m_title, m_text, desktopIconName(m_icon), [](bool shown, const QString &why) {
        if (!shown)
            displayFailed(why);
    });
}

void QGFinderDialog::displayFailed(const QString &why)
{
    QCLOG(1, QStringLiteral("Error occurred while displaying Finder dialog: %1").arg(why));
}
