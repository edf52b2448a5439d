/*
 * Keeps usage counters and two dates in a dictionary, stores them as a property list in the sync
 * root, and reports them with figures about the document list in the query of a GET request.
 * Loading must come first: until then there is no dictionary, increments and date changes are
 * dropped, and readers give zero or an invalid date. Changes stay in memory until the save method
 * is called. Sending builds the address from the counters and a fresh walk over the documents,
 * then collects the reply through connection callbacks. A separate launch metric goes to the
 * report server at most once per object.
 */
#include "reporting/QGPhoneHomeAnalytics.h"

#include "dataapi/GDataEntryDocBase.h"
#include "dataapi/GDataEntryFileDoc.h"
#include "dataapi/GDataEntryFolderDoc.h"
#include "dataapi/GDataEntryPDFDoc.h"
#include "dataapi/GDataEntryPresentationDoc.h"
#include "dataapi/GDataEntrySpreadsheetDoc.h"
#include "dataapi/GDataEntryStandardDoc.h"
#include "datalayer/QGDataEntryDocBaseProxy.h"
#include "datalayer/QGDataLayer.h"
#include "datalayer/QGDocsTypeFilter.h"
#include "datalayer/QGEntryExtensions.h"
#include "foundation/QCLogger.h"
#include "foundation/QCURLConnection.h"
#include "foundation/QCURLRequest.h"
#include "foundation/QCUtils.h"
#include "platform/PropertyList.h"
#include "platform/SingletonRegistry.h"
#include "platform/UserDefaults.h"
#include "reporting/QCScoutSumbitter.h"
#include "reporting/QGAnalyticsProvider.h"

#include <QDir>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <functional>

