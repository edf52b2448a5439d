// The saved document list (".documentlist" in the library root), so the
// library shows at once after sign-in, and the reset of the whole document
// state at sign-out.
//
// The file is a property list: an array of feed pages of 100 entries each, as
// XML data, newest documents first. A loader thread reads it and parses its
// pages with a few helpers, all at low priority, at most a few pages ahead of
// the intake so a large list costs little memory beyond the file. The main
// thread takes the parsed pages in file order, in short slices of its time,
// so the loop keeps turning while a large list loads.

#include "datalayer/QGDataLayer.h"

#include "dataapi/GDataEntryFolderDoc.h"
#include "dataapi/GDataFeedDocList.h"
#include "datalayer/QGDataEntryDocBaseProxy.h"
#include "datalayer/QGEngineSyncManager.h"
#include "datalayer/QGEntryExtensions.h"
#include "datalayer/QGRequestService.h"
#include "foundation/QCLogger.h"
#include "platform/DelayedPerform.h"
#include "platform/FreedMemory.h"
#include "platform/PropertyList.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QThread>
#include <QTimer>
#include <QWaitCondition>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

const QString kDocumentListFileName = QStringLiteral(".documentlist");
// Entries per saved page.
constexpr int kSavedPageSize = 100;
// Most threads parsing one list (fewer on a machine with fewer cores, never fewer than two).
constexpr int kMostListParsers = 4;
// Pages parsed ahead of the intake, per parsing thread.
constexpr int kPagesAheadPerParser = 4;
// The longest the main thread goes on taking pages in before the loop turns
// again, in time that passes (not time spent running: beside a busy build the
// thread may be kept off the processor for as long again as it runs).
constexpr qint64 kIntakeSliceNanoseconds = 2'000'000;
// How often a parser waiting for room ahead of the intake looks again.
constexpr int kRoomPollMilliseconds = 2;
// How often the intake looks for the next page while the parsers have not
// filed it yet.
constexpr int kIntakePollMilliseconds = 1;
// Niceness of the parsing threads: the interface's thread comes first, by
// about three to one on a busy processor. Nicer still, the parsers are all
// but starved beside a build and the load takes longer than reading the
// file on one thread would.
constexpr int kListParserNiceness = 5;

int listParserCount(qsizetype pages)
{
    const int cores = std::max(2, std::min(QThread::idealThreadCount() - 1, kMostListParsers));
    return int(std::clamp<qsizetype>(pages, 1, cores));
}

