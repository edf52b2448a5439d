// Which XML reader to parse document-list pages with: QXmlStreamReader against
// expat and libxml2's SAX2 reader on the same bytes. Pages have the shape the
// document service writes (nine namespaces, about 2 KB per entry, every kind,
// unique resource identifiers); 1,000 pages of 100 entries, about 200 MB
// (CORDWYN_BENCH_PAGES changes the count).
//
// Every reader runs over every page in the same loop, one after another, the
// order turning from page to page, after a warm-up pass of each; each pass is
// timed on its own and the times are summed per reader.
//
// Readers:
//   qt_bare      QXmlStreamReader reading through a QBuffer (as a parser fed
//                from a device reads: no UTF-16 copy of the whole page),
//                readNext to the end (the baseline)
//   qt_touch     as qt_bare, also reading each start element's name, namespace
//                and attributes (name, namespace, value) and each text
//   qt_keep      as qt_touch, copying attribute values and texts into QStrings
//                as a parser keeping them does
//   expat_touch  expat (XML_ParserCreateNS), handlers touching the same things
//   expat_keep   as expat_touch, making the same QStrings from UTF-8
//   xml2_touch   libxml2's SAX2 push parser, touching the same things (when
//                libxml2 is found)
// and, in the incremental benchmark, the same passes fed in 16 KB chunks as
// network bytes arrive (addData for QXmlStreamReader, XML_Parse for expat):
//   qt_bare_chunked, qt_touch_chunked, expat_touch_chunked.
// The last benchmark repeats the whole-page one with the heap kept: glibc's
// malloc otherwise gives back the top of the heap after each page, and what a
// reader allocates afresh per page is paid again in page faults on the next
// one. It changes malloc's settings for the rest of the process, so it runs
// last.
//
// Counters per reader: "<reader>_MBps" (10^6 bytes a second), "<reader>_us_page"
// (microseconds per page) and "<reader>_vs_qt" (its speed over the baseline's:
// 2 means twice as fast). The incremental benchmark's baseline is qt_bare too.
#include "BenchFigures.h"

#include <QBuffer>
#include <QByteArray>
#include <QString>
#include <QXmlStreamReader>

#include <benchmark/benchmark.h>
#include <expat.h>
#ifdef CORDWYN_BENCH_LIBXML2
#include <libxml/parser.h>
#endif

#include <array>
#include <chrono>
#include <cstring>
#include <malloc.h>
#include <string>
#include <vector>

