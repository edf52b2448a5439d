// The account's metadata entry: storage quota and use, the largest upload
// per kind, features and formats, fetched after each document-list refresh.

#include "datalayer/QGDataLayer.h"

#include "dataapi/GDataDefines.h"
#include "dataapi/GDataEntryDocListMetadata.h"
#include "dataapi/GDataServiceGoogleDocs.h"
#include "datalayer/QGEngineDefaults.h"
#include "datalayer/QGRequestService.h"
#include "foundation/QCLogger.h"
#include "platform/UserDefaults.h"

#include <QtNumeric>

namespace {

// The Data API reads a figure the entry does not give, or gives as no
// number or a negative one, as -1: unknown, never 0 bytes.
std::optional<qint64> quota(qint64 value)
{
    return value >= 0 ? std::optional<qint64>(value) : std::nullopt;
}

} // namespace

// Read from the defaults on each call, so a changed setting counts from the next refresh on; a
// fetch already under way is not stopped by it.
bool QGDataLayer::shouldFetchAccountInfo()
{
    return UserDefaults::standard().boolForKey(QGShouldFetchAccountInfo);
}

// Starts one fetch and returns at once. The answer comes back through
// accountMetadataFetchTicketFinished(), and until then the getters below keep answering from the
// previous entry.
void QGDataLayer::refreshAccountInfo()
{
    // A trigger that comes while a fetch is running is dropped, not queued.
    if (!shouldFetchAccountInfo() || refreshingAccountInfo())
        return;
    const QUrl url = GDataServiceGoogleDocs::metadataEntryURLForUserID(kGDataServiceDefaultUser);
    // The callback has to name its own ticket, but that ticket exists only once the call below has
    // returned. Both sides therefore share this slot, which is filled afterwards and read when the
    // answer arrives.
    auto sent = std::make_shared<QGRequestTicketPtr>();
    // The answer may outlive the data layer; the pointer then reads as null and the callback does
    // nothing.
    QPointer<QGDataLayer> self(this);
    QGRequestTicketPtr ticket = requestService()->fetchAccountMetadataWithURL(
        url, [self, sent](const std::shared_ptr<GDataEntryDocListMetadata> &entry, const QCError &error) {
            if (self)
                self->accountMetadataFetchTicketFinished(*sent, entry, error);
        });
    *sent = ticket;
    if (!ticket) {
        // Nothing was sent; the previous values stay in force.
        const QCError error(NSURLErrorDomain, QCURLErrorBadURL,
                            {{NSLocalizedDescriptionKey, QStringLiteral("The account metadata could not be requested")}});
        setAccountMetadataFetchError(error);
        QCLOG(2, QStringLiteral("Error occurred while fetching the account metadata feed. Error: %1").arg(error.localizedDescription()));
        return;
    }
    setAccountMetadataFetchTicket(ticket);
    // An empty error clears what an earlier fetch left, so the stored error belongs to the latest
    // attempt.
    setAccountMetadataFetchError(QCError());
    QCLOG(1, QStringLiteral("Fetching account metadata feed ..."));
}

void QGDataLayer::accountMetadataFetchTicketFinished(const QGRequestTicketPtr &ticket, const std::shared_ptr<GDataEntryDocListMetadata> &entry,
                                                     const QCError &error)
{
    // Only the answer to the current request counts. The null test is needed as well: with no
    // fetch running the member is null too, and a null ticket would compare equal to it.
    if (!ticket || ticket != m_accountMetadataFetchTicket)
        return;
    QCError failure = error;
    // An answer with neither error nor entry is turned into a failure. Otherwise the null entry
    // would replace the good one and every figure would become unknown.
    if (!failure && !entry)
        failure = QCError(NSURLErrorDomain, QCURLErrorBadServerResponse,
                          {{NSLocalizedDescriptionKey, QStringLiteral("The account metadata answer is empty")}});
    if (failure) {
        // The previous entry stays in force; the next trigger fetches again.
        QCLOG(2, QStringLiteral("Error occurred while fetching the account metadata feed. Error: %1").arg(failure.localizedDescription()));
    } else {
        setAccountMetadataEntry(entry);
        QCLOG(1, QStringLiteral("Account metadata feed downloaded with success."));
    }
    // The new entry is in place before the ticket is cleared. Clearing it also makes a repeated
    // delivery of the same answer fail the check at the top.
    setAccountMetadataFetchTicket(nullptr);
    setAccountMetadataFetchError(failure);
}

void QGDataLayer::setAccountMetadataEntry(const std::shared_ptr<GDataEntryDocListMetadata> &entry)
{
    setObserved(m_accountMetadataEntry, entry, QStringLiteral("accountMetadataEntry"));
}

