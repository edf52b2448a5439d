#include "engineconnection/QGEngineServerCommandsProtocol.h"

#include "datalayer/QGDataLayer.h"
#include "datalayer/QGEngineServerCommands.h"
#include "engineconnection/QGPackedValueCoding.h"
#include "platform/BusMessageDoor.h"

#include <QHash>
#include <QStringList>
#include <QUrl>

#include <algorithm>

namespace {

using Answer = QGEngineServerCommandsProtocol::Answer;
using Command = QGEngineServerCommandsProtocol::Command;
using Engine = QGEngineServerCommands;
using Args = QVariantList;

QString s(const Args &a, int i) { return a.at(i).toString(); }
QStringList as(const Args &a, int i) { return a.at(i).toStringList(); }
bool b(const Args &a, int i) { return a.at(i).toBool(); }
unsigned u(const Args &a, int i) { return a.at(i).toUInt(); }
// URLs travel as text; an empty text is no URL.
QUrl url(const Args &a, int i) { return a.at(i).toString().isEmpty() ? QUrl() : QUrl(a.at(i).toString()); }

// The local cache formats are the only values of the format commands.
QString formatRefusal(const Args &a)
{
    if (QGDataLayer::isLocalCacheFormat(s(a, 0)))
        return QString();
    return QStringLiteral("\"%1\" is not a local cache format (pdf, html, zip or office)").arg(s(a, 0).left(64));
}

Command checked(Command command, std::function<QString(const Args &)> refusal)
{
    command.refusal = std::move(refusal);
    return command;
}

QVariant packedError(const QCError &error)
{
    return error ? QGPackedValueCoding::encode(error.packToDictionary()) : QByteArray();
}

// One-way command: runs, answers nothing.
Command oneway(const char *name, const char *signature, std::function<void(Engine &, const Args &)> run)
{
    Command command;
    command.busName = QString::fromLatin1(name);
    command.signature = QString::fromLatin1(signature);
    command.oneway = true;
    command.answer = Answer::None;
    command.invoke = [run = std::move(run)](Engine &engine, const Args &args) {
        run(engine, args);
        return QVariant();
    };
    return command;
}

Command waiting(const char *name, const char *signature, Answer answer, std::function<QVariant(Engine &, const Args &)> run)
{
    Command command;
    command.busName = QString::fromLatin1(name);
    command.signature = QString::fromLatin1(signature);
    command.oneway = false;
    command.answer = answer;
    command.invoke = std::move(run);
    return command;
}

QList<Command> makeCommands()
{
    QList<Command> c;
    c << waiting("docListFeedPostLinkAvailable", "", Answer::Bool, [](Engine &e, const Args &) { return QVariant(e.docListFeedPostLinkAvailable()); });
    c << oneway("refreshDocumentsList", "", [](Engine &e, const Args &) { e.refreshDocumentsList(); });
    c << oneway("reloadPersistenDocumentsList", "", [](Engine &e, const Args &) { e.reloadPersistenDocumentsList(); });
    c << oneway("savePersistentDocumentsList", "", [](Engine &e, const Args &) { e.savePersistentDocumentsList(); });
    c << oneway("emptyTrash", "", [](Engine &e, const Args &) { e.emptyTrash(); });
    c << waiting("phoneHomeAnalyticsDictionary", "", Answer::PackedDictionary,
                 [](Engine &e, const Args &) { return QVariant(QGPackedValueCoding::encode(e.phoneHomeAnalyticsDictionary())); });
    c << oneway("savePhoneHomeAnalyticsInfo", "", [](Engine &e, const Args &) { e.savePhoneHomeAnalyticsInfo(); });
    c << waiting("savePersistentCaches", "", Answer::None, [](Engine &e, const Args &) {
        e.savePersistentCaches();
        return QVariant();
    });
    c << waiting("savePersistentCachesAndTerminate", "", Answer::None, [](Engine &e, const Args &) {
        e.savePersistentCachesAndTerminate();
        return QVariant();
    });
    c << oneway("setSyncOptionForDocumentWithResourceIDsyncOption", "si",
                [](Engine &e, const Args &a) { e.setSyncOptionForDocumentWithResourceID(s(a, 0), unsigned(a.at(1).toInt())); });
    c << waiting("shouldSyncDocumentWithResourceID", "s", Answer::Bool,
                 [](Engine &e, const Args &a) { return QVariant(e.shouldSyncDocumentWithResourceID(s(a, 0))); });
    c << waiting("shouldAutomaticallySyncDocumentWithResourceID", "s", Answer::Bool,
                 [](Engine &e, const Args &a) { return QVariant(e.shouldAutomaticallySyncDocumentWithResourceID(s(a, 0))); });
    c << waiting("syncPolicyIndex", "", Answer::UInt, [](Engine &e, const Args &) { return QVariant(e.syncPolicyIndex()); });
    c << oneway("setSyncPolicyIndex", "u", [](Engine &e, const Args &a) { e.setSyncPolicyIndex(u(a, 0)); });
    c << waiting("syncPolicyFilesCount", "", Answer::UInt, [](Engine &e, const Args &) { return QVariant(e.syncPolicyFilesCount()); });
    c << oneway("setSyncPolicyFilesCount", "u", [](Engine &e, const Args &a) { e.setSyncPolicyFilesCount(u(a, 0)); });
    c << checked(oneway("setLocalCacheFormatForGoogleDocuments", "s", [](Engine &e, const Args &a) { e.setLocalCacheFormatForGoogleDocuments(s(a, 0)); }),
                 formatRefusal);
    c << checked(oneway("setLocalCacheFormatForGoogleSpreadsheets", "s", [](Engine &e, const Args &a) { e.setLocalCacheFormatForGoogleSpreadsheets(s(a, 0)); }),
                 formatRefusal);
    c << checked(oneway("setLocalCacheFormatForGooglePresentations", "s", [](Engine &e, const Args &a) { e.setLocalCacheFormatForGooglePresentations(s(a, 0)); }),
                 formatRefusal);
    c << oneway("setShouldUseResumableUploads", "b", [](Engine &e, const Args &a) { e.setShouldUseResumableUploads(b(a, 0)); });
    c << oneway("createFolderWithName", "s", [](Engine &e, const Args &a) { e.createFolderWithName(s(a, 0)); });
    c << oneway("createSubfolderWithNameparentResourceID", "ss", [](Engine &e, const Args &a) { e.createSubfolderWithName(s(a, 0), s(a, 1)); });
    c << oneway("addDocumentWithResourcIDtoFolderWithResourceID", "ss", [](Engine &e, const Args &a) { e.addDocumentWithResourcID(s(a, 0), s(a, 1)); });
    c << oneway("addDocumentsWithResourceIDstoFolderWithResourceID", "ass",
                [](Engine &e, const Args &a) { e.addDocumentsWithResourceIDs(as(a, 0), s(a, 1)); });
    c << oneway("removeDocumentWithResourcIDfromFolderWithResourceID", "ss",
                [](Engine &e, const Args &a) { e.removeDocumentWithResourcID(s(a, 0), s(a, 1)); });
    c << oneway("removeDocumentsWithResourceIDsfromFolderWithResourceID", "ass",
                [](Engine &e, const Args &a) { e.removeDocumentsWithResourceIDs(as(a, 0), s(a, 1)); });
    c << oneway("renameDocumentWithResourceIDnewName", "ss", [](Engine &e, const Args &a) { e.renameDocumentWithResourceID(s(a, 0), s(a, 1)); });
    c << oneway("deleteDocumentWithResourceID", "s", [](Engine &e, const Args &a) { e.deleteDocumentWithResourceID(s(a, 0)); });
    c << oneway("downloadAclsAndDeleteDocumentWithResourceID", "s",
                [](Engine &e, const Args &a) { e.downloadAclsAndDeleteDocumentWithResourceID(s(a, 0)); });
    c << oneway("deleteDocumentWithResourceIDmoveToTrash", "sb",
                [](Engine &e, const Args &a) { e.deleteDocumentWithResourceIDMoveToTrash(s(a, 0), b(a, 1)); });
    c << oneway("deleteDocumentsWithResourceIDsmoveToTrash", "asb",
                [](Engine &e, const Args &a) { e.deleteDocumentsWithResourceIDs(as(a, 0), b(a, 1)); });
    c << oneway("undeleteDocumentWithResourceID", "s", [](Engine &e, const Args &a) { e.undeleteDocumentWithResourceID(s(a, 0)); });
    c << oneway("setStarredFlagForDocumentWithResourceIDstarredFlag", "sb",
                [](Engine &e, const Args &a) { e.setStarredFlagForDocumentWithResourceID(s(a, 0), b(a, 1)); });
    c << oneway("setStarredFlagForDocumentsWithResourceIDsstarredFlag", "asb",
                [](Engine &e, const Args &a) { e.setStarredFlagForDocumentsWithResourceIDs(as(a, 0), b(a, 1)); });
    c << oneway("setHiddenFlagForDocumentWithResourceIDhiddenFlag", "sb",
                [](Engine &e, const Args &a) { e.setHiddenFlagForDocumentWithResourceID(s(a, 0), b(a, 1)); });
    c << oneway("setHiddenFlagForDocumentsWithResourceIDshiddenFlag", "asb",
                [](Engine &e, const Args &a) { e.setHiddenFlagForDocumentsWithResourceIDs(as(a, 0), b(a, 1)); });
    c << waiting("uploadFilesAtPathsallowConversionpostURL", "asbs", Answer::PackedError,
                 [](Engine &e, const Args &a) { return packedError(e.uploadFilesAtPaths(as(a, 0), b(a, 1), url(a, 2))); });
    c << waiting("uploadFilesAtPathsdestinationFolderResourceIDallowConversion", "assb", Answer::PackedError, [](Engine &e, const Args &a) {
        return packedError(e.uploadFilesAtPathsDestinationFolderResourceID(as(a, 0), s(a, 1), b(a, 2)));
    });
    c << waiting("uploadFileAtPathallowConversionpostURL", "sbs", Answer::PackedError,
                 [](Engine &e, const Args &a) { return packedError(e.uploadFileAtPath(s(a, 0), b(a, 1), url(a, 2))); });
    c << oneway("createAsNewOfficeDocumentForDocumentWithResourceIDdestinationFolderResourceIDappendTitle", "sss",
                [](Engine &e, const Args &a) { e.createAsNewOfficeDocumentForDocumentWithResourceID(s(a, 0), s(a, 1), s(a, 2)); });
    c << oneway("createAsNewGoogleDocumentForDocumentWithResourceIDdestinationFolderResourceIDappendTitle", "sss",
                [](Engine &e, const Args &a) { e.createAsNewGoogleDocumentForDocumentWithResourceID(s(a, 0), s(a, 1), s(a, 2)); });
    c << oneway("removeTransferForDocumentWithResourceID", "s", [](Engine &e, const Args &a) { e.removeTransferForDocumentWithResourceID(s(a, 0)); });
    c << oneway("removeTransferForDocumentWithActivityID", "s", [](Engine &e, const Args &a) { e.removeTransferForDocumentWithActivityID(s(a, 0)); });
    c << oneway("removeNewDocumentUploads", "", [](Engine &e, const Args &) { e.removeNewDocumentUploads(); });
    c << waiting("uploadQueuesAreEmpty", "", Answer::Bool, [](Engine &e, const Args &) { return QVariant(e.uploadQueuesAreEmpty()); });
    c << waiting("isFailedFileUploadPendingRetry", "s", Answer::Bool,
                 [](Engine &e, const Args &a) { return QVariant(e.isFailedFileUploadPendingRetry(s(a, 0))); });
    c << waiting("isFailedFolderUploadPendingRetry", "s", Answer::Bool,
                 [](Engine &e, const Args &a) { return QVariant(e.isFailedFolderUploadPendingRetry(s(a, 0))); });
    c << waiting("numberOfAllQueuedRequestsWithIdentifier", "s", Answer::Int,
                 [](Engine &e, const Args &a) { return QVariant(e.numberOfAllQueuedRequestsWithIdentifier(s(a, 0))); });
    for (int i = 0; i < c.size(); ++i)
        c[i].number = i + 1;
    return c;
}

QString busType(Answer answer)
{
    switch (answer) {
    case Answer::None:
        return QString();
    case Answer::Bool:
        return QStringLiteral("b");
    case Answer::UInt:
        return QStringLiteral("u");
    case Answer::Int:
        return QStringLiteral("i");
    case Answer::PackedDictionary:
    case Answer::PackedError:
        return QStringLiteral("ay");
    }
    return QString();
}

// The signature split into single complete types ("asb" -> "as", "b").
QStringList splitSignature(const QString &signature)
{
    QStringList types;
    for (int i = 0; i < signature.size(); ++i) {
        if (signature.at(i) == QLatin1Char('a') && i + 1 < signature.size()) {
            types << signature.mid(i, 2);
            ++i;
        } else {
            types << signature.mid(i, 1);
        }
    }
    return types;
}

} // namespace

