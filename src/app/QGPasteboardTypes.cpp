/*
 * Puts two things on a drag's mime data and reads them back: a list of resource IDs, stored as an
 * XML property list, and a folder's resource ID, stored as UTF-8 text. Each reader mirrors its
 * writer, so a change of encoding must be made in both. With null data the readers return an empty
 * result and the writers do nothing.
 */
#include "app/QGPasteboardTypes.h"

#include "foundation/QCLogger.h"
#include "platform/PropertyList.h"

#include <QMimeData>

namespace QGPasteboard {

QStringList docArray(const QMimeData *data)
{
    if (!data || !data->hasFormat(QGDocArrayPasteboardType))
        return {};
    QString error;
    const QVariant value = PropertyList::fromData(data->data(QGDocArrayPasteboardType), &error);
    if (value.typeId() != QMetaType::QVariantList) {
        QCLOG(2, QStringLiteral("Ignoring a dragged document list that is not an array: %1").arg(error));
        return {};
    }
    QStringList out;
    for (const QVariant &item : value.toList()) {
        // One item of another type discards the whole list, names already collected included, so a
        // caller does not act on part of a drag.
        if (item.typeId() != QMetaType::QString) {
            QCLOG(2, QStringLiteral("Ignoring a dragged document list holding something other than names"));
            return {};
        }
        out.append(item.toString());
    }
    return out;
}

void setDocArray(QMimeData *data, const QStringList &resourceIDs)
{
    if (!data)
        return;
    QVariantList list;
    list.reserve(resourceIDs.size());
    for (const QString &id : resourceIDs)
        list.append(id);
    data->setData(QGDocArrayPasteboardType, PropertyList::toXml(list));
}

QString folderOrigin(const QMimeData *data)
{
    if (!data || !data->hasFormat(QGFolderOriginPasteboardType))
        return {};
    return QString::fromUtf8(data->data(QGFolderOriginPasteboardType));
}

void setFolderOrigin(QMimeData *data, const QString &resourceID)
{
    if (data)
        data->setData(QGFolderOriginPasteboardType, resourceID.toUtf8());
}

} // namespace QGPasteboard
