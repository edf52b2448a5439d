#pragma once

#include "foundation/QCError.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <optional>

// Errors of the XML readers: the code is the reader's error kind, the message
// names the line and column.
CORDWYN_CONSTANT(NSXMLParserErrorDomain);
// Elements nested deeper than this stop the XML readers with an error, so a
// hostile document cannot exhaust the stack of whoever frees the result.
inline constexpr int QCXMLMaximumDepth = 256;

// Turns XML into nested dictionaries in one streaming pass. An element is a
// dictionary; its child elements are entries under their names (a name that
// occurs more than once holds a list of the dictionaries, in document order),
// its attributes one dictionary under "attributes", and its character data
// (white space included) a string under "innerText". The answer's one entry
// is the document's top-level element.
class QKDictionaryBuilder {
public:
    // Nothing (and the reader's error in `error`) when the data is not
    // well-formed XML or nests too deeply; on success `error` is cleared.
    std::optional<QVariantMap> dictionaryForXMLData(const QByteArray &data, QCError *error = nullptr);
    static std::optional<QVariantMap> dictionaryWithXMLData(const QByteArray &data, QCError *error = nullptr);

    // Adds `value` under `key`: set when absent, appended when a list is
    // there, otherwise the present value and the new one become a list.
    static void addValue(QVariantMap &dictionary, const QString &key, const QVariant &value);

private:
    QList<QVariantMap> currentDicts;
    QList<QString> currentInnerText;
    QCError currentError;
};
