/*
 * Collects the fixed strings of the feed's XML: namespaces, category schemes and terms, and link
 * relations. Entry code compares them with what it reads and also writes them out, so a changed
 * value alters both what is recognised and what is sent. A small class adds the prefix table and
 * composes kind terms from the documents namespace.
 */
#pragma once

#include <QString>
#include <QStringList>
#include <QList>
#include <QPair>

// XML namespaces, kind and label terms and link relations of the documents feed.
inline const QString kGDataNamespaceAtom = QStringLiteral("http://www.w3.org/2005/Atom");
// Entries read and write their `edited` date in this namespace, not in the Atom one.
inline const QString kGDataNamespaceAtomPub = QStringLiteral("http://www.w3.org/2007/app");
// `feedLink` elements are recognised by this namespace.
inline const QString kGDataNamespaceGData = QStringLiteral("http://schemas.google.com/g/2005");
inline const QString kGDataNamespaceDocuments = QStringLiteral("http://schemas.google.com/docs/2007");
// Namespace of the id, operation, status and interrupted elements of an entry.
inline const QString kGDataNamespaceBatch = QStringLiteral("http://schemas.google.com/gdata/batch");
// Covers the role and scope elements, and is the stem of the sharing entries' kind term.
inline const QString kGDataNamespaceACL = QStringLiteral("http://schemas.google.com/acl/2007");
// The final slash belongs to the name: namespaces are compared as plain text.
inline const QString kGDataNamespaceOpenSearch = QStringLiteral("http://a9.com/-/spec/opensearch/1.1/");
inline const QString kGDataNamespaceContact = QStringLiteral("http://schemas.google.com/contact/2008");
inline const QString kGDataNamespaceSpreadsheet = QStringLiteral("http://schemas.google.com/spreadsheets/2006");

// A category with this scheme names an entry's kind; its term is a kind term such as `kindTerm`
// builds.
inline const QString kGDataCategoryScheme = QStringLiteral("http://schemas.google.com/g/2005#kind");
// The four label terms below repeat this text, followed by `#` and the label's name.
inline const QString kGDataCategoryLabelScheme = QStringLiteral("http://schemas.google.com/g/2005/labels");
inline const QString kGDataCategoryLabelStarred = QStringLiteral("http://schemas.google.com/g/2005/labels#starred");
inline const QString kGDataCategoryLabelHidden = QStringLiteral("http://schemas.google.com/g/2005/labels#hidden");
inline const QString kGDataCategoryLabelTrashed = QStringLiteral("http://schemas.google.com/g/2005/labels#trashed");
inline const QString kGDataCategoryLabelViewed = QStringLiteral("http://schemas.google.com/g/2005/labels#viewed");

// These relations are short names; those from `kGDataLinkRelFeed` on are full URIs. Either way the
// whole text has to match.
inline const QString kGDataLinkRelSelf = QStringLiteral("self");
inline const QString kGDataLinkRelAlternate = QStringLiteral("alternate");
inline const QString kGDataLinkRelEdit = QStringLiteral("edit");
inline const QString kGDataLinkRelEditMedia = QStringLiteral("edit-media");
inline const QString kGDataLinkRelNext = QStringLiteral("next");
inline const QString kGDataLinkRelFeed = QStringLiteral("http://schemas.google.com/g/2005#feed");
inline const QString kGDataLinkRelPost = QStringLiteral("http://schemas.google.com/g/2005#post");
inline const QString kGDataLinkRelBatch = QStringLiteral("http://schemas.google.com/g/2005#batch");
inline const QString kGDataLinkRelResumableCreate = QStringLiteral("http://schemas.google.com/g/2005#resumable-create-media");
inline const QString kGDataLinkRelResumableEdit = QStringLiteral("http://schemas.google.com/g/2005#resumable-edit-media");
inline const QString kGDataLinkRelParent = QStringLiteral("http://schemas.google.com/docs/2007#parent");
inline const QString kGDataLinkRelACL = QStringLiteral("http://schemas.google.com/acl/2007#accessControlList");
inline const QString kGDataLinkRelRevisions = QStringLiteral("http://schemas.google.com/docs/2007/revisions");
inline const QString kGDataLinkRelWorksheets = QStringLiteral("http://schemas.google.com/spreadsheets/2006#worksheetsfeed");
// The path says "contacts" here but "contact" in `kGDataNamespaceContact`, so this cannot be
// composed from that constant.
inline const QString kGDataLinkRelPhoto = QStringLiteral("http://schemas.google.com/contacts/2008/rel#photo");

// The namespaces (prefix, URI) every documents feed is written with, and the
// kind terms of the entry classes.
class GDataDocConstants {
public:
    // The pair with the empty prefix is the default namespace. A namespace has to be in this list
    // for `prefixForNamespace` to find it.
    static const QList<QPair<QString, QString>> &baseDocumentNamespaces();
    // The prefix of a namespace written by baseDocumentNamespaces, or empty.
    static QString prefixForNamespace(const QString &uri);
    // "folder" gives the documents namespace followed by "#folder". Sharing entries have their
    // term in the ACL namespace and do not use this.
    static QString kindTerm(const QString &kind) { return kGDataNamespaceDocuments + QLatin1Char('#') + kind; }
};
