// Cordwyn: the desktop client for one user's online documents account.
#include "app/QGApplication.h"
#include "platform/QuitSignals.h"
#include "reporting/QCCrashLogWriter.h"

int main(int argc, char **argv)
{
    // A crash from here on, start-up included, leaves a log that the next
    // start offers to send.
    QGApplication::registerBundleInfo();
    QCCrashLogWriter::install(QGApplication::executableName());
    QGApplication app(argc, argv);
    QuitSignals::install(app);
    return app.run();
}
