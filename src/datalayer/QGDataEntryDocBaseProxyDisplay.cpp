// The values the document views show of a document: status text, name, icon,
// size, dates, people and folders.
#include "datalayer/QGDataEntryDocBaseProxy.h"

#include "dataapi/GDataEntryFileDoc.h"
#include "dataapi/GDataEntryFolderDoc.h"
#include "dataapi/GDataEntryPDFDoc.h"
#include "dataapi/GDataEntryPresentationDoc.h"
#include "dataapi/GDataEntrySpreadsheetDoc.h"
#include "dataapi/GDataEntryStandardDoc.h"
#include "datalayer/QGDataEntryDocBaseProxyPrivate.h"
#include "datalayer/QGDataLayer.h"
#include "datalayer/QGEntryExtensions.h"
#include "foundation/QCNumberExtensions.h"
#include "sync/QCPathUtils.h"

#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QStringList>

#include <cmath>

namespace {

// Null entries count as no kind at all, since casting a null pointer yields null, so callers can
// test m_representedObject without checking it first. Classes derived from Kind match as well.
template <class Kind> bool isKind(const GDataEntryDocBasePtr &entry)
{
    return std::dynamic_pointer_cast<Kind>(entry) != nullptr;
}

// The native kinds' own names; empty for any other entry.
QString nativeKindName(const GDataEntryDocBasePtr &entry)
{
    if (isKind<GDataEntryStandardDoc>(entry))
        return QStringLiteral("Google Document");
    if (isKind<GDataEntryPresentationDoc>(entry))
        return QStringLiteral("Google Presentation");
    if (isKind<GDataEntrySpreadsheetDoc>(entry))
        return QStringLiteral("Google Spreadsheet");
    return {};
}

// The progress in whole per cent, cut down, within 0 to 100. The product is
// nudged up by far less than a per cent first, so that a fraction like 0.29
// (28.999... times 100 in binary) does not read one per cent short.
int wholePercent(double progress)
{
    // Written as a negated test so that NaN, which fails every comparison, also ends here as 0
    // instead of reaching the integer cast, where it would be undefined behaviour.
    if (!(progress > 0.0))
        return 0;
    // Caps overshoot at 100. Values below 1.0 go on to be cut down, so 0.999 gives 99 and not 100.
    if (progress >= 1.0)
        return 100;
    return static_cast<int>(std::floor(progress * 100.0 + 1e-9));
}

// The last path component of an address with its percent escapes removed.
QString lastPathComponent(const QString &address)
{
    // The path is split while still encoded, so an escaped slash (%2F) inside a component is not
    // taken for a separator. Decoding comes last: a final component "folder%3Aabc" becomes
    // "folder:abc".
    return QUrl::fromPercentEncoding(QCPathUtils::lastPathComponent(QUrl(address).path(QUrl::FullyEncoded)).toUtf8());
}

QString joinedNames(const QStringList &names)
{
    return names.join(QStringLiteral(", "));
}

} // namespace

// Texts for transfers under way or failed depend on the status alone. For documents at rest, the
// entry's kind can replace the status text.
QString QGDataEntryDocBaseProxy::syncStatusString()
{
    switch (transferStatus()) {
    case NotSynced:
    case ToBeSynced: {
        if (!isGoogleDocumentFormat())
            return {};
        const QString native = nativeKindName(m_representedObject);
        if (!native.isEmpty())
            return native;
        // A PDF gets no text here, and this test has to come before the "Available Online"
        // fallback, which would otherwise take it.
        if (isKind<GDataEntryPDFDoc>(m_representedObject))
            return {};
        if (isKind<GDataEntryFolderDoc>(m_representedObject))
            return QStringLiteral("Folder");
        return QStringLiteral("Available Online");
    }
    case Local: {
        // A native document shows its kind even when a local copy exists; "Synced" is left for the
        // rest. The Uploaded case below makes no such distinction.
        const QString native = isGoogleDocumentFormat() ? nativeKindName(m_representedObject) : QString();
        return native.isEmpty() ? QStringLiteral("Synced") : native;
    }
    case Downloading:
        return QStringLiteral("%1% downloaded").arg(wholePercent(transferProgress()));
    case QueuedForDownload:
        return QStringLiteral("Queued for download");
    case DownloadError:
        return QStringLiteral("Download error");
    case Uploaded:
        return QStringLiteral("Synced");
    case Uploading:
        return QStringLiteral("%1% uploaded").arg(wholePercent(transferProgress()));
    case QueuedForUpload:
        return QStringLiteral("Queued for upload");
    case UploadError:
        return QStringLiteral("Upload error");
    default:
        return {};
    }
}

// Packs status and progress into one number: the whole part is the status and the fraction is how
// far a running transfer has come. A running status of 4 at progress 0.25 would give 4.25.
double QGDataEntryDocBaseProxy::smartSyncStatus()
{
    const int status = transferStatus();
    if (isRunningTransferStatus(status)) {
        const double progress = transferProgress();
        // Both bounds are strict. Adding a full 1.0 would turn the value into that of the next
        // status number, so a finished or out-of-range progress leaves the bare status.
        if (progress > 0.0 && progress < 1.0)
            return status + progress;
    }
    return status;
}

QString QGDataEntryDocBaseProxy::displayName() const
{
    if (!m_representedObject)
        return {};
    const QString title = m_representedObject->title();
    if (isKind<GDataEntryFileDoc>(m_representedObject))
        return title;
    // File entries have returned above with their title whole. For other kinds the extension is
    // cut off together with its dot, hence the extra one: "report.pdf" with extension "pdf" loses
    // four characters and becomes "report".
    const QString extension = QGDataEntryDocBaseProxyPrivate::pathExtension(title);
    return extension.isEmpty() ? title : title.chopped(extension.size() + 1);
}

