#include "dataapi/GDataXMLReader.h"

#include <libxml/SAX2.h>
#include <libxml/dict.h>
#include <libxml/entities.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/xmlerror.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// How much of the document libxml2 reads before its tokens are handed out:
// a whole page of a feed in one go (libxml2 then copies and scans it once),
// yet small enough that a long feed's tokens are never held all at once.
constexpr qsizetype kSliceBytes = 256 * 1024;

// Without entities the texts and attribute values of a document are never
// longer (in UTF-16 units) than its bytes; entities declared in it may add
// this much more before the document is refused.
constexpr qint64 kEntityAllowance = 1 << 20;

// Lists of a slice's tokens up to these sizes are kept for the thread's next
// document (a large one's are let go).
constexpr size_t kKeptEvents = 1 << 16;
constexpr quint32 kKeptText = 1 << 20;
// A thread's parser and the names it met are kept for its next document
// while they hold no more names than this (documents of many names start
// afresh).
constexpr size_t kKeptNames = 4096;

// A name by libxml2's dictionary pointers: its index in the reader's names.
struct NameSlot {
    const xmlChar *local = nullptr;
    const xmlChar *prefix = nullptr;
    const xmlChar *uri = nullptr;
    quint32 index = 0;
};

QString fromXmlString(const xmlChar *text)
{
    return text ? QString::fromUtf8(reinterpret_cast<const char *>(text)) : QString();
}

} // namespace

// The SAX2 side: libxml2's callbacks, writing the tokens of each slice into
// the reader's lists.
struct GDataXMLReader::Parser {
    GDataXMLReader *reader;
    xmlParserCtxtPtr context = nullptr;
    qsizetype fed = 0;
    bool finished = false;
    // The first error libxml2 reported, handed out once the tokens before it were.
    bool failed = false;
    Error pendingError = NoError;
    QString pendingMessage;
    qint64 pendingLine = 0;
    qint64 pendingColumn = 0;
    qint64 textUnits = 0;
    qint64 textLimit = 0;
    int depth = 0;
    bool rootSeen = false;
    const QList<QString> *sharedNamespaces = nullptr;
    qint32 lastLine = 1;
    qint32 lastColumn = 1;
    // The names of the open elements, innermost last: an end tag's name.
    std::vector<quint32> openNames;

    // Names by libxml2's dictionary pointers (stable as long as the parser
    // context, which a thread keeps from document to document).
    std::vector<NameSlot> nameSlots;
    size_t nameSlotsUsed = 0;
    // The names met last, by their local name's address alone: most are
    // found here at the cost of three comparisons.
    std::array<NameSlot, 64> recentNames{};

    static Parser *of(void *data) { return static_cast<Parser *>(data); }

    void fail(Error error, const QString &message, qint64 line, qint64 column)
    {
        if (failed)
            return;
        failed = true;
        pendingError = error;
        pendingMessage = message;
        pendingLine = line;
        pendingColumn = column;
        if (context)
            xmlStopParser(context);
    }

    Q_ALWAYS_INLINE Event &push(TokenType type)
    {
        if (!reader->m_events.empty())
            reader->m_events.back().open = false;
        Event &event = reader->m_events.emplace_back();
        event.type = quint8(type);
        // Where the last start tag is, for the errors raised on a token.
        if (type == StartElement && context && context->input) {
            lastLine = context->input->line;
            lastColumn = context->input->col;
        }
        event.line = lastLine;
        event.column = lastColumn;
        return event;
    }

