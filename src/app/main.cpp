// Cordwyn: the desktop client for one user's online documents account.
#include "app/QGApplication.h"
#include "platform/QuitSignals.h"
#include "reporting/QCCrashLogWriter.h"

int main(int argc, char **argv)
{
    QGApplication app(argc, argv);
    // A crash from here on leaves a log that the next start offers to send.
    QGApplication::registerBundleInfo();
    QCCrashLogWriter::install(QGApplication::executableName());
    QuitSignals::install(app);
    return app.run();
}
