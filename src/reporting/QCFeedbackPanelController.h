#pragma once

#include "interfacekit/QCWindowController.h"

#include <QDate>
#include <QObject>
#include <QPointer>
#include <QString>

class QCError;
class QCScoutSumbitter;
class QDialog;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTextEdit;

// The feedback window: the user types a subject, a message and an optional
// e-mail address and sends them, with the machine's configuration appended,
// to the maker's issue tracker. A report that cannot be sent is saved as a zip
// archive on the Desktop (the home folder without one) and the user is told
// where; when even that fails, the window stays open with the text in it.
//
// One panel at a time: showPanel / displayFeedbackPanelForProject make it when
// none is open, and it goes away when its window closes (or when the process's
// singletons are reset): the controller deletes itself on a later turn of the
// event loop once its window has closed. Main thread only.
class QCFeedbackPanelController : public QCWindowController {
    Q_OBJECT
    Q_PROPERTY(bool sendingFeedback READ isSendingFeedback NOTIFY sendingFeedbackChanged)
    Q_PROPERTY(QString scoutProject READ scoutProject WRITE setScoutProject)
    Q_PROPERTY(QString scoutArea READ scoutArea WRITE setScoutArea)
    Q_PROPERTY(QString senderEmail READ senderEmail WRITE setSenderEmail)
public:
    // Where the user is asked to send a report that could not be sent.
    static constexpr const char *SupportAddress = "support@quenlo.com";

    // Shows the open panel, or a new one centred on the screen.
    static QCFeedbackPanelController *showPanel();
    // The same, filed under `project` and `area`; the e-mail address is set
    // only when `senderEmail` is not empty, so an empty one keeps what the
    // open panel holds.
    static QCFeedbackPanelController *displayFeedbackPanelForProject(const QString &project, const QString &area,
                                                                     const QString &senderEmail);
    // The open panel, or null.
    static QCFeedbackPanelController *feedbackPanelController();

    explicit QCFeedbackPanelController(QObject *parent = nullptr);
    ~QCFeedbackPanelController() override;

    // Shows the window and brings it to the front.
    void showWindow();

    // The submitter's project, area and e-mail address.
    QString scoutProject() const;
    void setScoutProject(const QString &project);
    QString scoutArea() const;
    void setScoutArea(const QString &area);
    QString senderEmail() const;
    void setSenderEmail(const QString &email);

    // True from Send until the service has answered; the fields and Send are
    // disabled meanwhile.
    bool isSendingFeedback() const { return m_sendingFeedback; }

    // The report as it will be sent (the window's fields edit it).
    const QCScoutSumbitter *reportGenerator() const { return m_reportGenerator; }
    // The configuration sheet, made with the window.
    QDialog *configurationSheet();

    // The name of the text saved for a failed send, "Quenlo-YYYY-MM-DD.txt"
    // of `date`, or "Quenlo-YYYY-MM-DD(n).txt" for the first n whose archive
    // ("<name>.zip") is not in `folder` yet.
    static QString savedReportPath(const QString &folder, const QDate &date);
    // The folder a failed send is saved in: the Desktop when it is an
    // existing folder, else the home folder.
    static QString savedReportFolder();

public slots:
    // Checks that subject and message are filled (an alert otherwise) and sends.
    void onSend();
    // Closes the window without sending.
    void onDoNotSend();
    // Shows the configuration that goes with the report in a sheet on the window.
    void onConfigurationReport();
    // Ends the configuration sheet.
    void onConfigurationSheetOk();

signals:
    void sendingFeedbackChanged(bool sending);

protected:
    bool buildWindow(QDialog *window) override;

private:
    void setSendingFeedback(bool sending);
    // Copies what the fields hold into the submitter.
    void commitEditing();
    void feedbackSuccessfullySent();
    void feedbackFailedSend(const QCError &error);
    // Writes `text` to the Desktop and zips it; the archive's path, or an
    // empty string with the reason in `why` (nothing left behind then).
    static QString saveReport(const QString &text, QString *why);
    void panelWindowDidClose();

    QCScoutSumbitter *m_reportGenerator = nullptr;
    bool m_sendingFeedback = false;
    QPointer<QLineEdit> m_subjectField;
    QPointer<QTextEdit> m_messageField;
    QPointer<QLineEdit> m_emailField;
    QPointer<QPushButton> m_sendButton;
    QPointer<QPushButton> m_doNotSendButton;
    QPointer<QPushButton> m_configurationButton;
    QPointer<QProgressBar> m_progressIndicator;
    QPointer<QDialog> m_configurationSheet;
    QPointer<QPlainTextEdit> m_configurationText;
    QPointer<QPushButton> m_configurationOkButton;
};
