#pragma once

#include "platform/NotificationCenter.h"

// Defaults keys the programs register for the engine.
CORDWYN_CONSTANT(QGPrivateServerAddress);
CORDWYN_CONSTANT(QGUsePrivateUploadServer);
CORDWYN_CONSTANT(QGPrivateUploadServerAddress);
CORDWYN_CONSTANT(QGAllowGoogleConversion);
CORDWYN_CONSTANT(QGShouldUseResumableUploads);
CORDWYN_CONSTANT(QGShouldFetchAccountInfo);
CORDWYN_CONSTANT(QGDocsFileSystemEnabled);
// Whether the usage counters are sent (registered YES by the main application only).
CORDWYN_CONSTANT(QGSendPhoneHomeAnalytics);

// The user defaults both programs register at start for the engine, and the
// data layer settings made at every launch. The main application and the disk
// helper each call registerDefaults once, before the data layer is first used.
class QGEngineDefaults {
public:
    enum Program { MainApplication, DiskHelper };

    // The feeds root of a private documents server, used when none is set:
    // where the local document service of the demo listens.
    static QString defaultPrivateServerAddress();
    // The four server settings as both programs register them: the public
    // service, with defaultPrivateServerAddress() for either private server.
    // The helper answers what Cordwyn answers for a key neither file holds.
    static QVariantMap serverDefaults();

    // Registers the defaults in the standard domain (the main application also
    // QGSendPhoneHomeAnalytics YES), sets both document-count
    // limits to 0 (no limit) and, in the main application with the disk feature
    // on and allowed (`canEnableTarndisk`), makes the data layer a mirror of
    // the helper's engine. The helper always runs the engine itself.
    static void registerDefaults(Program program, bool canEnableTarndisk);
};
