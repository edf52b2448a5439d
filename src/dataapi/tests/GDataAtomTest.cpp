/*
 * Checks how Atom feeds and entries are read from XML, which class each entry becomes, and what is
 * written back. Most tests build a document from kFeedHead and entryXML or from a literal, read
 * it, compare single fields, then write it, read that again and compare the two outputs byte by
 * byte. The byte comparison finds differences between two writes, while the field checks find what
 * the first read missed. Other tests feed in broken documents, odd counts and flags, and dates at
 * the edges of the calendar, where the expected result is a refusal or a fixed fallback value.
 */
#include "dataapi/GDataDateTime.h"
#include "dataapi/GDataDefines.h"
#include "dataapi/GDataDocConstants.h"
#include "dataapi/GDataEntryACL.h"
#include "dataapi/GDataEntryContactBase.h"
#include "dataapi/GDataEntryDocListMetadata.h"
#include "dataapi/GDataEntryFileDoc.h"
#include "dataapi/GDataEntryFolderDoc.h"
#include "dataapi/GDataEntryPDFDoc.h"
#include "dataapi/GDataEntryPresentationDoc.h"
#include "dataapi/GDataEntrySpreadsheetDoc.h"
#include "dataapi/GDataEntryStandardDoc.h"
#include "dataapi/GDataFeedContact.h"
#include "dataapi/GDataFeedDocRevision.h"
#include "dataapi/GDataFeedWorksheet.h"
#include "dataapi/GDataFeedDocList.h"

#include "QtPrinters.h"

#include <gtest/gtest.h>

namespace {

// The feed element is left open: callers append entries and the closing feed tag. It also declares
// the gd, docs, app and x prefixes that entryXML uses without declaring them, so an entry from
// there is well formed only behind this head.
const char *kFeedHead =
    R"(<?xml version="1.0" encoding="UTF-8"?>
<feed xmlns="http://www.w3.org/2005/Atom" xmlns:app="http://www.w3.org/2007/app" xmlns:gd="http://schemas.google.com/g/2005"
      xmlns:docs="http://schemas.google.com/docs/2007" xmlns:openSearch="http://a9.com/-/spec/opensearch/1.1/"
      xmlns:x="urn:example:extra" gd:etag="W/&quot;F1&quot;">
  <id>http://127.0.0.1:1/feeds/default/private/full</id>
  <title>Available Documents - alice@cordwyn.test</title>
  <link rel="http://schemas.google.com/g/2005#post" type="application/atom+xml" href="http://127.0.0.1:1/feeds/default/private/full"/>
  <link rel="http://schemas.google.com/g/2005#batch" type="application/atom+xml" href="http://127.0.0.1:1/feeds/default/private/full/batch"/>
  <link rel="next" type="application/atom+xml" href="http://127.0.0.1:1/feeds/default/private/full?start-key=abc&amp;max-results=2"/>
  <author><name>alice</name><email>alice@cordwyn.test</email></author>
  <openSearch:totalResults>7</openSearch:totalResults>
)";

