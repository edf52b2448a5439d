#pragma once

#include <QByteArray>
#include <QString>
#include <QStringConverter>
#include <QVariantMap>

// Small operations on strings used all over the program: identifiers, form
// encoding of URL query text, path tests, digests, e-mail address checks and
// replies made of key=value pairs. A null QString plays the part of "nil".
class QCStringExtensions {
public:
    // A new UUID as upper-case text, 8-4-4-4-12 hexadecimal digits with hyphens.
    static QString generateGUID();
    static QString uuid();
    // 16 decimal digits from the C library's rand().
    static QString generateRand();
    static bool isNilOrEmpty(const QString &string);
    // The data read as UTF-8; a null string when it is not valid UTF-8.
    static QString stringWithUTF8Data(const QByteArray &data);
    // The data read in `encoding`; a null string when it is not valid in it.
    static QString stringWithData(const QByteArray &data, QStringConverter::Encoding encoding);
    static QString stringWithBytes(const char *bytes, qsizetype length, QStringConverter::Encoding encoding);
    // True for A-Z, a-z, 0-9, "-", ".", "_", "*" and the blank.
    static bool doNotNeedEncode(char16_t unit);
    // Always a null string (kept for callers that still ask).
    static QString URLEncodeChar(char16_t unit);
    // The program's "<CFBundleShortVersionString>.<CFBundleVersion>".
    static QString version();

    // Form encoding: safe characters as they are, the blank as "+", a line
    // feed as "%0d%0a", anything else "%" and its code in lower-case hex (at
    // least two digits; characters are not converted to UTF-8 first).
    static QString URLEncode(const QString &string);
    // "+" to blank, then percent escapes decoded as UTF-8; null when an escape
    // or the decoded bytes are invalid.
    static QString URLDecode(const QString &string);
    // The two joined by exactly one "/".
    static QString stringByAppendingURLComponent(const QString &string, const QString &component);
    // The MD5 (0) or SHA-1 (1) digest of the UTF-8 bytes; null for other kinds.
    static QByteArray hash(const QString &string, int kind);
    // That digest as text: `encoding` 0 lower-case hexadecimal, 1 Base64; null otherwise.
    static QString hashEncoding(const QString &string, int kind, int encoding);
    // key=value pairs separated by ";", double quotes trimmed from both ends of
    // keys and values; pieces without exactly one "=" are skipped.
    static QVariantMap parseRESTResponse(const QString &string);
    // True when the path components of `string` begin with all of `path`'s.
    static bool isSubpathOf(const QString &string, const QString &path);
    // True when the UTF-8 bytes of `string` begin with `path`'s and either end
    // there or continue with "/".
    static bool isDescendantOfPath(const QString &string, const QString &path);
    // The text between the first `start` and the first `end` after it (to the
    // end of the string when `end` is null); null when either is missing.
    static QString substringBetweenString(const QString &string, const QString &start, const QString &end);
    static QString emailUsername(const QString &string);
    static QString emailDomainName(const QString &string);
    static bool isValidEmail(const QString &string);
    // For "Name <address>": the address when it is valid; otherwise the string itself.
    static QString parsedAsEmailAddress(const QString &string);
    static bool startsWithString(const QString &string, const QString &prefix, bool caseSensitive);
    static QString replaceAll(const QString &string, const QString &target, const QString &replacement);

    // Appends "&key=value" (no "&" on an empty string or after "?"), both form
    // encoded; nothing when either is null.
    static QString &appendURLQueryProperty(QString &string, const QString &key, const QString &value);
    // Appends "key: value" and, with `newLine`, "\n"; nothing when either is null.
    static QString &appendProperty(QString &string, const QString &key, const QString &value, bool newLine);
};
