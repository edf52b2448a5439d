/*
 * Turns the contact-specific child elements of an entry into fields and writes them back as XML.
 * readChild takes the element the reader stands on, fills a field or appends to a list, and passes
 * what it does not know to GDataEntryBase; writeChildren lets the base write first and then adds
 * the contact elements. The helpers at the top handle the two nested shapes: wanted texts inside a
 * wrapper element, and the attributes that organisations and postal addresses share. Phone numbers
 * and websites keep their rel values in a second list, matched by index, so both lists of such a
 * pair must grow together.
 */
#include "dataapi/GDataEntryContactBase.h"

#include "dataapi/GDataDocConstants.h"
#include "dataapi/GDataXMLReader.h"

#include <QXmlStreamWriter>

namespace {

// A wanted child name and where its text goes. The string is borrowed: it belongs to the caller
// and has to live until the read is over.
struct ChildText {
    QLatin1String name;
    QString *text;
};

// Reads the children of the current element: the first one of each wanted
// name in the data namespace gives its text, everything else is skipped.
void readChildTexts(GDataXMLReader &reader, std::initializer_list<ChildText> wanted)
{
    // Runs until the end tag of the current element. Each pass has to use up its child completely,
    // otherwise the next call would step into that child instead of on to its sibling.
    while (reader.readNextStartElement()) {
        QString *text = nullptr;
        if (reader.namespaceUri() == kGDataNamespaceGData) {
            for (const ChildText &child : wanted) {
                // A target that already holds text is left alone, which is how the first of
                // several equal names wins. Callers therefore pass strings that are still null.
                if (GDataXMLReader::isText(reader.name(), child.name) && child.text->isNull())
                    text = child.text;
            }
        }
        // Both branches leave the reader at the child's end tag, as the loop requires.
        if (text)
            *text = reader.readElementText();
        else
            reader.skipCurrentElement();
    }
}

// Single-name form of readChildTexts. The result stays null when the element has no such child,
// and writeChildren relies on that to leave the element out.
QString readChildText(GDataXMLReader &reader, QLatin1String name)
{
    QString text;
    readChildTexts(reader, {{name, &text}});
    return text;
}

// Writes the inner element even for an empty text, so the caller decides beforehand whether there
// is anything to write.
void writeWrapped(QXmlStreamWriter &writer, const QString &outer, const QString &inner, const QString &text)
{
    writer.writeStartElement(kGDataNamespaceGData, outer);
    writer.writeTextElement(kGDataNamespaceGData, inner, text);
    writer.writeEndElement();
}

// The rel, label and primary attributes that organisations and postal
// addresses share.
template <typename Item>
void readKindAttributes(const GDataXMLReader::Attributes &attributes, Item &item)
{
    item.rel = attributes.value(QLatin1String("rel")).toString();
    item.label = attributes.value(QLatin1String("label")).toString();
    // Just the exact text "true" counts: a missing attribute, "1" or "TRUE" gives false.
    item.primary = attributes.value(QLatin1String("primary")) == QLatin1String("true");
}

// Counterpart of readKindAttributes. Call it directly after writeStartElement, because
// QXmlStreamWriter accepts attributes only before any content of the element is written. Empty
// values and a false primary are left out, which reads back as the same state.
template <typename Item>
void writeKindAttributes(QXmlStreamWriter &writer, const Item &item)
{
    if (!item.rel.isEmpty())
        writer.writeAttribute(QStringLiteral("rel"), item.rel);
    if (!item.label.isEmpty())
        writer.writeAttribute(QStringLiteral("label"), item.label);
    if (item.primary)
        writer.writeAttribute(QStringLiteral("primary"), QStringLiteral("true"));
}

} // namespace

// copyAs clears the properties and the holder in the new entry; the contact fields are carried
// over.
GDataEntryPtr GDataEntryContactBase::copy() const
{
    return copyAs<GDataEntryContactBase>();
}

QString GDataEntryContactBase::primaryEmailAddress() const
{
    // No fallback to the first address: a contact whose addresses are all unmarked gives a null
    // string.
    for (const auto &email : m_emails) {
        if (email.primary)
            return email.address;
    }
    return QString();
}

QString GDataEntryContactBase::organizationName() const
{
    return m_organizations.isEmpty() ? QString() : m_organizations.constFirst().name;
}

QString GDataEntryContactBase::formattedAddress() const
{
    return m_addresses.isEmpty() ? QString() : m_addresses.constFirst().formattedAddress;
}

GDataLink GDataEntryContactBase::photoLink() const
{
    return linkWithRel(kGDataLinkRelPhoto);
}

