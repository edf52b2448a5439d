#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <functional>

// Bounds on what a read accepts, so that a damaged or hostile list is an error
// rather than a crash or an exhausted memory.
struct PropertyListLimits {
    // Largest list read, in bytes; readFile checks a file's size before reading it.
    qint64 maxBytes = qint64(1) << 30;
    // Most elements in an XML list.
    qint64 maxElements = 20'000'000;
};

// Property-list files (dictionaries, arrays, strings, booleans, integers, reals,
// dates and data) in the XML format, as libplist reads and writes them: the
// common forms are read and written directly, the rest through libplist.
//
// Types map as: dict <-> QVariantMap, array <-> QVariantList, string <-> QString,
// bool <-> bool, integer <-> qint64, real <-> double, date <-> QDateTime (UTC, to
// the millisecond, years 1 to 9999), data <-> QByteArray. A string or key with
// a NUL character, a date outside those years and a number that is not finite
// are refused, never cut or changed.
//
// A broken or truncated file is an error; the reader never hands out part of a
// document. Every list is checked before libplist reads it: values nested more
// than 512 levels deep, a list past the limits, and a binary list whose offsets or
// references point outside it, or whose shared containers reach more values than
// eight per byte (and a million), are errors. Writes go to a temporary file in the
// same folder that then replaces the target, so a crash leaves either the old
// file or the new one.
class PropertyList {
public:
    // Parses XML (or binary) property-list bytes. On failure answers an invalid
    // QVariant and puts the reason in `error`.
    static QVariant fromData(const QByteArray &data, QString *error = nullptr, const PropertyListLimits &limits = {});
    // The same, with every list checked and then read by libplist: the
    // reference the direct reader of fromData keeps to, and what it leaves
    // the lists it does not read itself to.
    static QVariant fromDataThroughLibrary(const QByteArray &data, QString *error = nullptr, const PropertyListLimits &limits = {});
    // Serialises `value` as an XML property list. Answers an empty array and sets
    // `error` when the value holds a type that a property list cannot store.
    static QByteArray toXml(const QVariant &value, QString *error = nullptr);
    // The same text, built as a libplist tree and written by the library: the
    // reference the direct writer of toXml keeps to, and its fallback.
    static QByteArray toXmlThroughLibrary(const QVariant &value, QString *error = nullptr);

    // Whether a list can hold the value; for containers, only the container
    // itself is checked, not what it holds. `why` gets the reason it cannot.
    static bool canHold(const QVariant &value, QString *why = nullptr);
    static bool canHoldKey(const QString &key);

    static QVariant readFile(const QString &path, QString *error = nullptr, const PropertyListLimits &limits = {});
    static bool writeFile(const QString &path, const QVariant &value, QString *error = nullptr);

    // A dictionary given one key and value at a time: the source calls
    // `visit` with each, in key order (as a QVariantMap holds them) and each
    // key once, and stops when `visit` answers false. It may be asked to go
    // through them more than once.
    using DictionaryVisit = std::function<bool(const QString &key, const QVariant &value)>;
    using DictionarySource = std::function<void(const DictionaryVisit &visit)>;
    // Writes the dictionary as writeFile writes the QVariantMap of the same
    // keys and values, taking each value as it comes: a dictionary of many
    // values is never whole in memory.
    static bool writeDictionaryFile(const QString &path, const DictionarySource &source, QString *error = nullptr);
};
