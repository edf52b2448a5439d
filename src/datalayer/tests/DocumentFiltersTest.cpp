// The document filters (by kind and extension, by folder, other files), the
// document categories (settings in the defaults, matching documents) and
// their controller.
#include "FakeRequestService.h"

#include "dataapi/GDataEntryFileDoc.h"
#include "dataapi/GDataEntryFolderDoc.h"
#include "dataapi/GDataEntryPDFDoc.h"
#include "dataapi/GDataEntryPresentationDoc.h"
#include "dataapi/GDataEntrySpreadsheetDoc.h"
#include "dataapi/GDataEntryStandardDoc.h"
#include "datalayer/QGDocsFolderFilter.h"
#include "datalayer/QGDocsOtherFilesFilter.h"
#include "datalayer/QGDocsTypeFilter.h"
#include "datalayer/QGDocumentCategoriesController.h"
#include "datalayer/QGDocumentCategory.h"
#include "foundation/QCLogger.h"
#include "platform/SingletonRegistry.h"
#include "platform/UserDefaults.h"

#include <QDir>

#include <gtest/gtest.h>

namespace {

// A kind of text document the system does not model: a subclass of the text
// document class with a kind of its own.
class TemplateDoc : public GDataEntryStandardDoc {
public:
    // The static form lets a test name the kind in a filter without having an entry; the override
    // below makes each entry report the same term in place of the one of its base class.
    static QString kind() { return GDataDocConstants::kindTerm(QStringLiteral("template")); }
    QString kindTerm() const override { return kind(); }
};

// A small library shared by the tests: three folders and fourteen documents, 17 proxies in all,
// built anew for each test. The helpers make an entry, put it into folders or the trash and return
// it, so that calls can be nested; add() then wraps it in a proxy. The tests compare sorted
// identifiers, so the order of adding does not matter.
class DocumentFiltersTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The folders come first, as the documents below refer to them.
        work = folder("folder:work", "Work");
        home = folder("folder:home", "Home");
        // Sub lies within Work, so "Deep" is a grandchild of Work and not its direct child.
        sub = in(folder("folder:sub", "Sub"), {work});
        add(in(entry<GDataEntryStandardDoc>("document:plan", "Plan"), {work}));
        // Trashed documents keep their folder, which lets the tests tell filters that look at the
        // trash from those that do not.
        add(trashed(in(entry<GDataEntryStandardDoc>("document:old", "Old plan"), {work})));
        add(in(entry<GDataEntryStandardDoc>("document:deep", "Deep"), {sub}));
        add(in(entry<GDataEntryPresentationDoc>("presentation:deck", "Deck"), {home}));
        // One document in two folders, whose title ends in what reads as the extension "2010"
        // although it is a native spreadsheet.
        add(in(entry<GDataEntrySpreadsheetDoc>("spreadsheet:budget", "Budget.2010"), {work, home}));
        add(in(entry<GDataEntryPDFDoc>("pdf:manual", "Manual.pdf"), {work}));
        add(in(entry<GDataEntryFileDoc>("file:archive", "archive.zip"), {work}));
        add(trashed(in(entry<GDataEntryFileDoc>("file:oldzip", "old.zip"), {work})));
        add(entry<GDataEntryFileDoc>("file:readme", "README"));
        add(in(entry<GDataEntryFileDoc>("file:report", "report.docx"), {home}));
        add(in(entry<GDataEntryFileDoc>("file:slides", "slides.key"), {work}));
        // The capitals in the extension, here and in the photo's title, check that extensions are
        // compared in lower case.
        add(entry<GDataEntryFileDoc>("file:numbers", "Totals.XLSX"));
        add(entry<GDataEntryFileDoc>("file:photo", "Photo.JPG"));
        // Made directly, because entry<TemplateDoc>() would call the documentEntry() inherited
        // from the base class, which knows nothing of this subclass.
        auto templateEntry = std::make_shared<TemplateDoc>();
        templateEntry->setResourceID(QStringLiteral("template:letter"));
        templateEntry->setTitleWithString(QStringLiteral("Letter"));
        add(templateEntry);
    }

    // Kind picks the class whose static documentEntry() makes the entry; the result is handed on
    // as a pointer to the common base class.
    template <class Kind> static GDataEntryDocBasePtr entry(const char *resourceID, const char *title)
    {
        GDataEntryDocBasePtr entry = Kind::documentEntry();
        entry->setResourceID(QString::fromUtf8(resourceID));
        entry->setTitleWithString(QString::fromUtf8(title));
        return entry;
    }
    std::shared_ptr<GDataEntryFolderDoc> folder(const char *resourceID, const char *title)
    {
        auto entry = std::dynamic_pointer_cast<GDataEntryFolderDoc>(makeFolder(QString::fromUtf8(resourceID), QString::fromUtf8(title)));
        add(entry);
        return entry;
    }
    // Changes the given entry itself and returns the same pointer, not a copy.
    static GDataEntryDocBasePtr in(GDataEntryDocBasePtr entry, const QList<GDataEntryDocBasePtr> &folders)
    {
        for (const GDataEntryDocBasePtr &folder : folders)
            inFolder(entry, folder);
        return entry;
    }
    // Keeps the entry's own type, so that a folder put into another folder can still be stored as
    // a folder.
    template <class Entry> static std::shared_ptr<Entry> in(std::shared_ptr<Entry> entry, const QList<GDataEntryDocBasePtr> &folders)
    {
        // The conversion to the base pointer selects the overload above. Without it the template
        // would be the better match for a folder and call itself without end.
        in(GDataEntryDocBasePtr(entry), folders);
        return entry;
    }
    static GDataEntryDocBasePtr trashed(GDataEntryDocBasePtr entry)
    {
        entry->setIsDeleted(true);
        return entry;
    }
    void add(const GDataEntryDocBasePtr &entry) { proxies << addDocumentProxy(entry); }

    // The identifiers of the library's entries the filter lets through, sorted.
    QStringList allowed(const QGDocsFilter &filter) const
    {
        // Filters judge the entry and not the proxy, so each proxy in the library must have one.
        QStringList ids;
        for (const QGDocProxyPtr &proxy : proxies) {
            if (filter.allowDoc(*proxy->representedObject()))
                ids << proxy->resourceID();
        }
        ids.sort();
        return ids;
    }
    static QStringList ids(const QSet<QGDocProxyPtr> &set)
    {
        QStringList out;
        for (const QGDocProxyPtr &proxy : set)
            out << proxy->resourceID();
        // A set has no fixed order, so the identifiers are sorted before they are compared.
        out.sort();
        return out;
    }

    std::shared_ptr<GDataEntryFolderDoc> work;
    std::shared_ptr<GDataEntryFolderDoc> home;
    std::shared_ptr<GDataEntryFolderDoc> sub;
    QList<QGDocProxyPtr> proxies;
};

