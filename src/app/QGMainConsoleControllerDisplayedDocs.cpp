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

// --- displayed documents ---

QList<QGDocProxyPtr> QGMainConsoleController::displayedDocs() const
{
    return m_displayedDocs;
}

void QGMainConsoleController::setNeedsDisplayedDocsUpdate()
{
    // Bursts of changes (the pages of a list refresh, a selection and its
    // cleared search) make one new list a tenth of a second later: a whole
    // pass over a large account per page would be too many.
    // What the user changed (a row, a search) is not kept waiting behind the
    // documents' changes.
    if (std::exchange(m_displayedDocsUpdatePutOff, false))
        DelayedPerform::cancel(this, kUpdateDisplayedDocs);
    DelayedPerform::performOnce(this, kUpdateDisplayedDocs, kDisplayedDocsUpdateDelay, [this] { updateDisplayedDocs(); });
}

void QGMainConsoleController::setNeedsDisplayedDocsUpdateForDocuments()
{
    const double delay = kDisplayedDocsUpdateSpacing * m_lastDisplayedDocsUpdateSeconds;
    if (delay <= kDisplayedDocsUpdateDelay) {
        setNeedsDisplayedDocsUpdate();
        return;
    }
    if (DelayedPerform::performOnce(this, kUpdateDisplayedDocs, delay, [this] { updateDisplayedDocs(); }))
        m_displayedDocsUpdatePutOff = true;
}

void QGMainConsoleController::updateDisplayedDocs()
{
    DelayedPerform::cancel(this, kUpdateDisplayedDocs);
    m_displayedDocsUpdatePutOff = false;
    QElapsedTimer took;
    took.start();
    const QList<QGDocProxyPtr> documents = computeDisplayedDocs();
    const QList<QGDocProxyPtr> selected = selectedDocuments();
    m_displayedDocs = documents;
    m_displayedDocsModel->setDocuments(documents);
    setSelectedDocuments(selected);
    m_lastDisplayedDocsUpdateSeconds = double(took.nsecsElapsed()) / 1e9;
    emit displayedDocsChanged();
    emit emptyTrashEnabledChanged();
}

QList<QGDocProxyPtr> QGMainConsoleController::computeDisplayedDocs() const
{
    const QList<QGDocProxyPtr> all = QGDataLayer::sharedDataLayer().docProxiesArray();
    const bool hasResults = m_contentSearchResults.has_value();
    if (!m_docsFilter && !hasResults && m_sourceFilterString.isEmpty() && m_searchFilterString.isEmpty())
        return all;

    // The row's predicate is parsed once per text; a text that does not parse
    // matches nothing (and was logged once).
    const std::shared_ptr<const QGProxyPredicate> predicate = QGProxyPredicate::predicateWithFormat(m_sourceFilterString);
    const bool hasSearch = !m_searchFilterString.isEmpty();
    const bool hasTest = predicate || hasSearch;
    QSet<const QGDataEntryDocBaseProxy *> results;
    if (hasResults) {
        for (const QGDocProxyPtr &proxy : *m_contentSearchResults)
            results.insert(proxy.data());
    }
    // The search text is compared as text with the title, ignoring case and
    // accents; it never becomes part of the predicate. The titles' folded
    // forms are kept from one search to the next; those of documents that
    // are gone are dropped once there are many.
    const QString term = hasSearch ? QGDocumentCategory::searchForm(m_searchFilterString) : QString();
    if (hasSearch && m_searchTitles.size() > 2 * all.size() + 1024)
        m_searchTitles.clear();
    const auto titleMatches = [&](const QGDocProxyPtr &proxy) {
        const QString title = proxy->name();
        auto it = m_searchTitles.find(proxy.data());
        if (it == m_searchTitles.end())
            it = m_searchTitles.insert(proxy.data(), {title, QGDocumentCategory::searchForm(title)});
        else if (it->title != title)
            *it = {title, QGDocumentCategory::searchForm(title)};
        return it->folded.contains(term);
    };
    const auto matches = [&](const QGDocProxyPtr &proxy) {
        if (predicate && !predicate->evaluateWithObject(*proxy))
            return false;
        return !hasSearch || titleMatches(proxy);
    };

    QList<QGDocProxyPtr> out;
    for (const QGDocProxyPtr &proxy : all) {
        if (!proxy)
            continue;
        if (m_docsFilter) {
            const GDataEntryDocBasePtr entry = proxy->representedObject();
            if (!entry || !m_docsFilter->allowDoc(*entry))
                continue;
            if (results.contains(proxy.data()) || !hasTest || matches(proxy))
                out.append(proxy);
        } else if (results.contains(proxy.data()) || (hasTest && matches(proxy))) {
            out.append(proxy);
        }
    }
    return out;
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
