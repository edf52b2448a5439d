#pragma once

// The bare readers every parsing benchmark measures itself against: each
// reads the same bytes to the end, counting start elements and doing nothing
// else, so that the fastest of them is the honest floor for any parser of
// those bytes.
//
//   qt_buffer  QXmlStreamReader reading through a QBuffer, as a parser fed
//              from a device reads (no UTF-16 copy of the whole document)
//   expat      expat with namespace processing (XML_ParserCreateNS)
//   xml2_sax2  libxml2's SAX2 push parser, one chunk, no network, entities
//              replaced
//
// A pass returns the number of start elements it saw, or -1 when the reader
// found the bytes malformed, so a benchmark can check that all agree.

#include <QBuffer>
#include <QByteArray>
#include <QString>
#include <QXmlStreamReader>

#include <expat.h>
#include <libxml/parser.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace BareXMLReaders {

inline qint64 qtThroughBuffer(const QByteArray &xml)
{
    QByteArray bytes = xml; // shared, not copied
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QXmlStreamReader reader(&buffer);
    qint64 elements = 0;
    while (!reader.atEnd()) {
        if (reader.readNext() == QXmlStreamReader::StartElement)
            ++elements;
    }
    return reader.hasError() ? -1 : elements;
}

namespace detail {
inline void XMLCALL expatStart(void *data, const XML_Char *, const XML_Char **) { ++*static_cast<qint64 *>(data); }
inline void XMLCALL expatEnd(void *, const XML_Char *) {}
inline void XMLCALL expatText(void *, const XML_Char *, int) {}

struct Xml2Count {
    qint64 elements = 0;
    bool failed = false;
};
inline void xml2Start(void *data, const xmlChar *, const xmlChar *, const xmlChar *, int, const xmlChar **, int, int, const xmlChar **)
{
    ++static_cast<Xml2Count *>(data)->elements;
}
inline void xml2End(void *, const xmlChar *, const xmlChar *, const xmlChar *) {}
inline void xml2Text(void *, const xmlChar *, int) {}
inline void xml2Error(void *data, const char *, ...) { static_cast<Xml2Count *>(data)->failed = true; }
} // namespace detail

inline qint64 expat(const QByteArray &xml)
{
    qint64 elements = 0;
    XML_Parser parser = XML_ParserCreateNS(nullptr, '\x1f');
    XML_SetUserData(parser, &elements);
    XML_SetElementHandler(parser, detail::expatStart, detail::expatEnd);
    XML_SetCharacterDataHandler(parser, detail::expatText);
    const bool ok = XML_Parse(parser, xml.constData(), int(xml.size()), 1) == XML_STATUS_OK;
    XML_ParserFree(parser);
    return ok ? elements : -1;
}

inline qint64 xml2Sax2(const QByteArray &xml)
{
    xmlSAXHandler handler;
    std::memset(&handler, 0, sizeof handler);
    handler.initialized = XML_SAX2_MAGIC;
    handler.startElementNs = detail::xml2Start;
    handler.endElementNs = detail::xml2End;
    handler.characters = detail::xml2Text;
    handler.ignorableWhitespace = detail::xml2Text;
    handler.error = detail::xml2Error;
    detail::Xml2Count count;
    xmlParserCtxtPtr context = xmlCreatePushParserCtxt(&handler, &count, nullptr, 0, nullptr);
    xmlCtxtUseOptions(context, XML_PARSE_NONET | XML_PARSE_NOENT);
    if (xmlParseChunk(context, xml.constData(), int(xml.size()), 1) != 0 || !context->wellFormed)
        count.failed = true;
    xmlFreeParserCtxt(context);
    return count.failed ? -1 : count.elements;
}

struct Reader {
    const char *name;
    qint64 (*pass)(const QByteArray &);
};

inline const std::array<Reader, 3> &all()
{
    static const std::array<Reader, 3> readers{{{"qt_buffer", qtThroughBuffer}, {"expat", expat}, {"xml2_sax2", xml2Sax2}}};
    return readers;
}

// Seconds each bare reader takes over all of `documents`, in the order of
// all(); the readers take turns document by document, the first one turning
// each time, so no reader always runs on a warmer cache. `elements` (when
// given) receives what each counted, -1 once any document failed.
inline std::array<double, 3> timeEach(const std::vector<QByteArray> &documents, std::array<qint64, 3> *elements = nullptr)
{
    std::array<double, 3> seconds{};
    std::array<qint64, 3> counted{};
    for (size_t d = 0; d < documents.size(); ++d) {
        for (size_t turn = 0; turn < 3; ++turn) {
            const size_t r = (d + turn) % 3;
            const auto start = std::chrono::steady_clock::now();
            const qint64 n = all()[r].pass(documents[d]);
            seconds[r] += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            counted[r] = (n < 0 || counted[r] < 0) ? -1 : counted[r] + n;
        }
    }
    if (elements)
        *elements = counted;
    return seconds;
}

// The index in all() of the smallest of `seconds`.
inline size_t fastest(const std::array<double, 3> &seconds)
{
    return size_t(std::min_element(seconds.begin(), seconds.end()) - seconds.begin());
}

// The median of `samples` (the mean of the two middle ones for an even count); 0 when empty.
inline double median(std::vector<double> samples)
{
    if (samples.empty())
        return 0;
    std::sort(samples.begin(), samples.end());
    const size_t middle = samples.size() / 2;
    return samples.size() % 2 ? samples[middle] : (samples[middle - 1] + samples[middle]) / 2;
}

// A benchmark's label: how often each reader was the fastest, then each
// reader's median seconds over the repetitions.
inline std::string fastestLabel(const std::map<std::string, int> &fastestNames, const std::array<std::vector<double>, 3> &eachReader)
{
    std::string label = "fastest reader:";
    for (const auto &[name, times] : fastestNames)
        label += " " + name + " x" + std::to_string(times);
    for (size_t r = 0; r < 3; ++r)
        label += std::string(", ") + all()[r].name + " " + std::to_string(median(eachReader[r])).substr(0, 5) + " s";
    return label;
}

} // namespace BareXMLReaders
