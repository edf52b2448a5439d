/*
 * Drives a document service over HTTP and checks how content gets out of it and back in: exports
 * and downloads, one-request uploads, multipart uploads, replacement of an item's bytes, and
 * resumable sessions sent in chunks. Tests seed items through the service object, act through the
 * HTTP client, then compare the parsed Atom answer with what the service holds. Resumable tests
 * follow a fixed order: a create request declares the length and yields a Location, ranged PUTs go
 * to that Location, and the final one returns the item's entry. Limits, permissions and faults set
 * on the service stay in force for later requests in the same test, so the order of steps matters.
 */
#include "ServiceFixture.h"

#include <QBuffer>
#include <QFile>
#include <QUrl>

#include <functional>

// Adds the request helpers shared by the tests; the service, the client, the account's email and
// the base address come from the fixture it extends.
class TransferTest : public ServiceFixture {
protected:
    // Takes the download address from the item's own entry instead of building it, so a test also
    // covers the link that the service hands out.
    QString contentSrc(const QString &id) { return AtomTestReader::readEntry(client->get(entryUrl(id)).body).contentSrc; }
    HttpTestClient::Response exportAs(const QString &id, const QString &format)
    {
        // The address from the entry already carries a query string, which is why the format is
        // appended with '&' and not '?'.
        QString url = contentSrc(id);
        // An empty format sends the address unchanged: a stored PDF is then downloaded as it is,
        // while a document is refused with 400.
        if (!format.isEmpty())
            url += QStringLiteral("&exportFormat=") + format;
        return client->get(url);
    }
    // The slug goes into the header as given and becomes the title once percent-decoded, so
    // callers must encode it themselves: "Up%20load" yields "Up load".
    HttpTestClient::Response media(const QString &url, const QByteArray &bytes, const QByteArray &type, const QByteArray &slug = "x")
    {
        return client->send("POST", url, bytes, {{"Content-Type", type}, {"Slug", slug}});
    }
};

TEST_F(TransferTest, ExportsByKindAndFormat)
{
    const QString doc = service.addDocument(email, DocsService::Document, QStringLiteral("Letter"),
                                            "<html><body><p>Dear reader</p></body></html>");
    const QString sheet = service.addDocument(email, DocsService::Spreadsheet, QStringLiteral("Sums"), "a,b\n1,2\n");
    const QString slides = service.addDocument(email, DocsService::Presentation, QStringLiteral("Talk"), "Hello\n\nBye");
    const QByteArray pdfBytes = "%PDF-1.4 original bytes";
    const QString pdf = service.addFile(email, QStringLiteral("paper.pdf"), QStringLiteral("application/pdf"), pdfBytes);
    struct Case {
        // One request and its expected answer. The type and prefix are compared only for status
        // 200, so refused cases leave them empty.
        QString id;
        QString format;
        int status;
        QByteArray type;
        // A prefix is enough to recognise a generated format. The stored PDF gives its full bytes
        // here instead, and the length check does not compare the rest of the body with them.
        QByteArray starts;
    };
    // Each kind has its own set of formats: xls is fine for a spreadsheet but gives 400 for a
    // document, and csv is refused for a presentation. The doc export is expected to start as RTF,
    // and the xls one as XML.
    const QList<Case> cases = {
        {doc, QStringLiteral("pdf"), 200, "application/pdf", "%PDF-"},
        {doc, QStringLiteral("html"), 200, "text/html", "<html>"},
        {doc, QStringLiteral("zip"), 200, "application/zip", "PK\x03\x04"},
        {doc, QStringLiteral("doc"), 200, "application/msword", "{\\rtf1"},
        {doc, QStringLiteral("txt"), 200, "text/plain", "Dear reader"},
        {doc, QStringLiteral("rtf"), 200, "application/rtf", "{\\rtf1"},
        {doc, QStringLiteral("xls"), 400, "", ""},
        {doc, QString(), 400, "", ""},
        {sheet, QStringLiteral("csv"), 200, "text/csv", "a,b"},
        {sheet, QStringLiteral("xls"), 200, "application/vnd.ms-excel", "<?xml"},
        {sheet, QStringLiteral("html"), 200, "text/html", "<html>"},
        {sheet, QStringLiteral("pdf"), 200, "application/pdf", "%PDF-"},
        {sheet, QStringLiteral("doc"), 400, "", ""},
        {slides, QStringLiteral("pdf"), 200, "application/pdf", "%PDF-"},
        {slides, QStringLiteral("ppt"), 200, "application/vnd.ms-powerpoint", "<html>"},
        {slides, QStringLiteral("pps"), 200, "application/vnd.ms-pps", "<html>"},
        {slides, QStringLiteral("html"), 200, "text/html", "<html>"},
        {slides, QStringLiteral("csv"), 400, "", ""},
        {pdf, QString(), 200, "application/pdf", pdfBytes},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(qPrintable(c.id + QLatin1Char(' ') + c.format));
        const auto response = exportAs(c.id, c.format);
        EXPECT_EQ(response.status, c.status);
        // A refused export has no type, length or prefix to compare, so the loop goes on to the
        // next case.
        if (c.status != 200)
            continue;
        EXPECT_EQ(response.header("Content-Type"), c.type);
        // In the default mode the length is announced and must equal the bytes received;
        // ChunkedExportMode covers the mode without this header.
        EXPECT_EQ(response.header("Content-Length").toLongLong(), response.body.size());
        EXPECT_TRUE(response.body.startsWith(c.starts)) << response.body.left(40).constData();
        EXPECT_TRUE(response.complete);
    }
    EXPECT_EQ(client->get(base + QStringLiteral("/feeds/download/documents/Export?id=nosuch&exportFormat=pdf")).status, 404);
    // The id decodes to "../../etc". It must be treated as just another unknown id and give 404,
    // the same answer as "nosuch".
    EXPECT_EQ(client->get(base + QStringLiteral("/feeds/download/documents/Export?id=..%2F..%2Fetc&exportFormat=pdf")).status, 404);
}

