/*
 * Runs the one feedback window: it collects a subject, a message and an e-mail address, hands them
 * to a submitter, and answers the outcome with an alert or, after a failure, a zip archive of the
 * report. The submitter holds the report and the widgets only edit it, so values set before the
 * window exists show up once it is built. Sending sets a busy flag that disables the fields and
 * keeps the window open until one of the two outcome methods clears it. The static entry points
 * share one guarded pointer to the open panel, which closing the window empties before the
 * controller is deleted.
 */
#include "reporting/QCFeedbackPanelController.h"

#include "foundation/QCError.h"
#include "foundation/QCLogger.h"
#include "foundation/ZipArchive.h"
#include "interfacekit/QCModalRunner.h"
#include "interfacekit/QCWidgetExtensions.h"
#include "platform/Clock.h"
#include "platform/SingletonRegistry.h"
#include "reporting/QCScoutSumbitter.h"

#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QTextEdit>
#include <QVBoxLayout>

#include <utility>

namespace {

// The open panel; cleared when its window closes.
QPointer<QCFeedbackPanelController> s_feedbackPanelController;

// The pointer is emptied before the panel is deleted, so code that runs during the destruction
// finds no open panel. With no panel open this deletes null, which does nothing.
void registerPanelReset()
{
    SingletonRegistry::registerResetOnce(&s_feedbackPanelController, [] {
        delete std::exchange(s_feedbackPanelController, nullptr).data();
    });
}

// Placeholders such as %1 are filled in by the callers after the lookup, so the text looked up
// stays the same whatever is put into it.
QString localized(const char *text)
{
    return QCWindowController::localizedString(QString::fromUtf8(text));
}

// Clean-up for paths that have already failed: the result of the removal is ignored so that the
// first reason stays the one reported. An empty path or a missing file is accepted.
void removeQuietly(const QString &path)
{
    if (!path.isEmpty() && QFileInfo::exists(path))
        QFile::remove(path);
}

// The open panel, or a new one centred on the screen.
QCFeedbackPanelController *openOrMakePanel()
{
    // A QPointer turns null by itself when its object is destroyed, so a pointer found here
    // belongs to a living panel.
    if (QCFeedbackPanelController *open = s_feedbackPanelController.data())
        return open;
    registerPanelReset();
    // No parent owns the panel: it is freed by panelWindowDidClose or by the singleton reset.
    auto *panel = new QCFeedbackPanelController;
    s_feedbackPanelController = panel;
    // Only a new panel is centred; one that is already open stays where the user moved it.
    if (QDialog *dialog = panel->window())
        QCWidgetExtensions::centerOnScreen(dialog);
    return panel;
}

} // namespace

QCFeedbackPanelController *QCFeedbackPanelController::showPanel()
{
    QCFeedbackPanelController *panel = openOrMakePanel();
    panel->showWindow();
    return panel;
}

QCFeedbackPanelController *QCFeedbackPanelController::displayFeedbackPanelForProject(const QString &project,
                                                                                     const QString &area,
                                                                                     const QString &senderEmail)
{
    QCFeedbackPanelController *panel = openOrMakePanel();
    // Project and area are replaced even on a panel that is already open, while the subject and
    // message typed there stay. They count from the next send, since the request body is put
    // together at that moment.
    panel->setScoutProject(project);
    panel->setScoutArea(area);
    if (!senderEmail.isEmpty())
        panel->setSenderEmail(senderEmail);
    panel->showWindow();
    return panel;
}

QCFeedbackPanelController *QCFeedbackPanelController::feedbackPanelController()
{
    return s_feedbackPanelController.data();
}

// The defaults go into the submitter here, before any window exists, because buildWindow fills the
// fields from it. displayFeedbackPanelForProject replaces project and area afterwards.
QCFeedbackPanelController::QCFeedbackPanelController(QObject *parent)
    : QCWindowController(parent)
    , m_reportGenerator(new QCScoutSumbitter(this))
{
    m_reportGenerator->setScoutUsername(QStringLiteral("RadeRiv"));
    m_reportGenerator->setScoutProject(QStringLiteral("Feedback - All Products"));
    m_reportGenerator->setScoutArea(QStringLiteral("Mac"));
    m_reportGenerator->setMessage(QStringLiteral(""));
    m_reportGenerator->setForceNewBug(true);
    // The close signal is what ends the panel's life, so every way of closing the window, by
    // button or by code, leads to the same clean-up.
    connect(this, &QCWindowController::windowDidClose, this, &QCFeedbackPanelController::panelWindowDidClose);
}

