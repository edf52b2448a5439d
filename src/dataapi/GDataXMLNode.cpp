#include "dataapi/GDataXMLNode.h"

#include "dataapi/GDataDocConstants.h"

#include <QXmlStreamReader>
#include <QXmlStreamWriter>

namespace {

GDataXMLNode nodeForCurrentElement(QXmlStreamReader &reader)
{
    GDataXMLNode node;
    node.namespaceURI = reader.namespaceUri().toString();
    node.prefix = reader.prefix().toString();
    node.name = reader.name().toString();
    node.attributes = reader.attributes();
    node.namespaceDeclarations = reader.namespaceDeclarations();
    return node;
}

} // namespace

GDataXMLNode GDataXMLNode::readElement(QXmlStreamReader &reader, int depth)
{
    // The open elements, outermost first: however deep the input nests, the
    // reading never recurses.
    QList<GDataXMLNode> open;
    if (depth >= kMaximumDepth) {
        reader.raiseError(QStringLiteral("Elements nested too deeply"));
        return GDataXMLNode();
    }
    open.append(nodeForCurrentElement(reader));
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement:
            if (depth + open.size() >= kMaximumDepth) {
                reader.raiseError(QStringLiteral("Elements nested too deeply"));
                return open.first();
            }
            open.append(nodeForCurrentElement(reader));
            break;
        case QXmlStreamReader::Characters:
            if (!reader.isWhitespace()) {
                GDataXMLNode text;
                text.text = reader.text().toString();
                open.last().children.append(std::move(text));
            }
            break;
        case QXmlStreamReader::EndElement: {
            GDataXMLNode closed = open.takeLast();
            if (open.isEmpty())
                return closed;
            open.last().children.append(std::move(closed));
            break;
        }
        default:
            break;
        }
    }
    return open.first();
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
