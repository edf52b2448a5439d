// The memory the volume's tree keeps per document, at 100,000 documents
// (CORDWYN_BENCH_ITEMS sets another number): the items hold their strings as
// the engine does (identifier, title and parents shared, paths and addresses
// made when asked), so only what the tree adds is counted. Figures, in
// bytes per document, of what the allocator holds in use:
// - "loaded": the nodes made from the items and loaded into the tree;
// - "reloaded": after the whole list was loaded again (fresh nodes merged
//   into those in use, as every reload of the list does);
// - "listed": after "All Items" was listed and every entry looked up by
//   its path, as "ls -l" does (the listing's caches stay until a change);
// - "peak_listing": the most in use while that listing was made.
// The time is one reload of the whole list.
#include "disk/QGDataLayerFileSystemProvider.h"
#include "disk/QGDocsFileSystemContext.h"
#include "disk/QGDocsFileSystemFileNode.h"
#include "disk/QGDocsFileSystemGroupNode.h"
#include "disk/QGDocsFileSystemHierarchy.h"
#include "disk/QGDocsFileSystemNodeClasses.h"
#include "PrivateHomeMain.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <benchmark/benchmark.h>

#include <malloc.h>

namespace {

int documentCount()
{
    const int count = qEnvironmentVariableIntValue("CORDWYN_BENCH_ITEMS");
    return count > 0 ? count : 100000;
}

qint64 bytesInUse()
{
    const struct mallinfo2 info = ::mallinfo2();
    return qint64(info.uordblks + info.hblkhd);
}

// A document as the engine keeps it: the strings it holds are shared with
// whoever asks, the local path and the addresses are put together per call.
struct EngineItem : QGDocsFileSystemItemProtocol {
    QString identifier;
    QString title;
    QStringList parents;
    QString relativePath;
    QString link;
    bool folder = false;

    QString fileSystemLocalPath() const override
    {
        return QStringLiteral("/home/someone/.local/share/Quenlo/Cordwyn/someone@example.com") + relativePath;
    }
    QDateTime fileSystemItemLastModificationDate() const override { return QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC); }
    QDateTime fileSystemItemCreationDate() const override { return QDateTime::fromSecsSinceEpoch(1600000000, Qt::UTC); }
    bool fileSystemItemIsShared() const override { return false; }
    bool fileSystemItemIsStarred() const override { return false; }
    bool fileSystemItemIsReadOnly() const override { return false; }
    bool fileSystemItemIsHidden() const override { return false; }
    bool fileSystemItemIsRootFolder() const override { return parents.isEmpty(); }
    bool fileSystemItemIsFolder() const override { return folder; }
    bool fileSystemItemIsTrashed() const override { return false; }
    QStringList fileSystemItemParentIDs() const override
    {
        // Decoded from the parent links at every call.
        QStringList decoded;
        for (const QString &parent : parents)
            decoded.append(QString::fromUtf8(parent.toUtf8()));
        return decoded;
    }
    qint64 fileSystemItemRemoteSize() const override { return 12345; }
    QUrl fileSystemItemSourceURL() const override
    {
        return QUrl(QStringLiteral("http://127.0.0.1:8089/feeds/download/documents/export/Export?id=") + link);
    }
    QUrl fileSystemItemQueryURL() const override
    {
        return QUrl(QStringLiteral("http://127.0.0.1:8089/feeds/default/private/full/") + link);
    }
    QString fileSystemItemTitle() const override { return title; }
    QString fileSystemItemClass() const override
    {
        return folder ? QGDocsFileSystemGDataEntryFolderDocClass : QGDocsFileSystemGDataEntryStandardDocClass;
    }
    QString fileSystemItemID() const override { return identifier; }
};

QList<EngineItem> engineItems(int count)
{
    QList<EngineItem> items(count);
    const int folders = std::max(1, count / 20);
    for (int i = 0; i < count; ++i) {
        EngineItem &item = items[i];
        item.folder = i < folders;
        const QString key = QStringLiteral("%1Xk3v9QmLz7Wq2R8pT5nB4%2").arg(i, 8, 10, QLatin1Char('0')).arg(i % 97);
        item.identifier = (item.folder ? QStringLiteral("folder:") : QStringLiteral("document:")) + key;
        item.link = (item.folder ? QStringLiteral("folder%3A") : QStringLiteral("document%3A")) + key;
        // One title in ten is shared by ten documents, which the tree numbers.
        item.title = item.folder ? QStringLiteral("Folder %1").arg(i)
                                 : (i % 10 == 0 ? QStringLiteral("Minutes of the meeting %1.doc").arg(i % 1000)
                                                : QStringLiteral("Quarterly report number %1.doc").arg(i));
        if (!item.folder && i % 3 != 0)
            item.parents = {items[i % folders].identifier};
        item.relativePath = QStringLiteral("/") + item.title;
    }
    return items;
}

QList<QGDocsFileSystemNodePtr> nodesOf(const QList<EngineItem> &items, const QGDocsFileSystemContextPtr &context)
{
    QList<QGDocsFileSystemNodePtr> nodes;
    nodes.reserve(items.size());
    for (const EngineItem &item : items)
        nodes.append(QGDocsFileSystemFileNode::fileSystemNodeWithFileSystemItem(item, context));
    return nodes;
}

void BM_TreeMemoryPerDocument(benchmark::State &state)
{
    const int count = documentCount();
    const QList<EngineItem> items = engineItems(count);
    double loaded = 0, reloaded = 0, listed = 0, peak = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ::malloc_trim(0);
        const qint64 start = bytesInUse();
        {
            QGDocsFileSystemContextPtr context = QGDocsFileSystemContext::create();
            QGDocsFileSystemHierarchy &tree = context->fileSystemHierarchy();
            QGDataLayerFileSystemProvider titles(nullptr);
            tree.setRootNodes(QGDocsFileSystemGroupNode::namedGroups(titles, context));
            tree.setNodes(nodesOf(items, context));
            loaded = double(bytesInUse() - start) / count;
            state.ResumeTiming();
            tree.setNodes(nodesOf(items, context));
            state.PauseTiming();
            reloaded = double(bytesInUse() - start) / count;

            const QString folder = QStringLiteral("/All Items");
            const QList<QGDocsFileSystemNodePtr> children = tree.childNodesForPath(folder);
            qint64 most = bytesInUse();
            int found = 0;
            for (const QGDocsFileSystemNodePtr &child : children) {
                found += tree.nodeForPath(folder + QLatin1Char('/') + child->nodeTitle()) == child;
                const QVariantMap attributes = child->attributes();
                benchmark::DoNotOptimize(attributes);
                // The allocator's count walks its free lists: taken now and then.
                if (found % 4096 == 0)
                    most = std::max(most, bytesInUse());
            }
            benchmark::DoNotOptimize(found);
            listed = double(bytesInUse() - start) / count;
            peak = double(most - start) / count;
            state.counters["listed_entries"] = double(children.size());
        }
        state.ResumeTiming();
    }
    state.counters["loaded_B_per_doc"] = loaded;
    state.counters["reloaded_B_per_doc"] = reloaded;
    state.counters["listed_B_per_doc"] = listed;
    state.counters["peak_listing_B_per_doc"] = peak;
}

} // namespace

BENCHMARK(BM_TreeMemoryPerDocument)->Unit(benchmark::kMillisecond)->Iterations(2);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    return runBenchmarks(argc, argv);
}