    // Appends `length` bytes of UTF-8 (as libxml2 hands out: well formed) to
    // the reader's text buffer as UTF-16; the offset of the first unit.
    // `whitespace` (when given) stays true while the text is XML white space.
    Q_ALWAYS_INLINE quint32 appendText(const xmlChar *text, int length, bool *whitespace = nullptr)
    {
        GDataXMLReader &r = *reader;
        const quint32 needed = r.m_textSize + quint32(length);
        if (needed > r.m_textCapacity) {
            const quint32 capacity = std::max<quint32>(needed, std::max<quint32>(kSliceBytes * 2, r.m_textCapacity * 2));
            std::unique_ptr<char16_t[]> grown(new char16_t[capacity]);
            if (r.m_textSize)
                std::memcpy(grown.get(), r.m_text.get(), r.m_textSize * sizeof(char16_t));
            r.m_text = std::move(grown);
            r.m_textCapacity = capacity;
        }
        const quint32 start = r.m_textSize;
        char16_t *out = r.m_text.get() + start;
        const unsigned char *in = text;
        const unsigned char *const end = text + length;
        if (whitespace && *whitespace) {
            const unsigned char *scan = in;
            while (scan < end && (*scan == ' ' || *scan == '\n' || *scan == '\t' || *scan == '\r'))
                ++scan;
            *whitespace = scan == end;
        }
#if defined(__SSE2__)
        // A short ASCII text (a relation, a type, a date, a name) in two
        // overlapping steps of eight or four bytes.
        if (length >= 4 && length < 16) {
            const __m128i zero = _mm_setzero_si128();
            if (length >= 8) {
                quint64 head;
                quint64 tail;
                std::memcpy(&head, in, 8);
                std::memcpy(&tail, end - 8, 8);
                if (!((head | tail) & 0x8080808080808080ULL)) {
                    _mm_storeu_si128(reinterpret_cast<__m128i *>(out), _mm_unpacklo_epi8(_mm_cvtsi64_si128(qint64(head)), zero));
                    _mm_storeu_si128(reinterpret_cast<__m128i *>(out + length - 8), _mm_unpacklo_epi8(_mm_cvtsi64_si128(qint64(tail)), zero));
                    out += length;
                    in = end;
                }
            } else {
                quint32 head;
                quint32 tail;
                std::memcpy(&head, in, 4);
                std::memcpy(&tail, end - 4, 4);
                if (!((head | tail) & 0x80808080U)) {
                    _mm_storel_epi64(reinterpret_cast<__m128i *>(out), _mm_unpacklo_epi8(_mm_cvtsi32_si128(int(head)), zero));
                    _mm_storel_epi64(reinterpret_cast<__m128i *>(out + length - 4), _mm_unpacklo_epi8(_mm_cvtsi32_si128(int(tail)), zero));
                    out += length;
                    in = end;
                }
            }
        }
#endif
        while (in < end) {
            // ASCII sixteen or eight bytes at a time.
#if defined(__SSE2__)
            while (end - in >= 16) {
                const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in));
                if (_mm_movemask_epi8(bytes))
                    break;
                const __m128i zero = _mm_setzero_si128();
                _mm_storeu_si128(reinterpret_cast<__m128i *>(out), _mm_unpacklo_epi8(bytes, zero));
                _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 8), _mm_unpackhi_epi8(bytes, zero));
                in += 16;
                out += 16;
            }
            // The last few bytes as the end of the last sixteen, when those are
            // all ASCII (and so were written one for one just before).
            if (in < end && end - in < 16 && end - text >= 16) {
                const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(end - 16));
                if (!_mm_movemask_epi8(bytes)) {
                    const __m128i zero = _mm_setzero_si128();
                    char16_t *const last = out - (in - (end - 16));
                    _mm_storeu_si128(reinterpret_cast<__m128i *>(last), _mm_unpacklo_epi8(bytes, zero));
                    _mm_storeu_si128(reinterpret_cast<__m128i *>(last + 8), _mm_unpackhi_epi8(bytes, zero));
                    out += end - in;
                    in = end;
                    break;
                }
            }
