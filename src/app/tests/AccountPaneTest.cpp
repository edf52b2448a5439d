// The Account pane of the preferences: the texts made of the account
// information the data layer fetches from the local document service, their
// change notices, and the pane that shows them.
#include "app/QGAccountPaneView.h"
#include "app/QGAccountViewController.h"
#include "datalayer/QGEngineDefaults.h"
#include "datalayer/tests/DataLayerServiceFixture.h"
#include "docs-service/DocsAccount.h"
#include "docs-service/DocsStore.h"
#include "foundation/QCNumberExtensions.h"
#include "foundation/QCUtils.h"
#include "platform/AlertPresenter.h"
#include "platform/UserDefaults.h"

#include <QLabel>
#include <QMetaProperty>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QUrlQuery>

#include <gmock/gmock.h>

#include <algorithm>
#include <map>
#include <memory>

namespace {

// The controller's text properties, in declaration order.
const QList<QByteArray> kTextProperties = {
    "formattedDocumentsSizeLimit",   "formattedSpreadsheetsSizeLimit", "formattedPresentationsSizeLimit",
    "formattedPDFFilesSizeLimit",    "formattedArbitraryFilesSizeLimit", "supportsUploadingArbitraryFilesString",
    "formattedQuotaBytesUsed",       "formattedQuotaBytesTotal",         "formattedUsedStorageRate",
    "usedStorageString",
};

// Adds to the service fixture what the pane needs: an account name for the data layer, a record of
// opened links, and helpers that store files and fetch the account information.
class AccountPaneFixture : public DataLayerServiceFixture {
protected:
    void SetUp() override
    {
        DataLayerServiceFixture::SetUp();
        UserDefaults::standard().setValue(QGShouldFetchAccountInfo, true);
        QGDataLayer::setAccountNameSource([this] { return email; });
        // Collects links in place of opening them, so a test can compare the address.
        AlertPresenter::setURLOpener([this](const QUrl &url) { openedURLs.append(url); });
    }

    // Fetches the account information from the service, as the end of a list refresh does.
    void fetchAccountInfo()
    {
        dataLayer().refreshAccountInfo();
        // Checked before the wait: a refresh that never started would satisfy the wait at once and
        // leave an old entry, or none, to be tested.
        ASSERT_TRUE(dataLayer().refreshingAccountInfo());
        ASSERT_TRUE(spinUntil([] { return !dataLayer().refreshingAccountInfo(); }));
        // A failed ASSERT leaves this helper but not the test that called it, which is why callers
        // check HasFatalFailure() afterwards.
        ASSERT_TRUE(dataLayer().accountMetadataFetchError().isNull())
            << dataLayer().accountMetadataFetchError().localizedDescription().toStdString();
        ASSERT_TRUE(dataLayer().accountMetadataEntry());
    }

    // Files of the account that take up `bytes` of its storage.
    void useStorage(qint64 bytes)
    {
        if (bytes <= 0)
            return;
        // The used bytes come from a real file of that size; for example, 1572864 bytes make the
        // 1.5 MB of the expected texts.
        ASSERT_FALSE(server.addFile(email, QStringLiteral("stored.bin"), QStringLiteral("application/octet-stream"), QByteArray(bytes, 's'))
                         .isEmpty());
    }

    static std::map<QByteArray, QString> texts(const QObject &controller)
    {
        // Read by name through the meta-object. A name the controller does not have gives an empty
        // string, which differs from "N/A" and so fails the comparison.
        std::map<QByteArray, QString> out;
        for (const QByteArray &property : kTextProperties)
            out[property] = controller.property(property.constData()).toString();
        return out;
    }

