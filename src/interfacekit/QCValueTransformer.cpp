/*
 * Keeps a map from names to shared transformers behind static functions. They all reach it through
 * valueTransformerRegistry(), which builds it with the two built-in entries when it does not
 * exist, on first use or after a reset.
 */
#include "interfacekit/QCValueTransformer.h"

#include "interfacekit/QCSecondsToDaysTransformer.h"
#include "interfacekit/QCSmartDateValueTransformer.h"
#include "platform/SingletonRegistry.h"

#include <QMap>

namespace {

// The named transformers; made with the kit's own on first use and
// forgotten when the singletons are reset.
QMap<QString, std::shared_ptr<const QCValueTransformer>> *s_valueTransformers = nullptr;

QMap<QString, std::shared_ptr<const QCValueTransformer>> &valueTransformerRegistry()
{
    SingletonRegistry::registerResetOnce(&s_valueTransformers, [] {
        // Nulling the pointer makes the next call rebuild the map. Names registered by callers are
        // lost with it, but transformers already handed out live on through their shared pointers.
        delete s_valueTransformers;
        s_valueTransformers = nullptr;
    });
    if (!s_valueTransformers) {
        s_valueTransformers = new QMap<QString, std::shared_ptr<const QCValueTransformer>>;
        s_valueTransformers->insert(QStringLiteral("QCSecondsToDaysTransformer"), std::make_shared<QCSecondsToDaysTransformer>());
        s_valueTransformers->insert(QStringLiteral("QCSmartDateValueTransformer"), std::make_shared<QCSmartDateValueTransformer>());
    }
    return *s_valueTransformers;
}

} // namespace

QCValueTransformer::~QCValueTransformer() = default;

QVariant QCValueTransformer::reverseTransformedValue(const QVariant &value) const
{
    Q_UNUSED(value);
    return {};
}

std::shared_ptr<const QCValueTransformer> QCValueTransformer::valueTransformerForName(const QString &name)
{
    // value() gives a null pointer for an unknown name and, unlike operator[] on a non-const map,
    // adds no entry.
    return valueTransformerRegistry().value(name);
}

void QCValueTransformer::setValueTransformer(std::shared_ptr<const QCValueTransformer> transformer, const QString &name)
{
    // A built-in name can be replaced or removed too, which lasts until the map is rebuilt.
    if (transformer)
        valueTransformerRegistry().insert(name, std::move(transformer));
    else
        valueTransformerRegistry().remove(name);
}

QStringList QCValueTransformer::valueTransformerNames()
{
    return valueTransformerRegistry().keys();
}
