/*
 * Filters lists of paths in stages. The local files among the data's URLs are collected first,
 * then reduced to those that exist, and for images reduced again by extension. The two yes-or-no
 * questions build the whole list and test it for being empty, so each call goes to the file system
 * again.
 */
#include "interfacekit/QCMimeDataExtensions.h"

#include <QFileInfo>
#include <QImageReader>
#include <QMimeData>
#include <QSet>
#include <QUrl>

namespace QCMimeDataExtensions {

namespace {

QSet<QString> lowerCased(const QStringList &strings)
{
    QSet<QString> result;
    for (const QString &string : strings)
        result.insert(string.toLower());
    return result;
}

QStringList readableImageExtensions()
{
    QStringList result;
    for (const QByteArray &format : QImageReader::supportedImageFormats())
        result.append(QString::fromLatin1(format));
    return result;
}

} // namespace

QStringList filenamesFromArray(const QStringList &paths, const QStringList &extensions)
{
    const QSet<QString> wanted = lowerCased(extensions);
    QStringList result;
    for (const QString &path : paths) {
        // Only the last suffix counts, so "a.tar.GZ" is matched as "gz".
        const QString extension = QFileInfo(path).suffix().toLower();
        // A file without a suffix is never taken, even if the wanted list holds an empty string.
        if (!extension.isEmpty() && wanted.contains(extension))
            result.append(path);
    }
    return result;
}

QStringList filenamesFromArrayCheckingExistance(const QStringList &paths)
{
    QStringList result;
    for (const QString &path : paths) {
        if (!path.isEmpty() && QFileInfo::exists(path))
            result.append(path);
    }
    return result;
}

QStringList filenames(const QMimeData *data)
{
    if (!data || !data->hasUrls())
        return {};
    QStringList paths;
    for (const QUrl &url : data->urls()) {
        if (url.isLocalFile())
            paths.append(url.toLocalFile());
    }
    return filenamesFromArrayCheckingExistance(paths);
}

bool containsFilenames(const QMimeData *data)
{
    return !filenames(data).isEmpty();
}

QStringList imageFilenames(const QMimeData *data)
{
    // Qt's list of formats is read on the first call and kept for the life of the process.
    static const QStringList extensions = readableImageExtensions();
    return filenamesFromArray(filenames(data), extensions);
}

bool containsImageFilenames(const QMimeData *data)
{
    return !imageFilenames(data).isEmpty();
}

} // namespace QCMimeDataExtensions