namespace {

constexpr int kEntriesPerPage = 100;
constexpr qsizetype kChunkSize = 16 * 1024;
const char kBase[] = "http://127.0.0.1:47811";

int pageCount() { return BenchFigures::environmentNumber("CORDWYN_BENCH_PAGES", 1000); }

// A bijection on 64 bits, so distinct entry numbers give distinct keys.
quint64 mixed(quint64 value)
{
    value = (value ^ (value >> 31)) * 0x7fb5d329728ea185ULL;
    value = (value ^ (value >> 27)) * 0x81dadef4bc2dd44dULL;
    return value ^ (value >> 33);
}

// A resource key like the service's: "0" and twelve base-62 digits.
QByteArray resourceKey(quint64 number)
{
    static const char digits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    QByteArray key(13, '0');
    quint64 value = mixed(number);
    for (int i = 12; i > 0; --i) {
        key[i] = digits[value % 62];
        value /= 62;
    }
    return key;
}

QByteArray hexDigest(quint64 number)
{
    return QByteArray::number(mixed(number), 16).rightJustified(16, '0') + QByteArray::number(mixed(~number), 16).rightJustified(16, '0');
}

struct Kind {
    const char *name;
    const char *contentType;
    const char *exportFolder;
    bool file;
};

// The kinds in about the proportions of a sampled account: documents 38%,
// spreadsheets 20%, PDFs 18%, files 12%, presentations 8%, folders 4%.
const Kind &kindOf(quint64 number)
{
    static const Kind document{"document", "text/html", "documents", false};
    static const Kind spreadsheet{"spreadsheet", "text/html", "spreadsheets", false};
    static const Kind pdf{"pdf", "application/pdf", "file", true};
    static const Kind file{"file", "text/plain", "file", true};
    static const Kind presentation{"presentation", "text/html", "presentations", false};
    static const Kind folder{"folder", "application/atom+xml", nullptr, false};
    const quint64 slot = mixed(number * 7 + 3) % 50;
    if (slot < 19)
        return document;
    if (slot < 29)
        return spreadsheet;
    if (slot < 38)
        return pdf;
    if (slot < 44)
        return file;
    if (slot < 48)
        return presentation;
    return folder;
}

QByteArray timestamp(quint64 seed, int month)
{
    char text[32];
    std::snprintf(text, sizeof text, "2026-%02d-%02dT%02d:%02d:%02d.133Z", month, int(1 + seed % 28), int(seed / 28 % 24), int(seed / 7 % 60),
                  int(seed / 11 % 60));
    return text;
}

void appendEntry(QByteArray &xml, quint64 number)
{
    static const char *words[] = {"summary", "invoice", "harbour", "recipe", "lecture", "report", "schedule", "project", "minutes",
                                  "plan",    "autumn",  "draft",   "proposal", "review", "notes",  "budget", "garden",   "survey",
                                  "quarter", "design",  "river",   "meeting", "list"};
    constexpr quint64 wordCount = sizeof words / sizeof *words;
    const Kind &kind = kindOf(number);
    const quint64 seed = mixed(number + 17);
    const QByteArray key = resourceKey(number);
    const QByteArray escapedId = QByteArray(kind.name) + "%3A" + key;
    const QByteArray full = QByteArray(kBase) + "/feeds/default/private/full/";
    const QByteArray updated = timestamp(seed >> 8, 11);
    const bool isFolder = kind.exportFolder == nullptr;
    QByteArray title = isFolder ? "Folder " + QByteArray::number(seed % 100) + ' ' + words[seed % wordCount]
                                : QByteArray(words[seed % wordCount]) + ' ' + words[(seed >> 5) % wordCount] + ' ' + QByteArray::number(number % 1000);
    if (kind.file)
        title += qstrcmp(kind.name, "pdf") == 0 ? ".pdf" : ".txt";

    xml += "<entry gd:etag=\"&quot;E" + QByteArray::number(seed % 4000, 36) + "&quot;\"><id>" + kBase + "/feeds/id/" + escapedId + "</id>";
    xml += "<published>" + timestamp(seed >> 3, 10) + "</published><updated>" + updated + "</updated><app:edited>" + updated + "</app:edited>";
    if (seed % 2 == 0)
        xml += "<gd:lastViewed>" + updated + "</gd:lastViewed>";
    xml += "<category scheme=\"http://schemas.google.com/g/2005#kind\" term=\"http://schemas.google.com/docs/2007#" + QByteArray(kind.name) +
           "\" label=\"" + kind.name + "\"/>";
    if (seed % 8 < 3) {
        static const char *labels[] = {"viewed", "starred", "hidden"};
        const char *label = labels[(seed >> 3) % 3];
        xml += QByteArray("<category scheme=\"http://schemas.google.com/g/2005/labels\" term=\"http://schemas.google.com/g/2005/labels#") + label +
               "\" label=\"" + label + "\"/>";
    }
    xml += "<title>" + title + "</title>";
    if (isFolder)
        xml += "<content type=\"application/atom+xml\" src=\"" + full + escapedId + "/contents\"/>";
    else
        xml += QByteArray("<content type=\"") + kind.contentType + "\" src=\"" + kBase + "/feeds/download/" + kind.exportFolder + "/Export?id=" + key + "\"/>";
    xml += QByteArray("<link rel=\"alternate\" type=\"text/html\" href=\"") + kBase + "/doc?id=" + key + "\"/>";
    xml += "<link rel=\"self\" type=\"application/atom+xml\" href=\"" + full + escapedId + "\"/>";
    xml += "<link rel=\"edit\" type=\"application/atom+xml\" href=\"" + full + escapedId + "\"/>";
    if (!isFolder) {
        xml += QByteArray("<link rel=\"edit-media\" type=\"") + kind.contentType + "\" href=\"" + kBase + "/feeds/default/media/" + escapedId + "\"/>";
        xml += QByteArray("<link rel=\"http://schemas.google.com/g/2005#resumable-edit-media\" type=\"application/atom+xml\" href=\"") + kBase +
               "/feeds/upload/create-session/default/private/full/" + escapedId + "\"/>";
    }
    if (seed % 3 != 0)
        xml += "<link rel=\"http://schemas.google.com/docs/2007#parent\" type=\"application/atom+xml\" href=\"" + full + "folder%3A" +
               resourceKey(seed % 100 + (quint64(1) << 40)) + "\" title=\"Folder " + QByteArray::number(seed % 100) + ' ' +
               words[(seed >> 9) % wordCount] + "\"/>";
    if (qstrcmp(kind.name, "spreadsheet") == 0)
        xml += QByteArray("<link rel=\"http://schemas.google.com/spreadsheets/2006#worksheetsfeed\" type=\"application/atom+xml\" href=\"") + kBase +
               "/feeds/worksheets/" + key + "/private/full\"/>";
    xml += "<author><name>demo</name><email>demo@cordwyn.test</email></author><gd:resourceId>" + QByteArray(kind.name) + ':' + key +
           "</gd:resourceId><gd:lastModifiedBy><name>demo</name><email>demo@cordwyn.test</email></gd:lastModifiedBy><gd:quotaBytesUsed>" +
           QByteArray::number(kind.file ? seed % 1000 : 0) + "</gd:quotaBytesUsed><docs:writersCanInvite value=\"true\"/>";
    if (kind.file)
        xml += "<docs:filename>" + title + "</docs:filename><docs:suggestedFilename>" + title + "</docs:suggestedFilename><docs:md5Checksum>" +
               hexDigest(number) + "</docs:md5Checksum>";
    xml += "<gd:feedLink rel=\"http://schemas.google.com/acl/2007#accessControlList\" href=\"" + full + escapedId +
           "/acl\"/><gd:feedLink rel=\"http://schemas.google.com/docs/2007/revisions\" href=\"" + full + escapedId + "/revisions\"/></entry>\n";
}

QByteArray pageXML(int page, int pages)
{
    const QByteArray feed = QByteArray(kBase) + "/feeds/default/private/full";
    const QByteArray query = "?showfolders=true&amp;showhidden=true&amp;max-results=100";
    QByteArray xml;
    xml.reserve(220 * 1024);
    xml += "<?xml version='1.0' encoding='UTF-8'?>\n<feed xmlns=\"http://www.w3.org/2005/Atom\" xmlns:app=\"http://www.w3.org/2007/app\" "
           "xmlns:gd=\"http://schemas.google.com/g/2005\" xmlns:docs=\"http://schemas.google.com/docs/2007\" "
           "xmlns:batch=\"http://schemas.google.com/gdata/batch\" xmlns:gAcl=\"http://schemas.google.com/acl/2007\" "
           "xmlns:openSearch=\"http://a9.com/-/spec/opensearch/1.1/\" xmlns:gs=\"http://schemas.google.com/spreadsheets/2006\" "
           "xmlns:gContact=\"http://schemas.google.com/contact/2008\" gd:etag=\"W/&quot;Fmxmhd59e&quot;\">";
    xml += "<id>" + feed + "</id><updated>2026-12-13T23:34:09.890Z</updated><title>Available Documents - demo@cordwyn.test</title>";
    xml += "<link rel=\"http://schemas.google.com/g/2005#feed\" type=\"application/atom+xml\" href=\"" + feed + "\"/>";
    xml += "<link rel=\"http://schemas.google.com/g/2005#post\" type=\"application/atom+xml\" href=\"" + feed + "\"/>";
    xml += "<link rel=\"http://schemas.google.com/g/2005#batch\" type=\"application/atom+xml\" href=\"" + feed + "/batch\"/>";
    xml += QByteArray("<link rel=\"http://schemas.google.com/g/2005#resumable-create-media\" type=\"application/atom+xml\" href=\"") + kBase +
           "/feeds/upload/create-session/default/private/full\"/>";
    xml += "<link rel=\"self\" type=\"application/atom+xml\" href=\"" + feed + query + "\"/>";
    if (page + 1 < pages)
        xml += "<link rel=\"next\" type=\"application/atom+xml\" href=\"" + feed + query + "&amp;start-key=" +
               resourceKey(quint64(page) + (quint64(1) << 50)).toBase64() + "\"/>";
    xml += "<author><name>demo</name><email>demo@cordwyn.test</email></author><openSearch:totalResults>" +
           QByteArray::number(pages * kEntriesPerPage) + "</openSearch:totalResults><openSearch:startIndex>" +
           QByteArray::number(page * kEntriesPerPage + 1) + "</openSearch:startIndex><openSearch:itemsPerPage>100</openSearch:itemsPerPage>\n";
    for (int i = 0; i < kEntriesPerPage; ++i)
        appendEntry(xml, quint64(page) * kEntriesPerPage + quint64(i));
    return xml + "</feed>\n";
}

const std::vector<QByteArray> &pages()
{
    static const std::vector<QByteArray> all = [] {
        std::vector<QByteArray> out;
        const int count = pageCount();
        out.reserve(size_t(count));
        for (int page = 0; page < count; ++page)
            out.push_back(pageXML(page, count));
        return out;
    }();
    return all;
}

qint64 totalBytes()
{
    qint64 total = 0;
    for (const QByteArray &page : pages())
        total += page.size();
    return total;
}

// What a pass saw, so the readers can be checked against each other and the
// compiler cannot drop the work. Text is counted in characters (the pages
// are ASCII, so UTF-8 bytes and UTF-16 units agree).
struct Tally {
    qint64 elements = 0;
    qint64 attributes = 0;
    qint64 characters = 0; // names, namespaces, attribute values and texts
    bool failed = false;

