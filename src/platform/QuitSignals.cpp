/*
 * Turns a signal into an ordinary event-loop event through a socket pair, which must exist before
 * the handlers are installed.
 */
#include "platform/QuitSignals.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Index 0 is the loop's end, 1 the handler's; -1 means not installed yet.
int g_signalPipe[2] = {-1, -1};

void quitOnSignal(int)
{
    // A handler may only make async-signal-safe calls: write() is one, QCoreApplication::quit() is
    // not.
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(g_signalPipe[1], &byte, 1);
}

} // namespace

namespace QuitSignals {

void install(QCoreApplication &app)
{
    if (g_signalPipe[0] >= 0)
        return;
    // On failure both signals keep their earlier disposition.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalPipe) != 0)
        return;
    auto *notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [] {
        char byte = 0;
        [[maybe_unused]] const ssize_t read = ::read(g_signalPipe[0], &byte, 1);
        QCoreApplication::quit();
    });
    struct sigaction action {};
    action.sa_handler = quitOnSignal;
    sigemptyset(&action.sa_mask);
    // Without SA_RESTART, a signal could make blocking calls elsewhere fail with EINTR.
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}

} // namespace QuitSignals
