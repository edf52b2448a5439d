#pragma once

#include <QByteArray>
#include <QString>
#include <QVariantMap>

// Text forms, digests and reply parsing for byte arrays.
class QCDataExtensions {
public:
    // Lower-case hexadecimal, two digits a byte.
    static QString bin2TextEncodeHex(const QByteArray &data);
    // Base64 (standard alphabet, "=" padding, no line breaks).
    static QString bin2TextEncodeBase64(const QByteArray &data);
    // 0 hexadecimal, 1 Base64; a null string for other kinds.
    static QString bin2TextEncode(const QByteArray &data, int kind);
    // The Base64 text as ASCII bytes.
    static QByteArray base64EncodedData(const QByteArray &data);
    // Decodes Base64 leniently: characters outside the alphabet are skipped,
    // decoding stops at the first "=", and an unfinished group at the end
    // without "=" is dropped. A null string gives empty data.
    static QByteArray dataWithBase64EncodedString(const QString &string);

    static QByteArray hashMD5(const QByteArray &data);
    static QByteArray hashSHA1(const QByteArray &data);
    // 0 MD5, 1 SHA-1; a null byte array for other kinds.
    static QByteArray hash(const QByteArray &data, int kind);

    // The bytes read as UTF-8, then split into key=value pairs (see
    // QCStringExtensions::parseRESTResponse); empty when not valid UTF-8.
    static QVariantMap parseRESTResponse(const QByteArray &data);
};
