#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

// One mount of this process's mount table (/proc/self/mountinfo), with the
// kernel's escapes ("\040" and the like) undone.
struct MountEntry {
    QString device;     // "major:minor"
    QString mountPoint; // as the kernel lists it, escapes undone
    QString type;       // e.g. "fuse.cordwyn"
    QString source;     // e.g. "Tarndisk"
    int mountId = -1;
    int parentId = -1;
    QString root; // the folder of the file system mounted here ("/" unless a bind mount)
    QString superOptions;

    // A FUSE file system ("fuse", "fuseblk" or "fuse.<name>").
    bool isFuse() const;
};

// Reads the mounts this process sees. Mounts at one folder stack: a later
// entry lies over an earlier one.
class MountTable {
public:
    // Every mount, in the table's order; empty when the table cannot be read.
    static QList<MountEntry> entries();
    // The mounts of a table in the kernel's mountinfo form; lines that do
    // not have its fields are left out.
    static QList<MountEntry> parse(const QByteArray &table);
    // One line of the table; nothing when it lacks the table's fields (whole
    // numbers for the ids, a "major:minor" device, an absolute mount point,
    // the "-" separator followed by a type and a source).
    static std::optional<MountEntry> parseLine(const QByteArray &line);
    // A field with the kernel's octal escapes ("\040" for a blank, "\011",
    // "\012", "\134") undone; an unfinished escape is kept as it stands.
    static QString unescapeField(const QByteArray &field);
    // The mounts at the folder (compared as a clean path), bottom first.
    static QList<MountEntry> entriesAt(const QString &mountPoint);
};
