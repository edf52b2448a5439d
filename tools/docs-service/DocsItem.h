#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

// Bytes of one item or revision: small ones in memory until the store's
// database holds them (then `blobId` names its copy), larger ones in a file
// the service owns under its data directory.
struct DocsContent {
    QByteArray inlineBytes;
    qint64 blobId = 0;
    QString filePath;
    qint64 size = 0;
    QString mimeType;
};

struct DocsAclRule {
    QString scopeType;   // user, group, domain, default
    QString scopeValue;  // empty for default
    QString role;        // owner, writer, commenter, reader, peeker, none
    quint64 etagSerial = 0;
};

struct DocsRevision {
    int number = 0;
    QDateTime edited;
    QString authorName;
    QString authorEmail;
    DocsContent content;
};

// One document, spreadsheet, presentation, pdf, file or folder of an account.
struct DocsItem {
    QString kind;
    QString key;
    QString resourceId;  // kind + ":" + key
    QString title;
    QString ownerName;
    QString ownerEmail;
    QString modifiedByName;
    QString modifiedByEmail;
    QDateTime published;
    QDateTime updated;
    QDateTime edited;
    QDateTime lastViewed;
    QDateTime contentChanged;
    bool starred = false;
    bool hidden = false;
    bool trashed = false;
    bool viewed = false;
    bool writersCanInvite = true;
    QStringList parents;  // resource IDs of folders
    bool inRoot = true;   // also at the top level (the root folder), whatever its folders
    QString filename;     // pdf and file kinds
    QByteArray md5Hex;    // pdf and file kinds
    DocsContent content;
    QList<DocsAclRule> acl;  // owner first
    QList<DocsRevision> revisions;
    quint64 etagSerial = 0;
    mutable QString searchText;  // lower-cased title and text, built on first search
    mutable bool searchTextReady = false;

    bool isFolder() const { return kind == QLatin1String("folder"); }
    bool isBinaryKind() const { return kind == QLatin1String("pdf") || kind == QLatin1String("file"); }
};
