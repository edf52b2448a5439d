// The documents the console's table shows: the selected row's filter and
// predicate, the search text and the server's search results.
#include "app/QGMainConsoleController.h"

#include "app/QGDisplayedDocsModel.h"
#include "app/QGDocListController.h"
#include "app/QGProxyPredicate.h"
#include "datalayer/QGDataLayer.h"
#include "datalayer/QGDocumentCategory.h"
#include "foundation/QCNetworkConnectionMonitor.h"
#include "interfacekit/QCDragDelegateTableView.h"
#include "platform/DelayedPerform.h"
#include "reporting/QGPhoneHomeAnalytics.h"

#include <QElapsedTimer>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QSet>
#include <QTimer>

#include <algorithm>
#include <vector>

namespace {

const QString kUpdateDisplayedDocs = QStringLiteral("updateDisplayedDocs");
// A new list a tenth of a second after a change, or, for the documents' own
// changes, after five times as long as the last one took to make: at most a
// sixth of the loop's time goes to them while a large list comes in.
constexpr double kDisplayedDocsUpdateDelay = 0.1;
constexpr double kDisplayedDocsUpdateSpacing = 5.0;
const QString kUpdateContentSearch = QStringLiteral("updateContentSearch");

} // namespace

void QGMainConsoleController::setDocsFilter(const QGDocsFilterPtr &filter)
{
    if (filter == m_docsFilter)
        return;
    m_docsFilter = filter;
    emit docsFilterChanged();
    setNeedsDisplayedDocsUpdate();
}

void QGMainConsoleController::setSourceFilterString(const QString &predicate)
{
    if (predicate == m_sourceFilterString)
        return;
    m_sourceFilterString = predicate;
    emit sourceFilterStringChanged();
    setNeedsDisplayedDocsUpdate();
}

void QGMainConsoleController::setSearchFilterString(const QString &text)
{
    if (text == m_searchFilterString)
        return;
    m_searchFilterString = text;
    if (m_searchField && m_searchField->text() != text)
        m_searchField->setText(text);
    emit searchFilterStringChanged();
    if (text.isEmpty()) {
        // Cleared: the running search and its results go at once.
        QGDataLayer::sharedDataLayer().cancelSearch();
        if (m_contentSearchResults)
            setContentSearchResults(std::nullopt);
    }
    setNeedsUpdateContentSearch();
    QGPhoneHomeAnalytics &analytics = QGPhoneHomeAnalytics::sharedPhoneHomeAnalytics();
    if (analytics.shouldCollectPhoneHomeAnalytics())
        analytics.incrementNumberOfSearches();
    setNeedsDisplayedDocsUpdate();
}

void QGMainConsoleController::setContentSearchResults(const std::optional<QList<QGDocProxyPtr>> &results)
{
    m_contentSearchResults = results;
    emit contentSearchResultsChanged();
    setNeedsDisplayedDocsUpdate();
}

void QGMainConsoleController::searchFieldTextEdited(const QString &text)
{
    setSearchFilterString(text);
}

void QGMainConsoleController::searchAction()
{
    if (m_searchField)
        setSearchFilterString(m_searchField->text());
    setNeedsUpdateContentSearch();
}

// A new list being made a slice of the loop's time at a time.
struct QGMainConsoleController::DisplayedDocsPass {
    QList<QGDocProxyPtr> all;
    qsizetype next = 0;
    QList<QGDocProxyPtr> out;
    // Every document is shown (no row filter, predicate, search or results).
    bool everything = false;
    QGDocsFilterPtr filter;
    std::shared_ptr<const QGProxyPredicate> predicate;
    bool hasSearch = false;
    QString term;
    bool hasResults = false;
    QSet<const QGDataEntryDocBaseProxy *> results;
    // The documents whose sort keys changed when they were taken.
    QSet<const QGDataEntryDocBaseProxy *> keysChanged;
    // The work so far, and whether the documents changed meanwhile.
    qint64 nanoseconds = 0;
    bool again = false;
};

// --- displayed documents ---

QList<QGDocProxyPtr> QGMainConsoleController::displayedDocs() const
{
    return m_displayedDocs;
}

