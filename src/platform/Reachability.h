#pragma once

#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

// Whether a host can be reached from this machine, as flags: the reachable bit
// set and the connection-required bit clear means reachable. The system answer
// comes from the network-information backend (when Qt has one here: a machine
// that reports itself offline reaches nothing) and a probe of the host: it must
// resolve, and the kernel must have a route to its first address (a datagram
// socket connect, which sends nothing).
//
// A target can install a callback for changes of the system's network state;
// without a backend no callback can be installed and the caller polls.
//
// Tests replace the system with `setOverride` and announce changes with
// `networkChanged`, so no test probes a real host.
class Reachability : public QObject {
    Q_OBJECT
public:
    enum Flag : int {
        Reachable = 1 << 1,
        ConnectionRequired = 1 << 2,
    };

    using FlagsSource = std::function<std::optional<int>(const QString &host)>;
    using Resolver = std::function<QList<QHostAddress>(const QString &host)>;

    ~Reachability() override;

    // A target for the host name; null when none can be made (an empty name, or
    // the override refuses targets).
    static std::unique_ptr<Reachability> withHostName(const QString &host);

    QString hostName() const { return m_host; }
    // The current flags, read synchronously; nullopt when they cannot be read.
    std::optional<int> flags() const;
    // True when `flags` has the reachable bit and not the connection-required bit.
    static bool isReachable(int flags);

    // Installs (or, with an empty function, removes) the change callback. False
    // when this system cannot call back (no network-information backend).
    bool setCallback(std::function<void(int flags)> callback);
    // Starts (stops) calling the callback on changes. Scheduling fails without a callback.
    bool schedule();
    void unschedule();
    bool isScheduled() const { return m_scheduled; }

    // The system probe on its own: resolve `host` with `resolve` and look for a
    // route to the first address. Resolution failure or no route give 0.
    static int probeFlags(const QString &host, const Resolver &resolve);
    // The system resolver (blocking). Names under the reserved "invalid" domain
    // never resolve and are answered at once, without asking any name server.
    static QList<QHostAddress> systemResolve(const QString &host);
    // True for "invalid" and any name under it (any case, a final dot allowed).
    static bool isReservedInvalidName(const QString &host);

    // Test seam: flags come from `source`; `callbacks` says whether change
    // callbacks can be installed; `targets` whether targets can be made at all.
    static void setOverride(FlagsSource source, bool callbacks = true, bool targets = true);
    static void clearOverride();
    // Every scheduled target reads its flags again and tells its callback, as
    // on a change of the system's network state.
    static void networkChanged();

private:
    explicit Reachability(const QString &host);

    QString m_host;
    std::function<void(int)> m_callback;
    bool m_scheduled = false;
};