// Builds one entry with most fields filled, so that a single text serves the tests for every kind.
// `extra` is put in as raw XML before the closing tag and must be well formed itself, unless a
// test wants a broken document.
QByteArray entryXML(const QString &kind, const QString &key, const QString &extra = QString())
{
    QString text = QStringLiteral(R"(
  <entry gd:etag="&quot;E-{key}&quot;">
    <id>http://127.0.0.1:1/feeds/id/{kind}%3A{key}</id>
    <published>2026-12-01T10:00:00.000Z</published>
    <updated>2026-12-02T11:30:15.250Z</updated>
    <app:edited>2026-12-02T11:30:15.250Z</app:edited>
    <gd:lastViewed>2026-12-03T08:00:00.000+02:00</gd:lastViewed>
    <category scheme="http://schemas.google.com/g/2005#kind" term="http://schemas.google.com/docs/2007#{kind}" label="{kind}"/>
    <category scheme="http://schemas.google.com/g/2005/labels" term="http://schemas.google.com/g/2005/labels#starred" label="starred"/>
    <title>Title &amp; {key}</title>
    <content type="text/html" src="http://127.0.0.1:1/feeds/download/documents/Export?id={key}"/>
    <link rel="self" type="application/atom+xml" href="http://127.0.0.1:1/feeds/default/private/full/{kind}%3A{key}"/>
    <link rel="edit" type="application/atom+xml" href="http://127.0.0.1:1/feeds/default/private/full/{kind}%3A{key}"/>
    <link rel="http://schemas.google.com/docs/2007#parent" type="application/atom+xml" href="http://127.0.0.1:1/feeds/default/private/full/folder%3Ap1" title="P1"/>
    <link rel="http://schemas.google.com/docs/2007#parent" type="application/atom+xml" href="http://127.0.0.1:1/feeds/default/private/full/folder%3Ap2" title="P2"/>
    <author><name>alice</name><email>alice@cordwyn.test</email></author>
    <gd:resourceId>{kind}:{key}</gd:resourceId>
    <gd:lastModifiedBy><name>bob</name><email>bob@cordwyn.test</email></gd:lastModifiedBy>
    <gd:quotaBytesUsed>1234</gd:quotaBytesUsed>
    <docs:writersCanInvite value="true"/>
    <docs:md5Checksum>abc123</docs:md5Checksum>
    <x:note kept="yes">Some <x:b>mixed</x:b> text</x:note>
    <gd:feedLink rel="http://schemas.google.com/acl/2007#accessControlList" href="http://127.0.0.1:1/feeds/default/private/full/{kind}%3A{key}/acl"/>
    {extra}
  </entry>)");
    // The braced placeholders leave the %3A in the URLs alone, whereas QString::arg() would take
    // its %3 for a place marker. `extra` goes in last, so nothing inside it is replaced.
    return text.replace(QStringLiteral("{kind}"), kind).replace(QStringLiteral("{key}"), key).replace(QStringLiteral("{extra}"), extra).toUtf8();
}

// Gives null when reading fails, which hides the half-read feed. A test that must look at the feed
// after a failure has to call readXMLData itself, as the malformed feed test does.
std::shared_ptr<GDataFeedDocList> parseFeed(const QByteArray &data, QCError *error)
{
    auto feed = GDataFeedDocList::feed();
    if (!feed->readXMLData(data, error))
        return nullptr;
    return feed;
}

} // namespace

// Each kind is read in a feed of its own, so the class found can depend only on that entry's data
// and not on an entry before it.
TEST(GDataAtom, FeedEntriesBecomeTheClassOfTheirKind)
{
    struct Case {
        const char *kind;
        // Each row has its own lambda because the class to cast to must be known at compile time.
        // dynamic_cast also accepts subclasses, so this shows that the entry is at least the
        // expected class; the exact type is compared in the round trip test.
        bool (*isClass)(const GDataEntryPtr &);
    };
    const Case cases[] = {
        {"document", [](const GDataEntryPtr &e) { return dynamic_cast<GDataEntryStandardDoc *>(e.get()) != nullptr; }},
        {"spreadsheet", [](const GDataEntryPtr &e) { return dynamic_cast<GDataEntrySpreadsheetDoc *>(e.get()) != nullptr; }},
        {"presentation", [](const GDataEntryPtr &e) { return dynamic_cast<GDataEntryPresentationDoc *>(e.get()) != nullptr; }},
        {"folder", [](const GDataEntryPtr &e) { return dynamic_cast<GDataEntryFolderDoc *>(e.get()) != nullptr; }},
        {"pdf", [](const GDataEntryPtr &e) { return dynamic_cast<GDataEntryPDFDoc *>(e.get()) != nullptr; }},
        {"file", [](const GDataEntryPtr &e) { return dynamic_cast<GDataEntryFileDoc *>(e.get()) != nullptr; }},
        // A kind this client does not know is read as a file.
        {"drawing", [](const GDataEntryPtr &e) { return dynamic_cast<GDataEntryFileDoc *>(e.get()) != nullptr; }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.kind);
        QCError error;
        // kFeedHead is a plain pointer, so the QByteArray from entryXML has to come directly after
        // it for + to join bytes.
        auto feed = parseFeed(kFeedHead + entryXML(QString::fromLatin1(c.kind), QStringLiteral("k1")) + "</feed>", &error);
        ASSERT_TRUE(feed) << error.localizedDescription().toStdString();
        // The ASSERT guards first() in the next line, which must not be called on an empty list.
        // It ends the whole test and not just this round of the loop, so later kinds are then not
        // tried.
        ASSERT_EQ(feed->entries().size(), 1);
        EXPECT_TRUE(c.isClass(feed->entries().first()));
    }
}

