#pragma once

// A message bus of a test's (or a benchmark's) own: dbus-daemon with the
// session configuration, on a unix socket, so the names registered on it are
// seen by no other program running beside it. The daemon goes with this
// object, and with the process should that die first.
#include <QDeadlineTimer>
#include <QProcess>
#include <QString>

#include <csignal>
#include <sys/prctl.h>

class PrivateBusDaemon {
public:
    explicit PrivateBusDaemon(int timeoutMsec = 5000)
    {
        m_daemon.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        m_daemon.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        if (!m_daemon.waitForStarted(timeoutMsec))
            return;
        const QDeadlineTimer deadline(timeoutMsec);
        while (!m_daemon.canReadLine() && m_daemon.state() == QProcess::Running && !deadline.hasExpired())
            m_daemon.waitForReadyRead(100);
        m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
    }
    ~PrivateBusDaemon()
    {
        m_daemon.kill();
        m_daemon.waitForFinished(3000);
    }
    PrivateBusDaemon(const PrivateBusDaemon &) = delete;
    PrivateBusDaemon &operator=(const PrivateBusDaemon &) = delete;

    bool isUp() const { return !m_address.isEmpty(); }
    QString address() const { return m_address; }

private:
    QProcess m_daemon;
    QString m_address;
};
