// Local revisions: dated copies of a document's local file kept in its folder,
// listed in the document's own ".cordwyn" property list; and the server's
// revision feed of the document.

#include "datalayer/QGDataEntryDocBaseProxy.h"

#include "dataapi/GDataEntryDocBase.h"
#include "dataapi/GDataFeedBase.h"
#include "dataapi/GDataServiceGoogleDocs.h"
#include "datalayer/QGDataDocRevision.h"
#include "datalayer/QGDataLayer.h"
#include "datalayer/QGKeyObservation.h"
#include "foundation/QCLogger.h"
#include "foundation/QCStringExtensions.h"
#include "platform/Clock.h"
#include "platform/PropertyList.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QPointer>
#include <QSet>
#include <QThreadPool>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Copies a local file into a new file (never over one), its bytes moved by
// the kernel: a copy of a large document costs a fraction of reading and
// writing it through a buffer. The copy keeps the file's permissions; a
// failed copy leaves nothing.
bool copyIntoNewFile(const QString &source, const QString &target, QString *why)
{
    const int in = ::open(QFile::encodeName(source).constData(), O_RDONLY | O_CLOEXEC);
    struct stat status {};
    if (in < 0 || ::fstat(in, &status) != 0) {
        *why = QString::fromLocal8Bit(std::strerror(errno));
        if (in >= 0)
            ::close(in);
        return false;
    }
    const int out = ::open(QFile::encodeName(target).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, status.st_mode & 07777);
    if (out < 0) {
        *why = QString::fromLocal8Bit(std::strerror(errno));
        ::close(in);
        return false;
    }
    off_t left = status.st_size;
    bool copied = true;
    while (left > 0) {
        const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, size_t(left), 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            copied = false;
            *why = n < 0 ? QString::fromLocal8Bit(std::strerror(errno)) : QStringLiteral("the file ended early");
            break;
        }
        left -= n;
    }
    ::close(in);
    if (::close(out) != 0 && copied) {
        copied = false;
        *why = QString::fromLocal8Bit(std::strerror(errno));
    }
    if (!copied) {
        ::unlink(QFile::encodeName(target).constData());
        // Where the kernel cannot copy between these files, Qt's copy can.
        QFile file(source);
        if (file.copy(target))
            return true;
        *why += QStringLiteral("; ") + file.errorString();
    }
    return copied;
}

const QString kCreatedRevisions = QStringLiteral("createdRevisions");
const QString kPersistentRevisions = QStringLiteral("persistentRevisions");
const QString kRevisionFeed = QStringLiteral("revisionFeed");
const QString kRevisionFetchTicket = QStringLiteral("revisionFetchTicket");
const QString kRevisionFetchError = QStringLiteral("revisionFetchError");

// Removes a revision's dated folder. A link in its place is removed itself:
// what it points at is not the revision's to delete.
bool removeRevisionFolder(const QString &folder)
{
    const QFileInfo info(folder);
    if (info.isSymLink())
        return QFile::remove(folder);
    if (!info.exists())
        return true;
    return QDir(folder).removeRecursively();
}

// Copies the files and folders below `source` into `target`, leaving links
// out; failures are skipped (the pictures of a revision are a convenience).
void copyFolderContents(const QString &source, const QString &target)
{
    QDirIterator it(source, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    const QDir base(source);
    while (it.hasNext()) {
        const QFileInfo item(it.next());
        if (item.isSymLink())
            continue;
        const QString destination = target + QLatin1Char('/') + base.relativeFilePath(item.filePath());
        if (item.isDir())
            QDir().mkpath(destination);
        else if (item.isFile())
            QFile::copy(item.filePath(), destination);
    }
}

} // namespace

void QGDataEntryDocBaseProxy::revisionKeysChanged(const QString &propertyKey)
{
    static const QHash<QString, QStringList> dependents = {
        {kCreatedRevisions, {kCreatedRevisions, QStringLiteral("createdRevisionsCount"), QStringLiteral("lastRevision")}},
        {kPersistentRevisions, {kPersistentRevisions}},
        {kRevisionFeed, {kRevisionFeed, QStringLiteral("revisions")}},
        {kRevisionFetchTicket, {kRevisionFetchTicket, QStringLiteral("updatingRevisions")}},
        {kRevisionFetchError, {kRevisionFetchError}},
    };
    for (const QString &key : dependents.value(propertyKey))
        QGKeyObservation::didChange(this, key);
}

