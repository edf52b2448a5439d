/*
 * Keeps token maps in a hash behind a mutex; an unknown name loads as an empty map, which callers
 * read as no stored token.
 */
#include "dataapi/GDataOAuthMemoryTokenStore.h"

QVariantMap GDataOAuthMemoryTokenStore::loadTokenForName(const QString &name)
{
    QMutexLocker lock(&m_mutex);
    return m_tokens.value(name);
}

bool GDataOAuthMemoryTokenStore::saveTokenForName(const QString &name, const QVariantMap &token)
{
    QMutexLocker lock(&m_mutex);
    m_tokens.insert(name, token);
    return true;
}

bool GDataOAuthMemoryTokenStore::removeTokenForName(const QString &name)
{
    QMutexLocker lock(&m_mutex);
    // False when nothing was stored under the name.
    return m_tokens.remove(name) > 0;
}
