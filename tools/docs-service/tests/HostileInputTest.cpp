/*
 * Sends text that XML cannot hold, or that is too long, through the several ways a title or an ACL
 * scope can reach the service, and requires a refusal with nothing stored. Helpers build and
 * encode the bad text by hand, since Qt's own conversion would replace the broken parts before
 * they were sent. The listings are parsed again after an attempt, because one bad character would
 * make a whole feed unreadable. The last test plants such text in the store directly and checks
 * what the feeds make of it.
 */
#include "ServiceFixture.h"

#include "docs-service/AtomWriter.h"
#include "docs-service/DocsText.h"

#include <QXmlStreamReader>

#include <functional>

namespace {
// A text with its UTF-16 units given one by one, so lone surrogates can be built.
QString units(std::initializer_list<char16_t> list)
{
    QString text;
    for (const char16_t unit : list)
        text.append(QChar(unit));
    return text;
}

// The code points of `text`; a lone surrogate stands as itself.
QList<char32_t> codePoints(const QString &text)
{
    QList<char32_t> points;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // The bounds check lets a high surrogate at the very end count as a lone one. A proper
        // pair, such as D83D DE00, becomes the single code point U+1F600, and the index skips its
        // second half.
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            points.append(QChar::surrogateToUcs4(c, text.at(i + 1)));
            ++i;
        } else {
            points.append(c.unicode());
        }
    }
    return points;
}