    QList<QUrl> openedURLs;
};

// One account as the service holds it, and what the controller has to make of it. The table fills
// the fields by position, so a new field needs a value at the same place in the cases that follow
// it.
struct AccountCase {
    const char *name;
    bool fetched;
    qint64 quotaBytesTotal;
    qint64 bytesUsed;
    bool uploadAny;
    // Upload kind -> largest upload; the only limits the service lists.
    std::map<QString, qint64> limits;
    // Used bytes as a fraction of the total, not capped at 1: 1536 of 1024 bytes is 1.5. It is 0
    // where no rate can be made.
    double rate;
    // Property -> text; a property left out reads "N/A".
    std::map<QByteArray, QString> texts;
};

// GoogleTest finds this overload by the argument's type and prints the case's name in failure
// messages instead of the raw bytes of the struct.
void PrintTo(const AccountCase &c, std::ostream *out)
{
    *out << c.name;
}

// Values that come out even with 1024 bytes to a kilobyte: 1536 reads "1.5 KB" and 524288 reads
// "512 KB".
const std::map<QString, qint64> kAllLimits = {
    {QStringLiteral("document"), 1048576},      {QStringLiteral("spreadsheet"), 1536}, {QStringLiteral("presentation"), 10485760},
    {QStringLiteral("pdf"), 524288},             {QStringLiteral("file"), 1073741824},
};

// The rate and its text are given separately because the text is cut to whole percent: 2 of 3
// bytes is a rate of 0.666..., yet reads 66. With a total of zero the used bytes still show, but
// the total, the percentage and the sentence are missing. 1000 bytes stay "1000 B", being less
// than one kilobyte of 1024.
const AccountCase kAccountCases[] = {
    // Nothing fetched yet: no figure at all.
    {"BeforeTheFirstFetch", false, 10485760, 1572864, true, kAllLimits, 0.0, {}},
    // Sizes with a kilobyte of 1024 bytes (1000 would give 1.6 MB of 10.5 MB).
    {"FifteenPercentUsed",
     true,
     10485760,
     1572864,
     true,
     kAllLimits,
     0.15,
     {{"formattedDocumentsSizeLimit", "1 MB"},
      {"formattedSpreadsheetsSizeLimit", "1.5 KB"},
      {"formattedPresentationsSizeLimit", "10 MB"},
      {"formattedPDFFilesSizeLimit", "512 KB"},
      {"formattedArbitraryFilesSizeLimit", "1 GB"},
      {"supportsUploadingArbitraryFilesString", "Yes"},
      {"formattedQuotaBytesUsed", "1.5 MB"},
      {"formattedQuotaBytesTotal", "10 MB"},
      {"formattedUsedStorageRate", "15"},
      {"usedStorageString", "You are currently using 1.5 MB (15%) of 10 MB"}}},
    // The limit of any file is not offered to an account that cannot upload them.
    {"NoArbitraryUploads",
     true,
     10485760,
     0,
     false,
     {{QStringLiteral("document"), 1048576}, {QStringLiteral("file"), 1073741824}},
     0.0,
     {{"formattedDocumentsSizeLimit", "1 MB"},
      {"supportsUploadingArbitraryFilesString", "No"},
      {"formattedQuotaBytesUsed", "0 MB"},
      {"formattedQuotaBytesTotal", "10 MB"},
      {"formattedUsedStorageRate", "0"},
      {"usedStorageString", "You are currently using 0 MB (0%) of 10 MB"}}},
    // A total of nothing is no total: no rate is made of it.
    {"QuotaTotalOfZero",
     true,
     0,
     1000,
     true,
     {},
     0.0,
     {{"supportsUploadingArbitraryFilesString", "Yes"}, {"formattedQuotaBytesUsed", "1000 B"}}},
    // Whole percent cut off exactly, not from a rate a hair below it.
    {"TwentyNineOfAHundredBytes",
     true,
     100,
     29,
     true,
     {},
     0.29,
     {{"supportsUploadingArbitraryFilesString", "Yes"},
      {"formattedQuotaBytesUsed", "29 B"},
      {"formattedQuotaBytesTotal", "100 B"},
      {"formattedUsedStorageRate", "29"},
      {"usedStorageString", "You are currently using 29 B (29%) of 100 B"}}},
    {"TwoThirdsCutOffNotRounded",
     true,
     3,
     2,
     true,
     {},
     2.0 / 3.0,
     {{"supportsUploadingArbitraryFilesString", "Yes"},
      {"formattedQuotaBytesUsed", "2 B"},
      {"formattedQuotaBytesTotal", "3 B"},
      {"formattedUsedStorageRate", "66"},
      {"usedStorageString", "You are currently using 2 B (66%) of 3 B"}}},
    // More used than the quota holds.
    {"OverTheQuota",
     true,
     1024,
     1536,
     true,
     {},
     1.5,
     {{"supportsUploadingArbitraryFilesString", "Yes"},
      {"formattedQuotaBytesUsed", "1.5 KB"},
      {"formattedQuotaBytesTotal", "1 KB"},
      {"formattedUsedStorageRate", "150"},
      {"usedStorageString", "You are currently using 1.5 KB (150%) of 1 KB"}}},
};

class AccountPaneTableTest : public AccountPaneFixture, public ::testing::WithParamInterface<AccountCase> {};

// Sets the account up on the server, makes the controller, fetches if the case says so, and
// compares all texts at once. The controller exists before the fetch and must follow it; the pane
// is made after it and must show what is already there.
TEST_P(AccountPaneTableTest, TextsOfTheAccountInformation)
{
    const AccountCase &c = GetParam();
    server.setQuota(email, c.quotaBytesTotal);
    server.setUploadAny(email, c.uploadAny);
    DocsAccount *account = server.store().account(email);
    ASSERT_NE(account, nullptr);
    // Drops the limits the account starts with, so that a kind the case leaves out really has none
    // and reads "N/A".
    account->maxUploadSizes.clear();
    for (const auto &[kind, bytes] : c.limits)
        server.setMaxUploadSize(email, kind, bytes);
    useStorage(c.bytesUsed);
    ASSERT_FALSE(HasFatalFailure());

    QGAccountViewController controller;
    // The expected sizes rest on this unit; checking it separately tells a wrong unit from a wrong
    // text.
    EXPECT_EQ(QCNumberExtensions::formatterKbSize(), 1024);
    if (c.fetched) {
        fetchAccountInfo();
        ASSERT_FALSE(HasFatalFailure());
    }

    std::map<QByteArray, QString> expected;
    // Each property gets an entry, so one that should be missing is compared as well. Before the
    // first fetch all ten must read "N/A", although the server already has figures.
    for (const QByteArray &property : kTextProperties)
        expected[property] = c.texts.count(property) ? c.texts.at(property) : QStringLiteral("N/A");
    EXPECT_EQ(texts(controller), expected);
    EXPECT_DOUBLE_EQ(controller.usedStorageRate(), c.rate);

    // The pane shows the same texts, the sentence in full (the percentage in it, and in the bar).
    QGAccountPaneView pane(&controller);
    for (const QByteArray &property : kTextProperties) {
        if (property == "formattedUsedStorageRate")
            continue;
        const auto *label = pane.findChild<QLabel *>(QString::fromLatin1(property));
        ASSERT_NE(label, nullptr) << property.constData();
        EXPECT_EQ(label->text(), expected.at(property)) << property.constData();
    }
    // Over the quota the bar is full and no more: a rate of 1.5 is clamped to 1.0, while the text
    // still says 150%.
    EXPECT_EQ(pane.usedStorageBar()->value(),
              qRound(std::clamp(c.rate, 0.0, 1.0) * QGAccountPaneView::UsedStorageBarMaximum));
}

// The case's name becomes part of the test's name, so it must be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(AccountPane, AccountPaneTableTest, ::testing::ValuesIn(kAccountCases),
                         [](const ::testing::TestParamInfo<AccountCase> &info) { return std::string(info.param.name); });

