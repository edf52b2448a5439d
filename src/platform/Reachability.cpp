#include "platform/Reachability.h"

#include "platform/SingletonRegistry.h"

#include <QFutureWatcher>
#include <QHostInfo>
#include <QNetworkInformation>
#include <QPointer>
#include <QPromise>
#include <QThreadPool>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace {

struct Override {
    Reachability::FlagsSource source;
    // When set, flags come from the system's probe with this resolver instead.
    Reachability::Resolver resolve;
    bool callbacks = true;
    bool targets = true;
};

std::optional<Override> &override_()
{
    static std::optional<Override> o;
    return o;
}

QList<Reachability *> &scheduledTargets()
{
    static QList<Reachability *> targets;
    return targets;
}

// The network-information backend with reachability, loaded on first use; null
// when this system has none.
QNetworkInformation *systemInformation()
{
    static bool tried = false;
    static QNetworkInformation *info = nullptr;
    if (!tried) {
        tried = true;
        if (QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability))
            info = QNetworkInformation::instance();
        if (info)
            QObject::connect(info, &QNetworkInformation::reachabilityChanged, info, [] { Reachability::networkChanged(); });
    }
    return info;
}

// The threads that look host names up. Never freed: a look-up stuck in a
// name server must not hold up the program's exit.
QThreadPool &lookUpPool()
{
    static QThreadPool *pool = [] {
        auto *p = new QThreadPool;
        p->setMaxThreadCount(4);
        return p;
    }();
    return *pool;
}

Reachability::Resolver currentResolver()
{
    if (override_() && override_()->resolve)
        return override_()->resolve;
    return &Reachability::systemResolve;
}

// True when the kernel has a route to `address`: connecting a datagram socket
// picks a route without sending anything.
bool hasRoute(const QHostAddress &address)
{
    const bool v6 = address.protocol() == QAbstractSocket::IPv6Protocol;
    const int fd = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    int rc = -1;
    if (v6) {
        sockaddr_in6 sa {};
        sa.sin6_family = AF_INET6;
        sa.sin6_port = htons(443);
        const Q_IPV6ADDR a = address.toIPv6Address();
        std::memcpy(&sa.sin6_addr, a.c, sizeof a.c);
        rc = ::connect(fd, reinterpret_cast<const sockaddr *>(&sa), sizeof sa);
    } else {
        sockaddr_in sa {};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(443);
        sa.sin_addr.s_addr = htonl(address.toIPv4Address());
        rc = ::connect(fd, reinterpret_cast<const sockaddr *>(&sa), sizeof sa);
    }
    ::close(fd);
    return rc == 0;
}

} // namespace

Reachability::Reachability(const QString &host)
    : m_host(host)
{
}

Reachability::~Reachability()
{
    scheduledTargets().removeAll(this);
}

std::unique_ptr<Reachability> Reachability::withHostName(const QString &host)
{
    if (host.isEmpty())
        return nullptr;
    if (override_() && !override_()->targets)
        return nullptr;
    return std::unique_ptr<Reachability>(new Reachability(host));
}

std::optional<std::optional<int>> Reachability::flagsAtOnce() const
{
    using Answer = std::optional<std::optional<int>>;
    if (override_()) {
        if (override_()->resolve)
            return std::nullopt;
        return Answer(std::in_place, override_()->source ? override_()->source(m_host) : std::nullopt);
    }
    if (QNetworkInformation *info = systemInformation()) {
        if (info->reachability() == QNetworkInformation::Reachability::Disconnected)
            return Answer(std::in_place, 0);
    }
    // No name server is asked for these.
    QHostAddress literal;
    if (literal.setAddress(m_host) || isReservedInvalidName(m_host))
        return Answer(std::in_place, probeFlags(m_host, &Reachability::systemResolve));
    return std::nullopt;
}

void Reachability::readFlags(FlagsReply done)
{
    if (m_reading) {
        m_answeredByNextLookUp.append(std::move(done));
        return;
    }
    if (const auto answer = flagsAtOnce()) {
        done(*answer);
        return;
    }
    m_answeredByThisLookUp.append(std::move(done));
    startLookUp();
}