// The submitter is a child object and is destroyed with the controller; its own destructor cancels
// a connection that is still running.
QCFeedbackPanelController::~QCFeedbackPanelController() = default;

// Makes the widgets, fills them from the submitter and connects them last, so that the initial
// filling is not reported back as an edit. The members are guarded pointers that turn null when
// the window's widgets are destroyed, which is why the other methods test them before use.
bool QCFeedbackPanelController::buildWindow(QDialog *window)
{
    window->setWindowTitle(QStringLiteral("Send Feedback"));
    // While the report is on its way the window stays: closing it would
    // drop the report, and with it the saved copy a failure leaves.
    QCWidgetExtensions::keepOpenWhile(window, [this] { return m_sendingFeedback; });

    auto *intro = new QLabel(QStringLiteral("Tell us what you think, what went wrong or what you miss. "
                                            "Your system configuration is sent along with your message."),
                             window);
    intro->setObjectName(QStringLiteral("introLabel"));
    intro->setWordWrap(true);

    auto *subjectLabel = new QLabel(QStringLiteral("Subject:"), window);
    m_subjectField = new QLineEdit(window);
    m_subjectField->setObjectName(QStringLiteral("subjectField"));
    m_subjectField->setText(m_reportGenerator->description());
    subjectLabel->setBuddy(m_subjectField);

    auto *messageLabel = new QLabel(QStringLiteral("Message:"), window);
    m_messageField = new QTextEdit(window);
    m_messageField->setObjectName(QStringLiteral("messageField"));
    // The message is read back with toPlainText, so formatting pasted from elsewhere would be lost
    // on sending; refusing it shows the user what will really go out.
    m_messageField->setAcceptRichText(false);
    // Tab moves on to the e-mail field instead of putting a tab character into the message.
    m_messageField->setTabChangesFocus(true);
    m_messageField->setMinimumSize(420, 200);
    m_messageField->setPlainText(m_reportGenerator->message());
    messageLabel->setBuddy(m_messageField);

    auto *emailLabel = new QLabel(QStringLiteral("E-mail (optional):"), window);
    m_emailField = new QLineEdit(window);
    m_emailField->setObjectName(QStringLiteral("emailField"));
    m_emailField->setText(m_reportGenerator->email());
    emailLabel->setBuddy(m_emailField);

    m_configurationButton = QCWidgetExtensions::makeButton(QStringLiteral("Configuration…"), QStringLiteral("configurationButton"), this,
                                                           [this] { onConfigurationReport(); });
    m_progressIndicator = new QProgressBar(window);
    m_progressIndicator->setObjectName(QStringLiteral("progressIndicator"));
    // No range: an indicator that only says "busy".
    m_progressIndicator->setRange(0, 0);
    m_progressIndicator->setTextVisible(false);
    m_progressIndicator->setMaximumWidth(120);
    // Keeps its place in the row while hidden, so the buttons do not move.
    QSizePolicy keepSpace = m_progressIndicator->sizePolicy();
    keepSpace.setRetainSizeWhenHidden(true);
    m_progressIndicator->setSizePolicy(keepSpace);
    m_progressIndicator->hide();
    m_doNotSendButton = QCWidgetExtensions::makeButton(QStringLiteral("Don't Send"), QStringLiteral("doNotSendButton"), this,
                                                       [this] { onDoNotSend(); });
    m_sendButton = new QPushButton(QStringLiteral("Send"), window);
    m_sendButton->setObjectName(QStringLiteral("sendButton"));
    // Return pressed in one of the single-line fields triggers this button; in the message field
    // it still starts a new line.
    m_sendButton->setDefault(true);

    auto *fields = new QGridLayout;
    fields->addWidget(subjectLabel, 0, 0, Qt::AlignRight | Qt::AlignVCenter);
    fields->addWidget(m_subjectField, 0, 1);
    fields->addWidget(messageLabel, 1, 0, Qt::AlignRight | Qt::AlignTop);
    fields->addWidget(m_messageField, 1, 1);
    fields->addWidget(emailLabel, 2, 0, Qt::AlignRight | Qt::AlignVCenter);
    fields->addWidget(m_emailField, 2, 1);
    // Row 1 is the message, so extra height goes to it while subject and e-mail keep their size.
    fields->setRowStretch(1, 1);
    fields->setColumnStretch(1, 1);

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_configurationButton);
    buttons->addWidget(m_progressIndicator);
    buttons->addStretch(1);
    buttons->addWidget(m_doNotSendButton);
    buttons->addWidget(m_sendButton);

    auto *layout = new QVBoxLayout(window);
    layout->addWidget(intro);
    layout->addLayout(fields, 1);
    layout->addLayout(buttons);

    // The sheet with the configuration text, shown on the window.
    m_configurationSheet = new QDialog(window);
    // onConfigurationReport passes this name on as the identifier of the modal request, so
    // renaming the sheet changes that identifier too.
    m_configurationSheet->setObjectName(QStringLiteral("ConfigurationSheet"));
    m_configurationSheet->setWindowTitle(QStringLiteral("System Configuration"));
    // Closing the sheet must not count as closing the last window, which could end the
    // application.
    m_configurationSheet->setAttribute(Qt::WA_QuitOnClose, false);
    auto *sheetLabel = new QLabel(QStringLiteral("This information is sent along with your feedback:"),
                                  m_configurationSheet);
    sheetLabel->setWordWrap(true);
    m_configurationText = new QPlainTextEdit(m_configurationSheet);
    m_configurationText->setObjectName(QStringLiteral("configurationText"));
    m_configurationText->setReadOnly(true);
    // Long values scroll sideways instead of breaking, so a line on screen is a line of the
    // report.
    m_configurationText->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_configurationText->setMinimumSize(420, 160);
    m_configurationOkButton = new QPushButton(QStringLiteral("OK"), m_configurationSheet);
    m_configurationOkButton->setObjectName(QStringLiteral("configurationOkButton"));
    m_configurationOkButton->setDefault(true);
    auto *sheetButtons = new QHBoxLayout;
    sheetButtons->addStretch(1);
    sheetButtons->addWidget(m_configurationOkButton);
    auto *sheetLayout = new QVBoxLayout(m_configurationSheet);
    sheetLayout->addWidget(sheetLabel);
    sheetLayout->addWidget(m_configurationText, 1);
    sheetLayout->addLayout(sheetButtons);

    // The fields edit the report as the user types.
    connect(m_subjectField, &QLineEdit::textChanged, m_reportGenerator, &QCScoutSumbitter::setDescription);
    // QTextEdit's signal carries no text, so the lambda fetches it; the line edits pass theirs
    // straight to the setter.
    connect(m_messageField, &QTextEdit::textChanged, this, [this] {
        m_reportGenerator->setMessage(m_messageField->toPlainText());
    });
    connect(m_emailField, &QLineEdit::textChanged, m_reportGenerator, &QCScoutSumbitter::setEmail);
    connect(m_sendButton, &QPushButton::clicked, this, &QCFeedbackPanelController::onSend);
    connect(m_configurationOkButton, &QPushButton::clicked, this, &QCFeedbackPanelController::onConfigurationSheetOk);
    return true;
}

