/*
 * Declares the plain values that parsed Atom feeds and entries are copied into, with two static
 * functions that fill them from raw bytes.
 */
#pragma once

#include <QByteArray>
#include <QList>
#include <QMultiMap>
#include <QSet>
#include <QString>

// Reads the service's Atom answers into plain values the tests compare.
class AtomTestReader {
public:
    struct Entry {
        QString id;
        QString resourceId;
        QString title;
        QString etag;
        QString kind;
        QSet<QString> labels;
        QMultiMap<QString, QString> links;  // rel -> href
        QString contentSrc;
        QString batchId;
        QString batchOperation;
        // Stays 0 when the entry carries no batch status.
        int batchStatus = 0;
        QString batchReason;
        QString aclRole;
        QString aclScope;
        bool deleted = false;
        QString quotaBytesUsed;
    };
    struct Feed {
        // True once a feed root was read through without an XML error.
        bool valid = false;
        QMultiMap<QString, QString> links;
        QString authorEmail;
        // Stays -1 when the feed has no total, which differs from a reported total of 0.
        int totalResults = -1;
        bool interrupted = false;
        QList<Entry> entries;
        QString updated;
        QByteArray raw;

        QStringList resourceIds() const;
    };

    static Feed read(const QByteArray &xml);
    static Entry readEntry(const QByteArray &xml);
};
