#pragma once

#include <QByteArray>
#include <QString>

// The rules for text a request gives the service to keep (titles, names,
// sharing scopes and roles): only characters XML 1.0 allows, so every feed
// that shows the text stays well-formed, and at most `maxLength` characters.
// Lengths count code points: a character beyond the BMP counts once.
class DocsText {
public:
    static constexpr qsizetype maxLength = 1024;

    // #x9 | #xA | #xD | [#x20-#xD7FF] | [#xE000-#xFFFD] | [#x10000-#x10FFFF]
    static constexpr bool isXmlChar(char32_t c)
    {
        return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD)
            || (c >= 0x10000 && c <= 0x10FFFF);
    }

    // Empty when `text` may be kept; otherwise the reason, naming the text as `what` ("Title", ...).
    static QString problem(const QString &text, const QString &what);
    // Decodes a Slug header (percent-encoded UTF-8). False with the reason when
    // the bytes are not well-formed UTF-8; the text itself is checked with `problem`.
    static bool decodeSlug(const QByteArray &header, QString *text, QString *reason);
    // `text` with every lone surrogate replaced by U+FFFD (the string itself when it has none).
    static QString withoutLoneSurrogates(const QString &text);
};