// Follows the change notices through four steps: first fetch, same figures again, a new quota, and
// the entry removed. The spies are never reset, so each count includes the steps before it.
TEST_F(AccountPaneFixture, EveryTextIsAnnouncedOnceWhenTheEntryArrivesAndAgainWhenItGoes)
{
    server.setQuota(email, 10485760);
    // All five limits are set, because a text that stayed "N/A" would have no change to announce.
    server.setMaxUploadSize(email, QStringLiteral("document"), 1048576);
    server.setMaxUploadSize(email, QStringLiteral("spreadsheet"), 1048576);
    server.setMaxUploadSize(email, QStringLiteral("presentation"), 1048576);
    server.setMaxUploadSize(email, QStringLiteral("pdf"), 1048576);
    server.setMaxUploadSize(email, QStringLiteral("file"), 1048576);
    useStorage(1572864);
    ASSERT_FALSE(HasFatalFailure());

    QGAccountViewController controller;
    QGAccountPaneView pane(&controller);
    std::map<QByteArray, std::unique_ptr<QSignalSpy>> spies;
    const QMetaObject *meta = controller.metaObject();
    // Starting at the offset leaves out inherited properties such as objectName.
    for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
        const QMetaProperty property = meta->property(i);
        ASSERT_TRUE(property.hasNotifySignal()) << property.name();
        // A spy counts from its creation on, so it has to exist before the fetch.
        spies[property.name()] = std::make_unique<QSignalSpy>(&controller, property.notifySignal());
    }
    // One more than the texts: usedStorageRate is a number and not in that list.
    ASSERT_EQ(spies.size(), kTextProperties.size() + 1);
    EXPECT_EQ(pane.usedStorageLabel()->text(), QStringLiteral("N/A"));

    fetchAccountInfo();
    ASSERT_FALSE(HasFatalFailure());
    for (const auto &[name, spy] : spies)
        EXPECT_EQ(spy->count(), 1) << name.constData();
    EXPECT_EQ(pane.usedStorageLabel()->text(), QStringLiteral("You are currently using 1.5 MB (15%) of 10 MB"));
    EXPECT_EQ(pane.usedStorageBar()->value(), 150);

    // The same figures fetched again change no text.
    fetchAccountInfo();
    ASSERT_FALSE(HasFatalFailure());
    // Still 1: a notice follows a changed text, not the arrival of an entry.
    for (const auto &[name, spy] : spies)
        EXPECT_EQ(spy->count(), 1) << name.constData() << " fetched again";

    // New figures: only the texts made of them change.
    server.setQuota(email, 20971520);
    fetchAccountInfo();
    ASSERT_FALSE(HasFatalFailure());
    for (const auto &[name, spy] : spies) {
        // These four are made from the total. 1572864 of 20971520 bytes is 0.075, which is cut to
        // 7%; the used bytes and the limits stay as they were and must not be announced.
        const bool quotaText = name == "formattedQuotaBytesTotal" || name == "usedStorageRate" ||
                               name == "formattedUsedStorageRate" || name == "usedStorageString";
        EXPECT_EQ(spy->count(), quotaText ? 2 : 1) << name.constData() << " after the quota changed";
    }
    EXPECT_EQ(pane.usedStorageLabel()->text(), QStringLiteral("You are currently using 1.5 MB (7%) of 20 MB"));

    // Signing out drops the entry: every text is missing again.
    dataLayer().setAccountMetadataEntry(nullptr);
    // The counts differ by now, since the quota texts were announced once more than the others, so
    // this is a lower bound. The loop after it checks the values themselves.
    for (const auto &[name, spy] : spies)
        EXPECT_GE(spy->count(), 2) << name.constData() << " after the entry went";
    for (const auto &[name, text] : texts(controller))
        EXPECT_EQ(text, QStringLiteral("N/A")) << name.constData();
    EXPECT_EQ(pane.usedStorageLabel()->text(), QStringLiteral("N/A"));
    // The rate is not among the texts just checked; the empty bar shows that it went too.
    EXPECT_EQ(pane.usedStorageBar()->value(), 0);
}

