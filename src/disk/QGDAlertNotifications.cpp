/*
 * Answers each alert without waiting for anyone: present() picks the cautious button, logs it,
 * shows the notification and returns the button's index to the engine.
 */
#include "disk/QGDAlertNotifications.h"

#include "disk/QGFinderDialog.h"
#include "foundation/QCLogger.h"

#include <QStringList>

void QGDAlertNotifications::install()
{
    AlertPresenter::setPresenter(&QGDAlertNotifications::present);
}

int QGDAlertNotifications::present(const Alert &alert)
{
    const int answer = alert.cautiousButton;
    // An index outside the list reads as "OK" in the text; the returned number is unchanged.
    const QString button = alert.buttons.value(answer, QStringLiteral("OK"));
    QCLOG(1, QStringLiteral("Alert \"%1\" shown as a notification and answered \"%2\"").arg(alert.title, button));
    QGFinderDialog(alert.title, body(alert), QGFinderDialogIconCaution, alert.buttons, button).show();
    return answer;
}

QString QGDAlertNotifications::body(const Alert &alert)
{
    QStringList parts;
    for (const QString &part : {alert.informativeText, alert.notDone}) {
        // Empty parts are skipped, so no stray space is left.
        if (!part.isEmpty())
            parts.append(part);
    }
    return parts.join(QLatin1Char(' '));
}
