#pragma once

#include "sync/QCSleepListener.h"

#include <QApplication>

// The helper's application: no windows and no main menu, only the tray item.
// It registers the helper's defaults, starts the logger, the engine and the
// agent at launch, saves what must survive at quit, and passes the system's
// sleep and wake on to the sync manager.
class QGDApplication : public QApplication, public QCSleepListener {
    Q_OBJECT
public:
    // The log file's name beside the library folders.
    static inline const QString LogFileName = QStringLiteral("Cordwyn Tarndisk.log");

    QGDApplication(int &argc, char **argv);
    ~QGDApplication() override;

    // The helper's defaults ("com.quenlo.cordwyndrive", with the server
    // settings' defaults as Cordwyn registers them), and the two display
    // settings of the volume written when absent.
    static void initialize();
    // Copies "QGShouldUseResumableUploads" from Cordwyn's defaults when it is
    // set there, and takes the servers chosen there (QGDServerChoice).
    static void readMainApplicationDefaults();
    // Logger, default policy, engine, then the agent. False when another
    // helper already serves this user: this one should quit.
    static bool applicationDidFinishLaunching();
    // Saves the document list and the properties (unless the first refresh
    // is still under way), the log level and the usage counters, then stops the agent.
    static void applicationWillTerminate();

    void systemWillSleep() override;
    void systemResumedFromSleep() override;

    // Launch, the event loop, then the terminate steps; answers the exit code.
    int run();
};