// ---------------------------------------------------------------- local revisions

bool QGDataEntryDocBaseProxy::shouldCreateRevision(bool compareDates)
{
    if (!supportsRevisions() || !isLocal())
        return false;
    if (!compareDates)
        return true;
    const QGDataDocRevisionPtr newest = lastRevision();
    if (!newest)
        return true;
    const QDateTime current = m_representedObject ? m_representedObject->updatedDate() : QDateTime();
    return newest->updatedDate().isValid() && current.isValid() && newest->updatedDate() < current;
}

namespace {

// A version of a file, as far as its status tells: the same file, of the
// same size, last written at the same moment.
struct FileVersion {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = -1;
    struct timespec modified {};

    static std::optional<FileVersion> of(const QString &path)
    {
        struct stat status {};
        if (::stat(QFile::encodeName(path).constData(), &status) != 0)
            return std::nullopt;
        return FileVersion {status.st_dev, status.st_ino, status.st_size, status.st_mtim};
    }
    bool operator==(const FileVersion &other) const
    {
        return device == other.device && inode == other.inode && size == other.size && modified.tv_sec == other.modified.tv_sec
               && modified.tv_nsec == other.modified.tv_nsec;
    }
};

// Where a revision's files come from and go.
struct RevisionFiles {
    QString source;
    QString target;
    // The source as it was when the revision was named: the copy is of that
    // version or of none.
    std::optional<FileVersion> version;
    // The archive's pictures, copied beside the revision's file when there are any.
    QString imagesSource;
    QString imagesTarget;
};

// A revision of the document's local copy as of now, not kept yet; null when
// there is no local copy or no folder for it.
struct PendingRevision {
    QGDataDocRevisionPtr revision;
    RevisionFiles files;
};

PendingRevision newRevision(QGDataEntryDocBaseProxy &document, bool byCurrentUser)
{
    static std::atomic<quint64> begun {0};
    const QGDataDocRevisionPtr revision = QGDataDocRevision::create();
    revision->setBeginOrder(++begun);
    revision->setName(QFileInfo(document.path()).fileName());
    revision->setUpdatedDate(document.syncedUpdatedDate());
    revision->setCreatedDate(Clock::now());
    if (byCurrentUser) {
        const QString account = QGDataLayer::accountName();
        const QString userName = QCStringExtensions::emailUsername(account);
        revision->setModifyingUser(GDataPerson(userName.isEmpty() ? account : userName, account));
    } else if (const GDataEntryDocBasePtr entry = document.representedObject()) {
        revision->setModifyingUser(entry->lastModifiedBy());
    }

    // Without a synced version there is nothing to name, and without a local copy nothing to copy.
    const QString source = document.localPath();
    if (source.isEmpty() || revision->name().isEmpty() || !revision->updatedDate().isValid())
        return {};
    // Each revision gets a folder of its own, even the second of two made within one second.
    QString why;
    if (!revision->makeFolder(QFileInfo(source).path(), &why)) {
        QCLOG(2, QStringLiteral("Cannot make a revision of %1: %2").arg(source, why));
        return {};
    }
    const QString target = QFileInfo(source).path() + QLatin1Char('/') + revision->relativePath();
    const QString folder = QFileInfo(target).path();
    PendingRevision pending {revision, {source, target, FileVersion::of(source), {}, {}}};
    if (document.isArchivedDocument() && document.archiveHasImages()) {
        pending.files.imagesSource = document.archiveImagesFolderLocalPath();
        pending.files.imagesTarget = folder + QLatin1Char('/') + QGDataEntryDocBaseProxy::archiveImagesFolderName();
    }
    return pending;
}

// Copies the revision's files; touches no object, so any thread may run it.
// A failed copy leaves no folder behind and the document's file as it was.
bool copyRevisionFiles(const RevisionFiles &files)
{
    QString why;
    // A copy made on a worker may come after a program saved over the file:
    // that is no copy of the version the revision names.
    const auto sameVersion = [&files] { return !files.version || FileVersion::of(files.source) == files.version; };
    const bool unchanged = sameVersion();
    if (!unchanged || !copyIntoNewFile(files.source, files.target, &why) || !sameVersion()) {
        if (!unchanged || why.isEmpty()) {
            ::unlink(QFile::encodeName(files.target).constData());
            QCLOG(1, QStringLiteral("%1 changed before its revision was copied; no revision is kept of the version it replaced.").arg(files.source));
        } else {
            QCLOG(2, QStringLiteral("Cannot copy %1 to %2: %3").arg(files.source, files.target, why));
        }
        // The folder was made for this revision alone; only an empty one goes.
        QDir().rmdir(QFileInfo(files.target).path());
        return false;
    }
    if (!files.imagesTarget.isEmpty() && QDir().mkpath(files.imagesTarget))
        copyFolderContents(files.imagesSource, files.imagesTarget);
    return true;
}

// Lists the revision and trims the list to the limit. False when the
// revision itself is the oldest and goes at once (a revision begun before
// others that were kept first).
bool keepRevision(QGDataEntryDocBaseProxy &document, const QGDataDocRevisionPtr &revision)
{
    QList<QGDataDocRevisionPtr> revisions = document.createdRevisions();
    revision->setDocument(document.sharedFromThis());
    // Newest first: behind those begun later whose copies were done sooner,
    // in front of every revision begun before this one.
    qsizetype at = 0;
    while (at < revisions.size() && revisions.at(at)->beginOrder() > revision->beginOrder())
        ++at;
    revisions.insert(at, revision);
    // One revision at most goes per new one, so a lowered limit is reached gradually.
    const qint64 limit = QGDataLayer::localRevisionsCountLimit();
    if (limit > 0 && revisions.size() > limit) {
        const QGDataDocRevisionPtr oldest = revisions.takeLast();
        const QString oldestPath = oldest->localPath();
        if (!oldestPath.isEmpty() && !removeRevisionFolder(QFileInfo(oldestPath).path()))
            QCLOG(2, QStringLiteral("Cannot remove the old revision folder %1.").arg(QFileInfo(oldestPath).path()));
        oldest->setDocument({});
    }
    document.setCreatedRevisions(revisions);
    if (!revisions.contains(revision))
        return false;
    NotificationCenter::defaultCenter().post(QGDataEntryDocBaseProxyRevisionCreatedNotification, revision.data());
    return true;
}

// A revision whose files a worker copies, waiting on the main thread for the
// worker's word. The worker holds only the paths and this object's address,
// and its word holds nothing more: should the application end first, the
// object and what it holds are left as they are, and nothing is let go
// while the application's events are being thrown away.
class RevisionCopy : public QObject {
public:
    RevisionCopy(PendingRevision pending, QWeakPointer<QGDataEntryDocBaseProxy> document,
                 std::function<void(const QGDataDocRevisionPtr &)> done)
        : m_pending(std::move(pending)), m_document(std::move(document)), m_done(std::move(done))
    {
    }

