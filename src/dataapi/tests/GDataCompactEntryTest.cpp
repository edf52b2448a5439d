// Entries are kept compact (pooled records, addresses with the entry's own
// resource ID cut out, plain unknown elements folded): they must read, answer
// and write exactly as before.
#include "dataapi/GDataDocConstants.h"
#include "dataapi/GDataEntryDocBase.h"
#include "dataapi/GDataEntryFileDoc.h"
#include "dataapi/GDataFeedDocList.h"
#include "dataapi/GDataStringPool.h"

#include "QtPrinters.h"

#include <gtest/gtest.h>

#include <QXmlStreamReader>

#include <atomic>
#include <thread>
#include <vector>

namespace {

using namespace Qt::StringLiterals;

// Three entries of a service page (a document in a folder, a file with its
// name and checksum elements, a spreadsheet), then odd ones: unknown elements
// of every shape, escaped and non-ASCII text, a resource ID that the title,
// another folder's ID and its own links repeat; a one-character key found all
// over its addresses; an empty key; no resource ID at all.
const char *kFeed = R"XML(<?xml version='1.0' encoding='UTF-8'?>
<feed xmlns="http://www.w3.org/2005/Atom" xmlns:app="http://www.w3.org/2007/app" xmlns:gd="http://schemas.google.com/g/2005" xmlns:docs="http://schemas.google.com/docs/2007" xmlns:batch="http://schemas.google.com/gdata/batch" xmlns:gAcl="http://schemas.google.com/acl/2007" xmlns:openSearch="http://a9.com/-/spec/opensearch/1.1/" xmlns:gs="http://schemas.google.com/spreadsheets/2006" xmlns:gContact="http://schemas.google.com/contact/2008" gd:etag="W/&quot;Fmxmhd59e&quot;"><id>http://127.0.0.1:47811/feeds/default/private/full</id><updated>2026-12-13T23:34:09.890Z</updated><title>Available Documents - demo@cordwyn.test</title><link rel="http://schemas.google.com/g/2005#feed" type="application/atom+xml" href="http://127.0.0.1:47811/feeds/default/private/full"/><link rel="http://schemas.google.com/g/2005#post" type="application/atom+xml" href="http://127.0.0.1:47811/feeds/default/private/full"/><link rel="http://schemas.google.com/g/2005#batch" type="application/atom+xml" href="http://127.0.0.1:47811/feeds/default/private/full/batch"/><link rel="http://schemas.google.com/g/2005#resumable-create-media" type="application/atom+xml" href="http://127.0.0.1:47811/feeds/upload/create-session/default/private/full"/><link rel="self" type="application/atom+xml" href="http://127.0.0.1:47811/feeds/default/private/full?showfolders=true&amp;showhidden=true&amp;max-results=100"/><link rel="next" type="application/atom+xml" href="http://127.0.0.1:47811/feeds/default/private/full?showfolders=true&amp;showhidden=true&amp;max-results=100&amp;start-key=MTc5MTM4NTU1MDEzM3xkb2N1bWVudDowbWREaFJJY2E2SXpk"/><author><name>demo</name><email>demo@cordwyn.test</email></author><openSearch:totalResults>967</openSearch:totalResults><openSearch:startIndex>1</openSearch:startIndex><openSearch:itemsPerPage>100</openSearch:itemsPerPage>

<entry gd:etag="&quot;E2e0&quot;"><id>http://127.0.0.1:47811/feeds/id/document%3A0rsdaKU5yGvsj</id><published>2026-10-05T15:01:58.133Z</published><updated>2026-12-02T11:41:29.133Z</updated><app:edited>2026-12-02T11:41:29.133Z</app:edited><gd:lastViewed>2026-12-02T11:41:29.133Z</gd:lastViewed><category scheme="http://schemas.google.com/g/2005#kind" term="http://schemas.google.com/docs/2007#document" label="document"/><category scheme="http://schemas.google.com/g/2005/labels" term="http://schemas.google.com/g/2005/labels#viewed" label="viewed"/><title>summary invoice 1000</title><content type="text/html" src="http://127.0.0.1:47811/feeds/download/documents/Export?id=0rsdaKU5yGvsj"/><link rel="alternate" type="text/html" href="http://127.0.0.1:47811/doc?id=0rsdaKU5yGvsj"/><link rel="self" type="application/atom+xml" href="http://127.0.0.1:47811/feeds/default/private/full/document%3A0rsdaKU5yGvsj"/><link rel="edit" type="application/atom+xml" href="http://127.0.0.1:47811/feeds/default/private/full/document%3A0rsdaKU5yGvsj"/><link rel="edit-media" type="text/html" href="http://127.0.0.1:47811/feeds/default/media/document%3A0rsdaKU5yGvsj"/><link rel="http://schemas.google.com/g/2005#resumable-edit-media" type="application/atom+xml" href="http://127.0.0.1:47811/feeds/upload/create-session/default/private/full/document%3A0rsdaKU5yGvsj"/><link rel="http://schemas.google.com/docs/2007#parent" type="application/atom+xml" href="http://127.0.0.1:47811/feeds/default/private/full/folder%3A01dKQ6jUOJqNi" title="Folder 49 project"/><author><name>demo</name><email>demo@cordwyn.test</email></author><gd:resourceId>document:0rsdaKU5yGvsj</gd:resourceId><gd:lastModifiedBy><name>demo</name><email>demo@cordwyn.test</email></gd:lastModifiedBy><gd:quotaBytesUsed>0</gd:quotaBytesUsed><docs:writersCanInvite value="true"/><gd:feedLink rel="http://schemas.google.com/acl/2007#accessControlList" href="http://127.0.0.1:47811/feeds/default/private/full/document%3A0rsdaKU5yGvsj/acl"/><gd:feedLink rel="http://schemas.google.com/docs/2007/revisions" href="http://127.0.0.1:47811/feeds/default/private/full/document%3A0rsdaKU5yGvsj/revisions"/></entry>
<entry gd:etag="&quot;Ehi&quot;"><id>http://127.0.0.1:47811/feeds/id/file%3A062RzoZRdNOJB</id><published>2026-10-02T14:09:38.133Z</published><updated>2026-11-29T21:43:18.133Z</updated><app:edited>2026-11-29T21:43:18.133Z</app:edited><category scheme="http://schemas.google.com/g/2005#kind" term="http://schemas.google.com/docs/2007#file" label="file"/><title>schedule project 218.txt</title><content type="text/plain" src="http://127.0.0.1:47811/feeds/download/file/Export?id=062RzoZRdNOJB"/><link rel="alternate" type="text/html" href="http://127.0.0.1:47811/doc?id=062RzoZRdNOJB"/><link rel="self" type="application/atom+xml" href="http://127.0.0.1:47811/feeds/default/private/full/file%3A062RzoZRdNOJB"/><link rel="edit" type="application/atom+xml" href="http://127.0.0.1:47811/feeds/default/private/full/file%3A062RzoZRdNOJB"/><link rel="edit-media" type="text/plain" href="http://127.0.0.1:47811/feeds/default/media/file%3A062RzoZRdNOJB"/><link rel="http://schemas.google.com/g/2005#resumable-edit-media" type="application/atom+xml" href="http://127.0.0.1:47811/feeds/upload/create-session/default/private/full/file%3A062RzoZRdNOJB"/><link rel="http://schemas.google.com/docs/2007#parent" type="application/atom+xml" href="http://127.0.0.1:47811/feeds/default/private/full/folder%3A0vFS0uS4Xpaf" title="Folder 31 harbour"/><author><name>demo</name><email>demo@cordwyn.test</email></author><gd:resourceId>file:062RzoZRdNOJB</gd:resourceId><gd:lastModifiedBy><name>demo</name><email>demo@cordwyn.test</email></gd:lastModifiedBy><gd:quotaBytesUsed>156</gd:quotaBytesUsed><docs:writersCanInvite value="true"/><docs:filename>schedule project 218.txt</docs:filename><docs:suggestedFilename>schedule project 218.txt</docs:suggestedFilename><docs:md5Checksum>41fee950cbb6e8eca6174d08b16b8358</docs:md5Checksum><gd:feedLink rel="http://schemas.google.com/acl/2007#accessControlList" href="http://127.0.0.1:47811/feeds/default/private/full/file%3A062RzoZRdNOJB/acl"/><gd:feedLink rel="http://schemas.google.com/docs/2007/revisions" href="http://127.0.0.1:47811/feeds/default/private/full/file%3A062RzoZRdNOJB/revisions"/></entry>
<entry gd:etag="&quot;Eno&quot;"><id>http://127.0.0.1:47811/feeds/id/spreadsheet%3A080N6JQZqZm6A</id><published>2026-09-29T04:36:26.133Z</published><updated>2026-11-23T06:47:57.133Z</updated><app:edited>2026-11-23T06:47:57.133Z</app:edited><category scheme="http://schemas.google.com/g/2005#kind" term="http://schemas.google.com/docs/2007#spreadsheet" label="spreadsheet"/><title>minutes plan 288</title><content type="text/html" src="http://127.0.0.1:47811/feeds/download/spreadsheets/Export?id=080N6JQZqZm6A"/><link rel="alternate" type="text/html" href="http://127.0.0.1:47811/doc?id=080N6JQZqZm6A"/><link rel="self" type="application/atom+xml" href="http://127.0.0.1:47811/feeds/default/private/full/spreadsheet%3A080N6JQZqZm6A"/><link rel="edit" type="application/atom+xml" href="http://127.0.0.1:47811/feeds/default/private/full/spreadsheet%3A080N6JQZqZm6A"/><link rel="edit-media" type="text/html" href="http://127.0.0.1:47811/feeds/default/media/spreadsheet%3A080N6JQZqZm6A"/><link rel="http://schemas.google.com/g/2005#resumable-edit-media" type="application/atom+xml" href="http://127.0.0.1:47811/feeds/upload/create-session/default/private/full/spreadsheet%3A080N6JQZqZm6A"/><link rel="http://schemas.google.com/docs/2007#parent" type="application/atom+xml" href="http://127.0.0.1:47811/feeds/default/private/full/folder%3A0392pgm3-LBX" title="Folder 3 schedule"/><link rel="http://schemas.google.com/spreadsheets/2006#worksheetsfeed" type="application/atom+xml" href="http://127.0.0.1:47811/feeds/worksheets/080N6JQZqZm6A/private/full"/><author><name>demo</name><email>demo@cordwyn.test</email></author><gd:resourceId>spreadsheet:080N6JQZqZm6A</gd:resourceId><gd:lastModifiedBy><name>demo</name><email>demo@cordwyn.test</email></gd:lastModifiedBy><gd:quotaBytesUsed>0</gd:quotaBytesUsed><docs:writersCanInvite value="true"/><gd:feedLink rel="http://schemas.google.com/acl/2007#accessControlList" href="http://127.0.0.1:47811/feeds/default/private/full/spreadsheet%3A080N6JQZqZm6A/acl"/><gd:feedLink rel="http://schemas.google.com/docs/2007/revisions" href="http://127.0.0.1:47811/feeds/default/private/full/spreadsheet%3A080N6JQZqZm6A/revisions"/></entry>
<entry gd:etag="W/&quot;odd&amp;&lt;&quot;" xmlns:x="urn:example:extra"><id>http://127.0.0.1:47811/feeds/id/document%3A0oddKEY1</id><published>2026-10-05T15:01:58.133Z</published><updated>2026-12-02T11:41:29.5+01:00</updated><category scheme="http://schemas.google.com/g/2005#kind" term="http://schemas.google.com/docs/2007#document" label="document"/><category scheme="urn:labels" term="caf&#233; &quot;x&quot; &amp; y" label="tab&#9;nl&#10;"/><category term="bare"/><title>Copy of 0oddKEY1 — 0oddKEY1 &lt;draft&gt; &amp; “quotes” 😀</title><content type="text/html" src="http://127.0.0.1:47811/feeds/download/documents/Export?id=0oddKEY1&amp;exportFormat=0oddKEY1"/><link rel="alternate" type="text/html" href="http://127.0.0.1:47811/doc?id=0oddKEY1"/><link rel="self" href="http://127.0.0.1:47811/feeds/default/private/full/document%3A0oddKEY1"/><link rel="edit" type="" href="http://127.0.0.1:47811/feeds/default/private/full/document%3A0oddKEY1"/><link rel="http://schemas.google.com/docs/2007#parent" type="application/atom+xml" href="http://127.0.0.1:47811/feeds/default/private/full/folder%3A0oddKEY1x" title="Folder named 0oddKEY1 &amp; co"/><link rel="x-photo" type="image/png" href="http://127.0.0.1:47811/photo/0oddKEY1" gd:etag="&quot;ph0oddKEY1&quot;"/><link href="relative/0oddKEY1/0oddKEY1"/><author><name>Zoë &amp; Ann</name></author><author><email>only@cordwyn.test</email></author><gd:resourceId>document:0oddKEY1</gd:resourceId><gd:lastModifiedBy><name>bob</name></gd:lastModifiedBy><x:note kind="a&amp;b" x:flag="1">Text with 0oddKEY1 &amp; <x:b>bold</x:b> tail<x:empty/></x:note><docs:filename>Copy of 0oddKEY1 — 0oddKEY1 &lt;draft&gt; &amp; “quotes” 😀</docs:filename><y:thing xmlns:y="urn:example:y" y:attr="v"><y:inner>0oddKEY1</y:inner></y:thing><docs:suggestedFilename></docs:suggestedFilename><z:leaf xmlns:z="urn:example:z">plain</z:leaf><docs:md5Checksum><![CDATA[cd<ata>]]></docs:md5Checksum><gd:feedLink rel="http://schemas.google.com/acl/2007#accessControlList" href="http://127.0.0.1:47811/feeds/default/private/full/document%3A0oddKEY1/acl"/><gd:feedLink rel="http://schemas.google.com/docs/2007/revisions" href="http://127.0.0.1:47811/feeds/default/private/full/document%3A0oddKEY1/revisions"/></entry>
<entry><id>http://127.0.0.1:47811/feeds/id/pdf%3A0</id><category scheme="http://schemas.google.com/g/2005#kind" term="http://schemas.google.com/docs/2007#pdf" label="pdf"/><title>0</title><content type="application/pdf" src="http://127.0.0.1:47811/feeds/download/file/Export?id=0"/><link rel="self" type="application/atom+xml" href="http://127.0.0.1:47811/feeds/default/private/full/pdf%3A0"/><gd:resourceId>pdf:0</gd:resourceId><gd:deleted/></entry>
<entry><id>urn:no-resource-id</id><category scheme="http://schemas.google.com/g/2005#kind" term="http://schemas.google.com/docs/2007#folder" label="folder"/><title></title><link rel="self" type="application/atom+xml" href="http://127.0.0.1:47811/feeds/default/private/full/folder%3A"/><gd:resourceId>folder:</gd:resourceId></entry>
<entry><title>No identity</title><link rel="edit" type="application/atom+xml" href="http://127.0.0.1:47811/x"/></entry>
</feed>
)XML";