QString QGDataEntryDocBaseProxy::displayIconName() const
{
    if (isKind<GDataEntryStandardDoc>(m_representedObject))
        return QStringLiteral("DocumentTypeIconStandard32");
    if (isKind<GDataEntryPresentationDoc>(m_representedObject))
        return QStringLiteral("DocumentTypeIconPresentation32");
    if (isKind<GDataEntrySpreadsheetDoc>(m_representedObject))
        return QStringLiteral("DocumentTypeIconSpreadsheet32");
    if (isKind<GDataEntryFolderDoc>(m_representedObject))
        return QStringLiteral("DocumentTypeIconFolder512");
    // The desktop's icon for a file of the preferred format; a format the
    // MIME database does not know (or none) gets the generic file icon.
    const QString format = preferredFormat();
    const QMimeDatabase mimeDatabase;
    // The name "file." plus the format is made up for the lookup. MatchExtension decides by name
    // only, so no such file has to exist.
    const QMimeType type = format.isEmpty() ? mimeDatabase.mimeTypeForName(QStringLiteral("application/octet-stream"))
                                            : mimeDatabase.mimeTypeForFile(QStringLiteral("file.") + format, QMimeDatabase::MatchExtension);
    const QString name = type.isDefault() ? type.genericIconName() : type.iconName();
    return name.isEmpty() ? type.genericIconName() : name;
}

QIcon QGDataEntryDocBaseProxy::displayIcon() const
{
    const QString name = displayIconName();
    // A bundled image wins over the desktop theme. Names without one, such as MIME icon names, are
    // looked up in the theme, which gives a null icon if it lacks them too.
    const QString resource = QStringLiteral(":/images/%1.png").arg(name);
    if (QFile::exists(resource))
        return QIcon(resource);
    return QIcon::fromTheme(name);
}

QString QGDataEntryDocBaseProxy::displaySize() const
{
    if (isFolderProxy())
        return {};
    // With a local copy, the size on disk is shown and the entry's quota figure is not consulted.
    if (isLocal())
        return QCNumberExtensions::formattedFileSize(static_cast<uint64_t>(QFileInfo(localPath()).size()));
    // Zero and negative quota figures show nothing. This also protects the unsigned cast below,
    // where a negative number would wrap to an enormous size.
    if (!m_representedObject || m_representedObject->quotaBytesUsed() <= 0)
        return {};
    return QCNumberExtensions::formattedFileSize(static_cast<uint64_t>(m_representedObject->quotaBytesUsed()));
}

QString QGDataEntryDocBaseProxy::localCacheFormatString() const
{
    const QString format = QGDataLayer::sharedDataLayer().localCacheFormatForDocument(this);
    if (format == QLatin1String("html") || format == QLatin1String("zip"))
        return QStringLiteral("HTML");
    // The office format has no single label: it is the default extension for the entry's kind in
    // capitals, so "docx" would read "DOCX". Without an entry or a known extension, control falls
    // through to "PDF", as it does for any other format value.
    if (format == QLatin1String("office")) {
        const QString extension = m_representedObject ? QGDataLayer::defaultExtensionForClass(m_representedObject->kindTerm()) : QString();
        if (!extension.isEmpty())
            return extension.toUpper();
    }
    return QStringLiteral("PDF");
}

QDateTime QGDataEntryDocBaseProxy::updatedDate() const
{
    // Without an entry the date is a default QDateTime, which is invalid; callers can test
    // isValid(), as editedDisplayDate() does.
    return m_representedObject ? m_representedObject->updatedDate() : QDateTime();
}

QDateTime QGDataEntryDocBaseProxy::editedDate() const
{
    return m_representedObject ? m_representedObject->editedDate() : QDateTime();
}

QDateTime QGDataEntryDocBaseProxy::publishedDate() const
{
    return m_representedObject ? m_representedObject->publishedDate() : QDateTime();
}

QString QGDataEntryDocBaseProxy::editedDisplayDate() const
{
    const QDateTime date = editedDate();
    if (!date.isValid())
        return {};
    // The quoted +0000 is fixed text, not a computed offset, so the conversion to UTC must come
    // first. An edit at 14:30 in a +02:00 zone shows as 12:30:00 +0000.
    return date.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss '+0000'"));
}

QString QGDataEntryDocBaseProxy::authorNamesString() const
{
    QStringList names;
    if (m_representedObject) {
        for (const GDataPerson &author : m_representedObject->authors())
            names << author.name();
    }
    return joinedNames(names);
}

QString QGDataEntryDocBaseProxy::contributorNamesString() const
{
    return m_representedObject ? joinedNames(QGEntryExtensions::contributorNames(*m_representedObject)) : QString();
}

QString QGDataEntryDocBaseProxy::folderNamesString() const
{
    QString names;
    if (!m_representedObject)
        return names;
    const QHash<QString, QGDocProxyPtr> &proxies = QGDataLayer::sharedDataLayer().docProxiesDictionary();
    for (const GDataLink &link : m_representedObject->parentLinks()) {
        // The proxies are looked up by the decoded last component of the parent link. An unknown
        // key yields a null pointer, which the next test skips along with deleted folders, so the
        // text can name fewer folders than there are links.
        const QGDocProxyPtr parent = proxies.value(lastPathComponent(link.href()));
        if (!parent || parent->isDeleted())
            continue;
        // The separator depends on the text gathered so far, not on the position of the link, so a
        // skipped first parent leaves no leading comma.
        if (!names.isEmpty())
            names += QStringLiteral(", ");
        names += parent->name();
    }
    return names;
}