    void start()
    {
        RevisionCopy *self = this;
        QThreadPool::globalInstance()->start([self, files = m_pending.files] {
            const bool copied = copyRevisionFiles(files);
            QMetaObject::invokeMethod(self, [self, copied] { self->finish(copied); }, Qt::QueuedConnection);
        });
    }

private:
    void finish(bool copied)
    {
        // A document gone meanwhile keeps no revision.
        const QGDocProxyPtr document = m_document.toStrongRef();
        const bool kept = copied && document && keepRevision(*document, m_pending.revision);
        if (copied && !document)
            removeRevisionFolder(QFileInfo(m_pending.files.target).path());
        const auto done = std::exchange(m_done, {});
        if (done)
            done(kept ? m_pending.revision : QGDataDocRevisionPtr());
        deleteLater();
    }

    PendingRevision m_pending;
    QWeakPointer<QGDataEntryDocBaseProxy> m_document;
    std::function<void(const QGDataDocRevisionPtr &)> m_done;
};

} // namespace

QGDataDocRevisionPtr QGDataEntryDocBaseProxy::makeRevisionByCurrentUser(bool byCurrentUser)
{
    const PendingRevision pending = newRevision(*this, byCurrentUser);
    if (!pending.revision || !copyRevisionFiles(pending.files) || !keepRevision(*this, pending.revision))
        return {};
    return pending.revision;
}