// XMLData() of each entry of kFeed, then of the feed: byte for byte what the
// layer wrote before entries were kept compact, but for one mended fault (it
// wrote y:thing's namespace declaration twice on its tag, which is not XML).
const char *kExpectedEntries[] = {
    R"XML(<?xml version="1.0" encoding="UTF-8"?><entry xmlns="http://www.w3.org/2005/Atom" xmlns:app="http://www.w3.org/2007/app" xmlns:gd="http://schemas.google.com/g/2005" xmlns:docs="http://schemas.google.com/docs/2007" xmlns:batch="http://schemas.google.com/gdata/batch" xmlns:gAcl="http://schemas.google.com/acl/2007" xmlns:openSearch="http://a9.com/-/spec/opensearch/1.1/" xmlns:gContact="http://schemas.google.com/contact/2008" xmlns:gs="http://schemas.google.com/spreadsheets/2006" gd:etag="&quot;E2e0&quot;"><id>http://127.0.0.1:47811/feeds/id/document%3A0rsdaKU5yGvsj</id><updated>2026-12-02T11:41:29.133Z</updated><title>summary invoice 1000</title><category scheme="http://schemas.google.com/g/2005#kind" term="http://schemas.google.com/docs/2007#document" label="document"/><category scheme="http://schemas.google.com/g/2005/labels" term="http://schemas.google.com/g/2005/labels#viewed" label="viewed"/><link rel="alternate" type="text/html" href="http://127.0.0.1:47811/doc?id=0rsdaKU5yGvsj"/><link rel="self" type="application/atom+xml" href="http://127.0.0.1:47811/feeds/default/private/full/document%3A0rsdaKU5yGvsj"/><link rel="edit" type="application/atom+xml" href="http://127.0.0.1:47811/feeds/default/private/full/document%3A0rsdaKU5yGvsj"/><link rel="edit-media" type="text/html" href="http://127.0.0.1:47811/feeds/default/media/document%3A0rsdaKU5yGvsj"/><link rel="http://schemas.google.com/g/2005#resumable-edit-media" type="application/atom+xml" href="http://127.0.0.1:47811/feeds/upload/create-session/default/private/full/document%3A0rsdaKU5yGvsj"/><link rel="http://schemas.google.com/docs/2007#parent" type="application/atom+xml" href="http://127.0.0.1:47811/feeds/default/private/full/folder%3A01dKQ6jUOJqNi" title="Folder 49 project"/><author><name>demo</name><email>demo@cordwyn.test</email></author><published>2026-10-05T15:01:58.133Z</published><app:edited>2026-12-02T11:41:29.133Z</app:edited><content type="text/html" src="http://127.0.0.1:47811/feeds/download/documents/Export?id=0rsdaKU5yGvsj"/><gd:feedLink rel="http://schemas.google.com/acl/2007#accessControlList" href="http://127.0.0.1:47811/feeds/default/private/full/document%3A0rsdaKU5yGvsj/acl"/><gd:feedLink rel="http://schemas.google.com/docs/2007/revisions" href="http://127.0.0.1:47811/feeds/default/private/full/document%3A0rsdaKU5yGvsj/revisions"/><gd:resourceId>document:0rsdaKU5yGvsj</gd:resourceId><gd:lastViewed>2026-12-02T11:41:29.133Z</gd:lastViewed><gd:lastModifiedBy><name>demo</name><email>demo@cordwyn.test</email></gd:lastModifiedBy><gd:quotaBytesUsed>0</gd:quotaBytesUsed><docs:writersCanInvite value="true"/></entry>
)XML",
    R"XML(<?xml version="1.0" encoding="UTF-8"?><entry xmlns="http://www.w3.org/2005/Atom" xmlns:app="http://www.w3.org/2007/app" xmlns:gd="http://schemas.google.com/g/2005" xmlns:docs="http://schemas.google.com/docs/2007" xmlns:batch="http://schemas.google.com/gdata/batch" xmlns:gAcl="http://schemas.google.com/acl/2007" xmlns:openSearch="http://a9.com/-/spec/opensearch/1.1/" xmlns:gContact="http://schemas.google.com/contact/2008" xmlns:gs="http://schemas.google.com/spreadsheets/2006" gd:etag="&quot;Ehi&quot;"><id>http://127.0.0.1:47811/feeds/id/file%3A062RzoZRdNOJB</id><updated>2026-11-29T21:43:18.133Z</updated><title>schedule project 218.txt</title><category scheme="http://schemas.google.com/g/2005#kind" term="http://schemas.google.com/docs/2007#file" label="file"/><link rel="alternate" type="text/html" href="http://127.0.0.1:47811/doc?id=062RzoZRdNOJB"/><link rel="self" type="application/atom+xml" href="http://127.0.0.1:47811/feeds/default/private/full/file%3A062RzoZRdNOJB"/><link rel="edit" type="application/atom+xml" href="http://127.0.0.1:47811/feeds/default/private/full/file%3A062RzoZRdNOJB"/><link rel="edit-media" type="text/plain" href="http://127.0.0.1:47811/feeds/default/media/file%3A062RzoZRdNOJB"/><link rel="http://schemas.google.com/g/2005#resumable-edit-media" type="application/atom+xml" href="http://127.0.0.1:47811/feeds/upload/create-session/default/private/full/file%3A062RzoZRdNOJB"/><link rel="http://schemas.google.com/docs/2007#parent" type="application/atom+xml" href="http://127.0.0.1:47811/feeds/default/private/full/folder%3A0vFS0uS4Xpaf" title="Folder 31 harbour"/><author><name>demo</name><email>demo@cordwyn.test</email></author><published>2026-10-02T14:09:38.133Z</published><app:edited>2026-11-29T21:43:18.133Z</app:edited><content type="text/plain" src="http://127.0.0.1:47811/feeds/download/file/Export?id=062RzoZRdNOJB"/><gd:feedLink rel="http://schemas.google.com/acl/2007#accessControlList" href="http://127.0.0.1:47811/feeds/default/private/full/file%3A062RzoZRdNOJB/acl"/><gd:feedLink rel="http://schemas.google.com/docs/2007/revisions" href="http://127.0.0.1:47811/feeds/default/private/full/file%3A062RzoZRdNOJB/revisions"/><gd:resourceId>file:062RzoZRdNOJB</gd:resourceId><gd:lastModifiedBy><name>demo</name><email>demo@cordwyn.test</email></gd:lastModifiedBy><gd:quotaBytesUsed>156</gd:quotaBytesUsed><docs:writersCanInvite value="true"/><docs:filename>schedule project 218.txt</docs:filename><docs:suggestedFilename>schedule project 218.txt</docs:suggestedFilename><docs:md5Checksum>41fee950cbb6e8eca6174d08b16b8358</docs:md5Checksum></entry>
)XML",
    R"XML(<?xml version="1.0" encoding="UTF-8"?><entry xmlns="http://www.w3.org/2005/Atom" xmlns:app="http://www.w3.org/2007/app" xmlns:gd="http://schemas.google.com/g/2005" xmlns:docs="http://schemas.google.com/docs/2007" xmlns:batch="http://schemas.google.com/gdata/batch" xmlns:gAcl="http://schemas.google.com/acl/2007" xmlns:openSearch="http://a9.com/-/spec/opensearch/1.1/" xmlns:gContact="http://schemas.google.com/contact/2008" xmlns:gs="http://schemas.google.com/spreadsheets/2006" gd:etag="&quot;Eno&quot;"><id>http://127.0.0.1:47811/feeds/id/spreadsheet%3A080N6JQZqZm6A</id><updated>2026-11-23T06:47:57.133Z</updated><title>minutes plan 288</title><category scheme="http://schemas.google.com/g/2005#kind" term="http://schemas.google.com/docs/2007#spreadsheet" label="spreadsheet"/><link rel="alternate" type="text/html" href="http://127.0.0.1:47811/doc?id=080N6JQZqZm6A"/><link rel="self" type="application/atom+xml" href="http://127.0.0.1:47811/feeds/default/private/full/spreadsheet%3A080N6JQZqZm6A"/><link rel="edit" type="application/atom+xml" href="http://127.0.0.1:47811/feeds/default/private/full/spreadsheet%3A080N6JQZqZm6A"/><link rel="edit-media" type="text/html" href="http://127.0.0.1:47811/feeds/default/media/spreadsheet%3A080N6JQZqZm6A"/><link rel="http://schemas.google.com/g/2005#resumable-edit-media" type="application/atom+xml" href="http://127.0.0.1:47811/feeds/upload/create-session/default/private/full/spreadsheet%3A080N6JQZqZm6A"/><link rel="http://schemas.google.com/docs/2007#parent" type="application/atom+xml" href="http://127.0.0.1:47811/feeds/default/private/full/folder%3A0392pgm3-LBX" title="Folder 3 schedule"/><link rel="http://schemas.google.com/spreadsheets/2006#worksheetsfeed" type="application/atom+xml" href="http://127.0.0.1:47811/feeds/worksheets/080N6JQZqZm6A/private/full"/><author><name>demo</name><email>demo@cordwyn.test</email></author><published>2026-09-29T04:36:26.133Z</published><app:edited>2026-11-23T06:47:57.133Z</app:edited><content type="text/html" src="http://127.0.0.1:47811/feeds/download/spreadsheets/Export?id=080N6JQZqZm6A"/><gd:feedLink rel="http://schemas.google.com/acl/2007#accessControlList" href="http://127.0.0.1:47811/feeds/default/private/full/spreadsheet%3A080N6JQZqZm6A/acl"/><gd:feedLink rel="http://schemas.google.com/docs/2007/revisions" href="http://127.0.0.1:47811/feeds/default/private/full/spreadsheet%3A080N6JQZqZm6A/revisions"/><gd:resourceId>spreadsheet:080N6JQZqZm6A</gd:resourceId><gd:lastModifiedBy><name>demo</name><email>demo@cordwyn.test</email></gd:lastModifiedBy><gd:quotaBytesUsed>0</gd:quotaBytesUsed><docs:writersCanInvite value="true"/></entry>
)XML",
    R"XML(<?xml version="1.0" encoding="UTF-8"?><entry xmlns="http://www.w3.org/2005/Atom" xmlns:app="http://www.w3.org/2007/app" xmlns:gd="http://schemas.google.com/g/2005" xmlns:docs="http://schemas.google.com/docs/2007" xmlns:batch="http://schemas.google.com/gdata/batch" xmlns:gAcl="http://schemas.google.com/acl/2007" xmlns:openSearch="http://a9.com/-/spec/opensearch/1.1/" xmlns:gContact="http://schemas.google.com/contact/2008" xmlns:gs="http://schemas.google.com/spreadsheets/2006" gd:etag="W/&quot;odd&amp;&lt;&quot;"><id>http://127.0.0.1:47811/feeds/id/document%3A0oddKEY1</id><updated>2026-12-02T10:41:29.500Z</updated><title>Copy of 0oddKEY1 — 0oddKEY1 &lt;draft&gt; &amp; “quotes” 😀</title><category scheme="http://schemas.google.com/g/2005#kind" term="http://schemas.google.com/docs/2007#document" label="document"/><category scheme="urn:labels" term="café &quot;x&quot; &amp; y" label="tab&#9;nl&#10;"/><category term="bare"/><link rel="alternate" type="text/html" href="http://127.0.0.1:47811/doc?id=0oddKEY1"/><link rel="self" href="http://127.0.0.1:47811/feeds/default/private/full/document%3A0oddKEY1"/><link rel="edit" href="http://127.0.0.1:47811/feeds/default/private/full/document%3A0oddKEY1"/><link rel="http://schemas.google.com/docs/2007#parent" type="application/atom+xml" href="http://127.0.0.1:47811/feeds/default/private/full/folder%3A0oddKEY1x" title="Folder named 0oddKEY1 &amp; co"/><link rel="x-photo" type="image/png" href="http://127.0.0.1:47811/photo/0oddKEY1" gd:etag="&quot;ph0oddKEY1&quot;"/><link href="relative/0oddKEY1/0oddKEY1"/><author><name>Zoë &amp; Ann</name></author><author><email>only@cordwyn.test</email></author><published>2026-10-05T15:01:58.133Z</published><content type="text/html" src="http://127.0.0.1:47811/feeds/download/documents/Export?id=0oddKEY1&amp;exportFormat=0oddKEY1"/><gd:feedLink rel="http://schemas.google.com/acl/2007#accessControlList" href="http://127.0.0.1:47811/feeds/default/private/full/document%3A0oddKEY1/acl"/><gd:feedLink rel="http://schemas.google.com/docs/2007/revisions" href="http://127.0.0.1:47811/feeds/default/private/full/document%3A0oddKEY1/revisions"/><gd:resourceId>document:0oddKEY1</gd:resourceId><gd:lastModifiedBy><name>bob</name></gd:lastModifiedBy><x:note xmlns:x="urn:example:extra" kind="a&amp;b" x:flag="1">Text with 0oddKEY1 &amp; <x:b xmlns:x="urn:example:extra">bold</x:b> tail<x:empty xmlns:x="urn:example:extra"/></x:note><docs:filename>Copy of 0oddKEY1 — 0oddKEY1 &lt;draft&gt; &amp; “quotes” 😀</docs:filename><y:thing xmlns:y="urn:example:y" y:attr="v"><y:inner>0oddKEY1</y:inner></y:thing><docs:suggestedFilename/><z:leaf xmlns:z="urn:example:z">plain</z:leaf><docs:md5Checksum>cd&lt;ata&gt;</docs:md5Checksum></entry>
)XML",
    R"XML(<?xml version="1.0" encoding="UTF-8"?><entry xmlns="http://www.w3.org/2005/Atom" xmlns:app="http://www.w3.org/2007/app" xmlns:gd="http://schemas.google.com/g/2005" xmlns:docs="http://schemas.google.com/docs/2007" xmlns:batch="http://schemas.google.com/gdata/batch" xmlns:gAcl="http://schemas.google.com/acl/2007" xmlns:openSearch="http://a9.com/-/spec/opensearch/1.1/" xmlns:gContact="http://schemas.google.com/contact/2008" xmlns:gs="http://schemas.google.com/spreadsheets/2006"><id>http://127.0.0.1:47811/feeds/id/pdf%3A0</id><title>0</title><category scheme="http://schemas.google.com/g/2005#kind" term="http://schemas.google.com/docs/2007#pdf" label="pdf"/><link rel="self" type="application/atom+xml" href="http://127.0.0.1:47811/feeds/default/private/full/pdf%3A0"/><content type="application/pdf" src="http://127.0.0.1:47811/feeds/download/file/Export?id=0"/><gd:resourceId>pdf:0</gd:resourceId><gd:deleted/></entry>
)XML",
    R"XML(<?xml version="1.0" encoding="UTF-8"?><entry xmlns="http://www.w3.org/2005/Atom" xmlns:app="http://www.w3.org/2007/app" xmlns:gd="http://schemas.google.com/g/2005" xmlns:docs="http://schemas.google.com/docs/2007" xmlns:batch="http://schemas.google.com/gdata/batch" xmlns:gAcl="http://schemas.google.com/acl/2007" xmlns:openSearch="http://a9.com/-/spec/opensearch/1.1/" xmlns:gContact="http://schemas.google.com/contact/2008" xmlns:gs="http://schemas.google.com/spreadsheets/2006"><id>urn:no-resource-id</id><category scheme="http://schemas.google.com/g/2005#kind" term="http://schemas.google.com/docs/2007#folder" label="folder"/><link rel="self" type="application/atom+xml" href="http://127.0.0.1:47811/feeds/default/private/full/folder%3A"/><gd:resourceId>folder:</gd:resourceId></entry>
)XML",
    R"XML(<?xml version="1.0" encoding="UTF-8"?><entry xmlns="http://www.w3.org/2005/Atom" xmlns:app="http://www.w3.org/2007/app" xmlns:gd="http://schemas.google.com/g/2005" xmlns:docs="http://schemas.google.com/docs/2007" xmlns:batch="http://schemas.google.com/gdata/batch" xmlns:gAcl="http://schemas.google.com/acl/2007" xmlns:openSearch="http://a9.com/-/spec/opensearch/1.1/" xmlns:gContact="http://schemas.google.com/contact/2008" xmlns:gs="http://schemas.google.com/spreadsheets/2006"><title>No identity</title><link rel="edit" type="application/atom+xml" href="http://127.0.0.1:47811/x"/></entry>
)XML",
};
// Inside the feed the entries carry no namespace declarations of their own, since the feed's root
// tag has them; written alone, each entry in kExpectedEntries repeats the whole set. The one
// exception is a prefix the root does not know: x, y and z are declared on the unknown elements
// that use them, in both forms. The text ends with a line break after the closing tag, and that
// byte is compared too.
const char *kExpectedFeed = R"XML(<?xml version="1.0" encoding="UTF-8"?><feed xmlns="http://www.w3.org/2005/Atom" xmlns:app="http://www.w3.org/2007/app" xmlns:gd="http://schemas.google.com/g/2005" xmlns:docs="http://schemas.google.com/docs/2007" xmlns:batch="http://schemas.google.com/gdata/batch" xmlns:gAcl="http://schemas.google.com/acl/2007" xmlns:openSearch="http://a9.com/-/spec/opensearch/1.1/" xmlns:gContact="http://schemas.google.com/contact/2008" xmlns:gs="http://schemas.google.com/spreadsheets/2006" gd:etag="W/&quot;Fmxmhd59e&quot;"><id>http://127.0.0.1:47811/feeds/default/private/full</id><updated>2026-12-13T23:34:09.890Z</updated><title>Available Documents - demo@cordwyn.test</title><link rel="http://schemas.google.com/g/2005#feed" type="application/atom+xml" href="http://127.0.0.1:47811/feeds/default/private/full"/><link rel="http://schemas.google.com/g/2005#post" type="application/atom+xml" href="http://127.0.0.1:47811/feeds/default/private/full"/><link rel="http://schemas.google.com/g/2005#batch" type="application/atom+xml" href="http://127.0.0.1:47811/feeds/default/private/full/batch"/><link rel="http://schemas.google.com/g/2005#resumable-create-media" type="application/atom+xml" href="http://127.0.0.1:47811/feeds/upload/create-session/default/private/full"/><link rel="self" type="application/atom+xml" href="http://127.0.0.1:47811/feeds/default/private/full?showfolders=true&amp;showhidden=true&amp;max-results=100"/><link rel="next" type="application/atom+xml" href="http://127.0.0.1:47811/feeds/default/private/full?showfolders=true&amp;showhidden=true&amp;max-results=100&amp;start-key=MTc5MTM4NTU1MDEzM3xkb2N1bWVudDowbWREaFJJY2E2SXpk"/><author><name>demo</name><email>demo@cordwyn.test</email></author><openSearch:totalResults>967</openSearch:totalResults><openSearch:startIndex>1</openSearch:startIndex><openSearch:itemsPerPage>100</openSearch:itemsPerPage><entry gd:etag="&quot;E2e0&quot;"><id>http://127.0.0.1:47811/feeds/id/document%3A0rsdaKU5yGvsj</id><updated>2026-12-02T11:41:29.133Z</updated><title>summary invoice 1000</title><category scheme="http://schemas.google.com/g/2005#kind" term="http://schemas.google.com/docs/2007#document" label="document"/><category scheme="http://schemas.google.com/g/2005/labels" term="http://schemas.google.com/g/2005/labels#viewed" label="viewed"/><link rel="alternate" type="text/html" href="http://127.0.0.1:47811/doc?id=0rsdaKU5yGvsj"/><link rel="self" type="application/atom+xml" href="http://127.0.0.1:47811/feeds/default/private/full/document%3A0rsdaKU5yGvsj"/><link rel="edit" type="application/atom+xml" href="http://127.0.0.1:47811/feeds/default/private/full/document%3A0rsdaKU5yGvsj"/><link rel="edit-media" type="text/html" href="http://127.0.0.1:47811/feeds/default/media/document%3A0rsdaKU5yGvsj"/><link rel="http://schemas.google.com/g/2005#resumable-edit-media" type="application/atom+xml" href="http://127.0.0.1:47811/feeds/upload/create-session/default/private/full/document%3A0rsdaKU5yGvsj"/><link rel="http://schemas.google.com/docs/2007#parent" type="application/atom+xml" href="http://127.0.0.1:47811/feeds/default/private/full/folder%3A01dKQ6jUOJqNi" title="Folder 49 project"/><author><name>demo</name><email>demo@cordwyn.test</email></author><published>2026-10-05T15:01:58.133Z</published><app:edited>2026-12-02T11:41:29.133Z</app:edited><content type="text/html" src="http://127.0.0.1:47811/feeds/download/documents/Export?id=0rsdaKU5yGvsj"/><gd:feedLink rel="http://schemas.google.com/acl/2007#accessControlList" href="http://127.0.0.1:47811/feeds/default/private/full/document%3A0rsdaKU5yGvsj/acl"/><gd:feedLink rel="http://schemas.google.com/docs/2007/revisions" href="http://127.0.0.1:47811/feeds/default/private/full/document%3A0rsdaKU5yGvsj/revisions"/><gd:resourceId>document:0rsdaKU5yGvsj</gd:resourceId><gd:lastViewed>2026-12-02T11:41:29.133Z</gd:lastViewed><gd:lastModifiedBy><name>demo</name><email>demo@cordwyn.test</email></gd:lastModifiedBy><gd:quotaBytesUsed>0</gd:quotaBytesUsed><docs:writersCanInvite value="true"/></entry><entry gd:etag="&quot;Ehi&quot;"><id>http://127.0.0.1:47811/feeds/id/file%3A062RzoZRdNOJB</id><updated>2026-11-29T21:43:18.133Z</updated><title>schedule project 218.txt</title><category scheme="http://schemas.google.com/g/2005#kind" term="http://schemas.google.com/docs/2007#file" label="file"/><link rel="alternate" type="text/html" href="http://127.0.0.1:47811/doc?id=062RzoZRdNOJB"/><link rel="self" type="application/atom+xml" href="http://127.0.0.1:47811/feeds/default/private/full/file%3A062RzoZRdNOJB"/><link rel="edit" type="application/atom+xml" href="http://127.0.0.1:47811/feeds/default/private/full/file%3A062RzoZRdNOJB"/><link rel="edit-media" type="text/plain" href="http://127.0.0.1:47811/feeds/default/media/file%3A062RzoZRdNOJB"/><link rel="http://schemas.google.com/g/2005#resumable-edit-media" type="application/atom+xml" href="http://127.0.0.1:47811/feeds/upload/create-session/default/private/full/file%3A062RzoZRdNOJB"/><link rel="http://schemas.google.com/docs/2007#parent" type="application/atom+xml" href="http://127.0.0.1:47811/feeds/default/private/full/folder%3A0vFS0uS4Xpaf" title="Folder 31 harbour"/><author><name>demo</name><email>demo@cordwyn.test</email></author><published>2026-10-02T14:09:38.133Z</published><app:edited>2026-11-29T21:43:18.133Z</app:edited><content type="text/plain" src="http://127.0.0.1:47811/feeds/download/file/Export?id=062RzoZRdNOJB"/><gd:feedLink rel="http://schemas.google.com/acl/2007#accessControlList" href="http://127.0.0.1:47811/feeds/default/private/full/file%3A062RzoZRdNOJB/acl"/><gd:feedLink rel="http://schemas.google.com/docs/2007/revisions" href="http://127.0.0.1:47811/feeds/default/private/full/file%3A062RzoZRdNOJB/revisions"/><gd:resourceId>file:062RzoZRdNOJB</gd:resourceId><gd:lastModifiedBy><name>demo</name><email>demo@cordwyn.test</email></gd:lastModifiedBy><gd:quotaBytesUsed>156</gd:quotaBytesUsed><docs:writersCanInvite value="true"/><docs:filename>schedule project 218.txt</docs:filename><docs:suggestedFilename>schedule project 218.txt</docs:suggestedFilename><docs:md5Checksum>41fee950cbb6e8eca6174d08b16b8358</docs:md5Checksum></entry><entry gd:etag="&quot;Eno&quot;"><id>http://127.0.0.1:47811/feeds/id/spreadsheet%3A080N6JQZqZm6A</id><updated>2026-11-23T06:47:57.133Z</updated><title>minutes plan 288</title><category scheme="http://schemas.google.com/g/2005#kind" term="http://schemas.google.com/docs/2007#spreadsheet" label="spreadsheet"/><link rel="alternate" type="text/html" href="http://127.0.0.1:47811/doc?id=080N6JQZqZm6A"/><link rel="self" type="application/atom+xml" href="http://127.0.0.1:47811/feeds/default/private/full/spreadsheet%3A080N6JQZqZm6A"/><link rel="edit" type="application/atom+xml" href="http://127.0.0.1:47811/feeds/default/private/full/spreadsheet%3A080N6JQZqZm6A"/><link rel="edit-media" type="text/html" href="http://127.0.0.1:47811/feeds/default/media/spreadsheet%3A080N6JQZqZm6A"/><link rel="http://schemas.google.com/g/2005#resumable-edit-media" type="application/atom+xml" href="http://127.0.0.1:47811/feeds/upload/create-session/default/private/full/spreadsheet%3A080N6JQZqZm6A"/><link rel="http://schemas.google.com/docs/2007#parent" type="application/atom+xml" href="http://127.0.0.1:47811/feeds/default/private/full/folder%3A0392pgm3-LBX" title="Folder 3 schedule"/><link rel="http://schemas.google.com/spreadsheets/2006#worksheetsfeed" type="application/atom+xml" href="http://127.0.0.1:47811/feeds/worksheets/080N6JQZqZm6A/private/full"/><author><name>demo</name><email>demo@cordwyn.test</email></author><published>2026-09-29T04:36:26.133Z</published><app:edited>2026-11-23T06:47:57.133Z</app:edited><content type="text/html" src="http://127.0.0.1:47811/feeds/download/spreadsheets/Export?id=080N6JQZqZm6A"/><gd:feedLink rel="http://schemas.google.com/acl/2007#accessControlList" href="http://127.0.0.1:47811/feeds/default/private/full/spreadsheet%3A080N6JQZqZm6A/acl"/><gd:feedLink rel="http://schemas.google.com/docs/2007/revisions" href="http://127.0.0.1:47811/feeds/default/private/full/spreadsheet%3A080N6JQZqZm6A/revisions"/><gd:resourceId>spreadsheet:080N6JQZqZm6A</gd:resourceId><gd:lastModifiedBy><name>demo</name><email>demo@cordwyn.test</email></gd:lastModifiedBy><gd:quotaBytesUsed>0</gd:quotaBytesUsed><docs:writersCanInvite value="true"/></entry><entry gd:etag="W/&quot;odd&amp;&lt;&quot;"><id>http://127.0.0.1:47811/feeds/id/document%3A0oddKEY1</id><updated>2026-12-02T10:41:29.500Z</updated><title>Copy of 0oddKEY1 — 0oddKEY1 &lt;draft&gt; &amp; “quotes” 😀</title><category scheme="http://schemas.google.com/g/2005#kind" term="http://schemas.google.com/docs/2007#document" label="document"/><category scheme="urn:labels" term="café &quot;x&quot; &amp; y" label="tab&#9;nl&#10;"/><category term="bare"/><link rel="alternate" type="text/html" href="http://127.0.0.1:47811/doc?id=0oddKEY1"/><link rel="self" href="http://127.0.0.1:47811/feeds/default/private/full/document%3A0oddKEY1"/><link rel="edit" href="http://127.0.0.1:47811/feeds/default/private/full/document%3A0oddKEY1"/><link rel="http://schemas.google.com/docs/2007#parent" type="application/atom+xml" href="http://127.0.0.1:47811/feeds/default/private/full/folder%3A0oddKEY1x" title="Folder named 0oddKEY1 &amp; co"/><link rel="x-photo" type="image/png" href="http://127.0.0.1:47811/photo/0oddKEY1" gd:etag="&quot;ph0oddKEY1&quot;"/><link href="relative/0oddKEY1/0oddKEY1"/><author><name>Zoë &amp; Ann</name></author><author><email>only@cordwyn.test</email></author><published>2026-10-05T15:01:58.133Z</published><content type="text/html" src="http://127.0.0.1:47811/feeds/download/documents/Export?id=0oddKEY1&amp;exportFormat=0oddKEY1"/><gd:feedLink rel="http://schemas.google.com/acl/2007#accessControlList" href="http://127.0.0.1:47811/feeds/default/private/full/document%3A0oddKEY1/acl"/><gd:feedLink rel="http://schemas.google.com/docs/2007/revisions" href="http://127.0.0.1:47811/feeds/default/private/full/document%3A0oddKEY1/revisions"/><gd:resourceId>document:0oddKEY1</gd:resourceId><gd:lastModifiedBy><name>bob</name></gd:lastModifiedBy><x:note xmlns:x="urn:example:extra" kind="a&amp;b" x:flag="1">Text with 0oddKEY1 &amp; <x:b xmlns:x="urn:example:extra">bold</x:b> tail<x:empty xmlns:x="urn:example:extra"/></x:note><docs:filename>Copy of 0oddKEY1 — 0oddKEY1 &lt;draft&gt; &amp; “quotes” 😀</docs:filename><y:thing xmlns:y="urn:example:y" y:attr="v"><y:inner>0oddKEY1</y:inner></y:thing><docs:suggestedFilename/><z:leaf xmlns:z="urn:example:z">plain</z:leaf><docs:md5Checksum>cd&lt;ata&gt;</docs:md5Checksum></entry><entry><id>http://127.0.0.1:47811/feeds/id/pdf%3A0</id><title>0</title><category scheme="http://schemas.google.com/g/2005#kind" term="http://schemas.google.com/docs/2007#pdf" label="pdf"/><link rel="self" type="application/atom+xml" href="http://127.0.0.1:47811/feeds/default/private/full/pdf%3A0"/><content type="application/pdf" src="http://127.0.0.1:47811/feeds/download/file/Export?id=0"/><gd:resourceId>pdf:0</gd:resourceId><gd:deleted/></entry><entry><id>urn:no-resource-id</id><category scheme="http://schemas.google.com/g/2005#kind" term="http://schemas.google.com/docs/2007#folder" label="folder"/><link rel="self" type="application/atom+xml" href="http://127.0.0.1:47811/feeds/default/private/full/folder%3A"/><gd:resourceId>folder:</gd:resourceId></entry><entry><title>No identity</title><link rel="edit" type="application/atom+xml" href="http://127.0.0.1:47811/x"/></entry></feed>
)XML";

