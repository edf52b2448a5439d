/*
 * Builds HTML entries for requests, answers and failures, masks the secrets in them, and appends
 * them to one file per program name. The three log methods check the switch first, then format and
 * mask without a lock; append() alone opens the file, with gFileMutex held. The number
 * logRequest() gives out links an answer or failure to its request, and 0 makes the later calls do
 * nothing.
 */
#include "dataapi/GDataHTTPLogger.h"

#include "foundation/QCError.h"
#include "platform/Places.h"
#include "platform/SingletonRegistry.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QUrlQuery>

#include <atomic>

namespace {

std::atomic<bool> gEnabled {false};
// Counted up before use, so the first request is 1 and 0 stays free for "not logged". The reset
// leaves it alone, so numbers do not start over within a process.
std::atomic<quint64> gSerial {0};
// Guards the file and what is known of it.
QMutex gFileMutex;
// The file this process has started; a later entry there is appended.
QString gStartedPath;
// The last reason the file could not be written, said once.
QString gLastFailure;

void registerLoggerReset()
{
    // The switch goes off before the lock is taken, so new entries stop at the check while the
    // reset waits for one being written. With gStartedPath empty, the next entry starts the file
    // anew.
    SingletonRegistry::registerResetOnce(&gEnabled, [] {
        gEnabled = false;
        QMutexLocker lock(&gFileMutex);
        gStartedPath.clear();
        gLastFailure.clear();
    });
}

// A secret's name with one of these in it.
const QLatin1String kSecretParts[] = {
    QLatin1String("passw"),  QLatin1String("pwd"),     QLatin1String("token"),      QLatin1String("secret"),
    QLatin1String("signature"), QLatin1String("verifier"), QLatin1String("auth"),   QLatin1String("session"),
    QLatin1String("cookie"), QLatin1String("credential"), QLatin1String("apikey"),  QLatin1String("api_key"),
};
// Short names that are secrets only as a whole (ClientLogin's and OAuth's).
const QLatin1String kSecretNames[] = {
    QLatin1String("sid"), QLatin1String("lsid"), QLatin1String("hsid"), QLatin1String("ssid"),
    QLatin1String("code"), QLatin1String("key"), QLatin1String("pass"),
};

bool isTextContentType(const QByteArray &contentType)
{
    const QByteArray type = contentType.toLower();
    for (const char *part : {"text/", "xml", "json", "x-www-form-urlencoded", "javascript", "html"}) {
        if (type.contains(part))
            return true;
    }
    return false;
}

// The text with the value of every match whose name is a secret's masked.
QString maskMatchedValues(const QString &text, const QRegularExpression &pattern, int nameGroup, int valueGroup)
{
    // Only the value group is replaced; all else is copied as it was. With "a=1&token=xyz" the
    // pair a=1 is passed over and goes out as part of "a=1&token=", then the mask follows and done
    // moves behind xyz.
    QString out;
    qsizetype done = 0;
    auto matches = pattern.globalMatch(text);
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        if (!GDataHTTPLogger::isSecretName(match.capturedView(nameGroup)))
            continue;
        out += QStringView(text).mid(done, match.capturedStart(valueGroup) - done);
        out += GDataHTTPLogger::maskedValue();
        done = match.capturedEnd(valueGroup);
    }
    if (done == 0)
        return text;
    out += QStringView(text).mid(done);
    return out;
}

// A value stops before the next separator without consuming it, so that one is still there to open
// the next pair: in "sid=1&lsid=2" both values are masked.
QString maskNameValuePairs(const QString &text)
{
    // name=value after a start of line, a blank, '&', '?', ';', ',' or a quote:
    // form bodies, query strings, ClientLogin answers, cookies.
    static const QRegularExpression pair(QStringLiteral(R"re((^|[\s&?#;,"'{(])([A-Za-z0-9_.\-]+)=([^\s&"'<>;,]+))re"),
                                         QRegularExpression::MultilineOption);
    return maskMatchedValues(text, pair, 2, 3);
}