void QGDataLayer::setAccountMetadataFetchTicket(const std::shared_ptr<QGRequestTicket> &ticket)
{
    setObserved(m_accountMetadataFetchTicket, ticket, QStringLiteral("accountMetadataFetchTicket"));
}

void QGDataLayer::setAccountMetadataFetchError(const QCError &error)
{
    setObserved(m_accountMetadataFetchError, error, QStringLiteral("accountMetadataFetchError"));
}

// No value means either that no entry has been fetched yet or that the entry does not give the
// figure; 0 is a real figure.
std::optional<qint64> QGDataLayer::accountQuotaBytesTotal() const
{
    return m_accountMetadataEntry ? quota(m_accountMetadataEntry->quotaBytesTotal()) : std::nullopt;
}

std::optional<qint64> QGDataLayer::accountQuotaBytesUsed() const
{
    return m_accountMetadataEntry ? quota(m_accountMetadataEntry->quotaBytesUsed()) : std::nullopt;
}

std::optional<qint64> QGDataLayer::accountQuotaBytesUsedInTrash() const
{
    return m_accountMetadataEntry ? quota(m_accountMetadataEntry->quotaBytesUsedInTrash()) : std::nullopt;
}

std::optional<qint64> QGDataLayer::accountQuotaBytesUsedTotal() const
{
    const std::optional<qint64> used = accountQuotaBytesUsed();
    const std::optional<qint64> inTrash = accountQuotaBytesUsedInTrash();
    // One known half is not passed off as the total: 700 used and 300 in trash give 1000, but 700
    // used with an unknown trash figure gives no value.
    if (!used || !inTrash)
        return std::nullopt;
    // Figures too large to add up are no figure either.
    qint64 sum = 0;
    if (qAddOverflow(*used, *inTrash, &sum))
        return std::nullopt;
    return sum;
}

QMap<QString, qint64> QGDataLayer::accountMaxUploadSizes() const
{
    // The map is a local copy, so erasing from it leaves the entry as it was. From document 500
    // and pdf -1 only document remains; a size of 0 would stay.
    QMap<QString, qint64> sizes = m_accountMetadataEntry ? m_accountMetadataEntry->maxUploadSizes() : QMap<QString, qint64>();
    // A size the entry gives as no number (-1) is one it does not give.
    for (auto it = sizes.begin(); it != sizes.end();)
        it = it.value() < 0 ? sizes.erase(it) : std::next(it);
    return sizes;
}

QStringList QGDataLayer::accountFeatures() const
{
    return m_accountMetadataEntry ? m_accountMetadataEntry->features() : QStringList();
}

QList<QPair<QString, QString>> QGDataLayer::accountExportFormats() const
{
    return m_accountMetadataEntry ? m_accountMetadataEntry->exportFormats() : QList<QPair<QString, QString>>();
}

QList<QPair<QString, QString>> QGDataLayer::accountImportFormats() const
{
    return m_accountMetadataEntry ? m_accountMetadataEntry->importFormats() : QList<QPair<QString, QString>>();
}

// Also false while there is no entry, so false does not prove that the account lacks the feature.
bool QGDataLayer::accountSupportsUploadingArbitraryFiles() const
{
    return m_accountMetadataEntry && m_accountMetadataEntry->featureForName(QStringLiteral("upload_any"));
}

// Unlike the quota getters, this gives 0 for an unknown size: no entry, a kind not listed, or a
// size dropped as negative. A caller that must tell these from a listed 0 has to look in
// accountMaxUploadSizes().
qint64 QGDataLayer::accountMaxSizeForKind(const QString &kind) const
{
    return accountMaxUploadSizes().value(kind, 0);
}

// The kind is a key of the size map and must match it exactly, case included; a misspelt one would
// quietly give 0.
qint64 QGDataLayer::accountDocumentsMaxSize() const
{
    return accountMaxSizeForKind(QStringLiteral("document"));
}

qint64 QGDataLayer::accountSpreadsheetsMaxSize() const
{
    return accountMaxSizeForKind(QStringLiteral("spreadsheet"));
}

qint64 QGDataLayer::accountPresentationsMaxSize() const
{
    return accountMaxSizeForKind(QStringLiteral("presentation"));
}

qint64 QGDataLayer::accountPDFsMaxSize() const
{
    return accountMaxSizeForKind(QStringLiteral("pdf"));
}

// Looked up independently of accountSupportsUploadingArbitraryFiles(), so a size here does not
// mean that such uploads are allowed.
qint64 QGDataLayer::accountArbitraryFilesMaxSize() const
{
    return accountMaxSizeForKind(QStringLiteral("file"));
}
