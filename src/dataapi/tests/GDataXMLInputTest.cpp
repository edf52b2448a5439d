// Odd and broken documents read into entries and feeds: each reads (title,
// elements kept and written back byte for byte) or fails with a parse error,
// as the layer has always read them.
#include "dataapi/GDataDefines.h"
#include "dataapi/GDataEntryDocBase.h"
#include "dataapi/GDataFeedDocList.h"

#include "QtPrinters.h"

#include <gtest/gtest.h>

namespace {

// The prefixes gd, docs and x are declared here, so a case can use them freely; y is not, so a
// case has to declare it or fail. The entry is left open after its id and kind category.
const QByteArray kEntryStart = R"(<entry xmlns="http://www.w3.org/2005/Atom" xmlns:gd="http://schemas.google.com/g/2005" )"
                               R"(xmlns:docs="http://schemas.google.com/docs/2007" xmlns:x="urn:example:x" gd:etag="&quot;E&quot;">)"
                               R"(<id>http://127.0.0.1:1/feeds/id/document%3Ak1</id>)"
                               R"(<category scheme="http://schemas.google.com/g/2005#kind" term="http://schemas.google.com/docs/2007#document" label="document"/>)";
// The resource ID follows the inserted elements. Chopping ten bytes off a finished entry removes
// its eight-byte end tag and the last two bytes of the resource ID's end tag.
const QByteArray kEntryEnd = "<gd:resourceId>document:k1</gd:resourceId></entry>";

QByteArray entry(const QByteArray &inside)
{
    return kEntryStart + inside + kEntryEnd;
}

QByteArray nested(const QByteArray &open, const QByteArray &close, int depth)
{
    // A depth of 2 gives two start tags and then two end tags, so the innermost element is empty.
    // That is why a depth of 150 is expected back as 149 pairs around one empty-element tag.
    return open.repeated(depth) + close.repeated(depth);
}

// What an entry writes after its start tag (the namespaces it declares there
// are the same for every entry).
QByteArray writtenBody(const GDataEntryDocPtr &entry)
{
    const QByteArray written = entry->XMLData();
    // Looking for the entry tag first keeps an XML declaration in front of it, which ends in the
    // same character, from being taken for the start tag.
    const qsizetype start = written.indexOf('>', written.indexOf("<entry"));
    return written.mid(start + 1);
}

// When reads is true, title and written are compared and reason is ignored. When it is false only
// reason matters, so the other two stay empty.
struct Case {
    const char *name;
    QByteArray xml;
    bool reads;
    // Null where the entry has no title: QString treats null and empty as equal, so either passes.
    QString title;
    QByteArray written; // after the entry's start tag, but for the last line end
    const char *reason = nullptr; // in the error, when it does not read
};

} // namespace

