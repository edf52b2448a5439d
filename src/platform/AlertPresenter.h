#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>

// A question or a failure put before the user.
struct Alert {
    QString title;
    QString informativeText;
    // The buttons, the default first. Empty: the presenter's own "OK".
    QStringList buttons;
};

// How this program shows alerts and opens addresses in the browser. The main
// application installs a presenter with modal dialogs; a program without one
// (the disk helper shows no dialogs, tests install their own) answers every
// alert with its default button.
class AlertPresenter {
public:
    // Shows the alert and answers the index of the pressed button.
    using Presenter = std::function<int(const Alert &alert)>;
    using URLOpener = std::function<void(const QUrl &url)>;

    static void setPresenter(Presenter presenter);
    static void setURLOpener(URLOpener opener);

    // The index of the pressed button; 0 (the default) without a presenter, or
    // when the presenter answers an index the alert does not have.
    static int runModal(const Alert &alert);
    // Nothing happens without an opener.
    static void openURL(const QUrl &url);
};
