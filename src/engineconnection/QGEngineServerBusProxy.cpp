/*
 * Makes calls on a local object run in the engine's process over the session bus. A command method
 * packs its arguments into a list and hands them to send under a bus name; the command table,
 * which the engine's bus object also uses, decides there whether the call waits and whether a
 * value is expected back. The upload methods go through errorAnswer, which turns the reply's bytes
 * into an error. Nothing is cached or retried, and the connection is the one member.
 */
#include "engineconnection/QGEngineServerBusProxy.h"

#include "engineconnection/QGEngineConnectionNames.h"
#include "engineconnection/QGEngineServerCommandsProtocol.h"
#include "engineconnection/QGPackedValueCoding.h"
#include "foundation/QCLogger.h"

#include <QDBusMessage>

namespace {

// Fully encoded, so that the URL crosses the bus as plain ASCII. The bus has no null text, so an
// empty URL travels as an empty string.
QString urlText(const QUrl &url)
{
    return url.isEmpty() ? QString() : url.toString(QUrl::FullyEncoded);
}

} // namespace

// A QDBusConnection is a handle: this copy shares the caller's connection and opens no second one.
QGEngineServerBusProxy::QGEngineServerBusProxy(const QDBusConnection &connection) : m_connection(connection) {}

QVariant QGEngineServerBusProxy::send(const QString &busName, const QVariantList &arguments, int timeout)
{
    // An unknown name ends here with an invalid answer and no log line, so the bus names below
    // must match the table letter for letter, odd spellings included.
    const QGEngineServerCommandsProtocol::Command *command = QGEngineServerCommandsProtocol::commandNamed(busName);
    if (!command)
        return {};
    QDBusMessage message = QDBusMessage::createMethodCall(QGEngineServerServiceName, QGEngineServerObjectPath, QGEngineServerInterfaceName, busName);
    // The C++ type of each value sets its bus type: QString gives s, QStringList as, bool b, int
    // i, unsigned u. The engine compares the resulting signature with the table's exactly, so
    // changing a parameter's type here means changing the table too.
    message.setArguments(arguments);
    // The engine is started by the main application, never by the bus.
    message.setAutoStartService(false);
    // The timeout plays no part on this path. A refusal by the engine is not seen here either;
    // what gets logged is a failure to send.
    if (command->oneway) {
        // Sent without asking for an answer: the call returns at once.
        if (!m_connection.send(message))
            QCLOG(2, QStringLiteral("Cannot send %1: %2").arg(busName, m_connection.lastError().message()));
        return {};
    }
    // Block waits without running an event loop, so the calling thread handles no events until the
    // reply or the timeout. A timeout comes back as an error message, not as a reply.
    const QDBusMessage reply = m_connection.call(message, QDBus::Block, timeout);
    if (reply.type() != QDBusMessage::ReplyMessage) {
        QCLOG(2, QStringLiteral("%1 got no answer: %2").arg(busName, reply.errorMessage()));
        return {};
    }
    // A reply without a value still has to differ from a failed call, which is invalid; true
    // stands for "it was done".
    if (command->answer == QGEngineServerCommandsProtocol::Answer::None)
        return QVariant(true);
    const QVariantList answers = reply.arguments();
    // A command with an answer must bring exactly one value; none or several count as a failed
    // call.
    if (answers.size() != 1) {
        QCLOG(2, QStringLiteral("%1 answered %2 values").arg(busName).arg(answers.size()));
        return {};
    }
    return answers.first();
}

// Needs a waiting command that answers one byte array. There are three outcomes: no valid answer
// gives an error made here, an empty array means success and gives an empty QCError, and other
// bytes are unpacked into the engine's own error.
QCError QGEngineServerBusProxy::errorAnswer(const QString &busName, const QVariantList &arguments)
{
    const QVariant answer = send(busName, arguments);
    // A timeout ends here as well, and it does not cancel the call: the engine may still carry out
    // the upload after this error is returned.
    if (!answer.isValid())
        return QCError(NSURLErrorDomain, -1004, {{NSLocalizedDescriptionKey, QStringLiteral("The disk helper's engine did not answer.")}});
    const QByteArray bytes = answer.toByteArray();
    if (bytes.isEmpty())
        return {};
    QString problem;
    const QVariantMap packed = QGPackedValueCoding::decodeMap(bytes, &problem);
    const QCError error = QCError::fromPackedDictionary(packed);
    // Judged by the error that was built, not by the decoder's problem text, so bytes that decode
    // well but hold no error are caught too. Without this check they would pass for success.
    if (!error) {
        QCLOG(2, QStringLiteral("%1 answered an unreadable error: %2").arg(busName, problem));
        return QCError(NSURLErrorDomain, -1017, {{NSLocalizedDescriptionKey, QStringLiteral("The disk helper's engine answered an unreadable error.")}});
    }
    return error;
}

