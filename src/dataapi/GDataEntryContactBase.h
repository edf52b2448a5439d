#pragma once

#include "dataapi/GDataEntryBase.h"

#include <QStringList>

// One contact of the account: name, e-mail addresses (one primary),
// organisation, phone numbers, address, websites, birthday and photo link.
class GDataEntryContactBase : public GDataEntryBase {
public:
    struct Email {
        QString address;
        QString rel;
        bool primary = false;
        bool operator==(const Email &other) const = default;
    };

    GDataEntryPtr copy() const override;

    QString fullName() const { return m_fullName; }
    QList<Email> emailAddresses() const { return m_emails; }
    // The address marked primary, or a null string.
    QString primaryEmailAddress() const;
    QString organizationName() const { return m_organization; }
    QStringList phoneNumbers() const { return m_phones; }
    QString formattedAddress() const { return m_address; }
    QStringList websites() const { return m_websites; }
    QString birthday() const { return m_birthday; }
    // The photo link; it carries an ETag only when the contact has a photo.
    GDataLink photoLink() const;

protected:
    bool readChild(QXmlStreamReader &reader) override;
    void writeChildren(QXmlStreamWriter &writer) const override;

private:
    QString m_fullName;
    QList<Email> m_emails;
    QString m_organization;
    QStringList m_phones;
    QStringList m_phoneRels;
    QString m_address;
    QStringList m_websites;
    QStringList m_websiteRels;
    QString m_birthday;
};
