/*
 * Reads, writes and converts document-list entries. A standalone document is first parsed into a
 * plain GDataEntryDocBase, because its class depends on a category found inside it;
 * specializedEntry then picks the class and moves the content over. Flags such as starred, hidden
 * and trashed are kept as categories rather than fields, with the deleted element as a second
 * source for trashed. The resource ID doubles as the text the links are cut around, so changing it
 * after reading has to go through setResourceID. Upload content sits in a shared block that is
 * created on first use.
 */
#include "dataapi/GDataEntryDocBase.h"

#include "dataapi/GDataDateTime.h"
#include "dataapi/GDataDocConstants.h"
#include "dataapi/GDataEntryFileDoc.h"
#include "dataapi/GDataEntryFolderDoc.h"
#include "dataapi/GDataEntryPDFDoc.h"
#include "dataapi/GDataEntryPresentationDoc.h"
#include "dataapi/GDataEntrySpreadsheetDoc.h"
#include "dataapi/GDataEntryStandardDoc.h"
#include "dataapi/GDataXMLNode.h"
#include "dataapi/GDataXMLReader.h"
#include "dataapi/GDataXMLSupport.h"

#include <QXmlStreamWriter>

// Serves entries still of the plain class; the kind classes override it through GDataEntryDocKind
// so that a copy keeps its kind.
GDataEntryPtr GDataEntryDocBase::copy() const
{
    return copyAs<GDataEntryDocBase>();
}

QString GDataEntryDocBase::kParentRel()
{
    return kGDataLinkRelParent;
}

namespace {

// Whether `term` is the kind term of class T (built once, not per entry).
template <class T> bool isKindOf(const QString &term)
{
    static const QString kind = T::kind();
    return term == kind;
}

// An entry of the class of a kind term, without its kind category (the
// caller assigns the whole entry).
GDataEntryDocPtr emptyEntryForKindTerm(const QString &term)
{
    if (isKindOf<GDataEntryStandardDoc>(term))
        return std::make_shared<GDataEntryStandardDoc>();
    if (isKindOf<GDataEntryFolderDoc>(term))
        return std::make_shared<GDataEntryFolderDoc>();
    if (isKindOf<GDataEntrySpreadsheetDoc>(term))
        return std::make_shared<GDataEntrySpreadsheetDoc>();
    if (isKindOf<GDataEntryPresentationDoc>(term))
        return std::make_shared<GDataEntryPresentationDoc>();
    if (isKindOf<GDataEntryPDFDoc>(term))
        return std::make_shared<GDataEntryPDFDoc>();
    // An unknown term and an empty one both end here, as a file entry.
    return std::make_shared<GDataEntryFileDoc>();
}

} // namespace

// Unlike emptyEntryForKindTerm, this goes through documentEntry(), so the new entry already
// carries its kind category.
GDataEntryDocPtr GDataEntryDocBase::documentEntryForKindTerm(const QString &kindTerm)
{
    if (kindTerm == GDataEntryStandardDoc::kind())
        return GDataEntryStandardDoc::documentEntry();
    if (kindTerm == GDataEntryFolderDoc::kind())
        return GDataEntryFolderDoc::documentEntry();
    if (kindTerm == GDataEntrySpreadsheetDoc::kind())
        return GDataEntrySpreadsheetDoc::documentEntry();
    if (kindTerm == GDataEntryPresentationDoc::kind())
        return GDataEntryPresentationDoc::documentEntry();
    if (kindTerm == GDataEntryPDFDoc::kind())
        return GDataEntryPDFDoc::documentEntry();
    return GDataEntryFileDoc::documentEntry();
}

GDataEntryDocPtr GDataEntryDocBase::specializedEntry()
{
    // The term has to be read before the move below, which takes the categories along with the
    // rest. The moved-over categories also supply the kind category that the empty entry lacks.
    GDataEntryDocPtr entry = emptyEntryForKindTerm(kindCategoryTerm());
    // Only the common part is assigned: the kind classes add no fields of their own.
    static_cast<GDataEntryDocBase &>(*entry) = std::move(*this);
    return entry;
}

