#pragma once

#include <QString>

class QDBusConnection;

#include <functional>

// Hands files to the desktop: opening one with its preferred application and
// revealing one in the file viewer. Opening goes to `xdg-open`; revealing asks
// the desktop's file manager over the session bus to show the file selected,
// and where no file manager answers there, opens the containing folder. Tests
// install a handler that records the requests, so nothing is ever launched
// from a test.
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

    // Shows `path` selected in the file manager reached on `bus`
    // (org.freedesktop.FileManager1 ShowItems) without waiting for it; when
    // the bus has no such service, or the call fails, `openFolder` gets the
    // containing folder later on the event loop (at once without a bus).
    // Answers whether the desktop was asked; false only when no bus was there
    // and the folder could not be opened.
    static bool showItemInFileManager(const QString &path, const QDBusConnection &bus,
                                      std::function<bool(const QString &folder)> openFolder);

    // Replace the desktop until the singletons are reset (an empty handler restores it).
    static void setHandler(Handler handler);
    using OpenWithHandler = std::function<bool(const QString &path, const QString &application)>;
    static void setOpenWithHandler(OpenWithHandler handler);
};
