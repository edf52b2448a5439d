#pragma once

#include "foundation/QCError.h"

#include <QByteArray>
#include <QString>

#include <functional>

class GDataXMLReader;
class QXmlStreamWriter;

// Helpers shared by the feed and entry readers and writers.
class GDataXMLSupport {
public:
    // Reads a whole document whose root is the Atom element `rootName` with
    // `readRoot`; false with a parse error when the data is not such a
    // document, is malformed or was cut off.
    static bool readDocument(const QByteArray &data, const QString &rootName, QCError *error,
        const std::function<void(GDataXMLReader &)> &readRootElement);
    // Moves the reader to the root element and checks it is the Atom element
    // `rootName`; false with a parse error otherwise.
    static bool readRoot(GDataXMLReader &reader, const QString &rootName, QCError *error);
    // After the root element was read: false with a parse error when the
    // document was cut off or malformed.
    static bool finishDocument(GDataXMLReader &reader, QCError *error);
    // The error for a reply that cannot be read: kGDataServiceErrorDomain, kGDataCouldNotParseError.
    static QCError parseError(const QString &reason);
    // Declares the base document namespaces on the element about to be written.
    static void writeNamespaces(QXmlStreamWriter &writer);
    // The value attribute of the element the reader stands on, then skips it.
    static QString readValueAttribute(GDataXMLReader &reader);
    // A count or size: the element's text as a non-negative integer, or -1
    // ("unknown") when it does not parse as one or is negative.
    static qint64 readInteger(GDataXMLReader &reader);
    // All the text inside the element the reader stands on, its children's
    // included, through its end tag. Reads without recursion; children nested
    // deeper than GDataXMLNode::kMaximumDepth stop the reader with an error.
    static QString readTextIncludingChildren(GDataXMLReader &reader);
};
