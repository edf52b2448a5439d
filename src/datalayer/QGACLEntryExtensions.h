#pragma once

#include <QImage>
#include <QSharedPointer>
#include <QString>

class GDataEntryACL;
class QGDataEntryContactBaseProxy;
using QGContactProxyPtr = QSharedPointer<QGDataEntryContactBaseProxy>;

// What the sharing views show of one access rule: its role as text, the
// person's address and short name, and the matching contact with its picture.
class QGACLEntryExtensions {
public:
    // The role's last "#" fragment when the value is a URI ("...#writer" -> "writer"); empty without a role.
    static QString scopeRole(const GDataEntryACL &entry);
    // "Read Only", "Read/Write", "Owner", ...; a role of no known kind with
    // its words capitalised; empty for the role "none" or no role.
    static QString scopeRoleDisplayString(const GDataEntryACL &entry);
    // "Can View", "Can Edit", ...; "----" for the role "none"; empty without a role.
    static QString scopeRoleDisplayStringAlternative(const GDataEntryACL &entry);
    static QString emailAddress(const GDataEntryACL &entry);
    // The address (its user name when it is a valid address) and " (<role>)";
    // "(<role>)" alone without an address.
    static QString displayString(const GDataEntryACL &entry);
    // The contact whose primary address is the rule's; null for none.
    static QGContactProxyPtr contact(const GDataEntryACL &entry);
    // That contact's picture; a null image without one.
    static QImage userImage(const GDataEntryACL &entry);
};