TEST(GDataAtom, EntryFieldsAndFeedLinksAreRead)
{
    QCError error;
    auto feed = parseFeed(kFeedHead + entryXML("document", "k1") + "</feed>", &error);
    ASSERT_TRUE(feed);
    // The source has &amp;amp; between the two parameters; the link must hold the plain character,
    // or the next page would be asked for with a wrong parameter name.
    EXPECT_EQ(feed->nextLink().href(), "http://127.0.0.1:1/feeds/default/private/full?start-key=abc&max-results=2");
    EXPECT_EQ(feed->batchLink().href(), "http://127.0.0.1:1/feeds/default/private/full/batch");
    EXPECT_EQ(feed->authors().value(0).email(), "alice@cordwyn.test");
    EXPECT_EQ(feed->totalResults(), 7);
    EXPECT_EQ(feed->ETag(), "W/\"F1\"");

    auto entry = std::dynamic_pointer_cast<GDataEntryDocBase>(feed->entries().first());
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->resourceID(), "document:k1");
    EXPECT_EQ(entry->title(), "Title & k1");
    EXPECT_EQ(entry->ETag(), "\"E-k1\"");
    // The fraction .250 must arrive as 250 milliseconds.
    EXPECT_EQ(entry->updatedDate(), QDateTime(QDate(2026, 12, 2), QTime(11, 30, 15, 250), Qt::UTC));
    // The source says 08:00 with offset +02:00, which is 06:00 in UTC.
    EXPECT_EQ(entry->lastViewed(), QDateTime(QDate(2026, 12, 3), QTime(6, 0), Qt::UTC));
    EXPECT_EQ(entry->lastModifiedBy().email(), "bob@cordwyn.test");
    EXPECT_EQ(entry->quotaBytesUsed(), 1234);
    EXPECT_TRUE(entry->writersCanInvite());
    // No element of its own says this: the entry is starred because it has a category in the
    // labels scheme with the label "starred". The hidden label and the deleted element are absent,
    // so the next two checks are false.
    EXPECT_TRUE(entry->isStarred());
    EXPECT_FALSE(entry->isHidden());
    EXPECT_FALSE(entry->isDeleted());
    EXPECT_EQ(entry->parentLinks().size(), 2);
    // value(1) is the second parent link in the source, so the order of links with the same rel is
    // kept as well as their number.
    EXPECT_EQ(entry->parentLinks().value(1).title(), "P2");
    EXPECT_EQ(entry->ACLFeedLink().href(), "http://127.0.0.1:1/feeds/default/private/full/document%3Ak1/acl");
    EXPECT_EQ(entry->contentSourceURLString(), "http://127.0.0.1:1/feeds/download/documents/Export?id=k1");
    EXPECT_TRUE(entry->editLink().URL().isValid());
    EXPECT_TRUE(entry->canEdit());
    // The entry has no link for editing its media, and asking for one gives a link with an empty
    // href and not the ordinary edit link.
    EXPECT_TRUE(entry->editMediaLink().href().isEmpty());
    // Whether an entry can be edited follows from its edit link at the time of the call: the same
    // entry answers true above and false once the link is gone.
    entry->removeLinksWithRel(QStringLiteral("edit"));
    EXPECT_FALSE(entry->canEdit());
}

// Reads an entry inside a feed, writes it alone and reads that text back. The extra deleted
// element is there because it is empty: its mere presence is the value, which a writer could
// easily drop.
TEST(GDataAtom, EveryEntryKindRoundTripsThroughXML)
{
    for (const char *kind : {"document", "spreadsheet", "presentation", "folder", "pdf", "file", "drawing"}) {
        SCOPED_TRACE(kind);
        QCError error;
        auto feed = parseFeed(kFeedHead + entryXML(QString::fromLatin1(kind), QStringLiteral("k2"), QStringLiteral("<gd:deleted/>")) + "</feed>", &error);
        ASSERT_TRUE(feed);
        const GDataEntryPtr original = feed->entries().first();

        const QByteArray packed = original->XMLData();
        // The packed entry is read without a feed around it, so it must declare for itself the
        // namespaces that kFeedHead declared in the source.
        auto restored = GDataEntryDocBase::entryWithXMLData(packed, &error);
        ASSERT_TRUE(restored) << error.localizedDescription().toStdString();
        // typeid on the dereferenced pointers compares the exact classes, where a dynamic_cast
        // would let a subclass pass. The ASSERT above has to come first, since neither pointer may
        // be null here.
        EXPECT_EQ(typeid(*restored), typeid(*original));
        // Writing the restored entry gives the same bytes: nothing was lost or added.
        EXPECT_EQ(restored->XMLData(), packed);
        EXPECT_TRUE(restored->isDeleted());
        ASSERT_EQ(restored->unknownChildren().size(), 2); // docs:md5Checksum and x:note
        // Unknown children keep their document order, so the note is the second one, after the
        // checksum.
        const GDataXMLNode note = restored->unknownChildren().value(1);
        EXPECT_EQ(note.namespaceURI, "urn:example:extra");
        EXPECT_EQ(note.attributes.value(QLatin1String("kept")), QLatin1String("yes"));
        // Mixed content is kept as separate nodes in order: the text "Some ", the element b and
        // the text " text". The leading blank of the last one must survive, or the words would run
        // together after a round trip.
        ASSERT_EQ(note.children.size(), 3);
        EXPECT_EQ(note.children[1].name, "b");
        EXPECT_EQ(note.children[2].text, " text");
    }
}