// Parses kFeed anew for each caller, so a test may change its entries without disturbing another
// test. A failed read is reported but does not stop the test, because gtest's ASSERT macros need a
// function that returns void; callers that index entries therefore check the count themselves or
// rely on the read having worked.
std::shared_ptr<GDataFeedDocList> parsedFeed()
{
    auto feed = GDataFeedDocList::feed();
    // QByteArray takes the text up to its closing zero byte. The error's description goes into the
    // failure message, so a broken feed literal names its cause instead of just showing up later
    // as missing entries.
    QCError error;
    EXPECT_TRUE(feed->readXMLData(QByteArray(kFeed), &error)) << error.localizedDescription().toStdString();
    return feed;
}

// Gives the entry at a place in kFeed, counted from 0 in document order: 0 the document, 1 the
// file, 2 the spreadsheet, 3 the odd one, 4 "pdf:0", 5 "folder:", 6 the one without an ID.
// Reordering or inserting entries in kFeed shifts these numbers and breaks the tests that use
// them.
GDataEntryDocPtr entryAt(const std::shared_ptr<GDataFeedDocList> &feed, int index)
{
    // QList::value() gives a null pointer for an index out of range, and the cast passes it on, so
    // a wrong index shows up as a null dereference in the caller. The static cast does no check of
    // type; it holds as long as the feed makes its entries from GDataEntryDocBase.
    return std::static_pointer_cast<GDataEntryDocBase>(feed->entries().value(index));
}