void QGMainConsoleController::setNeedsDisplayedDocsUpdate()
{
    // Bursts of changes (the pages of a list refresh, a selection and its
    // cleared search) make one new list a tenth of a second later: a whole
    // pass over a large account per page would be too many. What the user
    // changed (a row, a search) is not kept waiting behind the documents'
    // changes, nor left to a list being made for them.
    stopDisplayedDocsUpdateInSlices();
    if (std::exchange(m_displayedDocsUpdatePutOff, false))
        DelayedPerform::cancel(this, kUpdateDisplayedDocs);
    DelayedPerform::performOnce(this, kUpdateDisplayedDocs, kDisplayedDocsUpdateDelay, [this] { updateDisplayedDocs(); });
}

void QGMainConsoleController::setNeedsDisplayedDocsUpdateForDocuments()
{
    // A list being made goes on; another follows it.
    if (m_displayedDocsPass) {
        m_displayedDocsPass->again = true;
        return;
    }
    const double delay = kDisplayedDocsUpdateSpacing * m_lastDisplayedDocsUpdateSeconds;
    if (delay <= kDisplayedDocsUpdateDelay) {
        setNeedsDisplayedDocsUpdate();
        return;
    }
    if (DelayedPerform::performOnce(this, kUpdateDisplayedDocs, delay, [this] { startDisplayedDocsUpdate(); }))
        m_displayedDocsUpdatePutOff = true;
}

void QGMainConsoleController::updateDisplayedDocs()
{
    DelayedPerform::cancel(this, kUpdateDisplayedDocs);
    stopDisplayedDocsUpdateInSlices();
    m_displayedDocsUpdatePutOff = false;
    QElapsedTimer took;
    took.start();
    const QList<QGDocProxyPtr> documents = computeDisplayedDocs();
    showDisplayedDocs(documents, nullptr);
    m_lastDisplayedDocsUpdateSeconds = double(took.nsecsElapsed()) / 1e9;
}

// --- a new list a slice at a time ---

std::shared_ptr<QGMainConsoleController::DisplayedDocsPass> QGMainConsoleController::beginDisplayedDocsPass() const
{
    auto pass = std::make_shared<DisplayedDocsPass>();
    pass->all = QGDataLayer::sharedDataLayer().docProxiesArray();
    pass->hasResults = m_contentSearchResults.has_value();
    pass->everything = !m_docsFilter && !pass->hasResults && m_sourceFilterString.isEmpty() && m_searchFilterString.isEmpty();
    if (pass->everything)
        return pass;
    pass->filter = m_docsFilter;
    // The row's predicate is parsed once per text; a text that does not parse
    // matches nothing (and was logged once).
    pass->predicate = QGProxyPredicate::predicateWithFormat(m_sourceFilterString);
    pass->hasSearch = !m_searchFilterString.isEmpty();
    if (pass->hasResults) {
        for (const QGDocProxyPtr &proxy : *m_contentSearchResults)
            pass->results.insert(proxy.data());
    }
    // The search text is compared as text with the title, ignoring case and
    // accents; it never becomes part of the predicate. The titles' folded
    // forms are kept from one search to the next; those of documents that
    // are gone are dropped once there are many.
    pass->term = pass->hasSearch ? QGDocumentCategory::searchForm(m_searchFilterString) : QString();
    if (pass->hasSearch && m_searchTitles.size() > 2 * pass->all.size() + 1024)
        m_searchTitles.clear();
    pass->out.reserve(pass->all.size());
    return pass;
}

