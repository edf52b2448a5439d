#pragma once

#include "dataapi/GDataEntryBase.h"

#include <QIODevice>

class GDataEntryDocBase;
using GDataEntryDocPtr = std::shared_ptr<GDataEntryDocBase>;

// A document-list entry: a document, spreadsheet, presentation, folder, PDF or
// file. Holds the fields the engine reads (resource ID, flags, dates, people,
// quota, parents) and, for uploads, the content to send with it.
class GDataEntryDocBase : public GDataEntryBase {
public:
    GDataEntryDocBase() = default;

    GDataEntryPtr copy() const override;

    // A new entry of the class for a kind term; an unknown term makes a file entry.
    static GDataEntryDocPtr documentEntryForKindTerm(const QString &kindTerm);
    // The entry as an object of the class its kind category names (a file
    // entry when the kind is unknown); this entry is left empty.
    GDataEntryDocPtr specializedEntry();
    // Reads a standalone entry document (as XMLData writes it) into an entry of
    // its kind's class; null with the error when the data is not such an entry.
    static GDataEntryDocPtr entryWithXMLData(const QByteArray &data, QCError *error);

    QString resourceID() const { return m_resourceID; }
    void setResourceID(const QString &resourceID);
    QDateTime lastViewed() const { return m_lastViewed; }
    void setLastViewed(const QDateTime &date) { m_lastViewed = date; }
    GDataPerson lastModifiedBy() const { return m_lastModifiedBy; }
    void setLastModifiedBy(const GDataPerson &person) { m_lastModifiedBy = person; }
    // -1 when the entry does not say.
    qint64 quotaBytesUsed() const { return m_quotaBytesUsed; }
    void setQuotaBytesUsed(qint64 bytes) { m_quotaBytesUsed = bytes; }
    bool writersCanInvite() const { return m_writersCanInvite > 0; }
    bool hasWritersCanInvite() const { return m_writersCanInvite >= 0; }
    void setWritersCanInvite(bool value) { m_writersCanInvite = value ? 1 : 0; }

    // Labels.
    bool isStarred() const;
    void setIsStarred(bool starred);
    bool isHidden() const;
    void setIsHidden(bool hidden);
    bool isViewed() const;
    // Trashed: gd:deleted or the trashed label.
    bool isDeleted() const;
    void setIsDeleted(bool deleted);

    // Links the engine follows.
    QList<GDataLink> parentLinks() const { return linksWithRel(kParentRel()); }
    GDataLink resumableEditMediaLink() const;
    GDataLink uploadEditLink() const { return resumableEditMediaLink(); }
    GDataLink ACLFeedLink() const;
    GDataLink revisionFeedLink() const;
    GDataLink worksheetsLink() const;

    // Content to upload with the entry: data in memory or a readable device.
    QByteArray uploadData() const { return m_upload ? m_upload->data : QByteArray(); }
    void setUploadData(const QByteArray &data) { upload().data = data; }
    std::shared_ptr<QIODevice> uploadFileHandle() const { return m_upload ? m_upload->fileHandle : nullptr; }
    void setUploadFileHandle(std::shared_ptr<QIODevice> handle) { upload().fileHandle = std::move(handle); }
    QString uploadMIMEType() const { return m_upload ? m_upload->MIMEType : QString(); }
    void setUploadMIMEType(const QString &type) { upload().MIMEType = type; }
    QString uploadSlug() const { return m_upload ? m_upload->slug : QString(); }
    void setUploadSlug(const QString &slug) { upload().slug = slug; }
    bool hasUploadContent() const { return m_upload && (!m_upload->data.isNull() || m_upload->fileHandle != nullptr); }
    // The number of bytes to upload (the data's, else the handle's size).
    qint64 uploadLength() const;

    GDataEntryDocBase(const GDataEntryDocBase &) = default;
    GDataEntryDocBase &operator=(const GDataEntryDocBase &) = default;
    GDataEntryDocBase(GDataEntryDocBase &&) = default;
    GDataEntryDocBase &operator=(GDataEntryDocBase &&) = default;

protected:

    // Gives a new entry of a kind class its kind category.
    void addKindCategory(const QString &kind);

    bool readChild(GDataXMLReader &reader) override;
    void writeChildren(QXmlStreamWriter &writer) const override;
    // The links name the resource ID: it is what they are kept cut around.
    QString linkOwner() const override { return m_resourceID; }
    QString linkOwnerFromIdentifier(QStringView identifier) const override;

private:
    static QString kParentRel();
    void setLabel(const QString &term, const QString &label, bool on);

    // The content of an upload: only entries being sent have one.
    struct Upload : QSharedData {
        QByteArray data;
        std::shared_ptr<QIODevice> fileHandle;
        QString MIMEType;
        QString slug;
    };
    Upload &upload();

    QString m_resourceID;
    QDateTime m_lastViewed;
    GDataPerson m_lastModifiedBy;
    qint64 m_quotaBytesUsed = -1;
    qint8 m_writersCanInvite = -1;
    bool m_deleted = false;
    QSharedDataPointer<Upload> m_upload;
};
