/*
 * Sorts errors into classes by comparing their domain and code, and builds two kinds of error
 * itself. Transport failures are matched against lists of NSURLErrorDomain codes, document service
 * failures against one HTTP status each. Forbidden answers are split further by the text the
 * server gives as its reason, which every such test gets from forbiddenReason. The methods share
 * no state and work on the error passed in alone.
 */
#include "datalayer/QGErrorExtensions.h"

#include "dataapi/GDataDefines.h"

#include <initializer_list>

namespace {

// The domain is compared first because codes mean something only within their domain: a -1001 from
// another domain does not count as a timeout.
bool isURLErrorWithCode(const QCError &error, std::initializer_list<qint64> codes)
{
    if (error.domain() != NSURLErrorDomain)
        return false;
    for (qint64 code : codes) {
        if (error.code() == code)
            return true;
    }
    return false;
}

} // namespace

bool QGErrorExtensions::isSyncManagerError(const QCError &error)
{
    return error.domain() == QGSyncManagerErrorDomain;
}

bool QGErrorExtensions::isURLError(const QCError &error)
{
    return error.domain() == NSURLErrorDomain;
}

bool QGErrorExtensions::isURLTimeoutError(const QCError &error)
{
    return isURLErrorWithCode(error, {-1001});
}

bool QGErrorExtensions::isURLServerConnectionError(const QCError &error)
{
    return isURLErrorWithCode(error, {-1002, -1003, -1004});
}

bool QGErrorExtensions::isURLNetworkConnectionError(const QCError &error)
{
    return isURLErrorWithCode(error, {-1005, -1009});
}

bool QGErrorExtensions::isSSLError(const QCError &error)
{
    return isURLErrorWithCode(error, {-1200, -1201, -1202, -1203, -1204, -1205, -1206, -2000});
}

bool QGErrorExtensions::isGDataError(const QCError &error)
{
    return error.domain() == kGDataServiceErrorDomain;
}

// Both parts must match, so a 404 carried by an error of another domain is not taken for an answer
// of the document service.
bool QGErrorExtensions::isGDataErrorWithCode(const QCError &error, qint64 code)
{
    return isGDataError(error) && error.code() == code;
}

bool QGErrorExtensions::isGDataBadRequestError(const QCError &error)
{
    return isGDataErrorWithCode(error, 400);
}

bool QGErrorExtensions::isGDataUnauthorizedError(const QCError &error)
{
    return isGDataErrorWithCode(error, 401);
}

bool QGErrorExtensions::isGDataForbiddenError(const QCError &error)
{
    return isGDataErrorWithCode(error, 403);
}

bool QGErrorExtensions::isGDataResourceNotFoundError(const QCError &error)
{
    return isGDataErrorWithCode(error, 404);
}

bool QGErrorExtensions::isGDataETagsMismatchError(const QCError &error)
{
    return isGDataErrorWithCode(error, 412);
}

bool QGErrorExtensions::isGDataInternalServerError(const QCError &error)
{
    return isGDataErrorWithCode(error, 500);
}

bool QGErrorExtensions::isGDataServiceUnavailableError(const QCError &error)
{
    return isGDataErrorWithCode(error, 503);
}

QString QGErrorExtensions::forbiddenReason(const QCError &error)
{
    // Any error other than a 403 gives an empty reason, so the tests built on it answer false
    // without checking the status themselves.
    if (!isGDataForbiddenError(error))
        return {};
    const QVariantMap info = error.userInfo();
    // The reason of the answer's body, else the sign-in answer's "Error" field.
    QString reason = info.value(kGDataServerErrorStringKey).toString();
    if (reason.isEmpty())
        reason = info.value(kGDataServiceErrorKey).toString();
    // The tests search with lower-case words and a case-sensitive contains, so the reason must be
    // lowered here: "ServiceForbiddenException" would not match otherwise.
    return reason.toLower();
}

bool QGErrorExtensions::isServiceForbiddenException(const QCError &error)
{
    return forbiddenReason(error).contains(QLatin1String("serviceforbiddenexception"));
}

bool QGErrorExtensions::isInvalidMediaTypeError(const QCError &error)
{
    return forbiddenReason(error).contains(QLatin1String("invalidmediatype"));
}

bool QGErrorExtensions::isRateLimitExceededError(const QCError &error)
{
    return forbiddenReason(error).contains(QLatin1String("ratelimitexceeded"));
}

bool QGErrorExtensions::isQuotaExceededError(const QCError &error)
{
    return forbiddenReason(error).contains(QLatin1String("quotaexceeded"));
}

// A quota-exceeded answer is left out: it is forbidden too, but has its own test.
bool QGErrorExtensions::isNonPremierAccountError(const QCError &error)
{
    return isServiceForbiddenException(error) || isRateLimitExceededError(error) || isInvalidMediaTypeError(error);
}

QCError QGErrorExtensions::offlineError(const QString &message)
{
    return QCError(NSURLErrorDomain, QCURLErrorNetworkConnectionLost, {{NSLocalizedDescriptionKey, message}});
}

QCError QGErrorExtensions::errorConcerningDocumentEntry(const QCError &error)
{
    // A null error means success and must stay null; rebuilding it with user info would no longer
    // hand back the same null error.
    if (error.isNull())
        return error;
    QVariantMap info = error.userInfo();
    info.insert(QGErrorDocumentEntryKey, QStringLiteral("YES"));
    // Domain, code and level are carried over, so the marked error still falls into the same
    // classes as before.
    return QCError(error.domain(), error.code(), info, error.errorLevel());
}

bool QGErrorExtensions::concernsDocumentEntry(const QCError &error)
{
    return error.userInfo().value(QGErrorDocumentEntryKey).toString() == QLatin1String("YES");
}
