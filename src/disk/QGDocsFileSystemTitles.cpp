#include "disk/QGDocsFileSystemTitles.h"

#include "sync/QCPathUtils.h"

#include <utility>

namespace {

qsizetype utf8Length(const QString &text)
{
    // Every UTF-16 unit takes at most three bytes of UTF-8.
    return text.size() * 3 <= QGDocsFileSystemTitles::kMaximumNameBytes ? text.size() : text.toUtf8().size();
}

// The name split before its extension's dot: "archive.tar.gz" gives
// "archive.tar" and ".gz"; a name without extension, itself and nothing.
std::pair<QString, QString> splitAtExtension(const QString &name)
{
    const QString extension = QCPathUtils::pathExtension(name);
    if (extension.isEmpty())
        return {name, QString()};
    const qsizetype dot = name.size() - extension.size() - 1;
    return {name.left(dot), name.mid(dot)};
}

// The stem cut so that stem + tail fits in a name; when not even one
// character of the stem fits, the whole cut from the end.
QString fitted(const QString &stem, const QString &tail)
{
    const QString whole = stem + tail;
    if (utf8Length(whole) <= QGDocsFileSystemTitles::kMaximumNameBytes)
        return whole;
    const qsizetype room = QGDocsFileSystemTitles::kMaximumNameBytes - tail.toUtf8().size();
    const QString cut = room > 0 ? QGDocsFileSystemTitles::truncatedToBytes(stem, room) : QString();
    if (!cut.isEmpty())
        return cut + tail;
    return QGDocsFileSystemTitles::truncatedToBytes(whole, QGDocsFileSystemTitles::kMaximumNameBytes);
}

} // namespace

QString QGDocsFileSystemTitles::truncatedToBytes(const QString &text, qsizetype bytes)
{
    qsizetype used = 0;
    qsizetype end = 0;
    while (end < text.size()) {
        const bool pair = text.at(end).isHighSurrogate() && end + 1 < text.size() && text.at(end + 1).isLowSurrogate();
        const qsizetype units = pair ? 2 : 1;
        const qsizetype size = QStringView(text).mid(end, units).toUtf8().size();
        if (used + size > bytes)
            break;
        used += size;
        end += units;
    }
    return text.left(end);
}

QString QGDocsFileSystemTitles::titleForItemTitle(const QString &title)
{
    QString name = title;
    name.replace(QLatin1Char('/'), QLatin1Char(':'));
    name.replace(QChar(u'\0'), QStringLiteral("%00"));
    if (name.isEmpty())
        return QStringLiteral("Untitled");
    if (name == QLatin1String(".") || name == QLatin1String(".."))
        return QStringLiteral("%2E").repeated(name.size());
    // A title that is a name already stays the very string it came in:
    // every document keeps its name, shared with the engine's title.
    if (utf8Length(name) <= kMaximumNameBytes)
        return name;
    const auto [stem, extension] = splitAtExtension(name);
    return fitted(stem, extension);
}

QString QGDocsFileSystemTitles::titleWithIndex(const QString &title, int index)
{
    const auto [stem, extension] = splitAtExtension(title);
    return fitted(stem, QStringLiteral(" (%1)").arg(index) + extension);
}
