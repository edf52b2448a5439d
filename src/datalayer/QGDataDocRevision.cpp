/*
 * Keeps track of one dated copy of a document's file and restores, opens, shows or deletes it.
 * File operations start from localPath(), which joins the folder of the document's local file to
 * relativePath(). That relative path comes from the saved list, from makeFolder(), or is worked
 * out on first use, and is then kept. Name, updated date and created date must be set before
 * makeFolder() is called. Setters announce their own key through didChange(), which also announces
 * the values derived from it.
 */
#include "datalayer/QGDataDocRevision.h"

#include "dataapi/GDataEntryFileDoc.h"
#include "datalayer/QGDataEntryContactBaseProxy.h"
#include "datalayer/QGDataLayer.h"
#include "datalayer/QGEngineUsageCounters.h"
#include "datalayer/QGKeyObservation.h"
#include "foundation/QCLogger.h"
#include "platform/AtomicFile.h"
#include "platform/Workspace.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <cerrno>
#include <cstring>

#include <sys/stat.h>

namespace {

// These strings are the keys of the saved map, so changing one loses that value from lists saved
// earlier. The name, date and path keys are also the ones announced to observers.
const QString kRevisionNameKey = QStringLiteral("name");
const QString kUpdatedDate = QStringLiteral("updatedDate");
const QString kCreatedDate = QStringLiteral("createdDate");
const QString kRelativePath = QStringLiteral("relativePath");
const QString kModifyingUserName = QStringLiteral("modifyingUserName");
const QString kModifyingUserEmail = QStringLiteral("modifyingUserEmail");

QCError fileError(int code, const QString &message)
{
    return QCError(NSPOSIXErrorDomain, code, QCError::userInfoWithMessage(message));
}

// A QFile failure as an error naming the path and the reason.
QCError fileError(const QFile &file, const QString &what)
{
    // The error number is read first, before building the message can change it. A failure that
    // left it at 0 is reported as EIO, so the error never carries code 0.
    const int code = errno ? errno : EIO;
    return fileError(code, QStringLiteral("%1 %2: %3").arg(what, file.fileName(), file.errorString()));
}

// Returns false so that a caller can report and leave in one statement; a null slot means the
// caller does not want the details.
bool fail(QCError *slot, const QCError &error)
{
    if (slot)
        *slot = error;
    return false;
}

// A single path component, as the name of a revision's file must be.
bool isPlainComponent(const QString &component)
{
    // The component is joined into paths, so anything that could lead to another folder is
    // refused: "a.txt" passes, while "..", "a/b" and an empty name do not.
    return !component.isEmpty() && component != QLatin1String(".") && component != QLatin1String("..")
        && !component.contains(QLatin1Char('/')) && !component.contains(QChar(0));
}

} // namespace

QGDataDocRevision::QGDataDocRevision() = default;

QGDataDocRevision::QGDataDocRevision(const QVariantMap &persistentProperties)
{
    m_name = persistentProperties.value(kRevisionNameKey).toString();
    m_updatedDate = persistentProperties.value(kUpdatedDate).toDateTime();
    m_createdDate = persistentProperties.value(kCreatedDate).toDateTime();
    const QString relative = persistentProperties.value(kRelativePath).toString();
    // An empty path is accepted because relativePath() can work one out later. A refused path
    // leaves the member empty, with the same result.
    if (relative.isEmpty() || isWellFormedRelativePath(relative))
        m_relativePath = relative;
    else
        QCLOG(2, QStringLiteral("Ignored the saved path of a revision of \"%1\": \"%2\" is not a revision folder's file.")
                     .arg(m_name, relative));
    // One of the two keys is enough to make a person; the absent one is read as a null string.
    if (persistentProperties.contains(kModifyingUserName) || persistentProperties.contains(kModifyingUserEmail))
        m_modifyingUser = GDataPerson(persistentProperties.value(kModifyingUserName).toString(),
                                      persistentProperties.value(kModifyingUserEmail).toString());
}

