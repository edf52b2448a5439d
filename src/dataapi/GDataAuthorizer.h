#pragma once

#include "foundation/QCError.h"

#include <QByteArray>

#include <functional>

// Something that signs requests in place of a ClientLogin token (the OAuth 2
// authentication): the value of the Authorization header, empty when it
// cannot authorize.
class GDataAuthorizer {
public:
    virtual ~GDataAuthorizer() = default;
    virtual QByteArray authorizationHeaderValue() const = 0;
    bool canAuthorize() const { return !authorizationHeaderValue().isEmpty(); }
    // Calls `ready` once requests can be signed: at once when they can, after
    // renewing the authorization when it has run out (with the renewal's error
    // when that failed). It may be called on another thread than the caller's.
    virtual void prepareToAuthorize(std::function<void(const QCError &error)> ready) { ready(QCError()); }
};