// Compares the second writing with the first and not with the source text, whose layout need not
// be repeated. Since a link lost on the first read would be missing from both sides, entries are
// also counted by class. The two entries differ in kind so that one class cannot stand in for the
// other.
TEST(GDataAtom, FeedRoundTripKeepsEntriesAndLinks)
{
    QCError error;
    auto feed = parseFeed(kFeedHead + entryXML("folder", "a") + entryXML("pdf", "b") + "</feed>", &error);
    ASSERT_TRUE(feed);
    auto again = parseFeed(feed->XMLData(), &error);
    ASSERT_TRUE(again) << error.localizedDescription().toStdString();
    EXPECT_EQ(again->XMLData(), feed->XMLData());
    EXPECT_EQ(again->entriesOfClass<GDataEntryFolderDoc>().size(), 1);
    EXPECT_EQ(again->entriesOfClass<GDataEntryPDFDoc>().size(), 1);
    EXPECT_EQ(again->postLink().href(), feed->postLink().href());
}

// A cut-off reply can hold whole entries before the cut. Taking those for the full list would make
// the rest look absent, so each case must give the parse error and leave no entries at all.
TEST(GDataAtom, MalformedOrCutOffFeedIsAnErrorNotAPartialFeed)
{
    const QByteArray whole = kFeedHead + entryXML("document", "a") + entryXML("document", "b") + "</feed>";
    // The first case drops 7 bytes, the length of the closing feed tag. In the second, the inner
    // indexOf finds the first entry, the outer one searches from a byte later and finds the
    // second, and 20 bytes on the cut falls inside its etag attribute. The replace in the third
    // hits both entry titles but not the feed's title, which no content element follows.
    const QList<QByteArray> broken = {
        whole.left(whole.size() - 7), // cut off before </feed>
        whole.left(whole.indexOf("<entry", whole.indexOf("<entry") + 1) + 20), // cut inside the 2nd entry
        QByteArray(whole).replace("</title>\n    <content", "</titel>\n    <content"), // mismatched tag
        "<html><body>Proxy error</body></html>", // not Atom
        QByteArray(), // empty body
        kFeedHead + QByteArray("<entry><title>x</title></entry></feed><feed/>"), // junk after the root
        // An unknown element nested without end: an error, not a crash.
        kFeedHead + QByteArray("<entry>") + QByteArray("<x:n>").repeated(100000) + QByteArray("</x:n>").repeated(100000) + "</entry></feed>",
    };
    for (const auto &data : broken) {
        // The inputs mostly begin alike, so the last 60 bytes tell them apart better in a failure
        // message; for the empty body the trace is empty too.
        SCOPED_TRACE(data.right(60).toStdString());
        auto feed = GDataFeedDocList::feed();
        QCError error;
        EXPECT_FALSE(feed->readXMLData(data, &error));
        EXPECT_EQ(error.domain(), kGDataServiceErrorDomain);
        EXPECT_EQ(error.code(), kGDataCouldNotParseError);
        // In the first, second and sixth cases at least one entry is complete before the fault, so
        // this fails if entries are kept as they are read.
        EXPECT_TRUE(feed->entries().isEmpty());
    }
}

