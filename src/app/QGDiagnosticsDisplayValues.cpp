/*
 * Turns documents, contacts and errors into values ready for display, through static functions
 * that keep no state of their own. Document functions go through the proxy to its entry and answer
 * with an empty or invalid value when there is none; the check mark is read from and written to
 * the proxy itself. A contact passes through two stages: contactCard gathers the entry's fields
 * into a plain struct, and fillContactCard lays that struct out with a text cursor. The plain-text
 * and rich-text results both come from fillContactCard, so a change of layout there shows in both.
 */
#include "app/QGDiagnosticsDisplayValues.h"

#include "app/QGConnectionStatus.h"
#include "app/QGConsoleImages.h"
#include "dataapi/GDataEntryContactBase.h"
#include "dataapi/GDataEntryFileDoc.h"
#include "dataapi/GDataEntryFolderDoc.h"
#include "dataapi/GDataEntryPDFDoc.h"
#include "dataapi/GDataEntryPresentationDoc.h"
#include "dataapi/GDataEntrySpreadsheetDoc.h"
#include "dataapi/GDataEntryStandardDoc.h"
#include "datalayer/QGDataEntryContactBaseProxy.h"
#include "datalayer/QGDataEntryDocBaseProxy.h"
#include "foundation/QCError.h"

#include <QColor>
#include <QGuiApplication>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>

namespace {

// checked and setChecked must use the same key, or a mark that was set would not be read back.
const QString kCheckedKey = QStringLiteral("checked");

// Works on a copy of the application font, so the size and weight set here do not alter the
// application's default. The point size must be greater than zero, as Qt requires.
QFont systemFont(double points, bool bold = false)
{
    QFont font = QGuiApplication::font();
    font.setPointSizeF(points);
    font.setBold(bold);
    return font;
}

QTextCharFormat format(double points, bool bold = false, bool blue = false)
{
    QTextCharFormat out;
    out.setFont(systemFont(points, bold));
    // Without blue no foreground is set at all, so the text keeps the default text colour of
    // wherever it is drawn.
    if (blue)
        out.setForeground(QColor(Qt::blue));
    return out;
}

// A group of the card: each line, then one more line break when there was any.
void appendGroup(QTextCursor &cursor, const QStringList &lines, const QTextCharFormat &lineFormat, const QTextCharFormat &breakFormat)
{
    for (const QString &line : lines) {
        cursor.insertText(line, lineFormat);
        // The cursor turns a line feed into a new text block, so the small break format governs
        // the height of the blank lines between groups. Lines "a" and "b" come out as "a\nb\n\n";
        // an empty list inserts nothing, so absent groups leave no gap.
        cursor.insertText(QStringLiteral("\n"), breakFormat);
    }
    if (!lines.isEmpty())
        cursor.insertText(QStringLiteral("\n"), breakFormat);
}

} // namespace

QList<std::shared_ptr<GDataEntryBase>> QGDiagnosticsDisplayValues::diagnosticsACLs(const QGDataEntryDocBaseProxy &document)
{
    return document.acls();
}

QDateTime QGDiagnosticsDisplayValues::representedObjectPublishedDate(const QGDataEntryDocBaseProxy &document)
{
    const GDataEntryDocBasePtr entry = document.representedObject();
    return entry ? entry->publishedDate() : QDateTime();
}

QDateTime QGDiagnosticsDisplayValues::representedObjectUpdatedDate(const QGDataEntryDocBaseProxy &document)
{
    const GDataEntryDocBasePtr entry = document.representedObject();
    return entry ? entry->updatedDate() : QDateTime();
}

QDateTime QGDiagnosticsDisplayValues::representedObjectEditedDate(const QGDataEntryDocBaseProxy &document)
{
    const GDataEntryDocBasePtr entry = document.representedObject();
    return entry ? entry->editedDate() : QDateTime();
}

QString QGDiagnosticsDisplayValues::representedObjectClass(const QGDataEntryDocBaseProxy &document)
{
    const GDataEntryDocBase *entry = document.representedObject().get();
    if (!entry)
        return QString();
    // The first cast that succeeds decides the name, so a class derived from another one tested
    // here has to come before it.
    if (dynamic_cast<const GDataEntryFolderDoc *>(entry))
        return QStringLiteral("GDataEntryFolderDoc");
    if (dynamic_cast<const GDataEntryStandardDoc *>(entry))
        return QStringLiteral("GDataEntryStandardDoc");
    if (dynamic_cast<const GDataEntrySpreadsheetDoc *>(entry))
        return QStringLiteral("GDataEntrySpreadsheetDoc");
    if (dynamic_cast<const GDataEntryPresentationDoc *>(entry))
        return QStringLiteral("GDataEntryPresentationDoc");
    if (dynamic_cast<const GDataEntryPDFDoc *>(entry))
        return QStringLiteral("GDataEntryPDFDoc");
    if (dynamic_cast<const GDataEntryFileDoc *>(entry))
        return QStringLiteral("GDataEntryFileDoc");
    // Reached by an entry that is none of the classes above, including any further subclass not
    // listed.
    return QStringLiteral("GDataEntryDocBase");
}

bool QGDiagnosticsDisplayValues::checked(const QGDataEntryDocBaseProxy &document)
{
    // An invalid variant converts to false, so a document without a stored value reads as
    // unchecked.
    return document.propertyForKey(kCheckedKey).toBool();
}

