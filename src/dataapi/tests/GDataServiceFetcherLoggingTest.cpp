// The HTTP fetcher's log: what a sign-in and a call leave in it, that nothing
// is written while it is off, and that no secret reaches it.
#include "PrivateServerDefaults.h"

#include "dataapi/GDataHTTPFetcher.h"
#include "dataapi/GDataHTTPLogger.h"
#include "dataapi/GDataServiceGoogleDocs.h"
#include "dataapi/GDataServiceTicket.h"
#include "docs-service/DocsService.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// A password with the characters a form body encodes.
const QString kPassword = QStringLiteral("Hunter2+&=pw");

// Built on each call from the folder and process name the fetcher reports, so the tests look where
// the fetcher says it writes and hard-code just the file's ending.
QString logFile()
{
    return GDataHTTPFetcher::loggingDirectory() + u'/' + GDataHTTPFetcher::loggingProcessName() + QStringLiteral("_http_log_newest.html");
}

// Gives an empty string both for a log that can't be opened and for one with nothing in it. Tests
// that check a text is absent must therefore also prove the log has content, or a missing file
// would pass.
QString readLog()
{
    QFile file(logFile());
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Masks off the file type and keeps the nine permission bits. A path that can't be read gives 0,
// which matches neither 0700 nor 0600, so a missing file fails the comparison.
unsigned modeOf(const QString &path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? unsigned(st.st_mode & 0777) : 0u;
}

} // namespace

// Runs a sign-in and a feed call against a local server, leaving the log file for each test to
// inspect. Logging is switched through static calls that take no service, so a test sets it before
// calling signInAndFetch().
class GDataServiceFetcherLoggingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        base = server.start();
        // A fatal failure here makes the framework skip the test body, so no test runs without a
        // server address.
        ASSERT_FALSE(base.isEmpty());
        email = server.addAccount(QStringLiteral("alice"), kPassword);
        // Has to come before the first call: the feed address is later taken from a static
        // function that is given no server, and the log is expected to show it under `base`.
        pointPrivateServersAt(base);
    }

    // ClientLogin, then one call that carries the token it gave.
    void signInAndFetch()
    {
        service.setUserCredentialsWithUsername(email, kPassword);
        // No delegate or callback is given; the outcome is read from the ticket once the wait
        // ends.
        auto ticket = service.authenticateWithDelegate(nullptr, nullptr);
        ticket->waitForTicket(10000);
        // A fatal assertion leaves just this helper, not the test that called it. That is why each
        // caller checks HasFatalFailure() straight afterwards.
        ASSERT_TRUE(ticket->fetchError().isNull()) << ticket->fetchError().localizedDescription().toStdString();
        // Kept so that a test can search the log for the very token the server issued.
        token = service.authToken();
        ASSERT_FALSE(token.isEmpty());
        auto feed = service.fetchFeedWithURL(GDataServiceGoogleDocs::docsFeedURLUsingHTTPS(false), nullptr, nullptr);
        feed->waitForTicket(10000);
        ASSERT_TRUE(feed->fetchError().isNull()) << feed->fetchError().localizedDescription().toStdString();
    }

    // Declared before the service, so it is destroyed after it and outlives the client that talks
    // to it.
    DocsService server;
    QString base;
    QString email;
    QString token;
    GDataServiceGoogleDocs service;
};

TEST_F(GDataServiceFetcherLoggingTest, SignInWithLoggingOnShowsTheRequestsButNoPasswordOrToken)
{
    // Switched on before the sign-in, because the ClientLogin exchange is the part that carries
    // the password.
    GDataHTTPFetcher::setIsLoggingEnabled(true);
    signInAndFetch();
    ASSERT_FALSE(HasFatalFailure());

    const QString log = readLog();
    ASSERT_FALSE(log.isEmpty()) << logFile().toStdString();
    // The requests and their answers are there.
    EXPECT_TRUE(log.contains(QStringLiteral("request: POST ") + base + QStringLiteral("/accounts/ClientLogin")));
    EXPECT_TRUE(log.contains(QStringLiteral("request: GET ") + base + QStringLiteral("/feeds/")));
    EXPECT_TRUE(log.contains(QStringLiteral("response: 200")));
    // Searched for in its percent-encoded spelling, as a form body carries it.
    EXPECT_TRUE(log.contains(QString::fromLatin1(QUrl::toPercentEncoding(email)))) << "the account's address is no secret";
    // Nothing that signs in is.
    for (const QString &secret : {kPassword, QString::fromLatin1(QUrl::toPercentEncoding(kPassword)), kPassword.toHtmlEscaped(), token})
        EXPECT_FALSE(log.contains(secret)) << secret.toStdString();
    // The loop above looks for the password in three spellings: as typed, as the form sends it
    // (Hunter2%2B%26%3Dpw) and as HTML shows it (Hunter2+&amp;=pw). These lines prove the other
    // half: the fields were logged with their values replaced, not dropped.
    EXPECT_TRUE(log.contains(QStringLiteral("Passwd=(masked)")));
    EXPECT_TRUE(log.contains(QStringLiteral("Authorization: GoogleLogin (masked)")));
    for (const char *line : {"SID=(masked)", "LSID=(masked)", "Auth=(masked)"})
        EXPECT_TRUE(log.contains(QLatin1String(line))) << line;
}