// Starts from an entry made in code instead of parsed text. The kind has to be written out as
// well, because entryWithXMLData is given only the bytes and still has to return a folder.
TEST(GDataAtom, NewEntriesCarryTheirKindAndLabels)
{
    auto folder = GDataEntryFolderDoc::documentEntry();
    // The angle brackets must be escaped on writing, otherwise the title would be read back as
    // markup.
    folder->setTitleWithString(QStringLiteral("New <folder>"));
    folder->setIsStarred(true);
    // Setting and then clearing the flag must leave no hidden label behind, and must not touch the
    // starred label that was set before it.
    folder->setIsHidden(true);
    folder->setIsHidden(false);
    QCError error;
    auto entry = GDataEntryDocBase::entryWithXMLData(folder->XMLData(), &error);
    ASSERT_TRUE(entry);
    EXPECT_TRUE(std::dynamic_pointer_cast<GDataEntryFolderDoc>(entry));
    EXPECT_EQ(entry->title(), "New <folder>");
    EXPECT_TRUE(entry->isStarred());
    EXPECT_FALSE(entry->isHidden());
}

// Takes five kinds of entry in turn, each with its own literal or object: access rule, account
// metadata, contact, worksheet and revision. They share only `error`. Each part checks single
// fields first and then writes, reads and writes again, because equal bytes alone would not show a
// field that the first read had already lost.
TEST(GDataAtom, ACLMetadataContactWorksheetAndRevisionEntriesRoundTrip)
{
    auto acl = GDataEntryACL::ACLEntryWithScope(kGDataScopeTypeUser, QStringLiteral("bob@b.c"), kGDataRoleWriter);
    GDataEntryACL readBack;
    QCError error;
    ASSERT_TRUE(readBack.readXMLData(acl->XMLData(), &error));
    // Compared with literal words and not with the constants used above, so a changed constant is
    // noticed.
    EXPECT_EQ(readBack.scopeType(), "user");
    EXPECT_EQ(readBack.scopeValue(), "bob@b.c");
    EXPECT_EQ(readBack.role(), "writer");
    EXPECT_EQ(readBack.kindCategoryTerm(), GDataEntryACL::kind());

    const QByteArray metadata = R"(<entry xmlns="http://www.w3.org/2005/Atom" xmlns:gd="http://schemas.google.com/g/2005" xmlns:docs="http://schemas.google.com/docs/2007">
      <author><name>alice</name><email>alice@cordwyn.test</email></author>
      <gd:quotaBytesTotal>1000</gd:quotaBytesTotal><gd:quotaBytesUsed>10</gd:quotaBytesUsed>
      <docs:quotaBytesUsedInTrash>3</docs:quotaBytesUsedInTrash>
      <docs:importFormat source="text/html" target="document"/>
      <docs:exportFormat source="document" target="application/pdf"/><docs:exportFormat source="spreadsheet" target="text/csv"/>
      <docs:feature><docs:featureName>upload_any</docs:featureName></docs:feature>
      <docs:maxUploadSize kind="pdf">104857600</docs:maxUploadSize></entry>)";
    GDataEntryDocListMetadata meta;
    ASSERT_TRUE(meta.readXMLData(metadata, &error));
    EXPECT_EQ(meta.quotaBytesTotal(), 1000);
    EXPECT_EQ(meta.quotaBytesUsedInTrash(), 3);
    EXPECT_TRUE(meta.featureForName(QStringLiteral("upload_any")));
    EXPECT_EQ(meta.maxUploadSizeForKind(QStringLiteral("pdf")), 104857600);
    // Only "pdf" has a limit in the source. A kind without one gives -1, which keeps "not stated"
    // apart from a limit of 0.
    EXPECT_EQ(meta.maxUploadSizeForKind(QStringLiteral("file")), -1);
    using Format = GDataEntryDocListMetadata::Format;
    // Source and target must not be swapped: the import format goes from text/html to document,
    // and the export formats below go from document outwards.
    EXPECT_EQ(meta.importFormats(), QList<Format>({{QStringLiteral("text/html"), QStringLiteral("document")}}));
    EXPECT_EQ(meta.exportFormats(), QList<Format>({{QStringLiteral("document"), QStringLiteral("application/pdf")},
                                        {QStringLiteral("spreadsheet"), QStringLiteral("text/csv")}}));
    // Elements a class does not know are kept in this list, as the checksum and the note are in
    // the round trip test, so an empty list means that every child here was recognised.
    EXPECT_TRUE(meta.unknownChildren().isEmpty());
    GDataEntryDocListMetadata metaAgain;
    ASSERT_TRUE(metaAgain.readXMLData(meta.XMLData(), &error));
    EXPECT_EQ(metaAgain.XMLData(), meta.XMLData());

    const QByteArray contacts = R"(<feed xmlns="http://www.w3.org/2005/Atom" xmlns:gd="http://schemas.google.com/g/2005" xmlns:gContact="http://schemas.google.com/contact/2008">
      <entry><id>c1</id><gd:name><gd:fullName>Bob B</gd:fullName></gd:name>
        <gd:email address="other@b.c"/><gd:email address="bob@b.c" primary="true"/>
        <gContact:birthday when="1970-01-01"/><gContact:website href="http://b.c/" rel="home"/>
        <gd:organization><gd:orgName>Builders</gd:orgName></gd:organization>
        <gd:organization rel="http://schemas.google.com/g/2005#other" label="Club" primary="true"><gd:orgTitle>Chair</gd:orgTitle><gd:orgName>Rowers</gd:orgName><gd:orgDepartment>Boats</gd:orgDepartment></gd:organization>
        <gd:phoneNumber rel="http://schemas.google.com/g/2005#work">123</gd:phoneNumber>
        <gd:structuredPostalAddress><gd:formattedAddress>1 Road</gd:formattedAddress></gd:structuredPostalAddress>
        <gd:structuredPostalAddress rel="http://schemas.google.com/g/2005#work" primary="true"><gd:formattedAddress>2 Lane</gd:formattedAddress></gd:structuredPostalAddress>
        <link rel="http://schemas.google.com/contacts/2008/rel#photo" type="image/*" href="http://127.0.0.1:1/p/c1" gd:etag="&quot;P&quot;"/></entry>
      <entry><id>c2</id><gd:email address="x@b.c"/><link rel="http://schemas.google.com/contacts/2008/rel#photo" type="image/*" href="http://127.0.0.1:1/p/c2"/></entry></feed>)";
    GDataFeedContact feed;
    ASSERT_TRUE(feed.readXMLData(contacts, &error));
    auto list = feed.entriesOfClass<GDataEntryContactBase>();
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list[0]->fullName(), "Bob B");
    // The address marked primary wins although it comes second in the source.
    EXPECT_EQ(list[0]->primaryEmailAddress(), "bob@b.c");
    EXPECT_EQ(list[0]->photoLink().ETag(), "\"P\"");
    // The second contact has an address, but none marked primary. The result is null and not the
    // first address found.
    EXPECT_TRUE(list[1]->primaryEmailAddress().isNull());
    EXPECT_TRUE(list[1]->photoLink().ETag().isEmpty());
    // Unlike the email address, the name comes from the first organization, "Builders", although
    // the second is marked primary. The postal address below behaves the same way: "1 Road" and
    // not "2 Lane".
    EXPECT_EQ(list[0]->organizationName(), "Builders");
    EXPECT_EQ(list[0]->formattedAddress(), "1 Road");
    using Organization = GDataEntryContactBase::Organization;
    // The expected values are name, title, rel, label and the primary flag, in that order. The
    // extra parentheses are needed because braces do not keep a macro from splitting its arguments
    // at commas. The department in the source is not among the values listed.
    EXPECT_EQ(list[0]->organizations(),
              (QList<Organization>{{"Builders", QString(), QString(), QString(), false},
                                   {"Rowers", "Chair", "http://schemas.google.com/g/2005#other", "Club", true}}));
    using PostalAddress = GDataEntryContactBase::PostalAddress;
    EXPECT_EQ(list[0]->postalAddresses(),
              (QList<PostalAddress>{{"1 Road", QString(), QString(), false}, {"2 Lane", "http://schemas.google.com/g/2005#work", QString(), true}}));
    // A contact without any organization or postal address gives null strings, in contrast to the
    // first contact, which has two of each.
    EXPECT_TRUE(list[1]->organizationName().isNull());
    EXPECT_TRUE(list[1]->formattedAddress().isNull());
    for (const auto &contact : list) {
        GDataEntryContactBase again;
        // `again` is a fresh entry each time, so nothing can be left over from the contact before.
        ASSERT_TRUE(again.readXMLData(contact->XMLData(), &error));
        EXPECT_EQ(again.XMLData(), contact->XMLData());
        EXPECT_TRUE(again.unknownChildren().isEmpty());
    }

    const QByteArray sheets = R"(<feed xmlns="http://www.w3.org/2005/Atom" xmlns:gs="http://schemas.google.com/spreadsheets/2006">
      <updated>2026-12-01T00:00:00.000Z</updated><entry><title>Sheet1</title><gs:rowCount>100</gs:rowCount><gs:colCount>20</gs:colCount></entry></feed>)";
    GDataFeedWorksheet worksheets;
    ASSERT_TRUE(worksheets.readXMLData(sheets, &error));
    // value(0) gives a null pointer for an empty list, so the next line catches both a missing
    // entry and one of another class; first() would not allow that.
    auto sheet = worksheets.entriesOfClass<GDataEntryWorksheet>().value(0);
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->rowCount(), 100);
    GDataEntryWorksheet sheetAgain;
    ASSERT_TRUE(sheetAgain.readXMLData(sheet->XMLData(), &error));
    EXPECT_EQ(sheetAgain.XMLData(), sheet->XMLData());

    const QByteArray revisions = R"(<feed xmlns="http://www.w3.org/2005/Atom" xmlns:app="http://www.w3.org/2007/app">
      <entry><id>r1</id><updated>2026-12-01T00:00:00.000Z</updated><app:edited>2026-12-01T00:00:00.000Z</app:edited>
      <author><name>bob</name><email>bob@b.c</email></author><content type="text/html" src="http://127.0.0.1:1/x&amp;revision=1"/></entry></feed>)";
    GDataFeedDocRevision revisionFeed;
    ASSERT_TRUE(revisionFeed.readXMLData(revisions, &error));
    auto revision = revisionFeed.entriesOfClass<GDataEntryDocRevision>().value(0);
    ASSERT_TRUE(revision);
    // As with the feed's next link, the escaped ampersand in the source must come out as a plain
    // one.
    EXPECT_EQ(revision->contentSourceURLString(), "http://127.0.0.1:1/x&revision=1");
    GDataEntryDocRevision revisionAgain;
    ASSERT_TRUE(revisionAgain.readXMLData(revision->XMLData(), &error));
    EXPECT_EQ(revisionAgain.XMLData(), revision->XMLData());
}