void QGDataEntryDocBaseProxy::makeRevisionByCurrentUserInBackground(bool byCurrentUser,
                                                                   std::function<void(const QGDataDocRevisionPtr &)> done)
{
    // Without an event loop to come back to, the copy is made here.
    if (!QCoreApplication::instance()) {
        const QGDataDocRevisionPtr revision = makeRevisionByCurrentUser(byCurrentUser);
        if (done)
            done(revision);
        return;
    }
    PendingRevision pending = newRevision(*this, byCurrentUser);
    if (!pending.revision) {
        if (done)
            done({});
        return;
    }
    // The copy of a large local copy takes a while, the more so on a busy
    // disk: it runs on a worker so the main thread stays free, and the
    // revision joins the list back here once its file is whole.
    (new RevisionCopy(std::move(pending), sharedFromThis(), std::move(done)))->start();
}

QList<QGDataDocRevisionPtr> QGDataEntryDocBaseProxy::createdRevisions()
{
    const QVariant kept = propertyForKey(kCreatedRevisions);
    if (kept.isValid())
        return kept.value<QList<QGDataDocRevisionPtr>>();
    QList<QGDataDocRevisionPtr> revisions;
    QSet<QString> listedPaths;
    const QGDocProxyPtr self = sharedFromThis();
    for (const QVariant &saved : persistentRevisions()) {
        if (saved.typeId() != QMetaType::QVariantMap)
            continue;
        const QGDataDocRevisionPtr revision = QGDataDocRevision::docRevisionWithPersistentProperties(saved.toMap());
        revision->setDocument(self);
        // One file is one revision: a second entry leading to a listed file
        // (a saved path that was not taken, found by its date alone) is left
        // out, so that deleting either cannot take the other's file.
        const QString relative = revision->relativePath();
        if (revision->isLocal() && !listedPaths.contains(relative)) {
            listedPaths.insert(relative);
            revisions.append(revision);
        } else {
            revision->setDocument({});
        }
    }
    setProperty(QVariant::fromValue(revisions), kCreatedRevisions);
    revisionKeysChanged(kCreatedRevisions);
    return revisions;
}

void QGDataEntryDocBaseProxy::setCreatedRevisions(const QList<QGDataDocRevisionPtr> &revisions)
{
    setProperty(QVariant::fromValue(revisions), kCreatedRevisions);
    revisionKeysChanged(kCreatedRevisions);
    QVariantList saved;
    saved.reserve(revisions.size());
    for (const QGDataDocRevisionPtr &revision : revisions)
        saved.append(revision->persistentProperties());
    setPersistentRevisions(saved);
}

QVariantList QGDataEntryDocBaseProxy::persistentRevisions() const
{
    const QString file = individualPersistentPropertiesPath();
    if (file.isEmpty() || !QFileInfo::exists(file))
        return {};
    QString error;
    const QVariant list = PropertyList::readFile(file, &error);
    if (!list.isValid()) {
        QCLOG(2, QStringLiteral("Cannot read the revisions of %1 from %2: %3").arg(name(), file, error));
        return {};
    }
    return list.toMap().value(kPersistentRevisions).toList();
}

bool QGDataEntryDocBaseProxy::setPersistentRevisions(const QVariantList &revisions)
{
    const QString file = individualPersistentPropertiesPath();
    if (file.isEmpty())
        return false;
    QVariantMap dictionary;
    if (QFileInfo::exists(file)) {
        QString error;
        const QVariant read = PropertyList::readFile(file, &error);
        if (!read.isValid() || read.typeId() != QMetaType::QVariantMap) {
            // Nothing of a damaged list is thrown away: it stays beside the new one.
            const QString damaged = file + QStringLiteral(".damaged");
            QFile::remove(damaged);
            if (!QFile::rename(file, damaged)) {
                QCLOG(2, QStringLiteral("Cannot write the revisions of %1: %2 cannot be read (%3) nor moved aside.")
                             .arg(name(), file, error.isEmpty() ? QStringLiteral("not a dictionary") : error));
                return false;
            }
            QCLOG(2, QStringLiteral("%1 cannot be read (%2); it is kept as %3.")
                         .arg(file, error.isEmpty() ? QStringLiteral("not a dictionary") : error, damaged));
        } else {
            dictionary = read.toMap();
        }
    }
    dictionary.insert(kPersistentRevisions, revisions);
    QDir().mkpath(QFileInfo(file).path());
    QString error;
    if (!PropertyList::writeFile(file, dictionary, &error)) {
        QCLOG(2, QStringLiteral("Cannot write the revisions of %1 to %2: %3").arg(name(), file, error));
        return false;
    }
    revisionKeysChanged(kPersistentRevisions);
    return true;
}

