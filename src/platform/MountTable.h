#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// One mount of this process's mount table (/proc/self/mountinfo).
struct MountEntry {
    QString device;     // "major:minor"
    QString mountPoint; // as the kernel lists it, escapes undone
    QString type;       // e.g. "fuse.cordwyn"
    QString source;     // e.g. "Tarndisk"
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
    // The mounts at the folder (compared as a clean path), bottom first.
    static QList<MountEntry> entriesAt(const QString &mountPoint);
};
