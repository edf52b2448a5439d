#include "disk/QGDocsFileSystemTitles.h"

namespace {

qsizetype utf8Length(const QString &text)
{
    // Every UTF-16 unit takes at most three bytes of UTF-8.
    return text.size() * 3 <= QGDocsFileSystemTitles::kMaximumNameBytes ? text.size() : text.toUtf8().size();
}

// The dot that starts the extension of the name, or -1.
qsizetype extensionDot(const QString &name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot > 0 && dot + 1 < name.size() ? dot : -1;
}

QString lastComponent(const QString &path)
{
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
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

QString QGDocsFileSystemTitles::pathExtension(const QString &path)
{
    const QString name = lastComponent(path);
    const qsizetype dot = extensionDot(name);
    return dot < 0 ? QString() : name.mid(dot + 1);
}

QString QGDocsFileSystemTitles::deletingPathExtension(const QString &name)
{
    const qsizetype dot = extensionDot(name);
    return dot < 0 ? name : name.left(dot);
}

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
    const qsizetype dot = extensionDot(name);
    return dot < 0 ? fitted(name, QString()) : fitted(name.left(dot), name.mid(dot));
}

QString QGDocsFileSystemTitles::titleWithIndex(const QString &title, int index)
{
    const qsizetype dot = extensionDot(title);
    const QString stem = dot < 0 ? title : title.left(dot);
    const QString tail = QStringLiteral(" (%1)").arg(index) + (dot < 0 ? QString() : title.mid(dot));
    return fitted(stem, tail);
}