// The expected count is worked out by Qt from the same text, so both ways through
// GDataXMLSupport::readInteger can be held against it. Its digit loop takes at most 18 digits:
// "123456789012345678" just fits, while "9223372036854775807" with 19 is the qint64 maximum and
// goes to Qt. "99999999999999999999" overflows and gives -1.
TEST(GDataAtom, CountsAndFlagsReadAsQtReadsThem)
{
    // Counts of plain digits are read without Qt; every other shape as Qt
    // reads it (no sign, surrounding white space, too long, not a number).
    const char *counts[] = {"0", "7", "00042", "123456789012345678", "9223372036854775807", "99999999999999999999", " 12\n",
        "+5", "-5", "", "1 2", "12a", "0x10", "\xd9\xa3"};
    for (const char *count : counts) {
        SCOPED_TRACE(count);
        const QByteArray xml = R"(<entry xmlns="http://www.w3.org/2005/Atom" xmlns:gd="http://schemas.google.com/g/2005">)"
                               "<gd:quotaBytesUsed>" + QByteArray(count) + "</gd:quotaBytesUsed></entry>";
        GDataEntryDocBase entry;
        QCError error;
        ASSERT_TRUE(entry.readXMLData(xml, &error));
        bool ok = false;
        const qint64 qtValue = QString::fromUtf8(count).trimmed().toLongLong(&ok);
        // Mirrors the rule for counts: "-5" is a number to Qt but must still read as -1, and so
        // must the empty text.
        EXPECT_EQ(entry.quotaBytesUsed(), ok && qtValue >= 0 ? qtValue : -1);
    }
    // Only the exact word "true" counts. Upper case and a trailing blank both read as false, so
    // the value is neither folded nor trimmed.
    const std::pair<const char *, bool> flags[] = {{"true", true}, {"false", false}, {"TRUE", false}, {"", false}, {"true ", false}};
    for (const auto &[value, expected] : flags) {
        SCOPED_TRACE(value);
        const QByteArray xml = R"(<entry xmlns="http://www.w3.org/2005/Atom" xmlns:docs="http://schemas.google.com/docs/2007">)"
                               R"(<docs:writersCanInvite value=")" + QByteArray(value) + R"("/><title>after</title></entry>)";
        GDataEntryDocBase entry;
        QCError error;
        ASSERT_TRUE(entry.readXMLData(xml, &error));
        EXPECT_EQ(entry.writersCanInvite(), expected);
        // The title follows the flag element directly. It is found only if reading the flag stops
        // at that element's own end tag; skipping further would swallow it.
        EXPECT_EQ(entry.title(), QStringLiteral("after"));
    }
}

