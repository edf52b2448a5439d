#pragma once

// A message bus of a test's (or a benchmark's) own: dbus-daemon with the
// session configuration, on a unix socket, so the names registered on it are
// seen by no other program running beside it. The daemon goes with this
// object, and with the process should that die first.
#include <QDBusConnection>
#include <QDeadlineTimer>
#include <QProcess>
#include <QString>
#include <QStringList>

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
        for (const QString &name : std::as_const(m_connections))
            QDBusConnection::disconnectFromBus(name);
        m_daemon.kill();
        m_daemon.waitForFinished(3000);
    }
    PrivateBusDaemon(const PrivateBusDaemon &) = delete;
    PrivateBusDaemon &operator=(const PrivateBusDaemon &) = delete;

    bool isUp() const { return !m_address.isEmpty(); }
    // The daemon's process (a test may stop it to play a bus that does not answer).
    qint64 processId() const { return m_daemon.processId(); }
    QString address() const { return m_address; }
    // A connection to this bus under the name (one per program the test
    // plays); closed when the bus goes.
    QDBusConnection connect(const QString &name)
    {
        if (!m_connections.contains(name))
            m_connections << name;
        return QDBusConnection::connectToBus(m_address, name);
    }

private:
    QProcess m_daemon;
    QString m_address;
    QStringList m_connections;
};
