// Problem reports to the maker's tracker: the form that is sent, how replies
// are read, one report at a time, and failures of the connection.
#include "docs-service/DocsService.h"
#include "foundation/QCURLConnection.h"
#include "interfacekit/tests/WidgetTestSupport.h"
#include "platform/BundleInfo.h"
#include "platform/UserDefaults.h"
#include "reporting/QCScoutSumbitter.h"
#include "reporting/QCSystemInformation.h"

#include <QCoreApplication>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <optional>

namespace {

// What the delegate heard, in order: "failed-from", "failed", "succeeded-from", "succeeded".
struct Outcome {
    // Holds one entry per callback, in the order they came, so a test can check both which
    // callbacks ran and their order.
    QStringList calls;
    QString error;
    QString response;
    // Only the callbacks that pass the sender set this, so it stays null if none of them ran.
    QCScoutSumbitter *from = nullptr;

    // The callbacks capture this object by pointer, so the Outcome must stay in place and alive
    // for as long as the submitter may still call them.
    QCScoutSumbitterDelegate delegate()
    {
        QCScoutSumbitterDelegate d;
        d.scoutSubmitFailedWithErrorFrom = [this](QCScoutSumbitter *s, const QCError &e) {
            calls << QStringLiteral("failed-from");
            from = s;
            error = e.localizedDescription();
        };
        d.scoutSubmitFailedWithError = [this](const QCError &) { calls << QStringLiteral("failed"); };
        d.scoutSubmitSucceededWithResponseFrom = [this](QCScoutSumbitter *s, const QString &r) {
            calls << QStringLiteral("succeeded-from");
            from = s;
            response = r;
        };
        d.scoutSubmitSucceededWithResponse = [this](const QString &) { calls << QStringLiteral("succeeded"); };
        return d;
    }
    // One finished report makes two calls, the form with the sender and then the plain one.
    // Waiting for both keeps a test from checking the list after only the first.
    bool done() const { return calls.size() == 2; }
};

// Answers every request with the same body, so replies the document service
// never gives can be tried.
class CannedServer {
public:
    // With dropConnection set, the request is still read to its end, but the socket is then closed
    // without a reply and body goes unused.
    explicit CannedServer(const QByteArray &body, bool dropConnection = false)
    {
        // No port is given, so the system picks a free one. address() reads it back from the
        // server.
        server.listen(QHostAddress::LocalHost);
        // body is captured by value because the handler runs long after the constructor's
        // reference may have ended.
        QObject::connect(&server, &QTcpServer::newConnection, [this, body, dropConnection] {
            // One signal may stand for several waiting connections, so the queue is emptied each
            // time. The sockets are children of the server and go away with it.
            while (QTcpSocket *socket = server.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, body, dropConnection] {
                    // Answered once the whole request (headers and body) is in.
                    const QByteArray received = socket->property("received").toByteArray() + socket->readAll();
                    // readyRead may come with only a part of the request, so the bytes so far are
                    // kept on the socket itself and each connection gathers its own.
                    socket->setProperty("received", received);
                    // The blank line ends the headers. Until it has come, the body's length can't
                    // be worked out and the handler waits for more bytes.
                    const qsizetype end = received.indexOf("\r\n\r\n");
                    if (end < 0)
                        return;
                    // 15 is the length of "content-length:". The name is looked up in a lower-case
                    // copy, which has the same offsets, so any spelling of the header's case
                    // matches while the value is cut from the bytes as received.
                    const qsizetype length = received.mid(received.toLower().indexOf("content-length:") + 15).split('\r').first().trimmed().toLongLong();
                    // The 4 counts the blank line's own bytes. With the headers ending at 120 and
                    // a length of 30, the reply waits until 154 bytes are in.
                    if (received.size() < end + 4 + length)
                        return;
                    if (!dropConnection) {
                        socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nConnection: close\r\nContent-Length: "
                                      + QByteArray::number(body.size()) + "\r\n\r\n" + body);
                    }
                    // Bytes still waiting to be written are sent before the socket closes, so the
                    // reply above isn't cut short.
                    socket->disconnectFromHost();
                });
            }
        });
    }
    QString address() const { return QStringLiteral("http://127.0.0.1:%1").arg(server.serverPort()); }

private:
    QTcpServer server;
};