// Reading turns any offset into UTC, and text that is not a complete, real date gives an invalid
// QDateTime.
TEST(GDataAtom, RFC3339Dates)
{
    EXPECT_EQ(GDataDateTime::dateFromRFC3339(u"2026-12-12T09:21:58.000Z"), QDateTime(QDate(2026, 12, 12), QTime(9, 21, 58), Qt::UTC));
    // A negative offset lies behind UTC, so it is added: 09:21:58 plus 1:30 is 10:51:58.
    EXPECT_EQ(GDataDateTime::dateFromRFC3339(u"2026-12-12T09:21:58-01:30"), QDateTime(QDate(2026, 12, 12), QTime(10, 51, 58), Qt::UTC));
    // The digits are a decimal fraction and not a number of milliseconds: .5 is 500, not 5.
    EXPECT_EQ(GDataDateTime::dateFromRFC3339(u"2026-12-12T09:21:58.5Z").time().msec(), 500);
    for (const char16_t *bad : {u"", u"2026-13-01T00:00:00Z", u"2026-12-12 09:21", u"2026-12-12T25:00:00Z", u"2026-12-12T09:21:58Zjunk"})
        EXPECT_FALSE(GDataDateTime::dateFromRFC3339(bad).isValid());
    // Writing pads every part to full width: 6 milliseconds become .006.
    EXPECT_EQ(GDataDateTime::RFC3339StringForDate(QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5, 6), Qt::UTC)), "2026-01-02T03:04:05.006Z");

    // The calendar's edges, against the same date made through QDate and QTime.
    struct Case {
        const char16_t *text;
        QDateTime expected;
    };
    // A default QDateTime() as expected value means that the text must be refused. Offsets carry
    // across days and years: 12:00 at +14:00 on 29 February 2000 is 22:00 on the 28th, and
    // 23:59:59.1234 at -00:01 on 31 December is 00:00:59.123 in the new year, with the fourth
    // digit cut off. 2000 is a leap year but 1900 is not, being divisible by 100 and not by 400.
    const Case cases[] = {
        {u"1970-01-01T00:00:00Z", QDateTime(QDate(1970, 1, 1), QTime(0, 0), Qt::UTC)},
        {u"1969-12-31T23:59:59.999Z", QDateTime(QDate(1969, 12, 31), QTime(23, 59, 59, 999), Qt::UTC)},
        {u"0001-01-01T00:00:00Z", QDateTime(QDate(1, 1, 1), QTime(0, 0), Qt::UTC)},
        {u"9999-12-31T23:59:59Z", QDateTime(QDate(9999, 12, 31), QTime(23, 59, 59), Qt::UTC)},
        {u"2000-02-29T12:00:00+14:00", QDateTime(QDate(2000, 2, 28), QTime(22, 0), Qt::UTC)},
        {u"2024-02-29", QDateTime(QDate(2024, 2, 29), QTime(0, 0), Qt::UTC)},
        {u"2026-03-01T00:30:00+01:00", QDateTime(QDate(2026, 2, 28), QTime(23, 30), Qt::UTC)},
        {u" 2026-12-31T23:59:59.1234-00:01\n", QDateTime(QDate(2027, 1, 1), QTime(0, 0, 59, 123), Qt::UTC)},
        {u"1900-02-29T00:00:00Z", QDateTime()},
        {u"2023-02-29T00:00:00Z", QDateTime()},
        {u"2026-04-31T00:00:00Z", QDateTime()},
        {u"0000-01-01T00:00:00Z", QDateTime()},
        {u"2026-00-10T00:00:00Z", QDateTime()},
        {u"2026-12-12T09:21:60Z", QDateTime()},
        {u"2026-12-12T09:60:00Z", QDateTime()},
        {u"2026-12-12T09:21:58.Z", QDateTime()},
    };
    for (const Case &c : cases) {
        const QDateTime read = GDataDateTime::dateFromRFC3339(c.text);
        // Checked for every row; the comparisons below make sense only when a date is expected.
        EXPECT_EQ(read.isValid(), c.expected.isValid()) << QString::fromUtf16(c.text).toStdString();
        if (c.expected.isValid()) {
            EXPECT_EQ(read, c.expected) << QString::fromUtf16(c.text).toStdString();
            // QDateTime's == compares moments, so a local time for the same moment would pass the
            // line above; the time spec needs its own check.
            EXPECT_EQ(read.timeSpec(), Qt::UTC);
            EXPECT_EQ(read.toMSecsSinceEpoch(), c.expected.toMSecsSinceEpoch());
        }
    }
}