const QList<QGEngineServerCommandsProtocol::Command> &QGEngineServerCommandsProtocol::commands()
{
    static const QList<Command> table = makeCommands();
    return table;
}

const QGEngineServerCommandsProtocol::Command *QGEngineServerCommandsProtocol::commandNamed(const QString &busName)
{
    static const QHash<QString, const Command *> byName = [] {
        QHash<QString, const Command *> names;
        for (const Command &command : commands())
            names.insert(command.busName, &command);
        return names;
    }();
    return byName.value(busName, nullptr);
}

namespace {

// "createFolderWithName: argument 1 is 9000 characters long, more than the 8192 taken"
QString pastBound(const Command &command, qsizetype index, const char *what, qsizetype size, const char *unit, qsizetype bound)
{
    return QStringLiteral("%1: %2 %3 is %4 %5, more than the %6 taken")
        .arg(command.busName, QString::fromLatin1(what))
        .arg(index + 1)
        .arg(size)
        .arg(QString::fromLatin1(unit))
        .arg(bound);
}

// The first bound a text (its length) or a list (its entries and its
// longest entry) of argument `index` passes; empty when none.
QString boundsRefusal(const Command &command, qsizetype index, qsizetype textLength, qsizetype listLength, qsizetype longestEntry)
{
    using Protocol = QGEngineServerCommandsProtocol;
    if (textLength > Protocol::kMaximumTextLength)
        return pastBound(command, index, "argument", textLength, "characters long", Protocol::kMaximumTextLength);
    if (listLength > Protocol::kMaximumListLength)
        return pastBound(command, index, "argument", listLength, "entries long", Protocol::kMaximumListLength);
    if (longestEntry > Protocol::kMaximumTextLength)
        return pastBound(command, index, "an entry of argument", longestEntry, "characters long", Protocol::kMaximumTextLength);
    return QString();
}

} // namespace

