// The layer's XML reader against QXmlStreamReader (what the layer read with
// before): the same tokens, names, namespaces, attributes and texts for
// well-formed documents of every odd shape; an error for every broken one;
// and nothing outside the document is ever read.
#include "dataapi/GDataXMLReader.h"

#include "QtPrinters.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

namespace {

// The multi-argument arg() fills all places in one pass, so a value that itself holds something
// like %1 is not expanded again. The separators keep an absent prefix visible as an empty field.
QString attributeText(QStringView uri, QStringView prefix, QStringView name, QStringView qualified, QStringView value)
{
    return QStringLiteral(" @%1|%2|%3|%4=%5").arg(uri, prefix, name, qualified, value);
}

// The tokens a reader hands out, one line each; "ERROR" ends the list of a
// reader that stopped on an error. The start of the document and its DTD are
// left out (the readers report them in different places).
template <class Reader, class Token>
QStringList tokensOf(Reader &reader)
{
    // Token is the class whose enumerators are compared, which lets one body serve both readers. A
    // token type with no branch, such as the Invalid that comes with an error, adds no line.
    QStringList tokens;
    while (!reader.atEnd()) {
        const auto type = reader.readNext();
        if (type == Token::StartElement) {
            // In the namespaces case the inner p:c element becomes S urn:q|p|c|p:c
            // @urn:q|p|z|p:z=3 xmlns:p=urn:q on one line, so a wrong namespace, prefix or order
            // makes the lists differ.
            QString line = QStringLiteral("S %1|%2|%3|%4").arg(reader.namespaceUri(), reader.prefix(), reader.name(), reader.qualifiedName());
            for (const auto &attribute : reader.attributes())
                line += attributeText(attribute.namespaceUri(), attribute.prefix(), attribute.name(), attribute.qualifiedName(), attribute.value());
            for (const auto &declaration : reader.namespaceDeclarations())
                line += QStringLiteral(" xmlns:%1=%2").arg(declaration.prefix(), declaration.namespaceUri());
            tokens << line;
        } else if (type == Token::EndElement) {
            tokens << QStringLiteral("E %1|%2").arg(reader.namespaceUri(), reader.qualifiedName());
        } else if (type == Token::Characters) {
            // T is text and D is CDATA; w marks white space only, so a lone tab gives Tw, a space
            // and the tab. The cut-document test relies on T starting text lines and no others.
            tokens << QLatin1String(reader.isCDATA() ? "D" : "T") + QLatin1String(reader.isWhitespace() ? "w " : "- ") + reader.text().toString();
        } else if (type == Token::Comment) {
            tokens << QStringLiteral("C %1").arg(reader.text());
        } else if (type == Token::ProcessingInstruction) {
            // Only the presence of an instruction is compared, not its target or data; the same
            // goes for the name of an entity reference below.
            tokens << QStringLiteral("P");
        } else if (type == Token::EntityReference) {
            tokens << QStringLiteral("R");
        } else if (type == Token::EndDocument) {
            tokens << QStringLiteral("END");
        }
    }
    // Added after the loop so that the tokens read before the fault stay in front of it. Texts
    // carry a prefix, so no document can produce this exact line itself.
    if (reader.hasError())
        tokens << QStringLiteral("ERROR");
    return tokens;
}

QStringList qtTokens(const QByteArray &xml)
{
    QByteArray bytes = xml;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QXmlStreamReader reader(&buffer);
    return tokensOf<QXmlStreamReader, QXmlStreamReader>(reader);
}

QStringList ourTokens(const QByteArray &xml)
{
    GDataXMLReader reader(xml);
    return tokensOf<GDataXMLReader, GDataXMLReader>(reader);
}

QByteArray utf16WithBOM(const QString &text)
{
    // FF FE announces little-endian UTF-16. size() counts 16-bit units, hence twice as many bytes:
    // an emoji here counts as two units and takes four bytes.
    QByteArray bytes("\xff\xfe", 2);
    bytes.append(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
    return bytes;
}

// The cut test shortens this byte by byte, so it must stay plain ASCII with nothing after the
// root's end tag: a trailing line end could be cut off and leave a document that is still whole.
const char kAtomEntry[] =
    R"(<?xml version='1.0' encoding='UTF-8'?>)"
    R"(<entry xmlns="http://www.w3.org/2005/Atom" xmlns:gd="http://schemas.google.com/g/2005" gd:etag="&quot;E2e0&quot;">)"
    R"(<id>http://127.0.0.1:1/feeds/id/document%3A0rs</id><updated>2026-12-02T11:41:29.133Z</updated>)"
    R"(<category scheme="http://schemas.google.com/g/2005#kind" term="http://schemas.google.com/docs/2007#document" label="document"/>)"
    R"(<title>summary 1000</title><link rel="self" type="application/atom+xml" href="http://127.0.0.1:1/feeds/a?x=1&amp;y=2"/>)"
    R"(<author><name>demo</name><email>demo@cordwyn.test</email></author><gd:resourceId>document:0rs</gd:resourceId></entry>)";

} // namespace

// Texts and values of every short length (short ones are widened in a few
// wide steps), all ASCII and with a two- or four-byte character first, in
// the middle and last.
QByteArray shortTexts()
{
    QByteArray xml = "<r>";
    for (int length = 1; length <= 17; ++length) {
        // The other character replaces one of these and is not added to them: for length 3 the
        // texts are 012, é12, 0é2 and 01é. The pattern has 20 characters, so longer lengths would
        // stop growing there.
        const QByteArray ascii = QByteArray("0123456789abcdefghij").left(length);
        for (const QByteArray &other : {QByteArray("é"), QByteArray("😀")}) {
            for (const QByteArray &text : {ascii, other + ascii.mid(1), ascii.left(length / 2) + other + ascii.mid(length / 2 + 1),
                     ascii.left(length - 1) + other}) {
                // The same text serves as value and content without escaping, so the samples may
                // hold no quote, ampersand or angle bracket.
                xml += "<t v=\"" + text + "\">" + text + "</t>";
            }
        }
    }
    return xml + "</r>";
}

TEST(GDataXMLReader, ReadsEveryWellFormedShapeAsQtsReaderDoes)
{
    const QByteArray slice(256 * 1024, 'a');
    struct Case {
        const char *name;
        QByteArray xml;
    };
    // No tokens are written out by hand: Qt's reader supplies them, so a new case has to be one
    // that Qt reads without error.
    const Case cases[] = {
        {"an Atom entry", kAtomEntry},
        {"references", R"(<r a="&amp;&lt;&gt;&quot;&apos;&#65;&#x42;&#x1F600;&#9;&#10;">&amp;&lt;&gt;&quot;&apos;&#65;&#x42;&#x1F600; x&#32;</r>)"},
        {"CDATA", "<r>a<![CDATA[<b> & ]]]]><![CDATA[>]]>c<![CDATA[]]><x/><![CDATA[" + QByteArray(1000, 'z') + "]]></r>"},
        {"white space and line ends", "<r>\r\n  <a>\t</a>\r\n <b c=\"1\r\n2\t3\">x\ry</b>  </r>\n"},
        {"namespaces", R"(<a xmlns="urn:d" xmlns:p="urn:p"><b p:x="1" y="2" xml:lang="en"><p:c xmlns:p="urn:q" p:z="3"/>)"
                       R"(<d xmlns="urn:e"><e xmlns=""><f/></e></d></b><p:g/></a>)"},
        {"comments and instructions", "<?pi before?><!-- c0 --><r>a<!-- c1 -->b<?pi x?>c</r><!-- after --><?pi after?>"},
        {"declared entities", R"(<!DOCTYPE r [<!ENTITY e "E &amp; e"><!ENTITY m "<b x='1'>bold</b>">]><r a="&e;">&e;-&m;-&e;</r>)"},
        {"non-ASCII", "<r a=\"ß€😀\">Zoë — “quotes” 😀 日本<日本 語=\"値\"/></r>"},
        {"non-ASCII before and after runs of ASCII", "<r a=\"é0123456789abcdefghij\" b=\"é0123456789abcde\" c=\"0123456789abcdefé\">"
                                                      "ü0123456789abcdefg<x/>0123456789abcdefghijklmnopqrstuvwxyz😀<x/>😀0123456789abcdef😀</r>"},
        {"Latin-1", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r a=\"\xe9\">caf\xe9</r>"},
        {"UTF-16 with a byte order mark", utf16WithBOM(QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-16\"?><r a=\"ü\">Grüße 😀</r>"))},
        {"texts and values longer than a slice", "<r a=\"" + slice + "\">" + slice + slice + "&amp;" + slice + "<b/>" + slice + "</r>"},
        {"many small elements", "<r>" + QByteArray("<e a=\"1\">t&amp;</e>").repeated(20000) + "</r>"},
        {"empty elements and attributes", R"(<r><a/><b></b><c d=""/></r>)"},
        {"short texts and values", shortTexts()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QStringList expected = qtTokens(c.xml);
        // Without this, a case that both readers refuse at the same place would compare equal and
        // prove nothing.
        ASSERT_FALSE(expected.contains(QStringLiteral("ERROR"))) << expected.join(u'\n').toStdString();
        EXPECT_EQ(ourTokens(c.xml), expected);
    }
}

TEST(GDataXMLReader, TextsAndReferencesAcrossSliceBoundariesReadWhole)
{
    // Every few bytes around the end of the first slices a text, a reference,
    // a CDATA section or a tag is cut by the slice.
    for (int filler = 256 * 1024 - 40; filler <= 256 * 1024 + 8; filler += 3) {
        SCOPED_TRACE(filler);
        // The filler takes 17 lengths from 262,104 to 262,152. At the shortest, the first
        // reference starts at offset 262,110 and offset 262,144 falls just after the bracket
        // opening the b element. Each step moves this part 3 bytes on, so the boundary walks back
        // through the CDATA section and the references into the filler. The second run ends around
        // 524,288 in the same way.
        const QByteArray xml = "<r><a>" + QByteArray(filler, 'x') + "&amp;&#x1F600;y<![CDATA[c]]>z</a><b c=\"&lt;v&gt;\">" + QByteArray(filler, 'w')
            + "&amp;</b><c>ÿ😀</c></r>";
        EXPECT_EQ(ourTokens(xml), qtTokens(xml));
    }
}

TEST(GDataXMLReader, BrokenDocumentsAreErrors)
{
    const QList<QByteArray> broken = {
        "<r><a></b></r>",
        "<r><p:a/></r>",
        "<r a=\"1\" a=\"2\"/>",
        "<r>&nothing;</r>",
        "<r>&#1;</r>",
        "<r a=\"<\"/>",
        "<r a=1/>",
        "<r/><r/>",
        "<r/>junk",
        "junk<r/>",
        "<r><!-- a -- b --></r>",
        "<r>\xff\xfe</r>",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><r>caf\xe9</r>",
        "<r xmlns:p=\"\"><p:a/></r>",
        "",
        "   ",
        "<?xml version=\"1.0\"?>",
    };
    for (const QByteArray &xml : broken) {
        SCOPED_TRACE(xml.toStdString());
        // Qt's reader has to refuse the sample as well, which shows that the document is broken
        // and not merely beyond this reader.
        ASSERT_TRUE(qtTokens(xml).contains(QStringLiteral("ERROR")));
        GDataXMLReader reader(xml);
        while (!reader.atEnd())
            reader.readNext();
        EXPECT_TRUE(reader.hasError());
        EXPECT_EQ(reader.tokenType(), GDataXMLReader::Invalid);
        EXPECT_FALSE(reader.errorString().isEmpty());
        EXPECT_GT(reader.lineNumber(), 0);
    }
}

TEST(GDataXMLReader, ADocumentCutAnywhereIsAnErrorAfterWhatWasWhole)
{
    const QByteArray whole = kAtomEntry;
    QStringList all = ourTokens(whole);
    ASSERT_EQ(all, qtTokens(whole));
    // A cut document may not get as far as END. With it gone from the list, the size check below
    // also catches one that hands out too many tokens.
    all.removeLast(); // END
    for (qsizetype length = 0; length < whole.size(); ++length) {
        SCOPED_TRACE(length);
        QStringList tokens = ourTokens(whole.left(length));
        ASSERT_FALSE(tokens.isEmpty());
        EXPECT_EQ(tokens.takeLast(), QStringLiteral("ERROR"));
        // What came before the cut is what the whole document starts with (a
        // text cut short may come out shorter).
        ASSERT_LE(tokens.size(), all.size());
        for (qsizetype i = 0; i < tokens.size(); ++i) {
            // A cut after summ in the title may give T- summ, which the full line T- summary 1000
            // starts with. Only the last token gets this leeway.
            if (i + 1 == tokens.size() && tokens[i].startsWith(QLatin1Char('T')))
                EXPECT_TRUE(all[i].startsWith(tokens[i]));
            else
                EXPECT_EQ(tokens[i], all[i]);
        }
    }
}

TEST(GDataXMLReader, NothingOutsideTheDocumentIsRead)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString secretPath = dir.filePath(QStringLiteral("secret.txt"));
    const QString dtdPath = dir.filePath(QStringLiteral("outside.dtd"));
    {
        // The block closes both files, so their content is written out before a reader runs.
        // Unflushed, they could look empty to a reader that did open them, and the test would pass
        // for the wrong reason.
        QFile secret(secretPath);
        ASSERT_TRUE(secret.open(QIODevice::WriteOnly));
        secret.write("SECRET-CONTENT");
        QFile dtd(dtdPath);
        ASSERT_TRUE(dtd.open(QIODevice::WriteOnly));
        dtd.write("<!ENTITY fromOutside \"SECRET-CONTENT\">");
    }
    const QByteArray secretURL = QUrl::fromLocalFile(secretPath).toEncoded();
    const QByteArray dtdURL = QUrl::fromLocalFile(dtdPath).toEncoded();
    const QList<QByteArray> documents = {
        "<!DOCTYPE r [<!ENTITY s SYSTEM \"" + secretURL + "\">]><r>&s;</r>",
        "<!DOCTYPE r [<!ENTITY s SYSTEM \"" + secretURL + "\">]><r a=\"&s;\"/>",
        "<!DOCTYPE r [<!ENTITY % p SYSTEM \"" + dtdURL + "\"> %p;]><r>&fromOutside;</r>",
        "<!DOCTYPE r SYSTEM \"" + dtdURL + "\"><r>&fromOutside;</r>",
        "<!DOCTYPE r [<!ENTITY s SYSTEM \"http://127.0.0.1:9/x\">]><r>&s;</r>",
    };
    for (const QByteArray &xml : documents) {
        SCOPED_TRACE(xml.toStdString());
        const QStringList tokens = ourTokens(xml);
        // Whether a document reads or fails is left open here; only the marker, shared by the text
        // file and the DTD, must not turn up.
        EXPECT_FALSE(tokens.join(u'\n').contains(QLatin1String("SECRET"))) << tokens.join(u'\n').toStdString();
    }
}

TEST(GDataXMLReader, EntityExpansionBombsAreRefused)
{
    // Each level holds the one below ten times: a1 is 10 times lol, 30 characters, and a10 is 3
    // times 10 to the tenth, 30 billion.
    QByteArray laughs = "<!DOCTYPE r [<!ENTITY a0 \"lol\">";
    for (int i = 1; i <= 10; ++i)
        laughs += "<!ENTITY a" + QByteArray::number(i) + " \"" + ("&a" + QByteArray::number(i - 1) + ";").repeated(10) + "\">";
    laughs += "]>";
    // A billion laughs in the text and in an attribute; a large entity used
    // many times over (each use small, all of them together far larger than
    // the document).
    const QList<QByteArray> bombs = {
        laughs + "<r>&a10;</r>",
        laughs + "<r a=\"&a10;\"/>",
        "<!DOCTYPE r [<!ENTITY big \"" + QByteArray(50000, 'b') + "\">]><r>" + QByteArray("&big;").repeated(2000) + "</r>",
    };
    for (const QByteArray &xml : bombs) {
        GDataXMLReader reader(xml);
        qint64 characters = 0;
        while (!reader.atEnd()) {
            reader.readNext();
            characters += reader.text().size();
        }
        EXPECT_TRUE(reader.hasError());
        // 4,194,304 characters leaves room for text handed out before the refusal, yet is far
        // below the 100 million of the repeated 50,000-character entity.
        EXPECT_LT(characters, 4 << 20);
    }
}

TEST(GDataXMLReader, PullCallsMeanWhatQtsMean)
{
    GDataXMLReader reader(R"(<r a="1"><t>x<!-- c -->y</t><mixed>a<b/>c</mixed><skip><s><s/></s>z</skip><last/></r>)");
    ASSERT_TRUE(reader.readNextStartElement());
    EXPECT_EQ(reader.name(), u"r");
    EXPECT_EQ(reader.attributes().value(QLatin1String("a")), u"1");
    EXPECT_TRUE(reader.attributes().value(QLatin1String("b")).isNull());
    ASSERT_TRUE(reader.readNextStartElement());
    // Joins the texts on both sides of the comment and stops on the end tag, so the next call
    // finds the sibling.
    EXPECT_EQ(reader.readElementText(), QStringLiteral("xy"));
    EXPECT_TRUE(reader.isEndElement());
    ASSERT_TRUE(reader.readNextStartElement());
    EXPECT_EQ(reader.name(), u"mixed");
    ASSERT_TRUE(reader.readNextStartElement());
    EXPECT_EQ(reader.name(), u"b");
    reader.skipCurrentElement();
    EXPECT_TRUE(reader.isEndElement());
    EXPECT_EQ(reader.name(), u"b");
    reader.skipCurrentElement(); // the rest of <mixed>
    EXPECT_EQ(reader.name(), u"mixed");
    ASSERT_TRUE(reader.readNextStartElement());
    // The skipped element holds an s inside an s, so its end has to be found by depth and not by
    // the first end tag met.
    reader.skipCurrentElement();
    EXPECT_EQ(reader.name(), u"skip");
    ASSERT_TRUE(reader.readNextStartElement());
    EXPECT_EQ(reader.name(), u"last");
    EXPECT_FALSE(reader.readNextStartElement()); // </last>
    EXPECT_FALSE(reader.readNextStartElement()); // </r>
    EXPECT_FALSE(reader.readNextStartElement()); // the end
    EXPECT_TRUE(reader.atEnd());
    EXPECT_FALSE(reader.hasError());

    GDataXMLReader mixed("<r>a<b/>c</r>");
    ASSERT_TRUE(mixed.readNextStartElement());
    // The text before the child is returned, the child raises the error, and the reader stays on
    // Invalid from then on.
    EXPECT_EQ(mixed.readElementText(), QStringLiteral("a"));
    EXPECT_EQ(mixed.error(), GDataXMLReader::CustomError);
    EXPECT_EQ(mixed.errorString(), QStringLiteral("Expected character data."));
    EXPECT_TRUE(mixed.atEnd());
    EXPECT_EQ(mixed.readNext(), GDataXMLReader::Invalid);

    GDataXMLReader raised("<r><a/></r>");
    ASSERT_TRUE(raised.readNextStartElement());
    // Raising an error counts at once: atEnd() is true with the a element still unread, and the
    // next call keeps the message.
    raised.raiseError(QStringLiteral("Not wanted"));
    EXPECT_TRUE(raised.atEnd());
    EXPECT_FALSE(raised.readNextStartElement());
    EXPECT_EQ(raised.errorString(), QStringLiteral("Not wanted"));
}