namespace {

// Owned by this file: created on first use and deleted by the reset callback registered at that
// moment.
QGPhoneHomeAnalytics *g_shared = nullptr;

// These texts are the keys in the saved property list. Changing one makes the count stored under
// the old key invisible, and counting for it restarts at zero.
const QString kTotalSizeUploaded = QStringLiteral("totalSizeUploaded");
const QString kTotalSizeDownloaded = QStringLiteral("totalSizeDownloaded");
const QString kNumberOfSearches = QStringLiteral("numberOfSearches");
const QString kRestoredFromRevision = QStringLiteral("numberOfRestoredItemsFromRevision");
const QString kRestoredFromTrash = QStringLiteral("numberOfRestoredItemsFromTrash");
const QString kOpensThroughDashboard = QStringLiteral("numberOfOpensThroughDashboard");
const QString kTotalItemsUploaded = QStringLiteral("totalItemsUploaded");
const QString kTotalItemsDownloaded = QStringLiteral("totalItemsDownloaded");
const QString kFileConflicts = QStringLiteral("numberOfFileConflictsEncountered");
const QString kFilesAdded = QStringLiteral("numberOfFilesAdded");
const QString kLastSyncDate = QStringLiteral("lastSyncDate");
const QString kLastLoginDate = QStringLiteral("lastLoginDate");

// The figures the request reports about the document list.
struct LibraryStatistics {
    int googleSpreadsheets = 0;
    int googlePresentations = 0;
    int googleDocuments = 0;
    int spreadsheets = 0;
    int presentations = 0;
    int pdfs = 0;
    int documents = 0;
    int folders = 0;
    int filesWithRevisions = 0;
    int filesInTrash = 0;
    int filesInDashboard = 0;
    int starredItems = 0;
    int sharedItems = 0;
    int collaborators = 0;
};

// The document kept local revisions: its own property list lists at least one.
bool hasCreatedRevisions(const QGDataEntryDocBaseProxy &proxy)
{
    // A missing or unreadable file, or one without the list, ends up as an empty list and so
    // counts as no revisions.
    const QString path = proxy.individualPersistentPropertiesPath();
    if (path.isEmpty() || !QFileInfo::exists(path))
        return false;
    return !PropertyList::readFile(path).toMap().value(QStringLiteral("persistentRevisions")).toList().isEmpty();
}

LibraryStatistics libraryStatistics()
{
    // Folders are not among these kinds, which keeps them out of the revision, trash and dashboard
    // figures.
    const QStringList documentKinds = {GDataEntryPDFDoc::kind(), GDataEntryStandardDoc::kind(), GDataEntryPresentationDoc::kind(),
                                       GDataEntrySpreadsheetDoc::kind(), GDataEntryFileDoc::kind()};
    const QStringList dashboardExtensions = {QStringLiteral("pdf"), QStringLiteral("doc"), QStringLiteral("docx"), QStringLiteral("ppt"),
                                             QStringLiteral("pptx"), QStringLiteral("xls"), QStringLiteral("xlsx")};
    // The filters are built once, before the loop, and reused for each entry.
    const auto filter = QGDocsTypeFilter::filterWithClasses;
    const auto googleSpreadsheets = filter({GDataEntrySpreadsheetDoc::kind()}, {}, false);
    const auto googlePresentations = filter({GDataEntryPresentationDoc::kind()}, {}, false);
    const auto googleDocuments = filter({GDataEntryStandardDoc::kind()}, {}, false);
    const auto spreadsheets = filter({GDataEntryFileDoc::kind()}, {QStringLiteral("xls"), QStringLiteral("xlsx")}, true);
    const auto presentations = filter({GDataEntryFileDoc::kind()}, {QStringLiteral("ppt"), QStringLiteral("pptx")}, true);
    const auto pdfs = filter({GDataEntryPDFDoc::kind()}, {QStringLiteral("pdf")}, false);
    const auto documents = filter({GDataEntryFileDoc::kind()}, {QStringLiteral("doc"), QStringLiteral("docx")}, true);
    const auto folders = filter({GDataEntryFolderDoc::kind()}, {}, false);
    const auto anyDocument = filter(documentKinds, {}, false);
    const auto dashboard = filter(documentKinds, dashboardExtensions, false);
    LibraryStatistics s;
    for (const QGDocProxyPtr &proxy : QGDataLayer::sharedDataLayer().docProxiesDictionary()) {
        const GDataEntryDocBasePtr entry = proxy->representedObject();
        if (!entry)
            continue;
        const bool deleted = entry->isDeleted();
        // Most figures leave out hidden and deleted entries. A deleted document still counts for
        // trash, revisions and collaborators.
        const bool visible = !proxy->isHidden() && !deleted;
        // A bool adds 0 or 1. The tests are independent of each other, so one entry can raise
        // several figures: a visible PDF may count under pdfs and again under filesInDashboard.
        s.googleSpreadsheets += visible && googleSpreadsheets->allowDoc(*entry);
        s.googlePresentations += visible && googlePresentations->allowDoc(*entry);
        s.googleDocuments += visible && googleDocuments->allowDoc(*entry);
        s.spreadsheets += visible && spreadsheets->allowDoc(*entry);
        s.presentations += visible && presentations->allowDoc(*entry);
        s.pdfs += visible && pdfs->allowDoc(*entry);
        s.documents += visible && documents->allowDoc(*entry);
        // Unlike the document figures, this one includes hidden folders.
        s.folders += !deleted && folders->allowDoc(*entry);
        const bool document = anyDocument->allowDoc(*entry);
        // The order matters for cost: the property list is read from disk just for entries that
        // passed the document filter.
        s.filesWithRevisions += document && hasCreatedRevisions(*proxy);
        s.filesInTrash += document && deleted;
        s.filesInDashboard += visible && dashboard->allowDoc(*entry);
        s.starredItems += proxy->isStarred() && visible;
        s.sharedItems += proxy->isShared() && visible;
        // A sum over the entries, not a count of distinct people: two entries with 2 and 3
        // contributors add 5, even when a name occurs in both. Hidden, deleted and folder entries
        // take part too.
        s.collaborators += QGEntryExtensions::contributorNames(*entry).size();
    }
    return s;
}

QString dateText(const QDateTime &date)
{
    // Local time, to the second. An invalid date gives a null string, so its parameter is sent
    // with nothing after the equals sign.
    return date.isValid() ? date.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) : QString();
}

} // namespace

