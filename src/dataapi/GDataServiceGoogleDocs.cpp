/*
 * Chooses the parser for a documents-service answer and derives the related metadata, upload and
 * upload-session addresses. The path of the request address alone decides how an answer is read:
 * resourceForURL classifies it, and feedForURL and entryFromData switch on the result. The two
 * upload rewrites hand back the address they were given when it does not have the shape they
 * expect.
 */
#include "dataapi/GDataServiceGoogleDocs.h"

#include "dataapi/GDataEntryACL.h"
#include "dataapi/GDataEntryDocBase.h"
#include "dataapi/GDataEntryDocListMetadata.h"
#include "dataapi/GDataEntryDocRevision.h"
#include "dataapi/GDataFeedACL.h"
#include "dataapi/GDataFeedDocList.h"
#include "dataapi/GDataFeedDocRevision.h"
#include "dataapi/GDataServerSettings.h"

namespace {

// What kind of resource an address of the documents feed names.
enum class Resource { Document, ACL, Revisions, Metadata };

// The order of the tests settles mixed paths: "/metadata/" wins, then sharing, then revisions.
// Both ".../abc/acl" and ".../abc/acl/user" give ACL, while ".../abc/aclx" falls through to
// Document.
Resource resourceForURL(const QUrl &url)
{
    const QString path = url.path();
    if (path.contains(QLatin1String("/metadata/")))
        return Resource::Metadata;
    if (path.endsWith(QLatin1String("/acl")) || path.contains(QLatin1String("/acl/")))
        return Resource::ACL;
    if (path.endsWith(QLatin1String("/revisions")) || path.contains(QLatin1String("/revisions/")))
        return Resource::Revisions;
    return Resource::Document;
}

// Parses into a new T and drops it when reading fails, so a half-read entry never reaches the
// caller.
template <class T> GDataEntryPtr readEntry(const QByteArray &data, QCError *error)
{
    auto entry = std::make_shared<T>();
    if (!entry->readXMLData(data, error))
        return nullptr;
    return entry;
}

} // namespace

QString GDataServiceGoogleDocs::serviceRootURLString()
{
    return GDataServerSettings::serviceRootURLString();
}

QString GDataServiceGoogleDocs::uploadServiceRootURLString() const
{
    return GDataServerSettings::uploadServiceRootURLString();
}

QUrl GDataServiceGoogleDocs::docsFeedURLUsingHTTPS(bool useHTTPS)
{
    // The parts are joined as they stand, so the root has to end with a slash.
    QUrl url(serviceRootURLString() + QStringLiteral("default/private/full"));
    url.setScheme(useHTTPS ? QStringLiteral("https") : QStringLiteral("http"));
    return url;
}

QUrl GDataServiceGoogleDocs::metadataEntryURLForUserID(const QString &userID)
{
    return QUrl(serviceRootURLString() + QStringLiteral("metadata/") + QString::fromLatin1(QUrl::toPercentEncoding(userID, "@")));
}

QUrl GDataServiceGoogleDocs::uploadURLForURL(const QUrl &url) const
{
    // Only addresses of the feed server itself move to the upload server:
    // the same host and port (http or https), under its "/feeds/" tree.
    // Another server, or another service on another port of the same host, is
    // left as it is.
    const QUrl feedRoot(serviceRootURLString());
    const bool web = url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https");
    // port() is -1 when an address names no port, so an explicit ":443" does not match a root
    // without one.
    if (!web || url.host().compare(feedRoot.host(), Qt::CaseInsensitive) != 0 || url.port() != feedRoot.port())
        return url;
    const QString host = url.port() >= 0 ? QStringLiteral("%1:%2").arg(url.host()).arg(url.port()) : url.host();
    // Built with the address's own scheme, so http and https both match whichever one the root
    // uses.
    const QString prefix = QStringLiteral("%1://%2/feeds/").arg(url.scheme(), host);
    QString text = url.toString(QUrl::FullyEncoded);
    if (!text.startsWith(prefix))
        return url;
    // Only the part after "/feeds/" moves, query included: "default/private/full?convert=false" is
    // appended to the upload root.
    text = uploadServiceRootURLString() + text.mid(prefix.size());
    if (!GDataServerSettings::usesPrivateUploadServer()) {
        if (text.startsWith(QLatin1String("http:")))
            text = QStringLiteral("https") + text.mid(4);
    } else if (text.startsWith(QLatin1String("https:"))) {
        text = QStringLiteral("http") + text.mid(5);
    }
    // The text is already fully encoded, so it is parsed strictly; should it not form a valid
    // address, the caller gets the original back.
    const QUrl result(text, QUrl::StrictMode);
    return result.isValid() ? result : url;
}

GDataFeedPtr GDataServiceGoogleDocs::feedForURL(const QUrl &url) const
{
    switch (resourceForURL(url)) {
    case Resource::ACL:
        return std::make_shared<GDataFeedACL>();
    case Resource::Revisions:
        return std::make_shared<GDataFeedDocRevision>();
    // A metadata address has no feed class of its own and shares the document list here; only
    // entryFromData tells it apart.
    default:
        return std::make_shared<GDataFeedDocList>();
    }
}

GDataEntryPtr GDataServiceGoogleDocs::entryFromData(const QByteArray &data, const QUrl &url, QCError *error) const
{
    switch (resourceForURL(url)) {
    case Resource::Metadata:
        return readEntry<GDataEntryDocListMetadata>(data, error);
    case Resource::ACL:
        return readEntry<GDataEntryACL>(data, error);
    case Resource::Revisions:
        return readEntry<GDataEntryDocRevision>(data, error);
    default:
        return GDataEntryDocBase::entryWithXMLData(data, error);
    }
}

QUrl GDataServiceGoogleDocs::resumableURLForPostURL(const QUrl &postURL) const
{
    // ".../feeds/default/private/full[/folder%3Ax/contents][?convert=false]" has its
    // upload session opened at ".../feeds/upload/create-session/default/private/full[...]".
    QString path = postURL.path(QUrl::FullyEncoded);
    // Already a session address: returning it unchanged keeps a second pass from inserting the
    // segment twice.
    if (path.contains(QLatin1String("/upload/create-session/")))
        return postURL;
    const int at = path.indexOf(QLatin1String("/feeds/default/private/full"));
    if (at < 0)
        return postURL;
    // The insertion point is just behind "/feeds/", 7 characters after the match:
    // "/feeds/default/private/full" becomes "/feeds/upload/create-session/default/private/full".
    path.insert(at + int(qstrlen("/feeds/")), QLatin1String("upload/create-session/"));
    QUrl url = postURL;
    // The path was taken in encoded form, and TolerantMode keeps "%3A" as it is, where DecodedMode
    // would turn it into "%253A". The query comes along with the copy of postURL.
    url.setPath(path, QUrl::TolerantMode);
    return url;
}

QString GDataServiceGoogleDocs::authorizationScope()
{
    return GDataServerSettings::serviceRootURLString();
}
