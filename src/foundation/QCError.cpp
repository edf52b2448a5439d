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