// The start that the addresses in kFeed share. Expected addresses are built from this and literal
// tails, never from another getter's answer alone, so a fault that hits every getter alike still
// shows.
const QString kHost = QStringLiteral("http://127.0.0.1:47811");

// Pins the written form to the byte, which covers more than content: element order (published
// moves behind the links and authors), escaping, dropped empty attributes and times in UTC. For
// the odd entry, 11:41:29.5+01:00 is written as 10:41:29.500Z. Whoever changes the writer on
// purpose must change both expected texts.
TEST(GDataCompactEntryTest, EntriesAndFeedWriteTheBytesTheyWroteBefore)
{
    const auto feed = parsedFeed();
    const auto entries = feed->entries();
    // Has to stop the test on a mismatch: the loop below indexes kExpectedEntries by the feed's
    // own count, and one entry too many would read past the end of the array.
    ASSERT_EQ(entries.size(), qsizetype(std::size(kExpectedEntries)));
    for (qsizetype i = 0; i < entries.size(); ++i) {
        SCOPED_TRACE(i);
        // Asks the entry while it still belongs to the parsed feed. It must write itself as a
        // document of its own, with the XML header and the full set of namespace declarations,
        // although the feed it came from holds those on its root tag.
        const QByteArray written = entries[i]->XMLData();
        EXPECT_EQ(written, QByteArray(kExpectedEntries[i]));
        // And again after a round trip through the written form.
        QCError error;
        // The second reading starts from the normalised form, which must be a fixed point: what
        // the first pass dropped or moved (an empty title, a link's empty type, the order of
        // elements) may not change again. For the odd entry this also reads back namespaces now
        // declared on each x element.
        const auto again = GDataEntryDocBase::entryWithXMLData(written, &error);
        ASSERT_TRUE(again);
        EXPECT_EQ(again->XMLData(), written);
        // A copy has to carry everything the compact form keeps apart from the entry itself, such
        // as addresses stored without their key. If the copy lost the resource ID or took it over
        // too late, its addresses would be written with the wrong key or none.
        EXPECT_EQ(again->copy()->XMLData(), written);
    }
    // Written after each entry has been written alone, so it also shows that writing an entry as
    // its own document leaves no namespace declarations behind in the feed's form.
    EXPECT_EQ(feed->XMLData(), QByteArray(kExpectedFeed));
}

