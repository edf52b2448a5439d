#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QList>
#include <QUrl>

#include <memory>
#include <utility>

// What a URL connection sends: the address, the method, header fields and a
// body (bytes, or a stream read while sending), and the idle time-out: a
// connection that hears nothing (no response, data or upload progress) for
// this many seconds fails with a time-out. A deadline, when set, bounds the
// whole request (redirects included) however steadily bytes arrive.
class QCURLRequest {
public:
    static constexpr double DefaultTimeoutInterval = 60.0;

    QCURLRequest() = default;
    explicit QCURLRequest(const QUrl &url, double timeoutInterval = DefaultTimeoutInterval);

    QUrl url;
    QByteArray httpMethod = QByteArrayLiteral("GET");
    QList<std::pair<QByteArray, QByteArray>> headerFields;
    QByteArray httpBody;
    std::shared_ptr<QIODevice> httpBodyStream;
    double timeoutInterval = DefaultTimeoutInterval;
    // Seconds the whole request may take; 0 for no bound.
    double deadlineInterval = 0;

    // The field's value (case-insensitive name); empty when absent.
    QByteArray valueForHTTPHeaderField(const QByteArray &field) const;
    // Replaces every value of the field; an empty value removes it.
    void setValueForHTTPHeaderField(const QByteArray &value, const QByteArray &field);

    // The first header field whose name or value holds a CR, LF or NUL (which
    // would end the field early and start another); empty when all are sound.
    QByteArray firstUnsafeHeaderField() const;
    static bool isSafeHeaderText(const QByteArray &text);
    // Whether the request carries credentials (Authorization, Proxy-Authorization, Cookie).
    bool carriesCredentials() const;

    // "scheme://host:port" with the scheme's default port filled in, lower
    // case: two addresses of one origin may share credentials.
    static QString originOf(const QUrl &url);
};
