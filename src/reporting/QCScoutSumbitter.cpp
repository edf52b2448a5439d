/*
 * Posts a report as a URL-encoded form to the configured server and tells a delegate how it ended.
 * One report runs at a time: sendReport starts a connection whose callbacks gather the reply, and
 * connectionFinished reads that reply as XML to tell success from failure. Each outcome, a missing
 * server address included, passes through finish, which makes the submitter idle before the
 * delegate hears of it. A callback counts only while its connection is the current one, so late
 * ones change nothing. The configuration text is put together separately and does not depend on a
 * submission.
 */
#include "reporting/QCScoutSumbitter.h"

#include "foundation/QCDictionaryExtensions.h"
#include "foundation/QCLogger.h"
#include "foundation/QCStringExtensions.h"
#include "foundation/QCURLConnection.h"
#include "foundation/QCURLConnectionDelegate.h"
#include "foundation/QCURLRequest.h"
#include "foundation/QCUtils.h"
#include "foundation/QCVersion.h"
#include "foundation/QKDictionaryBuilder.h"
#include "platform/BundleInfo.h"
#include "platform/UserDefaults.h"
#include "reporting/QCSystemInformation.h"

#include <QDebug>
#include <QTimer>

#include <memory>

namespace {

// A reply longer than this is no answer of the tracker's: the report fails
// as not understood rather than filling memory.
constexpr qsizetype kMaximumReplySize = 4 * 1024 * 1024;

// The code is 1 for each of these errors, so only the description tells them apart. Errors from
// the connection itself are passed on as they come, without this wrapping.
QCError submitError(const QString &description)
{
    // The tracker's own errors have no domain of ours; an empty domain would
    // read as "no error", so they carry a name that says whose they are.
    return QCError(QStringLiteral("QCScoutSumbitterErrorDomain"), 1, {{NSLocalizedDescriptionKey, description}});
}

// Appends "&name=value" (no "&" first) with the value's UTF-8 bytes
// percent-encoded; a null value leaves the field out. Every character of a
// report, line breaks and non-Latin text included, reaches the tracker as typed.
void appendFormField(QByteArray &body, const char *name, const QString &value)
{
    // Null and empty differ here: null adds nothing, while an empty value still adds "name=".
    if (value.isNull())
        return;
    if (!body.isEmpty())
        body += '&';
    // The name goes in unencoded, so it has to be plain ASCII without reserved characters.
    body += name;
    body += '=';
    // The value "a b&c" becomes "a%20b%26c", so an ampersand in the text cannot start a new field.
    body += QUrl::toPercentEncoding(value);
}

// Shared by the two replies that cannot be used: one that is too long and one that is not XML.
QString notUnderstood()
{
    return QObject::tr("Server response was not understood.");
}

} // namespace

QCScoutSumbitter::QCScoutSumbitter(QObject *parent)
    : QObject(parent)
{
}

QCScoutSumbitter::~QCScoutSumbitter()
{
    // A connection still running stops without calling back.
    if (m_urlConnection)
        m_urlConnection->cancel();
}

// E-mail, extra text and message are left out when empty; user, project, area and description are
// left out only when null. ForceNewBug and FriendlyResponse are sent each time.
QByteArray QCScoutSumbitter::requestBody() const
{
    QByteArray body;
    appendFormField(body, "ScoutUserName", m_scoutUser);
    appendFormField(body, "ScoutProject", m_scoutProject);
    appendFormField(body, "ScoutArea", m_scoutArea);
    appendFormField(body, "Description", m_description);
    appendFormField(body, "ForceNewBug", m_forceNewBug ? QStringLiteral("1") : QStringLiteral("0"));
    if (!m_email.isEmpty())
        appendFormField(body, "Email", m_email);
    if (!m_extra.isEmpty())
        appendFormField(body, "Extra", m_extra);
    if (!m_message.isEmpty())
        appendFormField(body, "Message", m_message);
    appendFormField(body, "FriendlyResponse", QStringLiteral("0"));
    return body;
}