// Reads each kind of address through its getter and compares it with the full text from kFeed.
// Since the stored form lacks the entry's key, a getter that skips putting it back, puts it in the
// wrong place or uses the wrong entry's key fails here.
TEST(GDataCompactEntryTest, AddressesComeBackWhole)
{
    const auto feed = parsedFeed();
    const auto document = entryAt(feed, 0);
    // The colon of the resource ID stands as %3A in addresses, so "document:0rsdaKU5yGvsj" does
    // not occur in them as written; what the two have in common is the part behind the colon,
    // 0rsdaKU5yGvsj.
    const QString self = kHost + QStringLiteral("/feeds/default/private/full/document%3A0rsdaKU5yGvsj");
    EXPECT_EQ(document->resourceID(), QStringLiteral("document:0rsdaKU5yGvsj"));
    EXPECT_EQ(document->identifier(), kHost + QStringLiteral("/feeds/id/document%3A0rsdaKU5yGvsj"));
    // Here the key follows "id=" with no "document%3A" before it, so finding it may not depend on
    // the kind prefix.
    EXPECT_EQ(document->contentSourceURLString(), kHost + QStringLiteral("/feeds/download/documents/Export?id=0rsdaKU5yGvsj"));
    EXPECT_EQ(document->contentType(), QStringLiteral("text/html"));
    // Compares relation, type and address in one go against a link built by hand. A link that was
    // read from the feed and one that was constructed freely must be equal when their texts are,
    // however each of them is stored.
    EXPECT_EQ(document->selfLink(), GDataLink(QStringLiteral("self"), QStringLiteral("application/atom+xml"), self));
    EXPECT_EQ(document->editLink().href(), self);
    // URL() has to be built from the whole address as href() gives it, not from the stored form;
    // QUrl would otherwise parse an address with a hole in it.
    EXPECT_EQ(document->editLink().URL(), QUrl(self));
    EXPECT_EQ(document->alternateLink().href(), kHost + QStringLiteral("/doc?id=0rsdaKU5yGvsj"));
    EXPECT_EQ(document->resumableEditMediaLink().href(),
        kHost + QStringLiteral("/feeds/upload/create-session/default/private/full/document%3A0rsdaKU5yGvsj"));
    // The key sits in the middle of these two addresses, with "/acl" and "/revisions" behind it,
    // so the text after the key must survive as well as the text before it.
    EXPECT_EQ(document->ACLFeedLink().href(), self + QStringLiteral("/acl"));
    EXPECT_EQ(document->revisionFeedLink().href(), self + QStringLiteral("/revisions"));
    // The six are alternate, self, edit, edit-media, resumable-edit-media and parent. The two
    // gd:feedLink elements are counted apart, and the content element's source is not a link at
    // all.
    EXPECT_EQ(document->links().size(), 6);
    EXPECT_EQ(document->feedLinks().size(), 2);
    // Both kinds may be stored alike, but a search by relation among the atom links must not fall
    // through to the feed links. A relation that is not found gives a link whose address is null,
    // not merely empty.
    EXPECT_TRUE(document->linkWithRel(kGDataLinkRelACL).href().isNull()) << "feed links are not atom links";
    // Guards the index on the next line: operator[] on an empty QList is undefined behaviour.
    ASSERT_EQ(document->parentLinks().size(), 1);
    EXPECT_EQ(document->parentLinks()[0].title(), QStringLiteral("Folder 49 project"));

    const auto spreadsheet = entryAt(feed, 2);
    // This address has the key between "worksheets/" and "/private/full" and without a kind
    // prefix, a shape the other two feed entries of the service page do not have.
    EXPECT_EQ(spreadsheet->worksheetsLink().href().startsWith(kHost + QStringLiteral("/feeds/worksheets/")), true);
    // section(':', 1) takes all that follows the first colon, so "spreadsheet:080N6JQZqZm6A" gives
    // "080N6JQZqZm6A", which is the key as addresses hold it.
    EXPECT_TRUE(spreadsheet->worksheetsLink().href().contains(spreadsheet->resourceID().section(QLatin1Char(':'), 1)));

    // The odd entry: the key also in its title, in a folder's ID and twice in one address.
    const auto odd = entryAt(feed, 3);
    // The title holds the key twice as plain text. Text that is not an address must come back
    // untouched and unescaped: &lt; reads as <, and the dash, the curly quotes and the emoji,
    // which takes two UTF-16 units, stay whole.
    EXPECT_EQ(odd->title(), QStringLiteral("Copy of 0oddKEY1 — 0oddKEY1 <draft> & “quotes” 😀"));
    // The folder's ID is 0oddKEY1x, the entry's own key with one letter more. A match inside a
    // longer ID is allowed to be cut only if the trailing x is still there once the key is back in
    // place.
    EXPECT_EQ(odd->parentLinks().value(0).href(), kHost + QStringLiteral("/feeds/default/private/full/folder%3A0oddKEY1x"));
    EXPECT_EQ(odd->parentLinks().value(0).title(), QStringLiteral("Folder named 0oddKEY1 & co"));
    // The key occurs twice in one address, as id and as exportFormat, so putting back just one of
    // them would lose text. The &amp; of the XML reads as a plain &.
    EXPECT_EQ(odd->contentSourceURLString(), kHost + QStringLiteral("/feeds/download/documents/Export?id=0oddKEY1&exportFormat=0oddKEY1"));
    const GDataLink photo = odd->linkWithRel(QStringLiteral("x-photo"));
    EXPECT_EQ(photo.href(), kHost + QStringLiteral("/photo/0oddKEY1"));
    // The ETag contains the key too, behind "ph" and inside quotes that belong to its value. It is
    // not an address, yet it must read back as it stood in the feed.
    EXPECT_EQ(photo.ETag(), QStringLiteral("\"ph0oddKEY1\""));
    // Asking with a null relation finds the link that has no rel attribute. Its address is
    // relative, with no scheme or host, and ends in the key twice over, so address handling cannot
    // assume an absolute URL.
    EXPECT_EQ(odd->linkWithRel(QString()).href(), QStringLiteral("relative/0oddKEY1/0oddKEY1"));
    // A link without a type attribute answers null. The edit link below has type="" instead and
    // need only answer empty; in the written form both lack the attribute.
    EXPECT_TRUE(odd->selfLink().type().isNull());
    EXPECT_TRUE(odd->editLink().type().isEmpty());

    // "pdf:0": every 0 of its addresses is the key.
    const auto zero = entryAt(feed, 4);
    EXPECT_EQ(zero->selfLink().href(), kHost + QStringLiteral("/feeds/default/private/full/pdf%3A0"));
    EXPECT_EQ(zero->identifier(), kHost + QStringLiteral("/feeds/id/pdf%3A0"));
    EXPECT_TRUE(zero->isDeleted());
    // "folder:" (an empty key) and no resource ID at all.
    EXPECT_EQ(entryAt(feed, 5)->selfLink().href(), kHost + QStringLiteral("/feeds/default/private/full/folder%3A"));
    // This entry has no resource ID, so there is no key to cut or to put back and the address must
    // pass through unchanged.
    EXPECT_EQ(entryAt(feed, 6)->editLink().href(), kHost + QStringLiteral("/x"));
    // An entry without an id element answers null rather than an empty string, so callers can tell
    // "not given" from "given as empty".
    EXPECT_TRUE(entryAt(feed, 6)->identifier().isNull());
}

