// Reading document-list feeds into entries (GDataFeedDocList) against the
// bare XML readers (BareXMLReaders.h: QXmlStreamReader through a buffer, expat,
// libxml2's SAX2) over the same bytes: pages as the document service writes
// them (every kind, nine links an entry, unique resource IDs) with the heap
// that the parsed entries keep, on one thread and on four; a 100-entry page
// and a 9 MB feed (libxml2 takes at most 10 MB in one chunk).
//
// In every case the layer's parse and the three bare passes take turns over
// the same documents in one loop (the order turning from document to
// document), each timed on its own. An iteration is one repetition over all
// the documents; the counters are medians over the repetitions:
//   <reader>_MBps     each bare reader's speed (10^6 bytes a second)
//   parse_MBps        the layer's
//   fastest_MBps      the fastest bare reader's, per repetition
//   parse_vs_fastest  the layer's speed over the fastest bare reader's, per
//                     repetition (1 would be as fast as a bare pass)
#include "BareXMLReaders.h"
#include "DocumentListXML.h"
#include "PrivateHomeMain.h"
#include "dataapi/GDataFeedDocList.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <malloc.h>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Appends generated entries until both minimums are met, so a caller sets the one it cares about
// and passes 0 for the other. The running index goes to entryXML, which makes the result depend on
// the two arguments alone.
QByteArray feedXML(qint64 minimumBytes, int minimumEntries)
{
    QByteArray xml = DocumentListXML::feedStart();
    // Both limits are tested before each entry, and the loop runs on while either is unmet. With
    // (0, 100) the size test is never true and exactly 100 entries come out; with (9000000, 0)
    // entries are added until the text reaches 9,000,000 bytes, so it overshoots by less than one
    // entry. The closing text from feedEnd comes on top and is not counted.
    for (int i = 0; i < minimumEntries || xml.size() < minimumBytes; ++i)
        xml += DocumentListXML::entryXML(i);
    return xml + DocumentListXML::feedEnd();
}

// Gives the 100-entry feed as a list of one document, the form parseAgainstBareReaders takes. The
// reference stays valid to the end of the program because the list is a function-local static.
const std::vector<QByteArray> &page()
{
    // Built at the first call and only then. That call happens while the argument for
    // parseAgainstBareReaders is worked out, before any clock is started, so generating the text
    // is in no measured time.
    static const std::vector<QByteArray> data{feedXML(0, 100)};
    return data;
}

// The large counterpart of page(), again a list of one document. With a single long document the
// cost of starting and ending a parse nearly vanishes against the cost per byte.
const std::vector<QByteArray> &nineMegabyteFeed()
{
    // The byte minimum decides here and the entry minimum is 0, so the number of entries follows
    // from how long entryXML makes each one.
    static const std::vector<QByteArray> data{feedXML(9 * 1000 * 1000, 0)};
    return data;
}

// Entries as the document service writes them, one per kind with and without
// a parent folder, weighted as in the service's sample account. In each,
// @K@ is the resource key, @T@ the title, @E@ the ETag, @S@ the size, @M@ an
// MD5 checksum, @P@ and @Q@ the parent folder's key and title.
struct ServiceEntry {
    // Share of the entries that use this template, relative to the sum of all weights in the
    // table. servicePage adds the sum up itself, so a row can be added or reweighted without
    // touching another number; a row of weight 0 would not be picked.
    int weight;
    // A string literal, so nothing owns or frees it. servicePage makes a fresh QString from it for
    // each entry and fills the markers in that copy.
    const char *xml;
};
// The weights add up to 10,000, so each reads as hundredths of a percent: 1368 is 13.68 % of the
// entries. The rows with a parent link sum to 6400 and those without to 3600. Everything outside
// the markers, such as dates, author and link types, is the same in each entry made from one row,
// so those strings recur often in a feed while keys and titles do not.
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

