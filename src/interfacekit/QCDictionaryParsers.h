#pragma once

#include <QByteArray>
#include <QString>
#include <QVariantMap>

#include <optional>

class QCXMLElement;

// Dictionaries built from INI files and from XML elements. A QVariantMap is a
// value, so the mutable and immutable results of the INI parse are one and
// the same here.
class QCDictionaryParsers {
public:
    // The INI file's keys and values: "k=v" lines before any section go into
    // the top dictionary, lines after "[name]" into the dictionary under
    // "name". Strict: every line (the first included) must be a section, a
    // key with "=" and a value, or blanks, and must end with a line feed (a
    // last line without one is dropped). Carriage returns and control
    // characters are ignored; blanks are kept inside keys and values, also
    // around "=", and skipped at a line's start. A repeated key or section
    // replaces the earlier one. A file that cannot be read counts as empty
    // (an empty dictionary). Nothing, with a log line naming the file and
    // the line, when the text breaks these rules.
    static std::optional<QVariantMap> parseINIFile(const QString &path);
    static std::optional<QVariantMap> dictionaryWithINIFile(const QString &path) { return parseINIFile(path); }
    // The same rules over a text; `origin` names it in the log line.
    static std::optional<QVariantMap> parseINIText(const QString &text, const QString &origin);

    // The element as a dictionary: its attributes as strings, its text under
    // "innerText", each child element as the dictionary of its own content
    // under its name (a list of them when the name repeats); a root element's
    // content is wrapped in an entry under its name.
    static QVariantMap dictionaryWithXML(const QCXMLElement &element);
    // The XML data's root element as above; nothing, with the reader's error
    // in the log, when the data is not well-formed.
    static std::optional<QVariantMap> dictionaryWithXMLData(const QByteArray &data);
};