void QCFeedbackPanelController::showWindow()
{
    QCWidgetExtensions::bringToFront(window());
}

QDialog *QCFeedbackPanelController::configurationSheet()
{
    // Called for its effect: the sheet is made in buildWindow, so without this a first call would
    // return null.
    window();
    return m_configurationSheet;
}

QString QCFeedbackPanelController::scoutProject() const
{
    return m_reportGenerator->scoutProject();
}

// No widget shows the project or the area, so only the submitter needs the new value, unlike the
// e-mail address.
void QCFeedbackPanelController::setScoutProject(const QString &project)
{
    m_reportGenerator->setScoutProject(project);
}

QString QCFeedbackPanelController::scoutArea() const
{
    return m_reportGenerator->scoutArea();
}

void QCFeedbackPanelController::setScoutArea(const QString &area)
{
    m_reportGenerator->setScoutArea(area);
}

QString QCFeedbackPanelController::senderEmail() const
{
    return m_reportGenerator->email();
}

// Before the window is built there is no field, and buildWindow picks the address up from the
// submitter later. The comparison spares a field that already holds the text, since setting it
// again would move the cursor; a real change comes back through textChanged and stores the same
// address once more.
void QCFeedbackPanelController::setSenderEmail(const QString &email)
{
    m_reportGenerator->setEmail(email);
    if (m_emailField && m_emailField->text() != email)
        m_emailField->setText(email);
}

