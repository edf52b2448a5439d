#pragma once

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>

class QXmlStreamReader;

// Reads the Atom entries clients send: item entries, ACL entries and batch feeds.
class AtomEntryParser {
public:
    struct Entry {
        QString id;          // atom:id
        QString resourceId;  // gd:resourceId
        QString title;
        bool hasTitle = false;
        QString kind;        // from the kind category
        QSet<QString> labels;
        QString etag;        // gd:etag attribute
        bool hasWritersCanInvite = false;
        bool writersCanInvite = true;
        QString batchId;
        QString batchOperation;
        QString aclRole;
        QString aclScopeType;
        QString aclScopeValue;
    };

    static bool parseEntry(const QByteArray &xml, Entry *entry, QString *error);
    static bool parseBatch(const QByteArray &xml, QList<Entry> *entries, QString *error);
    // The resource ID an entry names: its gd:resourceId, else the tail of its
    // atom:id, else its batch:id (the client gives batch entries their resource ID as batch id).
    static QString targetId(const Entry &entry);

private:
    static void readEntry(QXmlStreamReader &reader, Entry *entry, const QString &defaultOperation);
};
