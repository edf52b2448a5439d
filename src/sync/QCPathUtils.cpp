/*
 * Splits, joins and tests slash-separated paths. Two file-local searches do the groundwork:
 * extensionDot() decides where an extension starts, for the dated name and for pathExtension()
 * alike, and lastSlash() gives parentPathView() its quick route. parentPathForLookup() wraps that
 * view, while stringByDeletingLastPathComponent() builds an owned string. Loops that skip trailing
 * slashes stop at one character, so that "/" survives them.
 */
#include "sync/QCPathUtils.h"

#include "foundation/QCStringExtensions.h"
#include "platform/Clock.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {
// Where the extension's dot stands in the last component, or -1.
qsizetype extensionDot(const QString &name)
{
    // The slash limits the dot to the last component: in "/a.b/c" the dot at 2 lies before the
    // slash at 4, so there is no extension. A dot at the very end counts as none either.
    const qsizetype slash = name.lastIndexOf(QLatin1Char('/'));
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // A leading dot names a hidden file, not an extension.
    if (dot <= slash + 1 || dot == name.size() - 1)
        return -1;
    return dot;
}
// Where the last "/" stands, or -1. Sought from the end eight characters at
// a time where the processor allows it: a name is short, and this costs less
// than the general search.
qsizetype lastSlash(const QString &path)
{
    const char16_t *const chars = reinterpret_cast<const char16_t *>(path.constData());
    qsizetype end = path.size();
#ifdef __SSE2__
    const __m128i slashes = _mm_set1_epi16(u'/');
    while (end >= 8) {
        const __m128i word = _mm_loadu_si128(reinterpret_cast<const __m128i *>(chars + end - 8));
        // Each matching character sets two neighbouring mask bits, so half the highest set bit is
        // its place in the block. In "/a/bcdef" the slashes at 0 and 2 give 0x33, whose highest
        // bit is 5, hence place 2.
        const int found = _mm_movemask_epi8(_mm_cmpeq_epi16(word, slashes));
        if (found != 0)
            return end - 8 + (31 - __builtin_clz(static_cast<unsigned>(found))) / 2;
        end -= 8;
    }
#endif
    // Takes the fewer than eight characters left at the front, or the whole path without SSE2.
    while (--end >= 0) {
        if (chars[end] == u'/')
            return end;
    }
    return -1;
}
} // namespace

bool QCPathUtils::pathIsDescendantOfPath(const QString &path, const QString &ancestor)
{
    if (path.isEmpty() || ancestor.isEmpty())
        return false;
    return QCStringExtensions::isSubpathOf(path, ancestor);
}

QString QCPathUtils::fileNameWithDate(const QDateTime &, const QString &, const QString &initialName)
{
    const QDateTime now = Clock::now().toLocalTime();
    const QDate d = now.date();
    const QTime t = now.time();
    const QString stamp = QString::asprintf("%d-%02d-%02d %02d:%02d:%02d", d.year(), d.month(), d.day(), t.hour(),
                                           t.minute(), t.second());
    const qsizetype dot = extensionDot(initialName);
    if (dot < 0)
        return initialName + QLatin1Char('@') + stamp;
    // Only the last dot splits the name, and mid() keeps it: "a.tar.gz" becomes "a.tar@", the
    // stamp, then ".gz".
    return initialName.left(dot) + QLatin1Char('@') + stamp + initialName.mid(dot);
}

QString QCPathUtils::stringByDeletingLastPathComponent(const QString &path)
{
    qsizetype end = path.size();
    while (end > 1 && path[end - 1] == QLatin1Char('/'))
        --end;
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'), end - 1);
    if (slash < 0)
        return QString(QLatin1String(""));
    if (slash == 0)
        return QStringLiteral("/");
    return path.left(slash);
}

QString QCPathUtils::parentPathForLookup(const QString &path)
{
    const QStringView parent = parentPathView(path);
    // No null character ends this string: as the parent of "/a/b", "/a" is followed directly by
    // "/".
    return QString::fromRawData(parent.data(), parent.size());
}

QStringView QCPathUtils::parentPathView(const QString &path)
{
    const qsizetype slash = lastSlash(path);
    if (slash < 0 || (slash == path.size() - 1 && path.size() > 1)) {
        // A trailing "/" or none at all: the parent is still the start of
        // the path (or nothing), as stringByDeletingLastPathComponent() has it.
        qsizetype end = path.size();
        while (end > 1 && path[end - 1] == QLatin1Char('/'))
            --end;
        const qsizetype inner = path.lastIndexOf(QLatin1Char('/'), end - 1);
        if (inner < 0)
            return QStringView(path).first(0);
        return QStringView(path).first(inner == 0 ? 1 : inner);
    }
    // "/a/b" has its slash at 2 and gives "/a"; for "/a" and "/" the slash at 0 is itself the
    // parent, so one character is kept.
    return QStringView(path).first(slash == 0 ? 1 : slash);
}

QString QCPathUtils::lastPathComponent(const QString &path)
{
    qsizetype end = path.size();
    while (end > 1 && path[end - 1] == QLatin1Char('/'))
        --end;
    if (end == 1 && path.startsWith(QLatin1Char('/')))
        return QStringLiteral("/");
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'), end - 1);
    // For "/a/b/" end is 4 and slash 2, which leaves the one character "b". Without a slash, -1
    // makes this start at 0.
    return path.mid(slash + 1, end - slash - 1);
}

QString QCPathUtils::stringByAppendingPathComponent(const QString &path, const QString &component)
{
    if (path.isEmpty())
        return component;
    if (path.endsWith(QLatin1Char('/')))
        return path + component;
    return path + QLatin1Char('/') + component;
}

QString QCPathUtils::pathExtension(const QString &name)
{
    const qsizetype dot = extensionDot(name);
    return dot < 0 ? QString() : name.mid(dot + 1);
}
