#pragma once

#include "interfacekit/QCValueTransformer.h"

// Shows a duration kept in seconds as days (a preference field edits days),
// and turns the edited days back into seconds.
class QCSecondsToDaysTransformer : public QCValueTransformer {
public:
    static constexpr double SecondsPerDay = 86400.0;

    // A number: its value / 86400 as a double; anything else: a null QVariant.
    QVariant transformedValue(const QVariant &value) const override;
    // A number: its value × 86400 as a double; anything else: a null QVariant.
    QVariant reverseTransformedValue(const QVariant &value) const override;
    // A double.
    QMetaType transformedValueClass() const override { return QMetaType::fromType<double>(); }
    bool allowsReverseTransformation() const override { return true; }
};
