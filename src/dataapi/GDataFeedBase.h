#pragma once

#include "dataapi/GDataEntryBase.h"

#include <QByteArray>
#include <QList>

class GDataFeedBase;
using GDataFeedPtr = std::shared_ptr<GDataFeedBase>;

// An Atom feed: its links (next page, post, batch, upload), authors, paging
// counts and entries. Subclasses choose the class of their entries.
class GDataFeedBase : public GDataObject {
public:
    GDataFeedBase() = default;
    GDataFeedBase(const GDataFeedBase &) = delete;
    GDataFeedBase &operator=(const GDataFeedBase &) = delete;

    // Parses a whole feed document. A document that is cut off or malformed
    // gives false and the error, and leaves no entries behind.
    bool readXMLData(const QByteArray &data, QCError *error);
    void writeXML(QXmlStreamWriter &writer) const override;

    GDataLink nextLink() const;
    GDataLink postLink() const;
    GDataLink batchLink() const;
    GDataLink feedLink() const;
    // The resumable-create-media link.
    GDataLink uploadLink() const;

    // openSearch counts; -1 when the feed does not give them.
    qint64 totalResults() const { return m_totalResults; }
    qint64 startIndex() const { return m_startIndex; }
    qint64 itemsPerPage() const { return m_itemsPerPage; }

    // How many pages a listing may take before its next links are taken for a
    // server that never ends: what the announced total needs at the first
    // page's size, with a little room for items added meanwhile (at most
    // kAnnouncedPageCeiling), or kPageCeiling when the total or the page size
    // is unknown.
    static qint64 pageLimit(qint64 totalResults, qint64 entriesPerPage);
    static constexpr qint64 kPageCeiling = 5000;
    static constexpr qint64 kAnnouncedPageCeiling = 100000;

    QList<GDataEntryPtr> entries() const { return m_entries; }
    void setEntries(const QList<GDataEntryPtr> &entries) { m_entries = entries; }
    void addEntry(const GDataEntryPtr &entry) { m_entries.append(entry); }
    // Adds a copy of the entry.
    void addEntryWithEntry(const GDataEntryPtr &entry) { m_entries.append(entry->copy()); }
    template <class T> QList<std::shared_ptr<T>> entriesOfClass() const
    {
        QList<std::shared_ptr<T>> result;
        for (const auto &entry : m_entries) {
            if (auto typed = std::dynamic_pointer_cast<T>(entry))
                result.append(typed);
        }
        return result;
    }

    // The feed-wide batch operation of a request feed.
    QString batchOperation() const { return m_batchOperation; }
    void setBatchOperation(const QString &type) { m_batchOperation = type; }
    // The service stopped the batch early (the results end there).
    bool batchInterrupted() const { return m_batchInterrupted; }

protected:
    // A new, empty entry to read an <entry> into.
    virtual GDataEntryPtr makeEntry() const;
    // The entry to keep once read (a subclass may turn it into a more special class).
    virtual GDataEntryPtr finishEntry(GDataEntryPtr entry) const { return entry; }
    bool readChild(GDataXMLReader &reader) override;

private:
    qint64 m_totalResults = -1;
    qint64 m_startIndex = -1;
    qint64 m_itemsPerPage = -1;
    QList<GDataEntryPtr> m_entries;
    QString m_batchOperation;
    bool m_batchInterrupted = false;
};
