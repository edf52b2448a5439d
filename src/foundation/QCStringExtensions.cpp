/*
 * Collects stateless string helpers for identifiers, decoding, URL text, paths, digests and e-mail
 * addresses. Many of them use a null QString for failure and an empty one for a valid empty
 * result, so the difference has to survive any change. The byte-reading functions all end in one
 * strict decoder, which URL decoding uses as well. URL encoding works on UTF-16 units and code
 * points while decoding works on UTF-8 bytes; ASCII text without line feeds survives the round
 * trip.
 */
#include "foundation/QCStringExtensions.h"

#include "foundation/QCDataExtensions.h"
#include "platform/BundleInfo.h"

#include <QStringDecoder>
#include <QStringList>
#include <QUuid>

#include <cstdlib>

namespace {
QStringList pathComponents(const QString &path)
{
    // Repeated and trailing slashes vanish, while a leading one becomes a component of its own, so
    // "/a//b/" gives "/", "a", "b" and differs from "a/b".
    QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (path.startsWith(QLatin1Char('/')))
        parts.prepend(QStringLiteral("/"));
    return parts;
}

QString trimQuotes(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    // Both loops stop where the ends meet, so a text made of quotes alone gives an empty result.
    while (begin < end && text[begin] == QLatin1Char('"'))
        ++begin;
    while (end > begin && text[end - 1] == QLatin1Char('"'))
        --end;
    return text.mid(begin, end - begin);
}

void appendEscape(QString &out, uint value)
{
    // Two is a minimum width: a tab gives "%09", U+00E9 gives "%e9" and U+4E2D gives "%4e2d".
    out += QLatin1Char('%') + QStringLiteral("%1").arg(value, 2, 16, QLatin1Char('0'));
}
} // namespace

QString QCStringExtensions::generateGUID()
{
    const QUuid id = QUuid::createUuid();
    return id.isNull() ? QString() : id.toString(QUuid::WithoutBraces).toUpper();
}

QString QCStringExtensions::uuid()
{
    return generateGUID();
}

QString QCStringExtensions::generateRand()
{
    QString digits;
    // Leading zeros are kept because the digits are joined as text, so the length is 16 in all
    // cases.
    for (int i = 0; i < 16; ++i)
        digits += QChar(u'0' + std::rand() % 10);
    return digits;
}

bool QCStringExtensions::isNilOrEmpty(const QString &string)
{
    return string.isEmpty();
}

QString QCStringExtensions::stringWithUTF8Data(const QByteArray &data)
{
    return stringWithData(data, QStringConverter::Utf8);
}

QString QCStringExtensions::stringWithData(const QByteArray &data, QStringConverter::Encoding encoding)
{
    return stringWithBytes(data.constData(), data.size(), encoding);
}

QString QCStringExtensions::stringWithBytes(const char *bytes, qsizetype length, QStringConverter::Encoding encoding)
{
    // Stateless makes a sequence cut off at the end an error instead of keeping it for a next
    // call.
    QStringDecoder decoder(encoding, QStringConverter::Flag::Stateless);
    QString text = decoder.decode(QByteArrayView(bytes, bytes ? length : 0));
    // The error state is known only after the conversion to QString above, which does the
    // decoding.
    if (decoder.hasError())
        return QString();
    // Valid empty input, including a null pointer, must not look like the null string that reports
    // an error.
    return text.isNull() ? QStringLiteral("") : text;
}

bool QCStringExtensions::doNotNeedEncode(char16_t unit)
{
    return (unit >= u'A' && unit <= u'Z') || (unit >= u'a' && unit <= u'z') || (unit >= u'0' && unit <= u'9') || unit == u'-'
        || unit == u'.' || unit == u'_' || unit == u'*' || unit == u' ';
}

QString QCStringExtensions::URLEncodeChar(char16_t)
{
    return QString();
}

QString QCStringExtensions::version()
{
    return QStringLiteral("%1.%2").arg(BundleInfo::value(QStringLiteral("CFBundleShortVersionString")).toString(),
                                       BundleInfo::value(QStringLiteral("CFBundleVersion")).toString());
}

