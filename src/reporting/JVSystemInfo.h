#pragma once

#include <QString>

// The machine's facts as the crash reporter and feedback window describe them.
// Everything is read through QCSystemInformation's readers (os-release, DMI,
// /proc/cpuinfo) below its system root, so tests can point them at a fixture.

// The processor clock in MHz ("cpu MHz" of /proc/cpuinfo, rounded); 0 when unknown.
int JVClockSpeed();
// The processors online; 1 when that cannot be told.
int JVCountCores();
// The memory in MB ("MemTotal" of /proc/meminfo); 0 when unknown.
qint64 JVPhysicalRAMSize();
// The system's name and version: os-release's PRETTY_NAME, else "<NAME>
// <VERSION_ID>", else "Unknown".
QString JVSystemVersionString();
// The machine: DMI vendor and product ("LENOVO 20KH006MGE"); "Unknown (<what
// was found>)" when either is missing, with the kernel's machine name when
// neither is there. Worked out once a process.
QString JVMachineName();
// Forgets the machine name worked out before (tests; also done when the
// process's singletons are reset).
void JVResetMachineName();
// The processor's "model name" of /proc/cpuinfo; else "Unknown (<its
// "Hardware" or "Processor" line, else the architecture>)".
QString JVCPUName();