#endif
            while (end - in >= 8) {
                quint64 word;
                std::memcpy(&word, in, 8);
                if (word & 0x8080808080808080ULL)
                    break;
                for (int i = 0; i < 8; ++i)
                    out[i] = char16_t(in[i]);
                in += 8;
                out += 8;
            }
            if (in == end)
                break;
            const unsigned char c = *in;
            if (c < 0x80) {
                *out++ = c;
                ++in;
            } else if (c < 0xE0 && end - in >= 2) {
                *out++ = char16_t(((c & 0x1F) << 6) | (in[1] & 0x3F));
                in += 2;
            } else if (c < 0xF0 && end - in >= 3) {
                *out++ = char16_t(((c & 0x0F) << 12) | ((in[1] & 0x3F) << 6) | (in[2] & 0x3F));
                in += 3;
            } else if (end - in >= 4) {
                const char32_t code = (char32_t(c & 0x07) << 18) | (char32_t(in[1] & 0x3F) << 12) | (char32_t(in[2] & 0x3F) << 6) | (in[3] & 0x3F);
                *out++ = char16_t(0xD800 + ((code - 0x10000) >> 10));
                *out++ = char16_t(0xDC00 + ((code - 0x10000) & 0x3FF));
                in += 4;
            } else {
                *out++ = u'\uFFFD';
                in = end;
            }
        }
        r.m_textSize = quint32(out - r.m_text.get());
        textUnits += r.m_textSize - start;
        if (textUnits > textLimit)
            fail(NotWellFormedError, QStringLiteral("Entity expansion limit exceeded."), line(), column());
        return start;
    }

    qint64 line() const { return context && context->input ? context->input->line : 0; }
    qint64 column() const { return context && context->input ? context->input->col : 0; }

    quint32 name(const xmlChar *local, const xmlChar *prefix, const xmlChar *uri)
    {
        // The dictionary packs its strings byte by byte: the address's
        // every bit counts.
        NameSlot &recent = recentNames[(reinterpret_cast<quintptr>(local) * 0x9E3779B97F4A7C15ULL) >> 58];
        if (recent.local == local && recent.prefix == prefix && recent.uri == uri && local)
            return recent.index;
        bool kept = false;
        const quint32 index = lookUpName(local, prefix, uri, kept);
        if (kept)
            recent = {local, prefix, uri, index};
        return index;
    }

    // Whether the dictionary holds all three (a name is found again by its
    // addresses only then: any other address may hold another name later).
    bool nameIsKept(const xmlChar *local, const xmlChar *prefix, const xmlChar *uri) const
    {
        xmlDictPtr dict = context ? context->dict : nullptr;
        const auto owned = [dict](const xmlChar *text) { return !text || (dict && xmlDictOwns(dict, text) == 1); };
        return local && owned(local) && owned(prefix) && owned(uri);
    }

    // The index of the name; `kept` tells whether it is found again by its
    // addresses.
    quint32 lookUpName(const xmlChar *local, const xmlChar *prefix, const xmlChar *uri, bool &kept)
    {
        const size_t mask = nameSlots.size() - 1;
        size_t hash = (reinterpret_cast<quintptr>(local) >> 3) * 0x9E3779B97F4A7C15ULL;
        hash ^= (reinterpret_cast<quintptr>(prefix) >> 3) * 0xC2B2AE3D27D4EB4FULL;
        hash ^= (reinterpret_cast<quintptr>(uri) >> 3) * 0x165667B19E3779F9ULL;
        hash ^= hash >> 29;
        size_t i = hash & mask;
        for (; nameSlots[i].local; i = (i + 1) & mask) {
            if (nameSlots[i].local == local && nameSlots[i].prefix == prefix && nameSlots[i].uri == uri) {
                kept = true;
                return nameSlots[i].index;
            }
        }
        Name made;
        made.local = fromXmlString(local);
        made.prefix = fromXmlString(prefix);
        made.uri = fromXmlString(uri);
        if (sharedNamespaces) {
            for (const QString &shared : *sharedNamespaces) {
                if (shared == made.uri)
                    made.uri = shared;
            }
        }
        made.qualified = made.prefix.isEmpty() ? made.local : made.prefix + QLatin1Char(':') + made.local;
        auto &names = reader->m_names;
        auto found = std::find_if(names.begin() + 1, names.end(), [&](const Name &known) {
            return known.local == made.local && known.prefix == made.prefix && known.uri == made.uri;
        });
        const quint32 index = quint32(found - names.begin());
        if (found == names.end())
            names.push_back(std::move(made));
        if (nameIsKept(local, prefix, uri)) {
            kept = true;
            nameSlots[i] = {local, prefix, uri, index};
            if (++nameSlotsUsed * 2 > nameSlots.size())
                rehash();
        }
        return index;
    }

    void rehash()
    {
        std::vector<NameSlot> old(nameSlots.size() * 2);
        old.swap(nameSlots);
        nameSlotsUsed = 0;
        for (const NameSlot &slot : old) {
            if (!slot.local)
                continue;
            const size_t mask = nameSlots.size() - 1;
            size_t hash = (reinterpret_cast<quintptr>(slot.local) >> 3) * 0x9E3779B97F4A7C15ULL;
            hash ^= (reinterpret_cast<quintptr>(slot.prefix) >> 3) * 0xC2B2AE3D27D4EB4FULL;
            hash ^= (reinterpret_cast<quintptr>(slot.uri) >> 3) * 0x165667B19E3779F9ULL;
            hash ^= hash >> 29;
            size_t i = hash & mask;
            while (nameSlots[i].local)
                i = (i + 1) & mask;
            nameSlots[i] = slot;
            ++nameSlotsUsed;
        }
    }

    void appendCharacters(const xmlChar *text, int length, bool cdata)
    {
        auto &events = reader->m_events;
        if (!events.empty()) {
            Event &last = events.back();
            if (last.type == Characters && last.open && last.cdata == cdata) {
                bool whitespace = last.whitespace;
                appendText(text, length, &whitespace);
                last.whitespace = whitespace;
                last.count = reader->m_textSize - last.first;
                return;
            }
        }
        Event &event = push(Characters);
        event.cdata = cdata;
        event.whitespace = !cdata;
        bool whitespace = !cdata;
        event.first = appendText(text, length, cdata ? nullptr : &whitespace);
        // The events may have moved: find it again.
        Event &added = reader->m_events.back();
        added.whitespace = whitespace;
        added.count = reader->m_textSize - added.first;
        added.open = true;
    }

    // ---- libxml2's callbacks

    static void startDocument(void *data)
    {
        Parser *p = of(data);
        if (p->failed)
            return;
        p->push(StartDocument);
    }

    static void endDocument(void *data)
    {
        Parser *p = of(data);
        if (!p->failed && p->rootSeen && p->depth == 0)
            p->push(EndDocument);
    }

    static void startElement(void *data, const xmlChar *local, const xmlChar *prefix, const xmlChar *uri, int namespaceCount,
        const xmlChar **namespaces, int attributeCount, int, const xmlChar **attributes)
    {
        Parser *p = of(data);
        if (p->failed)
            return;
        GDataXMLReader &r = *p->reader;
        const quint32 nameIndex = p->name(local, prefix, uri);
        const quint32 firstAttribute = quint32(r.m_attributes.size());
        // Five pointers an attribute: local name, prefix, namespace, value start and end.
        for (int i = 0; i < attributeCount; ++i) {
            const xmlChar **attribute = attributes + 5 * i;
            const quint32 attributeName = p->name(attribute[0], attribute[1], attribute[2]);
            const int length = int(attribute[4] - attribute[3]);
            const quint32 first = p->appendText(attribute[3], length);
            r.m_attributes.push_back({attributeName, first, r.m_textSize - first});
        }
        const quint32 firstDeclaration = quint32(r.m_declarations.size());
        for (int i = 0; i < namespaceCount; ++i)
            r.m_declarations.emplace_back(fromXmlString(namespaces[2 * i]), fromXmlString(namespaces[2 * i + 1]));
        Event &event = p->push(StartElement);
        event.name = nameIndex;
        event.first = firstAttribute;
        event.count = quint32(attributeCount);
        event.declarations = firstDeclaration;
        event.declarationCount = quint32(namespaceCount);
        p->openNames.push_back(nameIndex);
        ++p->depth;
        p->rootSeen = true;
    }

    static void endElement(void *data, const xmlChar *local, const xmlChar *prefix, const xmlChar *uri)
    {
        Parser *p = of(data);
        if (p->failed)
            return;
        quint32 nameIndex;
        if (p->openNames.empty()) {
            nameIndex = p->name(local, prefix, uri);
        } else {
            nameIndex = p->openNames.back();
            p->openNames.pop_back();
        }
        p->push(EndElement).name = nameIndex;
        --p->depth;
    }

    static void characters(void *data, const xmlChar *text, int length)
    {
        Parser *p = of(data);
        if (!p->failed)
            p->appendCharacters(text, length, false);
    }

    static void cdataBlock(void *data, const xmlChar *text, int length)
    {
        Parser *p = of(data);
        if (p->failed)
            return;
        p->appendCharacters(text, length, true);
        // The section ends where libxml2 stands on its "]]>"; a longer one is
        // reported in pieces, which join.
        const xmlChar *after = text + length;
        const bool closed = after[0] == ']' && after[1] == ']' && after[2] == '>';
        p->reader->m_events.back().open = !closed;
    }

    static void comment(void *data, const xmlChar *text)
    {
        Parser *p = of(data);
        if (p->failed)
            return;
        const quint32 first = p->appendText(text, int(std::strlen(reinterpret_cast<const char *>(text))));
        Event &event = p->push(Comment);
        event.first = first;
        event.count = p->reader->m_textSize - first;
    }

    static void processingInstruction(void *data, const xmlChar *, const xmlChar *)
    {
        Parser *p = of(data);
        if (!p->failed)
            p->push(ProcessingInstruction);
    }

    static void reference(void *data, const xmlChar *)
    {
        // An entity not expanded (declared outside the document): its text is not read.
        Parser *p = of(data);
        if (!p->failed)
            p->push(EntityReference);
    }

    static void internalSubset(void *data, const xmlChar *name, const xmlChar *publicID, const xmlChar *systemID)
    {
        Parser *p = of(data);
        if (p->failed)
            return;
        // The document (made only for a document with declarations) keeps
        // the entities it declares for the parser.
        if (!p->context->myDoc)
            xmlSAX2StartDocument(p->context);
        xmlSAX2InternalSubset(p->context, name, publicID, systemID);
        p->push(DTD);
    }

    static void externalSubset(void *, const xmlChar *, const xmlChar *, const xmlChar *)
    {
        // Never loaded.
    }

    static xmlParserInputPtr resolveEntity(void *, const xmlChar *, const xmlChar *)
    {
        return nullptr;
    }

    static void entityDeclaration(void *data, const xmlChar *name, int type, const xmlChar *publicID, const xmlChar *systemID, xmlChar *content)
    {
        Parser *p = of(data);
        if (!p->failed)
            xmlSAX2EntityDecl(p->context, name, type, publicID, systemID, content);
    }

    // Only the document's own entities are ever expanded: an external one is
    // unknown to the parser (and refused), so nothing is loaded.
    static xmlEntityPtr getEntity(void *data, const xmlChar *name)
    {
        Parser *p = of(data);
        if (!p->context || !p->context->myDoc)
            return nullptr;
        xmlEntityPtr entity = xmlGetDocEntity(p->context->myDoc, name);
        if (entity && entity->etype != XML_INTERNAL_GENERAL_ENTITY && entity->etype != XML_INTERNAL_PREDEFINED_ENTITY)
            return nullptr;
        return entity;
    }

    static xmlEntityPtr getParameterEntity(void *data, const xmlChar *name)
    {
        Parser *p = of(data);
        if (!p->context || !p->context->myDoc)
            return nullptr;
        xmlEntityPtr entity = xmlGetParameterEntity(p->context->myDoc, name);
        if (entity && entity->etype != XML_INTERNAL_PARAMETER_ENTITY)
            return nullptr;
        return entity;
    }

