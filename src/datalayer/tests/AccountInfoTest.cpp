// The account information: the metadata entry fetched and answered by hand,
// the values read from it, and failures that must leave the last good values.
#include "AccountTestEntries.h"
#include "FakeRequestService.h"

#include "dataapi/GDataFeedDocList.h"
#include "dataapi/tests/QtPrinters.h"
#include "datalayer/QGDataLayer.h"
#include "datalayer/QGEngineDefaults.h"
#include "platform/UserDefaults.h"

#include <gtest/gtest.h>

namespace {

// Quota, usage, trash and the limits the service lists for every kind.
const QString kFullEntry = QStringLiteral(
    "<gd:quotaBytesTotal>5000</gd:quotaBytesTotal><gd:quotaBytesUsed>1000</gd:quotaBytesUsed>"
    "<docs:quotaBytesUsedInTrash>200</docs:quotaBytesUsedInTrash>"
    "<docs:importFormat source=\"text/html\" target=\"document\"/>"
    "<docs:exportFormat source=\"document\" target=\"application/pdf\"/>"
    "<docs:feature><docs:featureName>upload_any</docs:featureName></docs:feature>"
    "<docs:feature><docs:featureName>ocr</docs:featureName></docs:feature>"
    "<docs:maxUploadSize kind=\"document\">10</docs:maxUploadSize><docs:maxUploadSize kind=\"spreadsheet\">20</docs:maxUploadSize>"
    "<docs:maxUploadSize kind=\"presentation\">30</docs:maxUploadSize><docs:maxUploadSize kind=\"pdf\">40</docs:maxUploadSize>"
    "<docs:maxUploadSize kind=\"file\">10737418240</docs:maxUploadSize>");

// Drives the shared data layer through a fake request service, so a test decides when and how each
// call is answered. The data layer outlives the fixture, which is why SetUp() puts the setting,
// the sources and the service in place anew.
class AccountInfoTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Must be on before a fetch: with it off, refreshAccountInfo() sends nothing.
        UserDefaults::standard().setValue(QGShouldFetchAccountInfo, true);
        QGDataLayer::setAccountNameSource([] { return QStringLiteral("alice@cordwyn.test"); });
        QGDataLayer::setNetworkCommunicationAllowedSource([] { return true; });
        dataLayer().setRequestService(service);
        // The observer is the connection's context, so the connection ends with the fixture and
        // the lambda is not called with a dangling this.
        QObject::connect(&dataLayer(), &QGDataLayer::valueChanged, &observer, [this](const QString &key) { keys << key; });
    }

    static QGDataLayer &dataLayer() { return QGDataLayer::sharedDataLayer(); }
    // The index of the newest call, which is what answerMetadata() takes; -1 while there is none.
    int last() const { return static_cast<int>(service->calls.size()) - 1; }

    // One whole fetch, from the request to its answer. A null entry without an error stands for an
    // empty answer. The ASSERTs leave this helper only, so a test goes on after one fails here.
    void fetch(const std::shared_ptr<GDataEntryDocListMetadata> &entry, const QCError &error = {})
    {
        dataLayer().refreshAccountInfo();
        // last() needs a call in the list, so the setting must be on and the service must not
        // refuse.
        ASSERT_EQ(service->calls.last().kind, QStringLiteral("metadata"));
        service->answerMetadata(last(), entry, error);
        ASSERT_FALSE(dataLayer().refreshingAccountInfo());
    }

    std::shared_ptr<FakeRequestService> service = std::make_shared<FakeRequestService>();
    QObject observer;
    // Each announced key in the order it came, repeats included.
    QStringList keys;
};

// Every value the data layer reads from the entry, as the account pane and the sync engine see them.
struct AccountValues {
    // Unset means the service gave no usable figure, which differs from 0: an account that has
    // used nothing reports 0.
    std::optional<qint64> total, used, inTrash, usedTotal;
    // The limits have no unset state; 0 stands for a limit that is absent or unusable.
    qint64 documents = 0, spreadsheets = 0, presentations = 0, pdfs = 0, files = 0;
    bool uploadAny = false;
    // Compares member by member, so a field added here takes part in the tests without further
    // code.
    bool operator==(const AccountValues &) const = default;
};