TEST_F(TransferTest, AnExportUploadedAgainKeepsItsText)
{
    // A copy or a restore from the trash downloads an export and uploads it again, converted.
    const QString doc = service.addDocument(email, DocsService::Document, QStringLiteral("Letter"),
                                            "<html><body><p>Dear caf\xc3\xa9 {owner}</p><p>back\\slash \xe6\x97\xa5</p></body></html>");
    // The cells hold what CSV has to quote: a comma inside "Smith, J" and doubled quotes that
    // stand for single ones. An export that quoted wrongly would shift columns or change the text
    // on the way back. The document above does the same for RTF with braces, a backslash and
    // characters outside ASCII.
    const QString sheet = service.addDocument(email, DocsService::Spreadsheet, QStringLiteral("Sums"),
                                              "name,amount\n\"Smith, J\",12\n\"say \"\"hi\"\"\",3\n");
    // The angle brackets and the ampersand must be escaped when slides are exported as HTML and
    // unescaped on upload, or "<all>" would be lost as a tag.
    const QString slides = service.addDocument(email, DocsService::Presentation, QStringLiteral("Talk"),
                                               "Hello <all>\n\nSecond & last");
    // Reduces an item to comparable text: documents through the txt export, spreadsheets through
    // csv, and other kinds by reading the stored content directly. The id must name an item of
    // this account, because the pointer is used without a check.
    const auto textOf = [&](const QString &id) -> QByteArray {
        const DocsItem *item = service.item(email, id);
        if (item->kind == QLatin1String("document"))
            return exportAs(id, QStringLiteral("txt")).body;
        if (item->kind == QLatin1String("spreadsheet"))
            return exportAs(id, QStringLiteral("csv")).body;
        return service.store().read(item->content);
    };
    struct Case {
        QString id;
        QString format;
        QString kind;
    };
    // Covers the text-bearing formats of each kind. PDF and zip exports are not part of the round
    // trip.
    const QList<Case> cases = {
        {doc, QStringLiteral("doc"), QStringLiteral("document")},
        {doc, QStringLiteral("rtf"), QStringLiteral("document")},
        {doc, QStringLiteral("html"), QStringLiteral("document")},
        {doc, QStringLiteral("txt"), QStringLiteral("document")},
        {sheet, QStringLiteral("xls"), QStringLiteral("spreadsheet")},
        {sheet, QStringLiteral("csv"), QStringLiteral("spreadsheet")},
        {slides, QStringLiteral("ppt"), QStringLiteral("presentation")},
        {slides, QStringLiteral("pps"), QStringLiteral("presentation")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(qPrintable(c.format));
        const auto exported = exportAs(c.id, c.format);
        // Stops the test at once, since an error body uploaded as if it were an export would only
        // produce misleading failures further down.
        ASSERT_EQ(exported.status, 200);
        // The export's own Content-Type is sent back as the upload's type, so the service has to
        // recognise the types it gives out. With convert=true the copy must become the original
        // kind again, not a plain file.
        const auto uploaded = media(feed() + QStringLiteral("?convert=true"), exported.body, exported.header("Content-Type"), "Copy");
        ASSERT_EQ(uploaded.status, 201) << uploaded.body.constData();
        const auto entry = AtomTestReader::readEntry(uploaded.body);
        EXPECT_EQ(entry.kind, c.kind);
        // Compares the texts and not the exported bytes, so markup may differ between original and
        // copy as long as the content is the same.
        EXPECT_EQ(textOf(entry.resourceId), textOf(c.id));
    }

    // RTF written elsewhere: tables of fonts and colours, hex escapes, ignorable groups.
    const QByteArray foreign = "{\\rtf1\\ansi{\\fonttbl{\\f0\\fswiss Arial;}}{\\colortbl;\\red0\\green0\\blue0;}"
                               "{\\*\\generator Writer 1.0;}\\f0\\fs20 Caf\\'e9 au lait\\par\\b Bold\\b0  end}";
    // Sent without a convert parameter, which still converts: the result is read back below as a
    // document's text.
    const auto imported = media(feed(), foreign, "application/rtf", "Foreign");
    ASSERT_EQ(imported.status, 201);
    // The font, colour and generator groups leave no text, \'e9 becomes é and \par a line break.
    // Of the two blanks after \b0 the first only ends the control word and the second is text,
    // hence "Bold end" with one blank.
    EXPECT_EQ(textOf(AtomTestReader::readEntry(imported.body).resourceId), QStringLiteral("Caf\u00e9 au lait\nBold end").toUtf8());
}

TEST_F(TransferTest, ZipExportHoldsIndexAndImages)
{
    const QString doc = service.addDocument(email, DocsService::Document, QStringLiteral("Z"), "<html><body><p>z</p></body></html>");
    // Zip archives store entry names uncompressed, so searching the raw bytes finds them without
    // unpacking anything.
    const QByteArray zip = exportAs(doc, QStringLiteral("zip")).body;
    // Central directory names.
    EXPECT_TRUE(zip.contains("index.html"));
    EXPECT_TRUE(zip.contains("images/"));
    // The document contains no image, yet the archive is expected to hold this entry.
    EXPECT_TRUE(zip.contains("images/image1.png"));
    EXPECT_TRUE(zip.contains("PK\x05\x06"));  // end of central directory
}

TEST_F(TransferTest, ChunkedExportMode)
{
    const QString doc = service.addDocument(email, DocsService::Document, QStringLiteral("C"), "<html><body><p>chunky</p></body></html>");
    // Fetched before the mode is switched, as the reference for the chunked answer. Taken
    // afterwards, it would only compare chunked output with itself.
    const QByteArray whole = exportAs(doc, QStringLiteral("html")).body;
    service.faults().setChunkedExports(true);
    const auto response = exportAs(doc, QStringLiteral("html"));
    EXPECT_EQ(response.status, 200);
    EXPECT_TRUE(response.chunked);
    // A chunked answer carries no length, so completeness and the comparison with the earlier body
    // are what show that nothing was cut off.
    EXPECT_TRUE(response.header("Content-Length").isEmpty());
    EXPECT_TRUE(response.complete);
    EXPECT_EQ(response.body, whole);
}

TEST_F(TransferTest, SimpleUploadKindRules)
{
    // Set for the document kind only. The last case sends 101 bytes of text, which would convert
    // to a document, and so exceeds the limit by one.
    service.setMaxUploadSize(email, QStringLiteral("document"), 100);
    struct Case {
        const char *name;
        QString query;
        QByteArray type;
        QByteArray body;
        // Whether the account may store files that are not converted. It is applied to the account
        // before each request.
        bool uploadAny;
        int status;
        QString kind;
    };
    // The kind follows from the Content-Type and the convert parameter, not from the bytes: the
    // three letters "ppt" are accepted as a presentation. Leaving convert out acts like
    // convert=true. HTML with convert=false becomes a plain file, which needs the upload
    // permission, as does a type the service does not know.
    const QList<Case> cases = {
        {"html converts", QString(), "text/html", "<p>hi</p>", true, 201, QStringLiteral("document")},
        {"text converts", QStringLiteral("?convert=true"), "text/plain", "hello", true, 201, QStringLiteral("document")},
        {"csv converts", QString(), "text/csv", "a,b\n", true, 201, QStringLiteral("spreadsheet")},
        {"ppt converts", QString(), "application/vnd.ms-powerpoint", "ppt", true, 201, QStringLiteral("presentation")},
        {"pdf stays pdf", QStringLiteral("?convert=false"), "application/pdf", "%PDF-1.4", true, 201, QStringLiteral("pdf")},
        {"no convert: file", QStringLiteral("?convert=false"), "text/html", "<p>hi</p>", true, 201, QStringLiteral("file")},
        {"file needs upload_any", QStringLiteral("?convert=false"), "text/html", "<p>hi</p>", false, 403, QString()},
        {"unknown type needs upload_any", QString(), "application/x-thing", "??", false, 403, QString()},
        {"above the kind's limit", QString(), "text/plain", QByteArray(101, 'x'), true, 413, QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Set anew for each case because the account is shared by the whole loop; otherwise a
        // refusal would carry over to the next case.
        service.setUploadAny(email, c.uploadAny);
        // Taken per case, since successful cases before this one have already added items.
        const int before = service.store().account(email)->itemCount();
        const auto response = media(feed() + c.query, c.body, c.type, "Up%20load");
        EXPECT_EQ(response.status, c.status) << response.body.constData();
        if (c.status == 201) {
            const auto entry = AtomTestReader::readEntry(response.body);
            EXPECT_EQ(entry.kind, c.kind);
            EXPECT_EQ(entry.title, QStringLiteral("Up load"));
        } else {
            // A refusal must leave nothing behind, not even an entry without content.
            EXPECT_EQ(service.store().account(email)->itemCount(), before);
        }
    }
    // The body and type would be accepted, as "text converts" shows; the 2000-byte slug is what
    // makes this request fail.
    EXPECT_EQ(media(feed(), "x", "text/plain", QByteArray(2000, 's')).status, 400);
}

TEST_F(TransferTest, MultipartUploadIntoAFolderAndQuota)
{
    const QString folder = service.addFolder(email, QStringLiteral("Inbox"));
    // The first part is the entry that supplies the title, the second the file itself. The line
    // break before a boundary belongs to the boundary, so the stored content must end at "body"
    // with no CR LF after it.
    const QByteArray body = "--BOUND\r\nContent-Type: application/atom+xml\r\n\r\n" + entryXml(QStringLiteral("Report.pdf"))
        + "\r\n--BOUND\r\nContent-Type: application/pdf\r\n\r\n%PDF-1.4 body\r\n--BOUND--\r\n";
    // Posting to the folder's contents address is what files the new item there; the check on its
    // parents below relies on it.
    const QString url = entryUrl(folder) + QStringLiteral("/contents?convert=false");
    const auto response = client->send("POST", url, body, {{"Content-Type", "multipart/related; boundary=\"BOUND\""}});
    ASSERT_EQ(response.status, 201) << response.body.constData();
    const auto entry = AtomTestReader::readEntry(response.body);
    EXPECT_EQ(entry.title, QStringLiteral("Report.pdf"));
    EXPECT_EQ(entry.kind, QStringLiteral("pdf"));
    EXPECT_EQ(client->get(entry.contentSrc).body, QByteArray("%PDF-1.4 body"));
    EXPECT_EQ(service.item(email, entry.resourceId)->parents, QStringList{folder});

    // The stored file takes 13 bytes, so a second copy would bring the total to 26, above the 20
    // allowed. Lowered only now, so that the first upload goes through.
    service.setQuota(email, 20);
    // Also sends the boundary without quotes, where the first request quoted it. An answer of
    // quotaExceeded shows that this spelling was parsed too.
    EXPECT_EQ(client->send("POST", url, body, {{"Content-Type", "multipart/related; boundary=BOUND"}}).body.trimmed(),
              QByteArray("quotaExceeded"));
    // The part breaks off with no blank line after its headers and no closing boundary. The 400
    // shows that the malformed body is reported ahead of the exhausted quota.
    EXPECT_EQ(client->send("POST", url, "--X\r\nbroken", {{"Content-Type", "multipart/related; boundary=X"}}).status, 400);
}

TEST_F(TransferTest, MediaReplacement)
{
    const QString pdf = service.addFile(email, QStringLiteral("a.pdf"), QStringLiteral("application/pdf"), "%PDF-1 old");
    // Owned by another account and shared with this one as a reader, so it can be seen here but
    // its content must not be replaced.
    const QString shared = service.addSharedDocument(email, QStringLiteral("bob@other.test"), DocsService::Document,
                                                     QStringLiteral("B"), "<p/>", QStringLiteral("reader"));
    // The colon in the id is percent-encoded here, while the shared item's address below keeps it
    // bare. The copy is needed because replace() changes the string in place and the id is const.
    const QString mediaUrl = base + QStringLiteral("/feeds/default/media/") + QString(pdf).replace(QLatin1Char(':'), QLatin1String("%3A"));
    const auto before = AtomTestReader::readEntry(client->get(entryUrl(pdf)).body);
    // An If-Match that is not the current etag must stop the replacement with 412. The next
    // request sends the same bytes with the right etag and succeeds.
    EXPECT_EQ(client->send("PUT", mediaUrl, "%PDF-1 new", {{"Content-Type", "application/pdf"}, {"If-Match", "\"E0\""}}).status, 412);
    const auto replaced = client->send("PUT", mediaUrl, "%PDF-1 new", {{"Content-Type", "application/pdf"}, {"If-Match", before.etag.toUtf8()}});
    ASSERT_EQ(replaced.status, 200);
    // The etag has to change with the content, or a client holding the old one could overwrite the
    // new bytes unnoticed.
    EXPECT_NE(AtomTestReader::readEntry(replaced.body).etag, before.etag);
    // The address read before the replacement still works and serves the new bytes; the old ones
    // remain available as revision 1.
    EXPECT_EQ(client->get(before.contentSrc).body, QByteArray("%PDF-1 new"));
    EXPECT_EQ(client->get(before.contentSrc + QStringLiteral("&revision=1")).body, QByteArray("%PDF-1 old"));
    const QString sharedMedia = base + QStringLiteral("/feeds/default/media/") + shared;
    EXPECT_EQ(client->send("PUT", sharedMedia, "<p>x</p>", {{"Content-Type", "text/html"}}).status, 403);
}

TEST_F(TransferTest, ResumableUploadOf25MillionBytesWithAResume)
{
    const qint64 total = 25000000;
    QByteArray data(total, Qt::Uninitialized);
    // The quotient shifts the pattern every 977 bytes, so it does not simply repeat every 256:
    // byte 976 is 176 and byte 977 is 184, a step of 8 instead of 7. Chunks stored in the wrong
    // place would therefore show up in the final comparison.
    for (qint64 i = 0; i < total; ++i)
        data[i] = char((i * 7 + i / 977) & 0xff);
    const QString folder = service.addFolder(email, QStringLiteral("Big"));
    const QString create = base + QStringLiteral("/feeds/upload/create-session/default/private/full/")
        + QString(folder).replace(QLatin1Char(':'), QLatin1String("%3A")) + QStringLiteral("/contents?convert=false");
    // Opening the session sends only the entry and the declared type and total; the content
    // follows in the PUT requests.
    const auto session = client->send("POST", create, entryXml(QStringLiteral("big.bin")),
                                      {{"Content-Type", "application/atom+xml"},
                                       {"X-Upload-Content-Type", "application/octet-stream"},
                                       {"X-Upload-Content-Length", QByteArray::number(total)}});
    ASSERT_EQ(session.status, 200) << session.body.constData();
    const QString location = QString::fromUtf8(session.header("Location"));
    ASSERT_TRUE(location.startsWith(base));

    // Both ends of a Content-Range are inclusive, hence the + 1: 0 to 9999999 is 10,000,000 bytes.
    const auto chunk = [&](qint64 first, qint64 last) {
        return client->send("PUT", location, data.mid(first, last - first + 1),
                            {{"Content-Range", "bytes " + QByteArray::number(first) + '-' + QByteArray::number(last) + '/'
                                                   + QByteArray::number(total)}});
    };
    auto first = chunk(0, 9999999);
    // 308 means that the session expects more. Its Range header names the bytes held so far, and
    // the next chunk must start right after them.
    EXPECT_EQ(first.status, 308);
    EXPECT_EQ(first.header("Range"), QByteArray("bytes=0-9999999"));

    // The second chunk is cut off halfway by a failing connection: none of it counts.
    client->sendCut("PUT", location, data.mid(10000000, 5000000), 10000000,
                    {{"Content-Range", "bytes 10000000-19999999/25000000"}});
    // An empty body with '*' in place of a range asks for the state without sending content. The
    // answer still ends at 9999999 although 5,000,000 more bytes had been sent.
    const auto afterCut = client->send("PUT", location, QByteArray(), {{"Content-Range", "bytes */25000000"}});
    EXPECT_EQ(afterCut.status, 308);
    EXPECT_EQ(afterCut.header("Range"), QByteArray("bytes=0-9999999"));

    // Sent again, it is lost with its connection before the answer; the status query shows where to resume.
    service.faults().setDropBeforeAnswer(QStringLiteral("resumable"));
    // Status 0 stands for a connection that closed without an answer. The fault hits one request
    // only: the query that follows is answered without resetting it.
    EXPECT_EQ(chunk(10000000, 19999999).status, 0);
    const auto status = client->send("PUT", location, QByteArray(), {{"Content-Range", "bytes */25000000"}});
    EXPECT_EQ(status.status, 308);
    EXPECT_EQ(status.header("Range"), QByteArray("bytes=0-9999999"));

    // A chunk that does not start where the service stands is refused and changes nothing.
    const auto gap = chunk(20000000, 24999999);
    EXPECT_EQ(gap.status, 400);
    EXPECT_EQ(gap.header("Range"), QByteArray("bytes=0-9999999"));

    // Continues exactly where the last Range ended and is accepted, so the cut, the lost chunk and
    // the refused gap have not spoilt the session.
    const auto second = chunk(10000000, 19999999);
    EXPECT_EQ(second.status, 308);
    EXPECT_EQ(second.header("Range"), QByteArray("bytes=0-19999999"));
    // Holds the remaining 5,000,000 bytes. Reaching the declared total turns the session into an
    // item, so the answer changes from 308 to 201 with an entry.
    const auto last = chunk(20000000, 24999999);
    ASSERT_EQ(last.status, 201) << last.body.constData();
    const auto entry = AtomTestReader::readEntry(last.body);
    EXPECT_EQ(entry.kind, QStringLiteral("file"));
    EXPECT_EQ(entry.title, QStringLiteral("big.bin"));
    EXPECT_EQ(entry.quotaBytesUsed, QString::number(total));
    EXPECT_EQ(service.item(email, entry.resourceId)->parents, QStringList{folder});
    const DocsItem *item = service.item(email, entry.resourceId);
    EXPECT_FALSE(item->content.filePath.isEmpty());  // kept on disk, not in memory
    EXPECT_TRUE(item->content.inlineBytes.isEmpty());
    // Comparing to a bool keeps a failure message short; passing both arrays to the macro would
    // print 25 MB of data twice.
    EXPECT_EQ(client->get(entry.contentSrc).body == data, true);

    // The finished session answers a status query as its last chunk was answered.
    const auto afterwards = client->send("PUT", location, QByteArray(), {{"Content-Range", "bytes */25000000"}});
    EXPECT_EQ(afterwards.status, 201);
    EXPECT_EQ(AtomTestReader::readEntry(afterwards.body).resourceId, entry.resourceId);
}

TEST_F(TransferTest, AFinishedSessionAnswersAsItsLastChunkDid)
{
    const QString create = base + QStringLiteral("/feeds/upload/create-session/default/private/full?convert=false");
    // Opens a session for exactly five bytes and returns its address. It uses EXPECT because the
    // ASSERT macros return without a value and cannot be used in a lambda that returns one.
    const auto openSession = [&](const QByteArray &slug) {
        const auto session = client->send("POST", create, QByteArray(),
                                          {{"X-Upload-Content-Type", "application/octet-stream"}, {"X-Upload-Content-Length", "5"}, {"Slug", slug}});
        EXPECT_EQ(session.status, 200);
        return QString::fromUtf8(session.header("Location"));
    };
    const QString location = openSession("first.bin");
    const auto done = client->send("PUT", location, "hello", {{"Content-Range", "bytes 0-4/5"}});
    ASSERT_EQ(done.status, 201);
    const QString id = AtomTestReader::readEntry(done.body).resourceId;
    // Counted after the upload has finished, so repeated requests to the session can be shown to
    // add no second item.
    const int items = service.store().account(email)->itemCount();

    // The answer was lost: asking, or sending the last chunk again, hears it again and adds nothing.
    struct Case {
        const char *what;
        QByteArray range;
        QByteArray body;
        int status;
    };
    // The repeated chunk deliberately carries "HELLO". It gets the first answer again, and the
    // download below must still give "hello", so the repeat was not stored. A total of 6
    // contradicts the session's 5 and is refused.
    const Case cases[] = {{"status query", "bytes */5", "", 201},
                          {"last chunk again", "bytes 0-4/5", "HELLO", 201},
                          {"another total", "bytes */6", "", 400}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const auto answer = client->send("PUT", location, c.body, {{"Content-Range", c.range}});
        EXPECT_EQ(answer.status, c.status);
        if (c.status == 201) {
            EXPECT_EQ(AtomTestReader::readEntry(answer.body).resourceId, id);
        }
    }
    EXPECT_EQ(service.store().account(email)->itemCount(), items);
    EXPECT_EQ(client->get(AtomTestReader::readEntry(done.body).contentSrc).body, QByteArray("hello"));

    // Another account does not learn of it.
    const QString bob = service.addAccount(QStringLiteral("bob"), QStringLiteral("secret"));
    HttpTestClient other(base);
    // Bob's token is valid, so the 404 below is about the session belonging to someone else, and
    // it does not reveal that the session exists.
    other.setAuthorization("GoogleLogin auth=" + service.issueToken(bob, QStringLiteral("writely")).toUtf8());
    EXPECT_EQ(other.send("PUT", location, QByteArray(), {{"Content-Range", "bytes */5"}}).status, 404);

    // An update's session answers 200; only the account's latest finished sessions are remembered.
    const auto entry = AtomTestReader::readEntry(done.body);
    // The address for a resumable update is taken from the entry's links, found by relation name.
    const QString editUrl = entry.links.value(QStringLiteral("http://schemas.google.com/g/2005#resumable-edit-media"));
    const auto update = client->send("PUT", editUrl, QByteArray(),
                                     {{"If-Match", entry.etag.toUtf8()}, {"X-Upload-Content-Type", "application/octet-stream"}, {"X-Upload-Content-Length", "3"}});
    ASSERT_EQ(update.status, 200);
    const QString updateLocation = QString::fromUtf8(update.header("Location"));
    ASSERT_EQ(client->send("PUT", updateLocation, "abc", {{"Content-Range", "bytes 0-2/3"}}).status, 200);
    // A finished update must repeat its own 200, not the 201 of a session that created an item.
    EXPECT_EQ(client->send("PUT", updateLocation, QByteArray(), {{"Content-Range", "bytes */3"}}).status, 200);
    // Twenty newer sessions finish here, enough to push out both earlier ones, so their addresses
    // now answer 404 like unknown sessions.
    for (int i = 0; i < 20; ++i)
        ASSERT_EQ(client->send("PUT", openSession("more.bin"), "12345", {{"Content-Range", "bytes 0-4/5"}}).status, 201);
    EXPECT_EQ(client->send("PUT", location, QByteArray(), {{"Content-Range", "bytes */5"}}).status, 404);
    EXPECT_EQ(client->send("PUT", updateLocation, QByteArray(), {{"Content-Range", "bytes */3"}}).status, 404);
}

TEST_F(TransferTest, ResumableRefusals)
{
    const QString create = base + QStringLiteral("/feeds/upload/create-session/default/private/full");
    // The total length is mandatory when opening a session; a type alone is not enough.
    EXPECT_EQ(client->send("POST", create, QByteArray(), {{"X-Upload-Content-Type", "text/plain"}}).status, 400);
    EXPECT_EQ(client->send("POST", create, "<entry", {{"X-Upload-Content-Length", "5"}}).status, 400);
    service.setMaxUploadSize(email, QStringLiteral("pdf"), 10);
    // The declared length is checked when the session is opened: 11 against a limit of 10 is
    // refused before any content is sent.
    EXPECT_EQ(client->send("POST", create, QByteArray(), {{"X-Upload-Content-Type", "application/pdf"}, {"X-Upload-Content-Length", "11"}}).status, 413);
    EXPECT_EQ(client->send("PUT", base + QStringLiteral("/feeds/upload/session/nosuch"), "abc", {{"Content-Range", "bytes 0-2/3"}}).status, 404);

    const auto session = client->send("POST", create, QByteArray(),
                                      {{"X-Upload-Content-Type", "text/plain"}, {"X-Upload-Content-Length", "5"}, {"Slug", "notes"}});
    const QString location = QString::fromUtf8(session.header("Location"));
    struct Case {
        QByteArray range;
        QByteArray body;
    };
    // In order: a total other than the declared 5, an end beyond the total, a start after the end,
    // four bytes for a range of five, an unknown unit, and a start at 1 while the session still
    // holds nothing.
    const Case bad[] = {{"bytes 0-4/6", "hello"}, {"bytes 0-9/5", "hello"}, {"bytes 3-1/5", "hello"}, {"bytes 0-4/5", "hell"},
                        {"bits 0-4/5", "hello"}, {"bytes 1-4/5", "ello"}};
    for (const Case &c : bad) {
        SCOPED_TRACE(c.range.constData());
        EXPECT_EQ(client->send("PUT", location, c.body, {{"Content-Range", c.range}}).status, 400);
    }
    // The same session then accepts the correct chunk, so none of the refusals closed it or moved
    // its position.
    const auto done = client->send("PUT", location, "hello", {{"Content-Range", "bytes 0-4/5"}});
    ASSERT_EQ(done.status, 201);
    const auto entry = AtomTestReader::readEntry(done.body);
    EXPECT_EQ(entry.title, QStringLiteral("notes"));
    EXPECT_EQ(entry.kind, QStringLiteral("document"));
}

TEST_F(TransferTest, ResumableUpdateOfAnExistingItem)
{
    const QString pdf = service.addFile(email, QStringLiteral("a.pdf"), QStringLiteral("application/pdf"), "%PDF-1 old");
    const auto entry = AtomTestReader::readEntry(client->get(entryUrl(pdf)).body);
    const QString editUrl = entry.links.value(QStringLiteral("http://schemas.google.com/g/2005#resumable-edit-media"));
    ASSERT_FALSE(editUrl.isEmpty());
    // The etag is checked when the session is opened, so an outdated client learns of the conflict
    // before sending any content.
    EXPECT_EQ(client->send("PUT", editUrl, QByteArray(), {{"If-Match", "\"E0\""}, {"X-Upload-Content-Length", "6"}}).status, 412);
    const auto session = client->send("PUT", editUrl, QByteArray(),
                                      {{"If-Match", entry.etag.toUtf8()}, {"X-Upload-Content-Type", "application/pdf"}, {"X-Upload-Content-Length", "6"}});
    ASSERT_EQ(session.status, 200);
    const auto done = client->send("PUT", QString::fromUtf8(session.header("Location")), "%PDF-2", {{"Content-Range", "bytes 0-5/6"}});
    // An update answers 200 because no item is created, and the existing download address must
    // serve the new six bytes.
    EXPECT_EQ(done.status, 200);
    EXPECT_EQ(client->get(entry.contentSrc).body, QByteArray("%PDF-2"));
}

// A title is kept as it was given, blanks at either end included, whichever
// way the item was made; only a title of nothing takes the default.
TEST_F(TransferTest, TitlesKeepTheirBlanksOnEveryWayIn)
{
    const QString uploads = feed() + QStringLiteral("?convert=false");
    const QString create = base + QStringLiteral("/feeds/upload/create-session/default/private/full?convert=false");
    // Blanks at the ends of a header value are dropped in HTTP, so the title must be encoded to
    // survive: " lead.txt" travels as "%20lead.txt" and a tab as "%09".
    const auto slugOf = [](const QString &title) { return QUrl::toPercentEncoding(title); };
    using Make = std::function<HttpTestClient::Response(const QString &)>;
    // Each way takes a title, creates one item and returns the final response, so one loop can
    // check them all alike. The lambdas refer to local variables and must not outlive the test.
    const std::pair<const char *, Make> ways[] = {
        {"entry", [&](const QString &title) { return atomSend("POST", feed(), entryXml(title, QStringLiteral("folder"))); }},
        {"media with a Slug", [&](const QString &title) { return media(uploads, "x", "text/plain", slugOf(title)); }},
        {"multipart",
         [&](const QString &title) {
             const QByteArray body = "--B\r\nContent-Type: application/atom+xml\r\n\r\n" + entryXml(title)
                 + "\r\n--B\r\nContent-Type: text/plain\r\n\r\nx\r\n--B--\r\n";
             return client->send("POST", uploads, body, {{"Content-Type", "multipart/related; boundary=B"}});
         }},
        {"resumable",
         [&](const QString &title) {
             const auto session = client->send("POST", create, QByteArray(),
                                               {{"X-Upload-Content-Type", "text/plain"}, {"X-Upload-Content-Length", "1"}, {"Slug", slugOf(title)}});
             EXPECT_EQ(session.status, 200);
             // One byte is the whole content, so the range starts and ends at 0 and this single
             // chunk finishes the session.
             return client->send("PUT", QString::fromUtf8(session.header("Location")), "x", {{"Content-Range", "bytes 0-0/1"}});
         }},
    };
    // Blanks in front, behind, nothing but blanks, and tabs. The third must not be mistaken for an
    // empty title and replaced by the default.
    const QString titles[] = {QStringLiteral(" lead.txt"), QStringLiteral("trail.txt "), QStringLiteral("   "), QStringLiteral("\tboth\t")};
    for (const auto &[way, make] : ways) {
        for (const QString &title : titles) {
            // The quotes make leading and trailing blanks visible in a failure message.
            SCOPED_TRACE(std::string(way) + " \"" + title.toStdString() + "\"");
            const auto made = make(title);
            ASSERT_EQ(made.status, 201) << made.body.constData();
            const auto entry = AtomTestReader::readEntry(made.body);
            EXPECT_EQ(entry.title, title);
            // Checks the stored title as well as the one in the answer, so a difference between
            // the two would be noticed.
            EXPECT_EQ(service.item(email, entry.resourceId)->title, title);
        }
    }
    // Nothing at all is no title: the default stands in.
    const auto untitled = media(uploads, "x", "text/plain", QByteArray());
    ASSERT_EQ(untitled.status, 201);
    EXPECT_EQ(AtomTestReader::readEntry(untitled.body).title, QStringLiteral("Untitled"));

    // A rename keeps blanks the same way, and refuses only a title of nothing.
    const auto entry = AtomTestReader::readEntry(untitled.body);
    const auto blank = atomSend("PUT", entryUrl(entry.resourceId), entryXml(QStringLiteral("  ")), entry.etag.toUtf8());
    ASSERT_EQ(blank.status, 200) << blank.body.constData();
    const auto renamed = AtomTestReader::readEntry(blank.body);
    EXPECT_EQ(renamed.title, QStringLiteral("  "));
    // Uses the etag from the previous rename. With the older one the request could fail for being
    // out of date, and the 400 would say nothing about the empty title.
    EXPECT_EQ(atomSend("PUT", entryUrl(entry.resourceId), entryXml(QString("")), renamed.etag.toUtf8()).status, 400);
}
