#pragma once

#include "foundation/QCError.h"

#include <QVariantMap>

// The sync engine's own errors (the codes are QGSyncManager::ErrorCode).
CORDWYN_CONSTANT(QGSyncManagerErrorDomain);

// Marks a failure answered for a document's own entry: a request to its self
// or edit address, or its own line of a batch. Of all "not found" answers only
// these mean the document is gone; a 404 from its sharing list, revisions,
// worksheets or a download does not. A string, so it crosses the engine
// connection with the error.
CORDWYN_CONSTANT(QGErrorDocumentEntryKey);

// The classes of errors the client reacts to. (The packed form in which an
// error crosses the engine connection is QCError's own.)
class QGErrorExtensions {
public:
    static bool isSyncManagerError(const QCError &error);
    static bool isURLError(const QCError &error);
    static bool isURLTimeoutError(const QCError &error);
    static bool isURLServerConnectionError(const QCError &error);
    static bool isURLNetworkConnectionError(const QCError &error);
    static bool isSSLError(const QCError &error);

    // Answers of the document service, by HTTP status.
    static bool isGDataError(const QCError &error);
    static bool isGDataBadRequestError(const QCError &error);
    static bool isGDataUnauthorizedError(const QCError &error);
    static bool isGDataForbiddenError(const QCError &error);
    static bool isGDataResourceNotFoundError(const QCError &error);
    static bool isGDataETagsMismatchError(const QCError &error);
    static bool isGDataInternalServerError(const QCError &error);
    static bool isGDataServiceUnavailableError(const QCError &error);

    // Forbidden answers told apart by the reason the server gives (any case).
    static bool isServiceForbiddenException(const QCError &error);
    static bool isInvalidMediaTypeError(const QCError &error);
    static bool isRateLimitExceededError(const QCError &error);
    static bool isQuotaExceededError(const QCError &error);
    // The account type does not allow the upload: a service-forbidden, rate-limit or invalid-media-type answer.
    static bool isNonPremierAccountError(const QCError &error);

    // An operation refused for want of network: the connection-lost error
    // whose description is the operation's message.
    static QCError offlineError(const QString &message);

    // The error with QGErrorDocumentEntryKey set, and the test for it.
    static QCError errorConcerningDocumentEntry(const QCError &error);
    static bool concernsDocumentEntry(const QCError &error);

private:
    static bool isGDataErrorWithCode(const QCError &error, qint64 code);
    // The server's reason of a forbidden answer, lower-cased; empty for any other error.
    static QString forbiddenReason(const QCError &error);
};
