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

    // Replaces the desktop until the singletons are reset (an empty handler restores it).
    static void setHandler(Handler handler);
};
