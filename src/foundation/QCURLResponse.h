#pragma once

#include <QByteArray>
#include <QList>
#include <QUrl>

#include <utility>

// What a URL connection heard back before the body: the address that answered,
// the HTTP status (0 for other schemes), the header fields, the MIME type and
// the announced body length (-1 when unknown).
class QCURLResponse {
public:
    QUrl url;
    int statusCode = 0;
    QList<std::pair<QByteArray, QByteArray>> headerFields;
    QByteArray mimeType;
    qint64 expectedContentLength = -1;

    bool isNull() const { return url.isEmpty(); }
    // The field's value (case-insensitive name); empty when absent.
    QByteArray valueForHTTPHeaderField(const QByteArray &field) const;
};

// A response with its whole body, as offered to the cache.
struct QCCachedURLResponse {
    QCURLResponse response;
    QByteArray data;
};
