#pragma once

#include <QByteArray>

// Something that signs requests in place of a ClientLogin token (the OAuth 2
// authentication): the value of the Authorization header, empty when it
// cannot authorize.
class GDataAuthorizer {
public:
    virtual ~GDataAuthorizer() = default;
    virtual QByteArray authorizationHeaderValue() const = 0;
    bool canAuthorize() const { return !authorizationHeaderValue().isEmpty(); }
};
