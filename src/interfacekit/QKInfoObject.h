#pragma once

#include <QDataStream>
#include <QString>
#include <QVariantMap>

#include <memory>

// The key of the identifier in an info object's dictionary and archive.
inline const QString INFOOBJECT_ID = QStringLiteral("id");

// A value object named by a string identifier, the base of the small records
// handed between the program's parts. It always travels by copy (there are no
// remote references to it), so it needs nothing beyond copying and archiving.
//
// Subclasses with fields of their own override copy() with their copy
// constructor, toDictionary() and the archiving methods, calling the base.
class QKInfoObject {
public:
    QKInfoObject() = default;
    // The identifier from the dictionary's INFOOBJECT_ID entry (none when it is
    // missing or not a string).
    explicit QKInfoObject(const QVariantMap &dictionary);
    QKInfoObject(const QKInfoObject &) = default;
    QKInfoObject &operator=(const QKInfoObject &) = default;
    virtual ~QKInfoObject();

    QString id() const { return m_id; }
    void setId(const QString &id) { m_id = id; }
    // Gives the object a new globally unique identifier.
    void generateId();

    // {INFOOBJECT_ID: identifier}; empty without an identifier. The flag
    // (whether the dictionary is for a description) has no effect here.
    virtual QVariantMap toDictionary(bool forDescription) const;
    // toDictionary(true) as text: "{\n    id = <identifier>;\n}".
    QString description() const;

    // A copy of the same dynamic class.
    virtual std::unique_ptr<QKInfoObject> copy() const;

    // Keyed archive: the identifier under INFOOBJECT_ID (no entry without one).
    virtual void encodeWithCoder(QVariantMap &archive) const;
    // Fills a freshly made object from a keyed archive; the null placeholder,
    // a missing entry or a value that is not a string leave it without an identifier.
    virtual void initWithCoder(const QVariantMap &archive);
    // Unkeyed archive: the identifier as the stream's next value.
    virtual void encodeWithStream(QDataStream &stream) const;
    // Reads what encodeWithStream wrote; false (and no identifier) when the
    // stream fails or holds something else.
    virtual bool initWithStream(QDataStream &stream);

private:
    QString m_id;
};
