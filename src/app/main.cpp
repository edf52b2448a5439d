// Cordwyn: the desktop client for one user's online documents account.
#include "app/QGApplication.h"
#include "platform/QuitSignals.h"

int main(int argc, char **argv)
{
    QGApplication app(argc, argv);
    QuitSignals::install(app);
    return app.run();
}
