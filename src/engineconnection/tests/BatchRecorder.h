/*
 * Subscribes to the engine's broadcast on the session bus and keeps each batch decoded, so a test
 * can ask what was sent. Batches arrive through the event loop, so a test must let it run before
 * it looks for an entry.
 */
#pragma once

#include "engineconnection/QGEngineConnectionNames.h"
#include "engineconnection/QGPackedValueCoding.h"

#include <QDBusConnection>
#include <QObject>
#include <QVariantList>

// Every batch of events the engine sends on the session bus, as the bus carried it.
class BatchRecorder : public QObject {
    Q_OBJECT
public:
    // Batches sent before this subscription are not recorded, so create the recorder before the
    // action under test.
    BatchRecorder()
    {
        QDBusConnection::sessionBus().connect(QGEngineServerServiceName, QGEngineServerObjectPath, QGEngineServerInterfaceName,
                                              QGEngineServerDistributedNotificationName, this, SLOT(record(QByteArray)));
    }
    ~BatchRecorder() override
    {
        QDBusConnection::sessionBus().disconnect(QGEngineServerServiceName, QGEngineServerObjectPath, QGEngineServerInterfaceName,
                                                 QGEngineServerDistributedNotificationName, this, SLOT(record(QByteArray)));
    }

    // The entries of every batch so far, in order.
    QVariantList entries() const
    {
        QVariantList all;
        for (const QVariantList &batch : batches)
            all += batch;
        return all;
    }
    // Both values must match within one entry; an entry without param1 compares as an invalid
    // QVariant.
    bool sawEntry(const QString &selector, const QVariant &param1) const
    {
        for (const QVariant &entry : entries()) {
            const QVariantMap map = entry.toMap();
            if (map.value(QStringLiteral("selector")) == selector && map.value(QStringLiteral("param1")) == param1)
                return true;
        }
        return false;
    }

    QList<QVariantList> batches;

private slots:
    void record(const QByteArray &bytes)
    {
        // A message that does not decode to a map is kept as an empty batch and adds no entries.
        batches.append(QGPackedValueCoding::decodeMap(bytes).value(QStringLiteral("notifications")).toList());
    }
};
