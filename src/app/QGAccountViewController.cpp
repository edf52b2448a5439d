/*
 * Turns the account figures of the shared data layer into display texts, and tells listeners which
 * of them changed. The getters keep nothing: each call reads the data layer again and falls back
 * to notAvailableString() when a figure is missing. Beside them m_texts holds a snapshot of all
 * the results, used only for comparison. Any account signal of the data layer leads to
 * accountInformationChanged(), which takes a new snapshot and emits a signal for each entry that
 * differs from the old one.
 */
#include "app/QGAccountViewController.h"

#include "auth/QGAuthenticationManager.h"
#include "datalayer/QGDataLayer.h"
#include "foundation/QCNumberExtensions.h"
#include "foundation/QCUtils.h"
#include "platform/AlertPresenter.h"

#include <QUrl>
#include <QtNumeric>

#include <limits>

namespace {

// A limit of 0 bytes is one the service did not give.
QString formattedLimit(qint64 bytes)
{
    // The cast to unsigned is reached only for positive counts; a negative one would turn into a
    // huge size.
    return bytes > 0 ? QCNumberExtensions::formattedSize(uint64_t(bytes)) : QGAccountViewController::notAvailableString();
}

// used * 100 / total, cut off, in whole numbers: a rate worked out in doubles
// can land just below a whole percent (29 of 100 bytes as 28.999...).
qint64 wholePercent(qint64 used, qint64 total)
{
    // Needs a total above 0 and a used count of at least 0, which usage() ensures. Splitting off
    // the whole multiples keeps the products small without changing the result: 250 of 100 gives
    // whole 2 and rest 50, so 200 + 50 = 250 percent.
    const qint64 whole = used / total;
    const qint64 rest = used % total;
    qint64 percent = 0;
    // The order matters: the rest is checked against the limit before it is multiplied by 100, as
    // signed overflow is undefined. 29 of 100 gives 0 + 2900 / 100 = 29.
    if (!qMulOverflow(whole, qint64(100), &percent) && rest <= std::numeric_limits<qint64>::max() / 100
        && !qAddOverflow(percent, rest * 100 / total, &percent))
        return percent;
    // A rest above about 9.2e16 ends up here, since 100 times it does not fit in a qint64. The
    // result may then be off by one next to a whole percent.
    return qint64(double(used) / double(total) * 100.0);
}

} // namespace

QGAccountViewController::QGAccountViewController(QObject *parent)
    : QObject(parent), m_dataLayer(&QGDataLayer::sharedDataLayer())
{
    // Set before currentTexts() below formats the first sizes.
    QCNumberExtensions::setFormatterKbSize(1024);
    QGDataLayer *layer = m_dataLayer.data();
    // The entry announces itself and every value read from it; a burst of
    // them announces each changed text once.
    for (auto signal : {&QGDataLayer::accountMetadataEntryChanged, &QGDataLayer::accountQuotaBytesTotalChanged,
                        &QGDataLayer::accountQuotaBytesUsedChanged, &QGDataLayer::accountQuotaBytesUsedInTrashChanged,
                        &QGDataLayer::accountQuotaBytesUsedTotalChanged, &QGDataLayer::accountMaxUploadSizesChanged,
                        &QGDataLayer::accountFeaturesChanged, &QGDataLayer::accountSupportsUploadingArbitraryFilesChanged,
                        &QGDataLayer::accountDocumentsMaxSizeChanged, &QGDataLayer::accountSpreadsheetsMaxSizeChanged,
                        &QGDataLayer::accountPresentationsMaxSizeChanged, &QGDataLayer::accountPDFsMaxSizeChanged,
                        &QGDataLayer::accountArbitraryFilesMaxSizeChanged})
        connect(layer, signal, this, &QGAccountViewController::accountInformationChanged);
    // A data layer that goes away takes the account information with it.
    connect(layer, &QObject::destroyed, this, &QGAccountViewController::accountInformationChanged, Qt::QueuedConnection);
    // The starting point for later comparisons, taken without emitting anything. Left empty, it
    // would make the first account signal announce texts that had not changed.
    m_texts = currentTexts();
}

