#pragma once

#include <QString>

class QXmlStreamReader;
class QXmlStreamWriter;

// An author or modifying user: name and e-mail address.
class GDataPerson {
public:
    GDataPerson() = default;
    GDataPerson(const QString &name, const QString &email) : m_name(name), m_email(email) {}

    // Reads the element the reader stands on (<author>, <gd:lastModifiedBy>, ...).
    static GDataPerson readElement(QXmlStreamReader &reader);
    void write(QXmlStreamWriter &writer, const QString &namespaceURI, const QString &elementName) const;

    QString name() const { return m_name; }
    QString email() const { return m_email; }
    void setName(const QString &name) { m_name = name; }
    void setEmail(const QString &email) { m_email = email; }
    bool isEmpty() const { return m_name.isEmpty() && m_email.isEmpty(); }

    bool operator==(const GDataPerson &other) const = default;

private:
    QString m_name;
    QString m_email;
};