// Addresses are stored relative to the entry's key, so any change to the resource ID or any move
// of links to another entry threatens them. This test makes such changes and expects each address
// to stay as it was read, with the old key in it.
TEST(GDataCompactEntryTest, ChangingLinksAndResourceIDKeepsEveryAddress)
{
    const auto feed = parsedFeed();
    const auto document = entryAt(feed, 0);
    // Taken before the first change, as the values that later answers are held against. In the
    // order of kFeed, links[0] is alternate, links[1] is self and links[2] is edit; the checks
    // further down use those places.
    const auto links = document->links();
    const auto feedLinks = document->feedLinks();
    const QString identifier = document->identifier();
    const QString content = document->contentSourceURLString();

    // The addresses must not follow the new ID: the self link still ends in 0rsdaKU5yGvsj while
    // resourceID() would say "document:another". Simply swapping the key under the stored
    // addresses would turn them into addresses that the service never gave out.
    document->setResourceID(QStringLiteral("document:another"));
    EXPECT_EQ(document->links(), links);
    EXPECT_EQ(document->feedLinks(), feedLinks);
    EXPECT_EQ(document->identifier(), identifier);
    EXPECT_EQ(document->contentSourceURLString(), content);
    // Now there is no key at all. Anything still stored with the key cut out would have nothing to
    // be completed with, so the full texts must have been settled before the ID went away.
    document->setResourceID(QString());
    EXPECT_EQ(document->links(), links);
    EXPECT_EQ(document->identifier(), identifier);

    // Links handed between entries keep their addresses.
    const auto file = entryAt(feed, 1);
    // The links come from the document but the file's key is 062RzoZRdNOJB. Taking over the stored
    // form as it is would complete the document's addresses with the file's key, giving the
    // address of another item.
    file->setLinks(links);
    file->setFeedLinks(feedLinks);
    EXPECT_EQ(file->links(), links);
    EXPECT_EQ(file->feedLinks(), feedLinks);
    // Checks the same through the getter for one relation, which may reach the address by another
    // way than links() does.
    EXPECT_EQ(file->selfLink().href(), links[1].href());
    // Atom links and feed links are set by separate calls, so clearing one kind has to leave the
    // other in full and in order.
    file->setFeedLinks({});
    EXPECT_EQ(file->links(), links) << "feed links are replaced alone";
    EXPECT_TRUE(file->feedLinks().isEmpty());

    // A changed link is a link of its own.
    GDataLink edit = file->editLink();
    // The link is a value held by this test. Setting its title must keep its address, which may
    // have been kept in a shared or shortened form until now, and must not reach back into the
    // file or into links[2], which the next two checks compare with it.
    edit.setTitle(QStringLiteral("t"));
    EXPECT_EQ(edit.href(), links[2].href());
    EXPECT_NE(edit, links[2]);
    edit.setHref(QStringLiteral("http://127.0.0.1:1/changed"));
    // The old edit link has to go first: addLink() adds beside what is there, and editLink() could
    // then still answer the earlier one of the two.
    file->removeLinksWithRel(kGDataLinkRelEdit);
    file->addLink(edit);
    EXPECT_EQ(file->editLink().href(), QStringLiteral("http://127.0.0.1:1/changed"));
    EXPECT_EQ(file->editLink().title(), QStringLiteral("t"));

    // An address that holds the character cut addresses use is kept as given.
    const QString odd = QStringLiteral("http://127.0.0.1:1/") + QChar(1) + file->resourceID().section(QLatin1Char(':'), 1);
    file->addLink(GDataLink(QStringLiteral("odd"), QString(), odd));
    EXPECT_EQ(file->linkWithRel(QStringLiteral("odd")).href(), odd);
    // The identifier and the content source are kept beside the links, not among them, so each
    // setter needs the same exception and is checked by itself.
    file->setIdentifier(odd);
    EXPECT_EQ(file->identifier(), odd);
    file->setContent(QStringLiteral("text/plain"), odd);
    EXPECT_EQ(file->contentSourceURLString(), odd);
}

// Compares the addresses of the character data, not the texts: equal pointers mean one buffer. The
// temporaries on both sides live until the comparison is over, so two separate buffers could not
// happen to have the same address.
TEST(GDataCompactEntryTest, RepeatedTextsShareOneBuffer)
{
    const auto feed = parsedFeed();
    const auto a = entryAt(feed, 0);
    const auto b = entryAt(feed, 1);
    EXPECT_EQ(a->editLink().rel().constData(), b->editLink().rel().constData());
    EXPECT_EQ(a->editLink().type().constData(), b->editLink().type().constData());
    // The same address of a person, once as author of one entry and once as last modifier of
    // another. Sharing must not depend on the element the text came from.
    EXPECT_EQ(a->authors().value(0).email().constData(), b->lastModifiedBy().email().constData());
    EXPECT_EQ(a->categories().value(0).scheme().constData(), b->categories().value(0).scheme().constData());
    // A file's name elements repeat its title: one text.
    const auto names = b->unknownChildren();
    // The three are filename, suggestedFilename and md5Checksum, in document order. Elements that
    // the entry has getters or slots for, such as the quota or writersCanInvite, are not listed as
    // unknown. The check also guards the indexes 0 and 2 used below.
    ASSERT_EQ(names.size(), 3);
    EXPECT_EQ(names[0].name, QStringLiteral("filename"));
    EXPECT_EQ(names[0].stringValue(), b->title());
    // Title and file name both read "schedule project 218.txt". The pointers being equal shows
    // that the folded element does not hold a second copy, which equality of texts in the line
    // above could not show.
    EXPECT_EQ(names[0].stringValue().constData(), b->title().constData());
    EXPECT_EQ(names[2].name, QStringLiteral("md5Checksum"));
    // The node keeps the namespace address, not just the docs prefix, because a prefix means
    // something only together with its declaration.
    EXPECT_EQ(names[2].namespaceURI, kGDataNamespaceDocuments);
}

// Covers the elements that cannot be folded into a name and a text (attributes, nested children,
// mixed content, own namespaces) next to those that can. Either way unknownChildren() must give
// full nodes in document order.
TEST(GDataCompactEntryTest, UnknownElementsOfEveryShapeAreKept)
{
    const auto feed = parsedFeed();
    const auto nodes = entryAt(feed, 3)->unknownChildren();
    // In order: x:note, docs:filename, y:thing, docs:suggestedFilename, z:leaf and
    // docs:md5Checksum. Plain and complex ones alternate, so keeping the two sorts in separate
    // places would show as a wrong order in the indexes below.
    ASSERT_EQ(nodes.size(), 6);
    const GDataXMLNode &note = nodes[0];
    EXPECT_EQ(note.name, QStringLiteral("note"));
    EXPECT_EQ(note.namespaceURI, QStringLiteral("urn:example:extra"));
    // Attribute values are unescaped on reading, so a&amp;b is held as a&b and escaped again only
    // when written.
    EXPECT_EQ(note.attributes.value(QStringLiteral("kind")), QStringLiteral("a&b"));
    // Text pieces count as children of their own: "Text with 0oddKEY1 & ", the element x:b, "
    // tail" and the element x:empty. Their order has to be kept, or the mixed text would be
    // written in another sequence.
    ASSERT_EQ(note.children.size(), 4);
    // The blank at the end belongs to the text; trimming it would join the words to the bold part
    // when written. The key inside the text is left alone, as this is no address.
    EXPECT_EQ(note.children[0].text, QStringLiteral("Text with 0oddKEY1 & "));
    EXPECT_EQ(note.children[1].name, QStringLiteral("b"));
    // The y prefix is declared on this element itself, so the declaration is kept with the node.
    // The x of the note above is declared on the entry tag instead.
    EXPECT_EQ(nodes[2].namespaceDeclarations.size(), 1);
    EXPECT_EQ(nodes[2].children.value(0).stringValue(), QStringLiteral("0oddKEY1"));
    // No child at all, rather than one child with empty text; that is why the written form is the
    // short tag <docs:suggestedFilename/>.
    EXPECT_TRUE(nodes[3].children.isEmpty()) << "an empty element has no text";
    EXPECT_EQ(nodes[4].prefix, QStringLiteral("z"));
    EXPECT_EQ(nodes[4].stringValue(), QStringLiteral("plain"));
    // A CDATA section reads as ordinary text. That it was CDATA is not kept: kExpectedEntries has
    // it written back with &lt; and &gt;.
    EXPECT_EQ(nodes[5].stringValue(), QStringLiteral("cd<ata>"));
}