// Together with the page size this gives 10,000 entries per pass over the set. The product is also
// what each page states as its total, and the page count should stay a multiple of the number of
// passes if each pass is to take each place in the turn equally often.
constexpr int kServicePages = 100;
// Also the step between the title numbers of two pages, so changing it keeps the numbers unique.
// The itemsPerPage and max-results values in the feed header are written out as 100 and do not
// follow this constant.
constexpr int kServicePageEntries = 100;

// Draws one number from the caller's generator per character, so the generator moves on by exactly
// length steps and the text is repeatable from the seed. A length of 0 gives an empty string. The
// alphabet must not be empty, since its size is the divisor.
QString randomText(std::mt19937 &random, const char *alphabet, int length)
{
    // Taken once before the loop; the terminating zero is not counted and so can't be drawn.
    const int size = int(qstrlen(alphabet));
    QString text;
    for (int i = 0; i < length; ++i)
        text += QLatin1Char(alphabet[random() % size]);
    return text;
}

// Writes one feed page of kServicePageEntries entries. It first seeds a generator from the page
// index, then fills in the feed header, then for each entry picks a template by weight and
// replaces its markers. Nothing but the index feeds the randomness, so a page has the same content
// in each run and runs can be compared.
QByteArray servicePage(int pageIndex)
{
    // 64 characters, all allowed unescaped in XML and in a URL. Because neither '@' nor '%' is
    // among them, a generated key can't be taken for one of the markers or for an arg() place
    // marker by a later replacement.
    static const char *kKeyAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    static const char *kWords[] = {"summary", "invoice", "harbour", "recipe", "schedule", "project", "draft", "budget", "notes", "report"};
    // A seed for each page keeps the pages different from one another and independent of the order
    // in which they are made: page 0 uses 1000 and page 99 uses 1099.
    std::mt19937 random(1000 + pageIndex);
    // Summed from the table rather than written as a constant, because the pick below is only sure
    // to land on a row when it is smaller than the true sum.
    int totalWeight = 0;
    for (const auto &entry : kServiceEntries)
        totalWeight += entry.weight;
    // The two arg() calls work on the header alone, before an entry is appended. That order
    // matters: the entries are full of %3A, in which arg() would see the place marker %3. The
    // start key put in for %1 holds no '%', so the second call finds only %2.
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
        // A number from 0 to totalWeight - 1. It is kept as a signed int because the loop below
        // counts it down past zero.
        int pick = int(random() % totalWeight);
        // A starting value so that the pointer is never null; the loop replaces it in its first
        // round.
        const ServiceEntry *chosen = &kServiceEntries[0];
        for (const auto &entry : kServiceEntries) {
            // Set before the test, so that after the break it points at the row whose weight took
            // the number below zero.
            chosen = &entry;
            // Each row covers as many numbers as its weight. A pick of 4000 becomes 2632 after the
            // first row, 200 after the second and -232 after the third, so the third row is used.
            // The test must be < 0 and not <= 0: a pick of 1368 is 0 after the first row and
            // belongs to the second, which leaves the first row its 1368 numbers, 0 to 1367.
            if ((pick -= entry.weight) < 0)
                break;
        }
        // One of 60 parent folders, drawn for each entry even when the chosen template has no
        // parent link. The draw thus takes the same step of the page's generator whatever the
        // template is.
        const int parent = int(random() % 60);
        // A second generator seeded with the folder number alone, so folder 17 gets the same key
        // on whichever page it turns up. Taking the key from the page's generator would give each
        // entry a parent of its own, and the feeds would lose the repeated parent links.
        std::mt19937 folderRandom(parent);
        // A new copy for each entry, since the replacements below change the string in place.
        QString entry = QString::fromUtf8(chosen->xml);
        // Named markers are used instead of arg() because the templates contain %3A. Each
        // replace() changes all occurrences, so one key fills the ID, the resource ID and the
        // links alike, and a marker that a template lacks is simply not found, though its value is
        // drawn all the same. The number in the title is unique over all pages: entry 5 of page 2
        // gets 205. ETags are 2 to 5 characters long. Folder 17 is always titled "Folder 17
        // budget", since 17 % 10 picks the word at index 7.
        entry.replace(QLatin1String("@K@"), QLatin1Char('0') + randomText(random, kKeyAlphabet, 12))
            .replace(QLatin1String("@T@"), QStringLiteral("%1 %2 %3").arg(QLatin1String(kWords[random() % 10]), QLatin1String(kWords[random() % 10])).arg(pageIndex * kServicePageEntries + i))
            .replace(QLatin1String("@E@"), QLatin1Char('E') + randomText(random, kKeyAlphabet, 1 + random() % 4))
            .replace(QLatin1String("@S@"), QString::number(random() % 100000))
            .replace(QLatin1String("@M@"), randomText(random, "0123456789abcdef", 32))
            .replace(QLatin1String("@P@"), QLatin1Char('0') + randomText(folderRandom, kKeyAlphabet, 12))
            .replace(QLatin1String("@Q@"), QStringLiteral("Folder %1 %2").arg(parent).arg(QLatin1String(kWords[parent % 10])));
        xml += entry + QLatin1Char('\n');
    }
    // The page is put together as UTF-16 text and turned into bytes once, at the end, because the
    // readers are given UTF-8 as the XML declaration says.
    return (xml + QStringLiteral("</feed>")).toUtf8();
}