QString maskJSONStrings(const QString &text)
{
    // A backslash takes the next character with it, so an escaped quote does not end the string
    // early and leave the rest of a secret in view.
    static const QRegularExpression member(QStringLiteral(R"re("((?:[^"\\]|\\.)*)"\s*:\s*"((?:[^"\\]|\\.)*)")re"));
    return maskMatchedValues(text, member, 1, 2);
}

QString headersText(const GDataHTTPLogger::Headers &headers)
{
    QString text;
    for (const auto &[name, value] : headers)
        text += QString::fromLatin1(name) + QStringLiteral(": ") + QString::fromUtf8(GDataHTTPLogger::maskedHeaderValue(name, value)) + u'\n';
    return text;
}

QByteArray contentTypeOf(const GDataHTTPLogger::Headers &headers)
{
    for (const auto &[name, value] : headers) {
        if (name.compare("Content-Type", Qt::CaseInsensitive) == 0)
            return value;
    }
    return QByteArray();
}

QString now()
{
    return QDateTime::currentDateTime().toString(Qt::ISODateWithMs);
}

// Escapes the text itself, so callers hand in plain text; the class goes in as it is. One arg()
// call puts in both, so a "%1" inside a logged body is not taken for a placeholder.
QString block(const QString &cssClass, const QString &text)
{
    if (text.isEmpty())
        return QString();
    return QStringLiteral("<pre class=\"%1\">%2</pre>\n").arg(cssClass, text.toHtmlEscaped());
}

QString bodyBlock(const QByteArray &body, qint64 bodyLength, const QString &savedTo, const QByteArray &contentType)
{
    // The order counts: a saved body is told by its path even when body is empty. An empty body
    // with a length of 2048 gives "(2048 bytes handed on as they arrived)"; with a length of 0 the
    // block is left out.
    if (!savedTo.isEmpty())
        return block(QStringLiteral("body"), QStringLiteral("(%1 bytes saved into %2)").arg(bodyLength).arg(savedTo));
    if (body.isEmpty() && bodyLength > 0)
        return block(QStringLiteral("body"), QStringLiteral("(%1 bytes handed on as they arrived)").arg(bodyLength));
    return block(QStringLiteral("body"), GDataHTTPLogger::maskedBodyText(body, contentType));
}

} // namespace

void GDataHTTPLogger::setIsLoggingEnabled(bool enabled)
{
    registerLoggerReset();
    gEnabled = enabled;
}

bool GDataHTTPLogger::isLoggingEnabled()
{
    return gEnabled.load(std::memory_order_relaxed);
}

QString GDataHTTPLogger::loggingDirectory()
{
    return Places::cordwynSupportDir() + QStringLiteral("/HTTPLogs");
}

QString GDataHTTPLogger::loggingProcessName()
{
    QString path;
    if (QCoreApplication::instance())
        path = QCoreApplication::applicationFilePath();
    if (path.isEmpty())
        path = QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
    const QString name = QFileInfo(path).fileName();
    return name.isEmpty() ? QStringLiteral("cordwyn") : name;
}

QString GDataHTTPLogger::logFilePath()
{
    return loggingDirectory() + u'/' + loggingProcessName() + QStringLiteral("_http_log_newest.html");
}

const QString &GDataHTTPLogger::maskedValue()
{
    static const QString masked = QStringLiteral("(masked)");
    return masked;
}

// Whole names are tried first, then the exception for authors, then the parts. "SID" is a secret
// but "sidebar" is not; "access_token" is one by its part; "author" leaves before "auth" could
// match, while "Authorization" goes on to it.
bool GDataHTTPLogger::isSecretName(QStringView name)
{
    const QString lower = name.trimmed().toString().toLower();
    if (lower.isEmpty())
        return false;
    for (const QLatin1String &whole : kSecretNames) {
        if (lower == whole)
            return true;
    }
    // An author is no secret; an authorisation is.
    if (lower.startsWith(QLatin1String("author")) && !lower.startsWith(QLatin1String("authoriz")))
        return false;
    for (const QLatin1String &part : kSecretParts) {
        if (lower.contains(part))
            return true;
    }
    return false;
}

