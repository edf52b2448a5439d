#include "dataapi/GDataXMLNode.h"

#include "dataapi/GDataDocConstants.h"

#include <QXmlStreamReader>
#include <QXmlStreamWriter>

GDataXMLNode GDataXMLNode::readElement(QXmlStreamReader &reader)
{
    GDataXMLNode node;
    node.namespaceURI = reader.namespaceUri().toString();
    node.prefix = reader.prefix().toString();
    node.name = reader.name().toString();
    node.attributes = reader.attributes();
    node.namespaceDeclarations = reader.namespaceDeclarations();
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement:
            node.children.append(readElement(reader));
            break;
        case QXmlStreamReader::Characters:
            if (!reader.isWhitespace()) {
                GDataXMLNode text;
                text.text = reader.text().toString();
                node.children.append(std::move(text));
            }
            break;
        case QXmlStreamReader::EndElement:
            return node;
        default:
            break;
        }
    }
    return node;
}

void GDataXMLNode::write(QXmlStreamWriter &writer) const
{
    if (isText()) {
        writer.writeCharacters(text);
        return;
    }
    for (const auto &declaration : namespaceDeclarations)
        writer.writeNamespace(declaration.namespaceUri().toString(), declaration.prefix().toString());
    bool declared = false;
    for (const auto &declaration : namespaceDeclarations)
        declared = declared || declaration.namespaceUri() == namespaceURI;
    if (!declared && !namespaceURI.isEmpty() && !prefix.isEmpty()
        && GDataDocConstants::prefixForNamespace(namespaceURI).isEmpty())
        writer.writeNamespace(namespaceURI, prefix);
    writer.writeStartElement(namespaceURI, name);
    writer.writeAttributes(attributes);
    for (const auto &child : children)
        child.write(writer);
    writer.writeEndElement();
}

QString GDataXMLNode::stringValue() const
{
    for (const auto &child : children) {
        if (child.isText())
            return child.text;
    }
    return QString();
}

bool GDataXMLNode::operator==(const GDataXMLNode &other) const
{
    return namespaceURI == other.namespaceURI && name == other.name && text == other.text
        && attributes == other.attributes && children == other.children;
}