    bool operator==(const Tally &other) const
    {
        return elements == other.elements && attributes == other.attributes && characters == other.characters && failed == other.failed;
    }
};

// ---- QXmlStreamReader

enum class Use { Bare, Touch, Keep };

template <Use use>
void readToken(QXmlStreamReader &reader, QXmlStreamReader::TokenType token, Tally &tally, QString &kept)
{
    if constexpr (use == Use::Bare) {
        if (token == QXmlStreamReader::StartElement)
            ++tally.elements;
    } else if (token == QXmlStreamReader::StartElement) {
        ++tally.elements;
        tally.characters += reader.name().size() + reader.namespaceUri().size();
        const QXmlStreamAttributes attributes = reader.attributes();
        for (const QXmlStreamAttribute &attribute : attributes) {
            ++tally.attributes;
            tally.characters += attribute.name().size() + attribute.namespaceUri().size();
            if constexpr (use == Use::Keep) {
                kept = attribute.value().toString();
                tally.characters += kept.size();
            } else {
                tally.characters += attribute.value().size();
            }
        }
    } else if (token == QXmlStreamReader::Characters) {
        if constexpr (use == Use::Keep) {
            kept = reader.text().toString();
            tally.characters += kept.size();
        } else {
            tally.characters += reader.text().size();
        }
    }
}

template <Use use>
Tally qtPass(const QByteArray &xml)
{
    Tally tally;
    QString kept;
    QByteArray bytes = xml; // shared, not copied
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QXmlStreamReader reader(&buffer);
    while (!reader.atEnd())
        readToken<use>(reader, reader.readNext(), tally, kept);
    tally.failed = reader.hasError();
    return tally;
}

// Fed in chunks as they would arrive: read until the reader runs short, then add the next chunk.
template <Use use>
Tally qtChunkedPass(const QByteArray &xml)
{
    Tally tally;
    QString kept;
    QXmlStreamReader reader;
    for (qsizetype offset = 0; offset < xml.size(); offset += kChunkSize) {
        reader.addData(xml.mid(offset, kChunkSize));
        while (!reader.atEnd())
            readToken<use>(reader, reader.readNext(), tally, kept);
        if (reader.error() != QXmlStreamReader::PrematureEndOfDocumentError)
            break;
    }
    tally.failed = reader.hasError();
    return tally;
}

// ---- expat

template <Use use>
struct ExpatState {
    Tally tally;
    QString kept;
};

template <Use use>
void XMLCALL expatStart(void *data, const XML_Char *name, const XML_Char **attributes)
{
    auto *state = static_cast<ExpatState<use> *>(data);
    ++state->tally.elements;
    // Names arrive as "namespace\x1flocal" (no separator without a namespace).
    state->tally.characters += qsizetype(std::strlen(name)) - (std::strchr(name, '\x1f') ? 1 : 0);
    for (const XML_Char **attribute = attributes; *attribute; attribute += 2) {
        ++state->tally.attributes;
        state->tally.characters += qsizetype(std::strlen(attribute[0])) - (std::strchr(attribute[0], '\x1f') ? 1 : 0);
        if constexpr (use == Use::Keep) {
            state->kept = QString::fromUtf8(attribute[1]);
            state->tally.characters += state->kept.size();
        } else {
            state->tally.characters += qsizetype(std::strlen(attribute[1]));
        }
    }
}

void XMLCALL expatEnd(void *, const XML_Char *) {}

template <Use use>
void XMLCALL expatText(void *data, const XML_Char *text, int length)
{
    auto *state = static_cast<ExpatState<use> *>(data);
    if constexpr (use == Use::Keep) {
        state->kept = QString::fromUtf8(text, length);
        state->tally.characters += state->kept.size();
    } else {
        state->tally.characters += length;
    }
}

template <Use use>
Tally expatPass(const QByteArray &xml, qsizetype chunk = 0)
{
    ExpatState<use> state;
    XML_Parser parser = XML_ParserCreateNS(nullptr, '\x1f');
    XML_SetUserData(parser, &state);
    XML_SetElementHandler(parser, expatStart<use>, expatEnd);
    XML_SetCharacterDataHandler(parser, expatText<use>);
    if (chunk <= 0)
        chunk = xml.size();
    for (qsizetype offset = 0; offset < xml.size() && !state.tally.failed; offset += chunk) {
        const qsizetype length = std::min(chunk, xml.size() - offset);
        const bool last = offset + length >= xml.size();
        state.tally.failed = XML_Parse(parser, xml.constData() + offset, int(length), last) != XML_STATUS_OK;
    }
    XML_ParserFree(parser);
    return state.tally;
}

#ifdef CORDWYN_BENCH_LIBXML2
// ---- libxml2 (SAX2)

void xml2Start(void *data, const xmlChar *localName, const xmlChar *, const xmlChar *uri, int, const xmlChar **, int attributeCount, int,
               const xmlChar **attributes)
{
    auto *tally = static_cast<Tally *>(data);
    ++tally->elements;
    tally->characters += qsizetype(std::strlen(reinterpret_cast<const char *>(localName)));
    if (uri)
        tally->characters += qsizetype(std::strlen(reinterpret_cast<const char *>(uri)));
    // Five pointers an attribute: local name, prefix, namespace, value start, value end.
    for (int i = 0; i < attributeCount; ++i) {
        const xmlChar **attribute = attributes + 5 * i;
        ++tally->attributes;
        tally->characters += qsizetype(std::strlen(reinterpret_cast<const char *>(attribute[0])));
        if (attribute[2])
            tally->characters += qsizetype(std::strlen(reinterpret_cast<const char *>(attribute[2])));
        tally->characters += attribute[4] - attribute[3];
    }
}

void xml2End(void *, const xmlChar *, const xmlChar *, const xmlChar *) {}

void xml2Text(void *data, const xmlChar *, int length) { static_cast<Tally *>(data)->characters += length; }

void xml2Error(void *data, const char *, ...) { static_cast<Tally *>(data)->failed = true; }

Tally xml2Pass(const QByteArray &xml)
{
    xmlSAXHandler handler;
    std::memset(&handler, 0, sizeof handler);
    handler.initialized = XML_SAX2_MAGIC;
    handler.startElementNs = xml2Start;
    handler.endElementNs = xml2End;
    handler.characters = xml2Text;
    handler.ignorableWhitespace = xml2Text;
    handler.error = xml2Error;
    Tally tally;
    xmlParserCtxtPtr context = xmlCreatePushParserCtxt(&handler, &tally, nullptr, 0, nullptr);
    // Without NOENT an "&amp;" in an attribute comes back as "&#38;"; no network either way.
    xmlCtxtUseOptions(context, XML_PARSE_NONET | XML_PARSE_NOENT);
    if (xmlParseChunk(context, xml.constData(), int(xml.size()), 1) != 0 || !context->wellFormed)
        tally.failed = true;
    xmlFreeParserCtxt(context);
    return tally;
}
#endif

// ---- the loop

struct Reader {
    const char *name;
    Tally (*pass)(const QByteArray &);
};

// Runs every reader over every page, in an order that turns from page to page,
// and reports each reader's rate against the first (the baseline).
template <size_t count>
void compareReaders(benchmark::State &state, const std::array<Reader, count> &readers)
{
    using Clock = std::chrono::steady_clock;
    const std::vector<QByteArray> &all = pages();
    // Warm-up: each reader over the first pages, outside the timing.
    for (size_t r = 0; r < count; ++r)
        for (size_t p = 0; p < std::min<size_t>(all.size(), 20); ++p)
            benchmark::DoNotOptimize(readers[r].pass(all[p]));
    std::array<double, count> seconds{};
    std::array<Tally, count> seen{};
    for (auto _ : state) {
        for (size_t p = 0; p < all.size(); ++p) {
            for (size_t step = 0; step < count; ++step) {
                const size_t r = (p + step) % count;
                const Clock::time_point start = Clock::now();
                const Tally tally = readers[r].pass(all[p]);
                seconds[r] += std::chrono::duration<double>(Clock::now() - start).count();
                seen[r].elements += tally.elements;
                seen[r].attributes += tally.attributes;
                seen[r].characters += tally.characters;
                seen[r].failed = seen[r].failed || tally.failed;
            }
        }
    }
    // Every reader must have read the pages whole and seen the same elements;
    // the touching ones the same attributes and characters as well.
    const Tally *touching = nullptr;
    for (size_t r = 0; r < count; ++r) {
        if (seen[r].failed || seen[r].elements != seen[0].elements) {
            state.SkipWithError((std::string(readers[r].name) + " did not read the pages as the others did").c_str());
            return;
        }
        if (seen[r].attributes == 0)
            continue;
        if (touching && !(seen[r] == *touching)) {
            state.SkipWithError((std::string(readers[r].name) + " saw other attributes or text than the others").c_str());
            return;
        }
        touching = &seen[r];
    }
    const double bytes = double(totalBytes()) * double(state.iterations());
    const double passes = double(all.size()) * double(state.iterations());
    for (size_t r = 0; r < count; ++r) {
        const std::string name = readers[r].name;
        state.counters[name + "_MBps"] = bytes / seconds[r] / 1e6;
        state.counters[name + "_us_page"] = seconds[r] / passes * 1e6;
        state.counters[name + "_vs_qt"] = seconds[0] / seconds[r];
    }
    state.counters["MB"] = double(totalBytes()) / 1e6;
    state.counters["pages"] = double(all.size());
    state.SetBytesProcessed(qint64(bytes) * qint64(count));
}

void BM_Readers_WholePages(benchmark::State &state)
{
#ifdef CORDWYN_BENCH_LIBXML2
    constexpr size_t count = 6;
#else
    constexpr size_t count = 5;
#endif
    static const std::array<Reader, count> readers{{
        {"qt_bare", qtPass<Use::Bare>},
        {"qt_touch", qtPass<Use::Touch>},
        {"qt_keep", qtPass<Use::Keep>},
        {"expat_touch", [](const QByteArray &xml) { return expatPass<Use::Touch>(xml); }},
        {"expat_keep", [](const QByteArray &xml) { return expatPass<Use::Keep>(xml); }},
#ifdef CORDWYN_BENCH_LIBXML2
        {"xml2_touch", xml2Pass},
#endif
    }};
    compareReaders(state, readers);
}

void BM_Readers_WholePages_HeapKept(benchmark::State &state)
{
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    BM_Readers_WholePages(state);
}

void BM_Readers_Chunked16K(benchmark::State &state)
{
    static const std::array<Reader, 5> readers{{
        {"qt_bare", qtPass<Use::Bare>},
        {"qt_bare_chunked", qtChunkedPass<Use::Bare>},
        {"qt_touch", qtPass<Use::Touch>},
        {"qt_touch_chunked", qtChunkedPass<Use::Touch>},
        {"expat_touch_chunked", [](const QByteArray &xml) { return expatPass<Use::Touch>(xml, kChunkSize); }},
    }};
    compareReaders(state, readers);
}

} // namespace

BENCHMARK(BM_Readers_WholePages)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Readers_Chunked16K)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Readers_WholePages_HeapKept)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char **argv)
{
#ifdef CORDWYN_BENCH_LIBXML2
    xmlInitParser();
#endif
    pages();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
#ifdef CORDWYN_BENCH_LIBXML2
    xmlCleanupParser();
#endif
    return 0;
}
