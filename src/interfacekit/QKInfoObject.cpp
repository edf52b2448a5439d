/*
 * Keeps a string identifier and carries it through a dictionary, a keyed archive and a data
 * stream. A null m_id means no identifier: the keyed forms leave the entry out and the stream
 * writes a placeholder. Reading goes through identifierFrom in each case.
 */
#include "interfacekit/QKInfoObject.h"

#include "foundation/QCCoderExtensions.h"
#include "foundation/QCStringExtensions.h"

namespace {

// The identifier held by an archived value: a string, else none.
QString identifierFrom(const QVariant &value)
{
    // The type is compared exactly because toString() would also convert numbers: 42 gives no
    // identifier, not "42".
    return value.metaType() == QMetaType::fromType<QString>() ? value.toString() : QString();
}

} // namespace

QKInfoObject::QKInfoObject(const QVariantMap &dictionary)
    : m_id(identifierFrom(dictionary.value(INFOOBJECT_ID)))
{
}

QKInfoObject::~QKInfoObject() = default;

void QKInfoObject::generateId()
{
    setId(QCStringExtensions::generateGUID());
}

QVariantMap QKInfoObject::toDictionary(bool forDescription) const
{
    Q_UNUSED(forDescription);
    QVariantMap dictionary;
    // Tests for null, not empty, so an empty but non-null string is kept as an identifier.
    if (!m_id.isNull())
        dictionary.insert(INFOOBJECT_ID, m_id);
    return dictionary;
}

QString QKInfoObject::description() const
{
    // toDictionary is virtual, so fields a subclass adds appear as well, sorted by key.
    const QVariantMap dictionary = toDictionary(true);
    QString text = QStringLiteral("{\n");
    for (auto it = dictionary.cbegin(); it != dictionary.cend(); ++it)
        text += QStringLiteral("    %1 = %2;\n").arg(it.key(), it.value().toString());
    return text + QStringLiteral("}");
}

std::unique_ptr<QKInfoObject> QKInfoObject::copy() const
{
    return std::make_unique<QKInfoObject>(*this);
}

void QKInfoObject::encodeWithCoder(QVariantMap &archive) const
{
    if (!m_id.isNull())
        archive.insert(INFOOBJECT_ID, m_id);
}

void QKInfoObject::initWithCoder(const QVariantMap &archive)
{
    m_id = identifierFrom(QCCoderExtensions::decodeSafeObjectForKey(archive, INFOOBJECT_ID));
}

void QKInfoObject::encodeWithStream(QDataStream &stream) const
{
    // A missing identifier goes out as the null placeholder, which reads back as none.
    stream << (m_id.isNull() ? QVariant::fromValue(nullptr) : QVariant(m_id));
}

bool QKInfoObject::initWithStream(QDataStream &stream)
{
    const QVariant value = QCCoderExtensions::decodeSafeObject(stream);
    m_id = identifierFrom(value);
    // An invalid value counts as no identifier and succeeds; a valid value of another type, such
    // as 42, fails.
    return stream.status() == QDataStream::Ok && (!value.isValid() || !m_id.isNull());
}
