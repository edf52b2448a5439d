/*
 * Scales by one shared constant in both directions, so 129600 seconds become 1.5 days and back;
 * the number check keeps other values from becoming 0.
 */
#include "interfacekit/QCSecondsToDaysTransformer.h"

#include "foundation/QCNumberExtensions.h"

QVariant QCSecondsToDaysTransformer::transformedValue(const QVariant &value) const
{
    if (!QCNumberExtensions::isNumber(value))
        return {};
    return value.toDouble() / SecondsPerDay;
}

QVariant QCSecondsToDaysTransformer::reverseTransformedValue(const QVariant &value) const
{
    if (!QCNumberExtensions::isNumber(value))
        return {};
    return value.toDouble() * SecondsPerDay;
}