// On true the element has been consumed to its end tag. Each branch turns the attributes it needs
// into strings before it moves the reader on to text or children.
bool GDataEntryContactBase::readChild(GDataXMLReader &reader)
{
    const QStringView ns = reader.namespaceUri();
    const QStringView name = reader.name();
    const GDataXMLReader::Attributes attributes = reader.attributes();
    if (ns == kGDataNamespaceGData) {
        if (GDataXMLReader::isText(name, QLatin1String("name"))) {
            // Assigned, not appended: a later name element replaces the earlier one, and one
            // without a fullName child resets the name to null.
            m_fullName = readChildText(reader, QLatin1String("fullName"));
        } else if (GDataXMLReader::isText(name, QLatin1String("email"))) {
            // The braces fill Email in field order: address, rel, primary. Reordering the struct's
            // two strings would swap them here without a compile error.
            m_emails.append({attributes.value(QLatin1String("address")).toString(), attributes.value(QLatin1String("rel")).toString(),
                attributes.value(QLatin1String("primary")) == QLatin1String("true")});
            reader.skipCurrentElement();
        } else if (GDataXMLReader::isText(name, QLatin1String("organization"))) {
            Organization organization;
            readKindAttributes(attributes, organization);
            readChildTexts(reader, {{QLatin1String("orgName"), &organization.name}, {QLatin1String("orgTitle"), &organization.title}});
            m_organizations.append(organization);
        } else if (GDataXMLReader::isText(name, QLatin1String("phoneNumber"))) {
            // The rel is appended even when the attribute is missing, so that m_phoneRels[i] keeps
            // belonging to m_phones[i].
            m_phoneRels.append(attributes.value(QLatin1String("rel")).toString());
            m_phones.append(reader.readElementText());
        } else if (GDataXMLReader::isText(name, QLatin1String("structuredPostalAddress"))) {
            PostalAddress address;
            readKindAttributes(attributes, address);
            address.formattedAddress = readChildText(reader, QLatin1String("formattedAddress"));
            m_addresses.append(address);
        } else {
            return GDataEntryBase::readChild(reader);
        }
        return true;
    }
    if (ns == kGDataNamespaceContact) {
        if (GDataXMLReader::isText(name, QLatin1String("website"))) {
            // Same pairing as for phones: one entry goes into each list per element, a missing rel
            // included.
            m_websites.append(attributes.value(QLatin1String("href")).toString());
            m_websiteRels.append(attributes.value(QLatin1String("rel")).toString());
            reader.skipCurrentElement();
            return true;
        }
        if (GDataXMLReader::isText(name, QLatin1String("birthday"))) {
            m_birthday = attributes.value(QLatin1String("when")).toString();
            reader.skipCurrentElement();
            return true;
        }
    }
    // Reached by other namespaces and also by contact elements other than website and birthday.
    return GDataEntryBase::readChild(reader);
}

void GDataEntryContactBase::writeChildren(QXmlStreamWriter &writer) const
{
    // The output is grouped by kind, not in the order in which the elements were read; within one
    // list the order is kept.
    GDataEntryBase::writeChildren(writer);
    // Tests for null, not for empty: a name that is present but empty is still written.
    if (!m_fullName.isNull())
        writeWrapped(writer, QStringLiteral("name"), QStringLiteral("fullName"), m_fullName);
    for (const auto &email : m_emails) {
        writer.writeEmptyElement(kGDataNamespaceGData, QStringLiteral("email"));
        writer.writeAttribute(QStringLiteral("address"), email.address);
        if (!email.rel.isEmpty())
            writer.writeAttribute(QStringLiteral("rel"), email.rel);
        if (email.primary)
            writer.writeAttribute(QStringLiteral("primary"), QStringLiteral("true"));
    }
    for (const Organization &organization : m_organizations) {
        writer.writeStartElement(kGDataNamespaceGData, QStringLiteral("organization"));
        writeKindAttributes(writer, organization);
        if (!organization.name.isNull())
            writer.writeTextElement(kGDataNamespaceGData, QStringLiteral("orgName"), organization.name);
        if (!organization.title.isNull())
            writer.writeTextElement(kGDataNamespaceGData, QStringLiteral("orgTitle"), organization.title);
        writer.writeEndElement();
    }
    // Walked by index to reach the rel beside each number. value(i) yields an empty string past
    // the end of the list, so a shorter rel list only drops the attribute.
    for (qsizetype i = 0; i < m_phones.size(); ++i) {
        writer.writeStartElement(kGDataNamespaceGData, QStringLiteral("phoneNumber"));
        if (!m_phoneRels.value(i).isEmpty())
            writer.writeAttribute(QStringLiteral("rel"), m_phoneRels.value(i));
        writer.writeCharacters(m_phones[i]);
        writer.writeEndElement();
    }
    for (const PostalAddress &address : m_addresses) {
        writer.writeStartElement(kGDataNamespaceGData, QStringLiteral("structuredPostalAddress"));
        writeKindAttributes(writer, address);
        if (!address.formattedAddress.isNull())
            writer.writeTextElement(kGDataNamespaceGData, QStringLiteral("formattedAddress"), address.formattedAddress);
        writer.writeEndElement();
    }
    for (qsizetype i = 0; i < m_websites.size(); ++i) {
        writer.writeEmptyElement(kGDataNamespaceContact, QStringLiteral("website"));
        writer.writeAttribute(QStringLiteral("href"), m_websites[i]);
        if (!m_websiteRels.value(i).isEmpty())
            writer.writeAttribute(QStringLiteral("rel"), m_websiteRels.value(i));
    }
    // Here an empty value counts as absent, unlike the full name, so an empty "when" is not
    // written back.
    if (!m_birthday.isEmpty()) {
        writer.writeEmptyElement(kGDataNamespaceContact, QStringLiteral("birthday"));
        writer.writeAttribute(QStringLiteral("when"), m_birthday);
    }
}
