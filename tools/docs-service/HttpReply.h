#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <optional>

// One answer of the service, written to the socket by DocsHttpServer.
struct HttpReply {
    // A body read from a file while it is sent: `length` bytes from `offset`.
    struct FileRange {
        QString path;
        qint64 offset = 0;
        qint64 length = 0;
    };

    int status = 200;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    bool chunked = false;
    std::optional<FileRange> bodyFile = std::nullopt;  // when set, the body (and `body` is empty)
    bool omitBody = false;                             // the answer to a HEAD: headers as for GET, no body

    static HttpReply error(int status, const QString &reason);
    static HttpReply atom(const QByteArray &body, int status = 200);
    static HttpReply text(const QByteArray &body, int status = 200, const QByteArray &type = "text/plain; charset=UTF-8");
    static HttpReply file(const QString &path, qint64 offset, qint64 length, const QByteArray &type);
    static QByteArray statusText(int status);

    HttpReply &header(const QByteArray &name, const QByteArray &value)
    {
        headers.append({name, value});
        return *this;
    }
    QByteArray headerValue(const QByteArray &name) const;
    qint64 bodySize() const { return bodyFile ? bodyFile->length : body.size(); }
    QByteArray serializedHead(bool withLength) const;
};
