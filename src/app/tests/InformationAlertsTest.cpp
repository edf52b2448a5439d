// The one-time alerts: their texts, the answers of the delete warnings, and
// what the suppression box stores ("Cancel" never stores it).
#include "app/QGInformationAlertsController.h"

#include "interfacekit/NSAlertCheckbox.h"
#include "interfacekit/QCModalRunner.h"
#include "platform/UserDefaults.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <functional>

namespace {

// The tests read the defaults under these literal names. If the controller stored a suppression
// under another name, the checks that expect true after a ticked box would fail.
const QString kFolderKey = QStringLiteral("QGSuppressFolderDeleteInformationAlert");
const QString kDocumentKey = QStringLiteral("QGSuppressDocumentDeleteInformationAlert");
const QString kUploadKey = QStringLiteral("QGSuppressFirstUploadInformationAlert");

// The alert with the suppression box that is running now.
NSAlertCheckbox *runningCheckboxAlert()
{
    // The alert is created inside the controller, so the tests hold no pointer to it and find it
    // among the top-level widgets by its type. The first match wins, which relies on one such
    // alert existing at a time. Null means that none exists or that the running alert has no
    // suppression box.
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *alert = qobject_cast<NSAlertCheckbox *>(widget))
            return alert;
    }
    return nullptr;
}

// What the user does with an alert: the button pressed, and whether the box gets ticked.
struct Answer {
    // An index into the request's button list: for the delete warnings 0 is OK and 1 is Cancel.
    // The default answer therefore presses the first button and leaves the box alone.
    int button = 0;
    bool tick = false;
};

class InformationAlertsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The responder plays the user's part while the alert exists, which is the moment its box
        // can be read and ticked. A test can install another responder in its place.
        QCModalRunner::setResponder([this](const QCModalRequest &request) {
            // The null text and the state -1 remain when no box is found, so an alert without a
            // box differs from one whose box is unticked, which gives 0.
            Seen seen{request, QString(), -1};
            // Answers are used up in order. The check for an empty list is needed because
            // takeFirst() must not be called on one.
            const Answer answer = answers.isEmpty() ? Answer() : answers.takeFirst();
            if (NSAlertCheckbox *alert = runningCheckboxAlert()) {
                seen.checkboxText = alert->checkboxText();
                // Read before the tick below; otherwise the record would show the test's own
                // change instead of the state the alert opened with.
                seen.checkboxStateBefore = alert->checkboxState();
                if (answer.tick && alert->checkbox())
                    alert->checkbox()->setChecked(true);
            }
            shown.append(seen);
            return QCModalResponse{answer.button, {}};
        });
    }

    struct Seen {
        QCModalRequest request;
        QString checkboxText;
        int checkboxStateBefore = -1;
    };
    QList<Answer> answers;
    QList<Seen> shown;
};

TEST_F(InformationAlertsTest, DeleteWarningsAnswerAndStoreSuppressionOnlyForConsent)
{
    // Both warnings go through the same steps, so a row holds just what differs: the call, the key
    // and the text.
    struct Warning {
        const char *name;
        std::function<int()> show;
        QString key;
        QString text;
    };
    const QList<Warning> warnings = {
        {"folder", &QGInformationAlertsController::showFolderDeleteWarning, kFolderKey,
         QStringLiteral("The selected folder(s) and all subfolders will be permanently deleted.  Any files contained in these "
                        "folders will remain untouched.")},
        {"document", &QGInformationAlertsController::showFileDeleteWarning, kDocumentKey,
         QStringLiteral("The selected document(s) will be moved to the trash.")},
    };
    for (const Warning &warning : warnings) {
        SCOPED_TRACE(warning.name);
        UserDefaults &defaults = UserDefaults::standard();
        // Without this a stored suppression would answer the first call, and without the clear the
        // counts 1, 2 and 3 below would include the previous warning's alerts.
        defaults.removeObjectForKey(warning.key);
        shown.clear();

        // Cancel with the box ticked: cancelled, and asked again next time.
        answers = {{1, true}};
        EXPECT_EQ(warning.show(), QGInformationAlertsController::Cancel);
        EXPECT_FALSE(defaults.boolForKey(warning.key));
        // Stops the test here if no alert was shown, since the lines below index the first record.
        ASSERT_EQ(shown.size(), 1);
        EXPECT_EQ(shown.at(0).request.kind, QCModalRequest::Kind::Alert);
        EXPECT_EQ(shown.at(0).request.title, QStringLiteral("Are you sure?"));
        EXPECT_EQ(shown.at(0).request.text, warning.text);
        EXPECT_EQ(shown.at(0).request.buttons, (QStringList{QStringLiteral("OK"), QStringLiteral("Cancel")}));
        EXPECT_EQ(shown.at(0).checkboxText, QStringLiteral("Do not show this message again"));
        EXPECT_EQ(shown.at(0).checkboxStateBefore, 0);

        // OK without the tick: consent, nothing stored.
        answers = {{0, false}};
        EXPECT_EQ(warning.show(), QGInformationAlertsController::OK);
        EXPECT_FALSE(defaults.boolForKey(warning.key));
        // The second record also proves that the ticked box of the cancelled alert did not
        // suppress this one.
        EXPECT_EQ(shown.size(), 2);

        // OK with the tick: consent, and from then on answered without asking.
        answers = {{0, true}};
        EXPECT_EQ(warning.show(), QGInformationAlertsController::OK);
        EXPECT_TRUE(defaults.boolForKey(warning.key));
        // This fourth call finds the stored key and returns its own value, not OK. No alert runs,
        // so the count stays at 3.
        EXPECT_EQ(warning.show(), QGInformationAlertsController::Suppressed);
        EXPECT_EQ(shown.size(), 3);
    }
}

