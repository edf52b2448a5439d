#pragma once

#include "foundation/QCError.h"
#include "platform/NotificationCenter.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>

class QCScoutSumbitter;
class QCURLConnection;

// Where problem reports go: the maker's service as "host", "host:port" or an
// address with its scheme ("http://127.0.0.1:8089"); a bare host is reached
// over https. Empty (the default): no report can be sent, and every send fails
// with "No report server is set.".
CORDWYN_CONSTANT(QCScoutSubmitHost);

// Who hears how a report went. Each part is optional; of one outcome both
// forms are called, the one that names the submitter first.
struct QCScoutSumbitterDelegate {
    std::function<void(QCScoutSumbitter *, const QCError &)> scoutSubmitFailedWithErrorFrom;
    std::function<void(QCScoutSumbitter *, const QString &)> scoutSubmitSucceededWithResponseFrom;
    std::function<void(const QCError &)> scoutSubmitFailedWithError;
    std::function<void(const QString &)> scoutSubmitSucceededWithResponse;
};

// Sends one bug report, crash report or feedback message to the maker's
// issue tracker as a form POST to "/scoutSubmit.php" and reads its XML reply.
// One report at a time: a send while one runs does nothing. Main thread.
class QCScoutSumbitter : public QObject {
    Q_OBJECT
public:
    // Seconds a report may go without an answer.
    static constexpr double TimeoutInterval = 40.0;

    explicit QCScoutSumbitter(QObject *parent = nullptr);
    ~QCScoutSumbitter() override;

    QString scoutUser() const { return m_scoutUser; }
    void setScoutUsername(const QString &user) { m_scoutUser = user; }
    QString scoutProject() const { return m_scoutProject; }
    void setScoutProject(const QString &project) { m_scoutProject = project; }
    QString scoutArea() const { return m_scoutArea; }
    void setScoutArea(const QString &area) { m_scoutArea = area; }
    // The report's title.
    QString description() const { return m_description; }
    void setDescription(const QString &description) { m_description = description; }
    bool forceNewBug() const { return m_forceNewBug; }
    void setForceNewBug(bool force) { m_forceNewBug = force; }
    QString email() const { return m_email; }
    void setEmail(const QString &email) { m_email = email; }
    QString extra() const { return m_extra; }
    void setExtra(const QString &extra) { m_extra = extra; }
    QString message() const { return m_message; }
    void setMessage(const QString &message) { m_message = message; }

    // The form body, URL-encoded: "ScoutUserName", "ScoutProject",
    // "ScoutArea", "Description" when set (a null value is left out, an empty
    // one sent), "ForceNewBug", then "Email", "Extra", "Message" when not
    // empty, and "FriendlyResponse=0".
    QByteArray requestBody() const;
    // The address reports go to, from QCScoutSubmitHost; empty when none is set.
    static QUrl submitURL();

    // Sends the report; the delegate hears the outcome on a later turn of the
    // event loop. Does nothing (and keeps the earlier delegate) while a report
    // is on its way.
    void sendReport(const QCScoutSumbitterDelegate &delegate);
    bool isSending() const { return m_sending; }
    // The reply as received so far.
    QByteArray submitData() const { return m_submitData; }

    // Lines "Name: value" of the program (name, version, build type and
    // build) and of the machine (system, machine, processor, processor count).
    static QString configurationInfo();

private:
    void finish(const QCError &error, const QString &response);
    void connectionFinished();

    QString m_scoutUser;
    QString m_scoutProject;
    QString m_scoutArea;
    QString m_description;
    bool m_forceNewBug = false;
    QString m_email;
    QString m_extra;
    QString m_message;
    QPointer<QCURLConnection> m_urlConnection;
    bool m_sending = false;
    QCScoutSumbitterDelegate m_delegate;
    QByteArray m_submitData;
};
