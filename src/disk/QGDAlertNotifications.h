#pragma once

#include "platform/AlertPresenter.h"

#include <QString>

// The engine's alerts in the disk helper, which has no windows and nobody to
// answer a dialog: each is shown as a desktop notification and answered at
// once with its cautious button, the one that deletes and changes nothing.
// No other button is pressed here: nothing is trashed or opened without the
// user, no upload is cancelled, no page is opened.
class QGDAlertNotifications {
public:
    // Makes this the program's alert presenter. Addresses stay unopened: the
    // helper has no opener.
    static void install();

    // Sends the notification and answers the alert's cautious button at once,
    // without waiting for the notification server; a notification that could
    // not be shown is logged.
    static int present(const Alert &alert);

    // The notification's body: the informative text, then what the cautious
    // answer leaves undone.
    static QString body(const Alert &alert);
};
