/*
 * Reads and checks one Atom document held in memory and turns failures into one kind of parse
 * error. readDocument drives the steps: readRoot moves to the root and checks it, the caller's
 * function reads the content, and finishDocument reads on to the end, where errors met earlier
 * come out as well. The value readers expect the reader on a start element and, unless an error
 * stops it, leave it at that element's end tag, so a caller's loop can go on with the next
 * sibling.
 */
#include "dataapi/GDataXMLSupport.h"

#include "dataapi/GDataDefines.h"
#include "dataapi/GDataDocConstants.h"
#include "dataapi/GDataXMLNode.h"
#include "dataapi/GDataXMLReader.h"

#include <QXmlStreamWriter>

// The callback returns nothing: an error it meets stays in the reader and finishDocument reports
// it, so what it has already stored is not valid when this returns false.
bool GDataXMLSupport::readDocument(const QByteArray &data, const QString &rootName, QCError *error,
    const std::function<void(GDataXMLReader &)> &readRootElement)
{
    // The reader decodes the bytes a slice at a time: a large page never
    // costs its size again in new memory. The namespaces the readers compare
    // with come as views of the same strings (compared at once).
    static const QList<QString> namespaces = [] {
        QList<QString> uris;
        for (const auto &ns : GDataDocConstants::baseDocumentNamespaces())
            uris.append(ns.second);
        return uris;
    }();
    GDataXMLReader reader(data, &namespaces);
    if (!readRoot(reader, rootName, error))
        return false;
    readRootElement(reader);
    return finishDocument(reader, error);
}

bool GDataXMLSupport::readRoot(GDataXMLReader &reader, const QString &rootName, QCError *error)
{
    if (!reader.readNextStartElement()) {
        if (error)
            *error = parseError(reader.hasError() ? reader.errorString() : QStringLiteral("No XML element in the reply"));
        return false;
    }
    // Compares namespace and local name, so the prefix does not matter: a:feed passes as feed when
    // a is bound to the Atom namespace.
    if (reader.namespaceUri() != kGDataNamespaceAtom || reader.name() != rootName) {
        if (error)
            *error = parseError(QStringLiteral("Expected an Atom <%1>, found <%2>").arg(rootName, reader.qualifiedName().toString()));
        return false;
    }
    return true;
}

bool GDataXMLSupport::finishDocument(GDataXMLReader &reader, QCError *error)
{
    // Anything after the root element must still be well formed.
    while (!reader.atEnd() && !reader.hasError())
        reader.readNext();
    if (reader.hasError()) {
        if (error)
            *error = parseError(QStringLiteral("%1 (line %2, column %3)")
                                    .arg(reader.errorString())
                                    .arg(reader.lineNumber())
                                    .arg(reader.columnNumber()));
        return false;
    }
    return true;
}

QCError GDataXMLSupport::parseError(const QString &reason)
{
    return QCError(kGDataServiceErrorDomain, kGDataCouldNotParseError,
        {{kGDataServerErrorStringKey, reason},
            {NSLocalizedDescriptionKey, QStringLiteral("The server's reply could not be read: %1").arg(reason)}});
}

void GDataXMLSupport::writeNamespaces(QXmlStreamWriter &writer)
{
    for (const auto &ns : GDataDocConstants::baseDocumentNamespaces()) {
        if (ns.first.isEmpty())
            writer.writeDefaultNamespace(ns.second);
        else
            writer.writeNamespace(ns.second, ns.first);
    }
}

QString GDataXMLSupport::readValueAttribute(GDataXMLReader &reader)
{
    // toString() copies the value before the skip, because attribute views end when the reader
    // moves on.
    const QString value = reader.attributes().value(QLatin1String("value")).toString();
    reader.skipCurrentElement();
    return value;
}

qint64 GDataXMLSupport::readInteger(GDataXMLReader &reader)
{
    const QStringView text = reader.readElementTextView();
    // Most counts are plain digits, read here; anything else (a sign, white
    // space, more digits than fit for sure) is read by Qt.
    if (!text.isEmpty() && text.size() <= 18) {
        // Eighteen nines stay below the qint64 maximum of 9223372036854775807, so this cannot
        // overflow. For "42" it goes 0, 4, 42.
        qint64 value = 0;
        qsizetype i = 0;
        for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i)
            value = value * 10 + (text[i].unicode() - u'0');
        if (i == text.size())
            return value;
    }
    bool ok = false;
    // "-5" parses but is negative, and empty text or too many digits do not parse; each gives -1.
    const qint64 value = text.trimmed().toLongLong(&ok);
    return ok && value >= 0 ? value : -1;
}

QString GDataXMLSupport::readTextIncludingChildren(GDataXMLReader &reader)
{
    QString text;
    // Counts open elements, beginning with the one the reader stands on. For x, a child holding y,
    // then z, it goes 1, 2, 1, 0 and the text is "xyz".
    int depth = 1;
    while (depth > 0 && !reader.atEnd()) {
        switch (reader.readNext()) {
        case GDataXMLReader::StartElement:
            if (++depth > GDataXMLNode::kMaximumDepth) {
                reader.raiseError(QStringLiteral("Elements nested too deeply"));
                return text;
            }
            break;
        case GDataXMLReader::EndElement:
            --depth;
            break;
        case GDataXMLReader::Characters:
        case GDataXMLReader::EntityReference:
            text += reader.text();
            break;
        default:
            break;
        }
    }
    return text;
}
