/*
 * Parses XML with two stacks that grow and shrink together, one for the open elements'
 * dictionaries and one for their text. A start tag pushes a level, character data goes to the top
 * one, and an end tag pops it and files the finished dictionary in its parent. The bottom level
 * stands for the document itself and becomes the answer.
 */
#include "foundation/QKDictionaryBuilder.h"

#include <QXmlStreamReader>

void QKDictionaryBuilder::addValue(QVariantMap &dictionary, const QString &key, const QVariant &value)
{
    auto it = dictionary.find(key);
    if (it == dictionary.end()) {
        dictionary.insert(key, value);
    } else if (it->metaType() == QMetaType::fromType<QVariantList>()) {
        // toList() answers a copy, so the longer list has to be stored back.
        QVariantList list = it->toList();
        list << value;
        *it = list;
    } else {
        *it = QVariantList{*it, value};
    }
}

std::optional<QVariantMap> QKDictionaryBuilder::dictionaryWithXMLData(const QByteArray &data, QCError *error)
{
    return QKDictionaryBuilder().dictionaryForXMLData(data, error);
}

std::optional<QVariantMap> QKDictionaryBuilder::dictionaryForXMLData(const QByteArray &data, QCError *error)
{
    // Starting afresh drops levels that an earlier failed parse left open.
    currentDicts = {QVariantMap()};
    currentInnerText = {QString()};
    currentError = QCError();

    QXmlStreamReader reader(data);
    reader.setNamespaceProcessing(false);
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement: {
            // The bottom level counts too: with 256 elements open the size is 257, so a 257th
            // nested one is refused. The raised error makes atEnd() true, which ends the loop.
            if (currentDicts.size() > QCXMLMaximumDepth) {
                reader.raiseError(QStringLiteral("Elements nested too deeply"));
                break;
            }
            QVariantMap element;
            if (!reader.attributes().isEmpty()) {
                QVariantMap attributes;
                for (const QXmlStreamAttribute &attribute : reader.attributes())
                    attributes.insert(attribute.qualifiedName().toString(), attribute.value().toString());
                element.insert(QStringLiteral("attributes"), attributes);
            }
            currentDicts.append(element);
            currentInnerText.append(QString());
            break;
        }
        case QXmlStreamReader::Characters:
            // Text around child elements is joined: x, a child, then y gives "xy".
            currentInnerText.last() += reader.text();
            break;
        case QXmlStreamReader::EndElement: {
            // Maps are stored by value, so an element joins its parent only once complete.
            QVariantMap element = currentDicts.takeLast();
            const QString text = currentInnerText.takeLast();
            if (!text.isEmpty())
                element.insert(QStringLiteral("innerText"), text);
            addValue(currentDicts.last(), reader.qualifiedName().toString(), element);
            break;
        }
        default:
            break;
        }
    }
    if (reader.hasError()) {
        currentError = QCError(NSXMLParserErrorDomain, reader.error(),
                               QCError::userInfoWithMessage(QStringLiteral("%1 (line %2, column %3)")
                                                                .arg(reader.errorString())
                                                                .arg(reader.lineNumber())
                                                                .arg(reader.columnNumber())));
        if (error)
            *error = currentError;
        return std::nullopt;
    }
    if (error)
        *error = QCError();
    return currentDicts.first();
}
