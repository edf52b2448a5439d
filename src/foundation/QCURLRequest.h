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
// this many seconds fails with a time-out.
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

    // The field's value (case-insensitive name); empty when absent.
    QByteArray valueForHTTPHeaderField(const QByteArray &field) const;
    // Replaces every value of the field; an empty value removes it.
    void setValueForHTTPHeaderField(const QByteArray &value, const QByteArray &field);
};
