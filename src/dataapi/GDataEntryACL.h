#pragma once

#include "dataapi/GDataEntryBase.h"

// One rule of a sharing list: a scope (type and value) and a role.
class GDataEntryACL : public GDataEntryBase {
public:
    static QString kind();
    // A new rule for the scope and role, its kind category set.
    static std::shared_ptr<GDataEntryACL> ACLEntryWithScope(const QString &scopeType, const QString &scopeValue, const QString &role);

    GDataEntryPtr copy() const override;
    QString kindTerm() const override { return kind(); }

    QString scopeType() const { return m_scopeType; }
    QString scopeValue() const { return m_scopeValue; }
    void setScope(const QString &type, const QString &value);
    QString role() const { return m_role; }
    void setRole(const QString &role) { m_role = role; }

protected:
    bool readChild(GDataXMLReader &reader) override;
    void writeChildren(QXmlStreamWriter &writer) const override;

private:
    QString m_scopeType;
    QString m_scopeValue;
    QString m_role;
};
