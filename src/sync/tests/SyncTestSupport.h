#pragma once

// Test helpers of the sync framework: a side kept in memory, a scripted policy
// delegate, and an event-loop wait.
#include "platform/DelayedPerform.h"
#include "platform/tests/EventLoopWait.h"
#include "sync/QCFileAttributes.h"
#include "sync/QCErrorDelegateProtocol.h"
#include "sync/QCPathUtils.h"
#include "sync/QCSyncFile.h"
#include "sync/QCSyncManager.h"
#include "sync/QCSyncManagerDelegateProtocol.h"
#include "sync/QCSyncProvider.h"
#include "sync/QCSyncProviderChangeDelegateProtocol.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QSet>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <unistd.h>

namespace synctest {

using testwait::spin;
using testwait::waitFor;

// Writes a file (and its folders) below `root`.
inline void writeFile(const QString &root, const QString &relative, const QByteArray &data)
{
    const QString path = root + relative;
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(data);
}

// Gives the file this modification time, so that a change is told apart by
// its date without waiting for the clock to move on.
inline bool setModificationTime(const QString &path, const QDateTime &when)
{
    QFile file(path);
    return file.open(QIODevice::ReadWrite) && file.setFileTime(when, QFileDevice::FileModificationTime);
}

inline QByteArray readFile(const QString &root, const QString &relative)
{
    QFile file(root + relative);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline bool exists(const QString &root, const QString &relative)
{
    return QFileInfo::exists(root + relative) || QFileInfo(root + relative).isSymLink();
}

// Removes a file whose name is not text when it goes: the temporary folder
// that holds it could not remove it.
class UnlinkAtEnd {
public:
    explicit UnlinkAtEnd(const QByteArray &path)
        : m_path(path)
    {
    }
    ~UnlinkAtEnd() { ::unlink(m_path.constData()); }
    UnlinkAtEnd(const UnlinkAtEnd &) = delete;
    UnlinkAtEnd &operator=(const UnlinkAtEnd &) = delete;

private:
    QByteArray m_path;
};

// A folder for a case that needs permissions to be refused. Permissions mean
// nothing to root, so when the tests run as root the whole process (every
// thread) acts as "nobody" until the scope ends; the folder is that user's.
class UnprivilegedScope {
public:
    UnprivilegedScope()
        : m_dir(std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/cordwyn-unprivileged-XXXXXX")))
    {
        m_dir->setAutoRemove(true);
        if (::geteuid() == 0) {
            const QByteArray path = QFile::encodeName(m_dir->path());
            if (::chown(path.constData(), kNobody, kNobody) == 0 && ::setegid(kNobody) == 0 && ::seteuid(kNobody) == 0)
                m_switched = true;
        }
    }
    ~UnprivilegedScope()
    {
        if (m_switched) {
            [[maybe_unused]] const int u = ::seteuid(0);
            [[maybe_unused]] const int g = ::setegid(0);
        }
        // Whatever was locked is opened again so that the folder can go.
        restorePermissions(m_dir->path());
    }
    QString path() const { return m_dir->path(); }
    // Permissions are refused in this scope (false only if root could not switch).
    bool refusesPermissions() const { return ::geteuid() != 0; }

private:
    static void restorePermissions(const QString &path)
    {
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        const QStringList entries = QDir(path).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
        for (const QString &entry : entries) {
            const QString child = path + QLatin1Char('/') + entry;
            if (QFileInfo(child).isDir() && !QFileInfo(child).isSymLink())
                restorePermissions(child);
            else if (!QFileInfo(child).isSymLink())
                QFile::setPermissions(child, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        }
    }
    static constexpr uid_t kNobody = 65534;
    std::unique_ptr<QTemporaryDir> m_dir;
    bool m_switched = false;
};

// One side kept in memory: items by relative path, found by scan() the way a
// folder provider finds them (new, modified by date or size, removed).
class MemorySyncProvider : public QCSyncProvider {
public:
    struct Item {
        QByteArray data;
        QDateTime modified;
        QString type = NSFileTypeRegular;
        QString linkTarget;
    };

    QMap<QString, Item> disk;
    QSet<QString> diskFolders;
    bool failWrites = false;
    // Writes that fail before the next one succeeds (as if the disk filled up
    // for a while); -1 keeps failing.
    int failNextWrites = 0;
    bool failReads = false;
    int writes = 0;
    QStringList removedPaths;

    // Writes an item with a fresh modification date.
    void put(const QString &path, const QByteArray &data)
    {
        Item item;
        item.data = data;
        item.modified = nextDate();
        disk.insert(path, item);
    }

    void putLink(const QString &path, const QString &target)
    {
        Item item;
        item.type = NSFileTypeSymbolicLink;
        item.linkTarget = target;
        item.modified = nextDate();
        disk.insert(path, item);
    }

    unsigned optionalFileOperations() const override
    {
        return ContentsOfFile | SaveDataToFileFileChangeError | CreateSymbolicLinkAtPath;
    }

    QByteArray contentsOfFile(const QCSyncFilePtr &file, QCError *error) override
    {
        if (failReads || !disk.contains(file->path())) {
            *error = QCError(NSPOSIXErrorDomain, 2, QCError::userInfoWithMessage(QStringLiteral("cannot read")));
            return QByteArray();
        }
        return disk.value(file->path()).data;
    }

    void saveDataToFileFileChangeError(const QByteArray &data, const QCSyncFilePtr &file, qint32,
                                       QCError *error) override
    {
        if (failWrites || failNextWrites != 0) {
            if (failNextWrites > 0)
                --failNextWrites;
            *error = QCError(NSPOSIXErrorDomain, 28, QCError::userInfoWithMessage(QStringLiteral("disk full")));
            return;
        }
        ++writes;
        put(file->path(), data);
    }

    bool createFolderAtPath(const QString &path, const QVariantMap &) override
    {
        diskFolders.insert(path);
        return true;
    }

    bool createSymbolicLinkAtPath(const QString &path, const QString &target) override
    {
        if (failWrites)
            return false;
        putLink(path, target);
        return true;
    }

    bool removeFileAtPath(const QString &path) override
    {
        removedPaths << path;
        bool any = false;
        for (auto it = disk.begin(); it != disk.end();) {
            if (QCPathUtils::pathIsDescendantOfPath(it.key(), path)) {
                it = disk.erase(it);
                any = true;
            } else {
                ++it;
            }
        }
        return any;
    }

    QVariantMap fileAttributesForFile(const QCSyncFilePtr &file) override
    {
        const auto it = disk.constFind(file->path());
        return it == disk.cend() ? QVariantMap() : attributes(*it);
    }

    void startFilesDiscovery() override { scan(); }

    // One deep discovery of the whole side.
    void scan()
    {
        NotificationCenter::defaultCenter().post(QCSyncProviderFileDiscoveryStartedNotification, this);
        reportChanges();
        NotificationCenter::defaultCenter().post(
            QCSyncProviderFileDiscoveryFinishedNotification, this,
            {{QStringLiteral("folders"), QStringList{QStringLiteral("/")}}, {QStringLiteral("isShallowScan"), false}});
    }

    void reportChanges()
    {
        QList<QCSyncFilePtr> added;
        for (auto it = disk.cbegin(); it != disk.cend(); ++it) {
            const QVariantMap attrs = attributes(*it);
            if (const QCSyncFilePtr record = fileWithRelativePath(it.key())) {
                if (record->fileChange() != QCSyncFileProtocol::FileChangeNone)
                    continue;
                if (record->metaData().value(NSFileModificationDate) == attrs.value(NSFileModificationDate)
                    && record->metaData().value(NSFileSize) == attrs.value(NSFileSize))
                    continue;
                record->setMetaData(attrs);
                record->setFileSize(it->data.size());
                record->setFileChange(QCSyncFileProtocol::FileChangeModified);
                report(QCSyncFileProtocol::FileChangeModified, record);
                continue;
            }
            const QCSyncFilePtr record = syncFileClass()();
            record->setProvider(this);
            record->setPath(it.key());
            record->setIdentifier(QCPathUtils::lastPathComponent(it.key()));
            record->setParentPath(QCPathUtils::stringByDeletingLastPathComponent(it.key()));
            record->setMetaData(attrs);
            record->setFileSize(it->data.size());
            record->setFileChange(QCSyncFileProtocol::FileChangeAdded);
            if (it->type == NSFileTypeSymbolicLink)
                record->setMetaDataExtension({{QCSyncFile_MetaDataExtension_SymbolicLinkDestination, it->linkTarget}});
            added << record;
        }
        addFiles(added);
        for (const QCSyncFilePtr &record : std::as_const(added))
            report(QCSyncFileProtocol::FileChangeAdded, record);
        for (const QCSyncFilePtr &record : files()) {
            if (!disk.contains(record->path())) {
                record->setFileChange(QCSyncFileProtocol::FileChangeRemoved);
                report(QCSyncFileProtocol::FileChangeRemoved, record);
            }
        }
    }

    void report(qint32 change, const QCSyncFilePtr &record)
    {
        if (changeDelegate())
            changeDelegate()->syncProvider(this, change, record);
    }

    static QVariantMap attributes(const Item &item)
    {
        return {{NSFileType, item.type}, {NSFileSize, item.data.size()}, {NSFileModificationDate, item.modified}};
    }

private:
    static QDateTime nextDate()
    {
        static qint64 tick = 0;
        return QDateTime::fromSecsSinceEpoch(1700000000 + ++tick, Qt::UTC);
    }
};

// A policy delegate with scripted answers.
class Policy : public QCSyncManagerDelegateProtocol {
public:
    qint32 newAnswer = 1;
    qint32 deletedAnswer = 1;
    qint32 changedAnswer = 1;
    qint32 conflictAnswer = 0;
    qint32 syncAnswer = 1;
    int conflictQuestions = 0;

    qint32 newFile(const QCSyncFilePtr &, QCSyncProvider *) override { return newAnswer; }
    qint32 deletedFile(const QCSyncFilePtr &, QCSyncProvider *) override { return deletedAnswer; }
    qint32 fileChanged(const QCSyncFilePtr &, QCSyncProvider *) override { return changedAnswer; }
    qint32 filePairConflict(const QCSyncFilePairPtr &) override
    {
        ++conflictQuestions;
        return conflictAnswer;
    }
    qint32 filePairSync(const QCSyncFilePairPtr &) override { return syncAnswer; }
};

class ErrorSink : public QCErrorDelegateProtocol {
public:
    QList<QCError> errors;
    void encounteredError(const QCError &error) override { errors << error; }
};

// True when the manager has nothing left to do: no pass, start, removal or
// retry pending and no transfer queued.
inline bool isSettled(QCSyncManager &manager)
{
    return !manager.initializingFileTransfers() && manager.activeFileTransfers().isEmpty()
           && DelayedPerform::pending(&manager) == 0;
}

} // namespace synctest