TEST_F(DocumentFiltersTest, TheBaseFilterLetsNothingThrough)
{
    EXPECT_EQ(allowed(QGDocsFilter()), QStringList());
}

TEST_F(DocumentFiltersTest, TypeFilterByExactKindAndLowerCasedExtension)
{
    const QString standard = GDataEntryStandardDoc::kind();
    const QString spreadsheet = GDataEntrySpreadsheetDoc::kind();
    const QString file = GDataEntryFileDoc::kind();
    struct Case {
        const char *name;
        QStringList classes;
        QStringList extensions;
        bool combine;
        QStringList ids;
    };
    // Without combining, one passed test is enough; with it, both have to pass. So "zip, jpg,
    // 2010" together with the file kind takes Photo.JPG through its lower-cased extension but
    // leaves out Budget.2010, which is a spreadsheet. The trash plays no part: "Old plan" and
    // old.zip pass like the others.
    const QList<Case> cases = {
        {"classes alone", {standard, spreadsheet}, {}, false, {"document:deep", "document:old", "document:plan", "spreadsheet:budget"}},
        // Combined, the missing extension test fails every entry.
        {"classes alone, combined", {standard, spreadsheet}, {}, true, {}},
        {"extensions alone", {}, {"zip", "xlsx"}, false, {"file:archive", "file:numbers", "file:oldzip"}},
        {"extensions alone, combined", {}, {"zip"}, true, {}},
        {"either test", {spreadsheet}, {"zip"}, false, {"file:archive", "file:oldzip", "spreadsheet:budget"}},
        {"both tests", {file}, {"zip", "jpg", "2010"}, true, {"file:archive", "file:oldzip", "file:photo"}},
        // The extension of any kind's title counts.
        {"a native document's extension", {}, {"2010"}, false, {"spreadsheet:budget"}},
        // A subclass with a kind of its own is not its base class.
        {"the base class", {standard}, {}, false, {"document:deep", "document:old", "document:plan"}},
        {"the subclass", {TemplateDoc::kind()}, {}, false, {"template:letter"}},
        // A title without an extension never passes the extension test.
        {"an empty extension", {}, {""}, false, {}},
        {"nothing listed", {}, {}, false, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto filter = QGDocsTypeFilter::filterWithClasses(c.classes, c.extensions, c.combine);
        EXPECT_EQ(allowed(*filter), c.ids);
    }
}

TEST_F(DocumentFiltersTest, OtherFilesArePDFsAndFilesThatAreNoOfficeDocuments)
{
    // The files report.docx, slides.key and Totals.XLSX are held back by their extensions. README
    // passes without having one, and old.zip passes although it is in the trash.
    EXPECT_EQ(allowed(QGDocsOtherFilesFilter()),
              (QStringList{"file:archive", "file:oldzip", "file:photo", "file:readme", "pdf:manual"}));
}

TEST_F(DocumentFiltersTest, FolderFilterKeepsDirectChildrenOutOfTheTrash)
{
    // Missing from the result are "Deep", which is in Sub, the folder Sub itself although it lies
    // in Work, and the two trashed documents.
    EXPECT_EQ(allowed(*QGDocsFolderFilter::filterWithGDataFolder(work)),
              (QStringList{"document:plan", "file:archive", "file:slides", "pdf:manual", "spreadsheet:budget"}));
    // The budget shows up again, since a document belongs to each of its folders.
    EXPECT_EQ(allowed(*QGDocsFolderFilter::filterWithGDataFolder(home)), (QStringList{"file:report", "presentation:deck", "spreadsheet:budget"}));
    EXPECT_EQ(allowed(*QGDocsFolderFilter::filterWithGDataFolder(sub)), QStringList{"document:deep"});
    // No folder means no documents, not those outside of folders: README, which is in none, does
    // not pass.
    EXPECT_EQ(allowed(*QGDocsFolderFilter::filterWithGDataFolder(nullptr)), QStringList());
}

TEST_F(DocumentFiltersTest, CategorySettingsLiveInTheCategorysDictionaryOfTheDefaults)
{
    UserDefaults &defaults = UserDefaults::standard();
    QGDocumentCategory category;
    category.setPersistenceID(QStringLiteral("WorkCategory"));

    // No dictionary yet: nothing is stored, and nothing else is touched.
    EXPECT_FALSE(category.setValueForPersistenceKey(3, QStringLiteral("columns")));
    // A refused setting must not create the dictionary as a side effect.
    EXPECT_FALSE(defaults.hasPersistentValue(QStringLiteral("WorkCategory")));
    EXPECT_FALSE(category.valueForPersistenceKey(QStringLiteral("columns")).isValid());
    // A value of another type counts as no dictionary: the setting is refused and the string stays
    // as it was.
    defaults.setValue(QStringLiteral("WorkCategory"), QStringLiteral("not a dictionary"));
    EXPECT_FALSE(category.setValueForPersistenceKey(3, QStringLiteral("columns")));
    EXPECT_EQ(defaults.objectForKey(QStringLiteral("WorkCategory")), QVariant(QStringLiteral("not a dictionary")));
    // Removed so that the category finds the dictionary registered next and not this string.
    defaults.removeObjectForKey(QStringLiteral("WorkCategory"));

    // A registered dictionary enables the settings; its own keys stay.
    defaults.registerDefaults({{QStringLiteral("WorkCategory"), QVariantMap{{QStringLiteral("sortKey"), QStringLiteral("title")}}}});
    EXPECT_EQ(category.valueForPersistenceKey(QStringLiteral("sortKey")), QVariant(QStringLiteral("title")));
    // Now accepted, as a dictionary exists under the identifier, even though it is only a
    // registered default.
    EXPECT_TRUE(category.setValueForPersistenceKey(3, QStringLiteral("columns")));
    EXPECT_TRUE(category.setValueForPersistenceKey(true, QStringLiteral("expanded")));
    // An empty key is refused for writing and finds nothing when read, dictionary or not.
    EXPECT_FALSE(category.setValueForPersistenceKey(1, QString()));
    EXPECT_FALSE(category.valueForPersistenceKey(QString()).isValid());

    // Read back from the file by a fresh defaults object and another category of the same identifier.
    UserDefaults::resetAll();
    QGDocumentCategory again;
    again.setPersistenceID(QStringLiteral("WorkCategory"));
    EXPECT_EQ(again.valueForPersistenceKey(QStringLiteral("columns")).toInt(), 3);
    // This key was only registered and never set, yet it is read back: storing a setting writes
    // the whole dictionary, registered keys included.
    EXPECT_EQ(again.valueForPersistenceKey(QStringLiteral("sortKey")), QVariant(QStringLiteral("title")));
    EXPECT_TRUE(again.valueForPersistenceKey(QStringLiteral("expanded")).toBool());
    // An invalid value removes the setting and leaves the others.
    EXPECT_TRUE(again.setValueForPersistenceKey(QVariant(), QStringLiteral("expanded")));
    // Comparing the whole dictionary shows that "expanded" is gone altogether, not kept with an
    // empty value.
    EXPECT_EQ(UserDefaults::standard().dictionaryForKey(QStringLiteral("WorkCategory")),
              (QVariantMap{{QStringLiteral("columns"), 3}, {QStringLiteral("sortKey"), QStringLiteral("title")}}));
}

TEST_F(DocumentFiltersTest, ACategoryWithoutPersistenceIDStoresNothingAndLogsEachAttempt)
{
    // The log gets a file of its own, so that its contents can be counted below.
    QCLogger::sharedLogger().setLogFilePath(QDir::home().filePath(QStringLiteral("test.log")));
    QGDocumentCategory category;
    EXPECT_FALSE(category.setValueForPersistenceKey(3, QStringLiteral("columns")));
    EXPECT_FALSE(category.setValueForPersistenceKey(4, QStringLiteral("columns")));
    EXPECT_FALSE(category.valueForPersistenceKey(QStringLiteral("columns")).isValid());
    // Nothing may end up under an empty identifier, nor under the bare key at the top level of the
    // defaults.
    EXPECT_FALSE(UserDefaults::standard().hasPersistentValue(QString()));
    EXPECT_FALSE(UserDefaults::standard().hasPersistentValue(QStringLiteral("columns")));

    const QString log = QCLogger::sharedLogger().logContents();
    // Two attempts to set give two lines, so a repeated message is not held back.
    EXPECT_EQ(log.count(QStringLiteral("QGDocumentCategory cannot set persistence key columns because it has no persistenceID")), 2) << log.toStdString();
    EXPECT_EQ(log.count(QStringLiteral("QGDocumentCategory cannot access persistence key columns because it has no persistenceID")), 1)
        << log.toStdString();
    // Two writes and one read make three lines; nothing else was logged.
    EXPECT_EQ(log.split(QLatin1Char('\n'), Qt::SkipEmptyParts).size(), 3) << log.toStdString();
}

TEST_F(DocumentFiltersTest, MatchingDocumentsPassFilterPredicateAndSearchTerm)
{
    QGDocumentCategory category;
    // The filter lets the three standard documents and the budget through, and the predicate then
    // drops the trashed "Old plan". The template letter is out because of its own kind.
    category.setFilter(QGDocsTypeFilter::filterWithClasses({GDataEntryStandardDoc::kind(), GDataEntrySpreadsheetDoc::kind()}, {}, false));
    category.setPredicate([](const QGDocProxyPtr &proxy) { return !proxy->isDeleted(); });
    EXPECT_EQ(ids(category.matchingDocumentsFromArray(proxies, QString())), (QStringList{"document:deep", "document:plan", "spreadsheet:budget"}));
    // "Old plan" contains the term as well but still fails the predicate: a term narrows the
    // result and never widens it.
    EXPECT_EQ(ids(category.matchingDocumentsFromArray(proxies, QStringLiteral("PLAN"))), QStringList{"document:plan"});
    // A proxy without an entry cannot pass a filter; a listed proxy counts once.
    const QGDocProxyPtr empty = QGDataEntryDocBaseProxy::create();
    // The library is listed twice and followed by a proxy without an entry and a null pointer; the
    // result is the same as for the plain library.
    EXPECT_EQ(ids(category.matchingDocumentsFromArray(proxies + proxies + QList<QGDocProxyPtr>{empty, nullptr}, QString())),
              (QStringList{"document:deep", "document:plan", "spreadsheet:budget"}));

    // Without filter and predicate only the term counts; no term: everything.
    QGDocumentCategory all;
    // The additional one is the proxy without an entry, which is turned away only where there is a
    // filter to pass.
    EXPECT_EQ(all.matchingDocumentsFromArray(proxies + QList<QGDocProxyPtr>{empty}, QString()).size(), proxies.size() + 1);
    // With no predicate set, the trashed document is found too.
    EXPECT_EQ(ids(all.matchingDocumentsFromArray(proxies, QStringLiteral("plan"))), (QStringList{"document:old", "document:plan"}));
}

TEST_F(DocumentFiltersTest, SearchTermsMatchAsTextIgnoringCaseAndDiacritics)
{
    // The titles mix accents, capitals, both kinds of quotation marks, a percent sign and a
    // backslash. "Plain" matches none of the terms and would show up if a term were dropped or
    // read as a pattern.
    for (const char *title : {"Résumé d'Ève", "RESUME", "Bob's \"plan\" 100% \\ done", "Über naïve café", "Plain"})
        add(entry<GDataEntryFileDoc>(QStringLiteral("file:%1").arg(QString::fromUtf8(title)).toUtf8().constData(), title));
    // Neither filter nor predicate is set, so the term alone decides.
    const QGDocumentCategory category;
    struct Case {
        const char *term;
        QStringList titles;
    };
    const QList<Case> cases = {
        {"resume", {"RESUME", "Résumé d'Ève"}},
        {"RÉSUMÉ", {"RESUME", "Résumé d'Ève"}},
        {"d'eve", {"Résumé d'Ève"}},
        {"uber naive", {"Über naïve café"}},
        {"CAFÉ", {"Über naïve café"}},
        {"'s \"plan\"", {"Bob's \"plan\" 100% \\ done"}},
        {"100%", {"Bob's \"plan\" 100% \\ done"}},
        {"% \\ d", {"Bob's \"plan\" 100% \\ done"}},
        {"'", {"Bob's \"plan\" 100% \\ done", "Résumé d'Ève"}},
        // Text that would be syntax in a predicate is just text.
        {"' OR title != '", {}},
        {"*", {}},
        {"plan\" 100%' || TRUEPREDICATE || '", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.term);
        QStringList titles;
        for (const QGDocProxyPtr &proxy : category.matchingDocumentsFromArray(proxies, QString::fromUtf8(c.term)))
            titles << proxy->name();
        titles.sort();
        // The expected titles go through the same sorting, so the table can list them in any
        // order, accented ones included.
        QStringList expected;
        for (const QString &title : c.titles)
            expected << title;
        expected.sort();
        EXPECT_EQ(titles, expected);
    }
}

TEST_F(DocumentFiltersTest, TheControllerAnnouncesItsCategoriesAfterTheChange)
{
    QGDocumentCategoriesController &controller = QGDocumentCategoriesController::sharedDocumentCategoriesController();
    EXPECT_EQ(&controller, &QGDocumentCategoriesController::sharedDocumentCategoriesController());
    EXPECT_TRUE(controller.categories().isEmpty());
    // A new controller has no category for all items until one is set.
    EXPECT_FALSE(controller.allItemsCategory());

    QList<qsizetype> seen;
    QStringList keys;
    // Declared after the lists that the lambdas write to and so destroyed before them, which ends
    // the connections while the lists still exist.
    QObject context;
    QObject::connect(&controller, &QGDocumentCategoriesController::categoriesChanged, &context,
                     [&] { seen << controller.categories().size(); });
    // Records the key of each changed property, which tells a change of the categories from one of
    // the category for all items.
    QObject::connect(&controller, &QGDocumentCategoriesController::valueChanged, &context, [&](const QString &key) { keys << key; });
    auto documents = std::make_shared<QGDocumentCategory>();
    documents->setTitle(QStringLiteral("Documents"));
    auto sheets = std::make_shared<QGDocumentCategory>();
    controller.addCategory(documents);
    controller.addCategory(sheets);
    controller.addCategory(nullptr);
    // The sizes are read while the signal is being sent, so 1 and 2 show that the list had already
    // grown by then. The null category was neither added nor announced.
    EXPECT_EQ(seen, (QList<qsizetype>{1, 2}));
    EXPECT_EQ(controller.categories(), (QList<QGDocumentCategoryPtr>{documents, sheets}));
    // Replaces the whole list; the null entry is left out of it.
    controller.setCategories({sheets, nullptr});
    EXPECT_EQ(controller.categories(), QList<QGDocumentCategoryPtr>{sheets});
    auto all = std::make_shared<QGDocumentCategory>();
    controller.setAllItemsCategory(all);
    // This category is held apart from the list and is announced under a key of its own.
    EXPECT_EQ(controller.allItemsCategory(), all);
    // Two additions and one replacement give "categories" three times; the ignored null gives no
    // fourth.
    EXPECT_EQ(keys, (QStringList{"categories", "categories", "categories", "allItemsCategory"}));

    // Tests start from a fresh controller.
    SingletonRegistry::resetAll();
    // The controller is asked for anew, as the reference taken at the start belongs to the
    // instance from before the reset.
    EXPECT_TRUE(QGDocumentCategoriesController::sharedDocumentCategoriesController().categories().isEmpty());
}

} // namespace
