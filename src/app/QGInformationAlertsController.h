#pragma once

// One-time alerts with a check box that suppresses them from then on, asked
// before documents or folders are deleted and shown after the first upload,
// and the alert for a service that is not ready to upload yet. They run
// through the interface kit's modal runner. Main thread only.
class QGInformationAlertsController {
public:
    QGInformationAlertsController() = delete;

    // Answers of the two delete warnings; callers take Suppressed and OK as consent.
    enum WarningAnswer { Suppressed = 0, OK = 1, Cancel = 2, Other = 3 };

    static int showFolderDeleteWarning();
    static int showFileDeleteWarning();
    static void showFirstUploadInformationAlert();
    static void showServiceInitalizingAlert();
};
