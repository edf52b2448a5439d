/*
 * Holds an XML document as a tree that can be parsed, queried by name or path, edited, written out
 * and turned into nested dictionaries. Each element owns an ordered list of nodes, a node being
 * either a child element or a piece of text, and children point back to their parent without
 * owning it. The typed getters and setters all go through stringValue and setString, so values
 * live in the tree as text. Element pointers handed out are borrowed: they end when the element is
 * removed or its parent's content is replaced.
 */
#include "foundation/QCXMLElement.h"

#include "foundation/QCLogger.h"
#include "foundation/QCNumberScanner.h"
#include "foundation/QKDictionaryBuilder.h"

#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <functional>

QCXMLElement::QCXMLElement(const QString &name) : m_name(name) {}

QCXMLElement::~QCXMLElement() = default;

std::unique_ptr<QCXMLElement> QCXMLElement::elementWithXMLData(const QByteArray &data, QCError *error)
{
    QXmlStreamReader reader(data);
    // With namespace processing off, a prefix is simply part of the name ("a:b") and need not be
    // declared.
    reader.setNamespaceProcessing(false);
    std::unique_ptr<QCXMLElement> root;
    QCXMLElement *current = nullptr;
    int depth = 0;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement: {
            // The limit also bounds how deep stringValue, XMLData and fill recurse on a parsed
            // tree. After raiseError the reader counts as being at its end, so the loop stops.
            if (++depth > QCXMLMaximumDepth) {
                reader.raiseError(QStringLiteral("Elements nested too deeply"));
                break;
            }
            auto element = std::make_unique<QCXMLElement>(reader.qualifiedName().toString());
            for (const QXmlStreamAttribute &attribute : reader.attributes())
                element->setAttribute(attribute.qualifiedName().toString(), attribute.value().toString());
            if (current) {
                current = current->addChild(std::move(element));
            } else {
                root = std::move(element);
                current = root.get();
            }
            break;
        }
        case QXmlStreamReader::Characters:
            // Whitespace between tags is dropped, so indentation does not become text nodes; text
            // that holds anything else keeps its spaces.
            if (current && !reader.isWhitespace())
                current->addText(reader.text().toString());
            break;
        case QXmlStreamReader::EndElement:
            --depth;
            // After the root closes, current is null again, and text outside the root is ignored.
            current = current ? current->parent() : nullptr;
            break;
        default:
            break;
        }
    }
    // One error discards the whole tree, even the part already built. On success the caller's
    // error is reset, so an old one does not linger.
    if (reader.hasError()) {
        if (error)
            *error = QCError(NSXMLParserErrorDomain, reader.error(),
                             QCError::userInfoWithMessage(QStringLiteral("%1 (line %2, column %3)")
                                                              .arg(reader.errorString())
                                                              .arg(reader.lineNumber())
                                                              .arg(reader.columnNumber())));
        return nullptr;
    }
    if (error)
        *error = QCError();
    return root;
}

QByteArray QCXMLElement::XMLData() const
{
    QByteArray out;
    QXmlStreamWriter writer(&out);
    // The lambda calls itself for child elements, which is why it is held in a std::function.
    // Nodes are written in their stored order without added line breaks or an XML declaration, so
    // mixed text and elements keep their places.
    std::function<void(const QCXMLElement &)> write = [&](const QCXMLElement &e) {
        writer.writeStartElement(e.m_name);
        for (const auto &[name, value] : e.m_attributes)
            writer.writeAttribute(name, value);
        for (const Node &child : e.m_children) {
            if (child.element)
                write(*child.element);
            else
                writer.writeCharacters(child.text);
        }
        writer.writeEndElement();
    };
    write(*this);
    return out;
}

QString QCXMLElement::attributeForName(const QString &name) const
{
    for (const auto &[key, value] : m_attributes) {
        if (key == name)
            return value;
    }
    return QString();
}

void QCXMLElement::setAttribute(const QString &name, const QString &value)
{
    // An existing attribute is changed in place and keeps its position, so names stay unique in
    // the list.
    for (auto &attribute : m_attributes) {
        if (attribute.first == name) {
            attribute.second = value;
            return;
        }
    }
    m_attributes.append({name, value});
}

QList<QCXMLElement *> QCXMLElement::elements() const
{
    QList<QCXMLElement *> out;
    for (const Node &child : m_children) {
        if (child.element)
            out << child.element.get();
    }
    return out;
}

QList<QCXMLElement *> QCXMLElement::elementsForName(const QString &name) const
{
    QList<QCXMLElement *> out;
    for (QCXMLElement *e : elements()) {
        if (e->m_name == name)
            out << e;
    }
    return out;
}

QCXMLElement *QCXMLElement::addChild(std::unique_ptr<QCXMLElement> child)
{
    if (!child)
        return nullptr;
    child->m_parent = this;
    m_children.push_back(Node{std::move(child), QString()});
    // The element is held through a pointer, so the address returned here stays good when the list
    // grows.
    return m_children.back().element.get();
}

void QCXMLElement::addText(const QString &text)
{
    m_children.push_back(Node{nullptr, text});
}

void QCXMLElement::removeChild(QCXMLElement *child)
{
    for (auto it = m_children.begin(); it != m_children.end(); ++it) {
        // Text nodes hold a null element, so a null child would match the first of them; callers
        // pass an actual child. Erasing the node destroys the child with its whole subtree.
        if (it->element.get() == child) {
            m_children.erase(it);
            return;
        }
    }
}

QString QCXMLElement::stringValue() const
{
    QString out;
    // Text is joined in document order through all levels: <a>x<b>y</b>z</a> gives "xyz".
    for (const Node &child : m_children)
        out += child.element ? child.element->stringValue() : child.text;
    return out;
}