#if LIBXML_VERSION >= 21200
    static void structuredError(void *data, const xmlError *error)
#else
    static void structuredError(void *data, xmlErrorPtr error)
#endif
    {
        Parser *p = of(data);
        if (!error || error->level == XML_ERR_WARNING || p->failed)
            return;
        if (error->code == XML_ERR_DOCUMENT_EMPTY || (error->code == XML_ERR_DOCUMENT_END && (p->depth > 0 || !p->rootSeen))) {
            p->fail(PrematureEndOfDocumentError, QStringLiteral("Premature end of document."), error->line, error->int2);
            return;
        }
        QString message = error->message ? QString::fromUtf8(error->message).trimmed() : QString();
        if (message.isEmpty())
            message = QStringLiteral("The document is not well formed.");
        p->fail(NotWellFormedError, message, error->line, error->int2);
    }

    static const xmlSAXHandler &handler()
    {
        static const xmlSAXHandler sax = [] {
            xmlSAXHandler h;
            std::memset(&h, 0, sizeof h);
            h.initialized = XML_SAX2_MAGIC;
            h.startDocument = startDocument;
            h.endDocument = endDocument;
            h.startElementNs = startElement;
            h.endElementNs = endElement;
            h.characters = characters;
            h.ignorableWhitespace = characters;
            h.cdataBlock = cdataBlock;
            h.comment = comment;
            h.processingInstruction = processingInstruction;
            h.reference = reference;
            h.internalSubset = internalSubset;
            h.externalSubset = externalSubset;
            h.resolveEntity = resolveEntity;
            h.entityDecl = entityDeclaration;
            h.getEntity = getEntity;
            h.getParameterEntity = getParameterEntity;
            h.serror = structuredError;
            return h;
        }();
        return sax;
    }

    void start(const QByteArray &data)
    {
        static std::once_flag initialized;
        std::call_once(initialized, [] { xmlInitParser(); });
        textLimit = qint64(data.size()) + kEntityAllowance;
        if (nameSlots.empty())
            nameSlots.resize(256);
        // The first bytes tell libxml2 the encoding; the rest follow in slices.
        fed = std::min<qsizetype>(data.size(), 4);
        if (context) {
            if (xmlCtxtResetPush(context, data.constData(), int(fed), nullptr, nullptr) != 0) {
                xmlFreeParserCtxt(context);
                context = nullptr;
                nameSlots.assign(256, NameSlot());
                nameSlotsUsed = 0;
                reader->m_names.resize(1);
            } else {
                context->userData = this;
            }
        }
        if (!context) {
            xmlSAXHandler sax = handler();
            context = xmlCreatePushParserCtxt(&sax, this, data.constData(), int(fed), nullptr);
        }
        if (!context) {
            fail(NotWellFormedError, QStringLiteral("The XML parser could not be started."), 0, 0);
            finished = true;
            return;
        }
        // No network, entities expanded (only the document's own, see getEntity).
        xmlCtxtUseOptions(context, XML_PARSE_NONET | XML_PARSE_NOENT);
    }

    // Hands libxml2 the next slice; once all were, closes the document.
    void readSlice(const QByteArray &data)
    {
        if (finished)
            return;
        if (fed < data.size()) {
            const qsizetype length = std::min(kSliceBytes, data.size() - fed);
            xmlParseChunk(context, data.constData() + fed, int(length), 0);
            fed += length;
            if (failed)
                finish();
            return;
        }
        close();
        finish();
    }

    // Told that no more bytes come, libxml2 reads what it held back: at the
    // end of a document cut short that is a tag, a text or a reference cut
    // short, which it reports before it finds the document cut. Those tokens
    // are dropped, and the error is that the document ended early.
    void close()
    {
        GDataXMLReader &r = *reader;
        const size_t events = r.m_events.size();
        const quint32 lastCount = events ? r.m_events.back().count : 0;
        const size_t attributes = r.m_attributes.size();
        const size_t declarations = r.m_declarations.size();
        const quint32 textSize = r.m_textSize;
        const bool unfinished = !rootSeen || depth > 0;
        xmlParseChunk(context, nullptr, 0, 1);
        if (!failed)
            return;
        r.m_events.resize(events);
        if (events)
            r.m_events.back().count = lastCount;
        r.m_attributes.resize(attributes);
        r.m_declarations.resize(declarations);
        r.m_textSize = textSize;
        if (unfinished) {
            pendingError = PrematureEndOfDocumentError;
            pendingMessage = QStringLiteral("Premature end of document.");
        }
    }

    void finish()
    {
        finished = true;
        if (!failed && (!rootSeen || depth > 0))
            fail(PrematureEndOfDocumentError, QStringLiteral("Premature end of document."), line(), column());
        for (Event &event : reader->m_events)
            event.open = false;
    }

    ~Parser()
    {
        if (context) {
            if (context->myDoc)
                xmlFreeDoc(context->myDoc);
            context->myDoc = nullptr;
            xmlFreeParserCtxt(context);
        }
    }
};