TEST(GDataXMLInput, OddEntriesReadAndWriteBackAsBefore)
{
    // Five bytes 60000 times make 300,000, more than the 262,144-byte slice the reader's own tests
    // work with.
    const QByteArray longText = QByteArray("long ").repeated(60000);
    // Kept apart from the kind because the title is expected between them: whatever the input
    // order, the output runs id, title, category, resource ID, unknown elements.
    const QByteArray id = "<id>http://127.0.0.1:1/feeds/id/document%3Ak1</id>";
    const QByteArray kind = R"(<category scheme="http://schemas.google.com/g/2005#kind" term="http://schemas.google.com/docs/2007#document" )"
                            R"(label="document"/><gd:resourceId>document:k1</gd:resourceId>)";
    // Expected output is normalised, not a copy of the input. CDATA and declared entities come
    // back as escaped text, comments and instructions disappear, and a redeclared default
    // namespace comes back under the prefix n1. Nesting of 150 must read and 250 must fail, so the
    // depth limit has to lie between. The cut inside a tag keeps 24 bytes after kEntryStart: 16
    // for the title element and 8 that end just after the quote opening the attribute value.
    const Case cases[] = {
        {"character and entity references",
            entry(R"(<title>caf&#233; &amp; &lt;b&gt; &#x1F600; &quot;q&quot; &apos;</title><x:note a="&amp;&#9;&lt;&#x20AC;">&#65;&amp;B</x:note>)"),
            true, QStringLiteral("café & <b> 😀 \"q\" '"),
            id + "<title>café &amp; &lt;b&gt; 😀 &quot;q&quot; '</title>" + kind
                + R"(<x:note xmlns:x="urn:example:x" a="&amp;&#9;&lt;€">A&amp;B</x:note></entry>)"},
        {"CDATA", entry("<title><![CDATA[<not> & a tag]]></title><x:c>a<![CDATA[b]]>c<![CDATA[]]><![CDATA[d]]></x:c>"), true,
            QStringLiteral("<not> & a tag"),
            id + "<title>&lt;not&gt; &amp; a tag</title>" + kind + R"(<x:c xmlns:x="urn:example:x">abcd</x:c></entry>)"},
        {"non-ASCII text", entry("<title>Zoë — “quotes” 😀 日本</title><x:n lang=\"ß\">Ünïcödé 😀</x:n>"), true,
            QStringLiteral("Zoë — “quotes” 😀 日本"),
            id + "<title>Zoë — “quotes” 😀 日本</title>" + kind + R"(<x:n xmlns:x="urn:example:x" lang="ß">Ünïcödé 😀</x:n></entry>)"},
        {"an attribute with a namespace", entry(R"(<x:a x:flag="1" plain="2" gd:etag="e"><x:b y:z="3" xmlns:y="urn:example:y"/></x:a>)"), true,
            QString(),
            id + kind + R"(<x:a xmlns:x="urn:example:x" x:flag="1" plain="2" gd:etag="e" xmlns:y="urn:example:y"><x:b y:z="3"/></x:a></entry>)"},
        {"a default namespace redeclared in an unknown element",
            entry(R"(<x:a><b xmlns="urn:example:other"><c d="1">text</c></b><e xmlns="">f</e></x:a>)"), true, QString(),
            id + kind
                + R"(<x:a xmlns:x="urn:example:x" xmlns:n1="urn:example:other"><n1:b><n1:c d="1">text</n1:c></n1:b><e>f</e></x:a></entry>)"},
        {"comments and instructions", entry("<title>a<!-- c -->b<?pi data?>c</title><x:m>1<!-- c -->2</x:m><!-- between -->"), true,
            QStringLiteral("abc"), id + "<title>abc</title>" + kind + R"(<x:m xmlns:x="urn:example:x">12</x:m></entry>)"},
        {"white space", entry("\n  <title>  spaced  </title>\n  <x:w>\n   <x:i> in </x:i>\n  </x:w>\n"), true, QStringLiteral("  spaced  "),
            id + "<title>  spaced  </title>" + kind + R"(<x:w xmlns:x="urn:example:x"><x:i> in </x:i></x:w></entry>)"},
        {"a declared entity", "<!DOCTYPE entry [<!ENTITY co \"Cordwyn &amp; co\">]>" + entry("<title>&co; docs</title><x:e v=\"&co;\">&co;</x:e>"),
            true, QStringLiteral("Cordwyn & co docs"),
            id + "<title>Cordwyn &amp; co docs</title>" + kind + R"(<x:e xmlns:x="urn:example:x" v="Cordwyn &amp; co">Cordwyn &amp; co</x:e></entry>)"},
        {"a text longer than the reader's slices", entry("<title>" + longText + "</title><x:t>" + longText + "</x:t>"), true,
            QString::fromLatin1(longText), id + "<title>" + longText + "</title>" + kind + R"(<x:t xmlns:x="urn:example:x">)" + longText + "</x:t></entry>"},
        {"unknown elements nested 150 deep", entry(nested("<x:n>", "</x:n>", 150)), true, QString(),
            id + kind + QByteArray(R"(<x:n xmlns:x="urn:example:x">)").repeated(149) + "<x:n/>"
                + QByteArray("</x:n>").repeated(149) + "</entry>"},
        {"Latin-1", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>" + entry("<title>caf\xe9</title>"), true, QStringLiteral("café"),
            id + "<title>café</title>" + kind + "</entry>"},
        {"truncated", entry("<title>t</title>").chopped(10), false, QString(), QByteArray(), "Premature end of document"},
        {"truncated in a tag", entry("<title>t</title><x:a b=\"c").left(kEntryStart.size() + 24), false, QString(), QByteArray()},
        {"wrong root", R"(<feed xmlns="http://www.w3.org/2005/Atom"/>)", false, QString(), QByteArray(), "Expected an Atom <entry>, found <feed>"},
        {"root in another namespace", R"(<entry xmlns="urn:not-atom"><title>t</title></entry>)", false, QString(), QByteArray(),
            "Expected an Atom <entry>, found <entry>"},
        {"undeclared prefix", entry("<y:a>t</y:a>"), false, QString(), QByteArray()},
        {"unknown elements nested 250 deep", entry(nested("<x:n>", "</x:n>", 250)), false, QString(), QByteArray(), "Elements nested too deeply"},
        {"mismatched tags", entry("<title>t</titel>"), false, QString(), QByteArray()},
        {"junk after the root", entry("<title>t</title>") + "<entry/>", false, QString(), QByteArray()},
        {"text after the root", entry("<title>t</title>") + "junk", false, QString(), QByteArray()},
        {"an undeclared entity", entry("<title>&nothing;</title>"), false, QString(), QByteArray()},
        {"a duplicate attribute", entry("<x:a b=\"1\" b=\"2\"/>"), false, QString(), QByteArray()},
        {"a control character", entry("<title>a&#1;b</title>"), false, QString(), QByteArray()},
        {"an element inside a text element", entry("<title>a<b>c</b></title>"), false, QString(), QByteArray(), "Expected character data"},
        {"empty", QByteArray(), false, QString(), QByteArray(), "Premature end of document"},
        {"only a declaration", "<?xml version=\"1.0\"?>", false, QString(), QByteArray(), "Premature end of document"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QCError error;
        const GDataEntryDocPtr entry = GDataEntryDocBase::entryWithXMLData(c.xml, &error);
        // ASSERT leaves the whole test, so a case with the wrong outcome also stops the ones after
        // it. Past this line an entry that should read is known to be non-null.
        ASSERT_EQ(bool(entry), c.reads) << error.localizedDescription().toStdString();
        if (!entry) {
            // Malformed XML, a wrong root and nesting too deep share one domain and code, so only
            // the message tells them apart.
            EXPECT_EQ(error.domain(), kGDataServiceErrorDomain);
            EXPECT_EQ(error.code(), kGDataCouldNotParseError);
            EXPECT_FALSE(error.localizedDescription().isEmpty());
            // Cases without a reason accept any non-empty message; a given reason need only be
            // part of it.
            if (c.reason) {
                EXPECT_TRUE(error.localizedDescription().contains(QLatin1String(c.reason))) << error.localizedDescription().toStdString();
            }
            continue;
        }
        EXPECT_EQ(entry->title(), c.title);
        // The line end that follows the root's end tag is left out of the cases and added here for
        // all of them.
        EXPECT_EQ(writtenBody(entry), c.written + '\n');
    }
}
