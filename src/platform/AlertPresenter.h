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
    // The button that deletes and changes nothing: the answer of a presenter
    // that cannot ask (the disk helper's notifications). Set where the
    // default acts.
    int cautiousButton = 0;
    // One sentence on what the cautious answer leaves undone and where the
    // user can still do it, told by a presenter that could not ask; empty
    // when nothing is left undone.
    QString notDone {};
};

// How this program shows alerts and opens addresses in the browser. The main
// application installs a presenter with modal dialogs, the disk helper one
// with desktop notifications that answers the cautious button; a program
// without one (tests install their own) answers every alert with its
// default button.
class AlertPresenter {
public:
    // Shows the alert and answers the index of the pressed button.
    using Presenter = std::function<int(const Alert &alert)>;
    using URLOpener = std::function<void(const QUrl &url)>;

    static void setPresenter(Presenter presenter);
    static void setURLOpener(URLOpener opener);

    // The index of the pressed button; 0 (the default) without a presenter;
    // the cautious button when the presenter answers an index the alert does
    // not have (its window was closed or destroyed without a button).
    static int runModal(const Alert &alert);
    // Nothing happens without an opener.
    static void openURL(const QUrl &url);
};
