#include "app/QGInformationAlertsController.h"

#include "interfacekit/NSAlertCheckbox.h"
#include "interfacekit/QCModalRunner.h"
#include "platform/UserDefaults.h"

#include <QApplication>
#include <QCoreApplication>
#include <QPointer>

namespace {

// Set to YES by a ticked box; never registered, so NO until then.
const QString kSuppressFolderDeleteKey = QStringLiteral("QGSuppressFolderDeleteInformationAlert");
const QString kSuppressDocumentDeleteKey = QStringLiteral("QGSuppressDocumentDeleteInformationAlert");
const QString kSuppressFirstUploadKey = QStringLiteral("QGSuppressFirstUploadInformationAlert");

QString alertsTr(const char *text)
{
    return QCoreApplication::translate("QGInformationAlertsController", text);
}

bool isSuppressed(const QString &key)
{
    return UserDefaults::standard().boolForKey(key);
}

void suppress(const QString &key)
{
    UserDefaults::standard().setValue(key, true);
}

struct Outcome {
    // The pressed button's index; QCModalRunner::NoButtonReturnCode when the
    // alert went away unanswered.
    int button = QCModalRunner::NoButtonReturnCode;
    bool ticked = false;
};

// Runs an alert with "OK" (and the alternate button when given) and the
// suppression box, unticked at first, over the active window.
Outcome runWithSuppressionBox(const QString &message, const QString &informativeText, const QString &alternateButton)
{
    QPointer<NSAlertCheckbox> alert = NSAlertCheckbox::alertWithMessageText(message, alertsTr("OK"), alternateButton, QString(),
                                                                            informativeText, QApplication::activeWindow());
    alert->setShowsCheckbox(true);
    alert->setCheckboxText(alertsTr("Do not show this message again"));
    alert->setCheckboxState(0);
    Outcome outcome;
    outcome.button = alert->runModal();
    // Gone with its window while it ran: nothing was answered or ticked.
    if (!alert)
        return Outcome();
    outcome.ticked = alert->checkboxState() == 1;
    delete alert.data();
    return outcome;
}

// The delete warnings' common course: nothing when suppressed; "Cancel"
// never stores the suppression, any other answer does when the box is ticked.
int runDeleteWarning(const QString &suppressionKey, const QString &informativeText)
{
    if (isSuppressed(suppressionKey))
        return QGInformationAlertsController::Suppressed;
    const Outcome outcome = runWithSuppressionBox(alertsTr("Are you sure?"), informativeText, alertsTr("Cancel"));
    if (outcome.button == 1)
        return QGInformationAlertsController::Cancel;
    if (outcome.ticked)
        suppress(suppressionKey);
    return outcome.button == 0 ? QGInformationAlertsController::OK : QGInformationAlertsController::Other;
}

} // namespace

int QGInformationAlertsController::showFolderDeleteWarning()
{
    return runDeleteWarning(kSuppressFolderDeleteKey,
                            alertsTr("The selected folder(s) and all subfolders will be permanently deleted.  Any files contained "
                               "in these folders will remain untouched."));
}

int QGInformationAlertsController::showFileDeleteWarning()
{
    return runDeleteWarning(kSuppressDocumentDeleteKey, alertsTr("The selected document(s) will be moved to the trash."));
}

void QGInformationAlertsController::showFirstUploadInformationAlert()
{
    if (isSuppressed(kSuppressFirstUploadKey))
        return;
    const Outcome outcome = runWithSuppressionBox(
        alertsTr("Important Reminder"),
        alertsTr("Your document(s) will be imported to the Cordwyn library and uploaded to Google Docs.\n\nIf you want to make "
           "changes to a document and sync those changes to Google Docs, open the document by double clicking on the file "
           "in Cordwyn.\n\nChanges to the original file in the source folder will not sync to Google Docs."),
        QString());
    if (outcome.ticked)
        suppress(kSuppressFirstUploadKey);
}

void QGInformationAlertsController::showServiceInitalizingAlert()
{
    const Alert alert{alertsTr("Cordwyn is initializing"),
                      alertsTr("Cordwyn is initializing with the Google servers and not ready to begin uploading files.\n\nPlease "
                         "try again momentarily."),
                      {alertsTr("OK")}};
    QCModalRunner::runAlert(alert, QApplication::activeWindow());
}