void Reachability::startLookUp()
{
    m_reading = true;
    auto promise = std::make_shared<QPromise<int>>();
    promise->start();
    // The watcher is the target's: once the target is gone nobody hears the answer.
    auto *watcher = new QFutureWatcher<int>(this);
    connect(watcher, &QFutureWatcher<int>::finished, this, [this, watcher] {
        const int flags = watcher->future().resultCount() > 0 ? watcher->result() : 0;
        watcher->deleteLater();
        lookUpFinished(flags);
    });
    watcher->setFuture(promise->future());
    lookUpPool().start([promise, host = m_host, resolve = currentResolver()] {
        promise->addResult(probeFlags(host, resolve));
        promise->finish();
    });
}

void Reachability::lookUpFinished(int flags)
{
    m_reading = false;
    const QList<FlagsReply> answered = std::exchange(m_answeredByThisLookUp, {});
    const QList<FlagsReply> later = std::exchange(m_answeredByNextLookUp, {});
    // A reply may delete this target.
    const QPointer<Reachability> alive(this);
    for (const FlagsReply &reply : answered) {
        reply(flags);
        if (!alive)
            return;
    }
    for (const FlagsReply &reply : later) {
        // A look-up begun since (by a reply above, or for an earlier one of
        // these) started after their calls: it answers them too.
        if (m_reading) {
            m_answeredByThisLookUp.append(reply);
            continue;
        }
        readFlags(reply);
        if (!alive)
            return;
    }
}

bool Reachability::isReachable(int flags)
{
    return (flags & (Reachable | ConnectionRequired)) == Reachable;
}

bool Reachability::setCallback(std::function<void(int)> callback)
{
    if (!callback) {
        unschedule();
        m_callback = nullptr;
        return true;
    }
    const bool canCallBack = override_() ? override_()->callbacks : systemInformation() != nullptr;
    if (!canCallBack)
        return false;
    m_callback = std::move(callback);
    return true;
}

bool Reachability::schedule()
{
    if (!m_callback)
        return false;
    if (!m_scheduled) {
        m_scheduled = true;
        scheduledTargets().append(this);
    }
    return true;
}

void Reachability::unschedule()
{
    m_scheduled = false;
    scheduledTargets().removeAll(this);
}

int Reachability::probeFlags(const QString &host, const Resolver &resolve)
{
    const QList<QHostAddress> addresses = resolve ? resolve(host) : QList<QHostAddress>();
    if (addresses.isEmpty())
        return 0;
    return hasRoute(addresses.first()) ? int(Reachable) : 0;
}

QList<QHostAddress> Reachability::systemResolve(const QString &host)
{
    QHostAddress literal;
    if (literal.setAddress(host))
        return {literal};
    if (isReservedInvalidName(host))
        return {};
    const QHostInfo info = QHostInfo::fromName(host);
    if (info.error() != QHostInfo::NoError)
        return {};
    return info.addresses();
}

bool Reachability::isReservedInvalidName(const QString &host)
{
    QString name = host.toLower();
    if (name.endsWith(QLatin1Char('.')))
        name.chop(1);
    return name == QLatin1String("invalid") || name.endsWith(QLatin1String(".invalid"));
}

void Reachability::setOverride(FlagsSource source, bool callbacks, bool targets)
{
    if (!override_())
        SingletonRegistry::registerReset(&Reachability::clearOverride);
    override_() = Override {std::move(source), nullptr, callbacks, targets};
}

void Reachability::setResolverOverride(Resolver resolve, bool callbacks)
{
    if (!override_())
        SingletonRegistry::registerReset(&Reachability::clearOverride);
    override_() = Override {nullptr, std::move(resolve), callbacks, true};
}

void Reachability::clearOverride()
{
    override_().reset();
}

void Reachability::networkChanged()
{
    // A callback may unschedule or destroy targets: walk a copy and check each
    // target is still scheduled before telling it.
    const QList<Reachability *> targets = scheduledTargets();
    for (Reachability *target : targets) {
        if (!scheduledTargets().contains(target) || !target->m_callback)
            continue;
        // The target itself answers, so it is alive when it does; it may have
        // been unscheduled while a look-up ran.
        target->readFlags([target](std::optional<int> f) {
            if (!target->m_scheduled || !target->m_callback)
                return;
            auto callback = target->m_callback;
            callback(f.value_or(0));
        });
    }
}