TEST(GDataCompactEntryTest, UnknownElementDeclaresItsNamespaceOncePerTag)
{
    // A child in its parent's namespace used to declare it again on the
    // parent's still open tag: a repeated attribute, not XML, and one more
    // on every round trip.
    const QByteArray entry = R"(<?xml version="1.0"?><entry xmlns="http://www.w3.org/2005/Atom"><y:a xmlns:y="urn:y" y:k="v"><y:b><y:c/></y:b><y:d/></y:a></entry>)";
    // The element in question nests two ways: y:b holds y:c, and y:d follows as a second child of
    // y:a. That covers a child opened straight after its parent's tag as well as one opened after
    // a sibling has been closed.
    QCError error;
    auto parsed = GDataEntryDocBase::entryWithXMLData(entry, &error);
    ASSERT_TRUE(parsed);
    QByteArray written = parsed->XMLData();
    // One pass could hide a declaration that is added on each writing, so the output is fed back
    // three times. The count must stay at three, and the bytes must stay the same from round to
    // round.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        EXPECT_EQ(written.count("xmlns:y="), 3) << written.toStdString(); // y:a's own, y:c's (on y:b's open tag) and y:d's
        // Qt's XML reader acts as an outside judge: it treats a repeated attribute on one tag as
        // an error. atEnd() also turns true when an error occurs, so the loop ends either way and
        // hasError() below tells the two cases apart.
        QXmlStreamReader reader(written);
        while (!reader.atEnd())
            reader.readNext();
        EXPECT_FALSE(reader.hasError()) << reader.errorString().toStdString();
        auto again = GDataEntryDocBase::entryWithXMLData(written, &error);
        ASSERT_TRUE(again);
        EXPECT_EQ(again->XMLData(), written);
        // The next round starts from what this one wrote, so any growth would add up.
        written = again->XMLData();
    }
}

// A feed of entries, each of its key and one link (relation, address).
QByteArray feedOfLinks(const QList<std::array<QString, 3>> &entries)
{
    // Declares just the two namespaces the entries need, Atom as the default and gd for
    // resourceId. The values are put in unescaped, so keys, relations and addresses passed here
    // must be free of &, < and double quotes.
    QString xml = QStringLiteral("<feed xmlns=\"http://www.w3.org/2005/Atom\" xmlns:gd=\"http://schemas.google.com/g/2005\">");
    for (const auto &[key, rel, href] : entries) {
        xml += QStringLiteral("<entry><id>http://h/feeds/id/document%3A%1</id><link rel=\"%2\" type=\"t\" href=\"%3\"/>"
                              "<gd:resourceId>document:%1</gd:resourceId></entry>")
                   .arg(key, rel, href);
    }
    return (xml + QStringLiteral("</feed>")).toUtf8();
}

TEST(GDataCompactEntryTest, AlikeLinksOfEntryAfterEntryComeBackWhole)
{
    // Entry after entry of the same relation and address length, cut into
    // records alike but for where the key was: the key where another record
    // has its own text, next to a repeat of itself, found twice or
    // overlapping itself must still read as it stands.
    const QList<std::array<QString, 3>> entries = {
        {u"cd"_s, u"alternate"_s, u"http://h/x/q/cd"_s},
        {u"ab"_s, u"alternate"_s, u"http://h/x/ab/ab"_s},
        {u"cd"_s, u"alternate"_s, u"http://h/x/cd/ab"_s},
        {u"ab"_s, u"alternate"_s, u"http://h/x/ab/ab"_s},
        {u"ab"_s, u"alternate"_s, u"http://h/x/ab/cd"_s},
        {u"ab"_s, u"alternate"_s, u"http://h/x/abab/c"_s},
        {u"aa"_s, u"alternate"_s, u"http://h/x/aaa/aa"_s},
        {u"aa"_s, u"alternate"_s, u"http://h/x/aaaa/a"_s},
        {u"ba"_s, u"alternate"_s, u"http://h/x/aba/ba"_s},
        {u"ab"_s, u"alternate"_s, u"http://h/x/aba/ba"_s},
        {u"xy"_s, u"alternate"_s, u"http://h/x/xy/xy"_s},
        {u"xy"_s, u"alternatf"_s, u"http://h/x/xy/xy"_s},
        {u"xy"_s, u"alternate"_s, u"http://h/x/xy/xy"_s},
    };
    // The rows are meant to be read in this order by one feed, since what one entry leaves behind
    // may be tried for the next. Index 2, with key cd, must end in cd/ab although the entry before
    // it, with key ab, ends in ab/ab; sorting the rows would lose such neighbours.
    auto feed = GDataFeedDocList::feed();
    QCError error;
    ASSERT_TRUE(feed->readXMLData(feedOfLinks(entries), &error)) << error.localizedDescription().toStdString();
    ASSERT_EQ(feed->entries().size(), entries.size());
    for (qsizetype i = 0; i < entries.size(); ++i) {
        SCOPED_TRACE(i);
        const auto links = feed->entries()[i]->links();
        ASSERT_EQ(links.size(), 1);
        // Index 11 has "alternatf" between two rows that are otherwise the same as itself. It has
        // the length of "alternate" and differs only in the last letter, so a comparison that
        // stops early or looks just at lengths would give it its neighbour's relation.
        EXPECT_EQ(links[0].rel(), entries[i][1]);
        // Keys that overlap themselves are the hard case: for key aa the text "aaa" contains it at
        // two places that share a letter, and only one can be cut. Whichever is chosen, putting
        // the key back must give three letters again, not two or four.
        EXPECT_EQ(links[0].href(), entries[i][2]);
        EXPECT_EQ(links[0].type(), u"t"_s);
        // The links were given neither title nor ETag. Null shows that nothing was taken over from
        // another record and that "absent" has not turned into "empty".
        EXPECT_TRUE(links[0].title().isNull());
        EXPECT_TRUE(links[0].ETag().isNull());
    }
}

TEST(GDataCompactEntryTest, AlikeEntriesShareTheirRecords)
{
    // However many alike entries a feed holds, their links, categories and
    // people are the same few records (none made again for each).
    auto recordsFor = [](int entries) {
        // Everything before the first entry: the feed's root tag with its namespace declarations,
        // and its own title, links and author. Those parts are the same for any number of entries.
        QByteArray xml = QByteArray(kFeed).left(QByteArray(kFeed).indexOf("<entry "));
        for (int i = 0; i < entries; ++i) {
            // The service page's first three entries, their keys made unique.
            const qsizetype start = QByteArray(kFeed).indexOf("<entry ");
            // The fourth entry is the first with a weak ETag, so this finds the end of the third
            // one. Changing the ETags in kFeed can move this border and with it the number of
            // entries per round.
            const qsizetype end = QByteArray(kFeed).indexOf("<entry gd:etag=\"W/");
            // The new keys have the length of the old ones: 0rsdaKU5y with 1000 behind it has 13
            // characters, as 0rsdaKU5yGvsj has. mid() gives a copy, so kFeed itself stays as it
            // is. The parent folders are left alike on purpose, because another folder's ID would
            // need a record of its own.
            xml += QByteArray(kFeed).mid(start, end - start).replace("0rsdaKU5yGvsj", "0rsdaKU5y" + QByteArray::number(1000 + i))
                       .replace("062RzoZRdNOJB", "062RzoZRd" + QByteArray::number(1000 + i))
                       .replace("080N6JQZqZm6A", "080N6JQZq" + QByteArray::number(1000 + i));
        }
        auto feed = GDataFeedDocList::feed();
        QCError error;
        EXPECT_TRUE(feed->readXMLData(xml + "</feed>", &error)) << error.localizedDescription().toStdString();
        EXPECT_EQ(feed->entries().size(), 3 * entries);
        // The sweep clears records that are no longer held, such as those of earlier tests. It
        // comes while the feed is still alive, so the records of its entries are held and counted;
        // after the feed is gone there would be nothing of it left to measure.
        GDataStringPool::shared().sweep();
        return GDataStringPool::shared().recordCount();
    };
    // Two rounds make 6 entries, the later call with 200 makes 600. If even one record were made
    // per entry, the second count would be larger by hundreds.
    const qsizetype few = recordsFor(2);
    // Without this the equality below could pass with both counts at zero, that is, if the entries
    // did not use the shared pool at all.
    EXPECT_GT(few, 0);
    EXPECT_EQ(recordsFor(200), few);
}

// Whole lists can be shared between entries, not only the records in them. The test first shows
// the sharing by pointer, then that each entry still answers its own addresses, and last that
// changing one entry does not reach another.
TEST(GDataCompactEntryTest, AlikeEntriesShareTheirListsAndAChangeStaysWithItsEntry)
{
    // The service page's first document twice in its folder, then in more
    // other folders than a thread remembers lists: some of those lists must
    // meet where another was remembered.
    const QByteArray page(kFeed);
    const qsizetype start = page.indexOf("<entry ");
    // Searching from start + 1 skips the tag just found, so the piece runs from the first entry up
    // to the second. It is const; each replace() below works on a fresh copy, as
    // QByteArray::replace() changes the array it is called on.
    const QByteArray document = page.mid(start, page.indexOf("<entry ", start + 1) - start);
    QByteArray xml = page.left(start);
    // The two twins differ in their key alone, and their folder stays the same, so with the keys
    // cut out their links are alike. The keys are shorter than the original, which has no effect
    // on what can be shared.
    xml += QByteArray(document).replace("0rsdaKU5yGvsj", "0keyA");
    xml += QByteArray(document).replace("0rsdaKU5yGvsj", "0keyB");
    constexpr int kOthers = 300;
    for (int i = 0; i < kOthers; ++i) {
        const QByteArray n = QByteArray::number(i);
        // Here both the key and the folder change, so each of these entries needs a parent link,
        // and thus a list of links, that no other entry has. Categories and authors stay the same
        // as those of the twins.
        xml += QByteArray(document).replace("0rsdaKU5yGvsj", "0keyC" + n).replace("01dKQ6jUOJqNi", "0folder" + n);
    }
    auto feed = GDataFeedDocList::feed();
    QCError error;
    ASSERT_TRUE(feed->readXMLData(xml + "</feed>", &error)) << error.localizedDescription().toStdString();
    ASSERT_EQ(feed->entries().size(), 2 + kOthers);
    const auto a = std::dynamic_pointer_cast<GDataEntryDocBase>(feed->entries()[0]);
    const auto b = std::dynamic_pointer_cast<GDataEntryDocBase>(feed->entries()[1]);
    ASSERT_TRUE(a && b);
    // Equal data pointers mean that both entries hold the same list storage. Neither list is empty
    // (two categories, one author), so the match cannot come from two empty lists that have no
    // storage at all.
    EXPECT_EQ(a->categories().constData(), b->categories().constData());
    EXPECT_EQ(a->authors().constData(), b->authors().constData());

    // Shared or not, each answers its own addresses.
    const QString full = u"http://127.0.0.1:47811/feeds/default/private/full/"_s;
    // What one entry has to answer: its own address and that of its folder. Keeping the expected
    // texts beside the entry lets the loop below treat twins and others alike.
    struct Row {
        std::shared_ptr<GDataEntryDocBase> entry;
        QString self;
        QString parent;
    };
    QList<Row> expected = {
        {a, full + u"document%3A0keyA"_s, full + u"folder%3A01dKQ6jUOJqNi"_s},
        {b, full + u"document%3A0keyB"_s, full + u"folder%3A01dKQ6jUOJqNi"_s},
    };
    for (int i = 0; i < kOthers; ++i) {
        // arg() replaces only the lowest-numbered marker, here %1, so the %3A before it stays as
        // it is: for i = 5 the result ends in document%3A0keyC5. It is called on the literal
        // alone, before full is put in front.
        expected.append({std::dynamic_pointer_cast<GDataEntryDocBase>(feed->entries()[2 + i]),
                         full + u"document%3A0keyC%1"_s.arg(i), full + u"folder%3A0folder%1"_s.arg(i)});
    }
    // All 302 entries are checked after the whole feed was read. A list wrongly taken from another
    // entry, because it was looked up in the same place, would show as that entry's folder.
    for (const Row &row : expected) {
        SCOPED_TRACE(row.self.toStdString());
        ASSERT_TRUE(row.entry);
        EXPECT_EQ(row.entry->selfLink().href(), row.self);
        ASSERT_EQ(row.entry->parentLinks().size(), 1);
        EXPECT_EQ(row.entry->parentLinks()[0].href(), row.parent);
    }

    // A change to one entry's lists leaves its twin as it was read.
    const QByteArray twin = b->XMLData();
    // At this point a and b share the list storage, so adding must first give a its own copy.
    // Writing into the shared storage would add the category to b as well, and to each other entry
    // that holds the list.
    a->addCategory(GDataCategory(u"urn:labels"_s, u"added"_s));
    a->addAuthor(GDataPerson(u"Ann"_s, u"ann@cordwyn.test"_s));
    a->addLink(GDataLink(u"urn:rel"_s, u"text/html"_s, u"http://127.0.0.1:47811/added"_s));
    EXPECT_EQ(b->XMLData(), twin);
    // b serves as the measure, as the line above has shown it to be unchanged. One more than b
    // means that a kept the old elements and gained exactly the new one.
    EXPECT_EQ(a->categories().size(), b->categories().size() + 1);
    EXPECT_EQ(a->authors().size(), b->authors().size() + 1);
    EXPECT_EQ(a->links().size(), b->links().size() + 1);
}