quint64 QGDataEntryDocBaseProxy::createdRevisionsCount()
{
    return quint64(createdRevisions().size());
}

QGDataDocRevisionPtr QGDataEntryDocBaseProxy::lastRevision()
{
    return createdRevisions().value(0);
}

bool QGDataEntryDocBaseProxy::deleteRevision(const QGDataDocRevisionPtr &revision)
{
    if (!revision)
        return false;
    const QString file = revision->localPath();
    if (!file.isEmpty() && !removeRevisionFolder(QFileInfo(file).path())) {
        QCLOG(2, QStringLiteral("Cannot remove the revision folder %1.").arg(QFileInfo(file).path()));
        return false;
    }
    QList<QGDataDocRevisionPtr> revisions = createdRevisions();
    revisions.removeAll(revision);
    revision->setDocument({});
    setCreatedRevisions(revisions);
    return true;
}

void QGDataEntryDocBaseProxy::clearRevisions()
{
    const QVariant kept = propertyForKey(kCreatedRevisions);
    if (!kept.isValid())
        return;
    for (const QGDataDocRevisionPtr &revision : kept.value<QList<QGDataDocRevisionPtr>>())
        revision->setDocument({});
}

void QGDataEntryDocBaseProxy::clearRevisionsArray()
{
    setProperty(QVariant(), kCreatedRevisions);
    setProperty(QVariant(), kPersistentRevisions);
    revisionKeysChanged(kCreatedRevisions);
    revisionKeysChanged(kPersistentRevisions);
}

// ---------------------------------------------------------------- server revisions

QList<GDataEntryPtr> QGDataEntryDocBaseProxy::revisions() const
{
    const GDataFeedPtr feed = revisionFeed();
    return feed ? feed->entries() : QList<GDataEntryPtr>();
}

GDataFeedPtr QGDataEntryDocBaseProxy::revisionFeed() const
{
    return propertyForKey(kRevisionFeed).value<GDataFeedPtr>();
}

void QGDataEntryDocBaseProxy::setRevisionFeed(const GDataFeedPtr &feed)
{
    setProperty(feed ? QVariant::fromValue(feed) : QVariant(), kRevisionFeed);
    revisionKeysChanged(kRevisionFeed);
}

GDataServiceTicketPtr QGDataEntryDocBaseProxy::revisionFetchTicket() const
{
    return propertyForKey(kRevisionFetchTicket).value<GDataServiceTicketPtr>();
}

void QGDataEntryDocBaseProxy::setRevisionFetchTicket(const GDataServiceTicketPtr &ticket)
{
    setProperty(ticket ? QVariant::fromValue(ticket) : QVariant(), kRevisionFetchTicket);
    revisionKeysChanged(kRevisionFetchTicket);
}

void QGDataEntryDocBaseProxy::setRevisionFetchError(const QCError &error)
{
    setProperty(error ? QVariant::fromValue(error) : QVariant(), kRevisionFetchError);
    revisionKeysChanged(kRevisionFetchError);
}

void QGDataEntryDocBaseProxy::updateRevisions()
{
    QGDataLayer &dataLayer = QGDataLayer::sharedDataLayer();
    if (!dataLayer.networkCommunicationAllowed())
        return;
    setRevisionFetchError(QCError());
    setRevisionFetchTicket(nullptr);
    const QString address = m_representedObject ? m_representedObject->revisionFeedLink().href() : QString();
    if (address.isEmpty())
        return;
    QPointer<QGDataEntryDocBaseProxy> self(this);
    const GDataServiceTicketPtr ticket = dataLayer.docsService()->fetchFeedWithURL(
        QUrl(address), this, [self](const GDataServiceTicketPtr &ticket, const GDataFeedPtr &feed, const QCError &error) {
            if (self)
                self->revisionFetchTicket(ticket, feed, error);
        });
    setRevisionFetchTicket(ticket);
}

void QGDataEntryDocBaseProxy::revisionFetchTicket(const GDataServiceTicketPtr &, const GDataFeedPtr &feed, const QCError &error)
{
    setRevisionFeed(feed);
    setRevisionFetchError(error);
    setRevisionFetchTicket(nullptr);
    if (error)
        postFailure(error, tr("Error occurred while fetching revision feed"), 0);
}