// The parent owns the submitter, so callers don't delete it.
QCScoutSumbitter *filledSubmitter(QObject *parent)
{
    auto *submitter = new QCScoutSumbitter(parent);
    submitter->setScoutUsername(QStringLiteral("RadeRiv"));
    submitter->setScoutProject(QStringLiteral("Feedback - Cordwyn"));
    submitter->setScoutArea(QStringLiteral("Mac"));
    submitter->setDescription(QStringLiteral("Cordwyn: crashed"));
    // Set to true because false is what goes out by default: a "1" in the received form proves
    // that the setter's value was used.
    submitter->setForceNewBug(true);
    return submitter;
}

} // namespace

// The body, field by field: what is left out, what goes empty, what always goes.
TEST(ScoutSumbitterTest, TheFormLeavesOutOnlyWhatItsRulesSay)
{
    // Each case fills a new submitter through set and lists the form it must produce.
    struct Case {
        const char *name;
        std::function<void(QCScoutSumbitter &)> set;
        // A list and not a map, so a wrong order or a field sent twice also fails the comparison.
        QList<QPair<QString, QString>> expected;
    };
    const QList<Case> cases = {
        {"nothing set: only the two fields that always go",
         [](QCScoutSumbitter &) {},
         {{"ForceNewBug", "0"}, {"FriendlyResponse", "0"}}},
        {"empty e-mail, extra and message are left out",
         [](QCScoutSumbitter &s) {
             s.setEmail(QStringLiteral(""));
             s.setExtra(QStringLiteral(""));
             s.setMessage(QStringLiteral(""));
         },
         {{"ForceNewBug", "0"}, {"FriendlyResponse", "0"}}},
        {"empty user, project, area and description are sent empty",
         [](QCScoutSumbitter &s) {
             // These four differ from the e-mail, extra and message above: set to an empty text
             // they still go out, while never set, as in the first case, they don't. The submitter
             // must therefore keep "not set" and "set to empty" apart.
             s.setScoutUsername(QStringLiteral(""));
             s.setScoutProject(QStringLiteral(""));
             s.setScoutArea(QStringLiteral(""));
             s.setDescription(QStringLiteral(""));
             s.setForceNewBug(true);
         },
         {{"ScoutUserName", ""}, {"ScoutProject", ""}, {"ScoutArea", ""}, {"Description", ""}, {"ForceNewBug", "1"}, {"FriendlyResponse", "0"}}},
        {"every field, in order, with text that needs escaping",
         [](QCScoutSumbitter &s) {
             s.setScoutUsername(QStringLiteral("RadeRiv"));
             // QUrlQuery does not turn "+" into a space, so the spaces here come back right only
             // if the body writes them as %20.
             s.setScoutProject(QStringLiteral("Feedback - Cordwyn"));
             s.setScoutArea(QStringLiteral("Mac"));
             // Sent without escaping, this would be read back as two items, Description with "a"
             // and b with "c".
             s.setDescription(QStringLiteral("a&b=c"));
             s.setEmail(QStringLiteral("me+1@example.test"));
             // The line break and the letter outside ASCII must come back unchanged, which needs
             // the text escaped as UTF-8 bytes.
             s.setExtra(QStringLiteral("line 1\r\nline 2 ü"));
             s.setMessage(QStringLiteral("100% sure?"));
         },
         {{"ScoutUserName", "RadeRiv"},
          {"ScoutProject", "Feedback - Cordwyn"},
          {"ScoutArea", "Mac"},
          {"Description", "a&b=c"},
          {"ForceNewBug", "0"},
          {"Email", "me+1@example.test"},
          {"Extra", "line 1\r\nline 2 ü"},
          {"Message", "100% sure?"},
          {"FriendlyResponse", "0"}}},
    };
    for (const Case &c : cases) {
        QCScoutSumbitter submitter;
        c.set(submitter);
        // The body is parsed back instead of compared as raw text, so the test doesn't depend on
        // which harmless characters are escaped.
        const QUrlQuery query(QString::fromUtf8(submitter.requestBody()));
        QList<QPair<QString, QString>> sent;
        for (const auto &[key, value] : query.queryItems(QUrl::FullyDecoded))
            sent.append({key, value});
        EXPECT_EQ(sent, c.expected) << c.name << ": " << submitter.requestBody().toStdString();
    }
}

