#pragma once

#include <QString>

// Names shared by every part of the Data API layer: the error domain and its
// user-info keys, access roles and scopes, batch operations.

// Errors answered by the service: code = HTTP status, user info below.
inline const QString kGDataServiceErrorDomain = QStringLiteral("com.google.GDataServiceDomain");
// The reason text of the answer's body ("ServiceForbiddenException", "quotaExceeded", ...).
inline const QString kGDataServerErrorStringKey = QStringLiteral("error");
// The raw body of a failed answer.
inline const QString kGDataServerErrorDataKey = QStringLiteral("data");
// The address of the failed request.
inline const QString kGDataServerErrorURLKey = QStringLiteral("url");
// Sign-in answers: "Error=..." and the captcha fields, under their own names.
inline const QString kGDataServiceErrorKey = QStringLiteral("Error");
inline const QString kGDataServiceErrorCaptchaTokenKey = QStringLiteral("CaptchaToken");
inline const QString kGDataServiceErrorCaptchaURLKey = QStringLiteral("CaptchaUrl");
inline const QString kGDataServiceErrorCaptchaRequired = QStringLiteral("CaptchaRequired");
// A reply that could not be read (cut off, not Atom, wrong root element).
inline constexpr int kGDataCouldNotParseError = -3;
// An address named by the server lies outside the configured servers: nothing was sent there.
inline constexpr int kGDataRefusedAddressError = -4;
// A header value would carry a line break or a NUL: nothing was sent.
inline constexpr int kGDataUnsafeHeaderError = -5;
// A feed went on past the pages its size allows.
inline constexpr int kGDataTooManyPagesError = -6;
// The server ended an upload without confirming every byte.
inline constexpr int kGDataIncompleteUploadError = -7;
// A sign-in answered by a server that is no longer the configured one: its token was not kept.
inline constexpr int kGDataServerChangedError = -8;

inline const QString kGDataServiceDefaultUser = QStringLiteral("default");

// Access roles and scope types of sharing entries.
inline const QString kGDataRoleNone = QStringLiteral("none");
inline const QString kGDataRolePeeker = QStringLiteral("peeker");
inline const QString kGDataRoleReader = QStringLiteral("reader");
inline const QString kGDataRoleWriter = QStringLiteral("writer");
inline const QString kGDataRoleOwner = QStringLiteral("owner");
inline const QString kGDataRoleCommenter = QStringLiteral("commenter");
inline const QString kGDataScopeTypeUser = QStringLiteral("user");
inline const QString kGDataScopeTypeGroup = QStringLiteral("group");
inline const QString kGDataScopeTypeDomain = QStringLiteral("domain");
inline const QString kGDataScopeTypeDefault = QStringLiteral("default");

// Batch operations.
inline const QString kGDataBatchOperationQuery = QStringLiteral("query");
inline const QString kGDataBatchOperationInsert = QStringLiteral("insert");
inline const QString kGDataBatchOperationUpdate = QStringLiteral("update");
inline const QString kGDataBatchOperationDelete = QStringLiteral("delete");

// Upload chunk size the engine uses for resumable uploads.
inline constexpr qint64 kGDataStandardUploadChunkSize = 10000000;
