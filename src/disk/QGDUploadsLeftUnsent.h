#pragma once

#include "disk/QGDocsFileSystemContext.h"
#include "disk/QGDocsFileSystemTemporaryFilesManager.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

class GDataEntryDocBase;

// New files an earlier run of the helper left in its uploads folder: it
// ended (a crash, a kill) before it sent them, or while it sent them. Set
// aside at launch, they wait for the account's document list: a file the
// account already holds (the same title in the same folder, the same size
// and MD5) arrived before the run ended and is dropped without a word; every
// other file is moved to "Unsent uploads" and the user told. When the list
// cannot be had, every file is kept so.
class QGDUploadsLeftUnsent : public QObject {
    Q_OBJECT
public:
    using LeftUpload = QGDocsFileSystemTemporaryFilesManager::LeftUpload;

    // Sets the files aside and waits for the list; nothing when there are none.
    static void takeUploadsLeftUnsent();

    // Whether the document may be the upload of the file made at
    // `volumePath`, `size` bytes long: its title and size, an MD5 of its
    // content to compare, and its place (inside the folder the path names,
    // or at the account's top level for a file made directly in a group).
    static bool documentMayHoldUpload(const GDataEntryDocBase &entry, const QString &volumePath, qint64 size);
    // The MD5 the account gives a document's content (hex); empty when it gives none.
    static QByteArray md5OfDocument(const GDataEntryDocBase &entry);
    // The MD5 of a file's content (hex), read a piece at a time; empty when it cannot be read.
    static QByteArray md5OfFile(const QString &path);

private:
    QGDUploadsLeftUnsent(const QList<LeftUpload> &uploads, QGDocsFileSystemContextPtr scratch);

    struct Candidate {
        LeftUpload upload;
        qint64 size = -1;
        // The MD5s of the account's documents that may be the file.
        QList<QByteArray> md5s;
        bool arrived = false;
    };
    // The first news of the list settles the files, once: false after that.
    bool beginSettling();
    void listFetched();
    void listFailed();
    // Each file dropped (arrived) or kept; the user told of those kept.
    void settle(const QList<Candidate> &candidates);

    QList<LeftUpload> m_uploads;
    // The scratch folders' volume, for the folder the files were set aside in.
    QGDocsFileSystemContextPtr m_scratch;
    bool m_settling = false;
};