// Must stand before PrintTo(): both types in its signature belong to std, so argument-dependent
// lookup would not find it in this namespace.
std::ostream &operator<<(std::ostream &out, const std::optional<qint64> &value)
{
    return value ? out << *value : out << "nil";
}

// GoogleTest finds this by its name and argument type, and a failed comparison then shows the
// figures instead of raw bytes.
void PrintTo(const AccountValues &v, std::ostream *out)
{
    *out << "quota " << v.total << " used " << v.used << " trash " << v.inTrash << " used in all " << v.usedTotal << " limits "
         << v.documents << '/' << v.spreadsheets << '/' << v.presentations << '/' << v.pdfs << '/' << v.files << " upload_any "
         << v.uploadAny;
}

AccountValues accountValues(const QGDataLayer &layer)
{
    // Filled by position, so the getters must follow the order of the fields. Two swapped limits
    // would still compile, as they share a type.
    return {layer.accountQuotaBytesTotal(),
            layer.accountQuotaBytesUsed(),
            layer.accountQuotaBytesUsedInTrash(),
            layer.accountQuotaBytesUsedTotal(),
            layer.accountDocumentsMaxSize(),
            layer.accountSpreadsheetsMaxSize(),
            layer.accountPresentationsMaxSize(),
            layer.accountPDFsMaxSize(),
            layer.accountArbitraryFilesMaxSize(),
            layer.accountSupportsUploadingArbitraryFiles()};
}

TEST_F(AccountInfoTest, SwitchedOffNothingIsFetchedAndEveryValueIsEmpty)
{
    UserDefaults::standard().setValue(QGShouldFetchAccountInfo, false);
    EXPECT_FALSE(QGDataLayer::shouldFetchAccountInfo());
    dataLayer().refreshAccountInfo();
    EXPECT_TRUE(service->calls.isEmpty());
    EXPECT_FALSE(dataLayer().refreshingAccountInfo());
    EXPECT_FALSE(dataLayer().accountMetadataEntry());
    EXPECT_EQ(accountValues(dataLayer()), AccountValues{});
    EXPECT_TRUE(dataLayer().accountMaxUploadSizes().isEmpty());
    EXPECT_TRUE(dataLayer().accountFeatures().isEmpty());
    EXPECT_TRUE(dataLayer().accountExportFormats().isEmpty());
    EXPECT_TRUE(dataLayer().accountImportFormats().isEmpty());

    // Nor at the end of a refresh of the document list.
    dataLayer().refreshDocList();
    // Answers the newest feed call four times, which relies on each answer bringing out the
    // request for the next part.
    for (int part = 0; part < 4; ++part)
        service->answerFeed(service->lastOfKind(QStringLiteral("feed")), GDataFeedDocList::feed());
    for (const FakeRequestService::Call &call : service->calls)
        EXPECT_NE(call.kind, QStringLiteral("metadata"));
    // The contacts call shows that the refresh did reach its end, so the missing metadata call is
    // due to the setting and not to a refresh that stopped early.
    EXPECT_EQ(service->callsOfKind(QStringLiteral("contacts")).size(), 1);
}

TEST_F(AccountInfoTest, TheEndOfARefreshAsksForTheAccountInformationThenTheContacts)
{
    dataLayer().refreshDocList();
    for (int part = 0; part < 4; ++part)
        service->answerFeed(service->lastOfKind(QStringLiteral("feed")), GDataFeedDocList::feed());
    QStringList kinds;
    for (const FakeRequestService::Call &call : service->calls)
        kinds << call.kind;
    EXPECT_EQ(kinds, (QStringList{"feed", "feed", "feed", "feed", "batch", "metadata", "contacts"}));
    // Index 5 is the metadata call: the four feeds are 0 to 3 and the batch is 4.
    EXPECT_EQ(service->calls.at(5).url, QUrl(QStringLiteral("https://docs.google.com/feeds/metadata/default")));
    // The list's refresh counts as over although the metadata and contacts calls are still
    // unanswered; each has a running state of its own.
    EXPECT_FALSE(dataLayer().refreshingDocList());
    EXPECT_TRUE(dataLayer().refreshingAccountInfo());
    EXPECT_TRUE(dataLayer().refreshingContactsFeed());
}