QGPhoneHomeAnalytics &QGPhoneHomeAnalytics::sharedPhoneHomeAnalytics()
{
    if (!g_shared) {
        g_shared = new QGPhoneHomeAnalytics;
        // From here on the data layer reports its usage events to this object, so the pointer must
        // be withdrawn before the object is deleted.
        QGDataLayer::setUsageCounters(g_shared);
        SingletonRegistry::registerReset([] {
            // Counters that someone else has installed in the meantime are left in place. Clearing
            // comes before the delete, or the data layer would keep a dangling pointer.
            if (QGDataLayer::usageCounters() == g_shared)
                QGDataLayer::setUsageCounters(nullptr);
            // The exchange sets g_shared to null, so a later call to the accessor builds a new
            // object and registers a new reset.
            delete std::exchange(g_shared, nullptr);
        });
    }
    return *g_shared;
}

QGPhoneHomeAnalytics::QGPhoneHomeAnalytics() = default;

QGPhoneHomeAnalytics::~QGPhoneHomeAnalytics()
{
    // Ends requests that are still running along with this object. When a request is already gone
    // the pointer is null, and deleting null does nothing.
    delete m_connection.data();
    delete m_launchMetricReply.data();
}

bool QGPhoneHomeAnalytics::shouldCollectPhoneHomeAnalytics() const
{
    return !QGDataLayer::isRemoteDataLayer();
}

bool QGPhoneHomeAnalytics::shouldSendPhoneHomeAnalytics() const
{
    // Read from the settings on each call, so a changed preference counts from the next question
    // on.
    return UserDefaults::standard().boolForKey(QGSendPhoneHomeAnalytics);
}

QString QGPhoneHomeAnalytics::persistentPhoneHomeAnalyticsPath() const
{
    const QString root = QGDataLayer::sharedDataLayer().syncRootPath();
    // Null while no sync root is set. Loading then starts with an empty dictionary, and saving
    // does nothing.
    return root.isEmpty() ? QString() : QDir(root).filePath(QStringLiteral(".phonehomeanalytics"));
}

void QGPhoneHomeAnalytics::loadPhoneHomeAnalyticsInfo()
{
    // Loading replaces what is in memory, so counts not yet saved are lost.
    m_dictionary.reset();
    const QString path = persistentPhoneHomeAnalyticsPath();
    QVariantMap loaded;
    if (!path.isEmpty() && QFileInfo::exists(path)) {
        QString error;
        const QVariant value = PropertyList::readFile(path, &error);
        // Anything but a dictionary at the top level is treated like an unreadable file: it is
        // logged and the counters start from zero.
        if (value.typeId() == QMetaType::QVariantMap)
            loaded = value.toMap();
        else
            QCLOG(2, QStringLiteral("The usage counters at %1 could not be read (%2); counting starts afresh").arg(path, error));
    }
    // Set even when nothing was read. An empty dictionary means "counting from zero", whereas none
    // at all means "not loaded" and turns counting off.
    m_dictionary = loaded;
}

void QGPhoneHomeAnalytics::savePhoneHomeAnalyticsInfo()
{
    const QString path = persistentPhoneHomeAnalyticsPath();
    // Without a loaded dictionary nothing is written, so a save that comes before loading cannot
    // overwrite stored counts with an empty list.
    if (!m_dictionary || path.isEmpty())
        return;
    // The sync root may not exist yet; mkpath creates the missing folders and succeeds when they
    // are there already.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QString error;
    if (!PropertyList::writeFile(path, *m_dictionary, &error))
        QCLOG(2, QStringLiteral("Error occurred while saving the usage counters: %1").arg(error));
}

qint64 QGPhoneHomeAnalytics::counter(const QString &key) const
{
    // A missing key reads as an invalid variant, which converts to 0, so counters need no initial
    // entry.
    return m_dictionary ? m_dictionary->value(key).toLongLong() : 0;
}

void QGPhoneHomeAnalytics::increment32(const QString &key)
{
    if (m_dictionary)
        m_dictionary->insert(key, static_cast<quint32>(static_cast<quint32>(counter(key)) + 1u));
}

void QGPhoneHomeAnalytics::increment64(const QString &key, quint64 amount)
{
    if (m_dictionary)
        m_dictionary->insert(key, static_cast<qulonglong>(m_dictionary->value(key).toULongLong() + amount));
}

