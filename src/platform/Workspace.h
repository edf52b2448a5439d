#pragma once

#include <QString>

#include <functional>

// Hands files to the desktop: opening one with its preferred application and
// revealing one in the file viewer. By default both go to `xdg-open` (the
// file viewer shows the containing folder); tests install a handler that
// records the requests, so nothing is ever launched from a test.
class Workspace {
public:
    enum class Action { Open, Select };
    // Answers whether the request was handed over.
    using Handler = std::function<bool(Action action, const QString &path)>;

    // False for an empty path or one that does not exist, and when the desktop could not be asked.
    static bool openFile(const QString &path);
    static bool selectFile(const QString &path);

    // Opens the file with the program at `application` (an executable). False
    // when either is missing or the program could not be started.
    static bool openFileWithApplication(const QString &path, const QString &application);
    // Asks the user for a program to open a file with; empty when the user
    // cancels, and always without a chooser (the main application installs one).
    using ApplicationChooser = std::function<QString(const QString &title)>;
    static void setApplicationChooser(ApplicationChooser chooser);
    static QString chooseApplication(const QString &title);

    // Replace the desktop until the singletons are reset (an empty handler restores it).
    static void setHandler(Handler handler);
    using OpenWithHandler = std::function<bool(const QString &path, const QString &application)>;
    static void setOpenWithHandler(OpenWithHandler handler);
};
