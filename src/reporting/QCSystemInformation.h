#pragma once

#include <QString>

// Facts about this machine for problem reports, each as text. They are read
// from the system's files below a root folder ("/" for this machine; tests
// point it at a fixture tree); a fact that cannot be read is "Unknown".
class QCSystemInformation {
public:
    QCSystemInformation() = delete;

    // "<NAME> <VERSION_ID>" of os-release ("Debian GNU/Linux 12").
    static QString OSVersion();
    // The kernel's machine name and the DMI product name joined by a blank
    // ("x86_64 ThinkPad X1 Carbon"); "Unknown" when either is missing.
    static QString machineType();
    // The processor's architecture ("x86_64", "arm64"); "?" when unknown.
    static QString processorType();
    // The number of processors the system has online, in decimal.
    static QString nrOfProcessors();
    // The mount points of the real file systems (devices, network and FUSE
    // file systems; not proc, sysfs, tmpfs and the like), joined by ", ".
    static QString mountedVolumes();

    // The readers underneath, shared with the crash reporter.
    // A value of etc/os-release (else usr/lib/os-release), unquoted; null when missing.
    static QString osReleaseValue(const QString &key);
    // The trimmed text of sys/class/dmi/id/<name>; null when missing or empty.
    static QString dmiValue(const QString &name);
    // The value of the first "<key> : <value>" line of proc/cpuinfo; null when missing.
    static QString cpuInfoValue(const QString &key);
    // The same of proc/meminfo ("MemTotal" gives "16323844 kB").
    static QString memInfoValue(const QString &key);
    // The kernel's machine name (uname); null when unknown.
    static QString kernelMachine();
    // The processors online; 0 when unknown.
    static int processorCount();

    // The folder the system's files are read below; "/" unless set.
    static QString systemRoot();
    static void setSystemRoot(const QString &root);
};