// The whole set of generated pages, shared by the one-thread and the four-thread benchmark so that
// their figures rest on the same bytes. Callers get a reference to a constant list that is not
// changed after it is built, which is why several threads can read it without a lock.
const std::vector<QByteArray> &servicePages()
{
    // The lambda runs once, at the first call, and its result becomes the static. main makes that
    // first call.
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
    // mallinfo2 is a glibc call. Its fields are size_t, where those of the older mallinfo are int
    // and would wrap once more than 2 GB are in use.
    const struct mallinfo2 info = mallinfo2();
    // Large blocks are mapped on their own and show up in hblkhd, not in uordblks. Without the
    // second term the big buffers of a parsed feed could go missing from the difference that
    // parseAgainstBareReaders takes.
    return qint64(info.uordblks + info.hblkhd);
}

// Size of one repetition's input. Each pass reads all the documents once per repetition, so this
// one sum serves as the dividend for all the speeds.
qint64 totalBytes(const std::vector<QByteArray> &documents)
{
    qint64 bytes = 0;
    for (const auto &xml : documents)
        bytes += xml.size();
    return bytes;
}

// The passes that take turns: the three bare readers, then the layer's parse.
constexpr size_t kBareReaders = 3;
// Index kBareReaders, the last one, stands for the layer's parse wherever passes are numbered; the
// indices below it follow BareXMLReaders::all(). Code that loops over passes tells the two apart
// by comparing with kBareReaders.
constexpr size_t kPasses = kBareReaders + 1;

// Seconds of each pass in one repetition, turned into the counters.
struct Samples {
    // One list per pass, with one value per repetition, in the numbering of kPasses.
    std::array<std::vector<double>, kPasses> megabytesPerSecond;
    // Speed of whichever bare reader won each repetition, so neighbouring values may come from
    // different readers.
    std::vector<double> fastest;
    // The ratio is formed within a repetition, where both times were taken under the same load on
    // the machine; a slow spell that hits both passes alike mostly cancels out.
    std::vector<double> parseVsFastest;

