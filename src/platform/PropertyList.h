#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>

// Property-list files (dictionaries, arrays, strings, booleans, integers, reals,
// dates and data) read and written through libplist in the XML format.
//
// Types map as: dict <-> QVariantMap, array <-> QVariantList, string <-> QString,
// bool <-> bool, integer <-> qint64, real <-> double, date <-> QDateTime (UTC),
// data <-> QByteArray.
//
// A broken or truncated file is an error; the reader never hands out part of a
// document. Writes go to a temporary file in the same folder that then replaces
// the target, so a crash leaves either the old file or the new one.
class PropertyList {
public:
    // Parses XML (or binary) property-list bytes. On failure answers an invalid
    // QVariant and puts the reason in `error`.
    static QVariant fromData(const QByteArray &data, QString *error = nullptr);
    // Serialises `value` as an XML property list. Answers an empty array and sets
    // `error` when the value holds a type that a property list cannot store.
    static QByteArray toXml(const QVariant &value, QString *error = nullptr);

    static QVariant readFile(const QString &path, QString *error = nullptr);
    static bool writeFile(const QString &path, const QVariant &value, QString *error = nullptr);
};
