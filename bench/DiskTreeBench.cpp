// The volume's tree with 10,000 documents: listing "All Items" right after the
// caches were dropped, then finding every listed document by its path (what a
// folder browser does on opening the folder), against a bare pass over the
// same nodes (their names into a path table, then every path looked up).
#include "disk/QGDataLayerFileSystemProvider.h"
#include "disk/QGDocsFileSystemContext.h"
#include "disk/QGDocsFileSystemFileNode.h"
#include "disk/QGDocsFileSystemGroupNode.h"
#include "disk/QGDocsFileSystemHierarchy.h"
#include "disk/QGDocsFileSystemNodeClasses.h"
#include "PrivateHomeMain.h"

#include <QCoreApplication>
#include <QHash>

#include <benchmark/benchmark.h>

namespace {

constexpr int kDocuments = 10000;

// A document of the account as the tree reads it.
struct Item : QGDocsFileSystemItemProtocol {
    int number = 0;
    QString fileSystemLocalPath() const override { return QStringLiteral("/nonexistent/library/%1.pdf").arg(number); }
    QDateTime fileSystemItemLastModificationDate() const override { return QDateTime::fromSecsSinceEpoch(1700000000 + number, Qt::UTC); }
    QDateTime fileSystemItemCreationDate() const override { return QDateTime::fromSecsSinceEpoch(1600000000 + number, Qt::UTC); }
    bool fileSystemItemIsShared() const override { return false; }
    bool fileSystemItemIsStarred() const override { return number % 10 == 0; }
    bool fileSystemItemIsReadOnly() const override { return true; }
    bool fileSystemItemIsHidden() const override { return false; }
    bool fileSystemItemIsRootFolder() const override { return true; }
    bool fileSystemItemIsFolder() const override { return false; }
    bool fileSystemItemIsTrashed() const override { return false; }
    QStringList fileSystemItemParentIDs() const override { return {}; }
    qint64 fileSystemItemRemoteSize() const override { return 1000 + number; }
    QUrl fileSystemItemSourceURL() const override { return QUrl(QStringLiteral("http://127.0.0.1:1/content/%1").arg(number)); }
    QUrl fileSystemItemQueryURL() const override { return QUrl(QStringLiteral("http://127.0.0.1:1/entry/%1").arg(number)); }
    // One title in ten is shared by ten documents, which the tree numbers.
    QString fileSystemItemTitle() const override
    {
        return number % 10 == 0 ? QStringLiteral("Minutes %1.doc").arg(number % 1000) : QStringLiteral("Document %1.doc").arg(number);
    }
    QString fileSystemItemClass() const override { return QGDocsFileSystemGDataEntryStandardDocClass; }
    QString fileSystemItemID() const override { return QStringLiteral("document:%1").arg(number); }
};

struct Volume {
    QGDocsFileSystemContextPtr context = QGDocsFileSystemContext::create();
    QList<QGDocsFileSystemNodePtr> nodes;

    Volume()
    {
        QGDataLayerFileSystemProvider titles(nullptr);
        tree().setRootNodes(QGDocsFileSystemGroupNode::namedGroups(titles, context));
        Item item;
        for (int i = 0; i < kDocuments; ++i) {
            item.number = i;
            nodes.append(QGDocsFileSystemFileNode::fileSystemNodeWithFileSystemItem(item, context));
        }
        tree().setNodes(nodes);
    }
    QGDocsFileSystemHierarchy &tree() { return context->fileSystemHierarchy(); }
};

Volume &volume()
{
    static Volume instance;
    return instance;
}

void BM_BarePassOverTheNodes(benchmark::State &state)
{
    Volume &v = volume();
    const QString folder = QStringLiteral("/All Items");
    for (auto _ : state) {
        QHash<QString, QGDocsFileSystemNodePtr> paths;
        paths.reserve(v.nodes.size());
        for (const QGDocsFileSystemNodePtr &node : std::as_const(v.nodes))
            paths.insert(folder + QLatin1Char('/') + node->nodeTitle(), node);
        int found = 0;
        for (const QGDocsFileSystemNodePtr &node : std::as_const(v.nodes))
            found += paths.contains(folder + QLatin1Char('/') + node->nodeTitle());
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(state.iterations() * kDocuments);
}

// Lists a folder with cold caches, then looks up every listed name.
void listAndFindAll(benchmark::State &state, const QString &folder)
{
    Volume &v = volume();
    qsizetype listed = 0;
    for (auto _ : state) {
        v.tree().uncacheFileSystem();
        const QList<QGDocsFileSystemNodePtr> children = v.tree().childNodesForPath(folder);
        int found = 0;
        for (const QGDocsFileSystemNodePtr &child : children)
            found += v.tree().nodeForPath(folder + QLatin1Char('/') + child->nodeTitle()) == child;
        benchmark::DoNotOptimize(found);
        listed = children.size();
    }
    state.counters["listed"] = static_cast<double>(listed);
    state.SetItemsProcessed(state.iterations() * kDocuments);
}

void BM_ListAllItemsAndFindEveryDocument(benchmark::State &state)
{
    listAndFindAll(state, QStringLiteral("/All Items"));
}

// Two levels down: the root, "Google Docs" and the sub-group are listed first.
void BM_ListGoogleDocumentsAndFindEveryDocument(benchmark::State &state)
{
    listAndFindAll(state, QStringLiteral("/Google Docs/Google Documents"));
}

} // namespace

BENCHMARK(BM_BarePassOverTheNodes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListAllItemsAndFindEveryDocument)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListGoogleDocumentsAndFindEveryDocument)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    return runBenchmarks(argc, argv);
}
