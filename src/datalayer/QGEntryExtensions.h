#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>

class GDataEntryBase;
class GDataEntryDocBase;
class QGDataEntryDocBaseProxy;

// What links the Data API's entries back to the system's objects: a document
// entry's proxy and its folders, a revision entry's picture and date.
class QGEntryExtensions {
public:
    // The proxy of a document entry, kept as the entry's holder. The entry does
    // not keep the proxy alive: once the proxy's last owner lets go the entry
    // answers nullptr.
    static QGDataEntryDocBaseProxy *proxy(const GDataEntryDocBase &entry);
    static void setProxy(GDataEntryDocBase &entry, QGDataEntryDocBaseProxy *proxy);
    // The user may change the entry: the server gave it an edit link.
    static bool canEdit(const GDataEntryBase &entry);
    // True when one of the entry's parent links has exactly the folder's self-link address.
    static bool isChildOf(const GDataEntryDocBase &entry, const GDataEntryDocBase &folder);
    // The names of the entry's contributors (atom:contributor), in feed order;
    // an empty name for one without. The entry classes keep these elements
    // among the ones they do not model.
    static QStringList contributorNames(const GDataEntryBase &entry);

    // The picture of the contact whose primary address is the revision's
    // modifying user's; empty when none. The contacts install the lookup.
    static QByteArray userImage(const GDataEntryBase &revision);
    static void setContactImageLookup(std::function<QByteArray(const QString &email)> lookup);
    static QDateTime editedDisplayDate(const GDataEntryBase &revision);
};