// Switches the panel between idle and busy. The early return keeps the signal to real changes, and
// the flag is set before the signal goes out, so a slot that asks isSendingFeedback gets the new
// state. The Configuration button is left out on purpose of the list below and stays usable while
// sending.
void QCFeedbackPanelController::setSendingFeedback(bool sending)
{
    if (m_sendingFeedback == sending)
        return;
    m_sendingFeedback = sending;
    // The casts give the list a single element type; the guarded pointers have different ones.
    for (QWidget *control : {static_cast<QWidget *>(m_subjectField), static_cast<QWidget *>(m_messageField),
                             static_cast<QWidget *>(m_emailField), static_cast<QWidget *>(m_sendButton),
                             static_cast<QWidget *>(m_doNotSendButton)}) {
        if (control)
            control->setEnabled(!sending);
    }
    if (m_progressIndicator)
        m_progressIndicator->setVisible(sending);
    emit sendingFeedbackChanged(sending);
}

// Takes what the fields hold at this moment, whether or not a change signal has delivered it. A
// field that does not exist leaves the submitter's value alone, so a report filled in by code
// survives.
void QCFeedbackPanelController::commitEditing()
{
    if (m_subjectField)
        m_reportGenerator->setDescription(m_subjectField->text());
    if (m_messageField)
        m_reportGenerator->setMessage(m_messageField->toPlainText());
    if (m_emailField)
        m_reportGenerator->setEmail(m_emailField->text());
}

// Checks the report, adds the configuration and starts the submission; the result comes back
// through one of the two callbacks.
void QCFeedbackPanelController::onSend()
{
    // The slot can be called from code as well, so the disabled button alone does not keep a
    // second send out.
    if (m_sendingFeedback)
        return;
    commitEditing();

    QString missing;
    // Trimming serves the check only: a subject of three spaces counts as empty, but a filled one
    // is sent with its spaces. With both fields empty the alert names the subject. The busy flag
    // is not set yet, so returning leaves the panel ready for editing.
    if (m_reportGenerator->description().trimmed().isEmpty())
        missing = localized("The subject field is not filled.");
    else if (m_reportGenerator->message().trimmed().isEmpty())
        missing = localized("The message field is not filled.");
    if (!missing.isEmpty()) {
        QCModalRunner::runAlert(
            Alert{missing, localized("You must fill the subject and message field."), {localized("OK")}}, window());
        return;
    }

    // The extra text is built anew from the message at each send, so a second try does not add the
    // configuration twice. Passing both values to one arg call fills the placeholders in a single
    // pass, so a "%2" typed by the user stays as typed.
    m_reportGenerator->setExtra(QStringLiteral("%1\r\n\r\nSystem configuration:\r\n%2")
                                    .arg(m_reportGenerator->message(), QCScoutSumbitter::configurationInfo()));
    // The outcome arrives on a later turn of the event loop, so the window is
    // marked busy before it can.
    setSendingFeedback(true);
    // A singleton reset can delete the panel while the report is under way; the callbacks then
    // find a null pointer and do nothing.
    QPointer<QCFeedbackPanelController> self(this);
    QCScoutSumbitterDelegate delegate;
    delegate.scoutSubmitSucceededWithResponse = [self](const QString &) {
        if (self)
            self->feedbackSuccessfullySent();
    };
    delegate.scoutSubmitFailedWithError = [self](const QCError &error) {
        if (self)
            self->feedbackFailedSend(error);
    };
    m_reportGenerator->sendReport(delegate);
}