TEST_F(InformationAlertsTest, AWarningThatGoesAwayUnansweredIsNoConsentAndStoresNothing)
{
    // Replaces the fixture's responder. This one destroys the alert while it runs and still
    // reports button 0, which would otherwise count as OK; the expected Other shows that the
    // vanished alert outweighs the button number.
    QCModalRunner::setResponder([](const QCModalRequest &) {
        if (NSAlertCheckbox *alert = runningCheckboxAlert()) {
            // Ticked before the deletion, so that a box state stored without consent would show up
            // in the defaults.
            alert->checkbox()->setChecked(true);
            delete alert;
        }
        return QCModalResponse{0, {}};
    });
    EXPECT_EQ(QGInformationAlertsController::showFileDeleteWarning(), QGInformationAlertsController::Other);
    EXPECT_FALSE(UserDefaults::standard().boolForKey(kDocumentKey));
    EXPECT_EQ(runningCheckboxAlert(), nullptr);
}

TEST_F(InformationAlertsTest, FirstUploadReminderIsShownUntilTheBoxIsTicked)
{
    // Two answers for three calls: the first leaves the box alone, the second ticks it, and the
    // third call must not run an alert, or the count below would be 3.
    answers = {{0, false}, {0, true}};
    QGInformationAlertsController::showFirstUploadInformationAlert();
    EXPECT_FALSE(UserDefaults::standard().boolForKey(kUploadKey));
    QGInformationAlertsController::showFirstUploadInformationAlert();
    EXPECT_TRUE(UserDefaults::standard().boolForKey(kUploadKey));
    QGInformationAlertsController::showFirstUploadInformationAlert();

    ASSERT_EQ(shown.size(), 2);
    EXPECT_EQ(shown.at(0).request.title, QStringLiteral("Important Reminder"));
    EXPECT_EQ(shown.at(0).request.text,
              QStringLiteral("Your document(s) will be imported to the Cordwyn library and uploaded to Google Docs.\n\nIf you want "
                             "to make changes to a document and sync those changes to Google Docs, open the document by double "
                             "clicking on the file in Cordwyn.\n\nChanges to the original file in the source folder will not "
                             "sync to Google Docs."));
    EXPECT_EQ(shown.at(0).request.buttons, QStringList{QStringLiteral("OK")});
    EXPECT_EQ(shown.at(0).checkboxText, QStringLiteral("Do not show this message again"));
    // No alert is left behind.
    EXPECT_EQ(runningCheckboxAlert(), nullptr);
}

TEST_F(InformationAlertsTest, ServiceInitializingAlertIsShownEveryTime)
{
    QGInformationAlertsController::showServiceInitalizingAlert();
    QGInformationAlertsController::showServiceInitalizingAlert();
    ASSERT_EQ(shown.size(), 2);
    for (const Seen &seen : shown) {
        EXPECT_EQ(seen.request.title, QStringLiteral("Cordwyn is initializing"));
        EXPECT_EQ(seen.request.text, QStringLiteral("Cordwyn is initializing with the Google servers and not ready to begin "
                                                     "uploading files.\n\nPlease try again momentarily."));
        EXPECT_EQ(seen.request.buttons, QStringList{QStringLiteral("OK")});
        // Still the null text the record began with, so no alert with a suppression box was
        // running. That fits an alert that is shown again on the second call.
        EXPECT_TRUE(seen.checkboxText.isNull());
    }
}

} // namespace