// An empty URL stands for both a missing and an unusable address; sendReport looks at the setting
// again to tell the user which it was.
QUrl QCScoutSumbitter::submitURL()
{
    const QString host = QCUtils::makerServiceAddress(UserDefaults::standard().stringForKey(QCScoutSubmitHost));
    if (host.isEmpty())
        return {};
    // Strict mode refuses a malformed address instead of repairing it. The host test below catches
    // text that parses but names no server.
    const QUrl url(host + QStringLiteral("/scoutSubmit.php"), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return {};
    return url;
}

void QCScoutSumbitter::sendReport(const QCScoutSumbitterDelegate &delegate)
{
    // A call made while a report is under way is dropped, and its delegate is neither stored nor
    // called.
    if (m_sending)
        return;
    m_sending = true;
    m_delegate = delegate;
    // Bytes of an earlier reply would otherwise stand in front of the new one and spoil its XML.
    m_submitData.clear();

    const QUrl url = submitURL();
    if (url.isEmpty()) {
        // A setting of blanks only counts as not set; anything else is quoted in the message, so
        // the user can see what is wrong with it.
        const QString configured = UserDefaults::standard().stringForKey(QCScoutSubmitHost).trimmed();
        const QString why = configured.isEmpty() ? tr("No report server is set.")
                                                 : tr("The report server address \"%1\" is not valid.").arg(configured);
        QCLOG(2, why);
        // Told on a later turn, as an answer from the network would be.
        QTimer::singleShot(0, this, [this, why] { finish(submitError(why), QString()); });
        // The submitter stays busy until the timer runs finish. The timer is bound to this object,
        // so it does not fire once the submitter is destroyed.
        return;
    }

    const QByteArray body = requestBody();
    QCURLRequest request(url, TimeoutInterval);
    request.httpMethod = QByteArrayLiteral("POST");
    request.setValueForHTTPHeaderField(QByteArrayLiteral("application/x-www-form-urlencoded"), QByteArrayLiteral("Content-Type"));
    // Counts the encoded bytes, not the characters typed: a blank, for instance, takes three.
    request.setValueForHTTPHeaderField(QByteArray::number(body.size()), QByteArrayLiteral("Content-Length"));
    // Neither a cache on the way nor one of ours may answer for the tracker.
    request.setValueForHTTPHeaderField(QByteArrayLiteral("no-cache"), QByteArrayLiteral("Cache-Control"));
    request.setValueForHTTPHeaderField(QByteArrayLiteral("no-cache"), QByteArrayLiteral("Pragma"));
    request.httpBody = body;

    auto callbacks = std::make_shared<QCURLConnectionDelegate>();
    // The callbacks can outlive the submitter, so they hold a guarded pointer and test it before
    // touching a member.
    QPointer<QCScoutSumbitter> self(this);
    callbacks->didReceiveData = [self](QCURLConnection *connection, const QByteArray &data) {
        if (!self || self->m_urlConnection != connection)
            return;
        // Tested before appending, so the buffer never grows past 4 * 1024 * 1024 = 4194304 bytes;
        // a reply of exactly that size is still accepted.
        if (self->m_submitData.size() + data.size() > kMaximumReplySize) {
            QCLOG(2, QStringLiteral("The report server's reply passed %1 bytes; it is dropped").arg(kMaximumReplySize));
            // A cancelled connection does not call back, so neither of the callbacks below would
            // release it; that has to happen here.
            connection->cancel();
            connection->deleteLater();
            self->finish(submitError(notUnderstood()), QString());
            return;
        }
        self->m_submitData.append(data);
    };
    callbacks->didFinishLoading = [self](QCURLConnection *connection) {
        // Released later because this runs inside the connection's own callback, and before the
        // test so that an outdated connection is freed as well.
        connection->deleteLater();
        if (self && self->m_urlConnection == connection)
            self->connectionFinished();
    };
    callbacks->didFailWithError = [self](QCURLConnection *connection, const QCError &error) {
        connection->deleteLater();
        if (self && self->m_urlConnection == connection)
            self->finish(error, QString());
    };
    callbacks->willCacheResponse = [](QCURLConnection *, const QCCachedURLResponse &) { return std::optional<QCCachedURLResponse>(); };
    // The callbacks compare their connection with this member, so they take effect only once it is
    // assigned.
    m_urlConnection = QCURLConnection::connectionWithRequest(request, callbacks, this);
}

// Sorts the reply into four cases: not XML, an "Error" at the top, an "error" inside "response",
// and anything else, which is a success that hands on the reply's text unparsed.
void QCScoutSumbitter::connectionFinished()
{
    QCError parseError;
    const std::optional<QVariantMap> reply = QKDictionaryBuilder::dictionaryWithXMLData(m_submitData, &parseError);
    if (!reply) {
        QCLOG(2, QStringLiteral("The report server's reply is not XML: %1").arg(parseError.localizedDescription()));
        finish(submitError(notUnderstood()), QString());
        return;
    }
    QString logged;
    // The temporary QDebug has written its text into the string by the end of this statement, so
    // it is complete when logged.
    QDebug(&logged).noquote() << *reply;
    QCLOG(1, QStringLiteral("scout sumbit response: %1").arg(logged));

    if (reply->contains(QStringLiteral("Error"))) {
        finish(submitError(QCDictionaryExtensions::innerText(reply->value(QStringLiteral("Error")))), QString());
        return;
    }
    const QVariant response = reply->value(QStringLiteral("response"));
    // A response that is plain text is no map and cannot hold an error entry, so it counts as
    // success.
    if (response.typeId() == QMetaType::QVariantMap && response.toMap().contains(QStringLiteral("error"))) {
        finish(submitError(QCDictionaryExtensions::innerText(response.toMap().value(QStringLiteral("error")))), QString());
        return;
    }
    finish(QCError(), QString::fromUtf8(m_submitData));
}

// A null error means success. Failure and success exclude each other, and in both the callback
// that also receives the submitter runs before the plain one.
void QCScoutSumbitter::finish(const QCError &error, const QString &response)
{
    // With the pointer cleared, anything the old connection still reports fails the comparison in
    // the callbacks.
    m_urlConnection = nullptr;
    m_sending = false;
    // The callbacks may send the next report (or delete this submitter):
    // they run on copies, after the submitter is idle again.
    const QCScoutSumbitterDelegate delegate = m_delegate;
    // If the first callback deletes the submitter, the second still runs from the copied delegate;
    // no member is touched from here on.
    QPointer<QCScoutSumbitter> self(this);
    if (!error.isNull()) {
        QCLOG(2, QStringLiteral("The report was not sent: %1").arg(error.localizedDescription()));
        if (delegate.scoutSubmitFailedWithErrorFrom)
            delegate.scoutSubmitFailedWithErrorFrom(self, error);
        if (delegate.scoutSubmitFailedWithError)
            delegate.scoutSubmitFailedWithError(error);
        return;
    }
    if (delegate.scoutSubmitSucceededWithResponseFrom)
        delegate.scoutSubmitSucceededWithResponseFrom(self, response);
    if (delegate.scoutSubmitSucceededWithResponse)
        delegate.scoutSubmitSucceededWithResponse(response);
}

// The same text is shown in the feedback window's sheet and sent with the report. The product
// lines appear only when the bundle gives a name or a version.
QString QCScoutSumbitter::configurationInfo()
{
    QString info;
    if (!BundleInfo::value(QStringLiteral("CFBundleName")).toString().isEmpty()
        || !BundleInfo::value(QStringLiteral("CFBundleVersion")).toString().isEmpty()) {
        // A version that is not a whole number gives 0 here. Short version "2.1" and build 345 are
        // joined to "2.1.345" below.
        const int build = BundleInfo::value(QStringLiteral("CFBundleVersion")).toString().toInt();
        const QString shortVersion = BundleInfo::value(QStringLiteral("CFBundleShortVersionString")).toString();
        QCStringExtensions::appendProperty(info, QStringLiteral("Product Name"),
                                           BundleInfo::value(QStringLiteral("CFBundleName")).toString(), true);
        QCStringExtensions::appendProperty(info, QStringLiteral("Product Version"),
                                           QCVersion::versionWithString(QStringLiteral("%1.%2").arg(shortVersion).arg(build)).description(), true);
        QCStringExtensions::appendProperty(info, QStringLiteral("Build Type"), QStringLiteral("qv"), true);
        QCStringExtensions::appendProperty(info, QStringLiteral("Build Version"), QString::number(build), true);
    }
    // These lines describe the machine, so they are listed even when the product lines are left
    // out.
    QCStringExtensions::appendProperty(info, QStringLiteral("OS Version"), QCSystemInformation::OSVersion(), true);
    QCStringExtensions::appendProperty(info, QStringLiteral("Machine Type"), QCSystemInformation::machineType(), true);
    QCStringExtensions::appendProperty(info, QStringLiteral("Processor Type"), QCSystemInformation::processorType(), true);
    QCStringExtensions::appendProperty(info, QStringLiteral("Number of Processors"), QCSystemInformation::nrOfProcessors(), true);
    return info;
}