GDataEntryDocPtr GDataEntryDocBase::entryWithXMLData(const QByteArray &data, QCError *error)
{
    GDataEntryDocBase entry;
    if (!entry.readXMLData(data, error))
        return nullptr;
    // Only now are the categories known, so the class can be chosen; the local entry is given up
    // to the result.
    return entry.specializedEntry();
}

void GDataEntryDocBase::addKindCategory(const QString &kind)
{
    addCategory(GDataCategory(kGDataCategoryScheme, GDataDocConstants::kindTerm(kind), kind));
}

bool GDataEntryDocBase::readChild(GDataXMLReader &reader)
{
    const QStringView ns = reader.namespaceUri();
    const QStringView name = reader.name();
    if (ns == kGDataNamespaceGData) {
        if (GDataXMLReader::isText(name, QLatin1String("resourceId"))) {
            // Read straight into the field: the links read so far are cut
            // around the owner the reading took, and are moved when it ends.
            m_resourceID = reader.readElementText();
        } else if (GDataXMLReader::isText(name, QLatin1String("lastViewed"))) {
            m_lastViewed = GDataDateTime::dateFromRFC3339(reader.readElementTextView());
        } else if (GDataXMLReader::isText(name, QLatin1String("lastModifiedBy"))) {
            m_lastModifiedBy = GDataPerson::readElement(reader);
        } else if (GDataXMLReader::isText(name, QLatin1String("quotaBytesUsed"))) {
            m_quotaBytesUsed = GDataXMLSupport::readInteger(reader);
        } else if (GDataXMLReader::isText(name, QLatin1String("deleted"))) {
            // The presence of the element is the whole message; its content is skipped.
            m_deleted = true;
            reader.skipCurrentElement();
        } else {
            return GDataEntryBase::readChild(reader);
        }
        return true;
    }
    if (ns == kGDataNamespaceDocuments && GDataXMLReader::isText(name, QLatin1String("writersCanInvite"))) {
        // Compared where it stands: no string is made for it.
        const bool canInvite = GDataXMLReader::isText(reader.attributes().value(QLatin1String("value")), QLatin1String("true"));
        // Comes after the comparison, since skipping moves the reader off the start tag that holds
        // the attribute. A missing or different value gives 0, while an entry without the element
        // stays at -1, "not said".
        reader.skipCurrentElement();
        m_writersCanInvite = canInvite ? 1 : 0;
        return true;
    }
    return GDataEntryBase::readChild(reader);
}

void GDataEntryDocBase::writeChildren(QXmlStreamWriter &writer) const
{
    GDataEntryBase::writeChildren(writer);
    if (!m_resourceID.isEmpty())
        writer.writeTextElement(kGDataNamespaceGData, QStringLiteral("resourceId"), m_resourceID);
    if (m_lastViewed.isValid())
        writer.writeTextElement(kGDataNamespaceGData, QStringLiteral("lastViewed"), GDataDateTime::RFC3339StringForDate(m_lastViewed));
    if (!m_lastModifiedBy.isEmpty())
        m_lastModifiedBy.write(writer, kGDataNamespaceGData, QStringLiteral("lastModifiedBy"));
    // Zero is a real figure and is written; only a negative value, the "not said" state, is left
    // out.
    if (m_quotaBytesUsed >= 0)
        writer.writeTextElement(kGDataNamespaceGData, QStringLiteral("quotaBytesUsed"), QString::number(m_quotaBytesUsed));
    // Written for both 0 and 1, so an explicit "false" survives a round trip and stays distinct
    // from an entry that says nothing.
    if (m_writersCanInvite >= 0) {
        writer.writeEmptyElement(kGDataNamespaceDocuments, QStringLiteral("writersCanInvite"));
        writer.writeAttribute(QStringLiteral("value"), m_writersCanInvite ? QStringLiteral("true") : QStringLiteral("false"));
    }
    // Tests the field, not isDeleted(): an entry that is trashed by label alone does not gain this
    // element.
    if (m_deleted)
        writer.writeEmptyElement(kGDataNamespaceGData, QStringLiteral("deleted"));
}

// Adds or removes one category in the label scheme; the is... getters look it up again by its
// term.
void GDataEntryDocBase::setLabel(const QString &term, const QString &label, bool on)
{
    const GDataCategory category(kGDataCategoryLabelScheme, term, label);
    if (on)
        addCategory(category);
    else
        removeCategory(category);
}

