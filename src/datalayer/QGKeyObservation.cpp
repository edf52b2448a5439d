#include "datalayer/QGKeyObservation.h"

#include <QByteArray>
#include <QMetaObject>

void QGKeyObservation::didChange(QObject *object, const QString &key)
{
    if (!object || key.isEmpty())
        return;
    const QMetaObject *meta = object->metaObject();
    QMetaObject::invokeMethod(object, "valueChanged", Qt::DirectConnection, Q_ARG(QString, key));
    if (key.contains(QLatin1Char('.')))
        return;
    const QByteArray name = key.toLatin1() + "Changed";
    if (meta->indexOfSignal(QByteArray(name + "()").constData()) >= 0)
        QMetaObject::invokeMethod(object, name.constData(), Qt::DirectConnection);
}
