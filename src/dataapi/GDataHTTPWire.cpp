/*
 * Writes the head of a GET and reads an answer's head, its field values and chunk size lines for a
 * client that owns its socket. The functions keep no state and touch no connection: each works on
 * what it is handed. The fields parseAnswerHead() collects can be searched with fieldValue(), and
 * the value found with hasToken().
 */
#include "dataapi/GDataHTTPWire.h"

#include "foundation/QCError.h"

namespace GDataHTTPWire {

QByteArray getRequestHead(const QUrl &url, const Fields &fields, bool closes)
{
    QByteArray target = url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::RemoveFragment);
    // An address without a path still needs one here: "?x=1" becomes "/?x=1", and an empty target
    // becomes "/".
    if (target.isEmpty() || target.at(0) != '/')
        target.prepend('/');
    QByteArray host = url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveUserInfo | QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment);
    // What is left reads like "//host:8443"; the slashes go, and a port the address names stays.
    while (host.startsWith('/'))
        host.remove(0, 1);
    QByteArray request = "GET " + target + " HTTP/1.1\r\nHost: " + host + "\r\n";
    bool hasEncoding = false;
    for (const auto &[name, value] : fields) {
        const QByteArray lower = name.toLower();
        // A caller's copy of these would clash with the framing: the GET is written without a
        // body, and closes alone decides on Connection.
        if (lower == "host" || lower == "connection" || lower == "content-length" || lower == "transfer-encoding")
            continue;
        hasEncoding = hasEncoding || lower == "accept-encoding";
        request += name + ": " + value + "\r\n";
    }
    // Packed bodies are unpacked by the client, a piece at a time, as the connection wrapper does.
    if (!hasEncoding)
        request += "Accept-Encoding: gzip, deflate\r\n";
    if (closes)
        request += "Connection: close\r\n";
    request += "\r\n";
    return request;
}

std::optional<AnswerHead> parseAnswerHead(const QByteArray &head)
{
    // Split at the line feed and trimmed line by line later, which takes off the carriage return.
    const QList<QByteArray> lines = head.split('\n');
    const QByteArray statusLine = lines.value(0).trimmed();
    const QList<QByteArray> parts = statusLine.split(' ');
    bool ok = false;
    const int status = parts.value(1).toInt(&ok);
    if (!statusLine.startsWith("HTTP/1.") || !ok || status < 100 || status > 999)
        return std::nullopt;
    AnswerHead answer;
    answer.status = status;
    answer.http11 = !statusLine.startsWith("HTTP/1.0");
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).trimmed();
        const qsizetype colon = line.indexOf(':');
        // A line without a colon or a name is skipped and does not fail the head. Repeated fields
        // are all kept in order; fieldValue() answers the first.
        if (colon <= 0)
            continue;
        answer.fields.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
    }
    return answer;
}

QByteArray fieldValue(const Fields &fields, const QByteArray &name)
{
    for (const auto &field : fields) {
        if (field.first.compare(name, Qt::CaseInsensitive) == 0)
            return field.second;
    }
    return QByteArray();
}

qint64 chunkSize(const QByteArray &line)
{
    QByteArray field = line;
    if (const qsizetype semicolon = field.indexOf(';'); semicolon >= 0)
        field.truncate(semicolon);
    bool ok = false;
    // "1a;x=y" gives 26. 0 is a valid size, so an empty line, a bad digit or a number too large
    // for 64 bits answers -1 instead.
    const qint64 size = field.trimmed().toLongLong(&ok, 16);
    return ok && size >= 0 ? size : -1;
}

int socketErrorCode(QAbstractSocket::SocketError error)
{
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError:
        return QCURLErrorCannotConnectToHost;
    case QAbstractSocket::RemoteHostClosedError:
        return QCURLErrorNetworkConnectionLost;
    case QAbstractSocket::HostNotFoundError:
        return QCURLErrorCannotFindHost;
    case QAbstractSocket::SocketTimeoutError:
        return QCURLErrorTimedOut;
    case QAbstractSocket::SslHandshakeFailedError:
    case QAbstractSocket::SslInternalError:
    case QAbstractSocket::SslInvalidUserDataError:
        return QCURLErrorSecureConnectionFailed;
    case QAbstractSocket::NetworkError:
        return QCURLErrorNetworkConnectionLost;
    default:
        return QCURLErrorUnknown;
    }
}

bool hasToken(const QByteArray &value, const char *token)
{
    // Whole parts are compared: "gzip, chunked" holds "chunked", but "x-chunked" does not.
    for (const QByteArray &part : value.split(',')) {
        if (part.trimmed().compare(token, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

} // namespace GDataHTTPWire
