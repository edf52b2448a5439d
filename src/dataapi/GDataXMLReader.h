#pragma once

#include <QByteArray>
#include <QLatin1String>
#include <QList>
#include <QString>
#include <QStringView>
#include <QXmlStreamAttributes>
#include <QXmlStreamNamespaceDeclarations>

#include <memory>
#include <vector>

// A pull reader over one XML document held in memory: what the feeds and
// entries are read with. It offers the part of QXmlStreamReader's interface
// that the readers of this library use, with the same meaning (tokens, names,
// namespaces, attributes, texts, errors). Underneath, libxml2's SAX2 parser
// reads the bytes a slice at a time; what it reports for a slice is kept as a
// compact list of tokens (names once per document, texts and attribute values
// in one UTF-16 buffer) and handed out one token at a time.
//
// Views: name(), namespaceUri(), prefix() and qualifiedName() of elements and
// attributes stay valid as long as the reader; text() and attribute values
// until the reader moves on (readNext() and the calls that read further).
//
// Nothing is fetched: no network, no external entity or DTD is ever loaded
// (a reference to an external entity is an error). Entities declared in the
// document itself are expanded, within limits against expansion bombs.
class GDataXMLReader {
public:
    enum TokenType {
        NoToken,
        Invalid,
        StartDocument,
        EndDocument,
        StartElement,
        EndElement,
        Characters,
        Comment,
        DTD,
        EntityReference,
        ProcessingInstruction,
    };
    enum Error { NoError, CustomError, NotWellFormedError, PrematureEndOfDocumentError };

    // A name as read: local name, prefix, namespace and the qualified name.
    struct Name {
        QString local;
        QString prefix;
        QString uri;
        QString qualified;
    };

    // One attribute of the current start element (a view, see above).
    class Attribute {
    public:
        QStringView name() const { return m_name->local; }
        QStringView namespaceUri() const { return m_name->uri; }
        QStringView prefix() const { return m_name->prefix; }
        QStringView qualifiedName() const { return m_name->qualified; }
        QStringView value() const { return m_value; }

    private:
        friend class GDataXMLReader;
        Attribute(const Name *name, QStringView value) : m_name(name), m_value(value) {}
        const Name *m_name;
        QStringView m_value;
    };

    // The attributes of the current start element, looked up as
    // QXmlStreamAttributes looks them up (a view, see above).
    class Attributes {
    public:
        class const_iterator {
        public:
            Attribute operator*() const { return m_attributes->at(m_index); }
            const_iterator &operator++()
            {
                ++m_index;
                return *this;
            }
            bool operator!=(const const_iterator &other) const { return m_index != other.m_index; }

        private:
            friend class Attributes;
            const_iterator(const Attributes *attributes, quint32 index) : m_attributes(attributes), m_index(index) {}
            const Attributes *m_attributes;
            quint32 m_index;
        };

        qsizetype size() const { return qsizetype(m_count); }
        bool isEmpty() const { return m_count == 0; }
        Attribute at(quint32 index) const;
        const_iterator begin() const { return const_iterator(this, 0); }
        const_iterator end() const { return const_iterator(this, m_count); }
        // The value of the attribute of this qualified name (a null view when none).
        QStringView value(QLatin1String qualifiedName) const;
        // The value of the attribute of this namespace and local name.
        QStringView value(QStringView namespaceUri, QLatin1String name) const;
        bool hasAttribute(QLatin1String qualifiedName) const;
        // A copy that owns its strings, for keeping.
        QXmlStreamAttributes toStreamAttributes() const;

    private:
        friend class GDataXMLReader;
        Attributes(const GDataXMLReader *reader, quint32 first, quint32 count) : m_reader(reader), m_first(first), m_count(count) {}
        const GDataXMLReader *m_reader;
        quint32 m_first;
        quint32 m_count;
    };

    // The reader shares `data` (no copy); it must not change while read.
    // Namespaces equal to one of `sharedNamespaces` (which must outlive the
    // thread) are handed out as views of it: comparing the two is then cheap.
    explicit GDataXMLReader(const QByteArray &data, const QList<QString> *sharedNamespaces = nullptr);
    ~GDataXMLReader();
    GDataXMLReader(const GDataXMLReader &) = delete;
    GDataXMLReader &operator=(const GDataXMLReader &) = delete;