TEST_F(GDataServiceFetcherLoggingTest, WithLoggingOffNothingIsWritten)
{
    // The test's starting condition: with logging already on, the check below for a missing folder
    // would mean nothing.
    ASSERT_FALSE(GDataHTTPFetcher::isLoggingEnabled());
    signInAndFetch();
    ASSERT_FALSE(HasFatalFailure());
    // Stricter than an empty log: with logging off, even the folder must not be created.
    EXPECT_FALSE(QFileInfo::exists(GDataHTTPFetcher::loggingDirectory()));

    // Switched off again after a request was logged: the later ones are not.
    GDataHTTPFetcher::setIsLoggingEnabled(true);
    signInAndFetch();
    ASSERT_FALSE(HasFatalFailure());
    GDataHTTPFetcher::setIsLoggingEnabled(false);
    const QString before = readLog();
    // Without this, two unreadable logs would compare as equal empty strings and the last check
    // would pass.
    ASSERT_FALSE(before.isEmpty());
    signInAndFetch();
    ASSERT_FALSE(HasFatalFailure());
    // Compares the whole text, so one appended entry or a rewritten file would show.
    EXPECT_EQ(readLog(), before);
}

TEST_F(GDataServiceFetcherLoggingTest, TheLogIsPrivateToTheUserAndHoldsThisRunOnly)
{
    // A folder left readable by others is made private; a log of an earlier run is replaced.
    const QString folder = GDataHTTPFetcher::loggingDirectory();
    ASSERT_TRUE(QDir().mkpath(folder));
    // Set explicitly because the mode mkpath() leaves depends on the process's umask.
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0755), 0);
    {
        // The inner block closes the file, so the old text is on disk before the logger opens the
        // same path.
        QFile old(logFile());
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("an earlier run\n");
    }
    EXPECT_TRUE(folder.startsWith(QDir::homePath())) << "under the user's own data folder";

    // Switched on after the open folder and the old log are in place, so the logger has to deal
    // with both.
    GDataHTTPFetcher::setIsLoggingEnabled(true);
    signInAndFetch();
    ASSERT_FALSE(HasFatalFailure());
    // The group and other bits of 0755 must be gone: 0700 for the folder, 0600 for the file.
    EXPECT_EQ(modeOf(folder), 0700u);
    EXPECT_EQ(modeOf(logFile()), 0600u);
    const QString log = readLog();
    EXPECT_FALSE(log.contains(QStringLiteral("an earlier run")));
    EXPECT_EQ(log.count(QStringLiteral("<html")), 1) << "one head, the entries appended below it";
    // At least the ClientLogin POST and the feed GET; a lower bound, so further requests would not
    // break the test.
    EXPECT_GE(log.count(QStringLiteral("class=\"request\"")), 2);
}