bool QGMainConsoleController::continueDisplayedDocsPass(DisplayedDocsPass &pass, qint64 nanoseconds) const
{
    const bool hasTest = pass.predicate || pass.hasSearch;
    const auto titleMatches = [&](const QGDocProxyPtr &proxy) {
        const QString title = proxy->name();
        auto it = m_searchTitles.find(proxy.data());
        if (it == m_searchTitles.end())
            it = m_searchTitles.insert(proxy.data(), {title, QGDocumentCategory::searchForm(title)});
        else if (it->title != title)
            *it = {title, QGDocumentCategory::searchForm(title)};
        return it->folded.contains(pass.term);
    };
    const auto matches = [&](const QGDocProxyPtr &proxy) {
        if (pass.predicate && !pass.predicate->evaluateWithObject(*proxy))
            return false;
        return !pass.hasSearch || titleMatches(proxy);
    };
    const auto shown = [&](const QGDocProxyPtr &proxy) {
        if (pass.everything)
            return true;
        if (!proxy)
            return false;
        if (pass.filter) {
            const GDataEntryDocBasePtr entry = proxy->representedObject();
            if (!entry || !pass.filter->allowDoc(*entry))
                return false;
            return pass.results.contains(proxy.data()) || !hasTest || matches(proxy);
        }
        return pass.results.contains(proxy.data()) || (hasTest && matches(proxy));
    };
    // Made whole, a list that shows everything is the documents themselves.
    if (nanoseconds < 0 && pass.everything) {
        pass.out = pass.all;
        pass.next = pass.all.size();
        return true;
    }
    QElapsedTimer slice;
    slice.start();
    for (; pass.next < pass.all.size(); ++pass.next) {
        if (nanoseconds >= 0 && (pass.next & 255) == 0 && slice.nsecsElapsed() >= nanoseconds)
            break;
        const QGDocProxyPtr &proxy = pass.all.at(pass.next);
        if (!shown(proxy))
            continue;
        pass.out.append(proxy);
        if (nanoseconds >= 0 && proxy && m_displayedDocsModel->takeSortKeys(proxy))
            pass.keysChanged.insert(proxy.data());
    }
    pass.nanoseconds += slice.nsecsElapsed();
    return pass.next >= pass.all.size();
}

QList<QGDocProxyPtr> QGMainConsoleController::computeDisplayedDocs() const
{
    const std::shared_ptr<DisplayedDocsPass> pass = beginDisplayedDocsPass();
    continueDisplayedDocsPass(*pass, -1);
    return pass->out;
}

void QGMainConsoleController::startDisplayedDocsUpdate()
{
    if (QGDataLayer::sharedDataLayer().docProxiesDictionary().size() < m_slicedDisplayedDocsUpdateFrom) {
        updateDisplayedDocs();
        return;
    }
    DelayedPerform::cancel(this, kUpdateDisplayedDocs);
    m_displayedDocsUpdatePutOff = false;
    stopDisplayedDocsUpdateInSlices();
    m_displayedDocsPass = beginDisplayedDocsPass();
    if (!m_displayedDocsPassTimer) {
        // A timer, not a posted call: timers run only every other time the
        // loop takes posted calls, so a chain of posted slices would hold
        // every timer up.
        m_displayedDocsPassTimer = new QTimer(this);
        m_displayedDocsPassTimer->setSingleShot(true);
        connect(m_displayedDocsPassTimer, &QTimer::timeout, this, [this] { continueDisplayedDocsUpdate(); });
    }
    continueDisplayedDocsUpdate();
}

void QGMainConsoleController::continueDisplayedDocsUpdate()
{
    constexpr qint64 kSliceNanoseconds = 20'000'000;
    const std::shared_ptr<DisplayedDocsPass> pass = m_displayedDocsPass;
    if (!pass)
        return;
    if (!continueDisplayedDocsPass(*pass, kSliceNanoseconds)) {
        m_displayedDocsPassTimer->start(0);
        return;
    }
    m_displayedDocsPass.reset();
    QElapsedTimer took;
    took.start();
    showDisplayedDocs(pass->out, &pass->keysChanged);
    m_lastDisplayedDocsUpdateSeconds = double(pass->nanoseconds + took.nsecsElapsed()) / 1e9;
    if (pass->again)
        setNeedsDisplayedDocsUpdateForDocuments();
}

void QGMainConsoleController::stopDisplayedDocsUpdateInSlices()
{
    m_displayedDocsPass.reset();
    if (m_displayedDocsPassTimer)
        m_displayedDocsPassTimer->stop();
}