TEST_F(AccountInfoTest, ASecondRefreshWhileOneRunsStartsNothing)
{
    dataLayer().refreshAccountInfo();
    ASSERT_EQ(service->calls.size(), 1);
    EXPECT_TRUE(dataLayer().refreshingAccountInfo());
    dataLayer().refreshAccountInfo();
    EXPECT_EQ(service->calls.size(), 1);
    // The answer ends the running fetch, and only then does another refresh send a second call.
    service->answerMetadata(0, metadataEntry(kFullEntry));
    EXPECT_FALSE(dataLayer().refreshingAccountInfo());
    dataLayer().refreshAccountInfo();
    EXPECT_EQ(service->calls.size(), 2);
}

TEST_F(AccountInfoTest, ValuesAreReadFromTheEntry)
{
    struct Case {
        const char *name;
        QString children;
        AccountValues expected;
    };
    // The expected values follow the field order of AccountValues. Use in all is usage plus trash,
    // 1000 + 200 = 1200, and is unset when either figure is missing or the sum overflows:
    // 9223372036854775807 + 1 does not fit a qint64, though both parts are still reported. The
    // file limit 10737418240 is above 32 bits, so it must be read as a 64-bit number. Text such as
    // "12abc" must not be read as 12.
    const QList<Case> cases = {
        {"everything listed", kFullEntry, {5000, 1000, 200, 1200, 10, 20, 30, 40, 10737418240, true}},
        {"no trash figure", QStringLiteral("<gd:quotaBytesTotal>5000</gd:quotaBytesTotal><gd:quotaBytesUsed>1000</gd:quotaBytesUsed>"),
         {5000, 1000, std::nullopt, std::nullopt, 0, 0, 0, 0, 0, false}},
        {"no usage figure", QStringLiteral("<docs:quotaBytesUsedInTrash>200</docs:quotaBytesUsedInTrash>"),
         {std::nullopt, std::nullopt, 200, std::nullopt, 0, 0, 0, 0, 0, false}},
        {"nothing used yet", QStringLiteral("<gd:quotaBytesUsed>0</gd:quotaBytesUsed><docs:quotaBytesUsedInTrash>0</docs:quotaBytesUsedInTrash>"),
         {std::nullopt, 0, 0, 0, 0, 0, 0, 0, 0, false}},
        {"no pdf limit, kinds matched by their exact text",
         QStringLiteral("<docs:maxUploadSize kind=\"document\">10</docs:maxUploadSize><docs:maxUploadSize kind=\"PDF\">40</docs:maxUploadSize>"
                        "<docs:maxUploadSize kind=\"files\">50</docs:maxUploadSize>"
                        "<docs:feature><docs:featureName>upload_anything</docs:featureName></docs:feature>"),
         {std::nullopt, std::nullopt, std::nullopt, std::nullopt, 10, 0, 0, 0, 0, false}},
        // Unknown, not 0 bytes: no quota, no use, no free space, no limit.
        {"figures that are no number or negative",
         QStringLiteral("<gd:quotaBytesTotal>lots</gd:quotaBytesTotal><gd:quotaBytesUsed>-5</gd:quotaBytesUsed>"
                        "<docs:quotaBytesUsedInTrash>12abc</docs:quotaBytesUsedInTrash>"
                        "<docs:maxUploadSize kind=\"document\">big</docs:maxUploadSize><docs:maxUploadSize kind=\"pdf\">-1</docs:maxUploadSize>"
                        "<docs:maxUploadSize kind=\"file\">7</docs:maxUploadSize>"),
         {std::nullopt, std::nullopt, std::nullopt, std::nullopt, 0, 0, 0, 0, 7, false}},
        {"use too large to add up",
         QStringLiteral("<gd:quotaBytesTotal>1</gd:quotaBytesTotal><gd:quotaBytesUsed>9223372036854775807</gd:quotaBytesUsed>"
                        "<docs:quotaBytesUsedInTrash>1</docs:quotaBytesUsedInTrash>"),
         {1, 9223372036854775807, 1, std::nullopt, 0, 0, 0, 0, 0, false}},
    };
    // The cases share one data layer, so each also checks that nothing is left of the entry
    // before: the second expects limits of 0 after the first gave 10 to 40.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fetch(metadataEntry(c.children));
        EXPECT_EQ(accountValues(dataLayer()), c.expected);
        // The raw list is checked too, since the "-1" of the pdf limit could show there even if
        // the getter hides it.
        for (const qint64 size : dataLayer().accountMaxUploadSizes())
            EXPECT_GE(size, 0);
    }
    fetch(metadataEntry(kFullEntry));
    EXPECT_EQ(dataLayer().accountFeatures(), (QStringList{"upload_any", "ocr"}));
    using Format = QPair<QString, QString>;
    // Each pair is source first, then target, so import and export formats have the document kind
    // on opposite sides.
    EXPECT_EQ(dataLayer().accountImportFormats(), QList<Format>{Format(QStringLiteral("text/html"), QStringLiteral("document"))});
    EXPECT_EQ(dataLayer().accountExportFormats(), QList<Format>{Format(QStringLiteral("document"), QStringLiteral("application/pdf"))});
    // One size for each kind in kFullEntry: document, spreadsheet, presentation, pdf and file.
    EXPECT_EQ(dataLayer().accountMaxUploadSizes().size(), 5);
}