    // Takes the time of each pass over the whole input. With 50 MB and times of 0.5, 0.2, 0.25 and
    // 0.4 s the speeds are 100, 250, 200 and 125 MB/s, the fastest bare speed is 250, and the
    // parse scores 0.2 / 0.4 = 0.5 against it.
    void add(const std::array<double, kPasses> &seconds, double megabytes)
    {
        // A time of 0, possible if the clock did not advance, is stored as speed 0 rather than
        // infinity. A value is still added, so all the lists keep one element per repetition.
        for (size_t p = 0; p < kPasses; ++p)
            megabytesPerSecond[p].push_back(seconds[p] > 0 ? megabytes / seconds[p] : 0);
        // Only the bare times go into the search for the fastest; if the parse were among them, it
        // could be compared with itself.
        std::array<double, kBareReaders> bare{};
        std::copy_n(seconds.begin(), kBareReaders, bare.begin());
        // fastest() gives an index into the array, not a time, so the result is looked up again
        // here.
        const double fastestSeconds = bare[BareXMLReaders::fastest(bare)];
        fastest.push_back(fastestSeconds > 0 ? megabytes / fastestSeconds : 0);
        // Time over time, with the bare reader on top: a longer parse gives a smaller ratio, which
        // is the same as parse speed over bare speed because the megabytes cancel.
        parseVsFastest.push_back(seconds[kBareReaders] > 0 ? fastestSeconds / seconds[kBareReaders] : 0);
    }

    // Called once, after the last repetition. A median is little moved by a single disturbed
    // repetition, where a mean would be pulled along.
    void report(benchmark::State &state) const
    {
        // The counter names are made from the reader names in BareXMLReaders::all(), so renaming a
        // reader there renames its counter here.
        for (size_t r = 0; r < kBareReaders; ++r)
            state.counters[std::string(BareXMLReaders::all()[r].name) + "_MBps"] = BareXMLReaders::median(megabytesPerSecond[r]);
        state.counters["parse_MBps"] = BareXMLReaders::median(megabytesPerSecond[kBareReaders]);
        // Since the winner may change between repetitions, this median can lie above the median of
        // each single reader.
        state.counters["fastest_MBps"] = BareXMLReaders::median(fastest);
        // The median of the ratios, which need not equal parse_MBps divided by fastest_MBps as the
        // two medians may come from different repetitions.
        state.counters["parse_vs_fastest"] = BareXMLReaders::median(parseVsFastest);
    }
};

// One bare pass; false (and the benchmark stopped) when a reader found the
// document malformed or counted other elements than the others.
bool barePass(benchmark::State &state, size_t reader, const QByteArray &xml, qint64 &elements)
{
    // A negative count is how a reader reports that it could not read the document.
    const qint64 counted = BareXMLReaders::all()[reader].pass(xml);
    // A negative elements means that nobody has counted this document yet, so the first reader's
    // count is taken as it is and later ones must equal it. If the first finds 1200 elements, a
    // second count of 1200 passes and 1199 stops the benchmark. This shows that the readers went
    // through the same content and that their times can be compared.
    if (counted < 0 || (elements >= 0 && counted != elements)) {
        state.SkipWithError((std::string(BareXMLReaders::all()[reader].name) + " did not read the document as the others did").c_str());
        return false;
    }
    // Written back to the caller's slot for this document, where it stays for the next reader and
    // the next repetition.
    elements = counted;
    return true;
}