void QCXMLElement::setStringValue(const QString &value)
{
    // This drops child elements as well as text. An empty value still leaves one empty text node,
    // which fill reports as an empty "innerText".
    m_children.clear();
    addText(value);
}

QCXMLElement *QCXMLElement::elementForNameCreateNew(const QString &name, bool createNew)
{
    const QList<QCXMLElement *> found = elementsForName(name);
    if (found.size() > 1)
        QCLogger::sharedLogger().logMessage(
            QStringLiteral("Warning: element %1 has multiple children with name %2, the first will be used").arg(m_name, name), 2);
    if (!found.isEmpty())
        return found.first();
    return createNew ? addChild(std::make_unique<QCXMLElement>(name)) : nullptr;
}

QCXMLElement *QCXMLElement::elementForName(const QString &name) const
{
    // The cast is sound because with createNew false the tree is not altered.
    return const_cast<QCXMLElement *>(this)->elementForNameCreateNew(name, false);
}

QCXMLElement *QCXMLElement::elementForPathCreateNew(const QString &path, bool createNew)
{
    const QStringList names = path.split(QLatin1Char('/'));
    // The path starts at this element's children, not at its own name. The first name has to exist
    // already; createNew takes effect from the second name on.
    QCXMLElement *element = elementForName(names.first());
    for (qsizetype i = 1; element && i < names.size(); ++i)
        element = element->elementForNameCreateNew(names[i], createNew);
    return element;
}

QCXMLElement *QCXMLElement::elementForPath(const QString &path) const
{
    return const_cast<QCXMLElement *>(this)->elementForPathCreateNew(path, false);
}

QString QCXMLElement::stringForPath(const QString &path) const
{
    const QCXMLElement *element = elementForPath(path);
    if (!element)
        return QString();
    const QString value = element->stringValue();
    // An empty value is turned into a null string, so a caller sees a missing element and an empty
    // one alike.
    return value.isEmpty() ? QString() : value;
}

int QCXMLElement::intForPath(const QString &path) const
{
    const QCXMLElement *element = elementForPath(path);
    return element ? element->intValue() : 0;
}

float QCXMLElement::floatForPath(const QString &path) const
{
    const QCXMLElement *element = elementForPath(path);
    return element ? element->floatValue() : 0.0f;
}

bool QCXMLElement::boolForPath(const QString &path) const
{
    const QCXMLElement *element = elementForPath(path);
    return element && element->boolValue();
}

int QCXMLElement::intValue() const
{
    return QCNumberScanner::scanInt(stringValue());
}

float QCXMLElement::floatValue() const
{
    return QCNumberScanner::scanFloat(stringValue());
}

bool QCXMLElement::boolValue() const
{
    const QString value = stringValue().toUpper();
    if (value == QLatin1String("YES") || value == QLatin1String("TRUE"))
        return true;
    if (value == QLatin1String("NO") || value == QLatin1String("FALSE"))
        return false;
    // Text that is none of the four words counts as true only when it reads as exactly 1, so "2"
    // is false.
    return intValue() == 1;
}

void QCXMLElement::setString(const QString &string, const QString &name)
{
    // Null removes the child, while an empty string keeps it with empty text. With several
    // children of the name, only the first is removed or changed.
    if (string.isNull()) {
        if (QCXMLElement *child = elementForName(name))
            removeChild(child);
        return;
    }
    elementForNameCreateNew(name, true)->setStringValue(string);
}

void QCXMLElement::setInt(int value, const QString &name)
{
    setString(QString::number(value), name);
}

void QCXMLElement::setFloat(float value, const QString &name)
{
    // "%f" writes six decimals, so 0.5 is stored as "0.500000" and smaller fractions are lost.
    setString(QString::asprintf("%f", double(value)), name);
}

void QCXMLElement::setBool(bool value, const QString &name)
{
    setString(value ? QStringLiteral("YES") : QStringLiteral("NO"), name);
}

void QCXMLElement::setElement(std::unique_ptr<QCXMLElement> element, const QString &name)
{
    if (QCXMLElement *existing = elementForName(name))
        removeChild(existing);
    // The element is wrapped, not renamed: setting <b/> under "a" adds <a><b/></a> at the end of
    // the children. A null element only removes the old one.
    if (element)
        addChild(std::make_unique<QCXMLElement>(name))->addChild(std::move(element));
}

QCXMLElement *QCXMLElement::addChildReplaceExisting(std::unique_ptr<QCXMLElement> element, bool)
{
    if (!element)
        return nullptr;
    // elementsForName returns its own list, so removing children does not disturb the loop. The
    // new element is added afterwards, or it would be removed along with its namesakes.
    for (QCXMLElement *existing : elementsForName(element->name()))
        removeChild(existing);
    return addChild(std::move(element));
}

QVariantMap QCXMLElement::fill() const
{
    QVariantMap out;
    for (const auto &[name, value] : m_attributes)
        out.insert(name, value);
    bool hasText = false;
    QString text;
    for (const Node &child : m_children) {
        if (child.element) {
            QKDictionaryBuilder::addValue(out, child.element->m_name, child.element->toDictionary());
        } else {
            hasText = true;
            text += child.text;
        }
    }
    // Only the element's own text is gathered here, since child elements carry theirs in their own
    // dictionaries. Being inserted last, it replaces an attribute or child called "innerText".
    if (hasText)
        out.insert(QStringLiteral("innerText"), text);
    return out;
}

QVariantMap QCXMLElement::toDictionary() const
{
    // Only an element without a parent puts its name around the result, since fill already files
    // children under their names: <a x="1">t</a> becomes {a: {x: "1", innerText: "t"}}.
    if (!m_parent && !m_name.isEmpty())
        return {{m_name, fill()}};
    return fill();
}
