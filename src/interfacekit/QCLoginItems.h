#pragma once

#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QStringList>

// The application's login items: programs started at the user's login as XDG
// autostart entries ("<name>.desktop" in $XDG_CONFIG_HOME/autostart), and the
// running-application questions that go with them. Entries are keyed by name,
// so installing a name again replaces its entry. Nothing given is ever pasted
// into a command: the path is written as a quoted, escaped Exec value, and a
// name or path holding a control character is refused.
//
// Every operation reports a failure with one level-2 log line and, when
// `error` is given, the reason through it; `error` is left alone on success.
// Main thread only.
class QCLoginItems {
public:
    QCLoginItems() = delete;

    // One parsed autostart entry.
    struct Entry {
        QString filePath;
        QString fileName;
        // The program of the Exec line, unquoted back to the real path.
        QString path;
        // The keys of the [Desktop Entry] group, string escapes undone.
        QMap<QString, QString> values;
        // "Hidden=true": the entry is switched off and counts as absent.
        bool hidden = false;
    };

    static constexpr double DefaultStopTimeout = 10.0;

    // Whether a process of this user runs whose executable path contains
    // `name` (case-sensitive). False for an empty name.
    static bool applicationIsRunning(const QString &name);
    // Sends SIGTERM to each of this user's processes whose executable path
    // contains `name` (never to this process), then waits, serving the event
    // loop in 0.1 s steps, until none runs or `timeoutSeconds` passed. True
    // when none runs any more.
    static bool stopApplicationWithName(const QString &name, QString *error = nullptr,
                                        double timeoutSeconds = DefaultStopTimeout);
    // Removes the entry of `name`; a missing entry is no error.
    static bool removeLoginItemWithName(const QString &name, QString *error = nullptr);
    // Writes the entry of `name` starting `path`, replacing an earlier one of the same name.
    static bool installLoginItemWithName(const QString &name, const QString &path, QString *error = nullptr);
    // The path of the last entry (by file name) whose path contains `name`;
    // a null string when none does.
    static QString pathOfInstalledLoginItemWithName(const QString &name);

    // $XDG_CONFIG_HOME/autostart (~/.config/autostart without it).
    static QString autostartFolder();
    // The autostart folders of $XDG_CONFIG_DIRS (/etc/xdg without it), most important first.
    static QStringList systemAutostartFolders();
    // The entry file name of `name`: "/" and "%" are written as "%2F" and
    // "%25", and a leading "." as "%2E", so distinct names give distinct
    // files, none hidden or outside the folder; then ".desktop".
    static QString entryFileName(const QString &name);
    // The Exec value that starts `path` with no arguments, as written in the
    // file: the path in double quotes with '"', '`', '$' and '\' escaped by a
    // backslash, then every backslash doubled (the file's string escaping),
    // and '%' written as "%%".
    static QString execValueForPath(const QString &path);
    // The program that an Exec value (as written in the file) starts; a null
    // string when the value names none or its quoting is broken.
    static QString pathFromExecValue(const QString &value);
    // Why `text` cannot go into an entry (empty, a control character, broken
    // UTF-16); an empty string when it can. `what` names it in the reason.
    static QString refusalReason(const QString &text, const QString &what);
    // Writes an entry file atomically: Name, Exec for `path`, then `extraKeys`.
    static bool writeEntry(const QString &filePath, const QString &name, const QString &path,
                           const QList<QPair<QString, QString>> &extraKeys, QString *error);
    // The readable entries of `folder` sorted by file name; broken files are skipped with a log line.
    static QList<Entry> entriesInFolder(const QString &folder);
};
