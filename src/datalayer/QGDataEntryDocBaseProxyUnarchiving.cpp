// Documents kept as zipped HTML: the paths of the archive and of what it
// unpacks to, and the unpacking itself on a thread of its own.

#include "datalayer/QGDataEntryDocBaseProxy.h"

#include "dataapi/GDataEntryStandardDoc.h"
#include "datalayer/QGDataLayer.h"
#include "foundation/QCLogger.h"
#include "foundation/ZipArchive.h"
#include "platform/AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>

#include <memory>
#include <vector>

namespace {

const QString kIndexPageName = QStringLiteral("index.html");
const QString kStagingPrefix = QStringLiteral(".cordwyn-unpack-");

// How one unpacking ended; written by the worker, read on the main thread once it has finished.
struct UnpackOutcome {
    bool succeeded = false;
    QString reason;
};

bool renamePath(const QString &from, const QString &to, QString *why)
{
    QString reason;
    if (AtomicFile::replace(from, to, &reason))
        return true;
    *why = QStringLiteral("Cannot move %1 to %2: %3").arg(from, to, reason);
    return false;
}

bool existsOrIsLink(const QFileInfo &info)
{
    return info.exists() || info.isSymLink();
}

// Names in the document's folder that the archive may not bring: the
// document's file and the archive itself, the document's own property list,
// its revisions and the staging folders of unpackings.
bool isReservedName(const QString &name, const QSet<QString> &reserved)
{
    return reserved.contains(name) || name == QLatin1String(".cordwyn") || name == QLatin1String("Revisions")
        || name.startsWith(kStagingPrefix);
}

// Unpacks `source` into `destination` all or nothing. Runs on the unpacking
// thread: it touches only the file system and its own ZipArchive.
//
// The archive goes into a fresh staging folder inside `destination` first.
// Only a complete unpack with "index.html" at its top level is then moved in,
// item by item by renames within the same file system; an item of the same
// name already there is moved into the staging folder and goes with it.
UnpackOutcome unpackArchive(const QString &source, const QString &destination, const QSet<QString> &reserved)
{
    UnpackOutcome outcome;
    QTemporaryDir staging(destination + QLatin1Char('/') + kStagingPrefix + QStringLiteral("XXXXXX"));
    if (!staging.isValid()) {
        outcome.reason = QStringLiteral("Cannot create a staging folder in %1: %2").arg(destination, staging.errorString());
        return outcome;
    }
    const QString unpacked = staging.filePath(QStringLiteral("content"));
    const QString replaced = staging.filePath(QStringLiteral("replaced"));
    if (!QDir().mkdir(unpacked) || !QDir().mkdir(replaced)) {
        outcome.reason = QStringLiteral("Cannot create a staging folder in %1.").arg(destination);
        return outcome;
    }

    {
        ZipArchive archive;
        if (!archive.UnzipOpenFile(source)) {
            outcome.reason = QStringLiteral("Cannot open the archive %1.").arg(source);
            return outcome;
        }
        const bool complete = archive.UnzipFileTo(unpacked, true);
        archive.UnzipCloseFile();
        if (!complete) {
            outcome.reason = QStringLiteral("Cannot unpack the archive %1: %2")
                                 .arg(source, archive.lastError().isEmpty() ? QStringLiteral("unreadable entries") : archive.lastError());
            return outcome;
        }
    }

    const QFileInfo index(unpacked + QLatin1Char('/') + kIndexPageName);
    if (!index.isFile() || index.isSymLink()) {
        outcome.reason = QStringLiteral("The archive %1 has no %2 at its top level.").arg(source, kIndexPageName);
        return outcome;
    }
    const QFileInfoList items =
        QDir(unpacked).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
    for (const QFileInfo &item : items) {
        if (isReservedName(item.fileName(), reserved)) {
            outcome.reason = QStringLiteral("The archive %1 holds \"%2\", which belongs to the document's folder.")
                                 .arg(source, item.fileName());
            return outcome;
        }
    }

    // Each step moved an item in, maybe after moving the earlier one aside;
    // a failing step undoes those before it, so `destination` stays as it was.
    struct Step {
        QString name;
        bool hadEarlier = false;
    };
    std::vector<Step> done;
    QString why;
    bool moved = true;
    for (const QFileInfo &item : items) {
        const QString name = item.fileName();
        const QString target = destination + QLatin1Char('/') + name;
        Step step{name, existsOrIsLink(QFileInfo(target))};
        if (step.hadEarlier && !renamePath(target, replaced + QLatin1Char('/') + name, &why)) {
            moved = false;
            break;
        }
        if (!renamePath(item.filePath(), target, &why)) {
            if (step.hadEarlier) {
                QString ignored;
                renamePath(replaced + QLatin1Char('/') + name, target, &ignored);
            }
            moved = false;
            break;
        }
        done.push_back(step);
    }
    if (!moved) {
        for (auto step = done.rbegin(); step != done.rend(); ++step) {
            const QString target = destination + QLatin1Char('/') + step->name;
            QString ignored;
            renamePath(target, unpacked + QLatin1Char('/') + step->name, &ignored);
            if (step->hadEarlier)
                renamePath(replaced + QLatin1Char('/') + step->name, target, &ignored);
        }
        outcome.reason = QStringLiteral("Cannot move the unpacked archive %1 into place: %2").arg(source, why);
        return outcome;
    }
    // The staging folder goes, with the items that were replaced.
    outcome.succeeded = true;
    return outcome;
}

} // namespace