// What a thread keeps from one document for its next: libxml2's parser (with
// its dictionary and buffers), the names met so far and the token lists. A
// page then costs no new memory (nor the time to fault it in) and its names
// are made once per thread.
struct GDataXMLReader::ThreadKeep {
    bool available = false;
    xmlParserCtxtPtr context = nullptr;
    std::vector<Name> names;
    std::vector<NameSlot> nameSlots;
    size_t nameSlotsUsed = 0;
    std::vector<Event> events;
    std::vector<AttributeRecord> attributes;
    std::unique_ptr<char16_t[]> text;
    quint32 textCapacity = 0;

    ~ThreadKeep()
    {
        if (context)
            xmlFreeParserCtxt(context);
    }

    static ThreadKeep &ofThread()
    {
        thread_local ThreadKeep keep;
        return keep;
    }
};

GDataXMLReader::GDataXMLReader(const QByteArray &data, const QList<QString> *sharedNamespaces)
    : m_data(data)
    , m_parser(std::make_unique<Parser>())
{
    m_parser->reader = this;
    m_parser->sharedNamespaces = sharedNamespaces;
    ThreadKeep &keep = ThreadKeep::ofThread();
    if (keep.available) {
        keep.available = false;
        m_parser->context = std::exchange(keep.context, nullptr);
        m_names.swap(keep.names);
        m_parser->nameSlots.swap(keep.nameSlots);
        m_parser->nameSlotsUsed = keep.nameSlotsUsed;
        m_events.swap(keep.events);
        m_attributes.swap(keep.attributes);
        m_text = std::move(keep.text);
        m_textCapacity = keep.textCapacity;
    } else {
        m_events.reserve(2048);
        m_attributes.reserve(2048);
    }
    if (m_names.empty())
        m_names.emplace_back();
    m_parser->start(m_data);
}

