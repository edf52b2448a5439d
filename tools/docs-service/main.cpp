/*
 * Runs a local document service as a console process. Arguments are checked first, then the data
 * folder is opened, the account added and perhaps filled, and listening starts last, so a bad
 * value ends the run before any folder is made. Bad port or sample values exit with 2, failures of
 * folder, store or listening with 1. Signals reach the event loop through a socket pair, whose
 * write end the handler uses and whose read end a notifier watches.
 */
#include "docs-service/DocsService.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>

#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

namespace {
int signalPipe[2] = {-1, -1};

void onTerminate(int)
{
    // Only a plain write happens here, since it is async-signal-safe while Qt calls are not.
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[0], &byte, 1);
}

// SIGTERM and SIGINT end the event loop, so the service closes its database cleanly.
void quitOnTerminate(QCoreApplication &app)
{
    // Without the pair no handler is installed, and both signals keep their current action.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0)
        return;
    auto *notifier = new QSocketNotifier(signalPipe[1], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [&app] { app.quit(); });
    // Handlers go in after the pair exists, so they never write to descriptor -1.
    std::signal(SIGTERM, onTerminate);
    std::signal(SIGINT, onTerminate);
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("cordwyn-docs-service"));
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Local document service on 127.0.0.1"));
    parser.addHelpOption();
    const QCommandLineOption portOption(QStringLiteral("port"), QStringLiteral("Port to listen on (0: any free one)."),
                                        QStringLiteral("P"), QStringLiteral("0"));
    const QCommandLineOption dataOption(QStringLiteral("data"), QStringLiteral("Directory holding the accounts."), QStringLiteral("DIR"));
    const QCommandLineOption sampleOption(QStringLiteral("sample"), QStringLiteral("Generate an account of N items."), QStringLiteral("N"));
    const QCommandLineOption userOption(QStringLiteral("user"), QStringLiteral("Account name."), QStringLiteral("NAME"), QStringLiteral("demo"));
    const QCommandLineOption passwordOption(QStringLiteral("password"), QStringLiteral("Account password."),
                                            QStringLiteral("PW"), QStringLiteral("demo"));
    parser.addOptions({portOption, dataOption, sampleOption, userOption, passwordOption});
    // Exits the process itself on --help or an unknown option.
    parser.process(app);

    bool ok = false;
    const uint port = parser.value(portOption).toUInt(&ok);
    // The upper bound keeps the later quint16 cast exact: 65536 would wrap to 0, which asks for
    // any free port.
    if (!ok || port > 65535) {
        std::fprintf(stderr, "cordwyn-docs-service: invalid port\n");
        return 2;
    }
    int sampleSize = 0;
    if (parser.isSet(sampleOption)) {
        sampleSize = parser.value(sampleOption).toInt(&ok);
        // Zero passes and fills nothing, the same as leaving the option out.
        if (!ok || sampleSize < 0) {
            std::fprintf(stderr, "cordwyn-docs-service: invalid sample size\n");
            return 2;
        }
    }
    const bool persistent = parser.isSet(dataOption);
    if (persistent && !QDir().mkpath(parser.value(dataOption))) {
        std::fprintf(stderr, "cordwyn-docs-service: cannot create %s\n", qPrintable(parser.value(dataOption)));
        return 1;
    }
    DocsService service(persistent ? QDir(parser.value(dataOption)).absolutePath() : QString());
    QString error;
    if (persistent && !service.open(&error)) {
        std::fprintf(stderr, "cordwyn-docs-service: %s\n", qPrintable(error));
        return 1;
    }
    // A sample fills a new account only: an account the data folder already
    // holds is served as it was left, even emptied, and never mixed with one.
    const bool newAccount = !service.store().account(service.store().completeEmail(parser.value(userOption)));
    // The lookup above must come before this call, or the account added here could pass for an old
    // one and get no sample.
    const QString email = service.addAccount(parser.value(userOption), parser.value(passwordOption));
    QString made;
    if (sampleSize > 0 && newAccount)
        made = SampleAccountBuilder::describe(service.fillSample(email, sampleSize, 1));
    const QString base = service.start(quint16(port));
    if (base.isEmpty()) {
        std::fprintf(stderr, "cordwyn-docs-service: cannot listen on 127.0.0.1:%u\n", port);
        return 1;
    }
    quitOnTerminate(app);
    std::printf("cordwyn-docs-service listening on %s (account %s)\n", qPrintable(base), qPrintable(email));
    if (!made.isEmpty())
        std::printf("The account was filled with a sample of %s.\n", qPrintable(made));
    // Piped stdout is usually block-buffered, so without the flush a launching program might wait
    // for the address while the event loop runs.
    std::fflush(stdout);
    return app.exec();
}
