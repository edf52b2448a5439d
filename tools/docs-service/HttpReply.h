#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

// One answer of the service, written to the socket by DocsHttpServer.
struct HttpReply {
    int status = 200;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    bool chunked = false;

    static HttpReply error(int status, const QString &reason);
    static HttpReply atom(const QByteArray &body, int status = 200);
    static HttpReply text(const QByteArray &body, int status = 200, const QByteArray &type = "text/plain; charset=UTF-8");
    static QByteArray statusText(int status);

    HttpReply &header(const QByteArray &name, const QByteArray &value)
    {
        headers.append({name, value});
        return *this;
    }
    QByteArray headerValue(const QByteArray &name) const;
    QByteArray serializedHead(bool withLength) const;
};