TEST(ScoutSumbitterTest, AReportReachesTheServiceAndSucceedsWithItsReply)
{
    DocsService service;
    ASSERT_FALSE(service.start().isEmpty());
    // The standard defaults are shared by the whole process, so each test that sends a report sets
    // the host itself before sending.
    UserDefaults::standard().setValue(QCScoutSubmitHost, service.baseUrl());

    QObject owner;
    QCScoutSumbitter *submitter = filledSubmitter(&owner);
    submitter->setEmail(QStringLiteral("me@example.test"));
    submitter->setMessage(QStringLiteral("It stopped."));
    Outcome outcome;
    submitter->sendReport(outcome.delegate());
    // No events have run since sendReport(), so the sending state must be set within that call and
    // not when the connection answers.
    EXPECT_TRUE(submitter->isSending());
    // A second send while the first runs does nothing and keeps the first delegate.
    Outcome ignored;
    // Changed after the first send began, so the form checked below also shows that the running
    // report keeps the message it started with.
    submitter->setMessage(QStringLiteral("changed"));
    submitter->sendReport(ignored.delegate());
    ASSERT_TRUE(spinUntil([&] { return outcome.done(); }));
    // No connection of the submitter is left: whatever it sent has been answered and told.
    ASSERT_TRUE(spinUntil([&] { return owner.findChildren<QCURLConnection *>().isEmpty(); }));

    EXPECT_EQ(outcome.calls, (QStringList{"succeeded-from", "succeeded"}));
    EXPECT_EQ(outcome.from, submitter);
    EXPECT_TRUE(outcome.response.contains(QStringLiteral("<Success>Message received</Success>"))) << outcome.response.toStdString();
    // The refused send is silent: its delegate hears neither success nor failure.
    EXPECT_TRUE(ignored.calls.isEmpty());
    EXPECT_FALSE(submitter->isSending());

    // Exactly one request shows that the second send didn't reach the service. It is asserted
    // because first() needs a non-empty list.
    ASSERT_EQ(service.makerRequests().size(), 1);
    const auto &request = service.makerRequests().first();
    EXPECT_EQ(request.method, QStringLiteral("POST"));
    EXPECT_EQ(request.path, QStringLiteral("/scoutSubmit.php"));
    QMap<QString, QString> form;
    for (const auto &[key, value] : request.form)
        form.insert(key, value);
    EXPECT_EQ(form.value(QStringLiteral("Description")), QStringLiteral("Cordwyn: crashed"));
    EXPECT_EQ(form.value(QStringLiteral("Message")), QStringLiteral("It stopped."));
    EXPECT_EQ(form.value(QStringLiteral("ForceNewBug")), QStringLiteral("1"));

    // Idle again: the next report goes.
    submitter->sendReport(outcome.delegate());
    // outcome already holds the two calls of the first report, so done() would be true at once.
    // The service's request count is what shows that the second one went.
    ASSERT_TRUE(spinUntil([&] { return service.makerRequests().size() == 2; }));
}

TEST(ScoutSumbitterTest, RepliesAreReadByTheirRules)
{
    struct Case {
        const char *name;
        QByteArray reply;
        bool succeeds;
        QString text; // the error's description, or a part of the success reply
    };
    // In the first case the expected text is "Project unknown" and not "Project unknownother":
    // only the Error element's own text counts, without that of the elements inside it. Broken XML
    // and an empty reply share one fixed message.
    const QList<Case> cases = {
        // A reply has one top element: an "Error" one fails with its text,
        // whatever it holds.
        {"an Error element wins even over a response/error inside it",
         "<?xml version=\"1.0\"?><Error>Project unknown<response><error>other</error></response></Error>", false,
         QStringLiteral("Project unknown")},
        {"response/error alone fails with its text", "<response><error>Case closed</error></response>", false,
         QStringLiteral("Case closed")},
        {"not XML", "<html><body>Internal error", false, QStringLiteral("Server response was not understood.")},
        {"an empty reply", "", false, QStringLiteral("Server response was not understood.")},
        {"success gives the whole reply", "<response><Success>Case 42 updated</Success></response>", true,
         QStringLiteral("<response><Success>Case 42 updated</Success></response>")},
    };
    for (const Case &c : cases) {
        // A new server for each case, on its own port, so no reply of an earlier case can answer
        // this one.
        CannedServer server(c.reply);
        UserDefaults::standard().setValue(QCScoutSubmitHost, server.address());
        QCScoutSumbitter submitter;
        Outcome outcome;
        submitter.sendReport(outcome.delegate());
        // The server lives in this thread, so it can answer only while the wait runs events. A
        // failed wait ends the whole test, and name tells which case it was.
        ASSERT_TRUE(spinUntil([&] { return outcome.done(); })) << c.name;
        if (c.succeeds) {
            EXPECT_EQ(outcome.calls, (QStringList{"succeeded-from", "succeeded"})) << c.name;
            // The reply must be passed on exactly as received, tags included, not reduced to the
            // text of its Success element.
            EXPECT_EQ(outcome.response, c.text) << c.name;
        } else {
            EXPECT_EQ(outcome.calls, (QStringList{"failed-from", "failed"})) << c.name;
            EXPECT_EQ(outcome.error, c.text) << c.name;
        }
    }
}

