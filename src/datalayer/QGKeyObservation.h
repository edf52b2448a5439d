#pragma once

#include <QObject>
#include <QString>

// Change notices for observed keys. An object that publishes keys has a
// `valueChanged(QString key)` signal, which every change goes through, and may
// have a signal named after the key ("transferStatusChanged" for
// "transferStatus"), which is emitted as well when it exists.
class QGKeyObservation {
public:
    static void didChange(QObject *object, const QString &key);
};
