// Cordwyn Tarndisk: the helper that runs the document engine, serves it to
// Cordwyn on the session bus and mounts the account as the volume "Tarndisk".
#include "disk/QGDApplication.h"

#include "platform/FreedMemory.h"
#include "platform/QuitSignals.h"

int main(int argc, char **argv)
{
    // The helper holds the whole account for months: its heap is kept free
    // of the holes a large list's passing buffers would leave.
    FreedMemory::mapLargeBlocksApart();
    // Without a desktop the helper still runs: the engine and the volume need no screen.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM") && !qEnvironmentVariableIsSet("DISPLAY")
        && !qEnvironmentVariableIsSet("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGDApplication app(argc, argv);
    QuitSignals::install(app);
    return app.run();
}
