#pragma once

#include "dataapi/GDataDocConstants.h"
#include "dataapi/GDataEntryContactBase.h"
#include "dataapi/GDataEntryDocListMetadata.h"
#include "dataapi/GDataFeedContact.h"

#include <QBuffer>
#include <QColor>
#include <QImage>
#include <QString>

#include <gtest/gtest.h>

// Contacts, contacts pages, metadata entries and pictures as the services
// answer them, for the tests of the contacts and the account information.

struct ContactFields {
    QString identifier;
    QString primaryEmail;      // empty: no primary address
    QString otherEmail;        // empty: none
    QString photoHref;         // empty: no photo link
    QString photoETag;         // empty: the photo link carries no ETag (no photo)
};

inline std::shared_ptr<GDataEntryContactBase> contactEntry(const ContactFields &contact)
{
    QString xml = QStringLiteral("<entry xmlns=\"http://www.w3.org/2005/Atom\" xmlns:gd=\"http://schemas.google.com/g/2005\">"
                                 "<id>%1</id><title>Contact</title>")
                      .arg(contact.identifier);
    if (!contact.primaryEmail.isEmpty())
        xml += QStringLiteral("<gd:email rel=\"http://schemas.google.com/g/2005#home\" address=\"%1\" primary=\"true\"/>").arg(contact.primaryEmail);
    if (!contact.otherEmail.isEmpty())
        xml += QStringLiteral("<gd:email rel=\"http://schemas.google.com/g/2005#work\" address=\"%1\"/>").arg(contact.otherEmail);
    if (!contact.photoHref.isEmpty()) {
        xml += QStringLiteral("<link rel=\"%1\" type=\"image/*\" href=\"%2\"").arg(kGDataLinkRelPhoto, contact.photoHref);
        if (!contact.photoETag.isEmpty())
            xml += QStringLiteral(" gd:etag=\"%1\"").arg(contact.photoETag.toHtmlEscaped());
        xml += QStringLiteral("/>");
    }
    xml += QStringLiteral("</entry>");
    auto entry = std::make_shared<GDataEntryContactBase>();
    QCError error;
    EXPECT_TRUE(entry->readXMLData(xml.toUtf8(), &error)) << error.localizedDescription().toStdString();
    return entry;
}

// A contact with a primary address and no photo.
inline std::shared_ptr<GDataEntryContactBase> contactEntry(const QString &identifier, const QString &primaryEmail)
{
    return contactEntry(ContactFields{identifier, primaryEmail, {}, {}, {}});
}

inline std::shared_ptr<GDataFeedContact> contactsPage(const QList<std::shared_ptr<GDataEntryContactBase>> &entries,
                                                     const QString &next = QString())
{
    auto feed = GDataFeedContact::feed();
    for (const auto &entry : entries)
        feed->addEntry(entry);
    if (!next.isEmpty())
        feed->addLink(GDataLink(kGDataLinkRelNext, QStringLiteral("application/atom+xml"), next));
    return feed;
}

// A metadata entry with the given children (in the gd and docs namespaces).
inline std::shared_ptr<GDataEntryDocListMetadata> metadataEntry(const QString &children)
{
    const QString xml = QStringLiteral("<entry xmlns=\"http://www.w3.org/2005/Atom\" xmlns:gd=\"http://schemas.google.com/g/2005\""
                                       " xmlns:docs=\"http://schemas.google.com/docs/2007\"><id>metadata</id>%1</entry>")
                            .arg(children);
    auto entry = std::make_shared<GDataEntryDocListMetadata>();
    QCError error;
    EXPECT_TRUE(entry->readXMLData(xml.toUtf8(), &error)) << error.localizedDescription().toStdString();
    return entry;
}

// A PNG picture of one colour.
inline QByteArray pngBytes(int width, int height, Qt::GlobalColor color)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}