void QGPhoneHomeAnalytics::incrementTotalItemsDownloaded() { increment32(kTotalItemsDownloaded); }
void QGPhoneHomeAnalytics::incrementTotalItemsUploaded() { increment32(kTotalItemsUploaded); }
void QGPhoneHomeAnalytics::incrementNumberOfFilesAdded() { increment32(kFilesAdded); }
void QGPhoneHomeAnalytics::incrementNumberOfRestoredItemsFromTrash() { increment32(kRestoredFromTrash); }
void QGPhoneHomeAnalytics::incrementNumberOfRestoredItemsFromRevision() { increment32(kRestoredFromRevision); }
void QGPhoneHomeAnalytics::incrementNumberOfOpensThroughDashboard() { increment32(kOpensThroughDashboard); }
void QGPhoneHomeAnalytics::incrementNumberOfSearches() { increment32(kNumberOfSearches); }
void QGPhoneHomeAnalytics::incrementNumberOfFileConflictsEncountered() { increment32(kFileConflicts); }
void QGPhoneHomeAnalytics::incrementTotalSizeDownloaded(quint64 bytes) { increment64(kTotalSizeDownloaded, bytes); }
void QGPhoneHomeAnalytics::incrementTotalSizeUploaded(quint64 bytes) { increment64(kTotalSizeUploaded, bytes); }

QDateTime QGPhoneHomeAnalytics::dateValue(const QString &key) const
{
    return m_dictionary ? m_dictionary->value(key).toDateTime() : QDateTime();
}

void QGPhoneHomeAnalytics::setDateValue(const QString &key, const QDateTime &date)
{
    if (!m_dictionary)
        return;
    // An invalid date removes the entry, so a later read gives an invalid date again and the saved
    // list holds no empty value.
    if (date.isValid())
        m_dictionary->insert(key, date);
    else
        m_dictionary->remove(key);
}

QDateTime QGPhoneHomeAnalytics::lastSyncDate() const { return dateValue(kLastSyncDate); }
void QGPhoneHomeAnalytics::setLastSyncDate(const QDateTime &date) { setDateValue(kLastSyncDate, date); }
QDateTime QGPhoneHomeAnalytics::lastLoginDate() const { return dateValue(kLastLoginDate); }
void QGPhoneHomeAnalytics::setLastLoginDate(const QDateTime &date) { setDateValue(kLastLoginDate, date); }