void QGMainConsoleController::showDisplayedDocs(const QList<QGDocProxyPtr> &documents, const QSet<const QGDataEntryDocBaseProxy *> *keysTaken)
{
    const QList<QGDocProxyPtr> selected = selectedDocuments();
    m_displayedDocs = documents;
    if (keysTaken)
        m_displayedDocsModel->setDocumentsWithKeysTaken(documents, *keysTaken);
    else
        m_displayedDocsModel->setDocuments(documents);
    setSelectedDocuments(selected);
    emit displayedDocsChanged();
    emit emptyTrashEnabledChanged();
}

QList<QGDocProxyPtr> QGMainConsoleController::selectedDocuments() const
{
    QList<QGDocProxyPtr> out;
    if (!m_docListTableView || !m_docListTableView->selectionModel())
        return out;
    if (m_docListController)
        return m_docListController->tableSelection();
    QModelIndexList rows = m_docListTableView->selectionModel()->selectedRows();
    std::sort(rows.begin(), rows.end(), [](const QModelIndex &a, const QModelIndex &b) { return a.row() < b.row(); });
    for (const QModelIndex &index : std::as_const(rows)) {
        if (QGDocProxyPtr proxy = m_displayedDocsModel->documentAtRow(index.row()))
            out.append(proxy);
    }
    return out;
}

void QGMainConsoleController::setSelectedDocuments(const QList<QGDocProxyPtr> &documents)
{
    if (!m_docListTableView || !m_docListTableView->selectionModel())
        return;
    // Neighbouring rows make one range: a whole selection is one range, not
    // one per row.
    std::vector<int> rows;
    rows.reserve(size_t(documents.size()));
    for (const QGDocProxyPtr &document : documents) {
        const int row = document ? m_displayedDocsModel->rowOfDocument(document.data()) : -1;
        if (row >= 0)
            rows.push_back(row);
    }
    std::sort(rows.begin(), rows.end());
    QItemSelection selection;
    for (size_t i = 0; i < rows.size();) {
        size_t last = i;
        while (last + 1 < rows.size() && rows[last + 1] <= rows[last] + 1)
            ++last;
        selection.append(QItemSelectionRange(m_displayedDocsModel->index(rows[i], 0),
                                             m_displayedDocsModel->index(rows[last], QGDisplayedDocsModel::ColumnCount - 1)));
        i = last + 1;
    }
    QItemSelectionModel *selectionModel = m_docListTableView->selectionModel();
    // The same selection again changes nothing (and says nothing).
    if (selection == selectionModel->selection())
        return;
    selectionModel->select(selection, QItemSelectionModel::ClearAndSelect);
}

// --- search ---

void QGMainConsoleController::setNeedsUpdateContentSearch()
{
    DelayedPerform::cancel(this, kUpdateContentSearch);
    const double delay = QGDataLayer::sharedDataLayer().searchingDocumentsFeed() ? 1.0 : 0.2;
    DelayedPerform::perform(this, kUpdateContentSearch, delay, [this] { updateContentSearch(); });
}

void QGMainConsoleController::updateContentSearch()
{
    DelayedPerform::cancel(this, kUpdateContentSearch);
    QGDataLayer &dataLayer = QGDataLayer::sharedDataLayer();
    if (dataLayer.searchingDocumentsFeed() || m_searchFilterString.isEmpty())
        dataLayer.cancelSearch();
    // The earlier text's results go; with none (the text was cleared and its
    // results with it) the displayed list stays as it is, not made again.
    if (m_contentSearchResults)
        setContentSearchResults(std::nullopt);
    if (m_searchFilterString.isEmpty() || !QCNetworkConnectionMonitor::networkConnectionStatusOK())
        return;
    const QPointer<QGMainConsoleController> self(this);
    dataLayer.searchWithTerm(m_searchFilterString, [self](const QList<QGDocProxyPtr> &results, const QCError &error) {
        if (self)
            self->searchRequestProgressedWithProxies(results, error);
    });
}

void QGMainConsoleController::searchRequestProgressedWithProxies(const QList<QGDocProxyPtr> &proxies, const QCError &error)
{
    Q_UNUSED(error);
    if (m_searchFilterString.isEmpty()) {
        setContentSearchResults(std::nullopt);
        return;
    }
    // Each report carries every result gathered so far.
    setContentSearchResults(proxies);
}
