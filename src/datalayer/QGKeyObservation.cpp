#include "datalayer/QGKeyObservation.h"

#include <QByteArray>
#include <QHash>
#include <QMetaMethod>
#include <QMetaObject>
#include <QPair>

namespace {

// A signal as QMetaObject::activate takes it: the class that declares it and
// its index among that class's own signals (moc lists a class's signals first
// among its methods). Emitting this way costs next to nothing while nobody
// listens, as with most documents during a refresh; QMetaMethod::invoke would
// check and box its arguments first every time.
struct Signal {
    const QMetaObject *declaring = nullptr;
    int localIndex = -1;

    static Signal of(const QMetaObject *meta, int methodIndex)
    {
        if (methodIndex < 0)
            return {};
        const QMetaObject *declaring = meta;
        while (declaring && methodIndex < declaring->methodOffset())
            declaring = declaring->superClass();
        return declaring ? Signal{declaring, methodIndex - declaring->methodOffset()} : Signal{};
    }
    void emitFrom(QObject *object, void *argument = nullptr) const
    {
        if (!declaring)
            return;
        void *arguments[] = {nullptr, argument};
        QMetaObject::activate(object, declaring, localIndex, arguments);
    }
};

// Signals by class (and key), looked up once per thread: change notices are
// sent for every key of every document a refresh takes in.
Signal valueChangedSignal(const QMetaObject *meta)
{
    thread_local QHash<const QMetaObject *, Signal> signals_;
    auto it = signals_.constFind(meta);
    if (it == signals_.constEnd())
        it = signals_.insert(meta, Signal::of(meta, meta->indexOfSignal("valueChanged(QString)")));
    return *it;
}

Signal keyChangedSignal(const QMetaObject *meta, const QString &key)
{
    thread_local QHash<QPair<const QMetaObject *, QString>, Signal> signals_;
    const QPair<const QMetaObject *, QString> lookup(meta, key);
    auto it = signals_.constFind(lookup);
    if (it == signals_.constEnd())
        it = signals_.insert(lookup, Signal::of(meta, meta->indexOfSignal(QByteArray(key.toLatin1() + "Changed()").constData())));
    return *it;
}

} // namespace

void QGKeyObservation::didChange(QObject *object, const QString &key)
{
    if (!object || key.isEmpty())
        return;
    const QMetaObject *meta = object->metaObject();
    valueChangedSignal(meta).emitFrom(object, const_cast<QString *>(&key));
    if (key.contains(QLatin1Char('.')))
        return;
    keyChangedSignal(meta, key).emitFrom(object);
}