bool GDataEntryDocBase::isStarred() const { return hasCategoryWithTerm(kGDataCategoryLabelStarred); }
void GDataEntryDocBase::setIsStarred(bool starred) { setLabel(kGDataCategoryLabelStarred, QStringLiteral("starred"), starred); }
bool GDataEntryDocBase::isHidden() const { return hasCategoryWithTerm(kGDataCategoryLabelHidden); }
void GDataEntryDocBase::setIsHidden(bool hidden) { setLabel(kGDataCategoryLabelHidden, QStringLiteral("hidden"), hidden); }
bool GDataEntryDocBase::isViewed() const { return hasCategoryWithTerm(kGDataCategoryLabelViewed); }
bool GDataEntryDocBase::isDeleted() const { return m_deleted || hasCategoryWithTerm(kGDataCategoryLabelTrashed); }

void GDataEntryDocBase::setIsDeleted(bool deleted)
{
    // Both sources are set together. Clearing just one would leave isDeleted() true, as it accepts
    // either.
    m_deleted = deleted;
    setLabel(kGDataCategoryLabelTrashed, QStringLiteral("trashed"), deleted);
}

qint64 GDataEntryDocBase::uploadLength() const
{
    if (!m_upload)
        return 0;
    // Data wins over the handle as soon as it is not null, even when empty: an empty, non-null
    // array gives 0 although a handle is set.
    if (!m_upload->data.isNull())
        return m_upload->data.size();
    return m_upload->fileHandle ? m_upload->fileHandle->size() : 0;
}

// Used by the setters only; the getters test the pointer and so never create the block.
// Dereferencing the non-const QSharedDataPointer detaches it, so a change here does not reach
// copies of the entry. The file handle itself is a shared_ptr and stays common to such copies.
GDataEntryDocBase::Upload &GDataEntryDocBase::upload()
{
    if (!m_upload)
        m_upload = new Upload;
    return *m_upload;
}

void GDataEntryDocBase::setResourceID(const QString &resourceID)
{
    // Must run before the assignment: the first argument refers to m_resourceID, which would
    // otherwise already hold the new ID.
    rebaseLinks(m_resourceID, resourceID);
    m_resourceID = resourceID;
}

QString GDataEntryDocBase::linkOwnerFromIdentifier(QStringView identifier) const
{
    // ".../feeds/id/document%3A0ab" names "document:0ab".
    qsizetype slash = identifier.size();
    // Walks back to just after the last slash; without a slash the whole identifier is taken.
    while (slash > 0 && identifier[slash - 1] != QLatin1Char('/'))
        --slash;
    QStringView last = identifier.mid(slash);
    qsizetype colon = 0;
    // Looks for the first "%3A" or "%3a". The bound colon + 2 keeps the three-character look-ahead
    // inside the view. In "document%3A0ab", 14 characters long, it stops at 8.
    while (colon + 2 < last.size()
        && !(last[colon] == QLatin1Char('%') && last[colon + 1] == QLatin1Char('3') && (last[colon + 2] == QLatin1Char('A') || last[colon + 2] == QLatin1Char('a'))))
        ++colon;
    // No escaped colon was found, or the part is shorter than three characters: a null string says
    // that no owner can be told.
    if (colon + 2 >= last.size())
        return QString();
    QString owner;
    // Three characters become one, hence two fewer: 14 gives 12, the length of "document:0ab".
    // Other percent escapes are copied unchanged.
    owner.reserve(last.size() - 2);
    owner.append(last.left(colon)).append(QLatin1Char(':')).append(last.mid(colon + 3));
    return owner;
}

// Resumable edit and worksheets are looked up among the plain links, the sharing list and
// revisions among the gd:feedLink elements; a rel looked up in the wrong group would not be found.
GDataLink GDataEntryDocBase::resumableEditMediaLink() const { return linkWithRel(kGDataLinkRelResumableEdit); }
GDataLink GDataEntryDocBase::ACLFeedLink() const { return feedLinkWithRel(kGDataLinkRelACL); }
GDataLink GDataEntryDocBase::revisionFeedLink() const { return feedLinkWithRel(kGDataLinkRelRevisions); }
GDataLink GDataEntryDocBase::worksheetsLink() const { return linkWithRel(kGDataLinkRelWorksheets); }