// Every document read by each bare reader and into a feed, in turns, per
// iteration. The parsed feeds are kept to the end of the iteration (as a
// fetch keeps its pages); bytes_per_entry is the heap they keep (pooled
// strings included) per entry, the most seen over the iterations.
void parseAgainstBareReaders(benchmark::State &state, const std::vector<QByteArray> &documents)
{
    const double megabytes = double(totalBytes(documents)) / 1e6;
    // One count per document, -1 for not yet known. It is declared outside the loop, so counts are
    // compared over all the repetitions and not just among the readers of one.
    std::vector<qint64> elements(documents.size(), -1);
    Samples samples;
    double bytesPerEntry = 0;
    for (auto _ : state) {
        std::array<double, kPasses> seconds{};
        // Declared inside the loop so that the feeds are released at the end of each iteration,
        // before the next one takes its first heap reading.
        std::vector<GDataFeedPtr> kept;
        // Must come before the first heap reading: the list's own buffer is then left out of the
        // bytes per entry, and push_back does not have to reallocate between the passes.
        kept.reserve(documents.size());
        qint64 entries = 0;
        const qint64 before = heapInUse();
        for (size_t d = 0; d < documents.size(); ++d) {
            for (size_t turn = 0; turn < kPasses; ++turn) {
                // Turns the order by one place per document: document 0 runs 0, 1, 2, 3, document
                // 1 runs 1, 2, 3, 0. The first pass over a document may have to bring its bytes
                // into the cache for the others, and over 100 pages each pass goes first 25 times.
                // With a single document the order is 0, 1, 2, 3 in each iteration.
                const size_t p = (d + turn) % kPasses;
                const auto start = Clock::now();
                if (p < kBareReaders) {
                    // barePass has already put the benchmark into its error state when it gives
                    // false. Google Benchmark allows a loop over the state to be left early only
                    // after that, so the return must not come without it.
                    if (!barePass(state, p, documents[d], elements[d]))
                        return;
                    seconds[p] += std::chrono::duration<double>(Clock::now() - start).count();
                    continue;
                }
                // Creating the feed lies inside the measured time, as part of what a caller pays
                // for a parse.
                auto feed = GDataFeedDocList::feed();
                QCError error;
                const bool read = feed->readXMLData(documents[d], &error);
                // The clock is read before the result is checked and stored, so entries() and
                // push_back are not charged to the parse. Times add up over the documents, to
                // match the total in megabytes.
                seconds[p] += std::chrono::duration<double>(Clock::now() - start).count();
                // A feed without entries counts as a failure too. This also keeps the sum of
                // entries above zero for the division after the loop.
                if (!read || feed->entries().isEmpty()) {
                    state.SkipWithError("a document did not parse");
                    return;
                }
                entries += feed->entries().size();
                // Keeps the feed alive past the second heap reading. If it were dropped here, its
                // memory would be gone before it was measured, and freeing it would fall between
                // the timed passes.
                kept.push_back(std::move(feed));
            }
        }
        // Has to be read while kept still holds all the feeds; the growth since the first reading
        // is what they occupy.
        const qint64 after = heapInUse();
        // Growth of 20,000,000 bytes over 10,000 entries would give 2000. An iteration that finds
        // strings still in the pool would show less growth, so the largest value is kept and not
        // the last. The list of documents must not be empty, as entries would then be 0.
        bytesPerEntry = std::max(bytesPerEntry, double(after - before) / double(entries));
        samples.add(seconds, megabytes);
        // The time column of the benchmark shows the layer's parse alone; the bare passes of the
        // same iteration appear only in the counters. This takes effect because the benchmarks are
        // registered with UseManualTime.
        state.SetIterationTime(seconds[kBareReaders]);
    }
    samples.report(state);
    state.counters["bytes_per_entry"] = bytesPerEntry;
    state.counters["MB"] = megabytes;
}

// One iteration reads all the pages with each of the four passes and holds 10,000 parsed entries
// at its end.
void BM_ServicePages(benchmark::State &state)
{
    parseAgainstBareReaders(state, servicePages());
}