bool QGDataEntryDocBaseProxy::isArchivedDocument() const
{
    return shouldUnarchiveZippedHTMLDocuments() && std::dynamic_pointer_cast<GDataEntryStandardDoc>(m_representedObject)
        && QGDataLayer::localCacheFormatForGoogleDocuments() == QLatin1String("zip");
}

quint64 QGDataEntryDocBaseProxy::archiveSize() const
{
    const QFileInfo archive(archiveTemporaryFilePath());
    return archive.filePath().isEmpty() || !archive.isFile() ? 0 : quint64(archive.size());
}

bool QGDataEntryDocBaseProxy::archiveHasImages() const
{
    const QFileInfo images(archiveImagesFolderLocalPath());
    return !images.filePath().isEmpty() && images.isDir() && !images.isSymLink();
}

QString QGDataEntryDocBaseProxy::archiveTemporaryFilePath() const
{
    const QString local = localPath();
    return local.isEmpty() ? QString() : local + QStringLiteral(".zip");
}

QString QGDataEntryDocBaseProxy::archiveContentCacheFolder() const
{
    const QString local = localPath();
    return local.isEmpty() ? QString() : QFileInfo(local).path();
}

QString QGDataEntryDocBaseProxy::archiveIndexPageLocalPath() const
{
    const QString folder = archiveContentCacheFolder();
    return folder.isEmpty() ? QString() : folder + QLatin1Char('/') + kIndexPageName;
}

QString QGDataEntryDocBaseProxy::archiveImagesFolderLocalPath() const
{
    const QString folder = archiveContentCacheFolder();
    return folder.isEmpty() ? QString() : folder + QLatin1Char('/') + archiveImagesFolderName();
}

void QGDataEntryDocBaseProxy::unarchiveToPath(const QString &destination, UnarchiveCallback finished, UnarchiveCallback failed)
{
    // Everything the thread needs is read here, on the main thread.
    const QString source = archiveTemporaryFilePath();
    const QString target = QDir::cleanPath(destination);
    QSet<QString> reserved;
    if (const QString local = localPath(); !local.isEmpty()) {
        // A document named "index" is kept as the index page itself.
        if (QFileInfo(local).fileName() != kIndexPageName)
            reserved.insert(QFileInfo(local).fileName());
        reserved.insert(QFileInfo(source).fileName());
    }
    if (!target.isEmpty())
        QDir().mkpath(target);

    auto outcome = std::make_shared<UnpackOutcome>();
    QThread *thread = QThread::create([outcome, source, target, reserved] {
        if (source.isEmpty() || target.isEmpty())
            outcome->reason = QStringLiteral("The document has no local place to unpack its archive to.");
        else
            *outcome = unpackArchive(source, target, reserved);
    });
    // The proxy stays alive until its caller has heard the end.
    const QGDocProxyPtr self = sharedFromThis();
    QObject::connect(thread, &QThread::finished, thread, [thread, outcome, self, finished, failed, source] {
        thread->deleteLater();
        if (outcome->succeeded) {
            QCLOG(1, QStringLiteral("Unpacked the archive %1.").arg(source));
            if (finished)
                finished(self);
        } else {
            QCLOG(2, outcome->reason);
            if (failed)
                failed(self);
        }
    });
    thread->start(QThread::LowPriority);
}
