#include "dataapi/GDataXMLSupport.h"

#include "dataapi/GDataDefines.h"
#include "dataapi/GDataDocConstants.h"
#include "dataapi/GDataXMLNode.h"

#include <QBuffer>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

bool GDataXMLSupport::readDocument(const QByteArray &data, const QString &rootName, QCError *error,
    const std::function<void(QXmlStreamReader &)> &readRootElement)
{
    // Read through a device, the reader decodes the bytes a block at a time;
    // handed the whole buffer it would first turn all of it into UTF-16 (a
    // large page would cost twice its size in new memory, and the time to fault it in).
    QBuffer device;
    device.setData(data);
    device.open(QIODevice::ReadOnly);
    QXmlStreamReader reader(&device);
    if (!readRoot(reader, rootName, error))
        return false;
    readRootElement(reader);
    return finishDocument(reader, error);
}

bool GDataXMLSupport::readRoot(QXmlStreamReader &reader, const QString &rootName, QCError *error)
{
    if (!reader.readNextStartElement()) {
        if (error)
            *error = parseError(reader.hasError() ? reader.errorString() : QStringLiteral("No XML element in the reply"));
        return false;
    }
    if (reader.namespaceUri() != kGDataNamespaceAtom || reader.name() != rootName) {
        if (error)
            *error = parseError(QStringLiteral("Expected an Atom <%1>, found <%2>").arg(rootName, reader.qualifiedName().toString()));
        return false;
    }
    return true;
}

bool GDataXMLSupport::finishDocument(QXmlStreamReader &reader, QCError *error)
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

QString GDataXMLSupport::readValueAttribute(QXmlStreamReader &reader)
{
    const QString value = reader.attributes().value(QLatin1String("value")).toString();
    reader.skipCurrentElement();
    return value;
}

qint64 GDataXMLSupport::readInteger(QXmlStreamReader &reader)
{
    bool ok = false;
    const qint64 value = reader.readElementText().trimmed().toLongLong(&ok);
    return ok && value >= 0 ? value : -1;
}

QString GDataXMLSupport::readTextIncludingChildren(QXmlStreamReader &reader)
{
    QString text;
    int depth = 1;
    while (depth > 0 && !reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement:
            if (++depth > GDataXMLNode::kMaximumDepth) {
                reader.raiseError(QStringLiteral("Elements nested too deeply"));
                return text;
            }
            break;
        case QXmlStreamReader::EndElement:
            --depth;
            break;
        case QXmlStreamReader::Characters:
        case QXmlStreamReader::EntityReference:
            text += reader.text();
            break;
        default:
            break;
        }
    }
    return text;
}