QByteArray GDataHTTPLogger::maskedHeaderValue(const QByteArray &name, const QByteArray &value)
{
    const QByteArray lower = name.trimmed().toLower();
    if (lower == "authorization" || lower == "proxy-authorization") {
        // The scheme tells how the request signed in; what follows it is the secret.
        const qsizetype blank = value.trimmed().indexOf(' ');
        // "Basic abc" becomes "Basic (masked)"; a value without a blank has no scheme to show and
        // is masked whole.
        return blank > 0 ? value.trimmed().left(blank) + ' ' + maskedValue().toLatin1() : maskedValue().toLatin1();
    }
    if (value.isEmpty())
        return value;
    if (isSecretName(QString::fromLatin1(name)))
        return maskedValue().toLatin1();
    // Other values may still carry a secret, as an address's query does
    // ("Location: ...?access_token=...") or a name=value list.
    return maskNameValuePairs(QString::fromLatin1(value)).toLatin1();
}

QString GDataHTTPLogger::maskedURL(const QUrl &url)
{
    QUrl out = url.adjusted(QUrl::RemoveUserInfo);
    // Masks one name=value list; the query and the fragment both go through it.
    // "alt=json&access_token=abc" keeps its first item and loses only the second value.
    const auto maskItems = [](const QString &encoded) {
        QUrlQuery query(encoded);
        QList<QPair<QString, QString>> items = query.queryItems(QUrl::FullyEncoded);
        bool changed = false;
        for (auto &item : items) {
            // The name is decoded before the test, so "access%5Ftoken" is recognised too.
            if (isSecretName(QUrl::fromPercentEncoding(item.first.toUtf8())) && !item.second.isEmpty()) {
                item.second = maskedValue();
                changed = true;
            }
        }
        if (!changed)
            return encoded;
        QUrlQuery masked;
        masked.setQueryItems(items);
        return masked.query(QUrl::FullyEncoded);
    };
    if (out.hasQuery())
        out.setQuery(maskItems(out.query(QUrl::FullyEncoded)), QUrl::StrictMode);
    // Tokens handed back in the fragment ("#access_token=...").
    if (out.hasFragment())
        out.setFragment(maskItems(out.fragment(QUrl::FullyEncoded)), QUrl::StrictMode);
    return out.toString(QUrl::FullyEncoded);
}

QString GDataHTTPLogger::maskedBodyText(const QByteArray &body, const QByteArray &contentType)
{
    if (body.isEmpty())
        return QString();
    // Masked with some room past the cut, so a secret across it is masked whole.
    const QByteArray head = body.left(MaximumLoggedBodyLength * 4);
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // decode() converts only when its result becomes a QString, so hasError() must be asked after
    // this line. Being stateless, the decoder counts a sequence cut off at the end as an error and
    // does not hold it for more input.
    QString text = decoder.decode(head);
    // A zero byte is valid UTF-8, so it needs a test of its own.
    const bool looksLikeText = !decoder.hasError() && !head.contains('\0');
    // A sequence cut at the room's end is no reason to call the body binary.
    const bool cutInSequence = decoder.hasError() && head.size() < body.size();
    if (!isTextContentType(contentType) && !(contentType.isEmpty() && (looksLikeText || cutInSequence))) {
        const QString type = contentType.isEmpty() ? QStringLiteral("data") : QString::fromLatin1(contentType).toHtmlEscaped();
        return QStringLiteral("(%1 bytes of %2, not shown)").arg(body.size()).arg(type);
    }
    // Both passes run whatever the type, since a JSON string may hold an address: in "next":
    // "/feed?access_token=abc" the first pass masks abc, though the key next is no secret.
    text = maskJSONStrings(maskNameValuePairs(text));
    const QByteArray utf8 = text.toUtf8();
    // Both sizes count, as masking changes the length: "pwd=x" grows by seven bytes. A body over
    // the limit gets the closing note even if its masked text would fit.
    if (body.size() <= MaximumLoggedBodyLength && utf8.size() <= MaximumLoggedBodyLength)
        return text;
    // Cut on a character boundary.
    QString cut = QString::fromUtf8(utf8.left(MaximumLoggedBodyLength));
    if (cut.endsWith(QChar::ReplacementCharacter))
        cut.chop(1);
    return cut + QStringLiteral("\n... (%1 bytes in all)").arg(body.size());
}