QGDataDocRevision::~QGDataDocRevision() = default;

QGDataDocRevisionPtr QGDataDocRevision::create()
{
    // With deleteLater the object is destroyed from the event loop, so the last reference may go
    // while one of its own signals or methods is still running.
    return QGDataDocRevisionPtr(new QGDataDocRevision, &QObject::deleteLater);
}

QGDataDocRevisionPtr QGDataDocRevision::docRevisionWithPersistentProperties(const QVariantMap &persistentProperties)
{
    return QGDataDocRevisionPtr(new QGDataDocRevision(persistentProperties), &QObject::deleteLater);
}

QVariantMap QGDataDocRevision::persistentProperties()
{
    QVariantMap saved;
    // The test is for null, not empty, so a name that was set to an empty string is still saved.
    if (!m_name.isNull())
        saved.insert(kRevisionNameKey, m_name);
    if (m_updatedDate.isValid())
        saved.insert(kUpdatedDate, m_updatedDate);
    if (m_createdDate.isValid())
        saved.insert(kCreatedDate, m_createdDate);
    // Asking the method rather than the member may fix the path here for the first time, which is
    // why saving is not const.
    const QString relative = relativePath();
    if (!relative.isEmpty())
        saved.insert(kRelativePath, relative);
    if (!m_modifyingUser.name().isNull())
        saved.insert(kModifyingUserName, m_modifyingUser.name());
    if (!m_modifyingUser.email().isNull())
        saved.insert(kModifyingUserEmail, m_modifyingUser.email());
    return saved;
}

QString QGDataDocRevision::folderNameForDate(const QDateTime &date, int count)
{
    // Local time makes the name depend on the time zone in force at the call. The same date can
    // give another name later, so a path already in use must not be worked out again.
    const QString name = date.toLocalTime().toString(QStringLiteral("yyyy-MM-dd'T'HH-mm-ss"));
    return count > 1 ? name + QLatin1Char('_') + QString::number(count) : name;
}

bool QGDataDocRevision::makeFolder(const QString &documentFolder, QString *why)
{
    // The updated date does not appear in the folder name, but relativePath() returns nothing
    // without it, so a folder made now could not be found through this revision.
    if (m_name.isEmpty() || !m_updatedDate.isValid() || !m_createdDate.isValid() || !isPlainComponent(m_name)) {
        *why = QStringLiteral("The revision of \"%1\" has no name, version or date to name its folder by.").arg(m_name);
        return false;
    }
    const QString revisions = documentFolder + QLatin1Char('/') + basePath();
    // This succeeds when the folder exists already; only the dated folder below it has to be new.
    if (!QDir().mkpath(revisions)) {
        *why = QStringLiteral("Cannot create the folder %1.").arg(revisions);
        return false;
    }
    // The folder is made here and now, never taken over: a revision made
    // earlier within the same second keeps its own, and this one counts on.
    // The first takes the plain dated name, as every revision did before
    // revisions were counted.
    constexpr int kMostRevisionsPerSecond = 1000;
    for (int count = 1; count <= kMostRevisionsPerSecond; ++count) {
        const QString folderName = folderNameForDate(m_createdDate, count);
        const QString folder = revisions + QLatin1Char('/') + folderName;
        // mkdir() tests and creates in one step, so two makers cannot both get the same folder. If
        // the plain name and "_2" are taken, counts 1 and 2 fail with EEXIST and count 3 makes the
        // folder ending in "_3".
        if (::mkdir(QFile::encodeName(folder).constData(), 0777) == 0) {
            // Set before the announcements, so that observers asking for the path get the new one.
            // It replaces any path worked out earlier.
            m_relativePath = basePath() + QLatin1Char('/') + folderName + QLatin1Char('/') + m_name;
            QGKeyObservation::didChange(this, kRelativePath);
            QGKeyObservation::didChange(this, QStringLiteral("localPath"));
            return true;
        }
        // Any other failure, such as a missing permission, has nothing to do with the name, so
        // counting on would not help.
        if (errno != EEXIST) {
            *why = QStringLiteral("Cannot create the folder %1: %2").arg(folder, QString::fromLocal8Bit(std::strerror(errno)));
            return false;
        }
    }
    *why = QStringLiteral("%1 holds %2 revision folders of %3 already.")
               .arg(revisions)
               .arg(kMostRevisionsPerSecond)
               .arg(folderNameForDate(m_createdDate));
    return false;
}

