#pragma once

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QString>

// One entry of an account's address book.
struct DocsContact {
    QString id;
    QString fullName;
    QString email;
    QString organization;
    QString phone;
    QString address;
    QString website;
    QDate birthday;
    QDateTime updated;
    QByteArray photo;  // empty: no photo
    QByteArray photoMimeType;
    quint64 photoEtagSerial = 0;
};