void QGDiagnosticsDisplayValues::setChecked(QGDataEntryDocBaseProxy &document, bool checked)
{
    // The value comes first and the key second.
    document.setProperty(checked, kCheckedKey);
}

QImage QGDiagnosticsDisplayValues::diagnosticsDisplayIcon(QGDataEntryContactBaseProxy &contact)
{
    const QImage icon = contact.icon();
    return icon.isNull() ? QGConsoleImages::imageNamed(QStringLiteral("ConsoleDefaultAvatar")) : icon;
}

QGDiagnosticsDisplayValues::ContactCard QGDiagnosticsDisplayValues::contactCard(const GDataEntryContactBase &entry)
{
    ContactCard card;
    card.fullName = entry.fullName();
    for (const GDataEntryContactBase::Organization &organization : entry.organizations()) {
        // An organisation is kept when either part is filled in; only a pair with both parts empty
        // is dropped. fillContactCard relies on this to have something to print for each one.
        if (!organization.title.isEmpty() || !organization.name.isEmpty())
            card.organizations.append({organization.title, organization.name});
    }
    for (const GDataEntryContactBase::Email &email : entry.emailAddresses()) {
        if (!email.address.isEmpty())
            card.emailAddresses.append(email.address);
    }
    card.phoneNumbers = entry.phoneNumbers();
    for (const GDataEntryContactBase::PostalAddress &address : entry.postalAddresses()) {
        if (!address.formattedAddress.isEmpty())
            card.postalAddresses.append(address.formattedAddress);
    }
    card.websites = entry.websites();
    card.birthday = entry.birthday();
    return card;
}

void QGDiagnosticsDisplayValues::fillContactCard(QTextDocument &document, const ContactCard &card)
{
    // Clearing first makes the call a full replacement, so the same document can be filled again
    // for another card. The cursor is created afterwards and starts at the beginning of the empty
    // document.
    document.clear();
    QTextCursor cursor(&document);
    const QTextCharFormat lineBreak = format(5.0);
    const QTextCharFormat text = format(12.0);
    const QTextCharFormat link = format(12.0, false, true);
    if (!card.fullName.isEmpty()) {
        cursor.insertText(card.fullName, format(14.0, true));
        for (int i = 0; i < 3; ++i)
            cursor.insertText(QStringLiteral("\n"), lineBreak);
    }
    QStringList organizations;
    for (const ContactCard::Organization &organization : card.organizations) {
        // The comma appears only between two filled parts: title "T" and name "N" give "T, N",
        // while a title or name alone stands by itself.
        if (!organization.title.isEmpty() && !organization.name.isEmpty())
            organizations.append(organization.title + QStringLiteral(", ") + organization.name);
        else
            organizations.append(organization.title.isEmpty() ? organization.name : organization.title);
    }
    appendGroup(cursor, organizations, text, lineBreak);
    appendGroup(cursor, card.emailAddresses, link, lineBreak);
    appendGroup(cursor, card.phoneNumbers, text, lineBreak);
    appendGroup(cursor, card.postalAddresses, text, lineBreak);
    appendGroup(cursor, card.websites, link, lineBreak);
    if (!card.birthday.isEmpty())
        cursor.insertText(card.birthday, text);
}

QString QGDiagnosticsDisplayValues::contactCardPlainText(const ContactCard &card)
{
    QTextDocument document;
    fillContactCard(document, card);
    // Plain text gives each block boundary back as a line feed. A card with the name "A", one
    // phone number "1" and nothing else yields "A\n\n\n1\n\n": three breaks after the name, one
    // after the number and one closing the group.
    return document.toPlainText();
}

std::unique_ptr<QTextDocument> QGDiagnosticsDisplayValues::diagnosticsDescription(const QGDataEntryContactBaseProxy &contact)
{
    // Created before the entry is looked up, so the caller, who takes ownership, gets a document
    // even when there is no entry.
    auto document = std::make_unique<QTextDocument>();
    if (const GDataEntryContactBasePtr entry = contact.representedObject())
        fillContactCard(*document, contactCard(*entry));
    return document;
}

QString QGDiagnosticsDisplayValues::diagnosticsDescription(const QCError &error)
{
    if (error.isNull())
        return QString();
    QString text = QStringLiteral("Error Domain=%1 Code=%2 \"%3\"").arg(error.domain()).arg(error.code()).arg(error.localizedDescription());
    QStringList values;
    // Held in a local so that both iterators of the loop belong to the same map. QVariantMap runs
    // in key order, which fixes the order of the printed pairs.
    const QVariantMap userInfo = error.userInfo();
    for (auto it = userInfo.cbegin(); it != userInfo.cend(); ++it) {
        // Tests the stored type rather than whether the value could be converted, so numbers and
        // nested values are left out. With domain "D", code 5, description "x" and the values
        // a="b" and n=3, the result is: Error Domain=D Code=5 "x" UserInfo={a=b}
        if (it.value().typeId() == QMetaType::QString)
            values.append(it.key() + u'=' + it.value().toString());
    }
    if (!values.isEmpty())
        text += QStringLiteral(" UserInfo={%1}").arg(values.join(QStringLiteral(", ")));
    return text;
}

QString QGDiagnosticsDisplayValues::diagnosticsNetworkConnectionStatusString()
{
    return QGConnectionStatus::diagnosticsNetworkConnectionStatusString();
}
