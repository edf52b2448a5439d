#pragma once

#include "foundation/QCError.h"
#include "foundation/QCURLRequest.h"
#include "foundation/QCURLResponse.h"

#include <QAuthenticator>

#include <functional>
#include <optional>

class QCURLConnection;

// The callbacks a URL connection's delegate may answer; an empty one is a
// callback the delegate does not implement, and is not called. Each gets the
// connection that calls.
struct QCURLConnectionDelegate {
    std::function<void(QCURLConnection *, const QCURLResponse &)> didReceiveResponse;
    std::function<void(QCURLConnection *, const QByteArray &)> didReceiveData;
    std::function<void(QCURLConnection *)> didFinishLoading;
    std::function<void(QCURLConnection *, const QCError &)> didFailWithError;
    // Fill in the authenticator to answer the server's challenge.
    std::function<void(QCURLConnection *, QAuthenticator *)> didReceiveAuthenticationChallenge;
    // The response to cache, or nullopt to cache nothing.
    std::function<std::optional<QCCachedURLResponse>(QCURLConnection *, const QCCachedURLResponse &)> willCacheResponse;
    // On a redirect: the request to send instead of the proposed one, or
    // nullopt to refuse the redirect (the redirect response is then the answer).
    std::function<std::optional<QCURLRequest>(QCURLConnection *, const QCURLRequest &request, const QCURLResponse &redirectResponse)> willSendRequest;
    // Bytes written since the last call, written so far, and expected in all (-1 unknown).
    std::function<void(QCURLConnection *, qint64 bytesWritten, qint64 totalBytesWritten, qint64 totalBytesExpectedToWrite)> didSendBodyData;
};
