/*
 * Copies the server keys set in the main application's defaults into the helper's own, and tells
 * whether that moves either root. A read takes a snapshot of the set values into m_chosen. The
 * snapshot's roots come from the same GDataServerSettings functions as the helper's, only with
 * another lookup for the values, so the two strings compare like for like. The order is read,
 * compare, write, because writing changes the roots that are compared against.
 */
#include "disk/QGDServerChoice.h"

#include "dataapi/GDataServerSettings.h"
#include "datalayer/QGDataLayer.h"
#include "datalayer/QGEngineDefaults.h"
#include "foundation/QCLogger.h"
#include "platform/UserDefaults.h"

#include <QUrl>

const QStringList &QGDServerChoice::keys()
{
    static const QStringList keys {QGUsePrivateServer, QGPrivateServerAddress, QGUsePrivateUploadServer, QGPrivateUploadServerAddress};
    return keys;
}

std::optional<QGDServerChoice> QGDServerChoice::readMainApplicationChoice()
{
    UserDefaults &application = UserDefaults::forDomain(QString::fromLatin1(UserDefaults::ApplicationDomain));
    application.synchronize();
    // Checked before any key is looked at: a file that failed to read would otherwise pass for one
    // with no keys, and take() would then remove the helper's own values.
    if (!application.lastError().isEmpty()) {
        QCLOG(2, QStringLiteral("Cordwyn's choice of servers cannot be read; the helper keeps its own: %1").arg(application.lastError()));
        return std::nullopt;
    }
    QVariantMap chosen;
    for (const QString &key : keys()) {
        // A key not set stays out of the map, which take() treats as a removal and valueForKey()
        // answers with the default.
        if (application.hasPersistentValue(key))
            chosen.insert(key, application.objectForKey(key));
    }
    return QGDServerChoice(chosen);
}

bool QGDServerChoice::takeMainApplicationChoice()
{
    const std::optional<QGDServerChoice> choice = readMainApplicationChoice();
    return choice && choice->take();
}

QVariant QGDServerChoice::valueForKey(const QString &key) const
{
    const auto chosen = m_chosen.constFind(key);
    return chosen != m_chosen.cend() ? chosen.value() : QGEngineDefaults::serverDefaults().value(key);
}

QString QGDServerChoice::serviceRootURLString() const
{
    return GDataServerSettings::serviceRootURLString([this](const QString &key) { return valueForKey(key); });
}

QString QGDServerChoice::uploadServiceRootURLString() const
{
    return GDataServerSettings::uploadServiceRootURLString([this](const QString &key) { return valueForKey(key); });
}

bool QGDServerChoice::movesServers() const
{
    return serviceRootURLString() != GDataServerSettings::serviceRootURLString()
        || uploadServiceRootURLString() != GDataServerSettings::uploadServiceRootURLString();
}

bool QGDServerChoice::take() const
{
    // Worked out before the loop writes: afterwards the helper's roots would already come from the
    // chosen values.
    const bool moves = movesServers();
    UserDefaults &helper = UserDefaults::standard();
    for (const QString &key : keys()) {
        const auto chosen = m_chosen.constFind(key);
        if (chosen != m_chosen.cend()) {
            if (!helper.hasPersistentValue(key) || helper.objectForKey(key) != chosen.value())
                helper.setValue(key, chosen.value());
        } else if (helper.hasPersistentValue(key)) {
            helper.removeObjectForKey(key);
        }
    }
    if (moves) {
        // An address may carry a user name and password, which must not reach the log.
        const auto shown = [](const QString &root) { return QUrl(root).toString(QUrl::RemoveUserInfo); };
        QCLOG(1, QStringLiteral("Documents from %1, uploads to %2, as chosen in Cordwyn")
                     .arg(shown(serviceRootURLString()), shown(uploadServiceRootURLString())));
    }
    return moves;
}