QString QCStringExtensions::URLEncode(const QString &string)
{
    bool needed = false;
    for (const QChar c : string) {
        // The blank passes doNotNeedEncode() but still has to become "+", so it is tested
        // separately. Text that needs no change is returned as it is.
        if (!doNotNeedEncode(c.unicode()) || c == QLatin1Char(' ')) {
            needed = true;
            break;
        }
    }
    if (!needed)
        return string;

    QString out;
    out.reserve(string.size() * 3);
    for (qsizetype i = 0; i < string.size(); ++i) {
        const char16_t unit = string[i].unicode();
        if (doNotNeedEncode(unit)) {
            out += unit == u' ' ? QChar(u'+') : QChar(unit);
        } else if (unit == u'\n') {
            out += QStringLiteral("%0d%0a");
        } else if (QChar::isSurrogate(unit)) {
            if (i + 1 >= string.size())
                break; // a lone surrogate at the end is dropped
            const char16_t next = string[i + 1].unicode();
            // High surrogates (D800 to DBFF) lie below low ones (DC00 to DFFF), so ordering the
            // two units accepts a pair in either order. D83D with DE00 becomes "%1f600".
            const char16_t high = std::min(unit, next);
            const char16_t low = std::max(unit, next);
            if (QChar::isHighSurrogate(high) && QChar::isLowSurrogate(low)) {
                appendEscape(out, QChar::surrogateToUcs4(high, low));
                // The second unit is already part of this escape; without the extra step it would
                // be written again.
                ++i;
            } else {
                appendEscape(out, unit); // not a pair: the unit on its own
            }
        } else {
            appendEscape(out, unit);
        }
    }
    return out;
}

QString QCStringExtensions::URLDecode(const QString &string)
{
    // Working on UTF-8 bytes lets unescaped characters outside ASCII pass through unchanged.
    // Decoding waits until the end because one character may span several escapes: "%c3%a9" is a
    // single U+00E9.
    const QByteArray utf8 = string.toUtf8();
    QByteArray bytes;
    bytes.reserve(utf8.size());
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        const char c = utf8[i];
        if (c == '+') {
            bytes += ' ';
        } else if (c == '%') {
            // Both digits must lie inside the text, so a final "%4" fails. The uchar cast is
            // needed because isxdigit() is undefined for negative values.
            if (i + 2 >= utf8.size() || !isxdigit(uchar(utf8[i + 1])) || !isxdigit(uchar(utf8[i + 2])))
                return QString();
            bytes += char(QByteArray(utf8.constData() + i + 1, 2).toInt(nullptr, 16));
            i += 2;
        } else {
            bytes += c;
        }
    }
    return stringWithUTF8Data(bytes);
}

QString QCStringExtensions::stringByAppendingURLComponent(const QString &string, const QString &component)
{
    // The assertion vanishes in builds without asserts; a null component then counts as empty and
    // `string` comes back unchanged.
    Q_ASSERT_X(!component.isNull(), "stringByAppendingURLComponent", "Invalid parameter not satisfying: component");
    if (string.isEmpty())
        return component;
    if (component.isEmpty())
        return string;
    const bool trailing = string.endsWith(QLatin1Char('/'));
    const bool leading = component.startsWith(QLatin1Char('/'));
    if (trailing && leading)
        return string + component.mid(1);
    if (trailing || leading)
        return string + component;
    return string + QLatin1Char('/') + component;
}

QByteArray QCStringExtensions::hash(const QString &string, int kind)
{
    return QCDataExtensions::hash(string.toUtf8(), kind);
}

QString QCStringExtensions::hashEncoding(const QString &string, int kind, int encoding)
{
    const QByteArray digest = hash(string, kind);
    // An unsupported kind gives a null digest, which is passed on as a null string instead of
    // being encoded.
    return digest.isNull() ? QString() : QCDataExtensions::bin2TextEncode(digest, encoding);
}

QVariantMap QCStringExtensions::parseRESTResponse(const QString &string)
{
    QVariantMap result;
    for (const QString &piece : string.split(QLatin1Char(';'))) {
        // A trailing ";" leaves an empty piece, which has no "=" and drops out. Blanks are not
        // trimmed and stay part of keys and values. When a key repeats, the last value wins.
        const QStringList pair = piece.split(QLatin1Char('='));
        if (pair.size() == 2)
            result.insert(trimQuotes(pair[0]), trimQuotes(pair[1]));
    }
    return result;
}

bool QCStringExtensions::isSubpathOf(const QString &string, const QString &path)
{
    const QStringList mine = pathComponents(string);
    const QStringList theirs = pathComponents(path);
    // Comparing whole components keeps "/a/bc" from counting as below "/a/b". A path counts as a
    // subpath of itself, an empty `path` matches everything, and ".." is compared as plain text.
    if (theirs.size() > mine.size())
        return false;
    for (qsizetype i = 0; i < theirs.size(); ++i) {
        if (mine[i] != theirs[i])
            return false;
    }
    return true;
}