TEST(GDataCompactEntryTest, PoolSharesEqualTextsAndKeepsNullAndEmptyApart)
{
    // A pool of its own rather than shared(), so nothing that other tests or parsed feeds hold can
    // influence the result.
    GDataStringPool pool;
    const QString a = pool.string(QStringLiteral("application/atom+xml"));
    const QString b = pool.string(QString(QStringLiteral("application/atom+xml")));
    EXPECT_EQ(a, QStringLiteral("application/atom+xml"));
    // Equal text must come back as the same buffer, not just as equal text; the second call has to
    // find what the first one stored.
    EXPECT_EQ(a.constData(), b.constData());
    // Null and empty are different answers in this layer: an absent attribute reads as null.
    // QString compares the two as equal, so a pool that relied on that comparison alone would hand
    // out one for the other.
    EXPECT_TRUE(pool.string(QStringView()).isNull());
    EXPECT_FALSE(pool.string(QStringLiteral("")).isNull());
    EXPECT_TRUE(pool.string(QStringLiteral("")).isEmpty());

    // The two records differ only in their third field, null in one and empty in the other. As
    // with single strings, the lookup must take this difference into account, or the first one
    // stored would be given for both.
    const auto withNull = pool.record(GDataStringPool::kCategoryRecord, {u"s", u"t", QStringView(), {}, {}});
    const auto withEmpty = pool.record(GDataStringPool::kCategoryRecord, {u"s", u"t", u"", {}, {}});
    EXPECT_NE(withNull, withEmpty);
    EXPECT_TRUE(withNull->fields[2].isNull());
    EXPECT_FALSE(withEmpty->fields[2].isNull());
    EXPECT_EQ(pool.record(GDataStringPool::kCategoryRecord, {u"s", u"t", u"", {}, {}}), withEmpty);
    // The same five fields under another kind must make another record, so the kind is part of
    // what is looked up. Otherwise a person could end up pointing at a category's record.
    EXPECT_NE(pool.record(GDataStringPool::kPersonRecord, {u"s", u"t", u"", {}, {}}), withEmpty) << "kinds apart";
    // A record does not keep private copies of its texts: its fields are the same buffers that
    // string() gives out.
    EXPECT_EQ(withEmpty->fields[0].constData(), pool.string(u"s").constData()) << "record fields are pooled";
}

// The pool may not keep texts alive by itself. What is dropped has to go in time, even with nobody
// calling sweep(), and what is held has to stay the very same object.
TEST(GDataCompactEntryTest, PoolLetsGoOfWhatNobodyHolds)
{
    GDataStringPool pool;
    const QString kept = pool.string(QStringLiteral("kept"));
    const auto keptRecord = pool.record(GDataStringPool::kLinkRecord, {u"rel", u"type", u"href", {}, {}});
    // Both results are dropped at once, so by the end of each round nothing outside the pool holds
    // them. The record's third field has the same text as the string, so a round adds one new text
    // and one new record.
    for (int i = 0; i < 100000; ++i) {
        pool.string(QStringLiteral("transient %1").arg(i));
        pool.record(GDataStringPool::kLinkRecord, {u"rel", u"type", QStringLiteral("transient %1").arg(i), {}, {}});
    }
    // Sweeps on growth bound what is left far below what went through.
    EXPECT_LT(pool.stringCount(), 20000);
    EXPECT_LT(pool.recordCount(), 20000);
    pool.sweep();
    // Only keptRecord is left. After an explicit sweep the numbers are exact, in contrast to the
    // bounds above.
    EXPECT_EQ(pool.recordCount(), 1);
    // The record's last two fields are null and do not count as stored texts. "rel", "type" and
    // "href" are held by the record alone, which is enough to keep them.
    EXPECT_EQ(pool.stringCount(), 4); // "kept" and the record's three fields
    // A held text must keep its buffer through all sweeps. Had it been dropped from the pool while
    // still in use, this call would make a second buffer and the two holders would no longer
    // share.
    EXPECT_EQ(pool.string(u"kept").constData(), kept.constData());
    EXPECT_EQ(pool.record(GDataStringPool::kLinkRecord, {u"rel", u"type", u"href", {}, {}}), keptRecord);
}

// Several threads ask for the same texts at the same time, while short-lived texts make the pool
// clear up in between. Each text must still have just one buffer and one record across all
// threads.
TEST(GDataCompactEntryTest, PoolIsSafeFromManyThreads)
{
    GDataStringPool pool;
    constexpr int kThreads = 6;
    constexpr int kTexts = 3000;
    // One slot per thread, made before any thread starts. A thread writes only to its own slot and
    // the outer vector does not grow any more, so no lock is needed. Keeping the results also
    // holds them, which means no sweep may drop them.
    std::vector<std::vector<QString>> seen(kThreads);
    std::vector<std::vector<GDataStringPool::RecordPointer>> records(kThreads);
    // Atomic because all threads count into it. The threads only count; the check itself is made
    // once after they have ended.
    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is taken by value, since the loop goes on changing it while the threads run. The rest
        // is taken by reference, which is valid because all threads are joined before these
        // variables go out of scope.
        threads.emplace_back([&, t] {
            for (int i = 0; i < kTexts; ++i) {
                // Each thread builds the text for itself, so equal texts arrive at the pool in
                // different buffers and often at about the same time. The pool has to settle on
                // one of them.
                const QString text = QStringLiteral("shared %1").arg(i);
                seen[t].push_back(pool.string(text));
                records[t].push_back(pool.record(GDataStringPool::kLinkRecord, {u"rel", text, {}, {}, {}}));
                // Texts of this thread alone, dropped at once: they make the pool sweep meanwhile.
                const QString own = pool.string(QStringLiteral("thread %1 text %2").arg(t).arg(i));
                // Compares with a freshly built text. A buffer given free or reused too early by a
                // sweep on another thread would show here as a wrong text.
                if (own != QStringLiteral("thread %1 text %2").arg(t).arg(i))
                    ++mismatches;
            }
        });
    }
    // Joining first is what makes reading the other threads' vectors below allowed; before that
    // they may still be growing.
    for (auto &thread : threads)
        thread.join();
    EXPECT_EQ(mismatches.load(), 0);
    // Thread 0 is the measure for all others. The order matters for the messages: first the text,
    // then its buffer, then the record, and last that the record's second field uses the buffer
    // that string() gave out. ASSERT stops at the first fault instead of reporting up to 18000
    // rounds.
    for (int i = 0; i < kTexts; ++i) {
        const QString expected = QStringLiteral("shared %1").arg(i);
        for (int t = 0; t < kThreads; ++t) {
            ASSERT_EQ(seen[t][i], expected);
            ASSERT_EQ(seen[t][i].constData(), seen[0][i].constData());
            ASSERT_EQ(records[t][i], records[0][i]);
            ASSERT_EQ(records[t][i]->fields[1].constData(), seen[0][i].constData());
        }
    }
}

// Goes through the whole path of reading and writing on four threads at once, where the test above
// uses the pool alone. All feeds use the shared pool, so an entry that got another thread's text
// or list would write other bytes.
TEST(GDataCompactEntryTest, FeedsParsedOnSeveralThreadsReadTheSame)
{
    constexpr int kThreads = 4;
    std::vector<QList<QByteArray>> written(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&written, t] {
            // Each round makes a feed and drops it at its end, so texts and records are released
            // by one thread while others are looking for the same ones. A single round would
            // hardly ever bring the two together.
            for (int round = 0; round < 20; ++round) {
                auto feed = GDataFeedDocList::feed();
                QCError error;
                if (!feed->readXMLData(QByteArray(kFeed), &error))
                    return;
                // Only the latest round's output is kept, so the list ends with one text for each
                // entry instead of growing by seven each round.
                written[t].clear();
                for (const auto &entry : feed->entries())
                    written[t].append(entry->XMLData());
            }
        });
    }
    // The results are read only after all threads have ended; the checks are made here, on the
    // main thread.
    for (auto &thread : threads)
        thread.join();
    for (int t = 0; t < kThreads; ++t) {
        // Stops before the loop would index beyond kExpectedEntries. It also catches a thread that
        // left in its first round, whose list is empty and would otherwise pass with nothing
        // compared.
        ASSERT_EQ(written[t].size(), qsizetype(std::size(kExpectedEntries)));
        for (qsizetype i = 0; i < written[t].size(); ++i)
            EXPECT_EQ(written[t][i], QByteArray(kExpectedEntries[i]));
    }
}

} // namespace
