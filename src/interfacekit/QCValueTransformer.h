#pragma once

#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>

// A one-way or two-way conversion of values for display and editing, looked
// up by name where a view is bound to a value (a table column's text, a
// preference field). The kit's own transformers are registered under their
// class names, "QCSecondsToDaysTransformer" and
// "QCSmartDateValueTransformer", when the registry is first used.
class QCValueTransformer {
public:
    virtual ~QCValueTransformer();

    virtual QVariant transformedValue(const QVariant &value) const = 0;
    // The value back from what transformedValue() gives; a null QVariant
    // from a transformer that has no way back.
    virtual QVariant reverseTransformedValue(const QVariant &value) const;
    // The type of what transformedValue() gives.
    virtual QMetaType transformedValueClass() const = 0;
    // Whether reverseTransformedValue() undoes transformedValue(); false
    // unless a transformer says otherwise.
    virtual bool allowsReverseTransformation() const { return false; }

    // The transformer registered under `name`, or null.
    static std::shared_ptr<const QCValueTransformer> valueTransformerForName(const QString &name);
    // Registers `transformer` under `name`, replacing the one there; a null
    // transformer removes the name.
    static void setValueTransformer(std::shared_ptr<const QCValueTransformer> transformer, const QString &name);
    // The registered names, sorted.
    static QStringList valueTransformerNames();
};
