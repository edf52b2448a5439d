#pragma once

#include "platform/PowerEventSource.h"

#include <QDBusConnection>

// Power events from systemd-logind on the system bus: its PrepareForSleep
// signal announces sleep (true) and wake (false). While listening the source
// holds a sleep "delay" inhibitor, so the system waits for the announcement to
// be answered before it sleeps; the inhibitor is released when it is, and
// taken again after wake. logind never asks whether the system may sleep.
class LogindPowerEventSource : public PowerEventSource {
    Q_OBJECT
public:
    // `bus` is the system bus unless a test names another.
    explicit LogindPowerEventSource(const QDBusConnection &bus = QDBusConnection::systemBus(),
                                    QObject *parent = nullptr);
    ~LogindPowerEventSource() override;

    // Absent when the bus or logind is not there.
    Start start() override;
    void stop() override;
    void allowPowerChange() override;
    void cancelPowerChange() override;
    bool holdsInhibitor() const { return m_inhibitor >= 0; }

private slots:
    void prepareForSleep(bool start);

private:
    void takeInhibitor();
    void releaseInhibitor();

    QDBusConnection m_bus;
    bool m_listening = false;
    int m_inhibitor = -1;
};