quint64 GDataHTTPLogger::logRequest(const QByteArray &method, const QUrl &url, const Headers &headers, const QByteArray &body)
{
    if (!isLoggingEnabled())
        return 0;
    const quint64 serial = ++gSerial;
    // These pieces do not pass through block(), so they are escaped here. One arg() call puts in
    // the last three, so a "%20" in the address is not taken for a placeholder.
    QString html = QStringLiteral("<div class=\"request\"><h3>#%1 %2 request: %3 %4</h3>\n")
                       .arg(serial)
                       .arg(now(), QString::fromLatin1(method).toHtmlEscaped(), maskedURL(url).toHtmlEscaped());
    html += block(QStringLiteral("headers"), headersText(headers));
    html += bodyBlock(body, body.size(), QString(), contentTypeOf(headers));
    html += QStringLiteral("</div>\n");
    append(html);
    return serial;
}

void GDataHTTPLogger::logResponse(quint64 serial, int status, const Headers &headers, const QByteArray &body, qint64 bodyLength,
                                  const QString &savedTo)
{
    // A request sent while logging was off has number 0, so switching it on in between gives no
    // answer without its request. Switching it off in between leaves the request without an
    // answer.
    if (!serial || !isLoggingEnabled())
        return;
    QString html = QStringLiteral("<div class=\"response\"><h3>#%1 %2 response: %3</h3>\n").arg(serial).arg(now()).arg(status);
    html += block(QStringLiteral("headers"), headersText(headers));
    html += bodyBlock(body, bodyLength, savedTo, contentTypeOf(headers));
    html += QStringLiteral("</div>\n");
    append(html);
}

void GDataHTTPLogger::logFailure(quint64 serial, const QCError &error)
{
    if (!serial || !isLoggingEnabled())
        return;
    const QString text = QStringLiteral("%1 %2: %3").arg(error.domain()).arg(error.code()).arg(error.localizedDescription());
    QString html = QStringLiteral("<div class=\"failure\"><h3>#%1 %2 failed</h3>\n").arg(serial).arg(now());
    html += block(QStringLiteral("error"), maskNameValuePairs(text));
    html += QStringLiteral("</div>\n");
    append(html);
}

void GDataHTTPLogger::append(const QString &html)
{
    // Held to the end, as gStartedPath and gLastFailure must change together with the file. The
    // mutex is not recursive, so nothing called from here may log through this class.
    QMutexLocker lock(&gFileMutex);
    const auto fail = [](const QString &why) {
        if (why != gLastFailure)
            qWarning("The HTTP log cannot be written: %s", qUtf8Printable(why));
        gLastFailure = why;
    };
    QString why;
    if (!Places::makePrivateDir(loggingDirectory(), &why)) {
        fail(why);
        return;
    }
    const QString path = logFilePath();
    // True for the process's first entry, after a reset, and when the path has changed; the file
    // is then emptied, which drops an earlier run's entries.
    const bool fresh = gStartedPath != path;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | (fresh ? QIODevice::Truncate : QIODevice::Append))) {
        fail(QStringLiteral("%1: %2").arg(path, file.errorString()));
        return;
    }
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    QByteArray bytes;
    // Goes by the size, not by fresh, so a file removed or emptied during the run gets its HTML
    // head again.
    if (file.size() == 0) {
        bytes = QByteArrayLiteral("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>HTTP log of ") +
                loggingProcessName().toHtmlEscaped().toUtf8() +
                QByteArrayLiteral("</title>\n<style>pre{background:#f4f4f4;padding:4px;white-space:pre-wrap}"
                                  ".response h3{color:#060}.failure h3{color:#a00}</style></head><body>\n");
    }
    bytes += html.toUtf8();
    if (file.write(bytes) != bytes.size()) {
        fail(QStringLiteral("%1: %2").arg(path, file.errorString()));
        return;
    }
    // Noted only after a full write, so a failed first entry makes the next one start the file
    // anew. Clearing the failure lets the same reason be told again if it comes back.
    gStartedPath = path;
    gLastFailure.clear();
}