// The same pages split over four threads, each bare reader and the layer's
// parse in turns (the order turning from repetition to repetition): what the
// shared string pool's locks cost when pages are parsed side by side.
void BM_ServicePagesOnThreads(benchmark::State &state)
{
    // Also the stride by which the pages are dealt out, so both change together.
    constexpr int kThreads = 4;
    const auto &pages = servicePages();
    const double megabytes = double(totalBytes(pages)) / 1e6;
    // Runs one pass over all the pages on freshly started threads and returns true if no page
    // failed. The time its caller takes includes starting and joining the threads, which is the
    // same work for each pass.
    auto onThreads = [&pages](size_t pass) {
        std::vector<std::thread> threads;
        // Atomic because several threads may set it at once. It is only ever set to true, so the
        // order of the writes does not matter.
        std::atomic<bool> failed{false};
        for (int t = 0; t < kThreads; ++t) {
            // t is captured by value since the loop changes it while the threads are already
            // running. The rest is captured by reference, which holds because the threads are
            // joined before this function returns.
            threads.emplace_back([&, t] {
                // Deals the pages out in a fixed way, without a shared counter or a lock: thread 1
                // takes pages 1, 5, 9 and so on to 97, and each thread gets 25 of the 100. The
                // only contention is then what the parsers themselves bring.
                for (size_t i = size_t(t); i < pages.size(); i += kThreads) {
                    if (pass < kBareReaders) {
                        // Only unreadable pages are reported here; element counts are not compared
                        // between the readers as barePass does.
                        if (BareXMLReaders::all()[pass].pass(pages[i]) < 0)
                            failed = true;
                        continue;
                    }
                    // The feed is released at the end of each round, on the thread that parsed it.
                    // Unlike in parseAgainstBareReaders, the time for freeing it is therefore part
                    // of the measurement, and no heap figure is taken.
                    auto feed = GDataFeedDocList::feed();
                    QCError error;
                    if (!feed->readXMLData(pages[i], &error))
                        failed = true;
                }
            });
        }
        // Needed before failed is read and before the locals that the threads refer to go away;
        // destroying a std::thread that is still joinable would end the program.
        for (auto &thread : threads)
            thread.join();
        return !failed;
    };
    Samples samples;
    // The loop over the state gives no index, so the repetitions are counted by hand to turn the
    // order.
    size_t repetition = 0;
    for (auto _ : state) {
        std::array<double, kPasses> seconds{};
        for (size_t turn = 0; turn < kPasses; ++turn) {
            // Repetition 5 starts with pass 1 and runs 1, 2, 3, 0. The whole set of pages is one
            // turn here, where parseAgainstBareReaders turns the order per document.
            const size_t p = (repetition + turn) % kPasses;
            const auto start = Clock::now();
            if (!onThreads(p)) {
                state.SkipWithError("a page did not parse");
                return;
            }
            // Assigned and not added, because each pass runs once per repetition. It is elapsed
            // time for all four threads together, so the speeds are for the group and not per
            // thread.
            seconds[p] = std::chrono::duration<double>(Clock::now() - start).count();
        }
        ++repetition;
        samples.add(seconds, megabytes);
        state.SetIterationTime(seconds[kBareReaders]);
    }
    samples.report(state);
}

// A short document, where the fixed cost of setting up a reader weighs the most.
void BM_Page100(benchmark::State &state) { parseAgainstBareReaders(state, page()); }
void BM_Feed9MB(benchmark::State &state) { parseAgainstBareReaders(state, nineMegabyteFeed()); }

} // namespace

// Nine repetitions are fixed instead of letting the library choose a number, and an odd number
// gives the medians a true middle value. Unit changes only how the time is printed.
BENCHMARK(BM_ServicePages)->UseManualTime()->Iterations(9)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ServicePagesOnThreads)->UseManualTime()->Iterations(9)->Unit(benchmark::kMillisecond);
// One repetition reads only 100 entries per pass, so many more are affordable, and needed to
// steady such short times.
BENCHMARK(BM_Page100)->UseManualTime()->Iterations(201)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Feed9MB)->UseManualTime()->Iterations(7)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    // libxml2 asks for its global state to be set up on the main thread before other threads use
    // it; BM_ServicePagesOnThreads later runs that reader on four threads at once.
    xmlInitParser();
    // Called for its effect alone: it builds the static pages now, so that their generation and
    // its many temporary strings are done with before the first benchmark starts.
    servicePages();
    return runBenchmarks(argc, argv);
}
