#pragma once

class QCoreApplication;

// SIGTERM and SIGINT end the program's event loop, so a program stopped by
// the system or by Ctrl-C saves and cleans up as choosing Quit does. The
// handler only writes a byte to a socket; the loop reads it and quits.
namespace QuitSignals {

void install(QCoreApplication &app);

} // namespace QuitSignals