bool QGEngineServerBusProxy::docListFeedPostLinkAvailable()
{
    // An invalid variant converts to false, so false also stands for an engine that did not
    // answer.
    return send(QStringLiteral("docListFeedPostLinkAvailable"), {}).toBool();
}

void QGEngineServerBusProxy::refreshDocumentsList()
{
    send(QStringLiteral("refreshDocumentsList"), {});
}

void QGEngineServerBusProxy::reloadPersistenDocumentsList()
{
    send(QStringLiteral("reloadPersistenDocumentsList"), {});
}

void QGEngineServerBusProxy::savePersistentDocumentsList()
{
    send(QStringLiteral("savePersistentDocumentsList"), {});
}

void QGEngineServerBusProxy::emptyTrash()
{
    send(QStringLiteral("emptyTrash"), {});
}

QVariantMap QGEngineServerBusProxy::phoneHomeAnalyticsDictionary()
{
    // After a failed call the decoder is given an empty byte array. Its problem text is not asked
    // for, so unreadable bytes are not logged here.
    return QGPackedValueCoding::decodeMap(send(QStringLiteral("phoneHomeAnalyticsDictionary"), {}).toByteArray());
}

void QGEngineServerBusProxy::savePhoneHomeAnalyticsInfo()
{
    send(QStringLiteral("savePhoneHomeAnalyticsInfo"), {});
}

void QGEngineServerBusProxy::savePersistentCaches()
{
    // If the command waits, it may take 120 seconds instead of the usual 25. The result is
    // dropped: the caller cannot tell a finished save from a timeout except by the log.
    send(QStringLiteral("savePersistentCaches"), {}, SaveTimeout);
}

void QGEngineServerBusProxy::savePersistentCachesAndTerminate()
{
    // Has the same long wait and the same dropped result, so returning from here does not prove
    // that the caches were saved or that the engine has ended.
    send(QStringLiteral("savePersistentCachesAndTerminate"), {}, SaveTimeout);
}

void QGEngineServerBusProxy::setSyncOptionForDocumentWithResourceID(const QString &resourceID, unsigned syncOption)
{
    // The cast makes this argument travel as i, while the policy setters below send u; dropping it
    // would change the signature. An option above 2147483647 would arrive negative.
    send(QStringLiteral("setSyncOptionForDocumentWithResourceIDsyncOption"), {resourceID, int(syncOption)});
}

bool QGEngineServerBusProxy::shouldSyncDocumentWithResourceID(const QString &resourceID)
{
    return send(QStringLiteral("shouldSyncDocumentWithResourceID"), {resourceID}).toBool();
}

bool QGEngineServerBusProxy::shouldAutomaticallySyncDocumentWithResourceID(const QString &resourceID)
{
    return send(QStringLiteral("shouldAutomaticallySyncDocumentWithResourceID"), {resourceID}).toBool();
}

unsigned QGEngineServerBusProxy::syncPolicyIndex()
{
    // 0 is both a possible index and the result of a failed call, so the caller cannot tell them
    // apart.
    return send(QStringLiteral("syncPolicyIndex"), {}).toUInt();
}

void QGEngineServerBusProxy::setSyncPolicyIndex(unsigned index)
{
    send(QStringLiteral("setSyncPolicyIndex"), {index});
}

unsigned QGEngineServerBusProxy::syncPolicyFilesCount()
{
    return send(QStringLiteral("syncPolicyFilesCount"), {}).toUInt();
}

void QGEngineServerBusProxy::setSyncPolicyFilesCount(unsigned count)
{
    send(QStringLiteral("setSyncPolicyFilesCount"), {count});
}

void QGEngineServerBusProxy::setLocalCacheFormatForGoogleDocuments(const QString &format)
{
    send(QStringLiteral("setLocalCacheFormatForGoogleDocuments"), {format});
}

