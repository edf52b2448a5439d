#pragma once

#include <QString>

// Where Cordwyn keeps things on this system. Every location follows $HOME and
// the XDG variables, so a test that points them at a temporary folder never
// touches the real user's files.
class Places {
public:
    // The user's home folder ($HOME).
    static QString homeDir();
    // Application Support: $XDG_DATA_HOME, else ~/.local/share.
    static QString applicationSupportDir();
    // $XDG_CONFIG_HOME, else ~/.config.
    static QString configDir();
    // "Quenlo/Cordwyn" inside Application Support: logs and library folders live here.
    static QString cordwynSupportDir();
    // The library folder of one account: "Quenlo/Cordwyn/<account>".
    static QString libraryFolder(const QString &accountName);
    // A log file beside the library folders ("Cordwyn.log", "Cordwyn Tarndisk.log").
    static QString logFilePath(const QString &fileName);
    // The property-list file that holds one defaults domain.
    static QString defaultsFile(const QString &domain);
    // A private temporary folder (mode 0700): under $XDG_RUNTIME_DIR when set,
    // else under $TMPDIR (or /tmp) with the user id in its name. Created on demand.
    static QString temporaryDir();
    // Where temporaryDir() is, without creating it.
    static QString temporaryDirPath();
    // temporaryDir() for files whose contents must stay the user's own: the
    // folder is checked as makeOwnedDirsBelow() checks it (a real folder, not
    // a link, owned by the user and made 0700) and created when missing.
    // Empty, with `error` saying why, when it cannot be used.
    static QString checkedTemporaryDir(QString *error = nullptr);
    // A named subfolder of temporaryDir(), created on demand.
    static QString temporarySubdir(const QString &name);
    // Where the disk helper mounts the account: ~/Tarndisk unless `override` names another folder.
    static QString mountFolder(const QString &override = QString());

    // Creates `path` and its parents with the given mode on the last component.
    static bool makePrivateDir(const QString &path, QString *error = nullptr);
    // Walks the folders of `relativePath` below the existing folder `base`
    // one at a time without following a symbolic link, creating the missing
    // ones (mode 0700) when `create` is set. Each must be a real folder (not
    // a link) owned by the user; the first one, the user's private folder,
    // is also given mode 0700. False with errno set (EACCES for a folder that
    // fails those checks, ENOENT for a missing one when not creating) and
    // `error` naming the path and the reason.
    static bool makeOwnedDirsBelow(const QString &base, const QString &relativePath, bool create, QString *error = nullptr);
};