GDataXMLReader::~GDataXMLReader()
{
    ThreadKeep &keep = ThreadKeep::ofThread();
    Parser &parser = *m_parser;
    if (keep.available || !parser.context || m_names.size() > kKeptNames || xmlDictSize(parser.context->dict) > int(kKeptNames)
        || m_events.capacity() > kKeptEvents
        || m_attributes.capacity() > kKeptEvents || m_textCapacity > kKeptText)
        return;
    if (parser.context->myDoc)
        xmlFreeDoc(parser.context->myDoc);
    parser.context->myDoc = nullptr;
    parser.context->userData = nullptr;
    keep.context = std::exchange(parser.context, nullptr);
    keep.names.swap(m_names);
    keep.nameSlots.swap(parser.nameSlots);
    keep.nameSlotsUsed = parser.nameSlotsUsed;
    m_events.clear();
    m_attributes.clear();
    keep.events.swap(m_events);
    keep.attributes.swap(m_attributes);
    keep.text = std::move(m_text);
    keep.textCapacity = m_textCapacity;
    keep.available = true;
}

bool GDataXMLReader::readSlice()
{
    // The unfinished text being held back moves to the front; the rest of
    // the slice was handed out.
    const bool keep = m_next < m_events.size();
    Event kept;
    if (keep) {
        kept = m_events[m_next];
        if (kept.count)
            std::memmove(m_text.get(), m_text.get() + kept.first, kept.count * sizeof(char16_t));
        kept.first = 0;
        m_textSize = kept.count;
    } else {
        m_textSize = 0;
    }
    m_events.clear();
    m_attributes.clear();
    m_declarations.clear();
    m_event = nullptr;
    m_next = 0;
    if (keep)
        m_events.push_back(kept);
    while (!m_parser->finished && m_events.size() == (keep ? 1u : 0u))
        m_parser->readSlice(m_data);
    return m_next < m_events.size();
}

