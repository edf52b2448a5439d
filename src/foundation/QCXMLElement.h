#pragma once

#include "foundation/QCError.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

// A small XML element tree for documents read and written as a whole (the
// program's own settings and reports): elements with attributes, child
// elements and text, plus typed access to child elements addressed by
// "/"-separated paths of names.
class QCXMLElement {
public:
    explicit QCXMLElement(const QString &name);
    ~QCXMLElement();
    QCXMLElement(const QCXMLElement &) = delete;
    QCXMLElement &operator=(const QCXMLElement &) = delete;

    // The document's root element; nothing (and the reader's error) when the
    // data is not well-formed or nests deeper than QCXMLMaximumDepth. Text
    // made only of white space is not kept.
    static std::unique_ptr<QCXMLElement> elementWithXMLData(const QByteArray &data, QCError *error = nullptr);
    // The element and its descendants as UTF-8 XML.
    QByteArray XMLData() const;

    QString name() const { return m_name; }
    QCXMLElement *parent() const { return m_parent; }

    // Attributes, in the order they were set.
    QString attributeForName(const QString &name) const;
    void setAttribute(const QString &name, const QString &value);
    QList<std::pair<QString, QString>> attributes() const { return m_attributes; }

    // The child elements, in order.
    QList<QCXMLElement *> elements() const;
    QList<QCXMLElement *> elementsForName(const QString &name) const;
    // Takes ownership of `child` and appends it.
    QCXMLElement *addChild(std::unique_ptr<QCXMLElement> child);
    void addText(const QString &text);
    // Removes (and destroys) the child element.
    void removeChild(QCXMLElement *child);

    // All text of the element and its descendants, in document order.
    QString stringValue() const;
    // Replaces the element's children by one text.
    void setStringValue(const QString &value);

    // The first child of that name (a warning is logged when there are
    // several); none: a new empty child added when `createNew`, else null.
    QCXMLElement *elementForNameCreateNew(const QString &name, bool createNew);
    QCXMLElement *elementForName(const QString &name) const;
    // The first name looked up without creating, the others with `createNew`.
    QCXMLElement *elementForPathCreateNew(const QString &path, bool createNew);
    QCXMLElement *elementForPath(const QString &path) const;

    // Null for a missing element or an empty value.
    QString stringForPath(const QString &path) const;
    int intForPath(const QString &path) const;
    float floatForPath(const QString &path) const;
    bool boolForPath(const QString &path) const;

    int intValue() const;
    float floatValue() const;
    // True for "YES" or "TRUE", false for "NO" or "FALSE" (any case);
    // otherwise true exactly when the value reads as the integer 1.
    bool boolValue() const;

    // With a string the child (created when missing) gets it as its value;
    // with a null string the child, when present, is removed.
    void setString(const QString &string, const QString &name);
    void setInt(int value, const QString &name);
    void setFloat(float value, const QString &name);
    void setBool(bool value, const QString &name);
    // Removes the first child of that name; with an element, adds it inside a
    // new child of that name.
    void setElement(std::unique_ptr<QCXMLElement> element, const QString &name);
    // Removes every child of the new element's name, then adds it. `replaceExisting`
    // has no effect: existing children are always replaced.
    QCXMLElement *addChildReplaceExisting(std::unique_ptr<QCXMLElement> element, bool replaceExisting);

    // The element as nested dictionaries: attributes and child elements as
    // entries (repeated names as lists), text under "innerText". A root
    // element answers one entry under its own name.
    QVariantMap toDictionary() const;

private:
    struct Node {
        std::unique_ptr<QCXMLElement> element; // null for text
        QString text;
    };

    QVariantMap fill() const;

    QString m_name;
    QCXMLElement *m_parent = nullptr;
    QList<std::pair<QString, QString>> m_attributes;
    std::vector<Node> m_children;
};