// Calls the masking functions directly, with no server or log file, so each rule can be checked on
// a small input.
TEST(GDataHTTPLoggerTest, MasksSecretsWhereverTheyTravel)
{
    // Taken from the logger here, while the tables below spell out "(masked)", which pins the text
    // itself.
    const QString masked = GDataHTTPLogger::maskedValue();
    // Addresses: secret query items and fragment items, and user info.
    EXPECT_EQ(GDataHTTPLogger::maskedURL(QUrl(QStringLiteral("http://bob:pw@127.0.0.1:8080/feeds?alt=json&access_token=abc&author=Bob"))),
              QStringLiteral("http://127.0.0.1:8080/feeds?alt=json&access_token=") + masked + QStringLiteral("&author=Bob"));
    EXPECT_EQ(GDataHTTPLogger::maskedURL(QUrl(QStringLiteral("http://127.0.0.1/cb#state=1&oauth_token=xyz"))),
              QStringLiteral("http://127.0.0.1/cb#state=1&oauth_token=") + masked);

    // Header fields.
    struct Header {
        const char *name;
        const char *value;
        const char *logged;
    };
    // Authorization keeps its scheme word when there is one: "Bearer ya29.token" becomes "Bearer
    // (masked)", while "opaque" is masked whole. Address headers lose just the values of their
    // secret items, so `state=s` stays beside a masked `code`. The plain rows guard against
    // masking too much.
    const Header headers[] = {
        {"Authorization", "Bearer ya29.token", "Bearer (masked)"},
        {"Authorization", "opaque", "(masked)"},
        {"Cookie", "SID=1; HSID=2", "(masked)"},
        {"Set-Cookie", "SID=1; Path=/", "(masked)"},
        {"X-Upload-Content-Length", "1234", "1234"},
        {"GData-Version", "3.0", "3.0"},
        {"Location", "http://127.0.0.1:9/cb?code=1&access_token=ya29&state=s", "http://127.0.0.1:9/cb?code=(masked)&access_token=(masked)&state=s"},
        {"Content-Location", "http://127.0.0.1:9/cb#id_token=abc", "http://127.0.0.1:9/cb#id_token=(masked)"},
        {"Location", "http://127.0.0.1:9/feeds/default/private/full?v=3", "http://127.0.0.1:9/feeds/default/private/full?v=3"},
    };
    for (const Header &header : headers)
        EXPECT_EQ(GDataHTTPLogger::maskedHeaderValue(header.name, header.value), QByteArray(header.logged)) << header.name;

    // Bodies: forms, ClientLogin answers, JSON token answers.
    struct Body {
        QByteArray body;
        QByteArray type;
        QString logged;
    };
    // Names are masked by position, not by text: `refresh_token` stays as the value of
    // `grant_type` but has its own value masked. The JSON value x\"y holds an escaped quote, and
    // stopping there would leave its tail in the log. The PNG bytes are given a length of 10
    // because the literal ends in two zero bytes, where a length taken from the string would stop
    // at 8.
    const QList<Body> bodies = {
        {"grant_type=refresh_token&refresh_token=1%2Fabc&client_id=cordwyn&client_secret=s3", "application/x-www-form-urlencoded",
         "grant_type=refresh_token&refresh_token=(masked)&client_id=cordwyn&client_secret=(masked)"},
        {"SID=DQAAA\nLSID=EFGH\nAuth=IJKL\n", "text/plain", "SID=(masked)\nLSID=(masked)\nAuth=(masked)\n"},
        {"Error=BadAuthentication\n", "text/plain", "Error=BadAuthentication\n"},
        {R"js({"access_token": "ya29", "expires_in": 3600, "id_token":"x\"y", "scope": "docs"})js", "application/json",
         R"js({"access_token": "(masked)", "expires_in": 3600, "id_token":"(masked)", "scope": "docs"})js"},
        {"<entry><title>Plan</title></entry>", "application/atom+xml", "<entry><title>Plan</title></entry>"},
        {QByteArray("\x89PNG\r\n\x1a\n\0\0", 10), "image/png", "(10 bytes of image/png, not shown)"},
    };
    for (const Body &body : bodies)
        EXPECT_EQ(GDataHTTPLogger::maskedBodyText(body.body, body.type), body.logged) << body.body.toStdString();

    // A long body is cut, its length told; a secret near the cut is still masked.
    const QByteArray longBody = QByteArray(GDataHTTPLogger::MaximumLoggedBodyLength - 4, 'a') + "&Passwd=averylongpassword";
    // The body is 21 bytes over the limit, which falls inside the field's name, just after "&Pas".
    // No part of the password may appear, whichever of cutting and masking comes first.
    const QString cut = GDataHTTPLogger::maskedBodyText(longBody, "application/x-www-form-urlencoded");
    EXPECT_FALSE(cut.contains(QStringLiteral("averylong")));
    // The length told is that of the full body, not of the part kept.
    EXPECT_TRUE(cut.endsWith(QStringLiteral("(%1 bytes in all)").arg(longBody.size())));
    // The 40 extra characters leave room for the closing note on the length.
    EXPECT_LE(cut.size(), GDataHTTPLogger::MaximumLoggedBodyLength + 40);
}