// UTF-8 as a careless client writes it: a lone surrogate gets its own three bytes.
QByteArray looseUtf8(const QString &text)
{
    QByteArray out;
    for (const char32_t c : codePoints(text)) {
        // `QString::toUtf8` would replace a lone surrogate, so the bytes are put together here. By
        // size, U+00E9 gives C3 A9, the lone half U+D83D gives ED A0 BD, which strict UTF-8
        // forbids, and U+1F600 gives F0 9F 98 80.
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// XML text for an element or attribute: markup escaped, and every character
// XML may not hold written as a character reference (which a parser refuses).
QByteArray xmlText(const QString &text)
{
    QByteArray out;
    for (const char32_t c : codePoints(text)) {
        // Tab and line feed are allowed in XML but go as references too: written raw in an
        // attribute, a parser would turn them into spaces, and the ACL scope value would not come
        // back as sent.
        if (!DocsText::isXmlChar(c) || c == '\t' || c == '\n')
            out += "&#x" + QByteArray::number(uint(c), 16) + ';';
        else if (c == '<')
            out += "&lt;";
        else if (c == '&')
            out += "&amp;";
        else if (c == '"')
            out += "&quot;";
        else
            out += looseUtf8(QString::fromUcs4(&c, 1));
    }
    return out;
}

// Without a kind no category is written, which is the form the PUT and multipart cases use.
QByteArray entryWithTitle(const QString &title, const QString &kind = QString())
{
    QByteArray xml = "<entry xmlns=\"http://www.w3.org/2005/Atom\"><title>" + xmlText(title) + "</title>";
    if (!kind.isEmpty())
        xml += "<category scheme=\"http://schemas.google.com/g/2005#kind\" term=\"http://schemas.google.com/docs/2007#"
            + kind.toUtf8() + "\"/>";
    return xml + "</entry>";
}

// The reader reports an error only when it gets there, so the document is read to its end. An
// empty result means well-formed.
QString xmlError(const QByteArray &xml)
{
    QXmlStreamReader reader(xml);
    while (!reader.atEnd())
        reader.readNext();
    return reader.hasError() ? reader.errorString() : QString();
}

struct TextCase {
    const char *name;
    QString text;
    bool good;
};

QList<TextCase> textCases()
{
    // These are 1,024 code points but 2,048 UTF-16 units, so a limit that counted `size()` would
    // refuse a text that is allowed.
    QString astral1024;
    for (int i = 0; i < 1024; ++i)
        astral1024 += QString::fromUcs4(U"\U0001F600", 1);
    // The texts of 1,025 and 1,024 characters mark the limit from both sides. Literals such as
    // "a\x01" "b" are split because the hex escape would otherwise take the b as another digit.
    return {
        {"U+FFFE", QStringLiteral("a") + QChar(0xFFFE) + QStringLiteral("b"), false},
        {"U+FFFF", QStringLiteral("a") + QChar(0xFFFF), false},
        {"lone high surrogate", units({u'a', 0xD83D, u'b'}), false},
        {"lone low surrogate", units({u'a', 0xDE00, u'b'}), false},
        {"U+0001", QStringLiteral("a\x01" "b"), false},
        {"U+001F", QStringLiteral("a\x1f" "b"), false},
        {"1,025 characters", QString(1025, QLatin1Char('n')), false},
        {"1,024 characters", QString(1024, QLatin1Char('n')), true},
        {"tab and line feed", QStringLiteral("a\tb\nc"), true},
        {"beyond the BMP", QStringLiteral("smile ") + QString::fromUcs4(U"\U0001F600", 1), true},
        {"1,024 characters beyond the BMP", astral1024, true},
    };
}
} // namespace

class HostileInputTest : public ServiceFixture {
protected:
    // Every listing of the account, folders and hidden and trashed items included, must stay well-formed.
    void expectListingsWellFormed(const char *name)
    {
        for (const QString &url : {feed() + QStringLiteral("?showfolders=true&showhidden=true"),
                                   feed() + QStringLiteral("/-/trashed?showfolders=true")}) {
            const auto listing = client->get(url);
            EXPECT_EQ(listing.status, 200) << name;
            EXPECT_EQ(xmlError(listing.body), QString()) << name << " " << url.toStdString();
        }
    }

    // The resumable-upload session for `slug`, finished: the status of opening it, the new item when it was opened.
    std::pair<int, QString> resumableUpload(const QByteArray &slug)
    {
        const QString create = base + QStringLiteral("/feeds/upload/create-session/default/private/full?convert=false");
        const auto session = client->send("POST", create, QByteArray(),
                                          {{"X-Upload-Content-Type", "text/plain"}, {"X-Upload-Content-Length", "5"}, {"Slug", slug}});
        // Bad text should be caught when the session is opened, before any content is sent, so
        // there is no item to report.
        if (session.status != 200)
            return {session.status, QString()};
        // The five bytes of "hello" go in one piece, 0 to 4 of 5, to the address the opening
        // answer named, which completes the upload.
        const auto done = client->send("PUT", QString::fromUtf8(session.header("Location")), "hello",
                                       {{"Content-Range", "bytes 0-4/5"}});
        EXPECT_EQ(done.status, 201) << done.body.constData();
        return {session.status, AtomTestReader::readEntry(done.body).resourceId};
    }
};

// Crosses the targets with the texts, 7 times 11 attempts. A target is a function that sends one
// text its own way and returns the status and the ID of a new item, or an empty ID where it makes
// none and checks its effect itself.
TEST_F(HostileInputTest, TextsAreKeptOnlyWhenXmlMayHoldThem)
{
    const QString doc = service.addDocument(email, DocsService::Document, QStringLiteral("Original"), "<p>x</p>");
    const QString aclUrl = entryUrl(doc) + QStringLiteral("/acl");
    using Attempt = std::function<std::pair<int, QString>(const QString &)>;  // status, the ID of a new item
    const auto created = [](const HttpTestClient::Response &response) {
        return std::pair{response.status, AtomTestReader::readEntry(response.body).resourceId};
    };
    const QList<std::pair<const char *, Attempt>> targets = {
        {"Slug of an upload",
         [&](const QString &text) {
             // The header takes the loose bytes percent-encoded, so broken UTF-8 arrives intact
             // for the service to judge.
             return created(client->send("POST", feed(), "hello",
                                         {{"Content-Type", "text/plain"}, {"Slug", looseUtf8(text).toPercentEncoding()}}));
         }},
        {"Slug of a resumable upload", [&](const QString &text) { return resumableUpload(looseUtf8(text).toPercentEncoding()); }},
        {"title of a multipart upload",
         [&](const QString &text) {
             const QByteArray body = "--B\r\nContent-Type: application/atom+xml\r\n\r\n" + entryWithTitle(text)
                 + "\r\n--B\r\nContent-Type: text/plain\r\n\r\nhello\r\n--B--\r\n";
             return created(client->send("POST", feed(), body, {{"Content-Type", "multipart/related; boundary=B"}}));
         }},
        {"title of a new folder",
         [&](const QString &text) { return created(atomSend("POST", feed(), entryWithTitle(text, QStringLiteral("folder")))); }},
        {"title of a new document",
         [&](const QString &text) { return created(atomSend("POST", feed(), entryWithTitle(text, QStringLiteral("document")))); }},
        {"title set by PUT",
         [&](const QString &text) {
             const int status = atomSend("PUT", entryUrl(doc), entryWithTitle(text)).status;
             const QString title = service.item(email, doc)->title;
             EXPECT_EQ(title, status == 200 ? text : QStringLiteral("Original"));
             // Puts the title back, since the check above expects "Original" whenever the next
             // text is refused.
             atomSend("PUT", entryUrl(doc), entryWithTitle(QStringLiteral("Original")));
             return std::pair{status, QString()};
         }},
        {"ACL scope value",
         [&](const QString &text) {
             const QByteArray xml = "<entry xmlns=\"http://www.w3.org/2005/Atom\" xmlns:gAcl=\"http://schemas.google.com/acl/2007\">"
                                    "<gAcl:role value=\"reader\"/><gAcl:scope type=\"group\" value=\""
                 + xmlText(text) + "\"/></entry>";
             // Counted before the request so that a refused scope is seen to have added no rule.
             const auto rules = service.item(email, doc)->acl.size();
             const int status = atomSend("POST", aclUrl, xml).status;
             const auto &acl = service.item(email, doc)->acl;
             EXPECT_EQ(acl.size(), rules + (status == 201 ? 1 : 0));
             if (status == 201) {
                 EXPECT_EQ(acl.last().scopeValue, text);
                 // The ACL feed is parsed here because the listing check after each attempt does
                 // not read it.
                 EXPECT_EQ(xmlError(client->get(aclUrl).body), QString());
                 // Takes the accepted rule out again so that the next text starts from the same
                 // list.
                 service.item(email, doc)->acl.removeLast();
             }
             return std::pair{status, QString()};
         }},
    };
    for (const auto &[target, attempt] : targets) {
        for (const TextCase &c : textCases()) {
            SCOPED_TRACE(std::string(target) + ": " + c.name);
            // Taken anew for each attempt, as documents from accepted texts stay in the account.
            const int before = service.store().account(email)->itemCount();
            const auto [status, id] = attempt(c.text);
            if (!c.good) {
                EXPECT_EQ(status, 400);
                EXPECT_EQ(service.store().account(email)->itemCount(), before);
            } else {
                // The success codes differ, 200 for a PUT or an opened session and 201 for
                // something created, so a range is checked.
                EXPECT_GE(status, 200);
                EXPECT_LT(status, 300);
                if (!id.isEmpty()) {
                    ASSERT_NE(service.item(email, id), nullptr);
                    EXPECT_EQ(service.item(email, id)->title, c.text);
                }
            }
            // Run after accepted texts as well: tabs and characters beyond the BMP must also come
            // out as readable XML.
            expectListingsWellFormed(c.name);
        }
    }
}

TEST_F(HostileInputTest, RefusalsSayWhatIsWrong)
{
    struct Case {
        const char *name;
        QByteArray slug;
        // Compared as a prefix, so the answer may go on after it.
        QByteArray reasonStart;
    };
    // Positions count from 1: in "a%EF%BF%BE" the a is the first character and U+FFFE the second.
    // The malformed rows differ in kind: ED A0 80 is an encoded surrogate, C0 AF spells a slash in
    // two bytes where one is due, E2 82 lacks its third byte, and FF starts no sequence.
    const QList<Case> cases = {
        {"U+FFFE", "a%EF%BF%BE", "Slug holds a character that is not allowed: U+FFFE at position 2"},
        {"U+0001", "%01", "Slug holds a character that is not allowed: U+0001 at position 1"},
        {"too long", QByteArray(1025, 'x'), "Slug too long: more than 1024 characters"},
        {"encoded surrogate", "%ED%A0%80", "Slug is not well-formed percent-encoded UTF-8"},
        {"overlong encoding", "%C0%AF", "Slug is not well-formed percent-encoded UTF-8"},
        {"cut-off sequence", "abc%E2%82", "Slug is not well-formed percent-encoded UTF-8"},
        {"raw byte that starts nothing", "ab\xff", "Slug is not well-formed percent-encoded UTF-8"},
    };
    for (const Case &c : cases) {
        const auto response = client->send("POST", feed(), "x", {{"Content-Type", "text/plain"}, {"Slug", c.slug}});
        EXPECT_EQ(response.status, 400) << c.name;
        EXPECT_TRUE(response.body.startsWith(c.reasonStart)) << c.name << ": " << response.body.constData();
    }
    EXPECT_EQ(service.store().account(email)->itemCount(), 0);

    // A long title of characters that take several bytes is counted in characters, not bytes.
    const QString accents(1024, QChar(0xE9));
    // Each character is two bytes in UTF-8 and six once percent-encoded, so the header holds 6,144
    // characters for a title of 1,024.
    const auto kept = client->send("POST", feed(), "x", {{"Content-Type", "text/plain"}, {"Slug", accents.toUtf8().toPercentEncoding()}});
    ASSERT_EQ(kept.status, 201) << kept.body.constData();
    EXPECT_EQ(AtomTestReader::readEntry(kept.body).title, accents);

    const QString doc = service.addDocument(email, DocsService::Document, QStringLiteral("Doc"), "<p/>");
    const auto put = atomSend("PUT", entryUrl(doc), entryWithTitle(QString(5000, QLatin1Char('t'))));
    EXPECT_EQ(put.status, 400);
    EXPECT_EQ(put.body.trimmed(), QByteArray("Title too long: more than 1024 characters"));
    EXPECT_EQ(service.item(email, doc)->title, QStringLiteral("Doc"));
}

TEST_F(HostileInputTest, BatchEntriesWithBadTitlesFailAlone)
{
    const QString doc = service.addDocument(email, DocsService::Document, QStringLiteral("Doc"), "<p/>");
    // Three operations: an update of the document with a title of 1,025 characters, a new folder
    // with one of 2,000, and a new folder called Fine. The first two must fail without stopping
    // the third.
    const QByteArray batch =
        "<feed xmlns=\"http://www.w3.org/2005/Atom\" xmlns:batch=\"http://schemas.google.com/gdata/batch\""
        " xmlns:gd=\"http://schemas.google.com/g/2005\">"
        "<entry><batch:id>1</batch:id><batch:operation type=\"update\"/><gd:resourceId>" + doc.toUtf8()
        + "</gd:resourceId><title>" + QByteArray(1025, 'x') + "</title></entry>"
        "<entry><batch:operation type=\"insert\"/><title>" + QByteArray(2000, 'y')
        + "</title><category scheme=\"http://schemas.google.com/g/2005#kind\" term=\"http://schemas.google.com/docs/2007#folder\"/></entry>"
        "<entry><batch:operation type=\"insert\"/><title>Fine</title>"
        "<category scheme=\"http://schemas.google.com/g/2005#kind\" term=\"http://schemas.google.com/docs/2007#folder\"/></entry>"
        "</feed>";
    const auto response = atomSend("POST", feed() + QStringLiteral("/batch"), batch);
    // The batch as a whole is answered with 200 although parts of it fail; the outcome stands in
    // each result's own status, in the order sent.
    ASSERT_EQ(response.status, 200) << response.body.constData();
    const auto results = AtomTestReader::read(response.body);
    ASSERT_EQ(results.entries.size(), 3);
    EXPECT_EQ(results.entries.at(0).batchStatus, 400);
    EXPECT_EQ(results.entries.at(1).batchStatus, 400);
    EXPECT_EQ(results.entries.at(2).batchStatus, 201);
    EXPECT_EQ(service.item(email, doc)->title, QStringLiteral("Doc"));
    // The document seeded above and the folder Fine.
    EXPECT_EQ(service.store().account(email)->itemCount(), 2);
}

TEST_F(HostileInputTest, FeedsStayWellFormedOverTextsStoredBefore)
{
    // Texts an older version kept unchecked: the feeds show U+FFFD in their place.
    const QString stored = QStringLiteral("a") + QChar(0xFFFE) + QStringLiteral("b\x01" "c") + units({0xD800})
        + QStringLiteral("d") + QChar(0xFFFF);
    // The four characters XML cannot hold, U+FFFE, U+0001, the lone U+D800 and U+FFFF, are
    // replaced one for one.
    const QString shown = QStringLiteral("a\uFFFDb\uFFFDc\uFFFDd\uFFFD");
    // Adding through `service` skips the checks that requests go through, which is how the bad
    // text gets in.
    const QString folder = service.addFolder(email, stored);
    const QString doc = service.addDocument(email, DocsService::Document, stored, "<p/>", {folder});
    service.setTrashed(email, service.addDocument(email, DocsService::Document, stored, "<p/>"), true);

    const auto listing = client->get(feed() + QStringLiteral("?showfolders=true"));
    ASSERT_EQ(listing.status, 200);
    ASSERT_EQ(xmlError(listing.body), QString());
    const auto entries = AtomTestReader::read(listing.body).entries;
    // The folder and the document in it; the third item is in the trash and is looked up
    // separately below.
    ASSERT_EQ(entries.size(), 2);
    for (const auto &entry : entries)
        EXPECT_EQ(entry.title, shown);
    // The parent link names the folder in an attribute.
    EXPECT_TRUE(listing.body.contains("title=\"" + shown.toUtf8() + '"'));

    const auto entry = client->get(entryUrl(doc));
    EXPECT_EQ(xmlError(entry.body), QString());
    EXPECT_EQ(AtomTestReader::readEntry(entry.body).title, shown);
    const auto trash = client->get(feed() + QStringLiteral("/-/trashed"));
    EXPECT_EQ(xmlError(trash.body), QString());
    EXPECT_EQ(AtomTestReader::read(trash.body).entries.size(), 1);
}
