#include "datalayer/QGPersistentPropertiesStore.h"

#include "foundation/QCLogger.h"
#include "foundation/QCNumberExtensions.h"
#include "platform/PropertyList.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// The value as property-list types only: what a property list cannot hold (a
// type it has no form for, a date past the year 9999, text with a NUL) is left
// out and counted, so one odd value costs only itself, never the whole save.
QVariant propertyListValue(const QVariant &value, int *dropped)
{
    if (!PropertyList::canHold(value)) {
        ++*dropped;
        return {};
    }
    if (QCNumberExtensions::isNumber(value))
        return value;
    switch (value.typeId()) {
    case QMetaType::Bool:
    case QMetaType::QString:
    case QMetaType::QByteArray:
    case QMetaType::QDateTime:
        return value;
    case QMetaType::QStringList: {
        QStringList out;
        for (const QString &item : value.toStringList()) {
            if (PropertyList::canHold(item))
                out.append(item);
            else
                ++*dropped;
        }
        return out;
    }
    case QMetaType::QVariantList: {
        QVariantList out;
        for (const QVariant &item : value.toList()) {
            const QVariant kept = propertyListValue(item, dropped);
            if (kept.isValid())
                out.append(kept);
        }
        return out;
    }
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash: {
        QVariantMap out;
        const QVariantMap map = value.toMap();
        for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
            if (!PropertyList::canHoldKey(it.key())) {
                ++*dropped;
                continue;
            }
            const QVariant kept = propertyListValue(it.value(), dropped);
            if (kept.isValid())
                out.insert(it.key(), kept);
        }
        return out;
    }
    default:
        ++*dropped;
        return {};
    }
}

} // namespace

QGPersistentPropertiesStore::QGPersistentPropertiesStore(QObject *parent)
    : QObject(parent)
{
}

void QGPersistentPropertiesStore::unload()
{
    m_dictionaries.clear();
    m_loaded = false;
}

void QGPersistentPropertiesStore::makeEmpty()
{
    m_dictionaries.clear();
    m_loaded = true;
}

void QGPersistentPropertiesStore::loadFromFile(const QString &path)
{
    makeEmpty();
    if (path.isEmpty() || !QFileInfo::exists(path))
        return;

    QString error;
    const QVariant root = PropertyList::readFile(path, &error);
    if (root.typeId() != QMetaType::QVariantMap) {
        if (error.isEmpty())
            error = QStringLiteral("the file does not hold a dictionary");
        const QString aside = path + QStringLiteral(".damaged");
        QFile::remove(aside);
        const bool kept = QFile::rename(path, aside);
        QCLOG(2, QStringLiteral("Persistent properties at %1 could not be read (%2); %3")
                     .arg(path, error, kept ? QStringLiteral("kept as ") + aside : QStringLiteral("the file could not be kept aside")));
        return;
    }
    const QVariantMap map = root.toMap();
    for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
        if (it.key().isEmpty() || it.value().typeId() != QMetaType::QVariantMap) {
            QCLOG(2, QStringLiteral("Skipping persistent properties of \"%1\": not a dictionary").arg(it.key()));
            continue;
        }
        m_dictionaries.insert(it.key(), QGPropertyDictionaryPtr::create(it.value().toMap()));
    }
}

bool QGPersistentPropertiesStore::saveToFile(const QString &path, QString *error) const
{
    if (path.isEmpty()) {
        if (error)
            *error = QStringLiteral("no path");
        return false;
    }
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        if (error)
            *error = QStringLiteral("cannot create the folder of %1").arg(path);
        return false;
    }
    int dropped = 0;
    const QVariant contents = propertyListValue(toVariantMap(), &dropped);
    if (dropped > 0)
        QCLOG(2, QStringLiteral("%1 persistent values that a property list cannot hold are not saved").arg(dropped));
    return PropertyList::writeFile(path, contents, error);
}

QGPropertyDictionaryPtr QGPersistentPropertiesStore::dictionaryForResourceID(const QString &resourceID, bool create)
{
    if (!m_loaded || resourceID.isEmpty())
        return {};
    auto it = m_dictionaries.constFind(resourceID);
    if (it != m_dictionaries.constEnd())
        return *it;
    if (!create)
        return {};
    auto dictionary = QGPropertyDictionaryPtr::create();
    m_dictionaries.insert(resourceID, dictionary);
    return dictionary;
}

void QGPersistentPropertiesStore::setDictionary(const QString &resourceID, const QVariantMap &values)
{
    if (resourceID.isEmpty())
        return;
    if (!m_loaded)
        makeEmpty();
    m_dictionaries.insert(resourceID, QGPropertyDictionaryPtr::create(values));
}

void QGPersistentPropertiesStore::removeDictionary(const QString &resourceID)
{
    m_dictionaries.remove(resourceID);
}

QVariantMap QGPersistentPropertiesStore::toVariantMap() const
{
    QVariantMap out;
    for (auto it = m_dictionaries.constBegin(); it != m_dictionaries.constEnd(); ++it)
        out.insert(it.key(), it.value()->toVariantMap());
    return out;
}
