#include "dataapi/GDataObject.h"

#include "dataapi/GDataDateTime.h"
#include "dataapi/GDataDocConstants.h"
#include "dataapi/GDataXMLNode.h"
#include "dataapi/GDataXMLReader.h"
#include "dataapi/GDataXMLSupport.h"

#include <QXmlStreamWriter>

#include <array>
#include <deque>

namespace {

// The object being read on this thread (objects nest: a feed reads entries)
// and the owner its records are cut around meanwhile.
struct ReadingScope {
    const GDataObject *object;
    QString owner;
    ReadingScope *outer;
    // The owner's key (a view of `owner`).
    QStringView key;
    // How deep the object is: 0 for the outermost.
    size_t depth;
};
thread_local ReadingScope *tReading = nullptr;

} // namespace

// The lists an object is read into on this thread, one set for each depth
// of nesting: they keep their room from one object to the next, so a feed's
// many entries are read without growing a list; each entry then takes lists
// of the sizes it needs, one block each, and squeezes nothing.
struct GDataObject::ReadingLists {
    QList<LinkRecord> links;
    QList<GDataCategory> categories;
    QList<GDataPerson> authors;
    QList<UnknownChild> unknown;

    // The pooled record an item is: equal records are one record, so two
    // lists of the same records hold the same values.
    static const void *recordOf(const LinkRecord &link) { return link.data(); }
    static const void *recordOf(const GDataCategory &category) { return category.d.data(); }
    static const void *recordOf(const GDataPerson &person) { return person.d.data(); }

    // Moves what was read into a list of its size, or shares a list of the
    // same records made lately on this thread (see below).
    template <class List> static void settleShared(List &member, List &room);
    template <class List> static List &recentPlaceOf(const List &list);
    template <class List> static bool sameRecords(const List &a, const List &b);

    static ReadingLists &atDepth(size_t depth)
    {
        // A deque: the sets of the outer objects stay where they are as it grows.
        thread_local std::deque<ReadingLists> sets;
        while (sets.size() <= depth)
            sets.emplace_back();
        return sets[depth];
    }
};

namespace {

// While an object is read, an empty list of it is swapped for the thread's
// list of its depth (a list that holds items already is read into as it is).
template <class List> bool lend(List &member, List &room)
{
    if (!member.isEmpty())
        return false;
    member.swap(room);
    return true;
}

// The most items a thread's list keeps room for: an odd object of more
// (a feed of thousands of unknown elements) does not hold its room for good.
constexpr qsizetype kKeptRoom = 64;

// What was read moves into a list of its exact size; the room goes back empty.
template <class List> void settle(List &member, List &room)
{
    List exact;
    if (!member.isEmpty()) {
        exact.reserve(member.size());
        for (auto &item : member)
            exact.append(std::move(item));
        member.clear();
    }
    if (member.capacity() <= kKeptRoom)
        room.swap(member);
    member.swap(exact);
}

} // namespace

// Many objects of a feed read lists of the very same records: each document
// of a folder has the same links (cut around its own identifier), the same
// author and the same kind. Such a list is shared, not made again: each
// thread remembers the lists it made lately, one in each of a few hundred
// places picked by their records, and a list is shared only when every
// record is the same. Writing to a shared list copies it first.
template <class List> void GDataObject::ReadingLists::settleShared(List &member, List &room)
{
    if (member.isEmpty()) {
        settle(member, room);
        return;
    }
    List &recent = recentPlaceOf(member);
    if (sameRecords(recent, member)) {
        member.clear();
        settle(member, room);
        member = recent;
        return;
    }
    settle(member, room);
    recent = member;
}

template <class List> List &GDataObject::ReadingLists::recentPlaceOf(const List &list)
{
    constexpr size_t kPlaces = 256;
    thread_local std::array<List, kPlaces> recent;
    quint64 hash = quint64(list.size());
    for (const auto &item : list)
        hash = (hash ^ quintptr(recordOf(item))) * 0x9E3779B97F4A7C15ull;
    return recent[(hash >> 32) % kPlaces];
}

