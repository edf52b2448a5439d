/*
 * Judges and repairs text that clients send, working on UTF-16 units but counting whole code
 * points. decodeSlug only turns header bytes into text, so its result still has to go through
 * problem before it is kept. Where problem refuses an unpaired surrogate, withoutLoneSurrogates
 * replaces it and lets the rest of the text stand.
 */
#include "docs-service/DocsText.h"

#include <QStringDecoder>

namespace {
// Whether the UTF-16 unit at `i` is half of a surrogate pair missing its other half.
bool isLoneSurrogate(const QString &text, qsizetype i)
{
    const QChar c = text.at(i);
    if (c.isHighSurrogate())
        return i + 1 >= text.size() || !text.at(i + 1).isLowSurrogate();
    if (c.isLowSurrogate())
        return i == 0 || !text.at(i - 1).isHighSurrogate();
    return false;
}
} // namespace

// The whole text is scanned before its length is judged, so a forbidden character is reported even
// when the text is also too long. For "a" followed by U+0001 the reason names U+0001 at position
// 2.
QString DocsText::problem(const QString &text, const QString &what)
{
    qsizetype characters = 0;
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        char32_t c = text.at(i).unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < size && text.at(i + 1).isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text.at(i), text.at(i + 1));
            ++i;
        }
        // A surrogate still standing here has no partner and stands for no character.
        if (!isXmlChar(c))
            return QStringLiteral("%1 holds a character that is not allowed: U+%2 at position %3")
                .arg(what, QString::number(uint(c), 16).toUpper().rightJustified(4, QLatin1Char('0')))
                .arg(characters + 1);
        ++characters;
    }
    if (characters > maxLength)
        return QStringLiteral("%1 too long: more than %2 characters").arg(what).arg(maxLength);
    return QString();
}

bool DocsText::decodeSlug(const QByteArray &header, QString *text, QString *reason)
{
    // Stateless makes a sequence cut off at the end an error instead of holding it for a next
    // call; ConvertInitialBom keeps a leading byte order mark as a character.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString decoded = decoder.decode(QByteArray::fromPercentEncoding(header));
    if (decoder.hasError()) {
        *reason = QStringLiteral("Slug is not well-formed percent-encoded UTF-8");
        return false;
    }
    *text = std::move(decoded);
    return true;
}

QString DocsText::withoutLoneSurrogates(const QString &text)
{
    qsizetype first = 0;
    while (first < text.size() && !isLoneSurrogate(text, first))
        ++first;
    if (first == text.size())
        return text;
    QString result = text;
    for (qsizetype i = first; i < result.size(); ++i)
        if (isLoneSurrogate(text, i))
            result[i] = QChar(QChar::ReplacementCharacter);
    return result;
}
