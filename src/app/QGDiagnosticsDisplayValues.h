#pragma once

#include <QDateTime>
#include <QImage>
#include <QList>
#include <QSharedPointer>
#include <QString>
#include <QStringList>

#include <memory>

class GDataEntryBase;
class GDataEntryContactBase;
class QCError;
class QGDataEntryContactBaseProxy;
class QGDataEntryDocBaseProxy;
class QTextDocument;

// What the diagnostics window's tables show of documents, contacts, errors
// and the network: values worked out from the objects, nothing stored but a
// document's check mark (its run-time property "checked").
class QGDiagnosticsDisplayValues {
public:
    QGDiagnosticsDisplayValues() = delete;

    // --- documents ---
    // The document's access list as last fetched.
    static QList<std::shared_ptr<GDataEntryBase>> diagnosticsACLs(const QGDataEntryDocBaseProxy &document);
    // The entry's dates; invalid without an entry.
    static QDateTime representedObjectPublishedDate(const QGDataEntryDocBaseProxy &document);
    static QDateTime representedObjectUpdatedDate(const QGDataEntryDocBaseProxy &document);
    static QDateTime representedObjectEditedDate(const QGDataEntryDocBaseProxy &document);
    // The class of the document's entry ("GDataEntryStandardDoc", "GDataEntryFolderDoc", ...); empty without one.
    static QString representedObjectClass(const QGDataEntryDocBaseProxy &document);
    // The check mark the diagnostics window's delete and trash buttons act on.
    static bool checked(const QGDataEntryDocBaseProxy &document);
    static void setChecked(QGDataEntryDocBaseProxy &document, bool checked);

    // --- contacts ---
    // The contact's picture, else a generic person.
    static QImage diagnosticsDisplayIcon(QGDataEntryContactBaseProxy &contact);

    // What a contact card lists, in the card's order.
    struct ContactCard {
        struct Organization {
            QString title;
            QString name;
        };
        QString fullName;
        QList<Organization> organizations;
        QStringList emailAddresses;
        QStringList phoneNumbers;
        QStringList postalAddresses;
        QStringList websites;
        QString birthday;
    };
    static ContactCard contactCard(const GDataEntryContactBase &entry);
    // The card as rich text: the full name in the bold system font of 14
    // points followed by three line breaks; then a group each of
    // organisations ("title, name"), e-mail addresses (blue), phone numbers,
    // postal addresses and web sites (blue), one entry a line in the system
    // font of 12 points and one more line break after a group that is not
    // empty; last the birthday, without a line break. Each line break is set
    // in the system font of 5 points.
    static void fillContactCard(QTextDocument &document, const ContactCard &card);
    // The card's text as fillContactCard sets it.
    static QString contactCardPlainText(const ContactCard &card);
    // The contact's card; an empty document without an entry.
    static std::unique_ptr<QTextDocument> diagnosticsDescription(const QGDataEntryContactBaseProxy &contact);

    // --- errors and the network ---
    // "Error Domain=<domain> Code=<code> "<description>"", followed by the
    // error's text values as " UserInfo={key=value, ...}" when it has any.
    static QString diagnosticsDescription(const QCError &error);
    // The shared network monitor's status as a word ("OK", "Disconnected", ...).
    static QString diagnosticsNetworkConnectionStatusString();
};