template <class List> bool GDataObject::ReadingLists::sameRecords(const List &a, const List &b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (recordOf(a.at(i)) != recordOf(b.at(i)))
            return false;
    }
    return true;
}

void GDataObject::readXML(GDataXMLReader &reader)
{
    ReadingScope scope{this, linkOwner(), tReading, QStringView(), tReading ? tReading->depth + 1 : 0};
    scope.key = GDataLink::ownerKey(scope.owner);
    tReading = &scope;
    m_etag = reader.attributes().value(kGDataNamespaceGData, QLatin1String("etag")).toString();
    ReadingLists &room = ReadingLists::atDepth(scope.depth);
    const bool links = lend(m_links, room.links);
    const bool categories = lend(m_categories, room.categories);
    const bool authors = lend(m_authors, room.authors);
    const bool unknown = lend(m_unknown, room.unknown);
    while (reader.readNextStartElement()) {
        if (readChild(reader))
            continue;
        // Most unknown elements are a name and a text: kept as such at once.
        if (reader.attributes().isEmpty() && !reader.hasNamespaceDeclarations()) {
            const QStringView namespaceURI = reader.namespaceUri();
            const QStringView prefix = reader.prefix();
            const QStringView name = reader.name();
            QStringView text;
            bool whitespace = false;
            if (reader.readSimpleElement(text, whitespace)) {
                appendPlainUnknown(namespaceURI, prefix, name, whitespace ? QStringView() : text);
                continue;
            }
        }
        appendUnknown(GDataXMLNode::readElement(reader));
    }
    tReading = scope.outer;
    const QString owner = linkOwner();
    if (owner != scope.owner)
        rebaseLinks(scope.owner, owner);
    if (links)
        ReadingLists::settleShared(m_links, room.links);
    if (categories)
        ReadingLists::settleShared(m_categories, room.categories);
    if (authors)
        ReadingLists::settleShared(m_authors, room.authors);
    if (unknown)
        settle(m_unknown, room.unknown);
}

QStringView GDataObject::readingLinkKey() const
{
    for (const ReadingScope *scope = tReading; scope; scope = scope->outer) {
        if (scope->object == this)
            return scope->key;
    }
    thread_local QString owner;
    owner = linkOwner();
    return GDataLink::ownerKey(owner);
}

QString GDataObject::linkOwnerFromIdentifier(QStringView) const
{
    return QString();
}

bool GDataObject::readChild(GDataXMLReader &reader)
{
    if (reader.namespaceUri() != kGDataNamespaceAtom)
        return false;
    const QStringView name = reader.name();
    if (GDataXMLReader::isText(name, QLatin1String("link"))) {
        m_links.append(GDataLink::readRecord(reader, readingLinkKey()));
    } else if (GDataXMLReader::isText(name, QLatin1String("category"))) {
        m_categories.append(GDataCategory::readElement(reader));
    } else if (GDataXMLReader::isText(name, QLatin1String("id"))) {
        const QStringView identifier = reader.readElementTextView();
        // The links read from here on are cut around the owner the identifier names.
        if (tReading && tReading->object == this) {
            const QString guess = linkOwnerFromIdentifier(identifier);
            if (!guess.isEmpty() && guess != tReading->owner) {
                rebaseLinks(tReading->owner, guess);
                tReading->owner = guess;
                tReading->key = GDataLink::ownerKey(tReading->owner);
            }
        }
        m_identifier = GDataLink::recordCutAround({QStringView(), QStringView(), identifier, QStringView(), QStringView()}, readingLinkKey());
    } else if (GDataXMLReader::isText(name, QLatin1String("title"))) {
        m_title = reader.readElementText();
    } else if (GDataXMLReader::isText(name, QLatin1String("updated"))) {
        m_updated = GDataDateTime::dateFromRFC3339(reader.readElementTextView());
    } else if (GDataXMLReader::isText(name, QLatin1String("author"))) {
        m_authors.append(GDataPerson::readElement(reader));
    } else {
        return false;
    }
    return true;
}

