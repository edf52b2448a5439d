#pragma once

#include <QObject>
#include <QString>

// An object of the interface that stands for one document (a row, a menu
// entry); the data layer files it under the resource identifier of its document.
class QGActionItem : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual QString representedResourceID() const = 0;
};