bool QCStringExtensions::isDescendantOfPath(const QString &string, const QString &path)
{
    const QByteArray mine = string.toUtf8();
    const QByteArray theirs = path.toUtf8();
    if (!mine.startsWith(theirs))
        return false;
    // The index is valid because `mine` is longer when the sizes differ. A trailing slash in
    // `path` matters here: "/a/b" does not descend from "/a/", since the byte after the prefix is
    // "b", though isSubpathOf() accepts it.
    return mine.size() == theirs.size() || mine[theirs.size()] == '/';
}

QString QCStringExtensions::substringBetweenString(const QString &string, const QString &start, const QString &end)
{
    const qsizetype from = string.indexOf(start);
    // A null `start` is refused, whereas an empty one matches at position 0.
    if (start.isNull() || from < 0)
        return QString();
    const qsizetype begin = from + start.size();
    if (end.isNull())
        return string.mid(begin);
    // The search begins after `start`, so the two marks cannot overlap and may be the same text.
    const qsizetype to = string.indexOf(end, begin);
    if (to < 0)
        return QString();
    const QString between = string.mid(begin, to - begin);
    // Adjacent marks, as in "[]", give an empty string; null is kept for a missing mark.
    return between.isNull() ? QStringLiteral("") : between;
}

bool QCStringExtensions::isValidEmail(const QString &string)
{
    const QStringList parts = string.split(QLatin1Char('@'));
    if (parts.size() != 2 || parts[0].isEmpty())
        return false;
    // -1 means the domain has no dot and 0 that it begins with one; both are refused.
    if (parts[1].indexOf(QLatin1Char('.')) <= 0)
        return false;
    return !string.contains(QLatin1Char(';')) && !string.contains(QLatin1Char(',')) && !string.contains(QLatin1Char(' '));
}

QString QCStringExtensions::emailUsername(const QString &string)
{
    return isValidEmail(string) ? string.section(QLatin1Char('@'), 0, 0) : QString();
}

QString QCStringExtensions::emailDomainName(const QString &string)
{
    const QStringList parts = string.split(QLatin1Char('@'));
    // One "@" is enough here, so a domain without a dot is returned, although emailUsername()
    // gives null for the same address.
    return parts.size() == 2 ? parts[1] : QString();
}

QString QCStringExtensions::parsedAsEmailAddress(const QString &string)
{
    const qsizetype open = string.indexOf(QLatin1Char('<'));
    const qsizetype close = string.indexOf(QLatin1Char('>'));
    // The order test also covers a missing ">", whose index of -1 can never exceed `open`.
    if (open >= 0 && close > open) {
        const QString address = string.mid(open + 1, close - open - 1);
        if (isValidEmail(address))
            return address;
    }
    return string;
}

bool QCStringExtensions::startsWithString(const QString &string, const QString &prefix, bool caseSensitive)
{
    if (prefix.size() > string.size())
        return false;
    const QString head = string.left(prefix.size());
    return caseSensitive ? head == prefix : head.toLower() == prefix.toLower();
}

QString QCStringExtensions::replaceAll(const QString &string, const QString &target, const QString &replacement)
{
    // Splitting on an empty target would cut between the characters and insert the replacement
    // there.
    if (target.isEmpty())
        return string;
    // Inserted text is not searched again, so replacing "a" with "aa" in "aaa" ends after one pass
    // with six letters.
    return string.split(target).join(replacement);
}

QString &QCStringExtensions::appendURLQueryProperty(QString &string, const QString &key, const QString &value)
{
    // Null means no property, while an empty value is still written as "key=". The caller's string
    // is changed in place and returned, so calls can be chained: "p?" becomes "p?a=1", then
    // "p?a=1&b=2".
    if (key.isNull() || value.isNull())
        return string;
    if (!string.isEmpty() && !string.endsWith(QLatin1Char('?')))
        string += QLatin1Char('&');
    string += URLEncode(key) + QLatin1Char('=') + URLEncode(value);
    return string;
}

QString &QCStringExtensions::appendProperty(QString &string, const QString &key, const QString &value, bool newLine)
{
    if (key.isNull() || value.isNull())
        return string;
    // Key and value go in as they are, without escaping, so a line feed inside a value starts a
    // new line in the result.
    string += key + QStringLiteral(": ") + value;
    if (newLine)
        string += QLatin1Char('\n');
    return string;
}
