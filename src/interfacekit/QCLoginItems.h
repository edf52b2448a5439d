#pragma once

#include <QDBusConnection>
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

    // A running application as this session's bus knows it: it runs while
    // it owns `serviceName`, and it is asked to quit by the call, without
    // arguments, of `quitMethod` of `quitInterface` at `quitObjectPath`.
    // Nothing else of it is looked at: another session's copy, or any
    // program of the same name, is not this session's application.
    struct BusApplication {
        QString serviceName;
        QString quitObjectPath;
        QString quitInterface;
        QString quitMethod;
    };

    static constexpr double DefaultStopTimeout = 20.0;
    // How long the bus gets to answer a question about a name, in ms.
    static constexpr int BusAnswerTimeout = 5000;

    // Whether `serviceName` has an owner on `bus`. False for an empty name,
    // without a bus, or when the bus does not answer (logged).
    static bool applicationIsRunning(const QString &serviceName, QDBusConnection bus = QDBusConnection::sessionBus());
    // Asks the process that owns the application's name on `bus` to quit,
    // by its quit call sent to that process alone, then waits, serving the
    // event loop, until that process no longer owns the name or
    // `timeoutSeconds` passed. True at once when the name has no owner;
    // false, with the reason, when the bus cannot be reached or does not
    // answer, the call is refused, or the name is still owned at the end.
    static bool stopApplicationWithName(const BusApplication &application, QString *error = nullptr,
                                        double timeoutSeconds = DefaultStopTimeout,
                                        QDBusConnection bus = QDBusConnection::sessionBus());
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