GDataXMLReader::TokenType GDataXMLReader::readNextSlowly()
{
    if (m_type == Invalid || m_type == EndDocument)
        return m_type;
    for (;;) {
        if (m_next < m_events.size()) {
            // A text at the end of the slice may go on in the next one.
            if (m_events[m_next].open && m_next + 1 == m_events.size() && !m_parser->finished) {
                readSlice();
                continue;
            }
            m_event = &m_events[m_next++];
            m_type = TokenType(m_event->type);
            return m_type;
        }
        if (m_parser->finished) {
            m_event = nullptr;
            if (m_parser->failed)
                fail(m_parser->pendingError, m_parser->pendingMessage, m_parser->pendingLine, m_parser->pendingColumn);
            else
                fail(PrematureEndOfDocumentError, QStringLiteral("Premature end of document."), m_parser->line(), m_parser->column());
            return m_type;
        }
        readSlice();
    }
}

bool GDataXMLReader::readNextStartElement()
{
    while (readNext() != Invalid) {
        if (m_type == EndElement || m_type == EndDocument)
            return false;
        if (m_type == StartElement)
            return true;
    }
    return false;
}

void GDataXMLReader::skipCurrentElement()
{
    int depth = 1;
    while (depth && readNext() != Invalid) {
        if (m_type == EndElement)
            --depth;
        else if (m_type == StartElement)
            ++depth;
        else if (m_type == EndDocument)
            break;
    }
}

QString GDataXMLReader::readElementText()
{
    const QStringView text = readElementTextView();
    return text.isNull() ? QString() : text.toString();
}

QStringView GDataXMLReader::readElementTextView()
{
    if (m_type != StartElement)
        return QStringView();
    // Most elements hold one run of text, and it and the end tag are at hand.
    if (m_next < m_events.size() && m_events[m_next].type == EndElement) {
        readNext();
        return QStringView();
    }
    if (m_next + 1 < m_events.size() && m_events[m_next].type == Characters && m_events[m_next + 1].type == EndElement) {
        readNext();
        const QStringView run = text();
        readNext(); // at hand: the text stays where it is
        return run.isEmpty() ? QStringView() : run;
    }
    m_elementText.resize(0);
    bool any = false;
    for (;;) {
        switch (readNext()) {
        case Characters:
        case EntityReference:
            any = any || !text().isEmpty();
            m_elementText.append(text());
            break;
        case EndElement:
            return any ? QStringView(m_elementText) : QStringView();
        case ProcessingInstruction:
        case Comment:
            break;
        case StartElement:
            raiseError(QStringLiteral("Expected character data."));
            return any ? QStringView(m_elementText) : QStringView();
        default:
            if (!hasError())
                raiseError(QStringLiteral("Expected character data."));
            return any ? QStringView(m_elementText) : QStringView();
        }
    }
}

