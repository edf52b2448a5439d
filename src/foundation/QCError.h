#pragma once

#include "platform/NotificationCenter.h"

#include <QDateTime>
#include <QString>
#include <QVariant>
#include <QVariantMap>

// User-info keys every error display reads.
CORDWYN_CONSTANT(QCErrorMessageKey);
CORDWYN_CONSTANT(QCErrorItemKey);
CORDWYN_CONSTANT(QCErrorDateKey);

// The old platform's standard keys and the URL error domain, kept so errors
// from the network and the engine read the same on both sides of the engine
// connection.
CORDWYN_CONSTANT(NSLocalizedDescriptionKey);
CORDWYN_CONSTANT(NSUnderlyingErrorKey);
CORDWYN_CONSTANT(NSErrorFailingURLStringKey);
CORDWYN_CONSTANT(NSURLErrorDomain);
CORDWYN_CONSTANT(NSCocoaErrorDomain);
CORDWYN_CONSTANT(NSPOSIXErrorDomain);

// URL error codes (NSURLErrorDomain).
enum QCURLErrorCode : int {
    QCURLErrorUnknown = -1,
    QCURLErrorCancelled = -999,
    QCURLErrorBadURL = -1000,
    QCURLErrorTimedOut = -1001,
    QCURLErrorCannotFindHost = -1003,
    QCURLErrorCannotConnectToHost = -1004,
    QCURLErrorNetworkConnectionLost = -1005,
    QCURLErrorNotConnectedToInternet = -1009,
    QCURLErrorBadServerResponse = -1011,
    QCURLErrorCannotDecodeContentData = -1016,
    QCURLErrorDataLengthExceedsMaximum = -1103,
    QCURLErrorSecureConnectionFailed = -1200,
};

// An error: domain, code and user info, plus the level that tells the error
// delegates how to treat it (0 background work, 1 an action the user started).
// A default-made QCError is "no error" (isNull()).
class QCError {
public:
    QCError() = default;
    QCError(const QString &domain, qint64 code, const QVariantMap &userInfo = {}, int errorLevel = 0);

    // Wraps `error`: its domain, code and user info, the additional user info on
    // top (replacing equal keys), the date set to now, and the given level.
    static QCError errorWithError(const QCError &error, const QVariantMap &additionalUserInfo, int errorLevel);
    // The message under QCErrorMessageKey and the item under QCErrorItemKey; a
    // null message or invalid item leaves its key out.
    static QVariantMap userInfoWithMessage(const QString &message, const QVariant &item = QVariant());

    bool isNull() const { return m_domain.isEmpty(); }
    explicit operator bool() const { return !isNull(); }

    QString domain() const { return m_domain; }
    qint64 code() const { return m_code; }
    QVariantMap userInfo() const { return m_userInfo; }
    int errorLevel() const { return m_errorLevel; }
    void setErrorLevel(int level) { m_errorLevel = level; }

    QString message() const;
    QVariant item() const;
    QDateTime date() const;
    // The description for people: the message, else NSLocalizedDescriptionKey,
    // else a generic text naming domain and code.
    QString localizedDescription() const;

    // The dictionary in which an error crosses a process boundary: "errorLevel",
    // "date", "message", "domain", "code" (each left out when the error has no
    // such value) and "userInfo" holding only the string entries of the user
    // info (always present). Items, underlying errors and other objects stay behind.
    QVariantMap packToDictionary() const;
    // Rebuilds an error from its packed form; `item` is the receiving side's own
    // object for the affected document. The date is that of the rebuilding.
    // A value of the wrong type (a peer's mistake) counts as absent, so a
    // dictionary without a domain string rebuilds as no error.
    static QCError fromPackedDictionary(const QVariantMap &packed, const QVariant &item = QVariant());

    bool operator==(const QCError &other) const = default;

private:
    QString m_domain;
    qint64 m_code = 0;
    QVariantMap m_userInfo;
    int m_errorLevel = 0;
};

Q_DECLARE_METATYPE(QCError)