QUrl QGPhoneHomeAnalytics::phoneHomeAnalyticsURL() const
{
    const QString host = QCUtils::makerServiceAddress(UserDefaults::standard().stringForKey(QGPhoneHomeAnalyticsHost));
    // Without a host the method returns before walking the document list and reading the revision
    // files, which is the costly part.
    if (host.isEmpty())
        return {};

    const LibraryStatistics s = libraryStatistics();
    // The crash count lives in the user defaults, not in the dictionary, so it is unaffected by
    // loading or by a fresh start of the counters.
    const qint64 crashes = UserDefaults::standard().integerForKey(QStringLiteral("JVCrashReporterNumberOfCrashes"));
    // Both helpers give "0" while no dictionary is loaded. The address can therefore be built
    // before loading, with zeros for the counters.
    auto number = [this](const QString &key) { return QString::number(static_cast<int>(counter(key))); };
    auto bytes = [this](const QString &key) {
        return QString::number(m_dictionary ? static_cast<qlonglong>(m_dictionary->value(key).toULongLong()) : 0);
    };
    // The short names are the parameter names sent to the server, in this order. A parameter
    // without a value is still sent, as "v=" is when no provider is set.
    const QList<QPair<QString, QString>> query = {
        {QStringLiteral("ma"), QCUtils::macAddress()},
        {QStringLiteral("v"), m_analyticsProvider ? m_analyticsProvider->versionString() : QString()},
        {QStringLiteral("lo"), QCUtils::langCode()},
        {QStringLiteral("nfd"), QString::number(s.filesInDashboard)},
        {QStringLiteral("nft"), QString::number(s.filesInTrash)},
        {QStringLiteral("nfr"), QString::number(s.filesWithRevisions)},
        {QStringLiteral("nf"), QString::number(s.folders)},
        {QStringLiteral("af"), number(kFilesAdded)},
        {QStringLiteral("fc"), number(kFileConflicts)},
        {QStringLiteral("cr"), QString::number(static_cast<int>(crashes))},
        {QStringLiteral("tfd"), number(kTotalItemsDownloaded)},
        {QStringLiteral("tiu"), number(kTotalItemsUploaded)},
        {QStringLiteral("doc"), QString::number(s.documents)},
        {QStringLiteral("pdf"), QString::number(s.pdfs)},
        {QStringLiteral("ppt"), QString::number(s.presentations)},
        {QStringLiteral("xls"), QString::number(s.spreadsheets)},
        {QStringLiteral("gdoc"), QString::number(s.googleDocuments)},
        {QStringLiteral("gppt"), QString::number(s.googlePresentations)},
        {QStringLiteral("gxls"), QString::number(s.googleSpreadsheets)},
        {QStringLiteral("shi"), QString::number(s.sharedItems)},
        {QStringLiteral("sti"), QString::number(s.starredItems)},
        {QStringLiteral("col"), QString::number(s.collaborators)},
        {QStringLiteral("odb"), number(kOpensThroughDashboard)},
        {QStringLiteral("rt"), number(kRestoredFromTrash)},
        {QStringLiteral("rr"), number(kRestoredFromRevision)},
        {QStringLiteral("src"), number(kNumberOfSearches)},
        {QStringLiteral("tsd"), bytes(kTotalSizeDownloaded)},
        {QStringLiteral("tsu"), bytes(kTotalSizeUploaded)},
        {QStringLiteral("ll"), dateText(lastLoginDate())},
        {QStringLiteral("lsd"), dateText(lastSyncDate())},
    };

    // The same figures in readable form for the log. Dates are written in ISO form here, while the
    // request uses dateText(). The version, language and hardware address are not in this list.
    const QList<QPair<const char *, QString>> logged = {
        {"Last sync date", lastSyncDate().toString(Qt::ISODate)},
        {"Last login date", lastLoginDate().toString(Qt::ISODate)},
        {"Total size uploaded", bytes(kTotalSizeUploaded)},
        {"Total size downloaded", bytes(kTotalSizeDownloaded)},
        {"Number of searches", number(kNumberOfSearches)},
        {"Number of restored items from revision", number(kRestoredFromRevision)},
        {"Number of restored items from trash", number(kRestoredFromTrash)},
        {"Number of opens through dashboard", number(kOpensThroughDashboard)},
        {"Total items uploaded", number(kTotalItemsUploaded)},
        {"Total items downloaded", number(kTotalItemsDownloaded)},
        {"Number of crashes encountered", QString::number(static_cast<int>(crashes))},
        {"Number of file conflicts encountered", number(kFileConflicts)},
        {"Number of files added", number(kFilesAdded)},
        {"Max number of collaborators", QString::number(s.collaborators)},
        {"Number of starred items", QString::number(s.starredItems)},
        {"Number of shared items", QString::number(s.sharedItems)},
        {"Number of Google Spreadsheets", QString::number(s.googleSpreadsheets)},
        {"Number of Google Presentations", QString::number(s.googlePresentations)},
        {"Number of Google Documents", QString::number(s.googleDocuments)},
        {"Number of Spreadsheets", QString::number(s.spreadsheets)},
        {"Number of PPTs", QString::number(s.presentations)},
        {"Number of PDFs", QString::number(s.pdfs)},
        {"Number of documents", QString::number(s.documents)},
        {"Number of folders", QString::number(s.folders)},
        {"Number of files in revision", QString::number(s.filesWithRevisions)},
        {"Number of files in trash", QString::number(s.filesInTrash)},
        {"Number of files in dashboard", QString::number(s.filesInDashboard)},
    };
    for (const auto &[label, value] : logged)
        QCLOG(1, QStringLiteral("%1 : %2").arg(QLatin1String(label), value));

    QStringList pairs;
    for (const auto &[key, value] : query)
        pairs << key + QLatin1Char('=') + value;
    // Joined as plain text, for example "nf=12&af=3"; the escaping follows in one step for the
    // whole address. The percent sign is among the characters left alone, so "%20" does not turn
    // into "%2520", while the blank between date and time becomes "%20" and "é" becomes "%C3%A9".
    // Because the result is already encoded, it is handed to fromEncoded.
    const QString address = host + QStringLiteral("/php/updateMetricGS.php?") + pairs.join(QLatin1Char('&'));
    // Escaped as a whole: what is already an escape (the blank of a missing
    // hardware address) and the address's own delimiters stay as they are.
    return QUrl::fromEncoded(QUrl::toPercentEncoding(address, "!$&'()*+,;=:/?#[]@%~"));
}

