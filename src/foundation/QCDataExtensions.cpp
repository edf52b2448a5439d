/*
 * Converts byte arrays to hexadecimal or Base64 text, hashes them, and decodes Base64 text and
 * replies. The encoding and hashing functions that take a kind number only choose between the
 * specific functions. Decoding first reduces the text to complete Base64 groups, so Qt's decoder
 * gets no stray characters. Reply parsing is left to QCStringExtensions once the bytes have become
 * text.
 */
#include "foundation/QCDataExtensions.h"

#include "foundation/QCStringExtensions.h"

#include <QCryptographicHash>

QString QCDataExtensions::bin2TextEncodeHex(const QByteArray &data)
{
    return QString::fromLatin1(data.toHex());
}

QString QCDataExtensions::bin2TextEncodeBase64(const QByteArray &data)
{
    return QString::fromLatin1(data.toBase64());
}

QString QCDataExtensions::bin2TextEncode(const QByteArray &data, int kind)
{
    switch (kind) {
    case 0:
        return bin2TextEncodeHex(data);
    case 1:
        return bin2TextEncodeBase64(data);
    default:
        return QString();
    }
}

QByteArray QCDataExtensions::base64EncodedData(const QByteArray &data)
{
    return data.toBase64();
}

QByteArray QCDataExtensions::dataWithBase64EncodedString(const QString &string)
{
    QByteArray clean;
    clean.reserve(string.size());
    bool padded = false;
    for (const QChar c : string) {
        const char16_t u = c.unicode();
        if (u == u'=') {
            padded = true;
            break;
        }
        // Line breaks and other foreign characters are left out before the length is measured,
        // since they would upset the count of four characters to a group.
        if ((u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9') || u == u'+' || u == u'/')
            clean.append(char(u));
    }
    // A full group is four characters for three bytes. "TWE=" leaves "TWE" with a rest of 3, so
    // one "=" is put back and it decodes to "Ma"; "TWE" without the sign is dropped whole. A rest
    // of 1 carries only six bits, less than a byte, so it is dropped even when padded.
    const qsizetype rest = clean.size() % 4;
    if (!padded || rest == 1)
        clean.chop(rest); // an unfinished group gives nothing
    else if (rest > 0)
        clean.append(4 - rest, '=');
    return QByteArray::fromBase64(clean);
}

QByteArray QCDataExtensions::hashMD5(const QByteArray &data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Md5);
}

QByteArray QCDataExtensions::hashSHA1(const QByteArray &data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Sha1);
}

QByteArray QCDataExtensions::hash(const QByteArray &data, int kind)
{
    switch (kind) {
    case 0:
        return hashMD5(data);
    case 1:
        return hashSHA1(data);
    default:
        return QByteArray();
    }
}

QVariantMap QCDataExtensions::parseRESTResponse(const QByteArray &data)
{
    const QString text = QCStringExtensions::stringWithUTF8Data(data);
    // The test is for null, not empty: a null string stands for bytes that could not be read as
    // UTF-8.
    return text.isNull() ? QVariantMap() : QCStringExtensions::parseRESTResponse(text);
}
