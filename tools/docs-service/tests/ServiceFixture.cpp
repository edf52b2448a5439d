/*
 * Brings up a live service on the loopback address before a test runs and hands the test what it
 * needs to talk to it: an account, a token for that account and an HTTP client that already
 * carries the token. The other helpers build entry addresses and Atom entry bodies and send them
 * with the protocol version header. SetUp depends on its order, since the token needs the
 * account's address and the client needs both base and token.
 */
#include "ServiceFixture.h"

void ServiceFixture::SetUp()
{
    base = service.start();
    // A fatal failure here leaves SetUp, and googletest then skips the test body, so no test goes
    // on to use a null client.
    ASSERT_FALSE(base.isEmpty());
    ASSERT_TRUE(base.startsWith(QLatin1String("http://127.0.0.1:")));
    email = service.addAccount(QStringLiteral("alice"), QStringLiteral("secret"));
    token = service.issueToken(email, QStringLiteral("writely"));
    client = std::make_unique<HttpTestClient>(base);
    client->setAuthorization("GoogleLogin auth=" + token.toUtf8());
}

QString ServiceFixture::entryUrl(const QString &resourceId) const
{
    // replace() works in place, hence the copy; "document:abc" becomes "document%3Aabc" as one
    // path segment.
    return feed() + QLatin1Char('/') + QString(resourceId).replace(QLatin1Char(':'), QLatin1String("%3A"));
}

QByteArray ServiceFixture::entryXml(const QString &title, const QString &kind, const QStringList &labels,
                                    const QString &resourceId)
{
    QByteArray xml = "<entry xmlns=\"http://www.w3.org/2005/Atom\" xmlns:gd=\"http://schemas.google.com/g/2005\">";
    if (!resourceId.isEmpty())
        xml += "<gd:resourceId>" + resourceId.toUtf8() + "</gd:resourceId>";
    // isNull rather than isEmpty: a null title leaves the element out, while an empty but non-null
    // one sends an empty title element.
    if (!title.isNull())
        xml += "<title>" + title.toHtmlEscaped().toUtf8() + "</title>";
    if (!kind.isEmpty())
        xml += "<category scheme=\"http://schemas.google.com/g/2005#kind\" term=\"http://schemas.google.com/docs/2007#"
            + kind.toUtf8() + "\"/>";
    for (const QString &label : labels)
        xml += "<category scheme=\"http://schemas.google.com/g/2005/labels\" term=\"http://schemas.google.com/g/2005/labels#"
            + label.toUtf8() + "\"/>";
    return xml + "</entry>";
}

HttpTestClient::Response ServiceFixture::atomSend(const QByteArray &method, const QString &url, const QByteArray &xml,
                                                  const QByteArray &ifMatch)
{
    QList<QPair<QByteArray, QByteArray>> headers{{"Content-Type", "application/atom+xml"}, {"GData-Version", "3.0"}};
    if (!ifMatch.isEmpty())
        headers.append({"If-Match", ifMatch});
    return client->send(method, url, xml, headers);
}