bool GDataXMLReader::readSimpleElement(QStringView &text, bool &whitespace)
{
    if (m_type != StartElement)
        return false;
    if (m_next < m_events.size() && m_events[m_next].type == EndElement) {
        readNext();
        text = QStringView();
        whitespace = false;
        return true;
    }
    if (m_next + 1 < m_events.size() && m_events[m_next].type == Characters && m_events[m_next].count > 0
        && m_events[m_next + 1].type == EndElement) {
        readNext();
        text = this->text();
        whitespace = isWhitespace();
        readNext(); // at hand: the text stays where it is
        return true;
    }
    return false;
}

GDataXMLReader::Attributes GDataXMLReader::attributes() const
{
    if (m_type != StartElement || !m_event)
        return Attributes(this, 0, 0);
    return Attributes(this, m_event->first, m_event->count);
}

QXmlStreamNamespaceDeclarations GDataXMLReader::namespaceDeclarations() const
{
    QXmlStreamNamespaceDeclarations declarations;
    if (m_type != StartElement || !m_event)
        return declarations;
    for (quint32 i = 0; i < m_event->declarationCount; ++i) {
        const auto &declaration = m_declarations[m_event->declarations + i];
        declarations.append(QXmlStreamNamespaceDeclaration(declaration.first, declaration.second));
    }
    return declarations;
}

bool GDataXMLReader::hasNamespaceDeclarations() const
{
    return m_type == StartElement && m_event && m_event->declarationCount > 0;
}

QStringView GDataXMLReader::text() const
{
    if (!m_event || (m_type != Characters && m_type != Comment))
        return QStringView();
    return textAt(m_event->first, m_event->count);
}

void GDataXMLReader::raiseError(const QString &message)
{
    fail(CustomError, message.isNull() ? QStringLiteral("Invalid document.") : message, lineNumber(), columnNumber());
}

void GDataXMLReader::fail(Error error, const QString &message, qint64 line, qint64 column)
{
    m_error = error;
    m_errorString = message;
    m_errorLine = line;
    m_errorColumn = column;
    m_type = Invalid;
    m_event = nullptr;
}

qint64 GDataXMLReader::lineNumber() const
{
    if (m_error != NoError)
        return m_errorLine;
    return m_event ? m_event->line : 1;
}

qint64 GDataXMLReader::columnNumber() const
{
    if (m_error != NoError)
        return m_errorColumn;
    return m_event ? m_event->column : 1;
}

GDataXMLReader::Attribute GDataXMLReader::Attributes::at(quint32 index) const
{
    const AttributeRecord &record = m_reader->m_attributes[m_first + index];
    return Attribute(&m_reader->m_names[record.name], m_reader->textAt(record.first, record.count));
}

QStringView GDataXMLReader::Attributes::value(QLatin1String qualifiedName) const
{
    for (quint32 i = 0; i < m_count; ++i) {
        const AttributeRecord &record = m_reader->m_attributes[m_first + i];
        if (isText(m_reader->m_names[record.name].qualified, qualifiedName))
            return m_reader->textAt(record.first, record.count);
    }
    return QStringView();
}

QStringView GDataXMLReader::Attributes::value(QStringView namespaceUri, QLatin1String name) const
{
    for (quint32 i = 0; i < m_count; ++i) {
        const AttributeRecord &record = m_reader->m_attributes[m_first + i];
        const Name &attributeName = m_reader->m_names[record.name];
        if (isText(attributeName.local, name) && attributeName.uri == namespaceUri)
            return m_reader->textAt(record.first, record.count);
    }
    return QStringView();
}

bool GDataXMLReader::Attributes::hasAttribute(QLatin1String qualifiedName) const
{
    for (quint32 i = 0; i < m_count; ++i) {
        if (isText(m_reader->m_names[m_reader->m_attributes[m_first + i].name].qualified, qualifiedName))
            return true;
    }
    return false;
}

QXmlStreamAttributes GDataXMLReader::Attributes::toStreamAttributes() const
{
    QXmlStreamAttributes result;
    result.reserve(m_count);
    for (quint32 i = 0; i < m_count; ++i) {
        const Attribute attribute = at(i);
        if (attribute.namespaceUri().isEmpty())
            result.append(QXmlStreamAttribute(attribute.m_name->qualified, attribute.value().toString()));
        else
            result.append(QXmlStreamAttribute(attribute.m_name->uri, attribute.m_name->local, attribute.value().toString()));
    }
    return result;
}