// Lowers the calling thread alone (a thread's policy and nice value are its
// own on Linux): a batch thread does not take the processor from a thread
// that wakes up, such as the interface's, and a nice one gets less of it.
void lowerThreadPriority()
{
    sched_param parameters{};
    pthread_setschedparam(pthread_self(), SCHED_BATCH, &parameters);
    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), kListParserNiceness);
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Decodes base64 text as property lists write it (whitespace between the
// groups); false on any other character or a broken end.
bool decodeBase64(const QByteArray &text, QByteArray *out)
{
    QByteArray packed(text.size(), Qt::Uninitialized);
    packed.truncate(std::remove_copy_if(text.cbegin(), text.cend(), packed.begin(), isBlank) - packed.begin());
    auto decoded = QByteArray::fromBase64Encoding(std::move(packed), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return false;
    *out = std::move(*decoded);
    return true;
}

// The list as this program writes it: an XML property list whose root array
// holds data elements only: the pages' base64 texts, which point into `bytes`.
// Answers false, without pages, for anything else (another layout, a cut-off
// file), which the general reader then judges.
bool readWrittenLayout(const QByteArray &bytes, QList<QByteArray> *pages)
{
    const char *begin = bytes.constData();
    const char *end = begin + bytes.size();
    // A whole file ends with its array and root closed; a cut-off one never does.
    const char *last = end;
    while (last > begin && isBlank(last[-1]))
        --last;
    static const QByteArray tail = "</array>";
    static const QByteArray rootEnd = "</plist>";
    if (last - begin < rootEnd.size() || QByteArray::fromRawData(last - rootEnd.size(), rootEnd.size()) != rootEnd)
        return false;
    const char *arrayEnd = last - rootEnd.size();
    while (arrayEnd > begin && isBlank(arrayEnd[-1]))
        --arrayEnd;
    if (arrayEnd - begin < tail.size() || QByteArray::fromRawData(arrayEnd - tail.size(), tail.size()) != tail)
        return false;
    arrayEnd -= tail.size();

    const qsizetype plistStart = bytes.indexOf("<plist");
    const qsizetype arrayStart = plistStart < 0 ? -1 : bytes.indexOf("<array>", plistStart);
    if (arrayStart < 0)
        return false;
    // Nothing but the declaration, the document type and blanks before the root.
    const QByteArray head = bytes.left(plistStart);
    if (head.contains('<') && !head.trimmed().startsWith("<?xml"))
        return false;
    const char *cursor = begin + arrayStart + 7;
    QList<QByteArray> found;
    while (true) {
        while (cursor < arrayEnd && isBlank(*cursor))
            ++cursor;
        if (cursor == arrayEnd)
            break;
        if (arrayEnd - cursor >= 7 && std::memcmp(cursor, "<data/>", 7) == 0) {
            found.append(QByteArray());
            cursor += 7;
            continue;
        }
        if (arrayEnd - cursor < 6 || std::memcmp(cursor, "<data>", 6) != 0)
            return false;
        const char *text = cursor + 6;
        const char *close = static_cast<const char *>(memmem(text, arrayEnd - text, "</data>", 7));
        if (!close)
            return false;
        // The base64 text, not copied: the worker decodes each page when it comes to it.
        found.append(QByteArray::fromRawData(text, close - text));
        cursor = close + 7;
    }
    *pages = std::move(found);
    return true;
}

// The pages of a saved list: the array of the current form, or the whole
// file as the one page of the older form. Empty when the file cannot be read.
struct SavedPages {
    // The file, mapped when it can be (its pages come in from the cache as
    // they are parsed, and nothing as large is copied or freed), else read.
    // A save replaces the file whole, so a mapped one never changes under us.
    std::unique_ptr<QFile> mapped;
    QByteArray file;
    QList<QByteArray> pages;
    // The pages are still base64 text, pointing into `file`.
    bool encoded = false;
};

SavedPages savedPages(const QString &path)
{
    SavedPages saved;
    if (!QFileInfo::exists(path)) {
        QCLOG(1, QStringLiteral("There is no saved document list at %1").arg(path));
        return saved;
    }
    saved.mapped = std::make_unique<QFile>(path);
    if (!saved.mapped->open(QIODevice::ReadOnly)) {
        QCLOG(2, QStringLiteral("The saved document list %1 cannot be read: %2").arg(path, saved.mapped->errorString()));
        return saved;
    }
    const qint64 size = saved.mapped->size();
    if (const uchar *bytes = size > 0 ? saved.mapped->map(0, size) : nullptr)
        saved.file = QByteArray::fromRawData(reinterpret_cast<const char *>(bytes), qsizetype(size));
    else
        saved.file = saved.mapped->readAll();
    if (readWrittenLayout(saved.file, &saved.pages)) {
        saved.encoded = true;
        return saved;
    }
    QString error;
    const QVariant list = PropertyList::fromData(saved.file, &error);
    if (list.typeId() != QMetaType::QVariantList) {
        if (error.isEmpty())
            error = QStringLiteral("its root is not an array");
        QCLOG(2, QStringLiteral("The saved document list is not a list of pages (%1); reading it as one page").arg(error));
        saved.pages = {saved.file};
        return saved;
    }
    const QVariantList items = list.toList();
    saved.pages.reserve(items.size());
    for (const QVariant &item : items) {
        if (item.typeId() == QMetaType::QByteArray)
            saved.pages.append(item.toByteArray());
        else
            QCLOG(2, QStringLiteral("Skipping an element of the saved document list that is not a page"));
    }
    return saved;
}

} // namespace

// One load of the saved list: its loader thread and what it shares with its
// helpers and the main thread.
//
// The parsers run at a low priority and, beside a busy build, may be kept off
// the processor for a tenth of a second at a time, whatever they hold then.
// So the main thread never waits for anything they may hold: it only tries
// the load's lock, it looks for pages on its own timer instead of being
// woken through its event queue (whose locks a parser would take), and it
// never frees what they allocated (a free takes the lock of the parser's heap).
struct QGDataLayer::DocumentListLoad {
    QThread *thread = nullptr;
    // Set by the main thread when the load is no longer wanted; no parser starts another page.
    std::atomic<bool> cancelled{false};
    QElapsedTimer started;

    // Held only for a few steps, without allocating or freeing.
    QMutex lock;
    // Parsers wait here for room ahead of the intake, looking again every few
    // milliseconds (the main thread does not wake them: it would have to
    // wait for the condition's own lock); a cancel wakes them at once.
    QWaitCondition room;
    // Guarded by the lock: a ring of places for the pages ahead of the
    // intake, page i at place i % ahead, with the number of the page each
    // holds (-1: none); a page stays in its place after it was taken, until a
    // parser reuses the place and frees it there (the loader frees the last
    // ones), so that pages are made and freed off the main thread. None for a
    // page that could not be read.
    std::vector<std::shared_ptr<GDataFeedDocList>> places;
    std::vector<qsizetype> pageAt;
    qsizetype ahead = 0;
    // The next page to take in, moved on by the main thread alone once it is
    // done with the page, so a parser reusing the place frees it. Read
    // without the lock.
    std::atomic<qsizetype> nextToTake{0};
    // Guarded by the lock: the next page to parse; the pages filed; whether
    // the intake may begin (the first places are all filled: the parsers'
    // start, threads and heaps made, is over by then); whether every page
    // was taken in and the last ones freed; the documents expected (to make
    // room once).
    qsizetype nextToParse = 0;
    qsizetype filed = 0;
    bool open = false;
    bool finished = false;
    qsizetype expected = 0;
    // Where the data layer had no properties store yet, its file is read
    // beside the pages (storePath), and the store made of it is taken before
    // the first page, so that every document of the list finds its
    // dictionary. The read store is guarded by the lock; storeTaken is the
    // main thread's alone.
    QString storePath;
    std::optional<QGPersistentPropertiesStore::Read> store;
    bool storeTaken = true;
    // Whether a page was taken in yet (the main thread's alone).
    bool anyTaken = false;

    void cancel()
    {
        cancelled = true;
        QMutexLocker locker(&lock);
        room.wakeAll();
    }

    // One parsing thread's work: claims the next page in file order while
    // there is room ahead of the intake, parses it and files it at its place.
    void parsePages(const QList<QByteArray> &pages, bool encoded)
    {
        QByteArray decoded;
        while (true) {
            qsizetype index = 0;
            std::shared_ptr<GDataFeedDocList> spent;
            {
                QMutexLocker locker(&lock);
                while (!cancelled && nextToParse < pages.size() && nextToParse >= nextToTake.load(std::memory_order_acquire) + ahead)
                    room.wait(&lock, QDeadlineTimer(kRoomPollMilliseconds));
                if (cancelled || nextToParse >= pages.size())
                    return;
                index = nextToParse++;
                // The page that had this place was taken in already.
                spent = std::move(places[size_t(index % ahead)]);
                pageAt[size_t(index % ahead)] = -1;
            }
            spent.reset();
            std::shared_ptr<GDataFeedDocList> page = parsePage(pages.at(index), encoded, &decoded);
            {
                QMutexLocker locker(&lock);
                if (cancelled)
                    return;
                places[size_t(index % ahead)] = std::move(page);
                pageAt[size_t(index % ahead)] = index;
                ++filed;
                if (filed >= std::min<qsizetype>(ahead, pages.size()))
                    open = true;
            }
        }
    }

    // The loader's end, once its parsers have ended: waits for the intake to
    // take every page in, then frees the pages still in their places.
    void finish(qsizetype pageCount)
    {
        std::vector<std::shared_ptr<GDataFeedDocList>> last;
        {
            QMutexLocker locker(&lock);
            while (!cancelled && nextToTake.load(std::memory_order_acquire) < pageCount)
                room.wait(&lock, QDeadlineTimer(kRoomPollMilliseconds));
            if (cancelled)
                return;
            for (std::shared_ptr<GDataFeedDocList> &page : places)
                last.push_back(std::move(page));
            open = true;
            finished = true;
        }
    }

    // A page as the data layer's feed, or none (logged) when it cannot be read.
    static std::shared_ptr<GDataFeedDocList> parsePage(const QByteArray &text, bool encoded, QByteArray *decoded)
    {
        if (encoded && !decodeBase64(text, decoded)) {
            QCLOG(2, QStringLiteral("Error occurred while loadig persistent feed page. Error: %1")
                         .arg(QStringLiteral("the page is not base64 data")));
            return nullptr;
        }
        auto page = std::make_shared<GDataFeedDocList>();
        QCError error;
        if (!page->readXMLData(encoded ? *decoded : text, &error)) {
            QCLOG(2, QStringLiteral("Error occurred while loadig persistent feed page. Error: %1").arg(error.localizedDescription()));
            return nullptr;
        }
        return page;
    }
};

QString QGDataLayer::persistentDocListPath() const
{
    const QString root = syncRootPath();
    return root.isEmpty() ? QString() : QDir(root).filePath(kDocumentListFileName);
}

bool QGDataLayer::persistentDocListExists() const
{
    const QString path = persistentDocListPath();
    return !path.isEmpty() && QFileInfo::exists(path);
}

bool QGDataLayer::saveDocList(const QString &path)
{
    // A mirror's list is the engine's to save: both share the library folder.
    if (path.isEmpty() || isRemoteDataLayer())
        return false;
    if (m_loadingPersistentDocumentList) {
        QCLOG(1, QStringLiteral("The document list is not saved while the saved one is still being loaded"));
        return false;
    }
    // Nothing changed since this file was written: it holds this list already.
    const SavedDocList state {path, m_docListChanges, QGDataEntryDocBaseProxy::savedStateChanges()};
    if (m_savedDocList == state && QFileInfo::exists(path)) {
        QCLOG(1, QStringLiteral("The document list is unchanged since it was saved"));
        return true;
    }
    QElapsedTimer timer;
    timer.start();
    // Each document's entry with what it is sorted by, taken once.
    struct Saved {
        qint64 updated;
        bool hasDate;
        QString resourceID;
        GDataEntryDocBasePtr entry;
    };
    std::vector<Saved> saved;
    saved.reserve(size_t(m_docProxiesDictionary.size()));
    for (const QGDocProxyPtr &proxy : std::as_const(m_docProxiesDictionary)) {
        GDataEntryDocBasePtr entry = proxy->representedObject();
        if (!entry)
            continue;
        const QDateTime updated = entry->updatedDate();
        saved.push_back({updated.isValid() ? updated.toMSecsSinceEpoch() : 0, updated.isValid(), proxy->resourceID(), std::move(entry)});
    }
    // Newest first (a document without a date last); equal dates by resource
    // identifier, so a save is the same every time.
    std::sort(saved.begin(), saved.end(), [](const Saved &a, const Saved &b) {
        if (a.hasDate != b.hasDate)
            return a.hasDate;
        if (a.updated != b.updated)
            return a.updated > b.updated;
        return a.resourceID < b.resourceID;
    });
    // The pages' XML is built by a few threads at once, each its own pages,
    // while this thread waits: nothing changes the entries meanwhile, and
    // writing an entry only reads it.
    const qsizetype pageCount = qsizetype((saved.size() + kSavedPageSize - 1) / kSavedPageSize);
    std::vector<QByteArray> built(static_cast<size_t>(pageCount));
    std::atomic<qsizetype> nextPage{0};
    auto buildPages = [&] {
        for (qsizetype index = nextPage++; index < pageCount; index = nextPage++) {
            GDataFeedDocList page;
            const size_t first = size_t(index) * kSavedPageSize;
            const size_t end = std::min(first + kSavedPageSize, saved.size());
            for (size_t i = first; i < end; ++i)
                page.addEntry(saved[i].entry);
            built[size_t(index)] = page.XMLData();
        }
    };
    const int builders = int(std::clamp<qsizetype>(pageCount / 8, 1, std::max(1, std::min(QThread::idealThreadCount(), kMostListParsers))));
    std::vector<QThread *> helpers;
    for (int i = 1; i < builders; ++i) {
        QThread *helper = QThread::create(buildPages);
        helper->setObjectName(QStringLiteral("Document list writer"));
        helper->start();
        helpers.push_back(helper);
    }
    buildPages();
    for (QThread *helper : helpers) {
        helper->wait();
        delete helper;
    }
    QVariantList pages;
    pages.reserve(pageCount);
    for (QByteArray &page : built)
        pages.append(std::move(page));
    const QString folder = QFileInfo(path).absolutePath();
    QString error;
    if (!QDir().mkpath(folder)) {
        QCLOG(2, QStringLiteral("Error occurred while saving document list: the folder %1 cannot be made").arg(folder));
        return false;
    }
    if (!PropertyList::writeFile(path, pages, &error)) {
        QCLOG(2, QStringLiteral("Error occurred while saving document list: %1").arg(error));
        return false;
    }
    QCLOG(1, QStringLiteral("Document list saved in %1 seconds").arg(timer.elapsed() / 1000.0, 0, 'f', 6));
    m_savedDocList = state;
    return true;
}

void QGDataLayer::loadDocList(const QString &path)
{
    if (m_loadingPersistentDocumentList)
        return;
    beginPersistentPropertiesConversion();
    // Read on a thread of its own; a library of an older version has its
    // per-document files imported instead, and one without a store file
    // starts empty, as loadPersistentProperties makes it.
    const QString storePath = persistentPropertiesPath();
    const bool readStore = !isConvertingOldPersistentProperties() && !m_store.isLoaded() && !m_persistentPropertiesBeingRead
        && !storePath.isEmpty() && QFileInfo::exists(storePath);
    if (!readStore && !isConvertingOldPersistentProperties() && !m_store.isLoaded())
        loadPersistentProperties(storePath);
    m_fetchedPersistentDocumentsCount = 0;
    m_fetchedPersistentTrashedDocumentsCount = 0;
    setObserved(m_loadingPersistentDocumentList, true, QStringLiteral("loadingPersistentDocumentList"));
    addProcessingDescription(updatingDocumentsListDescription());

    auto load = std::make_shared<DocumentListLoad>();
    load->started.start();
    m_documentListLoad = load;
    m_documentListLoads.append(load);
    if (readStore) {
        load->storePath = persistentPropertiesPath();
        load->storeTaken = false;
        m_persistentPropertiesBeingRead = true;
    }
    // The data layer stops its loaders and waits for them before it goes away.
    load->thread = QThread::create([load, path] {
        lowerThreadPriority();
        // The store is read beside the list: each takes about as long as the other.
        QThread *storeReader = nullptr;
        if (!load->storePath.isEmpty()) {
            storeReader = QThread::create([load] {
                lowerThreadPriority();
                QGPersistentPropertiesStore::Read read = QGPersistentPropertiesStore::readFile(load->storePath);
                QMutexLocker locker(&load->lock);
                load->store = std::move(read);
            });
            storeReader->setObjectName(QStringLiteral("Persistent properties reader"));
            storeReader->start(QThread::LowPriority);
        }
        const SavedPages saved = savedPages(path);
        const int parsers = listParserCount(saved.pages.size());
        {
            QMutexLocker locker(&load->lock);
            load->expected = saved.pages.size() * kSavedPageSize;
            load->ahead = qsizetype(parsers) * kPagesAheadPerParser;
            load->places.resize(size_t(load->ahead));
            load->pageAt.assign(size_t(load->ahead), -1);
        }
        // This thread parses too, beside its helpers.
        std::vector<QThread *> helpers;
        for (int i = 1; i < parsers && !load->cancelled; ++i) {
            QThread *helper = QThread::create([load, &saved] {
                lowerThreadPriority();
                load->parsePages(saved.pages, saved.encoded);
            });
            helper->setObjectName(QStringLiteral("Document list parser"));
            helper->start(QThread::LowPriority);
            helpers.push_back(helper);
        }
        load->parsePages(saved.pages, saved.encoded);
        for (QThread *helper : helpers) {
            helper->wait();
            delete helper;
        }
        if (storeReader) {
            storeReader->wait();
            delete storeReader;
        }
        load->finish(saved.pages.size());
    });
    load->thread->setObjectName(QStringLiteral("Document list loader"));
    connect(load->thread, &QThread::finished, this, [this, load] {
        m_documentListLoads.removeOne(load);
        if (QThread *thread = std::exchange(load->thread, nullptr))
            thread->deleteLater();
    });
    load->thread->start(QThread::LowPriority);
    continueTakingLoadedPages(kIntakePollMilliseconds);
}

void QGDataLayer::takeLoadedPage(const std::shared_ptr<DocumentListLoad> &load)
{
    QElapsedTimer slice;
    slice.start();
    // Pages in file order until the slice is used up; then whatever else waits has its turn.
    while (load == m_documentListLoad) {
        // A parser may be kept from running while it holds the lock: rather
        // than wait for it, look again shortly.
        if (!load->lock.tryLock()) {
            continueTakingLoadedPages(kIntakePollMilliseconds);
            return;
        }
        const qsizetype expected = std::exchange(load->expected, 0);
        std::optional<QGPersistentPropertiesStore::Read> store;
        if (!load->storeTaken && load->store)
            store = std::exchange(load->store, std::nullopt);
        const bool storeWaited = !load->storeTaken && !store;
        const qsizetype next = load->nextToTake.load(std::memory_order_relaxed);
        const size_t place = load->ahead > 0 ? size_t(next % load->ahead) : 0;
        const bool ready = load->open && load->ahead > 0 && load->pageAt[place] == next;
        const bool finished = load->finished;
        std::shared_ptr<GDataFeedDocList> page;
        if (ready)
            page = load->places[place];
        load->lock.unlock();
        // Room for the whole list at once: tables regrown while large would hold the loop up.
        if (expected > 0)
            reserveForDocuments(expected);
        if (store) {
            load->storeTaken = true;
            takeReadPersistentProperties(std::move(*store));
        }
        // No page before the store: each document takes its dictionary as it comes.
        if (storeWaited) {
            continueTakingLoadedPages(kIntakePollMilliseconds);
            return;
        }
        if (!ready) {
            if (finished)
                persistentDocumentListLoaded(load);
            else
                continueTakingLoadedPages(kIntakePollMilliseconds);
            return;
        }
        // A page that could not be read has been reported and is left out.
        if (page)
            persistentDocumentListLoadedPage(load, page);
        // Not the last reference: the page stays in its place until a parser
        // may reuse it, which only the store below allows.
        page.reset();
        load->nextToTake.store(next + 1, std::memory_order_release);
        if (slice.nsecsElapsed() >= kIntakeSliceNanoseconds) {
            continueTakingLoadedPages(0);
            return;
        }
    }
}

void QGDataLayer::continueTakingLoadedPages(int milliseconds)
{
    // A timer, not a posted call: with the event dispatcher most desktops
    // use, timers run only every other time the loop takes posted calls, so a
    // chain of posted slices would hold every timer up for two slices or more.
    if (!m_documentListIntake) {
        m_documentListIntake = new QTimer(this);
        m_documentListIntake->setSingleShot(true);
        m_documentListIntake->setTimerType(Qt::PreciseTimer);
        connect(m_documentListIntake, &QTimer::timeout, this, [this] {
            if (const std::shared_ptr<DocumentListLoad> load = m_documentListLoad)
                takeLoadedPage(load);
        });
    }
    m_documentListIntake->start(milliseconds);
}

void QGDataLayer::persistentDocumentListLoadedPage(const std::shared_ptr<DocumentListLoad> &load,
                                                   const std::shared_ptr<GDataFeedDocList> &page)
{
    if (!m_loadingPersistentDocumentList || load != m_documentListLoad)
        return;
    const qint64 documentsLimit = documentsCountLimit();
    const qint64 trashedLimit = trashedDocumentsCountLimit();
    NotificationCenter &center = NotificationCenter::defaultCenter();
    QHash<QString, QGDocProxyPtr> newProxies;
    for (const GDataEntryDocBasePtr &entry : page->entriesOfClass<GDataEntryDocBase>()) {
        const QString resourceID = entry->resourceID();
        if (resourceID.isEmpty())
            continue;
        if (!std::dynamic_pointer_cast<GDataEntryFolderDoc>(entry)) {
            const bool trashed = entry->isDeleted();
            quint32 &count = trashed ? m_fetchedPersistentTrashedDocumentsCount : m_fetchedPersistentDocumentsCount;
            const qint64 limit = trashed ? trashedLimit : documentsLimit;
            if (limit != 0 && count >= limit)
                continue;
            ++count;
        }
        // A document known already (fetched by a refresh running meanwhile) keeps its state.
        QGDocProxyPtr proxy = m_docProxiesDictionary.value(resourceID);
        if (!proxy)
            proxy = newProxies.value(resourceID);
        if (!proxy) {
            proxy = QGDataEntryDocBaseProxy::create();
            proxy->setResourceID(resourceID);
            proxy->switchRepresentedObject(entry);
            newProxies.insert(resourceID, proxy);
            // A refresh running meanwhile checks it like every document it has not listed yet;
            // the next one to start takes every known document as a candidate anyway.
            if (m_refreshingDocList)
                m_missingProxiesDictionary.insert(resourceID, proxy);
        }
        center.post(QGDataLayerDocumentProxyAddedNotification, proxy.data());
        convertOldPersistentPropertiesIfNeeded(proxy.data());
    }
    if (!newProxies.isEmpty()) {
        m_docProxiesDictionary.insert(newProxies);
        ++m_docListChanges;
    }
    if (!std::exchange(load->anyTaken, true))
        QCLOG(1, QStringLiteral("Document list: first documents taken in after %1 seconds").arg(load->started.elapsed() / 1000.0, 0, 'f', 6));
    delayedRefreshDocumentList();
    center.post(QGDataLayerFetchDocumentsFeedIncrementedNotification, this);
}

void QGDataLayer::persistentDocumentListLoaded(const std::shared_ptr<DocumentListLoad> &load)
{
    if (!m_loadingPersistentDocumentList || load != m_documentListLoad)
        return;
    QCLOG(1, QStringLiteral("Document list loaded in %1 seconds").arg(load->started.elapsed() / 1000.0, 0, 'f', 6));
    m_documentListLoad.reset();
    releaseFreedMemorySoon();
    // A running refresh ends the conversion and starts the save timer itself.
    if (!m_refreshingDocList)
        removeProcessingDescription(updatingDocumentsListDescription());
    setObserved(m_loadingPersistentDocumentList, false, QStringLiteral("loadingPersistentDocumentList"));
    if (!m_refreshingDocList) {
        endPersistentPropertiesConversion();
        startPeristentPropertiesPeriodicallySaveTimer();
    }
}

void QGDataLayer::releaseFreedMemorySoon()
{
    // The pages read and parsed for a list are freed among the documents made
    // of them: once the work that follows a list has settled, what is free
    // goes back to the system.
    constexpr double kSettleSeconds = 5.0;
    DelayedPerform::performOnce(this, QStringLiteral("releaseFreedMemory"), kSettleSeconds, [] { FreedMemory::releaseInBackground(); });
}

void QGDataLayer::reserveForDocuments(qsizetype count)
{
    // Buckets cost a byte each until filled, so the caches that may grow with
    // the documents (folders, parents) get room for as many as well.
    const qsizetype total = m_docProxiesDictionary.size() + count;
    m_docProxiesDictionary.reserve(total);
    m_selfLinksCache.reserve(total);
    m_parentsChildrenCache.reserve(total);
    m_folderProxiesCache.reserve(total);
    m_store.reserve(total);
    if (m_refreshingDocList)
        m_missingProxiesDictionary.reserve(m_missingProxiesDictionary.size() + count);
}

void QGDataLayer::stopDocumentListLoads(bool waitForThreads)
{
    m_documentListLoad.reset();
    // A store still being read is read again, here and now, when it is needed.
    m_persistentPropertiesBeingRead = false;
    if (m_documentListIntake)
        m_documentListIntake->stop();
    // Parsers waiting for room wake and end; those parsing end after their page.
    for (const std::shared_ptr<DocumentListLoad> &load : std::as_const(m_documentListLoads))
        load->cancel();
    if (!waitForThreads)
        return;
    const auto loads = std::exchange(m_documentListLoads, {});
    for (const std::shared_ptr<DocumentListLoad> &load : loads) {
        if (load->thread) {
            load->thread->wait();
            delete std::exchange(load->thread, nullptr);
        }
    }
}

void QGDataLayer::removePersistentDocList(const QString &path)
{
    if (path.isEmpty() || !QFileInfo::exists(path))
        return;
    if (!QFile::remove(path))
        QCLOG(2, QStringLiteral("Error occurred while removing persistent document list"));
}

void QGDataLayer::removeDocumentsFromRootPath(const QString &path)
{
    if (path.isEmpty() || !QFileInfo::exists(path))
        return;
    if (!QDir(path).removeRecursively())
        QCLOG(2, QStringLiteral("Error occurred while removing documents from root path: %1").arg(path));
}

void QGDataLayer::clearDocListRemovingCache(bool removeCache)
{
    if (QGEngineSyncManager *manager = syncManager())
        manager->cancelFileTransferInitializationOperations();
    if (m_docListFetchTicket)
        m_docListFetchTicket->cancelTicket();
    cancelReadAhead();
    cancelSearch();
    QGDataEntryDocBaseProxy::cancelAllScheduledACLUpdates();
    clearTransfersQueue();

    // What the documents set while waiting for their dictionaries is kept with the store.
    if (!removeCache) {
        finishReadingPersistentProperties();
        handOutPersistentProperties(true);
    }
    m_proxiesAwaitingProperties.clear();
    if (m_propertiesHandOut)
        m_propertiesHandOut->stop();
    const QHash<QString, QGDocProxyPtr> proxies = std::exchange(m_docProxiesDictionary, {});
    for (const QGDocProxyPtr &proxy : proxies) {
        // The old account's writes must not go on after it signed out.
        proxy->cancelAllQueuedRequests();
        if (const GDataEntryDocBasePtr entry = proxy->representedObject())
            QGEntryExtensions::setProxy(*entry, nullptr);
        // The revision folders go with the library below; a revision still
        // shown somewhere must no longer lead back to its document.
        if (removeCache)
            proxy->clearRevisions();
    }
    m_parentsChildrenCache.clear();
    m_childCacheSerial = 0;
    m_selfLinksCache.clear();
    m_folderProxiesCache.clear();
    m_missingProxiesDictionary.clear();
    m_foldersDictionary.clear();
    m_requestedPageURLs.clear();
    m_phaseResourceIDs.clear();
    m_countedResourceIDs.clear();
    m_fetchedDocumentsCount = 0;
    m_fetchedTrashedDocumentsCount = 0;
    m_fetchedPersistentDocumentsCount = 0;
    m_fetchedPersistentTrashedDocumentsCount = 0;
    setActivitiesDictionary({});
    setActivitiesArray({});

    endFetchState();
    setIsFirstFileListRefresh(true);
    setDocListFeed(nullptr);
    m_lastFileListRefreshDate = QDateTime();

    if (removeCache) {
        removePersistentDocList(persistentDocListPath());
        removeDocumentsFromRootPath(syncRootPath());
        removePersistentProperties(persistentPropertiesPath());
    } else {
        savePersistentProperties(persistentPropertiesPath());
    }

    m_store.unload();
    m_convertingOldPersistentProperties = false;
    m_conversionFolders.reset();
    stopPeristentPropertiesPeriodicallySaveTimer();
    m_delayedRefreshingDocumentList = false;
    m_firstDelayedDocumentListRefresh = true;
    // A running loader ends before its next page; pages already on their way are not taken in.
    stopDocumentListLoads(false);
    setObserved(m_loadingPersistentDocumentList, false, QStringLiteral("loadingPersistentDocumentList"));

    if (m_accountMetadataFetchTicket)
        m_accountMetadataFetchTicket->cancelTicket();
    setAccountMetadataFetchTicket(nullptr);
    setAccountMetadataEntry(nullptr);
    setAccountMetadataFetchError(QCError());

    // Pending change notices, transfer-list notices and removals of missing documents.
    DelayedPerform::cancelAll(this);
    setScheduledFileDeletesExist(false);
    removeProcessingDescription(updatingDocumentsListDescription());
    didChange(QStringLiteral("docProxiesDictionary"));
}