void QGPhoneHomeAnalytics::sendPhoneHomeAnalytics()
{
    // The optional buffer doubles as the "request running" mark. The test asks whether a buffer
    // exists, not whether it holds data, so a request without any answer yet also blocks a second
    // one.
    if (m_phoneHomeResponse)
        return;
    const QUrl url = phoneHomeAnalyticsURL();
    if (url.isEmpty()) {
        QCLOG(1, QStringLiteral("No metrics host is set; the usage counters are not sent"));
        return;
    }
    QCLOG(1, QStringLiteral("Sending Phone Home Analytics..."));
    QCLOG(1, QStringLiteral("Phone Home Anaytics URL : %1").arg(url.toString(QUrl::FullyEncoded)));
    auto delegate = std::make_shared<QCURLConnectionDelegate>();
    // The callbacks hold a guarded pointer, which turns null when this object is destroyed, and
    // check it before touching any member.
    QPointer<QGPhoneHomeAnalytics> self(this);
    delegate->didReceiveData = [self](QCURLConnection *, const QByteArray &data) {
        if (self && self->m_phoneHomeResponse)
            self->m_phoneHomeResponse->append(data);
    };
    delegate->didFinishLoading = [self](QCURLConnection *connection) {
        // Comes before the early return so that the connection is released even when this object
        // is gone. It is deferred because the connection is still in the middle of calling this
        // function.
        connection->deleteLater();
        if (!self || !self->m_phoneHomeResponse)
            return;
        self->m_connection = nullptr;
        // Takes the collected bytes and empties the optional in one step, which allows another
        // request after a successful one. The dereference is valid because the check above found a
        // buffer.
        const QString reply = QString::fromUtf8(*std::exchange(self->m_phoneHomeResponse, std::nullopt));
        QCLOG(1, QStringLiteral("Phone Home Analytics sent..."));
        QCLOG(1, QStringLiteral("Response returned by server : %1").arg(reply));
    };
    delegate->didFailWithError = [self](QCURLConnection *connection, const QCError &error) {
        connection->deleteLater();
        if (self)
            self->m_connection = nullptr;
        // The buffer stays: nothing more is sent in this run.
        QCLOG(2, QStringLiteral("Error occurred while sending Phone Home Analytics : %1").arg(error.localizedDescription()));
    };
    // An empty buffer, not an absent one. It is set before the connection is created, so a
    // callback that arrives early already finds somewhere to append.
    m_phoneHomeResponse = QByteArray();
    m_connection = QCURLConnection::connectionWithRequest(QCURLRequest(url), delegate, this);
}

bool QGPhoneHomeAnalytics::sendLaunchMetric(unsigned numJobs)
{
    // The mark is checked together with the user's consent; without consent it stays unset, so a
    // later call can still send once the preference is turned on.
    if (m_launchMetricSent || !shouldSendPhoneHomeAnalytics())
        return false;
    // This goes to the report server's host, not to the metrics host the usage counters use.
    const QUrl url = QCUtils::launchMetricURL(UserDefaults::standard().stringForKey(QCScoutSubmitHost), numJobs);
    if (url.isEmpty()) {
        QCLOG(1, QStringLiteral("No report server is set; the launch metric is not sent"));
        // The mark is still unset here, so a call made after a host has been configured can
        // succeed.
        return false;
    }
    // Set when the request goes out, not when it is answered: a failed or timed-out metric is not
    // repeated by this object.
    m_launchMetricSent = true;
    QCLOG(1, QStringLiteral("Launch metric URL : %1").arg(url.toString(QUrl::FullyEncoded)));
    // A plain request: its failure says nothing about the document service,
    // so the network monitor does not hear of it.
    QNetworkRequest request(url);
    request.setTransferTimeout(kLaunchMetricTimeout);
    QNetworkReply *reply = QCURLConnection::networkAccessManager()->get(request);
    // Kept so that the destructor can delete a reply that is still running.
    m_launchMetricReply = reply;
    // The reply deletes itself once finished, and finished is also emitted after an error or a
    // timeout. Its content is not read.
    connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
    // True means that the request was started, not that it arrived.
    return true;
}