void GDataObject::rebaseLinks(const QString &from, const QString &to)
{
    m_identifier = GDataLink::rebased(m_identifier, from, to);
    for (auto &link : m_links)
        link = GDataLink::rebased(link, from, to);
}

QList<GDataLink> GDataObject::linksOfSort(bool feedLinks) const
{
    const QString owner = linkOwner();
    QList<GDataLink> result;
    result.reserve(m_links.size());
    for (const auto &link : m_links) {
        if (GDataLink::isFeedLink(link) == feedLinks)
            result.append(GDataLink(link, owner));
    }
    return result;
}

void GDataObject::replaceLinksOfSort(bool feedLinks, const QList<GDataLink> &links)
{
    const QString owner = linkOwner();
    QList<LinkRecord> records;
    records.reserve(m_links.size() + links.size());
    for (const auto &link : std::as_const(m_links)) {
        if (GDataLink::isFeedLink(link) != feedLinks)
            records.append(link);
    }
    for (const auto &link : links)
        records.append(link.recordFor(owner, feedLinks));
    m_links = std::move(records);
}

void GDataObject::setIdentifier(const QString &identifier)
{
    m_identifier = GDataLink::record({QStringView(), QStringView(), identifier, QStringView(), QStringView()}, linkOwner());
}

void GDataObject::writeStartAndCommonChildren(QXmlStreamWriter &writer, const QString &elementName) const
{
    writer.writeStartElement(kGDataNamespaceAtom, elementName);
    if (!m_etag.isEmpty())
        writer.writeAttribute(kGDataNamespaceGData, QStringLiteral("etag"), m_etag);
    const QString owner = linkOwner();
    const QString id = GDataLink::expandedHref(m_identifier, owner);
    if (!id.isEmpty())
        writer.writeTextElement(kGDataNamespaceAtom, QStringLiteral("id"), id);
    if (m_updated.isValid())
        writer.writeTextElement(kGDataNamespaceAtom, QStringLiteral("updated"), GDataDateTime::RFC3339StringForDate(m_updated));
    if (!m_title.isNull())
        writer.writeTextElement(kGDataNamespaceAtom, QStringLiteral("title"), m_title);
    for (const auto &category : m_categories)
        category.write(writer);
    for (const auto &link : m_links) {
        if (!GDataLink::isFeedLink(link))
            GDataLink(link, owner).write(writer);
    }
    for (const auto &author : m_authors)
        author.write(writer, kGDataNamespaceAtom, QStringLiteral("author"));
}

QByteArray GDataObject::XMLData() const
{
    QByteArray data;
    QXmlStreamWriter writer(&data);
    writer.writeStartDocument();
    GDataXMLSupport::writeNamespaces(writer);
    writeXML(writer);
    writer.writeEndDocument();
    return data;
}

void GDataObject::appendUnknown(GDataXMLNode &&node)
{
    const bool plain = node.attributes.isEmpty() && node.namespaceDeclarations.isEmpty() && !node.isText()
        && (node.children.isEmpty()
            || (node.children.size() == 1 && node.children.first().isText() && !node.children.first().text.isEmpty()
                && node.children.first().attributes.isEmpty() && node.children.first().children.isEmpty()
                && node.children.first().namespaceDeclarations.isEmpty()));
    if (!plain) {
        m_unknown.append({{}, {}, std::make_shared<const GDataXMLNode>(std::move(node))});
        return;
    }
    UnknownChild child;
    child.name = GDataStringPool::shared().record(GDataStringPool::kElementNameRecord,
        {node.namespaceURI, node.prefix, node.name, QStringView(), QStringView()});
    if (!node.children.isEmpty()) {
        // A file's name elements repeat its title: keep that text once.
        const QString &text = node.children.first().text;
        child.text = text == m_title ? m_title : text;
    }
    m_unknown.append(std::move(child));
}