QString QGEngineServerCommandsProtocol::refusalOf(const Command &command, const QVariantList &arguments)
{
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QVariant &argument = arguments.at(i);
        QString refusal;
        if (argument.typeId() == QMetaType::QString) {
            refusal = boundsRefusal(command, i, argument.toString().size(), -1, -1);
        } else if (argument.typeId() == QMetaType::QStringList) {
            const QStringList list = argument.toStringList();
            qsizetype longest = 0;
            if (list.size() <= kMaximumListLength) {
                for (const QString &entry : list)
                    longest = std::max(longest, entry.size());
            }
            refusal = boundsRefusal(command, i, -1, list.size(), longest);
        }
        if (!refusal.isEmpty())
            return refusal;
    }
    return command.refusal ? command.refusal(arguments) : QString();
}

QString QGEngineServerCommandsProtocol::boundsRefusalOf(const Command &command, const BusIncomingCall &call)
{
    const QStringList types = splitSignature(command.signature);
    for (qsizetype i = 0; i < types.size(); ++i) {
        QString refusal;
        if (types.at(i) == QLatin1String("s")) {
            refusal = boundsRefusal(command, i, call.textLength(int(i)), -1, -1);
        } else if (types.at(i) == QLatin1String("as")) {
            const qsizetype length = call.listLength(int(i));
            refusal = boundsRefusal(command, i, -1, length, length > kMaximumListLength ? 0 : call.longestListEntry(int(i)));
        }
        if (!refusal.isEmpty())
            return refusal;
    }
    return QString();
}

QString QGEngineServerCommandsProtocol::introspectionXML()
{
    QString xml = QStringLiteral("  <interface name=\"com.quenlo.CordwynEngineConnection\">\n");
    for (const Command &command : commands()) {
        xml += QStringLiteral("    <method name=\"%1\">\n").arg(command.busName);
        int index = 0;
        for (const QString &type : splitSignature(command.signature))
            xml += QStringLiteral("      <arg name=\"arg%1\" type=\"%2\" direction=\"in\"/>\n").arg(index++).arg(type);
        if (const QString answer = busType(command.answer); !answer.isEmpty())
            xml += QStringLiteral("      <arg name=\"answer\" type=\"%1\" direction=\"out\"/>\n").arg(answer);
        if (command.oneway)
            xml += QStringLiteral("      <annotation name=\"org.freedesktop.DBus.Method.NoReply\" value=\"true\"/>\n");
        xml += QStringLiteral("    </method>\n");
    }
    xml += QStringLiteral("    <signal name=\"QGEngineServerDistributedNotificationName\">\n"
                          "      <arg name=\"userInfo\" type=\"ay\"/>\n"
                          "    </signal>\n"
                          "  </interface>\n");
    return xml;
}
