#include "datalayer/QGKeyObservation.h"

#include <QByteArray>
#include <QHash>
#include <QMetaMethod>
#include <QMetaObject>
#include <QPair>

namespace {

// Signal indexes by class (and key), looked up once per thread: change notices
// are sent for every key of every document a refresh takes in.
int valueChangedIndex(const QMetaObject *meta)
{
    thread_local QHash<const QMetaObject *, int> indexes;
    auto it = indexes.constFind(meta);
    if (it == indexes.constEnd())
        it = indexes.insert(meta, meta->indexOfSignal("valueChanged(QString)"));
    return *it;
}

int keyChangedIndex(const QMetaObject *meta, const QString &key)
{
    thread_local QHash<QPair<const QMetaObject *, QString>, int> indexes;
    const QPair<const QMetaObject *, QString> lookup(meta, key);
    auto it = indexes.constFind(lookup);
    if (it == indexes.constEnd())
        it = indexes.insert(lookup, meta->indexOfSignal(QByteArray(key.toLatin1() + "Changed()").constData()));
    return *it;
}

} // namespace

void QGKeyObservation::didChange(QObject *object, const QString &key)
{
    if (!object || key.isEmpty())
        return;
    const QMetaObject *meta = object->metaObject();
    if (const int index = valueChangedIndex(meta); index >= 0)
        meta->method(index).invoke(object, Qt::DirectConnection, Q_ARG(QString, key));
    if (key.contains(QLatin1Char('.')))
        return;
    if (const int index = keyChangedIndex(meta, key); index >= 0)
        meta->method(index).invoke(object, Qt::DirectConnection);
}
