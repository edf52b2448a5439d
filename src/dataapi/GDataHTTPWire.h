#pragma once

#include <QAbstractSocket>
#include <QByteArray>
#include <QList>
#include <QPair>
#include <QUrl>

#include <optional>

// The bytes of HTTP/1.1 as the clients that speak it over a socket of their
// own write and read them: a GET's request head, and an answer's head.
namespace GDataHTTPWire {

using Fields = QList<QPair<QByteArray, QByteArray>>;

// The head of a GET of `url` with the caller's fields (bar those of the
// connection and the framing, which are the client's). Asks for a gzip or
// deflate body unless the fields name an encoding; with `closes`, the server
// closes the connection after the answer.
QByteArray getRequestHead(const QUrl &url, const Fields &fields, bool closes);

struct AnswerHead {
    int status = 0;
    bool http11 = false; // HTTP/1.1 (or later minor): connections stay open unless told otherwise
    Fields fields;
};

// An answer's head (its lines up to the empty one, without it); nothing when
// it does not start with an HTTP status.
std::optional<AnswerHead> parseAnswerHead(const QByteArray &head);

// The field's value (case-insensitive name); empty when absent.
QByteArray fieldValue(const Fields &fields, const QByteArray &name);

// The size a chunked body's size line announces (the line without its line
// break; any extension after ';' is passed over); -1 when it is malformed.
qint64 chunkSize(const QByteArray &line);

// The URL error code (NSURLErrorDomain) for a socket's error.
int socketErrorCode(QAbstractSocket::SocketError error);

// Whether a comma-separated field value holds the token (case-insensitive).
bool hasToken(const QByteArray &value, const char *token);

} // namespace GDataHTTPWire
