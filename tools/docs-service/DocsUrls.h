/*
 * Composes links as bytes from a base and a feed prefix that are both set up in the constructor.
 * Links below an entry, such as contents, acl and revisions, extend entry, which in turn extends
 * the feed prefix, so a change to one of these reaches all that build on it. Ids are escaped on
 * the way in, while keys, session ids and contact ids are appended as Latin-1 without escaping.
 */
#pragma once

#include <QByteArray>
#include <QString>

// A declaration is enough here, since items are only taken by reference.
struct DocsItem;

// The absolute links the service writes. Every link of an item is built here,
// so the same item always gets byte-identical links.
class DocsUrls {
public:
    explicit DocsUrls(const QString &base);

    static QByteArray escapedId(const QString &resourceId);

    QByteArray base() const { return m_base; }
    QByteArray feedsRoot() const { return m_base + "/feeds/"; }
    QByteArray feed() const { return m_feed; }
    QByteArray entry(const QString &resourceId) const { return m_feed + '/' + escapedId(resourceId); }
    // Differs from the entry link: this one identifies the item and does not lie under the feed
    // prefix.
    QByteArray atomId(const QString &resourceId) const { return m_base + "/feeds/id/" + escapedId(resourceId); }
    QByteArray contents(const QString &folderId) const { return entry(folderId) + "/contents"; }
    QByteArray batch(const QString &folderId = QString()) const;
    QByteArray media(const QString &resourceId) const { return m_base + "/feeds/default/media/" + escapedId(resourceId); }
    QByteArray resumableCreate(const QString &folderId = QString()) const;
    QByteArray resumableEdit(const QString &resourceId) const { return resumableCreate() + '/' + escapedId(resourceId); }
    QByteArray session(const QString &sessionId) const { return m_base + "/feeds/upload/session/" + sessionId.toLatin1(); }
    QByteArray exportUrl(const DocsItem &item) const;
    QByteArray alternate(const DocsItem &item) const;
    QByteArray acl(const QString &resourceId) const { return entry(resourceId) + "/acl"; }
    QByteArray revisions(const QString &resourceId) const { return entry(resourceId) + "/revisions"; }
    QByteArray worksheets(const QString &key) const { return m_base + "/feeds/worksheets/" + key.toLatin1() + "/private/full"; }
    QByteArray metadata() const { return m_base + "/feeds/metadata/default"; }
    QByteArray contacts() const { return m_base + "/m8/feeds/contacts/default/full"; }
    QByteArray contactPhoto(const QString &contactId) const { return m_base + "/m8/feeds/photos/media/default/" + contactId.toLatin1(); }

private:
    // Has no trailing slash.
    QByteArray m_base;
    // Derived from m_base once, in the constructor.
    QByteArray m_feed;
};