QGAccountViewController::~QGAccountViewController() = default;

// Static, so that formattedLimit() can use it without a controller.
QString QGAccountViewController::notAvailableString()
{
    return tr("N/A");
}

// Null after the data layer has been destroyed, as m_dataLayer does not own it.
QGDataLayer *QGAccountViewController::dataLayer() const
{
    return m_dataLayer.data();
}

QGAuthenticationManager *QGAccountViewController::authenticationManager() const
{
    return QGAuthenticationManager::sharedAuthenticationManager();
}

bool QGAccountViewController::hasAccountEntry() const
{
    // The pointer is tested first, so a true result also tells the size limit getters that they
    // may dereference m_dataLayer without a check of their own.
    return m_dataLayer && m_dataLayer->accountMetadataEntry();
}

// Gives both figures or none, so callers never divide by zero or mix a known figure with an
// unknown one. Used may be larger than total; that is passed on as it is.
std::optional<QGAccountViewController::Usage> QGAccountViewController::usage() const
{
    if (!m_dataLayer)
        return std::nullopt;
    const std::optional<qint64> used = m_dataLayer->accountQuotaBytesUsedTotal();
    const std::optional<qint64> total = m_dataLayer->accountQuotaBytesTotal();
    // No rate of a total of nothing.
    if (!used || !total || *used < 0 || *total <= 0)
        return std::nullopt;
    return Usage{*used, *total};
}

QString QGAccountViewController::formattedDocumentsSizeLimit() const
{
    return hasAccountEntry() ? formattedLimit(m_dataLayer->accountDocumentsMaxSize()) : notAvailableString();
}

QString QGAccountViewController::formattedSpreadsheetsSizeLimit() const
{
    return hasAccountEntry() ? formattedLimit(m_dataLayer->accountSpreadsheetsMaxSize()) : notAvailableString();
}

QString QGAccountViewController::formattedPresentationsSizeLimit() const
{
    return hasAccountEntry() ? formattedLimit(m_dataLayer->accountPresentationsMaxSize()) : notAvailableString();
}

QString QGAccountViewController::formattedPDFFilesSizeLimit() const
{
    return hasAccountEntry() ? formattedLimit(m_dataLayer->accountPDFsMaxSize()) : notAvailableString();
}

QString QGAccountViewController::formattedArbitraryFilesSizeLimit() const
{
    // An account that does not take arbitrary files shows no limit, even if the data layer has a
    // size for them.
    if (!hasAccountEntry() || !m_dataLayer->accountSupportsUploadingArbitraryFiles())
        return notAvailableString();
    return formattedLimit(m_dataLayer->accountArbitraryFilesMaxSize());
}

QString QGAccountViewController::supportsUploadingArbitraryFilesString() const
{
    // Without an entry the answer is unknown, which is kept apart from "No".
    if (!hasAccountEntry())
        return notAvailableString();
    return m_dataLayer->accountSupportsUploadingArbitraryFiles() ? tr("Yes") : tr("No");
}

QString QGAccountViewController::formattedQuotaBytesUsed() const
{
    const std::optional<qint64> used = m_dataLayer ? m_dataLayer->accountQuotaBytesUsedTotal() : std::nullopt;
    // Zero bytes used is a real figure and gets formatted, whereas a total of 0 counts as not
    // available. This text does not depend on the total, so it can show a size while
    // usedStorageString() is not available.
    return used && *used >= 0 ? QCNumberExtensions::formattedSize(uint64_t(*used)) : notAvailableString();
}

QString QGAccountViewController::formattedQuotaBytesTotal() const
{
    const std::optional<qint64> total = m_dataLayer ? m_dataLayer->accountQuotaBytesTotal() : std::nullopt;
    return total && *total > 0 ? QCNumberExtensions::formattedSize(uint64_t(*total)) : notAvailableString();
}