TEST_F(AccountInfoTest, ANewEntryIsAnnouncedForEveryValueReadFromIt)
{
    fetch(metadataEntry(kFullEntry));
    // Values computed from others, such as accountQuotaBytesUsedTotal, need a key of their own, or
    // an observer of just that value would miss the change. Order and repeats do not matter here.
    for (const char *key : {"accountMetadataEntry", "refreshingAccountInfo", "accountQuotaBytesTotal", "accountQuotaBytesUsed",
                            "accountQuotaBytesUsedInTrash", "accountQuotaBytesUsedTotal", "accountMaxUploadSizes", "accountFeatures",
                            "accountExportFormats", "accountImportFormats", "accountSupportsUploadingArbitraryFiles",
                            "accountDocumentsMaxSize", "accountSpreadsheetsMaxSize", "accountPresentationsMaxSize",
                            "accountPDFsMaxSize", "accountArbitraryFilesMaxSize"})
        EXPECT_TRUE(keys.contains(QString::fromLatin1(key))) << key;
}

TEST_F(AccountInfoTest, AFailedFetchKeepsTheOldEntry)
{
    struct Case {
        const char *name;
        QCError error;
    };
    // The second case gives neither an entry nor an error, so the data layer has to supply an
    // error itself. That is why the exact error is compared only when the case has one.
    const QList<Case> cases = {
        {"refused by the service", serviceError(503)},
        {"an empty answer", QCError()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fetch(metadataEntry(kFullEntry));
        const auto good = dataLayer().accountMetadataEntry();
        const AccountValues before = accountValues(dataLayer());
        // Makes sure there are real values to lose; otherwise two empty sets would compare equal
        // below.
        ASSERT_EQ(before.total, 5000);

        fetch(nullptr, c.error);
        // Compares pointers: the very same entry object must be kept, not an equal copy.
        EXPECT_EQ(dataLayer().accountMetadataEntry(), good);
        EXPECT_EQ(accountValues(dataLayer()), before);
        const QCError kept = dataLayer().accountMetadataFetchError();
        ASSERT_FALSE(kept.isNull());
        EXPECT_FALSE(kept.localizedDescription().isEmpty());
        if (c.error) {
            EXPECT_EQ(kept, c.error);
        }

        // The next fetch starts without the error.
        dataLayer().refreshAccountInfo();
        // The error is cleared when the fetch starts, before any answer.
        EXPECT_TRUE(dataLayer().accountMetadataFetchError().isNull());
        // Ends the fetch, because a refresh during a running one sends nothing and the next case
        // would then fail.
        service->answerMetadata(last(), metadataEntry(kFullEntry));
    }
}

TEST_F(AccountInfoTest, AServiceThatSendsNothingLeavesAnErrorAndNoFetchRunning)
{
    fetch(metadataEntry(kFullEntry));
    // No answer will come for a refused request, so the running state must be dropped at once or
    // it would block later refreshes.
    service->refuse = true;
    dataLayer().refreshAccountInfo();
    EXPECT_FALSE(dataLayer().refreshingAccountInfo());
    EXPECT_FALSE(dataLayer().accountMetadataFetchError().isNull());
    EXPECT_EQ(accountValues(dataLayer()).total, 5000);
    service->refuse = false;
    // A refresh that starts again shows that the refusal left no running state behind.
    dataLayer().refreshAccountInfo();
    EXPECT_TRUE(dataLayer().refreshingAccountInfo());
}

} // namespace
