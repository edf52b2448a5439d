#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

class QUrl;

// A tiny HTTP/1.1 client for the service tests: one request a connection,
// raw enough to see dropped connections and chunked bodies. It spins the
// event loop while it waits, so an in-process service on the same thread answers.
class HttpTestClient {
public:
    struct Response {
        int status = 0;  // 0: no answer (connection dropped or refused)
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray body;
        bool chunked = false;
        bool complete = false;  // the whole body arrived
        QByteArray header(const QByteArray &name) const;
    };

    explicit HttpTestClient(const QString &base) : m_base(base) {}

    void setAuthorization(const QByteArray &value) { m_authorization = value; }
    // Content-Length is the body's size unless the headers give one.
    Response send(const QByteArray &method, const QString &pathOrUrl, const QByteArray &body = QByteArray(),
                  const QList<QPair<QByteArray, QByteArray>> &headers = {}) const;
    // Announces `announcedLength` body bytes, sends only `body`, then closes the
    // connection: a request cut off on its way, as by a network failure.
    void sendCut(const QByteArray &method, const QString &pathOrUrl, const QByteArray &body, qint64 announcedLength,
                 const QList<QPair<QByteArray, QByteArray>> &headers = {}) const;
    Response get(const QString &pathOrUrl, const QList<QPair<QByteArray, QByteArray>> &headers = {}) const
    {
        return send("GET", pathOrUrl, QByteArray(), headers);
    }

    // Writes `bytes` as they stand and answers everything that comes back
    // until the service closes the connection (or 20 s pass).
    QByteArray exchange(const QByteArray &bytes) const;

private:
    // A path is taken relative to the service's base; a whole address stands as it is.
    QUrl urlFor(const QString &pathOrUrl) const;
    // The same with the server that `url` names.
    QByteArray exchange(const QUrl &url, const QByteArray &bytes) const;
    QByteArray requestHead(const QByteArray &method, const QUrl &url, qint64 bodySize,
                           const QList<QPair<QByteArray, QByteArray>> &headers) const;
    QString m_base;
    QByteArray m_authorization;
};
