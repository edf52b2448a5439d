#include "foundation/QCError.h"

#include "platform/Clock.h"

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
    info.insert(QCErrorDateKey, Clock::now());
    return QCError(error.m_domain, error.m_code, info, errorLevel);
}

QVariantMap QCError::userInfoWithMessage(const QString &message, const QVariant &item)
{
    QVariantMap info;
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

QCError QCError::fromPackedDictionary(const QVariantMap &packed, const QVariant &item)
{
    const QCError base(packed.value(QStringLiteral("domain")).toString(),
                       packed.value(QStringLiteral("code")).toLongLong(),
                       packed.value(QStringLiteral("userInfo")).toMap());
    const QVariant message = packed.value(QStringLiteral("message"));
    return errorWithError(base,
                          userInfoWithMessage(message.typeId() == QMetaType::QString ? message.toString() : QString(), item),
                          packed.value(QStringLiteral("errorLevel")).toInt());
}
