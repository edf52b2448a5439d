#pragma once

#include <QList>
#include <QString>
#include <QXmlStreamAttributes>
#include <QXmlStreamNamespaceDeclarations>

class GDataXMLReader;
class QXmlStreamWriter;

// An element the layer does not model, kept whole so that an entry written
// back to XML loses nothing. A node with an empty name is a run of text.
class GDataXMLNode {
public:
    // Reads the element the reader stands on, up to and including its end tag.
    // Elements nested deeper than kMaximumDepth stop the reader with an error.
    static GDataXMLNode readElement(GDataXMLReader &reader, int depth = 0);
    static constexpr int kMaximumDepth = 200;
    // A buffer of the calling thread for text read and used at once (a name
    // to pool): reading it allocates nothing once warm.
    static QString &scratchText(int which = 0);
    // Writes the element, declaring its namespace when `writer` cannot know it.
    void write(QXmlStreamWriter &writer) const;

    bool isText() const { return name.isEmpty(); }
    // The text of the first text child ("" when none).
    QString stringValue() const;

    QString namespaceURI;
    QString prefix;
    QString name;
    QString text; // for text nodes only
    QXmlStreamAttributes attributes;
    QXmlStreamNamespaceDeclarations namespaceDeclarations;
    QList<GDataXMLNode> children;

    bool operator==(const GDataXMLNode &other) const;

private:
    struct WriteState;
    void write(QXmlStreamWriter &writer, WriteState &state) const;
};
