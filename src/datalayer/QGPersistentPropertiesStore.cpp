#include "datalayer/QGPersistentPropertiesStore.h"

#include "foundation/QCLogger.h"
#include "platform/PropertyList.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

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
    return PropertyList::writeFile(path, toVariantMap(), error);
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
