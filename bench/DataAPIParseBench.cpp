// Reading document-list feeds into entries (GDataFeedDocList) against a bare
// QXmlStreamReader pass over the same bytes: a 100-entry page, a 10 MB feed, and
// pages as the document service writes them (every kind, nine links an entry,
// unique resource IDs) with the heap that the parsed entries keep, on one
// thread and on four.
#include "DocumentListXML.h"
#include "dataapi/GDataFeedDocList.h"

#include <QXmlStreamReader>

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <malloc.h>
#include <random>
#include <thread>
#include <vector>

namespace {

QByteArray feedXML(qint64 minimumBytes, int minimumEntries)
{
    QByteArray xml = DocumentListXML::feedStart();
    for (int i = 0; i < minimumEntries || xml.size() < minimumBytes; ++i)
        xml += DocumentListXML::entryXML(i);
    return xml + DocumentListXML::feedEnd();
}

const QByteArray &page()
{
    static const QByteArray data = feedXML(0, 100);
    return data;
}

const QByteArray &bigFeed()
{
    static const QByteArray data = feedXML(10 * 1000 * 1000, 0);
    return data;
}

void bareReader(benchmark::State &state, const QByteArray &xml)
{
    for (auto _ : state) {
        QXmlStreamReader reader(xml);
        while (!reader.atEnd())
            reader.readNext();
        benchmark::DoNotOptimize(reader.hasError());
    }
    state.SetBytesProcessed(state.iterations() * xml.size());
}

void feedParse(benchmark::State &state, const QByteArray &xml)
{
    for (auto _ : state) {
        auto feed = GDataFeedDocList::feed();
        QCError error;
        benchmark::DoNotOptimize(feed->readXMLData(xml, &error));
        if (feed->entries().isEmpty())
            state.SkipWithError("no entries read");
    }
    state.SetBytesProcessed(state.iterations() * xml.size());
}

// Entries as the document service writes them, one per kind with and without
// a parent folder, weighted as in the service's sample account. In each,
// @K@ is the resource key, @T@ the title, @E@ the ETag, @S@ the size, @M@ an
// MD5 checksum, @P@ and @Q@ the parent folder's key and title.
struct ServiceEntry {
    int weight;
    const char *xml;
};
const ServiceEntry kServiceEntries[] = {
    {1368, R"XML(<entry gd:etag="&quot;@E@&quot;"><id>http://127.0.0.1:41234/feeds/id/document%3A@K@</id><published>2026-10-08T20:12:38.133Z</published><updated>2026-11-30T02:16:15.133Z</updated><app:edited>2026-11-30T02:16:15.133Z</app:edited><category scheme="http://schemas.google.com/g/2005#kind" term="http://schemas.google.com/docs/2007#document" label="document"/><title>@T@</title><content type="text/html" src="http://127.0.0.1:41234/feeds/download/documents/Export?id=@K@"/><link rel="alternate" type="text/html" href="http://127.0.0.1:41234/doc?id=@K@"/><link rel="self" type="application/atom+xml" href="http://127.0.0.1:41234/feeds/default/private/full/document%3A@K@"/><link rel="edit" type="application/atom+xml" href="http://127.0.0.1:41234/feeds/default/private/full/document%3A@K@"/><link rel="edit-media" type="text/html" href="http://127.0.0.1:41234/feeds/default/media/document%3A@K@"/><link rel="http://schemas.google.com/g/2005#resumable-edit-media" type="application/atom+xml" href="http://127.0.0.1:41234/feeds/upload/create-session/default/private/full/document%3A@K@"/><author><name>demo</name><email>demo@cordwyn.test</email></author><gd:resourceId>document:@K@</gd:resourceId><gd:lastModifiedBy><name>demo</name><email>demo@cordwyn.test</email></gd:lastModifiedBy><gd:quotaBytesUsed>@S@</gd:quotaBytesUsed><docs:writersCanInvite value="true"/><gd:feedLink rel="http://schemas.google.com/acl/2007#accessControlList" href="http://127.0.0.1:41234/feeds/default/private/full/document%3A@K@/acl"/><gd:feedLink rel="http://schemas.google.com/docs/2007/revisions" href="http://127.0.0.1:41234/feeds/default/private/full/document%3A@K@/revisions"/></entry>)XML"},
    {2432, R"XML(<entry gd:etag="&quot;@E@&quot;"><id>http://127.0.0.1:41234/feeds/id/document%3A@K@</id><published>2026-10-05T15:01:58.133Z</published><updated>2026-12-02T11:41:29.133Z</updated><app:edited>2026-12-02T11:41:29.133Z</app:edited><gd:lastViewed>2026-12-02T11:41:29.133Z</gd:lastViewed><category scheme="http://schemas.google.com/g/2005#kind" term="http://schemas.google.com/docs/2007#document" label="document"/><category scheme="http://schemas.google.com/g/2005/labels" term="http://schemas.google.com/g/2005/labels#viewed" label="viewed"/><title>@T@</title><content type="text/html" src="http://127.0.0.1:41234/feeds/download/documents/Export?id=@K@"/><link rel="alternate" type="text/html" href="http://127.0.0.1:41234/doc?id=@K@"/><link rel="self" type="application/atom+xml" href="http://127.0.0.1:41234/feeds/default/private/full/document%3A@K@"/><link rel="edit" type="application/atom+xml" href="http://127.0.0.1:41234/feeds/default/private/full/document%3A@K@"/><link rel="edit-media" type="text/html" href="http://127.0.0.1:41234/feeds/default/media/document%3A@K@"/><link rel="http://schemas.google.com/g/2005#resumable-edit-media" type="application/atom+xml" href="http://127.0.0.1:41234/feeds/upload/create-session/default/private/full/document%3A@K@"/><link rel="http://schemas.google.com/docs/2007#parent" type="application/atom+xml" href="http://127.0.0.1:41234/feeds/default/private/full/folder%3A@P@" title="@Q@"/><author><name>demo</name><email>demo@cordwyn.test</email></author><gd:resourceId>document:@K@</gd:resourceId><gd:lastModifiedBy><name>demo</name><email>demo@cordwyn.test</email></gd:lastModifiedBy><gd:quotaBytesUsed>@S@</gd:quotaBytesUsed><docs:writersCanInvite value="true"/><gd:feedLink rel="http://schemas.google.com/acl/2007#accessControlList" href="http://127.0.0.1:41234/feeds/default/private/full/document%3A@K@/acl"/><gd:feedLink rel="http://schemas.google.com/docs/2007/revisions" href="http://127.0.0.1:41234/feeds/default/private/full/document%3A@K@/revisions"/></entry>)XML"},
    {432, R"XML(<entry gd:etag="&quot;@E@&quot;"><id>http://127.0.0.1:41234/feeds/id/file%3A@K@</id><published>2026-09-14T09:41:20.133Z</published><updated>2026-11-12T00:22:17.133Z</updated><app:edited>2026-11-12T00:22:17.133Z</app:edited><category scheme="http://schemas.google.com/g/2005#kind" term="http://schemas.google.com/docs/2007#file" label="file"/><title>@T@</title><content type="text/plain" src="http://127.0.0.1:41234/feeds/download/file/Export?id=@K@"/><link rel="alternate" type="text/html" href="http://127.0.0.1:41234/doc?id=@K@"/><link rel="self" type="application/atom+xml" href="http://127.0.0.1:41234/feeds/default/private/full/file%3A@K@"/><link rel="edit" type="application/atom+xml" href="http://127.0.0.1:41234/feeds/default/private/full/file%3A@K@"/><link rel="edit-media" type="text/plain" href="http://127.0.0.1:41234/feeds/default/media/file%3A@K@"/><link rel="http://schemas.google.com/g/2005#resumable-edit-media" type="application/atom+xml" href="http://127.0.0.1:41234/feeds/upload/create-session/default/private/full/file%3A@K@"/><author><name>demo</name><email>demo@cordwyn.test</email></author><gd:resourceId>file:@K@</gd:resourceId><gd:lastModifiedBy><name>demo</name><email>demo@cordwyn.test</email></gd:lastModifiedBy><gd:quotaBytesUsed>@S@</gd:quotaBytesUsed><docs:writersCanInvite value="true"/><docs:filename>@T@</docs:filename><docs:suggestedFilename>@T@</docs:suggestedFilename><docs:md5Checksum>@M@</docs:md5Checksum><gd:feedLink rel="http://schemas.google.com/acl/2007#accessControlList" href="http://127.0.0.1:41234/feeds/default/private/full/file%3A@K@/acl"/><gd:feedLink rel="http://schemas.google.com/docs/2007/revisions" href="http://127.0.0.1:41234/feeds/default/private/full/file%3A@K@/revisions"/></entry>)XML"},
    {768, R"XML(<entry gd:etag="&quot;@E@&quot;"><id>http://127.0.0.1:41234/feeds/id/file%3A@K@</id><published>2026-10-02T14:09:38.133Z</published><updated>2026-11-29T21:43:18.133Z</updated><app:edited>2026-11-29T21:43:18.133Z</app:edited><category scheme="http://schemas.google.com/g/2005#kind" term="http://schemas.google.com/docs/2007#file" label="file"/><title>@T@</title><content type="text/plain" src="http://127.0.0.1:41234/feeds/download/file/Export?id=@K@"/><link rel="alternate" type="text/html" href="http://127.0.0.1:41234/doc?id=@K@"/><link rel="self" type="application/atom+xml" href="http://127.0.0.1:41234/feeds/default/private/full/file%3A@K@"/><link rel="edit" type="application/atom+xml" href="http://127.0.0.1:41234/feeds/default/private/full/file%3A@K@"/><link rel="edit-media" type="text/plain" href="http://127.0.0.1:41234/feeds/default/media/file%3A@K@"/><link rel="http://schemas.google.com/g/2005#resumable-edit-media" type="application/atom+xml" href="http://127.0.0.1:41234/feeds/upload/create-session/default/private/full/file%3A@K@"/><link rel="http://schemas.google.com/docs/2007#parent" type="application/atom+xml" href="http://127.0.0.1:41234/feeds/default/private/full/folder%3A@P@" title="@Q@"/><author><name>demo</name><email>demo@cordwyn.test</email></author><gd:resourceId>file:@K@</gd:resourceId><gd:lastModifiedBy><name>demo</name><email>demo@cordwyn.test</email></gd:lastModifiedBy><gd:quotaBytesUsed>@S@</gd:quotaBytesUsed><docs:writersCanInvite value="true"/><docs:filename>@T@</docs:filename><docs:suggestedFilename>@T@</docs:suggestedFilename><docs:md5Checksum>@M@</docs:md5Checksum><gd:feedLink rel="http://schemas.google.com/acl/2007#accessControlList" href="http://127.0.0.1:41234/feeds/default/private/full/file%3A@K@/acl"/><gd:feedLink rel="http://schemas.google.com/docs/2007/revisions" href="http://127.0.0.1:41234/feeds/default/private/full/file%3A@K@/revisions"/></entry>)XML"},
    {144, R"XML(<entry gd:etag="&quot;@E@&quot;"><id>http://127.0.0.1:41234/feeds/id/folder%3A@K@</id><published>2026-09-30T15:39:01.133Z</published><updated>2026-10-26T11:28:02.133Z</updated><app:edited>2026-10-26T11:28:02.133Z</app:edited><gd:lastViewed>2026-10-26T11:28:02.133Z</gd:lastViewed><category scheme="http://schemas.google.com/g/2005#kind" term="http://schemas.google.com/docs/2007#folder" label="folder"/><category scheme="http://schemas.google.com/g/2005/labels" term="http://schemas.google.com/g/2005/labels#viewed" label="viewed"/><title>@T@</title><content type="application/atom+xml" src="http://127.0.0.1:41234/feeds/default/private/full/folder%3A@K@/contents"/><link rel="alternate" type="text/html" href="http://127.0.0.1:41234/doc?id=@K@"/><link rel="self" type="application/atom+xml" href="http://127.0.0.1:41234/feeds/default/private/full/folder%3A@K@"/><link rel="edit" type="application/atom+xml" href="http://127.0.0.1:41234/feeds/default/private/full/folder%3A@K@"/><author><name>demo</name><email>demo@cordwyn.test</email></author><gd:resourceId>folder:@K@</gd:resourceId><gd:lastModifiedBy><name>demo</name><email>demo@cordwyn.test</email></gd:lastModifiedBy><gd:quotaBytesUsed>@S@</gd:quotaBytesUsed><docs:writersCanInvite value="true"/><gd:feedLink rel="http://schemas.google.com/acl/2007#accessControlList" href="http://127.0.0.1:41234/feeds/default/private/full/folder%3A@K@/acl"/><gd:feedLink rel="http://schemas.google.com/docs/2007/revisions" href="http://127.0.0.1:41234/feeds/default/private/full/folder%3A@K@/revisions"/></entry>)XML"},
    {256, R"XML(<entry gd:etag="&quot;@E@&quot;"><id>http://127.0.0.1:41234/feeds/id/folder%3A@K@</id><published>2026-09-05T19:41:11.133Z</published><updated>2026-10-19T05:07:37.133Z</updated><app:edited>2026-10-19T05:07:37.133Z</app:edited><gd:lastViewed>2026-10-19T05:07:37.133Z</gd:lastViewed><category scheme="http://schemas.google.com/g/2005#kind" term="http://schemas.google.com/docs/2007#folder" label="folder"/><category scheme="http://schemas.google.com/g/2005/labels" term="http://schemas.google.com/g/2005/labels#viewed" label="viewed"/><title>@T@</title><content type="application/atom+xml" src="http://127.0.0.1:41234/feeds/default/private/full/folder%3A@K@/contents"/><link rel="alternate" type="text/html" href="http://127.0.0.1:41234/doc?id=@K@"/><link rel="self" type="application/atom+xml" href="http://127.0.0.1:41234/feeds/default/private/full/folder%3A@K@"/><link rel="edit" type="application/atom+xml" href="http://127.0.0.1:41234/feeds/default/private/full/folder%3A@K@"/><link rel="http://schemas.google.com/docs/2007#parent" type="application/atom+xml" href="http://127.0.0.1:41234/feeds/default/private/full/folder%3A@P@" title="@Q@"/><author><name>demo</name><email>demo@cordwyn.test</email></author><gd:resourceId>folder:@K@</gd:resourceId><gd:lastModifiedBy><name>demo</name><email>demo@cordwyn.test</email></gd:lastModifiedBy><gd:quotaBytesUsed>@S@</gd:quotaBytesUsed><docs:writersCanInvite value="true"/><gd:feedLink rel="http://schemas.google.com/acl/2007#accessControlList" href="http://127.0.0.1:41234/feeds/default/private/full/folder%3A@K@/acl"/><gd:feedLink rel="http://schemas.google.com/docs/2007/revisions" href="http://127.0.0.1:41234/feeds/default/private/full/folder%3A@K@/revisions"/></entry>)XML"},
    {648, R"XML(<entry gd:etag="&quot;@E@&quot;"><id>http://127.0.0.1:41234/feeds/id/pdf%3A@K@</id><published>2026-09-15T09:57:43.133Z</published><updated>2026-11-04T18:32:54.133Z</updated><app:edited>2026-11-04T18:32:54.133Z</app:edited><category scheme="http://schemas.google.com/g/2005#kind" term="http://schemas.google.com/docs/2007#pdf" label="pdf"/><title>@T@</title><content type="application/pdf" src="http://127.0.0.1:41234/feeds/download/file/Export?id=@K@"/><link rel="alternate" type="text/html" href="http://127.0.0.1:41234/doc?id=@K@"/><link rel="self" type="application/atom+xml" href="http://127.0.0.1:41234/feeds/default/private/full/pdf%3A@K@"/><link rel="edit" type="application/atom+xml" href="http://127.0.0.1:41234/feeds/default/private/full/pdf%3A@K@"/><link rel="edit-media" type="application/pdf" href="http://127.0.0.1:41234/feeds/default/media/pdf%3A@K@"/><link rel="http://schemas.google.com/g/2005#resumable-edit-media" type="application/atom+xml" href="http://127.0.0.1:41234/feeds/upload/create-session/default/private/full/pdf%3A@K@"/><author><name>demo</name><email>demo@cordwyn.test</email></author><gd:resourceId>pdf:@K@</gd:resourceId><gd:lastModifiedBy><name>demo</name><email>demo@cordwyn.test</email></gd:lastModifiedBy><gd:quotaBytesUsed>@S@</gd:quotaBytesUsed><docs:writersCanInvite value="true"/><docs:filename>@T@</docs:filename><docs:suggestedFilename>@T@</docs:suggestedFilename><docs:md5Checksum>@M@</docs:md5Checksum><gd:feedLink rel="http://schemas.google.com/acl/2007#accessControlList" href="http://127.0.0.1:41234/feeds/default/private/full/pdf%3A@K@/acl"/><gd:feedLink rel="http://schemas.google.com/docs/2007/revisions" href="http://127.0.0.1:41234/feeds/default/private/full/pdf%3A@K@/revisions"/></entry>)XML"},
    {1152, R"XML(<entry gd:etag="&quot;@E@&quot;"><id>http://127.0.0.1:41234/feeds/id/pdf%3A@K@</id><published>2026-10-05T08:19:50.133Z</published><updated>2026-11-23T07:21:33.133Z</updated><app:edited>2026-11-23T07:21:33.133Z</app:edited><category scheme="http://schemas.google.com/g/2005#kind" term="http://schemas.google.com/docs/2007#pdf" label="pdf"/><category scheme="http://schemas.google.com/g/2005/labels" term="http://schemas.google.com/g/2005/labels#starred" label="starred"/><title>@T@</title><content type="application/pdf" src="http://127.0.0.1:41234/feeds/download/file/Export?id=@K@"/><link rel="alternate" type="text/html" href="http://127.0.0.1:41234/doc?id=@K@"/><link rel="self" type="application/atom+xml" href="http://127.0.0.1:41234/feeds/default/private/full/pdf%3A@K@"/><link rel="edit" type="application/atom+xml" href="http://127.0.0.1:41234/feeds/default/private/full/pdf%3A@K@"/><link rel="edit-media" type="application/pdf" href="http://127.0.0.1:41234/feeds/default/media/pdf%3A@K@"/><link rel="http://schemas.google.com/g/2005#resumable-edit-media" type="application/atom+xml" href="http://127.0.0.1:41234/feeds/upload/create-session/default/private/full/pdf%3A@K@"/><link rel="http://schemas.google.com/docs/2007#parent" type="application/atom+xml" href="http://127.0.0.1:41234/feeds/default/private/full/folder%3A@P@" title="@Q@"/><author><name>demo</name><email>demo@cordwyn.test</email></author><gd:resourceId>pdf:@K@</gd:resourceId><gd:lastModifiedBy><name>demo</name><email>demo@cordwyn.test</email></gd:lastModifiedBy><gd:quotaBytesUsed>@S@</gd:quotaBytesUsed><docs:writersCanInvite value="true"/><docs:filename>@T@</docs:filename><docs:suggestedFilename>@T@</docs:suggestedFilename><docs:md5Checksum>@M@</docs:md5Checksum><gd:feedLink rel="http://schemas.google.com/acl/2007#accessControlList" href="http://127.0.0.1:41234/feeds/default/private/full/pdf%3A@K@/acl"/><gd:feedLink rel="http://schemas.google.com/docs/2007/revisions" href="http://127.0.0.1:41234/feeds/default/private/full/pdf%3A@K@/revisions"/></entry>)XML"},
    {288, R"XML(<entry gd:etag="&quot;@E@&quot;"><id>http://127.0.0.1:41234/feeds/id/presentation%3A@K@</id><published>2026-10-07T21:34:07.133Z</published><updated>2026-10-21T00:56:38.133Z</updated><app:edited>2026-10-21T00:56:38.133Z</app:edited><category scheme="http://schemas.google.com/g/2005#kind" term="http://schemas.google.com/docs/2007#presentation" label="presentation"/><title>@T@</title><content type="text/html" src="http://127.0.0.1:41234/feeds/download/presentations/Export?id=@K@"/><link rel="alternate" type="text/html" href="http://127.0.0.1:41234/doc?id=@K@"/><link rel="self" type="application/atom+xml" href="http://127.0.0.1:41234/feeds/default/private/full/presentation%3A@K@"/><link rel="edit" type="application/atom+xml" href="http://127.0.0.1:41234/feeds/default/private/full/presentation%3A@K@"/><link rel="edit-media" type="text/html" href="http://127.0.0.1:41234/feeds/default/media/presentation%3A@K@"/><link rel="http://schemas.google.com/g/2005#resumable-edit-media" type="application/atom+xml" href="http://127.0.0.1:41234/feeds/upload/create-session/default/private/full/presentation%3A@K@"/><author><name>demo</name><email>demo@cordwyn.test</email></author><gd:resourceId>presentation:@K@</gd:resourceId><gd:lastModifiedBy><name>demo</name><email>demo@cordwyn.test</email></gd:lastModifiedBy><gd:quotaBytesUsed>@S@</gd:quotaBytesUsed><docs:writersCanInvite value="true"/><gd:feedLink rel="http://schemas.google.com/acl/2007#accessControlList" href="http://127.0.0.1:41234/feeds/default/private/full/presentation%3A@K@/acl"/><gd:feedLink rel="http://schemas.google.com/docs/2007/revisions" href="http://127.0.0.1:41234/feeds/default/private/full/presentation%3A@K@/revisions"/></entry>)XML"},
    {512, R"XML(<entry gd:etag="&quot;@E@&quot;"><id>http://127.0.0.1:41234/feeds/id/presentation%3A@K@</id><published>2026-09-18T03:11:38.133Z</published><updated>2026-11-13T17:04:10.133Z</updated><app:edited>2026-11-13T17:04:10.133Z</app:edited><category scheme="http://schemas.google.com/g/2005#kind" term="http://schemas.google.com/docs/2007#presentation" label="presentation"/><title>@T@</title><content type="text/html" src="http://127.0.0.1:41234/feeds/download/presentations/Export?id=@K@"/><link rel="alternate" type="text/html" href="http://127.0.0.1:41234/doc?id=@K@"/><link rel="self" type="application/atom+xml" href="http://127.0.0.1:41234/feeds/default/private/full/presentation%3A@K@"/><link rel="edit" type="application/atom+xml" href="http://127.0.0.1:41234/feeds/default/private/full/presentation%3A@K@"/><link rel="edit-media" type="text/html" href="http://127.0.0.1:41234/feeds/default/media/presentation%3A@K@"/><link rel="http://schemas.google.com/g/2005#resumable-edit-media" type="application/atom+xml" href="http://127.0.0.1:41234/feeds/upload/create-session/default/private/full/presentation%3A@K@"/><link rel="http://schemas.google.com/docs/2007#parent" type="application/atom+xml" href="http://127.0.0.1:41234/feeds/default/private/full/folder%3A@P@" title="@Q@"/><author><name>demo</name><email>demo@cordwyn.test</email></author><gd:resourceId>presentation:@K@</gd:resourceId><gd:lastModifiedBy><name>demo</name><email>demo@cordwyn.test</email></gd:lastModifiedBy><gd:quotaBytesUsed>@S@</gd:quotaBytesUsed><docs:writersCanInvite value="true"/><gd:feedLink rel="http://schemas.google.com/acl/2007#accessControlList" href="http://127.0.0.1:41234/feeds/default/private/full/presentation%3A@K@/acl"/><gd:feedLink rel="http://schemas.google.com/docs/2007/revisions" href="http://127.0.0.1:41234/feeds/default/private/full/presentation%3A@K@/revisions"/></entry>)XML"},
    {720, R"XML(<entry gd:etag="&quot;@E@&quot;"><id>http://127.0.0.1:41234/feeds/id/spreadsheet%3A@K@</id><published>2026-10-02T13:04:58.133Z</published><updated>2026-10-30T23:42:38.133Z</updated><app:edited>2026-10-30T23:42:38.133Z</app:edited><gd:lastViewed>2026-10-30T23:42:38.133Z</gd:lastViewed><category scheme="http://schemas.google.com/g/2005#kind" term="http://schemas.google.com/docs/2007#spreadsheet" label="spreadsheet"/><category scheme="http://schemas.google.com/g/2005/labels" term="http://schemas.google.com/g/2005/labels#viewed" label="viewed"/><title>@T@</title><content type="text/html" src="http://127.0.0.1:41234/feeds/download/spreadsheets/Export?id=@K@"/><link rel="alternate" type="text/html" href="http://127.0.0.1:41234/doc?id=@K@"/><link rel="self" type="application/atom+xml" href="http://127.0.0.1:41234/feeds/default/private/full/spreadsheet%3A@K@"/><link rel="edit" type="application/atom+xml" href="http://127.0.0.1:41234/feeds/default/private/full/spreadsheet%3A@K@"/><link rel="edit-media" type="text/html" href="http://127.0.0.1:41234/feeds/default/media/spreadsheet%3A@K@"/><link rel="http://schemas.google.com/g/2005#resumable-edit-media" type="application/atom+xml" href="http://127.0.0.1:41234/feeds/upload/create-session/default/private/full/spreadsheet%3A@K@"/><link rel="http://schemas.google.com/spreadsheets/2006#worksheetsfeed" type="application/atom+xml" href="http://127.0.0.1:41234/feeds/worksheets/@K@/private/full"/><author><name>demo</name><email>demo@cordwyn.test</email></author><gd:resourceId>spreadsheet:@K@</gd:resourceId><gd:lastModifiedBy><name>demo</name><email>demo@cordwyn.test</email></gd:lastModifiedBy><gd:quotaBytesUsed>@S@</gd:quotaBytesUsed><docs:writersCanInvite value="true"/><gd:feedLink rel="http://schemas.google.com/acl/2007#accessControlList" href="http://127.0.0.1:41234/feeds/default/private/full/spreadsheet%3A@K@/acl"/><gd:feedLink rel="http://schemas.google.com/docs/2007/revisions" href="http://127.0.0.1:41234/feeds/default/private/full/spreadsheet%3A@K@/revisions"/></entry>)XML"},
    {1280, R"XML(<entry gd:etag="&quot;@E@&quot;"><id>http://127.0.0.1:41234/feeds/id/spreadsheet%3A@K@</id><published>2026-09-29T04:36:26.133Z</published><updated>2026-11-23T06:47:57.133Z</updated><app:edited>2026-11-23T06:47:57.133Z</app:edited><category scheme="http://schemas.google.com/g/2005#kind" term="http://schemas.google.com/docs/2007#spreadsheet" label="spreadsheet"/><title>@T@</title><content type="text/html" src="http://127.0.0.1:41234/feeds/download/spreadsheets/Export?id=@K@"/><link rel="alternate" type="text/html" href="http://127.0.0.1:41234/doc?id=@K@"/><link rel="self" type="application/atom+xml" href="http://127.0.0.1:41234/feeds/default/private/full/spreadsheet%3A@K@"/><link rel="edit" type="application/atom+xml" href="http://127.0.0.1:41234/feeds/default/private/full/spreadsheet%3A@K@"/><link rel="edit-media" type="text/html" href="http://127.0.0.1:41234/feeds/default/media/spreadsheet%3A@K@"/><link rel="http://schemas.google.com/g/2005#resumable-edit-media" type="application/atom+xml" href="http://127.0.0.1:41234/feeds/upload/create-session/default/private/full/spreadsheet%3A@K@"/><link rel="http://schemas.google.com/docs/2007#parent" type="application/atom+xml" href="http://127.0.0.1:41234/feeds/default/private/full/folder%3A@P@" title="@Q@"/><link rel="http://schemas.google.com/spreadsheets/2006#worksheetsfeed" type="application/atom+xml" href="http://127.0.0.1:41234/feeds/worksheets/@K@/private/full"/><author><name>demo</name><email>demo@cordwyn.test</email></author><gd:resourceId>spreadsheet:@K@</gd:resourceId><gd:lastModifiedBy><name>demo</name><email>demo@cordwyn.test</email></gd:lastModifiedBy><gd:quotaBytesUsed>@S@</gd:quotaBytesUsed><docs:writersCanInvite value="true"/><gd:feedLink rel="http://schemas.google.com/acl/2007#accessControlList" href="http://127.0.0.1:41234/feeds/default/private/full/spreadsheet%3A@K@/acl"/><gd:feedLink rel="http://schemas.google.com/docs/2007/revisions" href="http://127.0.0.1:41234/feeds/default/private/full/spreadsheet%3A@K@/revisions"/></entry>)XML"},
};

constexpr int kServicePages = 100;
constexpr int kServicePageEntries = 100;

QString randomText(std::mt19937 &random, const char *alphabet, int length)
{
    const int size = int(qstrlen(alphabet));
    QString text;
    for (int i = 0; i < length; ++i)
        text += QLatin1Char(alphabet[random() % size]);
    return text;
}

QByteArray servicePage(int pageIndex)
{
    static const char *kKeyAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    static const char *kWords[] = {"summary", "invoice", "harbour", "recipe", "schedule", "project", "draft", "budget", "notes", "report"};
    std::mt19937 random(1000 + pageIndex);
    int totalWeight = 0;
    for (const auto &entry : kServiceEntries)
        totalWeight += entry.weight;
    QString xml = QStringLiteral(
        "<?xml version='1.0' encoding='UTF-8'?>\n<feed xmlns=\"http://www.w3.org/2005/Atom\" xmlns:app=\"http://www.w3.org/2007/app\" "
        "xmlns:gd=\"http://schemas.google.com/g/2005\" xmlns:docs=\"http://schemas.google.com/docs/2007\" "
        "xmlns:batch=\"http://schemas.google.com/gdata/batch\" xmlns:gAcl=\"http://schemas.google.com/acl/2007\" "
        "xmlns:openSearch=\"http://a9.com/-/spec/opensearch/1.1/\" xmlns:gs=\"http://schemas.google.com/spreadsheets/2006\" "
        "xmlns:gContact=\"http://schemas.google.com/contact/2008\" gd:etag=\"W/&quot;Fmxmhd59e&quot;\">"
        "<id>http://127.0.0.1:41234/feeds/default/private/full</id><updated>2026-12-13T23:34:09.890Z</updated>"
        "<title>Available Documents - demo@cordwyn.test</title>"
        "<link rel=\"http://schemas.google.com/g/2005#feed\" type=\"application/atom+xml\" href=\"http://127.0.0.1:41234/feeds/default/private/full\"/>"
        "<link rel=\"http://schemas.google.com/g/2005#post\" type=\"application/atom+xml\" href=\"http://127.0.0.1:41234/feeds/default/private/full\"/>"
        "<link rel=\"http://schemas.google.com/g/2005#batch\" type=\"application/atom+xml\" href=\"http://127.0.0.1:41234/feeds/default/private/full/batch\"/>"
        "<link rel=\"next\" type=\"application/atom+xml\" href=\"http://127.0.0.1:41234/feeds/default/private/full?showfolders=true&amp;max-results=100&amp;start-key=%1\"/>"
        "<author><name>demo</name><email>demo@cordwyn.test</email></author>"
        "<openSearch:totalResults>%2</openSearch:totalResults><openSearch:startIndex>1</openSearch:startIndex>"
        "<openSearch:itemsPerPage>100</openSearch:itemsPerPage>\n")
                      .arg(randomText(random, kKeyAlphabet, 40))
                      .arg(kServicePages * kServicePageEntries);
    for (int i = 0; i < kServicePageEntries; ++i) {
        int pick = int(random() % totalWeight);
        const ServiceEntry *chosen = &kServiceEntries[0];
        for (const auto &entry : kServiceEntries) {
            chosen = &entry;
            if ((pick -= entry.weight) < 0)
                break;
        }
        const int parent = int(random() % 60);
        std::mt19937 folderRandom(parent);
        QString entry = QString::fromUtf8(chosen->xml);
        entry.replace(QLatin1String("@K@"), QLatin1Char('0') + randomText(random, kKeyAlphabet, 12))
            .replace(QLatin1String("@T@"), QStringLiteral("%1 %2 %3").arg(QLatin1String(kWords[random() % 10]), QLatin1String(kWords[random() % 10])).arg(pageIndex * kServicePageEntries + i))
            .replace(QLatin1String("@E@"), QLatin1Char('E') + randomText(random, kKeyAlphabet, 1 + random() % 4))
            .replace(QLatin1String("@S@"), QString::number(random() % 100000))
            .replace(QLatin1String("@M@"), randomText(random, "0123456789abcdef", 32))
            .replace(QLatin1String("@P@"), QLatin1Char('0') + randomText(folderRandom, kKeyAlphabet, 12))
            .replace(QLatin1String("@Q@"), QStringLiteral("Folder %1 %2").arg(parent).arg(QLatin1String(kWords[parent % 10])));
        xml += entry + QLatin1Char('\n');
    }
    return (xml + QStringLiteral("</feed>")).toUtf8();
}

const std::vector<QByteArray> &servicePages()
{
    static const std::vector<QByteArray> pages = [] {
        std::vector<QByteArray> result;
        for (int i = 0; i < kServicePages; ++i)
            result.push_back(servicePage(i));
        return result;
    }();
    return pages;
}

// Bytes the allocator has handed out and not taken back.
qint64 heapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return qint64(info.uordblks + info.hblkhd);
}

// The service's pages, each read bare and then into entries in the same loop.
// bytes_per_entry: the heap that 100 pages of parsed feeds keep (pooled
// strings included), per entry, the most seen over the iterations.
void BM_ServicePages(benchmark::State &state)
{
    using Clock = std::chrono::steady_clock;
    const auto &pages = servicePages();
    qint64 pageBytes = 0;
    for (const auto &xml : pages)
        pageBytes += xml.size();
    double bareSeconds = 0;
    double parseSeconds = 0;
    double bytesPerEntry = 0;
    for (auto _ : state) {
        std::vector<GDataFeedPtr> kept;
        kept.reserve(pages.size());
        qint64 entries = 0;
        double iterationSeconds = 0;
        const qint64 before = heapInUse();
        for (const auto &xml : pages) {
            const auto start = Clock::now();
            QXmlStreamReader reader(xml);
            while (!reader.atEnd())
                reader.readNext();
            benchmark::DoNotOptimize(reader.hasError());
            const auto bareEnd = Clock::now();
            auto feed = GDataFeedDocList::feed();
            QCError error;
            if (!feed->readXMLData(xml, &error))
                state.SkipWithError("a page did not parse");
            const auto parseEnd = Clock::now();
            bareSeconds += std::chrono::duration<double>(bareEnd - start).count();
            parseSeconds += std::chrono::duration<double>(parseEnd - bareEnd).count();
            iterationSeconds += std::chrono::duration<double>(parseEnd - bareEnd).count();
            entries += feed->entries().size();
            kept.push_back(std::move(feed));
        }
        const qint64 after = heapInUse();
        if (entries > 0)
            bytesPerEntry = std::max(bytesPerEntry, double(after - before) / double(entries));
        state.SetIterationTime(iterationSeconds);
    }
    const double megabytes = double(pageBytes) * double(state.iterations()) / 1e6;
    state.counters["bytes_per_entry"] = bytesPerEntry;
    state.counters["parse_MBps"] = parseSeconds > 0 ? megabytes / parseSeconds : 0;
    state.counters["bare_MBps"] = bareSeconds > 0 ? megabytes / bareSeconds : 0;
    state.counters["parse_over_bare"] = bareSeconds > 0 ? parseSeconds / bareSeconds : 0;
}

// The same pages split over four threads, bare and then into entries, in the
// same loop: what the shared string pool's locks cost when pages are parsed
// side by side (parse_over_bare here against the one-thread figure above).
void BM_ServicePagesOnThreads(benchmark::State &state)
{
    using Clock = std::chrono::steady_clock;
    constexpr int kThreads = 4;
    const auto &pages = servicePages();
    qint64 pageBytes = 0;
    for (const auto &xml : pages)
        pageBytes += xml.size();
    auto onThreads = [&pages](bool parse) {
        std::vector<std::thread> threads;
        std::atomic<bool> failed{false};
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                for (size_t i = size_t(t); i < pages.size(); i += kThreads) {
                    if (parse) {
                        auto feed = GDataFeedDocList::feed();
                        QCError error;
                        if (!feed->readXMLData(pages[i], &error))
                            failed = true;
                    } else {
                        QXmlStreamReader reader(pages[i]);
                        while (!reader.atEnd())
                            reader.readNext();
                        benchmark::DoNotOptimize(reader.hasError());
                    }
                }
            });
        }
        for (auto &thread : threads)
            thread.join();
        return !failed;
    };
    double bareSeconds = 0;
    double parseSeconds = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        onThreads(false);
        const auto bareEnd = Clock::now();
        if (!onThreads(true))
            state.SkipWithError("a page did not parse");
        const auto parseEnd = Clock::now();
        bareSeconds += std::chrono::duration<double>(bareEnd - start).count();
        parseSeconds += std::chrono::duration<double>(parseEnd - bareEnd).count();
        state.SetIterationTime(std::chrono::duration<double>(parseEnd - bareEnd).count());
    }
    const double megabytes = double(pageBytes) * double(state.iterations()) / 1e6;
    state.counters["parse_MBps"] = parseSeconds > 0 ? megabytes / parseSeconds : 0;
    state.counters["bare_MBps"] = bareSeconds > 0 ? megabytes / bareSeconds : 0;
    state.counters["parse_over_bare"] = bareSeconds > 0 ? parseSeconds / bareSeconds : 0;
}

void BM_BareReader_Page100(benchmark::State &state) { bareReader(state, page()); }
void BM_FeedParse_Page100(benchmark::State &state) { feedParse(state, page()); }
void BM_BareReader_Feed10MB(benchmark::State &state) { bareReader(state, bigFeed()); }
void BM_FeedParse_Feed10MB(benchmark::State &state) { feedParse(state, bigFeed()); }

} // namespace

BENCHMARK(BM_BareReader_Page100);
BENCHMARK(BM_FeedParse_Page100);
BENCHMARK(BM_BareReader_Feed10MB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FeedParse_Feed10MB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ServicePages)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ServicePagesOnThreads)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