// Returns 0.0 both for an empty account and for unknown figures; formattedUsedStorageRate() tells
// the two apart. The result is not capped: 150 of 100 bytes gives 1.5.
double QGAccountViewController::usedStorageRate() const
{
    const std::optional<Usage> figures = usage();
    return figures ? double(figures->used) / double(figures->total) : 0.0;
}

QString QGAccountViewController::formattedUsedStorageRate() const
{
    const std::optional<Usage> figures = usage();
    // The bare number, without a percent sign; usedStorageString() adds the sign from its own
    // pattern.
    return figures ? QString::number(wholePercent(figures->used, figures->total)) : notAvailableString();
}

QString QGAccountViewController::usedStorageString() const
{
    // Once usage() has figures, used is at least 0 and total above 0, so none of the three parts
    // of the sentence can be the not available text.
    if (!usage())
        return notAvailableString();
    // The arg() call with several strings replaces all markers in one pass, so a percent sign
    // inside an inserted text is not taken for a marker. The % after %2 has no digit behind it and
    // stays as it is.
    return tr("You are currently using %1 (%2%) of %3").arg(formattedQuotaBytesUsed(), formattedUsedStorageRate(), formattedQuotaBytesTotal());
}

void QGAccountViewController::displayGooglePremierInfo()
{
    AlertPresenter::openURL(QUrl(QCUtils::landingURLForPage(QStringLiteral("learnmoregooglepremier"), QStringLiteral("cordwyn-mac"))));
}

QGAccountViewController::Texts QGAccountViewController::currentTexts() const
{
    // Filled through the public getters, so the snapshot compares exactly what a reader of the
    // properties would get. A new text needs a line here and a comparison in
    // accountInformationChanged(), or its changes go unannounced.
    Texts texts;
    texts.documents = formattedDocumentsSizeLimit();
    texts.spreadsheets = formattedSpreadsheetsSizeLimit();
    texts.presentations = formattedPresentationsSizeLimit();
    texts.pdfs = formattedPDFFilesSizeLimit();
    texts.arbitraryFiles = formattedArbitraryFilesSizeLimit();
    texts.supportsArbitraryFiles = supportsUploadingArbitraryFilesString();
    texts.used = formattedQuotaBytesUsed();
    texts.total = formattedQuotaBytesTotal();
    texts.rate = usedStorageRate();
    texts.rateText = formattedUsedStorageRate();
    texts.sentence = usedStorageString();
    return texts;
}

void QGAccountViewController::accountInformationChanged()
{
    // The snapshot is replaced before the first signal goes out, so a slot that causes another
    // call here is compared with the new texts, not the old ones.
    const Texts old = m_texts;
    m_texts = currentTexts();
    if (m_texts.documents != old.documents)
        emit formattedDocumentsSizeLimitChanged();
    if (m_texts.spreadsheets != old.spreadsheets)
        emit formattedSpreadsheetsSizeLimitChanged();
    if (m_texts.presentations != old.presentations)
        emit formattedPresentationsSizeLimitChanged();
    if (m_texts.pdfs != old.pdfs)
        emit formattedPDFFilesSizeLimitChanged();
    if (m_texts.arbitraryFiles != old.arbitraryFiles)
        emit formattedArbitraryFilesSizeLimitChanged();
    if (m_texts.supportsArbitraryFiles != old.supportsArbitraryFiles)
        emit supportsUploadingArbitraryFilesStringChanged();
    if (m_texts.used != old.used)
        emit formattedQuotaBytesUsedChanged();
    if (m_texts.total != old.total)
        emit formattedQuotaBytesTotalChanged();
    // Compared as an exact double, apart from its text: going from 290 to 291 of 1000 bytes moves
    // the rate from 0.29 to 0.291, while the percent text stays "29" and is not announced.
    if (m_texts.rate != old.rate)
        emit usedStorageRateChanged();
    if (m_texts.rateText != old.rateText)
        emit formattedUsedStorageRateChanged();
    if (m_texts.sentence != old.sentence)
        emit usedStorageStringChanged();
}