void GDataObject::appendPlainUnknown(QStringView namespaceURI, QStringView prefix, QStringView name, QStringView text)
{
    UnknownChild child;
    child.name = GDataStringPool::shared().record(GDataStringPool::kElementNameRecord, {namespaceURI, prefix, name, QStringView(), QStringView()});
    // A file's name elements repeat its title: keep that text once.
    if (!text.isNull())
        child.text = text == m_title ? m_title : text.toString();
    m_unknown.append(std::move(child));
}

GDataXMLNode GDataObject::unknownNode(const UnknownChild &child) const
{
    if (child.node)
        return *child.node;
    GDataXMLNode node;
    node.namespaceURI = child.name->fields[0];
    node.prefix = child.name->fields[1];
    node.name = child.name->fields[2];
    if (!child.text.isNull()) {
        GDataXMLNode text;
        text.text = child.text;
        node.children.append(std::move(text));
    }
    return node;
}

QList<GDataXMLNode> GDataObject::unknownChildren() const
{
    QList<GDataXMLNode> nodes;
    nodes.reserve(m_unknown.size());
    for (const auto &child : m_unknown)
        nodes.append(unknownNode(child));
    return nodes;
}

void GDataObject::writeUnknownChildren(QXmlStreamWriter &writer) const
{
    for (const auto &child : m_unknown) {
        if (child.node)
            child.node->write(writer);
        else
            unknownNode(child).write(writer);
    }
}

void GDataObject::addCategory(const GDataCategory &category)
{
    for (const auto &existing : std::as_const(m_categories)) {
        if (existing.scheme() == category.scheme() && existing.term() == category.term())
            return;
    }
    m_categories.append(category);
}

void GDataObject::removeCategory(const GDataCategory &category)
{
    m_categories.removeIf([&](const GDataCategory &existing) {
        return existing.scheme() == category.scheme() && existing.term() == category.term();
    });
}

bool GDataObject::hasCategoryWithTerm(const QString &term) const
{
    for (const auto &category : m_categories) {
        if (category.term() == term)
            return true;
    }
    return false;
}

QString GDataObject::kindCategoryTerm() const
{
    for (const auto &category : m_categories) {
        if (category.scheme() == kGDataCategoryScheme)
            return category.term();
    }
    return QString();
}

QList<GDataLink> GDataObject::links() const
{
    return linksOfSort(false);
}

void GDataObject::setLinks(const QList<GDataLink> &links)
{
    replaceLinksOfSort(false, links);
}

void GDataObject::addLink(const GDataLink &link)
{
    m_links.append(link.recordFor(linkOwner()));
}

void GDataObject::removeLinksWithRel(const QString &rel)
{
    m_links.removeIf([&](const LinkRecord &link) { return !GDataLink::isFeedLink(link) && link->fields[GDataLink::kRel] == rel; });
}

GDataLink GDataObject::linkWithRel(const QString &rel) const
{
    for (const auto &link : m_links) {
        if (!GDataLink::isFeedLink(link) && link->fields[GDataLink::kRel] == rel)
            return GDataLink(link, linkOwner());
    }
    return GDataLink();
}

QList<GDataLink> GDataObject::linksWithRel(const QString &rel) const
{
    const QString owner = linkOwner();
    QList<GDataLink> result;
    for (const auto &link : m_links) {
        if (!GDataLink::isFeedLink(link) && link->fields[GDataLink::kRel] == rel)
            result.append(GDataLink(link, owner));
    }
    return result;
}

GDataLink GDataObject::selfLink() const
{
    return linkWithRel(kGDataLinkRelSelf);
}