void QCFeedbackPanelController::onDoNotSend()
{
    closeWindow();
}

void QCFeedbackPanelController::onConfigurationReport()
{
    // Asking for the window first also makes the sheet, so the test below sees it even on the
    // first call.
    QDialog *dialog = window();
    if (!dialog || !m_configurationSheet)
        return;
    const QString configuration = QCScoutSumbitter::configurationInfo();
    m_configurationText->setPlainText(configuration);
    // Title, text and button label are taken from the sheet's own widgets and text, so the request
    // describes what the user sees.
    QCModalRequest request;
    request.kind = QCModalRequest::Kind::Panel;
    request.identifier = m_configurationSheet->objectName();
    request.title = m_configurationSheet->windowTitle();
    request.text = configuration;
    request.buttons = {m_configurationOkButton->text()};
    request.parent = dialog;
    request.sheet = true;
    // The sheet's end only takes it off the window; it changes nothing.
    QCModalRunner::beginSheet(m_configurationSheet, request, {});
}

void QCFeedbackPanelController::onConfigurationSheetOk()
{
    if (m_configurationSheet)
        m_configurationSheet->done(QDialog::Accepted);
}

// The busy flag has to go first: the window refuses to close while it is set, and closeWindow
// below would have no effect.
void QCFeedbackPanelController::feedbackSuccessfullySent()
{
    setSendingFeedback(false);
    QCModalRunner::runAlert(Alert{localized("Feedback sent."), localized("Thank you for your feedback."), {localized("OK")}},
                            window());
    closeWindow();
}

QString QCFeedbackPanelController::savedReportFolder()
{
    const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    // The system may name a Desktop folder that does not exist, so the path alone is not enough.
    if (!desktop.isEmpty() && QFileInfo(desktop).isDir())
        return desktop;
    return QDir::homePath();
}

// Only the archive's name is tested, because the text file is removed once it has been zipped. If
// "<prefix>.txt.zip" exists, n = 1 gives "<prefix>(1).txt"; if that one's archive exists as well,
// n = 2 gives "<prefix>(2).txt".
QString QCFeedbackPanelController::savedReportPath(const QString &folder, const QDate &date)
{
    const QString prefix = QDir(folder).filePath(QStringLiteral("Quenlo-") + date.toString(QStringLiteral("yyyy-MM-dd")));
    QString path = prefix + QStringLiteral(".txt");
    for (int n = 1; QFileInfo::exists(path + QStringLiteral(".zip")); ++n)
        path = QStringLiteral("%1(%2).txt").arg(prefix).arg(n);
    return path;
}

