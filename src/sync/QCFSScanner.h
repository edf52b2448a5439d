#pragma once

#include "sync/QCFSScannerDelegateProtocol.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <atomic>

// One item a scan found.
struct QCFSScanItem {
    // Relative path below the scanner's base path, beginning with "/".
    QString path;
    // The item's own attributes (a symbolic link is not followed).
    QVariantMap attributes;
    // A symbolic link's destination.
    QString symbolicLinkDestination;
};

// What listing one folder gave.
struct QCFSFolderListing {
    // False when the folder could not be read to the end; `error` says why.
    // Such a folder is not an empty one.
    bool listed = false;
    QString error;
    // Not there (any more): nothing to list and nothing to report; the scan
    // of its parent tells that it went.
    bool missing = false;
    QList<QCFSScanItem> items;
    // Entries left out, each with the reason.
    QStringList problems;
};

// One batch of scan results. A folder's listing is never split across two.
struct QCFSScanBatch {
    // Regular files and symbolic links, and folders, by relative path.
    QHash<QString, QCFSScanItem> files;
    QHash<QString, QCFSScanItem> folders;
    // The folders whose complete listing is in this batch.
    QStringList parentFolders;
    // Folders that could not be listed (path -> reason): nothing is known of
    // their contents.
    QHash<QString, QString> failedFolders;
    // Entries left out, with the reason.
    QStringList problems;
};

// Walks folders below a base path and hands what it finds to its delegate in
// batches of at least 500 entries, pausing every `sleepThreshold` items.
// Listing a folder is left to a subclass. Scans run synchronously on the
// calling thread; a second scan while one runs is ignored.
class QCFSScanner {
public:
    static constexpr int BatchThreshold = 499;

    QCFSScanner(const QString &basePath, QCFSScannerDelegateProtocol *delegate);
    virtual ~QCFSScanner();
    QCFSScanner(const QCFSScanner &) = delete;
    QCFSScanner &operator=(const QCFSScanner &) = delete;

    QString basePath() const { return m_basePath; }
    QCFSScannerDelegateProtocol *delegate() const { return m_delegate; }
    // Items between two pauses; -1 (the initial value) never pauses.
    int sleepThreshold() const { return m_sleepThreshold; }
    void setSleepThreshold(int items) { m_sleepThreshold = items; }
    double sleepTimeInterval() const { return m_sleepTimeInterval; }
    void setSleepTimeInterval(double seconds) { m_sleepTimeInterval = seconds; }
    bool isRunning() const { return m_isRunning.load(); }
    // A running scan ends after the folder it is working on. Any thread.
    void stopScan() { m_isRunning = false; }

    // Lists one folder (a relative path); the base lists nothing and says so.
    virtual QCFSFolderListing itemsInFolder(const QString &folder);

    // Each folder and everything below it, breadth first.
    void deepScanFolders(const QStringList &folders);
    // Each folder's own items, without descending.
    void shallowScanFolders(const QStringList &folders);

private:
    void scanFolders(const QStringList &folders, bool deep);
    void throttle();
    void deliver(QCFSScanBatch &batch, int &count, bool useAnswer);
    static void takeListing(const QString &folder, const QCFSFolderListing &listing, QCFSScanBatch &batch);

    QString m_basePath;
    QCFSScannerDelegateProtocol *m_delegate;
    int m_sleepThreshold = -1;
    int m_sleepCounter = 0;
    double m_sleepTimeInterval = 0.0;
    std::atomic<bool> m_isRunning{false};
};
