#pragma once

#include "dataapi/GDataQuery.h"

// A documents-list query: folders and hidden items are listed only when asked.
class GDataQueryDocs : public GDataQuery {
public:
    using GDataQuery::GDataQuery;
    static GDataQueryDocs documentQueryWithFeedURL(const QUrl &feedURL) { return GDataQueryDocs(feedURL); }

    void setShouldShowFolders(bool show);
    void setShouldShowHiddenObjects(bool show);
};
