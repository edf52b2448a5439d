#pragma once

#include <QString>

class QXmlStreamReader;
class QXmlStreamWriter;

// An atom:category: the entry's kind or one of its labels.
class GDataCategory {
public:
    GDataCategory() = default;
    GDataCategory(const QString &scheme, const QString &term, const QString &label = QString())
        : m_scheme(scheme), m_term(term), m_label(label) {}

    static GDataCategory readElement(QXmlStreamReader &reader);
    void write(QXmlStreamWriter &writer) const;

    QString scheme() const { return m_scheme; }
    QString term() const { return m_term; }
    QString label() const { return m_label; }

    bool operator==(const GDataCategory &other) const = default;

private:
    QString m_scheme;
    QString m_term;
    QString m_label;
};