bool QGDataDocRevision::isWellFormedRelativePath(const QString &path)
{
    // "Revisions/2010-03-04T17-05-09/a.txt" splits into three parts and passes. A leading slash
    // gives an empty first part and a doubled slash an empty middle one, so both are refused. The
    // middle part need not look like a date.
    const QStringList parts = path.split(QLatin1Char('/'));
    return parts.size() == 3 && parts.at(0) == basePath() && isPlainComponent(parts.at(1)) && isPlainComponent(parts.at(2));
}

void QGDataDocRevision::didChange(const QString &key)
{
    QGKeyObservation::didChange(this, key);
    // relativePath() is empty while either of these is missing, so setting one can make both paths
    // appear or vanish.
    if (key == kRevisionNameKey || key == kUpdatedDate) {
        QGKeyObservation::didChange(this, kRelativePath);
        QGKeyObservation::didChange(this, QStringLiteral("localPath"));
    } else if (key == QLatin1String("document")) {
        // The document supplies the folder, so a new document changes where the file is looked for
        // and whether it is there.
        QGKeyObservation::didChange(this, QStringLiteral("localPath"));
        QGKeyObservation::didChange(this, QStringLiteral("isLocal"));
    } else if (key == QLatin1String("modifyingUser")) {
        QGKeyObservation::didChange(this, QStringLiteral("userImage"));
    }
}

void QGDataDocRevision::setName(const QString &name)
{
    if (name == m_name)
        return;
    m_name = name;
    didChange(kRevisionNameKey);
}

void QGDataDocRevision::setUpdatedDate(const QDateTime &date)
{
    if (date == m_updatedDate)
        return;
    m_updatedDate = date;
    didChange(kUpdatedDate);
}

void QGDataDocRevision::setCreatedDate(const QDateTime &date)
{
    // A changed date leaves a path that is already kept as it is; only a path not yet worked out
    // will use the new date.
    if (date == m_createdDate)
        return;
    m_createdDate = date;
    didChange(kCreatedDate);
}

void QGDataDocRevision::setDocument(const QGDocProxyPtr &document)
{
    if (document == m_document.toStrongRef())
        return;
    // The earlier document's connection goes first, or its path changes would still be announced
    // as this revision's. The new connection has this object as its context and so ends with it.
    disconnect(m_documentLocalPathConnection);
    m_document = document;
    if (document) {
        m_documentLocalPathConnection = connect(document.data(), &QGDataEntryDocBaseProxy::localPathChanged, this, [this] {
            QGKeyObservation::didChange(this, QStringLiteral("localPath"));
            QGKeyObservation::didChange(this, QStringLiteral("isLocal"));
        });
    }
    // Comes last, when both the reference and the connection are in place, because observers may
    // ask for the local path at once.
    didChange(QStringLiteral("document"));
}

void QGDataDocRevision::setModifyingUser(const GDataPerson &user)
{
    if (user == m_modifyingUser)
        return;
    m_modifyingUser = user;
    didChange(QStringLiteral("modifyingUser"));
}

QString QGDataDocRevision::relativePath()
{
    // Even a path already kept is withheld while one of these is missing. Once kept, the path also
    // ignores setName(): its last part stays the name the file was stored under.
    if (m_name.isEmpty() || !m_updatedDate.isValid())
        return {};
    // Kept once made: the folder is named by the date the revision was taken,
    // and a later change of that date must not move the revision's file.
    if (m_relativePath.isEmpty() && m_createdDate.isValid() && isPlainComponent(m_name))
        m_relativePath = basePath() + QLatin1Char('/') + folderNameForDate(m_createdDate) + QLatin1Char('/') + m_name;
    return m_relativePath;
}

