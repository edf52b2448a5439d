#pragma once

#include <QString>

// Names in the volume. Every name is one path component of at most 255 bytes
// of UTF-8, neither empty nor "." nor "..", without "/" or NUL; the server's
// titles are mapped to such names, keeping their extensions.
class QGDocsFileSystemTitles {
public:
    static constexpr qsizetype kMaximumNameBytes = 255;

    // A server title as a volume name: "/" shown as ":", NUL as "%00", an
    // empty title as "Untitled", "." and ".." escaped ("%2E" each), and a
    // name too long cut on a character boundary before its extension.
    static QString titleForItemTitle(const QString &title);
    // The name numbered: "Report.doc" and 2 give "Report (2).doc",
    // "archive.tar.gz" gives "archive.tar (2).gz", "Notes" gives "Notes (2)";
    // the part before the extension is cut so the whole stays a volume name.
    static QString titleWithIndex(const QString &title, int index);
    // The text cut to at most `bytes` bytes of UTF-8, on a character boundary.
    static QString truncatedToBytes(const QString &text, qsizetype bytes);
};
