/*
 * Turns one named signal on the session bus into method calls on registered objects. A signal's
 * packed bytes are decoded into a map, whose selector entry picks the method and whose param1,
 * param2 and so on are converted to the argument types each target declared for it. Targets are
 * called in the order they registered. A called method may register or unregister targets, or
 * start another dispatch, so a depth counter postpones removals from the shared list until the
 * outermost dispatch ends.
 */
#include "engineconnection/QCDaemonNotificationsDispatcher.h"

#include "engineconnection/QGEngineConnectionNames.h"
#include "engineconnection/QGPackedValueCoding.h"
#include "foundation/QCLogger.h"

#include <QDBusConnection>

namespace {

// Text is refused even where QVariant could convert it, so "12" is not a number here, while a bool
// is.
bool isNumber(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return true;
    default:
        return false;
    }
}

} // namespace

QCDaemonNotificationsDispatcher::QCDaemonNotificationsDispatcher(const QString &notificationName, QObject *parent)
    : QObject(parent), m_notificationName(notificationName)
{
    QDBusConnection::sessionBus().connect(QGEngineServerServiceName, QGEngineServerObjectPath, QGEngineServerInterfaceName, m_notificationName, this,
                                          SLOT(busNotification(QByteArray)));
}

QCDaemonNotificationsDispatcher::~QCDaemonNotificationsDispatcher()
{
    // A disconnect has to name the same service, path, interface, signal and slot as the connect
    // in the constructor.
    QDBusConnection::sessionBus().disconnect(QGEngineServerServiceName, QGEngineServerObjectPath, QGEngineServerInterfaceName, m_notificationName,
                                             this, SLOT(busNotification(QByteArray)));
}

// A null target is ignored. Duplicates are not checked: an object registered twice is called
// twice, and one unregisterTarget call drops both entries.
void QCDaemonNotificationsDispatcher::registerTarget(QObject *target, const Methods &methods)
{
    if (target)
        m_targets.append({target, methods});
}

void QCDaemonNotificationsDispatcher::unregisterTarget(QObject *target)
{
    if (m_dispatchDepth == 0) {
        m_targets.removeIf([target](const Target &t) { return t.object == target; });
        return;
    }
    // Removing now would shift the targets not yet called past the loop.
    for (Target &t : m_targets) {
        // Only entries present now are marked, so a target that registers again during the same
        // dispatch gets a fresh entry that survives the cleanup.
        if (t.object == target)
            t.unregistered = true;
    }
}

std::optional<QVariant> QCDaemonNotificationsDispatcher::convertArgument(ArgumentType type, const QVariant &value)
{
    // A key absent from the map yields an invalid value, so this catches missing parameters. It
    // must come before the Object case, which accepts any valid value.
    if (!value.isValid())
        return std::nullopt;
    if (type == ArgumentType::Object)
        return value;
    if (type == ArgumentType::Data) {
        if (value.typeId() != QMetaType::QByteArray)
            return std::nullopt;
        return value;
    }
    if (!isNumber(value))
        return std::nullopt;
    // The cast drops the fraction, so 2.7 gives 2, whereas toLongLong on a double would round it
    // to 3.
    const qint64 number = value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float ? qint64(value.toDouble()) : value.toLongLong();
    // Values outside the target type are not refused but keep their low bits: 300 as UnsignedChar
    // becomes 44, and -1 as UnsignedInt becomes 4294967295.
    switch (type) {
    case ArgumentType::Char:
        return QVariant::fromValue(static_cast<qint8>(number));
    case ArgumentType::UnsignedChar:
        return QVariant::fromValue(static_cast<quint8>(number));
    case ArgumentType::Int:
    case ArgumentType::Long: // 4 bytes on the wire, as on the machines that defined these messages
        return QVariant::fromValue(static_cast<qint32>(number));
    case ArgumentType::UnsignedInt:
    case ArgumentType::UnsignedLong:
        return QVariant::fromValue(static_cast<quint32>(number));
    case ArgumentType::Short:
        return QVariant::fromValue(static_cast<qint16>(number));
    case ArgumentType::UnsignedShort:
        return QVariant::fromValue(static_cast<quint16>(number));
    case ArgumentType::Object:
    case ArgumentType::Data:
        break;
    }
    return std::nullopt;
}

void QCDaemonNotificationsDispatcher::dispatchNotification(const QVariantMap &userInfo)
{
    const QString selector = userInfo.value(QStringLiteral("selector")).toString();
    if (selector.isEmpty())
        return;
    ++m_dispatchDepth;
    // The count is read again each time round: a call may register a target.
    for (qsizetype i = 0; i < m_targets.size(); ++i) {
        // This is a copy because a call that registers a target may reallocate the list; the
        // method iterator below points into the copy's map and stays valid.
        const Target target = m_targets.at(i);
        if (!target.object || target.unregistered)
            continue;
        const auto method = target.methods.constFind(selector);
        if (method == target.methods.cend() || !method->call)
            continue;
        QVariantList arguments;
        bool complete = true;
        // Parameters are numbered from 1, so index 0 reads param1. The loop stops at the first one
        // that fails to convert.
        for (qsizetype n = 0; n < method->arguments.size() && complete; ++n) {
            const std::optional<QVariant> argument =
                convertArgument(method->arguments.at(n), userInfo.value(QStringLiteral("param%1").arg(n + 1)));
            if (argument)
                arguments.append(*argument);
            else
                complete = false;
        }
        // Only this target is skipped; another may declare different types for the same selector
        // and still be called.
        if (!complete) {
            QCLOG(2, QStringLiteral("Skipped %1 for a target: an argument is missing or of the wrong type").arg(selector));
            continue;
        }
        method->call(arguments);
    }
    // A nested dispatch brings the depth from 2 to 1 and leaves the list alone, since the outer
    // loop still walks it by index.
    if (--m_dispatchDepth == 0)
        m_targets.removeIf([](const Target &t) { return !t.object || t.unregistered; });
}

void QCDaemonNotificationsDispatcher::busNotification(const QByteArray &packedUserInfo)
{
    QString problem;
    const QVariantMap userInfo = QGPackedValueCoding::decodeMap(packedUserInfo, &problem);
    // Failure is told by the problem text, not by an empty map.
    if (!problem.isEmpty()) {
        QCLOG(2, QStringLiteral("Ignored an unreadable %1: %2").arg(m_notificationName, problem));
        return;
    }
    dispatchNotification(userInfo);
}
