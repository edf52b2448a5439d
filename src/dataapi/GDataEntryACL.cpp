/*
 * Adds a role and a scope to the common entry. Reading takes these two elements and passes the
 * others to the base class; writing lets the base class go first and then appends them.
 */
#include "dataapi/GDataEntryACL.h"

#include "dataapi/GDataDocConstants.h"
#include "dataapi/GDataXMLReader.h"
#include "dataapi/GDataXMLSupport.h"

#include <QXmlStreamWriter>

QString GDataEntryACL::kind()
{
    return kGDataNamespaceACL + QStringLiteral("#accessRule");
}

std::shared_ptr<GDataEntryACL> GDataEntryACL::ACLEntryWithScope(const QString &scopeType, const QString &scopeValue, const QString &role)
{
    auto entry = std::make_shared<GDataEntryACL>();
    // The kind is stored as an ordinary category, without a label.
    entry->addCategory(GDataCategory(kGDataCategoryScheme, kind()));
    entry->setScope(scopeType, scopeValue);
    entry->setRole(role);
    return entry;
}

GDataEntryPtr GDataEntryACL::copy() const
{
    return copyAs<GDataEntryACL>();
}

void GDataEntryACL::setScope(const QString &type, const QString &value)
{
    m_scopeType = type;
    m_scopeValue = value;
}

bool GDataEntryACL::readChild(GDataXMLReader &reader)
{
    if (reader.namespaceUri() == kGDataNamespaceACL) {
        if (GDataXMLReader::isText(reader.name(), QLatin1String("role"))) {
            m_role = GDataXMLSupport::readValueAttribute(reader);
            return true;
        }
        if (GDataXMLReader::isText(reader.name(), QLatin1String("scope"))) {
            // The type is copied into a string while the reader still stands on the start tag,
            // before `readValueAttribute` gets the reader.
            m_scopeType = reader.attributes().value(QLatin1String("type")).toString();
            m_scopeValue = GDataXMLSupport::readValueAttribute(reader);
            return true;
        }
    }
    // Other elements of the ACL namespace come here too, so the base class decides about them.
    return GDataEntryBase::readChild(reader);
}

void GDataEntryACL::writeChildren(QXmlStreamWriter &writer) const
{
    GDataEntryBase::writeChildren(writer);
    if (!m_role.isEmpty()) {
        writer.writeEmptyElement(kGDataNamespaceACL, QStringLiteral("role"));
        writer.writeAttribute(QStringLiteral("value"), m_role);
    }
    // A scope needs a type to be written. With type "default" and no value, the element carries
    // the type alone; a value without a type is left out.
    if (!m_scopeType.isEmpty()) {
        writer.writeEmptyElement(kGDataNamespaceACL, QStringLiteral("scope"));
        writer.writeAttribute(QStringLiteral("type"), m_scopeType);
        if (!m_scopeValue.isEmpty())
            writer.writeAttribute(QStringLiteral("value"), m_scopeValue);
    }
}
