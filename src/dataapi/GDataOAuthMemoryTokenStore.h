/*
 * Declares a token store that lives as long as its object: a mutex guards the hash, so threads can
 * share one store.
 */
#pragma once

#include "dataapi/GDataOAuthTokenStore.h"

#include <QHash>
#include <QMutex>

// The in-memory store.
class GDataOAuthMemoryTokenStore : public GDataOAuthTokenStore {
public:
    QVariantMap loadTokenForName(const QString &name) override;
    bool saveTokenForName(const QString &name, const QVariantMap &token) override;
    bool removeTokenForName(const QString &name) override;

private:
    QMutex m_mutex;
    QHash<QString, QVariantMap> m_tokens;
};
