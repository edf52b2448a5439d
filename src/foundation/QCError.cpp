/*
 * Builds error values, layers extra user info over an existing error, and turns an error into a
 * plain dictionary and back. Message, item and date have no fields of their own; they live in the
 * user info, where the accessors look them up by key. Unpacking builds a bare error first and then
 * passes it through errorWithError, so a rebuilt error gets its date and level the same way as a
 * wrapped one.
 */
#include "foundation/QCError.h"

#include "foundation/QCNumberExtensions.h"
#include "platform/Clock.h"

#include <algorithm>
#include <climits>

QCError::QCError(const QString &domain, qint64 code, const QVariantMap &userInfo, int errorLevel)
    : m_domain(domain)
    , m_code(code)
    , m_userInfo(userInfo)
    , m_errorLevel(errorLevel)
{
}

QCError QCError::errorWithError(const QCError &error, const QVariantMap &additionalUserInfo, int errorLevel)
{
    QVariantMap info = error.m_userInfo;
    for (auto it = additionalUserInfo.cbegin(); it != additionalUserInfo.cend(); ++it)
        info.insert(it.key(), it.value());
    // Inserted last, so a date from the wrapped error or from the additional info is replaced.
    info.insert(QCErrorDateKey, Clock::now());
    return QCError(error.m_domain, error.m_code, info, errorLevel);
}

QVariantMap QCError::userInfoWithMessage(const QString &message, const QVariant &item)
{
    QVariantMap info;
    // Tests for null, not empty: an empty message is stored and replaces an older one when
    // wrapped, while a null message leaves the older one in place.
    if (!message.isNull())
        info.insert(QCErrorMessageKey, message);
    if (item.isValid() && !item.isNull())
        info.insert(QCErrorItemKey, item);
    return info;
}

QString QCError::message() const
{
    return m_userInfo.value(QCErrorMessageKey).toString();
}

QVariant QCError::item() const
{
    return m_userInfo.value(QCErrorItemKey);
}

QDateTime QCError::date() const
{
    return m_userInfo.value(QCErrorDateKey).toDateTime();
}

QString QCError::localizedDescription() const
{
    const QString msg = message();
    if (!msg.isEmpty())
        return msg;
    const QString desc = m_userInfo.value(NSLocalizedDescriptionKey).toString();
    if (!desc.isEmpty())
        return desc;
    return QStringLiteral("The operation couldn't be completed. (%1 error %2.)").arg(m_domain).arg(m_code);
}

QVariantMap QCError::packToDictionary() const
{
    QVariantMap packed;
    packed.insert(QStringLiteral("errorLevel"), m_errorLevel);
    const QDateTime when = date();
    if (when.isValid())
        packed.insert(QStringLiteral("date"), when);
    // message() converts, so a message stored as a number still crosses here although the string
    // filter below drops it.
    const QString msg = message();
    if (!msg.isNull())
        packed.insert(QStringLiteral("message"), msg);
    if (!m_domain.isEmpty())
        packed.insert(QStringLiteral("domain"), m_domain);
    packed.insert(QStringLiteral("code"), m_code);
    QVariantMap strings;
    for (auto it = m_userInfo.cbegin(); it != m_userInfo.cend(); ++it) {
        if (it.value().typeId() == QMetaType::QString)
            strings.insert(it.key(), it.value());
    }
    packed.insert(QStringLiteral("userInfo"), strings);
    return packed;
}

namespace {

qint64 packedInteger(const QVariantMap &packed, const QString &key)
{
    const QVariant value = packed.value(key);
    // A number only: a string, a boolean or anything else a peer may send counts as absent.
    if (!QCNumberExtensions::isNumber(value))
        return 0;
    if (QCNumberExtensions::isFloatingPoint(value)) {
        // The condition is negated so that NaN, which fails every comparison, is refused too. The
        // limits lie just inside the 64-bit range, which keeps the cast defined; 3.9 becomes 3.
        const double real = value.toDouble();
        // NaN, infinities and reals beyond 64 bits have no integer value.
        if (!(real > -9.2e18 && real < 9.2e18))
            return 0;
        return static_cast<qint64>(real);
    }
    return value.toLongLong();
}

QString packedString(const QVariantMap &packed, const QString &key)
{
    const QVariant value = packed.value(key);
    return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

} // namespace

QCError QCError::fromPackedDictionary(const QVariantMap &packed, const QVariant &item)
{
    // Only the string entries of the user info cross; anything else a peer put there stays out.
    QVariantMap userInfo;
    const QVariant packedInfo = packed.value(QStringLiteral("userInfo"));
    if (packedInfo.typeId() == QMetaType::QVariantMap) {
        const QVariantMap info = packedInfo.toMap();
        for (auto it = info.cbegin(); it != info.cend(); ++it) {
            if (it.value().typeId() == QMetaType::QString)
                userInfo.insert(it.key(), it.value());
        }
    }
    const QCError base(packedString(packed, QStringLiteral("domain")), packedInteger(packed, QStringLiteral("code")), userInfo);
    // Must come before the wrapping, which would add a date and make the result differ from a
    // default QCError under operator==.
    if (base.isNull())
        return {};
    const QVariant message = packed.value(QStringLiteral("message"));
    // Without a packed message string, a message among the user info strings survives. The level
    // is clamped before narrowing, so 5000000000 becomes INT_MAX instead of wrapping round.
    return errorWithError(base,
                          userInfoWithMessage(message.typeId() == QMetaType::QString ? message.toString() : QString(), item),
                          static_cast<int>(std::clamp<qint64>(packedInteger(packed, QStringLiteral("errorLevel")), INT_MIN, INT_MAX)));
}