    TokenType readNext()
    {
        // A token with another after it in the slice is handed out at once.
        if (m_next + 1 < m_events.size() && m_type != Invalid && m_type != EndDocument) {
            m_event = &m_events[m_next++];
            m_type = TokenType(m_event->type);
            return m_type;
        }
        return readNextSlowly();
    }
    TokenType tokenType() const { return m_type; }
    // Reads to the next start element inside the current element: true there,
    // false at the current element's end tag, the document's end or an error.
    bool readNextStartElement();
    // Reads through the end tag of the current element.
    void skipCurrentElement();
    // The text of the current element through its end tag (null when it has
    // none); a child element is an error ("Expected character data.").
    QString readElementText();
    // The same as a view, valid until the reader moves on: of the reader's
    // own text when the element holds one run of it (nothing is copied).
    QStringView readElementTextView();
    // When the current start element holds nothing or one run of text that
    // is not empty, and its end tag is at hand: reads through the end tag,
    // gives the run (a view as above, null when none) and true. Otherwise
    // false, and the reader has not moved.
    bool readSimpleElement(QStringView &text, bool &whitespace);

    // True once the document was read to its end or an error stopped it.
    bool atEnd() const { return m_type == EndDocument || m_type == Invalid; }
    bool isStartElement() const { return m_type == StartElement; }
    bool isEndElement() const { return m_type == EndElement; }
    bool isCharacters() const { return m_type == Characters; }
    bool isWhitespace() const { return m_type == Characters && m_event && m_event->whitespace; }
    bool isCDATA() const { return m_type == Characters && m_event && m_event->cdata; }

    // Of the current start or end element.
    QStringView name() const { return nameOf(m_event).local; }
    QStringView namespaceUri() const { return nameOf(m_event).uri; }
    QStringView prefix() const { return nameOf(m_event).prefix; }
    QStringView qualifiedName() const { return nameOf(m_event).qualified; }
    // The current start element's attributes, in document order (namespace
    // declarations are not attributes).
    Attributes attributes() const;
    // The namespaces the current start element declares.
    QXmlStreamNamespaceDeclarations namespaceDeclarations() const;
    bool hasNamespaceDeclarations() const;
    // Characters, comments: their text.
    QStringView text() const;

    // Whether `text` is `ascii`: cheaper than QStringView's comparison for
    // the short names compared over and over.
    static bool isText(QStringView text, QLatin1String ascii)
    {
        if (text.size() != ascii.size())
            return false;
        const char16_t *const chars = text.utf16();
        for (qsizetype i = 0; i < ascii.size(); ++i) {
            if (chars[i] != char16_t(uchar(ascii.data()[i])))
                return false;
        }
        return true;
    }

    // Stops the reader with CustomError and `message`.
    void raiseError(const QString &message = QString());
    bool hasError() const { return m_error != NoError; }
    Error error() const { return m_error; }
    QString errorString() const { return m_errorString; }
    // Where the current token (or the error) is, from 1.
    qint64 lineNumber() const;
    qint64 columnNumber() const;

private:
    struct Parser;
    friend struct Parser;
    struct ThreadKeep;
    struct Event {
        quint8 type = NoToken;
        bool cdata = false;
        bool whitespace = false;
        // A text still being read: the next piece the parser reports joins it.
        bool open = false;
        quint32 name = 0; // elements: index in m_names
        quint32 first = 0; // start elements: first attribute; texts: offset in m_text
        quint32 count = 0; // start elements: attributes; texts: length
        quint32 declarations = 0; // start elements: first declaration in m_declarations
        quint32 declarationCount = 0;
        qint32 line = 0;
        qint32 column = 0;
    };
    struct AttributeRecord {
        quint32 name;
        quint32 first;
        quint32 count;
    };

    const Name &nameOf(const Event *event) const { return m_names[event && (event->type == StartElement || event->type == EndElement) ? event->name : 0]; }
    QStringView textAt(quint32 first, quint32 count) const { return QStringView(m_text.get() + first, qsizetype(count)); }
    // Reads the next slice into the token list (keeping the token being read
    // when it is an unfinished text); false when the document has no more.
    bool readSlice();
    TokenType readNextSlowly();
    void fail(Error error, const QString &message, qint64 line, qint64 column);

    // The parser's output for the current slice.
    std::vector<Event> m_events;
    std::vector<AttributeRecord> m_attributes;
    std::vector<std::pair<QString, QString>> m_declarations;
    // An element's text read in several runs.
    QString m_elementText;
    std::unique_ptr<char16_t[]> m_text;
    quint32 m_textSize = 0;
    quint32 m_textCapacity = 0;
    std::vector<Name> m_names;

    size_t m_next = 0; // the next token to hand out
    const Event *m_event = nullptr;
    TokenType m_type = NoToken;
    Error m_error = NoError;
    QString m_errorString;
    qint64 m_errorLine = 0;
    qint64 m_errorColumn = 0;

    QByteArray m_data;
    std::unique_ptr<Parser> m_parser;
};
