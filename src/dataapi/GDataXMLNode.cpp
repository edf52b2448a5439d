/*
 * Reads an XML element with its content into a tree of GDataXMLNode values and writes such a tree
 * back. Reading attaches each element to its parent when it closes, keeps text as child nodes of
 * their own and drops text that is only whitespace. Writing recurses through the children and
 * passes one WriteState along, which tracks the tag that namespace declarations land on.
 */
#include "dataapi/GDataXMLNode.h"

#include "dataapi/GDataDocConstants.h"
#include "dataapi/GDataStringPool.h"
#include "dataapi/GDataXMLReader.h"

#include <QXmlStreamWriter>

namespace {

GDataXMLNode nodeForCurrentElement(GDataXMLReader &reader)
{
    // Names and namespaces repeat from entry to entry: pooled.
    GDataStringPool &pool = GDataStringPool::shared();
    GDataXMLNode node;
    node.namespaceURI = pool.string(reader.namespaceUri());
    node.prefix = pool.string(reader.prefix());
    node.name = pool.string(reader.name());
    const GDataXMLReader::Attributes attributes = reader.attributes();
    if (!attributes.isEmpty())
        node.attributes = attributes.toStreamAttributes();
    if (reader.hasNamespaceDeclarations())
        node.namespaceDeclarations = reader.namespaceDeclarations();
    return node;
}

} // namespace

// The reader must stand on a start element. On input that is broken or too deep, the outermost
// element comes back with only the children closed so far, so the reader's error tells whether the
// result is complete.
GDataXMLNode GDataXMLNode::readElement(GDataXMLReader &reader, int depth)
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
        case GDataXMLReader::StartElement:
            // The new element's level is depth plus the number of open ones: from depth 0 with one
            // open it is level 1. Levels up to kMaximumDepth - 1 are accepted.
            if (depth + open.size() >= kMaximumDepth) {
                reader.raiseError(QStringLiteral("Elements nested too deeply"));
                return open.first();
            }
            open.append(nodeForCurrentElement(reader));
            break;
        case GDataXMLReader::Characters:
            if (!reader.isWhitespace()) {
                GDataXMLNode text;
                text.text = reader.text().toString();
                open.last().children.append(std::move(text));
            }
            break;
        case GDataXMLReader::EndElement: {
            GDataXMLNode closed = open.takeLast();
            // Nothing left open means this was the element the reading began with; the reader
            // stays on its end tag.
            if (open.isEmpty())
                return closed;
            open.last().children.append(std::move(closed));
            break;
        }
        default:
            break;
        }
    }
    // Reached when the input ends or fails before the first element closes.
    return open.first();
}

// Where the writer puts a namespace declaration: on the start tag still open
// (a first child's declarations land on its parent's tag), else on the next
// element. The same declaration twice on one tag is not XML: it is written
// once.
struct GDataXMLNode::WriteState {
    // True from a start tag until its first text or end tag, while the writer can still add
    // declarations to it.
    bool tagOpen = false;
    QList<std::pair<QString, QString>> onOpenTag;
    // Declared with no tag open; these move to onOpenTag when the next element starts.
    QList<std::pair<QString, QString>> pending;

    void declare(QXmlStreamWriter &writer, const QString &namespaceURI, const QString &prefix)
    {
        auto &target = tagOpen ? onOpenTag : pending;
        const std::pair<QString, QString> declaration(namespaceURI, prefix);
        if (target.contains(declaration))
            return;
        writer.writeNamespace(namespaceURI, prefix);
        target.append(declaration);
    }
};

// Each thread has its own three buffers, so `which` must be 0 to 2. A second use of the same index
// on a thread overwrites the first.
QString &GDataXMLNode::scratchText(int which)
{
    thread_local QString buffers[3];
    return buffers[which];
}

void GDataXMLNode::write(QXmlStreamWriter &writer) const
{
    WriteState state;
    write(writer, state);
}

void GDataXMLNode::write(QXmlStreamWriter &writer, WriteState &state) const
{
    if (isText()) {
        writer.writeCharacters(text);
        state.tagOpen = false;
        return;
    }
    for (const auto &declaration : namespaceDeclarations)
        state.declare(writer, declaration.namespaceUri().toString(), declaration.prefix().toString());
    bool declared = false;
    for (const auto &declaration : namespaceDeclarations)
        declared = declared || declaration.namespaceUri() == namespaceURI;
    // A prefixed namespace that neither the node nor the known constants declare is declared here;
    // otherwise the writer could make up a prefix such as "n1".
    if (!declared && !namespaceURI.isEmpty() && !prefix.isEmpty()
        && GDataDocConstants::prefixForNamespace(namespaceURI).isEmpty())
        state.declare(writer, namespaceURI, prefix);
    writer.writeStartElement(namespaceURI, name);
    // With the parent's tag still open, the declarations above went onto that tag and this one
    // starts with none; otherwise the pending ones land here.
    state.onOpenTag = state.tagOpen ? QList<std::pair<QString, QString>>() : std::move(state.pending);
    state.pending.clear();
    state.tagOpen = true;
    writer.writeAttributes(attributes);
    for (const auto &child : children)
        child.write(writer, state);
    writer.writeEndElement();
    // The next sibling's declarations now wait for its own start tag.
    state.tagOpen = false;
}

// Gives the first direct text only: "x" for <a>x<b/>y</a>, and a null string when there is none.
QString GDataXMLNode::stringValue() const
{
    for (const auto &child : children) {
        if (child.isText())
            return child.text;
    }
    return QString();
}

// Prefixes and declarations are left out, so a:x and b:x are equal when both prefixes stand for
// the same namespace.
bool GDataXMLNode::operator==(const GDataXMLNode &other) const
{
    return namespaceURI == other.namespaceURI && name == other.name && text == other.text
        && attributes == other.attributes && children == other.children;
}