TEST_F(AccountPaneFixture, LearnMoreOpensThePremierLandingPage)
{
    QGAccountViewController controller;
    QGAccountPaneView pane(&controller);
    pane.learnMoreButton()->click();
    // Must hold before first(), which needs a list that is not empty.
    ASSERT_EQ(openedURLs.size(), 1);
    const QUrl url = openedURLs.first();
    EXPECT_EQ(url, QUrl(QCUtils::landingURLForPage(QStringLiteral("learnmoregooglepremier"), QStringLiteral("cordwyn-mac"))));
    const QUrlQuery query(url);
    // The check above builds its address with the same helper as its expectation; spelling the two
    // parameters out also catches a helper that loses one of them.
    EXPECT_EQ(query.queryItemValue(QStringLiteral("pg")), QStringLiteral("learnmoregooglepremier"));
    EXPECT_EQ(query.queryItemValue(QStringLiteral("prod")), QStringLiteral("cordwyn-mac"));
    EXPECT_FALSE(pane.learnMoreButton()->text().isEmpty());
}

// Lays the pane out 600 wide with large figures, then checks that each visible label has room for
// its text and lies inside the pane.
TEST_F(AccountPaneFixture, NothingIsCutOffAtThePreferencesWidth)
{
    // The LL makes the product 64 bits wide; 10737418240 does not fit a 32-bit int.
    server.setQuota(email, 10LL * 1024 * 1024 * 1024);
    server.setMaxUploadSize(email, QStringLiteral("file"), 10LL * 1024 * 1024 * 1024);
    useStorage(1572864);
    ASSERT_FALSE(HasFatalFailure());
    fetchAccountInfo();
    ASSERT_FALSE(HasFatalFailure());

    // No controller is passed here, so the pane has to come by the fetched information without one
    // from the test.
    QGAccountPaneView pane;
    // Wrapped text needs more height the narrower it is, so the height is asked for at the width
    // under test where the layout supports that.
    const int height = pane.hasHeightForWidth() ? pane.heightForWidth(600) : pane.sizeHint().height();
    pane.resize(600, std::max(height, pane.minimumSizeHint().height()));
    pane.show();
    ASSERT_TRUE(spinUntil([&] { return pane.isVisible(); }));
    EXPECT_LE(pane.minimumSizeHint().width(), 600);
    EXPECT_GE(pane.height(), pane.minimumSizeHint().height());
    EXPECT_THAT(pane.usedStorageLabel()->text().toStdString(), ::testing::StartsWith("You are currently using 1.5 MB"));
    for (const QLabel *label : pane.findChildren<QLabel *>()) {
        // A hidden label takes no part in the layout, so its size says nothing.
        if (!label->isVisible())
            continue;
        const QString what = label->objectName().isEmpty() ? label->text() : label->objectName();
        // A wrapped label loses text when it is too low, a single line when it is too narrow, so
        // each kind is measured in its own direction.
        if (label->wordWrap())
            EXPECT_GE(label->height(), label->heightForWidth(label->width())) << what.toStdString();
        else
            EXPECT_GE(label->width(), label->sizeHint().width()) << what.toStdString();
        // Mapped to the pane's coordinates, as a label's own position is relative to its parent. A
        // label that is large enough can still stick out of the pane.
        EXPECT_TRUE(pane.rect().contains(QRect(label->mapTo(&pane, QPoint(0, 0)), label->size()))) << what.toStdString();
    }
}

} // namespace
