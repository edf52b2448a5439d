/*
 * Builds the answers handlers return and turns their status and headers into the bytes that open
 * an HTTP response. The error and Atom builders go through the plain text one, so each sets a
 * Content-Type, while a file answer only notes a path and range to be read at sending.
 */
#include "docs-service/HttpReply.h"

HttpReply HttpReply::error(int status, const QString &reason)
{
    HttpReply reply = text(reason.toUtf8() + '\n', status);
    // HTTP wants a 401 to name the authentication scheme.
    if (status == 401)
        reply.header("WWW-Authenticate", "GoogleLogin realm=\"cordwyn\"");
    return reply;
}

HttpReply HttpReply::atom(const QByteArray &body, int status)
{
    return text(body, status, "application/atom+xml; charset=UTF-8");
}

HttpReply HttpReply::text(const QByteArray &body, int status, const QByteArray &type)
{
    HttpReply reply;
    reply.status = status;
    reply.body = body;
    reply.header("Content-Type", type);
    return reply;
}

HttpReply HttpReply::file(const QString &path, qint64 offset, qint64 length, const QByteArray &type)
{
    HttpReply reply;
    reply.bodyFile = FileRange{path, offset, length};
    reply.header("Content-Type", type);
    return reply;
}

QByteArray HttpReply::statusText(int status)
{
    switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 302: return "Found";
    case 304: return "Not Modified";
    // In resumable uploads 308 asks for more bytes; it is not a redirect here.
    case 308: return "Resume Incomplete";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 409: return "Conflict";
    case 412: return "Precondition Failed";
    case 413: return "Request Entity Too Large";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

// Returns the first match; a missing header and an empty one look the same.
QByteArray HttpReply::headerValue(const QByteArray &name) const
{
    for (const auto &pair : headers)
        if (pair.first.compare(name, Qt::CaseInsensitive) == 0)
            return pair.second;
    return QByteArray();
}

QByteArray HttpReply::serializedHead(bool withLength) const
{
    QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + ' ' + statusText(status) + "\r\n";
    for (const auto &pair : headers)
        head += pair.first + ": " + pair.second + "\r\n";
    // Chunked bodies must not carry a Content-Length. The length ignores omitBody, so a HEAD
    // announces what a GET would send.
    if (chunked)
        head += "Transfer-Encoding: chunked\r\n";
    else if (withLength)
        head += "Content-Length: " + QByteArray::number(bodySize()) + "\r\n";
    head += "\r\n";
    return head;
}
