#pragma once

#include <QDateTime>
#include <QString>

// Relative-path helpers of the synchroniser. Relative paths begin with "/"
// ("/" itself is the root of a side) and use "/" between components.
class QCPathUtils {
public:
    // True when `path` lies at or below `ancestor`, compared component by
    // component: a path is a descendant of itself, every relative path of "/",
    // and "/ab" is not one of "/a". False when either is null or empty.
    static bool pathIsDescendantOfPath(const QString &path, const QString &ancestor);

    // The name without its extension, "@", the current local time as
    // "YYYY-MM-DD hh:mm:ss", then "." and the extension when the name had one.
    // The date and format arguments do not change the result.
    static QString fileNameWithDate(const QDateTime &date, const QString &format, const QString &initialName);

    // "/a/b" -> "/a", "/a" -> "/", "/" -> "/", "a" -> "".
    static QString stringByDeletingLastPathComponent(const QString &path);
    // The same parent path as a view of `path`'s own characters: nothing is
    // copied, so the result must neither outlive `path` nor be stored. For
    // table lookups on hot paths.
    static QString parentPathForLookup(const QString &path);
    // The same again as a plain view (an empty one for "a"), which costs no
    // string at all.
    static QStringView parentPathView(const QString &path);
    // "/a/b" -> "b", "/" -> "/".
    static QString lastPathComponent(const QString &path);
    // "/" + "b" -> "/b", "/a" + "b" -> "/a/b".
    static QString stringByAppendingPathComponent(const QString &path, const QString &component);
    // "a.txt" -> "txt"; "a", ".hidden" -> "".
    static QString pathExtension(const QString &name);
};
