#pragma once

#include "dataapi/GDataEntryBase.h"

#include <QStringList>

// One contact of the account: name, e-mail addresses (one primary),
// organisations, phone numbers, postal addresses, websites, birthday and
// photo link.
class GDataEntryContactBase : public GDataEntryBase {
public:
    struct Email {
        QString address;
        QString rel;
        bool primary = false;
        bool operator==(const Email &other) const = default;
    };
    // An organisation the contact belongs to, with the contact's title there.
    // Name and title are null where the entry has none.
    struct Organization {
        QString name;
        QString title;
        QString rel;
        QString label;
        bool primary = false;
        bool operator==(const Organization &other) const = default;
    };
    struct PostalAddress {
        QString formattedAddress;
        QString rel;
        QString label;
        bool primary = false;
        bool operator==(const PostalAddress &other) const = default;
    };

    GDataEntryPtr copy() const override;

    QString fullName() const { return m_fullName; }
    QList<Email> emailAddresses() const { return m_emails; }
    // The address marked primary, or a null string.
    QString primaryEmailAddress() const;
    QList<Organization> organizations() const { return m_organizations; }
    // The first organisation's name, or a null string.
    QString organizationName() const;
    QStringList phoneNumbers() const { return m_phones; }
    QList<PostalAddress> postalAddresses() const { return m_addresses; }
    // The first postal address, formatted, or a null string.
    QString formattedAddress() const;
    QStringList websites() const { return m_websites; }
    QString birthday() const { return m_birthday; }
    // The photo link; it carries an ETag only when the contact has a photo.
    GDataLink photoLink() const;

protected:
    bool readChild(GDataXMLReader &reader) override;
    void writeChildren(QXmlStreamWriter &writer) const override;

private:
    QString m_fullName;
    QList<Email> m_emails;
    QList<Organization> m_organizations;
    QStringList m_phones;
    QStringList m_phoneRels;
    QList<PostalAddress> m_addresses;
    QStringList m_websites;
    QStringList m_websiteRels;
    QString m_birthday;
};