QString QGDataDocRevision::localPath()
{
    // The strong reference keeps the document alive until the path is built, since the revision
    // itself holds only a weak one.
    const QGDocProxyPtr document = m_document.toStrongRef();
    if (!document)
        return {};
    const QString documentPath = document->localPath();
    const QString relative = relativePath();
    if (documentPath.isEmpty() || relative.isEmpty())
        return {};
    // A document at "/docs/a.txt" with the relative path "Revisions/2010-03-04T17-05-09/a.txt"
    // gives "/docs/Revisions/2010-03-04T17-05-09/a.txt".
    return QFileInfo(documentPath).path() + QLatin1Char('/') + relative;
}

bool QGDataDocRevision::isLocal()
{
    // The disk is asked at each call and nothing is cached, so the answer follows files that come
    // and go.
    const QString path = localPath();
    return !path.isEmpty() && QFileInfo::exists(path);
}

QImage QGDataDocRevision::userImage() const
{
    const QString email = m_modifyingUser.email();
    if (!email.isEmpty()) {
        if (const QGContactProxyPtr contact = QGDataLayer::sharedDataLayer().contactWithPrimaryEmailAddress(email)) {
            // The contact may only start its download here and return a null image; the default
            // picture then stands in.
            const QImage icon = contact->icon();
            if (!icon.isNull())
                return icon;
        }
    }
    // The application's default picture when it ships one; a null image otherwise.
    for (const QString &resource : {QStringLiteral(":/ConsoleDefaultAvatar"), QStringLiteral(":/ConsoleDefaultAvatar.png")}) {
        if (QFileInfo::exists(resource))
            return QImage(resource);
    }
    return QImage();
}

bool QGDataDocRevision::canRestore() const
{
    const QGDocProxyPtr document = m_document.toStrongRef();
    // A missing document, or an entry of another kind, gives a null pointer and so the answer
    // false.
    const auto file = document ? std::dynamic_pointer_cast<GDataEntryFileDoc>(document->representedObject()) : nullptr;
    return file && file->canEdit();
}

bool QGDataDocRevision::restore(QCError *error)
{
    const QGDocProxyPtr document = m_document.toStrongRef();
    // This refusal leaves the error untouched, so callers must go by the returned value and not by
    // whether an error was set.
    if (!document || !canRestore())
        return false;
    const QString source = localPath();
    const QString target = document->localPath();
    if (source.isEmpty() || target.isEmpty())
        return fail(error, fileError(ENOENT, QStringLiteral("The revision of \"%1\" has no file to restore from.").arg(m_name)));

    // The revision is copied beside the document and then renamed over it, so
    // a failed copy leaves the current local copy as it was.
    QFile input(source);
    if (!input.open(QIODevice::ReadOnly))
        return fail(error, fileError(input, QStringLiteral("Cannot read")));
    // The temporary file lies in the target's own folder, so the later replacement stays within
    // one file system. Until auto-removal is switched off below, each early return deletes it.
    QTemporaryFile output(QFileInfo(target).path() + QStringLiteral("/.cordwyn-restore-XXXXXX"));
    if (!output.open())
        return fail(error, fileError(output, QStringLiteral("Cannot create")));
    char buffer[64 * 1024];
    for (;;) {
        // A negative count is a read error and 0 is the end of the file; treating both as the end
        // would put a cut-off copy in place of the document.
        const qint64 read = input.read(buffer, sizeof buffer);
        if (read < 0)
            return fail(error, fileError(input, QStringLiteral("Cannot read")));
        if (read == 0)
            break;
        if (output.write(buffer, read) != read)
            return fail(error, fileError(output, QStringLiteral("Cannot write")));
    }
    // Buffered data is written out now, so that a full disk shows up while the document's copy is
    // still untouched.
    if (!output.flush())
        return fail(error, fileError(output, QStringLiteral("Cannot write")));
    // A temporary file is created for its owner alone, so the revision's own permissions are
    // carried over.
    output.setPermissions(input.permissions());
    // Set after the flush, because a later write would change the date again.
    if (!output.setFileTime(QDateTime::currentDateTime(), QFileDevice::FileModificationTime))
        return fail(error, fileError(output, QStringLiteral("Cannot set the modification date of")));
    output.close();
    if (QString why; !AtomicFile::replace(output.fileName(), target, &why)) {
        // Saved before building the message can change it.
        const int code = errno;
        return fail(error, fileError(code, QStringLiteral("Cannot put the revision in place of %1: %2").arg(target, why)));
    }
    // The file now bears the document's name, and the destructor must not delete anything under
    // the temporary one.
    output.setAutoRemove(false);

    // The pointer may be null, and only a completed restore is counted.
    if (QGEngineUsageCounters *counters = QGDataLayer::collectingUsageCounters())
        counters->incrementNumberOfRestoredItemsFromRevision();
    return true;
}

