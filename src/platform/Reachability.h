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
// Reading the flags of a host name may have to wait for a name server:
// `readFlags` does that on a worker thread and answers on the target's thread,
// so the caller's event loop keeps running. An address literal, a name under
// the reserved "invalid" domain or a machine that is offline is answered at
// once, as is the test override.
//
// Tests replace the system with `setOverride` (or only its resolver with
// `setResolverOverride`) and announce changes with `networkChanged`, so no
// test probes a real host.
class Reachability : public QObject {
    Q_OBJECT
public:
    enum Flag : int {
        Reachable = 1 << 1,
        ConnectionRequired = 1 << 2,
    };

    using FlagsSource = std::function<std::optional<int>(const QString &host)>;
    using Resolver = std::function<QList<QHostAddress>(const QString &host)>;
    using FlagsReply = std::function<void(std::optional<int> flags)>;

    ~Reachability() override;

    // A target for the host name; null when none can be made (an empty name, or
    // the override refuses targets).
    static std::unique_ptr<Reachability> withHostName(const QString &host);

    QString hostName() const { return m_host; }
    // The current flags (nullopt when they cannot be read), without blocking:
    // `done` is called before this returns when no name server needs asking,
    // else later on this target's thread from a look-up on a worker thread. A
    // call made while a look-up runs is answered by the look-up after it, so no
    // answer predates its call. Nothing is called once the target is gone;
    // `done` may delete the target.
    void readFlags(FlagsReply done);
    // A look-up for readFlags is under way.
    bool isReadingFlags() const { return m_reading; }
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
    // Test seam: the system's probe, with names (address literals included)
    // resolved by `resolve` on a worker thread, where it may block; the
    // network-information backend is not asked. `callbacks` as above.
    static void setResolverOverride(Resolver resolve, bool callbacks = true);
    static void clearOverride();
    // Every scheduled target reads its flags again and tells its callback, as
    // on a change of the system's network state.
    static void networkChanged();

private:
    explicit Reachability(const QString &host);
    // The flags when they can be had without asking a name server.
    std::optional<std::optional<int>> flagsAtOnce() const;
    void startLookUp();
    void lookUpFinished(int flags);

    QString m_host;
    std::function<void(int)> m_callback;
    bool m_scheduled = false;
    bool m_reading = false;
    // Callers the running look-up answers, and those that came while it ran.
    QList<FlagsReply> m_answeredByThisLookUp;
    QList<FlagsReply> m_answeredByNextLookUp;
};
