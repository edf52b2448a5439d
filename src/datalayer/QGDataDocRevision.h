#pragma once

#include "dataapi/GDataPerson.h"
#include "datalayer/QGDataEntryDocBaseProxy.h"
#include "foundation/QCError.h"

#include <QDateTime>
#include <QEnableSharedFromThis>
#include <QImage>
#include <QMetaObject>
#include <QObject>
#include <QSharedPointer>
#include <QString>
#include <QVariantMap>

// One local revision of a document: a dated copy of its local file, kept in
// "<document folder>/Revisions/<created date>/<name>", where a revision made
// within the same second as an earlier one has a count after the date
// ("2010-03-04T17-05-09_2"). The saved list gives each revision's path, so
// folders of either form are found as they are. The revision holds its
// document strongly until the document lets go of its revisions
// (QGDataEntryDocBaseProxy::clearRevisions, deleteRevision).
//
// Observed keys ("name", "relativePath", "localPath", "userImage", ...) are
// announced by `valueChanged(key)` and by a signal named after the key.
// Main thread only.
class QGDataDocRevision : public QObject, public QEnableSharedFromThis<QGDataDocRevision> {
    Q_OBJECT
public:
    QGDataDocRevision();
    // Takes "name", "updatedDate", "createdDate", "relativePath" and the
    // modifying user's "modifyingUserName" and "modifyingUserEmail"; the
    // document stays null. A relative path that would lead anywhere but into
    // a dated folder of "Revisions" is not taken (and logged).
    explicit QGDataDocRevision(const QVariantMap &persistentProperties);
    ~QGDataDocRevision() override;

    // Revisions are shared objects: make them with create() or
    // docRevisionWithPersistentProperties(), so that deleteRevision() can hand
    // the document this very revision.
    static QGDataDocRevisionPtr create();
    static QGDataDocRevisionPtr docRevisionWithPersistentProperties(const QVariantMap &persistentProperties);
    // The saved form: the keys above, each absent when its value is missing.
    QVariantMap persistentProperties();

    // The folder inside the document's folder that holds the dated revision folders.
    static QString basePath() { return QStringLiteral("Revisions"); }
    // The name of a revision folder made at `date` ("2010-03-04T17-05-09", local
    // time). Revisions made within one second share the date: the first takes
    // the plain name, the n-th the name with "_n" after it ("2010-03-04T17-05-09_2").
    static QString folderNameForDate(const QDateTime &date, int count = 1);

    QString name() const { return m_name; }
    void setName(const QString &name);
    QDateTime updatedDate() const { return m_updatedDate; }
    void setUpdatedDate(const QDateTime &date);
    QDateTime createdDate() const { return m_createdDate; }
    void setCreatedDate(const QDateTime &date);
    // The document the revision is of, while it lives: the document keeps
    // its revisions, so a revision only refers to it.
    QGDocProxyPtr document() const { return m_document.toStrongRef(); }
    void setDocument(const QGDocProxyPtr &document);
    GDataPerson modifyingUser() const { return m_modifyingUser; }
    // When this run began making the revision, counted up from 1; 0 for a
    // revision read from the saved list (made before any of this run's).
    // A revision begun later is the newer, whichever copy ends first.
    quint64 beginOrder() const { return m_beginOrder; }
    void setBeginOrder(quint64 order) { m_beginOrder = order; }
    void setModifyingUser(const GDataPerson &user);

    // "Revisions/<created date>/<name>"; empty while the name or the updated
    // date is missing. Worked out once and then kept: the saved path when
    // there is one, the folder made by makeFolder(), else the plain dated folder.
    QString relativePath();
    // Makes a folder of this revision's own in "<documentFolder>/Revisions",
    // named by the created date, counted past the folders that revisions made
    // earlier within the same second hold; the relative path then leads into
    // it. Never takes a folder that is there already. False, with `why` set,
    // when no folder could be made.
    bool makeFolder(const QString &documentFolder, QString *why);
    // The revision's file: the document's folder and relativePath(); empty
    // without a document, its local path or a relative path.
    QString localPath();
    // A file is at localPath().
    bool isLocal();
    // The picture of the contact whose primary address is the modifying
    // user's; else the "ConsoleDefaultAvatar" image when the application has
    // one; else a null image.
    QImage userImage() const;

    // Only an uploaded file that the user may edit can be put back; the
    // library keeps Google-native documents as exports.
    bool canRestore() const;
    // Puts this revision's file in place of the document's local copy, with
    // the modification date now. False when it cannot be restored, and with
    // `error` set when a file operation failed; the local copy is then left
    // as it was.
    bool restore(QCError *error = nullptr);
    // Copies the file to "<temporary folder>/<resource id>/<relative path>",
    // read-only for everybody, and opens that copy. An earlier copy there is replaced.
    bool openReadOnly(QCError *error = nullptr);
    // Opens the revision's file / shows it in the file viewer.
    bool openLocally();
    bool showInFinder();
    // Asks the document to delete this revision.
    bool deleteRevision();

signals:
    void valueChanged(const QString &key);
    void nameChanged();
    void relativePathChanged();
    void updatedDateChanged();
    void createdDateChanged();
    void documentChanged();
    void modifyingUserChanged();
    void localPathChanged();
    void isLocalChanged();
    void userImageChanged();

private:
    void didChange(const QString &key);
    // A relative path as this class makes them: three plain components, the first "Revisions".
    static bool isWellFormedRelativePath(const QString &path);

    QString m_name;
    QString m_relativePath;
    QDateTime m_updatedDate;
    QDateTime m_createdDate;
    QWeakPointer<QGDataEntryDocBaseProxy> m_document;
    GDataPerson m_modifyingUser;
    QMetaObject::Connection m_documentLocalPathConnection;
    quint64 m_beginOrder = 0;
};
