/*
 * Turns one access rule into what a list of people shows: role text, address, a combined label,
 * and the contact with its picture. The role texts pass through scopeRole() to strip any URI part,
 * then through the table in roleText(), which gives a normal and an alternative wording. The label
 * and the contact lookup both start from emailAddress(). Nothing is stored here; each call reads
 * the rule afresh.
 */
#include "datalayer/QGACLEntryExtensions.h"

#include "dataapi/GDataDefines.h"
#include "dataapi/GDataEntryACL.h"
#include "datalayer/QGDataEntryContactBaseProxy.h"
#include "datalayer/QGDataLayer.h"
#include "foundation/QCStringExtensions.h"

#include <QCoreApplication>

namespace {

QString aclTr(const char *text)
{
    return QCoreApplication::translate("QGACLEntryExtensions", text);
}

// "some role" -> "Some Role"
QString capitalisedWords(const QString &role)
{
    // Whitespace alone starts a new word: "some ROLE" becomes "Some Role", but "read-only" becomes
    // "Read-only".
    QString out = role;
    bool atWordStart = true;
    for (QChar &c : out) {
        if (c.isSpace()) {
            atWordStart = true;
        } else {
            c = atWordStart ? c.toUpper() : c.toLower();
            atWordStart = false;
        }
    }
    return out;
}

QString roleText(const GDataEntryACL &entry, bool alternative)
{
    const QString role = QGACLEntryExtensions::scopeRole(entry);
    if (role.isEmpty())
        return QString();
    struct Texts {
        const QString &role;
        const char *text;
        const char *alternative;
    };
    static const Texts table[] = {
        {kGDataRoleNone, nullptr, "----"},
        {kGDataRolePeeker, "Peeker", "Can Peek"},
        {kGDataRoleReader, "Read Only", "Can View"},
        {kGDataRoleWriter, "Read/Write", "Can Edit"},
        {kGDataRoleOwner, "Owner", "Owner"},
        {kGDataRoleCommenter, "Commenter", "Can Comment"},
    };
    // A null text in the table means the role is shown as nothing, so for "none" the normal
    // wording is empty while the alternative is "----".
    for (const Texts &row : table) {
        if (row.role == role) {
            const char *text = alternative ? row.alternative : row.text;
            return text ? aclTr(text) : QString();
        }
    }
    return capitalisedWords(role);
}

} // namespace

QString QGACLEntryExtensions::scopeRole(const GDataEntryACL &entry)
{
    const QString role = entry.role();
    if (role.isEmpty())
        return QString();
    const qsizetype hash = role.lastIndexOf(QLatin1Char('#'));
    // With "a#writer" the hash is at 1 and the result is "writer". With "writer#" nothing follows
    // the hash, so the whole value is returned.
    if (hash >= 0 && hash + 1 < role.size())
        return role.mid(hash + 1);
    return role;
}

QString QGACLEntryExtensions::scopeRoleDisplayString(const GDataEntryACL &entry)
{
    return roleText(entry, false);
}

QString QGACLEntryExtensions::scopeRoleDisplayStringAlternative(const GDataEntryACL &entry)
{
    return roleText(entry, true);
}

QString QGACLEntryExtensions::emailAddress(const GDataEntryACL &entry)
{
    return entry.scopeValue();
}

QString QGACLEntryExtensions::displayString(const GDataEntryACL &entry)
{
    QString address = emailAddress(entry);
    if (QCStringExtensions::isValidEmail(address))
        address = QCStringExtensions::emailUsername(address);
    const QString role = scopeRoleDisplayString(entry);
    if (role.isEmpty())
        return address;
    // Both values go in with one arg() call, so a "%2" inside the address is not taken for the
    // role's place.
    return address.isEmpty() ? QStringLiteral("(%1)").arg(role) : QStringLiteral("%1 (%2)").arg(address, role);
}

QGContactProxyPtr QGACLEntryExtensions::contact(const GDataEntryACL &entry)
{
    const QString address = emailAddress(entry);
    if (address.isEmpty())
        return nullptr;
    return QGDataLayer::sharedDataLayer().contactWithPrimaryEmailAddress(address);
}

QImage QGACLEntryExtensions::userImage(const GDataEntryACL &entry)
{
    const QGContactProxyPtr person = contact(entry);
    return person ? person->icon() : QImage();
}