void QGEngineServerBusProxy::setLocalCacheFormatForGoogleSpreadsheets(const QString &format)
{
    send(QStringLiteral("setLocalCacheFormatForGoogleSpreadsheets"), {format});
}

void QGEngineServerBusProxy::setLocalCacheFormatForGooglePresentations(const QString &format)
{
    send(QStringLiteral("setLocalCacheFormatForGooglePresentations"), {format});
}

void QGEngineServerBusProxy::setShouldUseResumableUploads(bool use)
{
    send(QStringLiteral("setShouldUseResumableUploads"), {use});
}

void QGEngineServerBusProxy::createFolderWithName(const QString &name)
{
    send(QStringLiteral("createFolderWithName"), {name});
}

void QGEngineServerBusProxy::createSubfolderWithName(const QString &name, const QString &parentResourceID)
{
    // Both arguments are texts, so the signature check cannot notice a swap: the order must stay
    // name, then parent.
    send(QStringLiteral("createSubfolderWithNameparentResourceID"), {name, parentResourceID});
}

void QGEngineServerBusProxy::addDocumentWithResourcID(const QString &resourceID, const QString &folderResourceID)
{
    send(QStringLiteral("addDocumentWithResourcIDtoFolderWithResourceID"), {resourceID, folderResourceID});
}

void QGEngineServerBusProxy::addDocumentsWithResourceIDs(const QStringList &resourceIDs, const QString &folderResourceID)
{
    // The IDs travel as one array argument in one message, so a list past the engine's bounds is
    // refused whole, not cut short.
    send(QStringLiteral("addDocumentsWithResourceIDstoFolderWithResourceID"), {resourceIDs, folderResourceID});
}

void QGEngineServerBusProxy::removeDocumentWithResourcID(const QString &resourceID, const QString &folderResourceID)
{
    send(QStringLiteral("removeDocumentWithResourcIDfromFolderWithResourceID"), {resourceID, folderResourceID});
}

void QGEngineServerBusProxy::removeDocumentsWithResourceIDs(const QStringList &resourceIDs, const QString &folderResourceID)
{
    send(QStringLiteral("removeDocumentsWithResourceIDsfromFolderWithResourceID"), {resourceIDs, folderResourceID});
}

void QGEngineServerBusProxy::renameDocumentWithResourceID(const QString &resourceID, const QString &newName)
{
    send(QStringLiteral("renameDocumentWithResourceIDnewName"), {resourceID, newName});
}

void QGEngineServerBusProxy::deleteDocumentWithResourceID(const QString &resourceID)
{
    send(QStringLiteral("deleteDocumentWithResourceID"), {resourceID});
}

void QGEngineServerBusProxy::downloadAclsAndDeleteDocumentWithResourceID(const QString &resourceID)
{
    send(QStringLiteral("downloadAclsAndDeleteDocumentWithResourceID"), {resourceID});
}

void QGEngineServerBusProxy::deleteDocumentWithResourceIDMoveToTrash(const QString &resourceID, bool moveToTrash)
{
    // The bus name is not the method's name: it has a small m in moveToTrash, and bus member names
    // are case-sensitive.
    send(QStringLiteral("deleteDocumentWithResourceIDmoveToTrash"), {resourceID, moveToTrash});
}

void QGEngineServerBusProxy::deleteDocumentsWithResourceIDs(const QStringList &resourceIDs, bool moveToTrash)
{
    send(QStringLiteral("deleteDocumentsWithResourceIDsmoveToTrash"), {resourceIDs, moveToTrash});
}

void QGEngineServerBusProxy::undeleteDocumentWithResourceID(const QString &resourceID)
{
    send(QStringLiteral("undeleteDocumentWithResourceID"), {resourceID});
}

void QGEngineServerBusProxy::setStarredFlagForDocumentWithResourceID(const QString &resourceID, bool starred)
{
    send(QStringLiteral("setStarredFlagForDocumentWithResourceIDstarredFlag"), {resourceID, starred});
}

void QGEngineServerBusProxy::setStarredFlagForDocumentsWithResourceIDs(const QStringList &resourceIDs, bool starred)
{
    send(QStringLiteral("setStarredFlagForDocumentsWithResourceIDsstarredFlag"), {resourceIDs, starred});
}

void QGEngineServerBusProxy::setHiddenFlagForDocumentWithResourceID(const QString &resourceID, bool hidden)
{
    send(QStringLiteral("setHiddenFlagForDocumentWithResourceIDhiddenFlag"), {resourceID, hidden});
}

