// The proxy's packed form: the property-list dictionary in which a document
// crosses the engine connection, and how the mirror in the other process
// reads it back.

#include "datalayer/QGDataEntryDocBaseProxy.h"

#include "dataapi/GDataEntryFileDoc.h"
#include "dataapi/GDataEntryFolderDoc.h"
#include "dataapi/GDataEntryPDFDoc.h"
#include "dataapi/GDataEntryPresentationDoc.h"
#include "dataapi/GDataEntrySpreadsheetDoc.h"
#include "dataapi/GDataEntryStandardDoc.h"
#include "datalayer/QGEntryExtensions.h"
#include "foundation/QCLogger.h"
#include "foundation/QCNumberExtensions.h"

#include <QFileInfo>

#include <cmath>
#include <limits>
#include <optional>

namespace {

const QString kRepresentedObjectKey = QStringLiteral("representedObject");
const QString kRepresentedObjectClassKey = QStringLiteral("representedObjectClass");
const QString kTransferStatusKey = QStringLiteral("transferStatus");
const QString kTransferProgressKey = QStringLiteral("transferProgress");
const QString kSyncingUpdatedDateKey = QStringLiteral("syncingUpdatedDate");
const QString kTransferErrorKey = QStringLiteral("transferError");
const QString kResourceIDKey = QStringLiteral("resourceID");
const QString kActivityIDKey = QStringLiteral("activityID");
const QString kPersistentPropertiesKey = QStringLiteral("persistentProperties");

// The entry classes a packed proxy may name, with their kind terms.
struct EntryClass {
    QLatin1String name;
    QString (*kind)();
};

const EntryClass kEntryClasses[] = {
    {QLatin1String("GDataEntryStandardDoc"), &GDataEntryStandardDoc::kind},
    {QLatin1String("GDataEntrySpreadsheetDoc"), &GDataEntrySpreadsheetDoc::kind},
    {QLatin1String("GDataEntryPresentationDoc"), &GDataEntryPresentationDoc::kind},
    {QLatin1String("GDataEntryFolderDoc"), &GDataEntryFolderDoc::kind},
    {QLatin1String("GDataEntryPDFDoc"), &GDataEntryPDFDoc::kind},
    {QLatin1String("GDataEntryFileDoc"), &GDataEntryFileDoc::kind},
};

// The class of the entry's kind: its own class's, else its kind category's;
// a file entry for an unknown kind, which is what reading it back makes of it.
QString classNameForEntry(const GDataEntryDocBase &entry)
{
    QString kind = entry.kindTerm();
    if (kind.isEmpty())
        kind = entry.kindCategoryTerm();
    for (const EntryClass &entryClass : kEntryClasses) {
        if (entryClass.kind() == kind)
            return entryClass.name;
    }
    return QStringLiteral("GDataEntryFileDoc");
}

// A new, empty entry of the named class; null for any other name.
GDataEntryDocBasePtr entryOfClassNamed(const QString &name)
{
    for (const EntryClass &entryClass : kEntryClasses) {
        if (name == entryClass.name)
            return GDataEntryDocBase::documentEntryForKindTerm(entryClass.kind());
    }
    return nullptr;
}

// The entry the XML holds, as an object of the named class (an unknown name:
// of the class its kind category names); null when the XML is no entry.
GDataEntryDocBasePtr entryFromPackedXML(const QByteArray &data, const QString &className)
{
    GDataEntryDocBase parsed;
    QCError error;
    if (!parsed.readXMLData(data, &error)) {
        QCLOG(2, QStringLiteral("The packed document holds no readable entry: %1").arg(error.localizedDescription()));
        return nullptr;
    }
    if (GDataEntryDocBasePtr entry = entryOfClassNamed(className)) {
        // The kind classes add no fields of their own: the entry read is all of it.
        static_cast<GDataEntryDocBase &>(*entry) = std::move(parsed);
        return entry;
    }
    return parsed.specializedEntry();
}

// The values of a peer are checked for their type; a wrong one counts as absent.
QString packedString(const QVariantMap &packed, const QString &key)
{
    const QVariant value = packed.value(key);
    return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

// A whole number that is not negative; a real only when it is one.
std::optional<quint64> packedUnsigned(const QVariantMap &packed, const QString &key)
{
    const QVariant value = packed.value(key);
    if (QCNumberExtensions::isFloatingPoint(value)) {
        const double real = value.toDouble();
        // NaN, fractions and reals beyond 64 bits are no such number.
        if (!(real >= 0.0 && real < 1.8e19) || std::trunc(real) != real)
            return std::nullopt;
        return static_cast<quint64>(real);
    }
    if (!QCNumberExtensions::isIntegral(value))
        return std::nullopt;
    if (value.typeId() == QMetaType::ULongLong || value.typeId() == QMetaType::ULong || value.typeId() == QMetaType::UInt
        || value.typeId() == QMetaType::UShort)
        return value.toULongLong();
    const qint64 signedValue = value.toLongLong();
    if (signedValue < 0)
        return std::nullopt;
    return static_cast<quint64>(signedValue);
}

double packedReal(const QVariantMap &packed, const QString &key)
{
    const QVariant value = packed.value(key);
    if (!QCNumberExtensions::isNumber(value))
        return 0.0;
    const double real = value.toDouble();
    return std::isfinite(real) ? real : 0.0;
}

QDateTime packedDate(const QVariantMap &packed, const QString &key)
{
    const QVariant value = packed.value(key);
    return value.typeId() == QMetaType::QDateTime ? value.toDateTime() : QDateTime();
}

} // namespace

QVariantMap QGDataEntryDocBaseProxy::packToDictionary() const
{
    DeferredPacking deferred;
    QVariantMap packed = packToDictionaryDeferring(&deferred);
    completePacking(packed, deferred);
    return packed;
}

void QGDataEntryDocBaseProxy::completePacking(QVariantMap &packed, const DeferredPacking &deferred)
{
    if (deferred.entry)
        packed.insert(kRepresentedObjectKey, deferred.entry->XMLData());
    if (deferred.progressFromLocalFile)
        packed.insert(kTransferProgressKey, !deferred.localPath.isEmpty() && QFileInfo::exists(deferred.localPath) ? 1.0 : 0.0);
}

QVariantMap QGDataEntryDocBaseProxy::packToDictionaryDeferring(DeferredPacking *deferred) const
{
    QVariantMap packed;
    deferred->entry = m_representedObject ? std::dynamic_pointer_cast<GDataEntryDocBase>(m_representedObject->copy()) : nullptr;
    if (m_representedObject)
        packed.insert(kRepresentedObjectClassKey, classNameForEntry(*m_representedObject));

    // What the getters answer, without what they store: an unset status reads
    // as 0, an unset progress as done for a document with a local copy.
    const QVariant status = propertyForKey(kTransferStatusKey);
    packed.insert(kTransferStatusKey, static_cast<uint>(status.isValid() ? status.toInt() : NotSynced));
    const QVariant progress = propertyForKey(kTransferProgressKey);
    if (progress.isValid()) {
        packed.insert(kTransferProgressKey, progress.toDouble());
    } else {
        deferred->progressFromLocalFile = true;
        deferred->localPath = localPath();
    }

    const QDateTime syncing = syncingUpdatedDate();
    if (syncing.isValid())
        packed.insert(kSyncingUpdatedDateKey, syncing);
    const QCError error = transferError();
    if (!error.isNull())
        packed.insert(kTransferErrorKey, error.packToDictionary());
    if (!m_resourceID.isEmpty())
        packed.insert(kResourceIDKey, m_resourceID);
    const QString activity = activityID();
    if (!activity.isEmpty())
        packed.insert(kActivityIDKey, activity);
    // Values still waiting for the document's dictionary count as well.
    const QVariantMap persistent = m_persistentProperties ? m_persistentProperties->toVariantMap() : seldom().pendingPersistentProperties;
    if (!persistent.isEmpty())
        packed.insert(kPersistentPropertiesKey, persistent);
    return packed;
}

QGDocProxyPtr QGDataEntryDocBaseProxy::fromPackedDictionary(const QVariantMap &packed)
{
    const QGDocProxyPtr proxy = create();
    const QVariant data = packed.value(kRepresentedObjectKey);
    GDataEntryDocBasePtr entry;
    if (data.metaType() == QMetaType::fromType<GDataEntryDocBasePtr>()) {
        // Read ahead; what could not be read was told then.
        entry = data.value<GDataEntryDocBasePtr>();
    } else if (data.typeId() == QMetaType::QByteArray) {
        entry = entryFromPackedXML(data.toByteArray(), packedString(packed, kRepresentedObjectClassKey));
    } else {
        QCLOG(2, QStringLiteral("The packed document carries no entry; it is left without identifiers."));
        return proxy;
    }
    if (!entry)
        return proxy;
    proxy->setRepresentedObject(entry);
    QGEntryExtensions::setProxy(*entry, proxy.data());

    // Not setResourceID(): that would take the store's dictionary for the
    // identifier (and make one there), while a mirror's persistent properties
    // are the engine's, set from the packed form.
    const QString resourceID = packedString(packed, kResourceIDKey);
    if (!resourceID.isEmpty()) {
        proxy->m_resourceID = resourceID;
        proxy->didChange(QStringLiteral("resourceID"));
    }
    const QString activity = packedString(packed, kActivityIDKey);
    if (!activity.isEmpty())
        proxy->setActivityID(activity);
    return proxy;
}

void QGDataEntryDocBaseProxy::readPackedEntryAhead(QVariantMap &packed)
{
    const auto it = packed.find(kRepresentedObjectKey);
    if (it == packed.end() || it->typeId() != QMetaType::QByteArray)
        return;
    *it = QVariant::fromValue(entryFromPackedXML(it->toByteArray(), packedString(packed, kRepresentedObjectClassKey)));
}

void QGDataEntryDocBaseProxy::setPropertiesFromPackedDictionary(const QVariantMap &packed)
{
    int status = NotSynced;
    if (packed.contains(kTransferStatusKey)) {
        const std::optional<quint64> number = packedUnsigned(packed, kTransferStatusKey);
        if (number && *number <= static_cast<quint64>(UploadError))
            status = static_cast<int>(*number);
        else
            QCLOG(2, QStringLiteral("The packed state of document \"%1\" has no valid transfer status; it counts as none.").arg(m_resourceID));
    }
    setTransferStatus(status);
    setTransferProgress(packedReal(packed, kTransferProgressKey));
    setSyncingUpdatedDate(packedDate(packed, kSyncingUpdatedDateKey));
    setActivityID(packedString(packed, kActivityIDKey));

    const QVariant packedError = packed.value(kTransferErrorKey);
    if (packedError.typeId() == QMetaType::QVariantMap) {
        const QCError error = QCError::fromPackedDictionary(packedError.toMap(), QVariant::fromValue(sharedFromThis()));
        // A packed error that rebuilds as none is a peer's mistake: the error stays as it was.
        if (!error.isNull())
            setTransferError(error);
    }
}

void QGDataEntryDocBaseProxy::setPersistentPropertiesFromPackedDictionary(const QVariantMap &packed)
{
    const QVariant values = packed.value(kPersistentPropertiesKey);
    setPersistentProperties(QGPropertyDictionaryPtr::create(values.typeId() == QMetaType::QVariantMap ? values.toMap() : QVariantMap()));
}
