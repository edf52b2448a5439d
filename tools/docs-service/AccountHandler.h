#pragma once

#include "docs-service/DocsContext.h"

// The feeds around the document list: sharing (ACL), revisions, account
// metadata, worksheets, contacts, the web page of an item, and the maker's
// web-service endpoints.
class AccountHandler {
public:
    explicit AccountHandler(DocsContext &context) : m_context(context) {}

    HttpReply acl(const DocsRequest &request, DocsAccount &account, DocsItem &item, const QStringList &rest);
    HttpReply revisions(const DocsRequest &request, DocsAccount &account, DocsItem &item, const QStringList &rest);
    HttpReply metadata(const DocsRequest &request, DocsAccount &account);
    HttpReply worksheets(const DocsRequest &request, DocsAccount &account);
    HttpReply contacts(const DocsRequest &request, DocsAccount &account);
    HttpReply alternatePage(const DocsRequest &request);
    HttpReply maker(const DocsRequest &request);

private:
    QByteArray aclEntry(const DocsItem &item, const DocsAclRule &rule, bool rootElement) const;
    QByteArray aclEntryUrl(const DocsItem &item, const DocsAclRule &rule) const;

    DocsContext &m_context;
};