void QGEngineServerBusProxy::setHiddenFlagForDocumentsWithResourceIDs(const QStringList &resourceIDs, bool hidden)
{
    send(QStringLiteral("setHiddenFlagForDocumentsWithResourceIDshiddenFlag"), {resourceIDs, hidden});
}

QCError QGEngineServerBusProxy::uploadFilesAtPaths(const QStringList &paths, bool allowConversion, const QUrl &postURL)
{
    // The order follows the signature: list of paths, flag, URL text. The caller is blocked until
    // the engine answers or 25 seconds pass.
    return errorAnswer(QStringLiteral("uploadFilesAtPathsallowConversionpostURL"), {paths, allowConversion, urlText(postURL)});
}

QCError QGEngineServerBusProxy::uploadFilesAtPathsDestinationFolderResourceID(const QStringList &paths, const QString &destinationFolderResourceID,
                                                                              bool allowConversion)
{
    // Here the folder stands before the flag, so the types run as, s, b; the call above sends as,
    // b, s.
    return errorAnswer(QStringLiteral("uploadFilesAtPathsdestinationFolderResourceIDallowConversion"),
                       {paths, destinationFolderResourceID, allowConversion});
}

QCError QGEngineServerBusProxy::uploadFileAtPath(const QString &path, bool allowConversion, const QUrl &postURL)
{
    // The single path goes as s, not as a list of one, which would be another signature and be
    // refused.
    return errorAnswer(QStringLiteral("uploadFileAtPathallowConversionpostURL"), {path, allowConversion, urlText(postURL)});
}

void QGEngineServerBusProxy::createAsNewOfficeDocumentForDocumentWithResourceID(const QString &resourceID,
                                                                                const QString &destinationFolderResourceID,
                                                                                const QString &appendTitle)
{
    // Three texts in a row: only their order tells the document, the folder and the title apart.
    send(QStringLiteral("createAsNewOfficeDocumentForDocumentWithResourceIDdestinationFolderResourceIDappendTitle"),
         {resourceID, destinationFolderResourceID, appendTitle});
}

void QGEngineServerBusProxy::createAsNewGoogleDocumentForDocumentWithResourceID(const QString &resourceID,
                                                                                const QString &destinationFolderResourceID,
                                                                                const QString &appendTitle)
{
    send(QStringLiteral("createAsNewGoogleDocumentForDocumentWithResourceIDdestinationFolderResourceIDappendTitle"),
         {resourceID, destinationFolderResourceID, appendTitle});
}

void QGEngineServerBusProxy::removeTransferForDocumentWithResourceID(const QString &resourceID)
{
    send(QStringLiteral("removeTransferForDocumentWithResourceID"), {resourceID});
}

void QGEngineServerBusProxy::removeTransferForDocumentWithActivityID(const QString &activityID)
{
    // Takes an activity ID. A resource ID given by mistake has the same bus type and would pass
    // the type check.
    send(QStringLiteral("removeTransferForDocumentWithActivityID"), {activityID});
}

void QGEngineServerBusProxy::removeNewDocumentUploads()
{
    send(QStringLiteral("removeNewDocumentUploads"), {});
}

bool QGEngineServerBusProxy::uploadQueuesAreEmpty()
{
    // False may also mean that no answer came, so it does not prove that uploads are waiting. A
    // caller looping until this turns true needs its own limit.
    return send(QStringLiteral("uploadQueuesAreEmpty"), {}).toBool();
}

bool QGEngineServerBusProxy::isFailedFileUploadPendingRetry(const QString &activityID)
{
    // False covers a failed call too, not just an upload that is not pending.
    return send(QStringLiteral("isFailedFileUploadPendingRetry"), {activityID}).toBool();
}

bool QGEngineServerBusProxy::isFailedFolderUploadPendingRetry(const QString &activityID)
{
    return send(QStringLiteral("isFailedFolderUploadPendingRetry"), {activityID}).toBool();
}

int QGEngineServerBusProxy::numberOfAllQueuedRequestsWithIdentifier(const QString &identifier)
{
    // 0 is also the result of a failed call, so it does not prove that the queue is empty.
    return send(QStringLiteral("numberOfAllQueuedRequestsWithIdentifier"), {identifier}).toInt();
}