TEST(ScoutSumbitterTest, ConnectionFailuresReachBothFailureCallbacks)
{
    // Listening and closing again yields a port that was free a moment ago and has no listener
    // now, so a connection to it is refused.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const quint16 port = closed.serverPort();
    closed.close();
    // The body is empty because this server hangs up without sending it.
    CannedServer dropping(QByteArray(), true);

    // The first two fail on the network; the last two give no usable address at all. All four must
    // end in the same pair of failure calls, so a caller never waits for a report that couldn't
    // start.
    const QList<QPair<const char *, QString>> hosts = {
        {"refused", QStringLiteral("http://127.0.0.1:%1").arg(port)},
        {"dropped", dropping.address()},
        {"no host set", QString()},
        {"an address that is no address", QStringLiteral("http://[::1")},
    };
    for (const auto &[name, host] : hosts) {
        UserDefaults::standard().setValue(QCScoutSubmitHost, host);
        QCScoutSumbitter submitter;
        Outcome outcome;
        submitter.sendReport(outcome.delegate());
        ASSERT_TRUE(spinUntil([&] { return outcome.done(); })) << name;
        EXPECT_EQ(outcome.calls, (QStringList{"failed-from", "failed"})) << name;
        // Only the presence of a text is checked, since its wording differs with the kind of
        // failure.
        EXPECT_FALSE(outcome.error.isEmpty()) << name;
        // A failure must also end the sending state, or the submitter would refuse every later
        // report.
        EXPECT_FALSE(submitter.isSending()) << name;
    }
}

TEST(ScoutSumbitterTest, TheConfigurationNamesTheProgramAndTheMachine)
{
    // The three values are kept for the process and must be set before configurationInfo() is
    // called, which reads them for its lines.
    BundleInfo::setValue(QStringLiteral("CFBundleName"), QStringLiteral("Cordwyn"));
    BundleInfo::setValue(QStringLiteral("CFBundleShortVersionString"), QStringLiteral("2.0.0"));
    BundleInfo::setValue(QStringLiteral("CFBundleVersion"), QStringLiteral("17"));
    // Empty lines are dropped, so the positions below count only lines with text.
    const QStringList lines = QCScoutSumbitter::configurationInfo().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Asserted, because at(7) below needs at least eight lines. Further lines may follow and
    // aren't checked.
    ASSERT_GE(lines.size(), 8);
    EXPECT_EQ(lines.at(0), QStringLiteral("Product Name: Cordwyn"));
    EXPECT_EQ(lines.at(1), QStringLiteral("Product Version: 2.0.0.17"));
    EXPECT_EQ(lines.at(2), QStringLiteral("Build Type: qv"));
    EXPECT_EQ(lines.at(3), QStringLiteral("Build Version: 17"));
    // The values of this line and the next depend on the machine, so only their labels are
    // compared.
    EXPECT_TRUE(lines.at(4).startsWith(QStringLiteral("OS Version: ")));
    EXPECT_TRUE(lines.at(5).startsWith(QStringLiteral("Machine Type: ")));
    EXPECT_EQ(lines.at(6), QStringLiteral("Processor Type: ") + QCSystemInformation::processorType());
    EXPECT_EQ(lines.at(7), QStringLiteral("Number of Processors: ") + QCSystemInformation::nrOfProcessors());
}