bool QGDataDocRevision::openReadOnly(QCError *error)
{
    const QString source = localPath();
    const QGDocProxyPtr document = m_document.toStrongRef();
    const QString resourceID = document ? document->resourceID() : QString();
    const QString relative = relativePath();
    // The identifier becomes a folder name below the temporary folder, so it is checked before a
    // path is built from it.
    if (source.isEmpty() || !QGDataEntryDocBaseProxy::isSafeResourceID(resourceID))
        return fail(error, fileError(ENOENT, QStringLiteral("The revision of \"%1\" has no file to open.").arg(m_name)));
    const QString target = QGDataLayer::sharedDataLayer().temporaryFolder() + QLatin1Char('/') + resourceID + QLatin1Char('/') + relative;

    const QString folder = QFileInfo(target).path();
    if (!QDir().mkpath(folder))
        return fail(error, fileError(EACCES, QStringLiteral("Cannot create the folder %1.").arg(folder)));
    QFile earlier(target);
    // QFile::copy() does not overwrite, so an earlier copy has to go first. exists() follows links
    // and is false for one whose target is gone, hence the separate test for a link.
    if ((earlier.exists() || QFileInfo(target).isSymLink()) && !earlier.remove())
        return fail(error, fileError(earlier, QStringLiteral("Cannot remove the earlier copy")));
    QFile input(source);
    if (!input.copy(target))
        return fail(error, fileError(input, QStringLiteral("Cannot copy to %1:").arg(target)));
    QFile copy(target);
    // Made read-only before it is opened, so that the user's program does not save edits into a
    // copy that the next call replaces.
    if (!copy.setPermissions(QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther))
        return fail(error, fileError(copy, QStringLiteral("Cannot make read-only")));
    if (!Workspace::openFile(target))
        return fail(error, fileError(EIO, QStringLiteral("Cannot open %1.").arg(target)));
    return true;
}

bool QGDataDocRevision::openLocally()
{
    const QString path = localPath();
    // Opens the stored file itself, not a copy as openReadOnly() does, so edits change the
    // revision.
    return !path.isEmpty() && Workspace::openFile(path);
}

bool QGDataDocRevision::showInFinder()
{
    const QString path = localPath();
    return !path.isEmpty() && Workspace::selectFile(path);
}

bool QGDataDocRevision::deleteRevision()
{
    const QGDocProxyPtr document = m_document.toStrongRef();
    // This is null for a revision not owned by a shared pointer, and the call then returns false.
    // Otherwise it keeps the revision alive while the document drops it from its list.
    const QGDataDocRevisionPtr self = sharedFromThis();
    return document && self && document->deleteRevision(self);
}
