#pragma once

#include <QString>
#include <QVariant>
#include <QVariantMap>

// Reading the nested dictionaries made from XML.
class QCDictionaryExtensions {
public:
    // The "innerText" entry when it is a string, the first string of it when
    // it is a list; a null string otherwise.
    static QString innerText(const QVariant &dictionary);
    // Follows the "/"-separated names (empty parts skipped); on a list each
    // step gathers the values of all its elements.
    static QVariant valueForXMLPath(const QVariant &dictionary, const QString &path);
    static QString innerTextForXMLPath(const QVariant &dictionary, const QString &path);
};