// Writes the text file, zips it under a temporary name, renames the archive and then removes the
// text file. The reason pointer must not be null: each failing path writes through it, and success
// leaves it untouched.
QString QCFeedbackPanelController::saveReport(const QString &text, QString *why)
{
    const QString textPath = savedReportPath(savedReportFolder(), Clock::now().toLocalTime().date());
    const QString zipPath = textPath + QStringLiteral(".zip");

    QSaveFile file(textPath);
    const QByteArray bytes = text.toUtf8();
    // The steps run in order and stop at the first failure. A short write counts as one, and the
    // file appears under its final name only with commit.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        *why = QStringLiteral("The file %1 could not be written: %2").arg(textPath, file.errorString());
        // An uncommitted QSaveFile leaves nothing behind.
        return {};
    }

    // The archive is made under a temporary name beside its final one and
    // renamed into place whole, so a half-written archive never stays.
    QString partPath;
    {
        // Used only to reserve an unused name: the end of the block closes the file, and the
        // archive is then written to that path.
        QTemporaryFile part(QFileInfo(textPath).dir().filePath(QStringLiteral(".Quenlo-XXXXXX.zip.part")));
        // Otherwise the end of the block would delete the file whose name partPath keeps.
        part.setAutoRemove(false);
        if (!part.open()) {
            *why = QStringLiteral("The archive %1 could not be made: %2").arg(zipPath, part.errorString());
            removeQuietly(textPath);
            return {};
        }
        // Read after open, which is when the X's of the template are replaced by the unique part.
        partPath = part.fileName();
    }
    ZipArchive zip;
    QString zipFailure;
    if (!zip.CreateZipFile2(partPath))
        zipFailure = QStringLiteral("could not be created");
    else if (!zip.addFileToZip(textPath, QFileInfo(textPath).fileName()))
        zipFailure = QStringLiteral("could not take the file %1").arg(textPath);
    // The close stands first in the condition so that it runs after an earlier failure too, before
    // the file is renamed or removed. The second test keeps the earlier reason from being
    // overwritten.
    if (!zip.CloseZipFile2() && zipFailure.isEmpty())
        zipFailure = QStringLiteral("could not be finished");
    if (zipFailure.isEmpty()) {
        QFile finished(partPath);
        // QFile does not rename over an existing file: if an archive has taken the name since
        // savedReportPath chose it, this fails and that archive is kept.
        if (!finished.rename(zipPath))
            zipFailure = QStringLiteral("could not be put in place: %1").arg(finished.errorString());
    }
    if (!zipFailure.isEmpty()) {
        *why = QStringLiteral("The archive %1 %2").arg(zipPath, zipFailure);
        removeQuietly(partPath);
        removeQuietly(textPath);
        return {};
    }

    QFile textFile(textPath);
    // A text file that stays behind is only logged, because the archive is already in place and
    // the report counts as saved.
    if (!textFile.remove())
        QCLOG(2, QStringLiteral("The file was not removed !!! (%1: %2)").arg(textPath, textFile.errorString()));
    return zipPath;
}

// Saves the report when sending failed and decides by the result whether the window may close. The
// busy flag is cleared first, so that the window can close in one case and the fields can be
// edited again in the other.
void QCFeedbackPanelController::feedbackFailedSend(const QCError &error)
{
    setSendingFeedback(false);
    QCLOG(1, QStringLiteral("The feedback was not sent: %1").arg(error.localizedDescription()));

    // The text holds the subject, then the message with the configuration as onSend joined them,
    // then the e-mail address after a blank line.
    const QString text = QStringLiteral("%1\r\n%2\r\n\r\n%3")
                             .arg(m_reportGenerator->description(), m_reportGenerator->extra(), m_reportGenerator->email());
    QString why;
    const QString zipPath = saveReport(text, &why);
    if (zipPath.isEmpty()) {
        // Neither sent nor saved: the window stays open with the text, so the
        // user can try again or copy it.
        QCLOG(2, QStringLiteral("The feedback was neither sent nor saved: %1").arg(why));
        const QString explanation =
            localized("Your feedback could not be sent, and it could not be saved to a file either (%1). "
                      "Your text is still in the feedback window: please try again later.")
                .arg(why);
        QCModalRunner::runAlert(Alert{localized("Feedback not sent."), explanation, {localized("OK")}}, window());
        return;
    }

    // The path is joined on rather than passed through arg, and arg applies to the last piece
    // only, so a percent sign in a folder name is left as it is.
    const QString explanation =
        localized("We apologize for the inconvenience, but there was a problem contacting the Feedback Server. "
                  "Your feedback is very important to us, so we have saved the contents of the report in a file "
                  "located at ")
        + zipPath + localized(". Please e-mail this file to %1 so that it reaches us.").arg(QString::fromLatin1(SupportAddress));
    QCModalRunner::runAlert(Alert{localized("Feedback not sent."), explanation, {localized("OK")}}, window());
    // The archive now holds the text, so the window can go without losing it.
    closeWindow();
}

void QCFeedbackPanelController::panelWindowDidClose()
{
    // Emptied at once and not with the later deletion: a panel asked for in between is made new
    // instead of being the one about to go. The comparison leaves the pointer alone when it no
    // longer refers to this panel.
    if (s_feedbackPanelController == this)
        s_feedbackPanelController = nullptr;
    // Called from the window's own signal: the window goes with the
    // controller on a later turn.
    deleteLater();
}
