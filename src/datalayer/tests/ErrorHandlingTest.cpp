// Errors as the data layer meets them: their classes, the packed form that
// crosses the engine connection, the texts people see, the documents a "not
// found" answer drops, and the alerts of a document's failed transfer.
#include "FakeRequestService.h"
#include "RecordingSyncManager.h"

#include "dataapi/tests/QtPrinters.h"
#include "datalayer/QGDataEntryDocBaseProxy.h"
#include "datalayer/QGDataLayer.h"
#include "datalayer/QGEngineServerCommands.h"
#include "datalayer/QGErrorExtensions.h"
#include "platform/AlertPresenter.h"
#include "platform/tests/EventLoopWait.h"

#include <QCoreApplication>
#include <QUrlQuery>

#include <climits>
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace {

// No user info and no level are given here. A case that needs a message, an item or the foreground
// level wraps the result in QCError::errorWithError.
QCError urlError(int code)
{
    return QCError(NSURLErrorDomain, code);
}

// The key is a parameter because the reason for a 403 is looked up under two of them: the server's
// error string, and the service error that a sign-in answer carries.
QCError forbidden(const QString &reasonKey, const QString &reason)
{
    return QCError(kGDataServiceErrorDomain, 403, {{reasonKey, reason}});
}

// ---------------------------------------------------------------- classes

using ErrorTest = bool (*)(const QCError &);

// The order of this table is part of the contract. Matching names are collected in table order and
// compared as a list, so a case must name its classes in the same order, for example GData,
// Forbidden, RateLimit, NonPremier. A predicate added here also has to be added to each case it
// accepts.
const QList<QPair<QString, ErrorTest>> &allTests()
{
    static const QList<QPair<QString, ErrorTest>> tests = {
        {"SyncManager", QGErrorExtensions::isSyncManagerError},
        {"URL", QGErrorExtensions::isURLError},
        {"URLTimeout", QGErrorExtensions::isURLTimeoutError},
        {"URLServerConnection", QGErrorExtensions::isURLServerConnectionError},
        {"URLNetworkConnection", QGErrorExtensions::isURLNetworkConnectionError},
        {"SSL", QGErrorExtensions::isSSLError},
        {"GData", QGErrorExtensions::isGDataError},
        {"BadRequest", QGErrorExtensions::isGDataBadRequestError},
        {"Unauthorized", QGErrorExtensions::isGDataUnauthorizedError},
        {"Forbidden", QGErrorExtensions::isGDataForbiddenError},
        {"NotFound", QGErrorExtensions::isGDataResourceNotFoundError},
        {"ETagsMismatch", QGErrorExtensions::isGDataETagsMismatchError},
        {"InternalServer", QGErrorExtensions::isGDataInternalServerError},
        {"ServiceUnavailable", QGErrorExtensions::isGDataServiceUnavailableError},
        {"ServiceForbidden", QGErrorExtensions::isServiceForbiddenException},
        {"InvalidMediaType", QGErrorExtensions::isInvalidMediaTypeError},
        {"RateLimit", QGErrorExtensions::isRateLimitExceededError},
        {"Quota", QGErrorExtensions::isQuotaExceededError},
        {"NonPremier", QGErrorExtensions::isNonPremierAccountError},
    };
    return tests;
}

// The comparison is exact in both directions: a case fails when an expected predicate says no and
// also when an unlisted one says yes. That is what catches a predicate widened by mistake, such as
// a time-out starting to count as a server connection error.
TEST(ErrorClassesTest, EachErrorFallsInExactlyItsClasses)
{
    struct Case {
        const char *name;
        QCError error;
        // Names from allTests(), in its order. An empty list means that no predicate may accept
        // the error, as with the POSIX one.
        QStringList classes;
    };
    // The 403 cases show how NonPremier is decided: it goes with a forbidden answer that gives a
    // reason other than quota. A 403 with no reason is plain Forbidden, and one with quotaExceeded
    // is Quota instead.
    const QList<Case> cases = {
        // A time-out is neither a server nor a network connection error.
        {"time-out", urlError(-1001), {"URL", "URLTimeout"}},
        {"bad URL", urlError(-1000), {"URL"}},
        {"no such host", urlError(-1003), {"URL", "URLServerConnection"}},
        {"refused", urlError(-1004), {"URL", "URLServerConnection"}},
        {"connection lost", urlError(-1005), {"URL", "URLNetworkConnection"}},
        {"offline", urlError(-1009), {"URL", "URLNetworkConnection"}},
        {"untrusted certificate", urlError(-1202), {"URL", "SSL"}},
        {"client certificate", urlError(-2000), {"URL", "SSL"}},
        {"400", serviceError(400), {"GData", "BadRequest"}},
        {"401", serviceError(401), {"GData", "Unauthorized"}},
        {"404", serviceError(404), {"GData", "NotFound"}},
        {"412", serviceError(412), {"GData", "ETagsMismatch"}},
        {"500", serviceError(500), {"GData", "InternalServer"}},
        {"503", serviceError(503), {"GData", "ServiceUnavailable"}},
        {"403 without reason", serviceError(403), {"GData", "Forbidden"}},
        // The reason is found in any letter case, and a quota answer is not an account-type answer.
        {"403 QUOTAEXCEEDED", forbidden(kGDataServerErrorStringKey, "QUOTAEXCEEDED"), {"GData", "Forbidden", "Quota"}},
        {"403 service forbidden", forbidden(kGDataServerErrorStringKey, "ServiceForbiddenException: no"),
         {"GData", "Forbidden", "ServiceForbidden", "NonPremier"}},
        {"403 rate limit", forbidden(kGDataServerErrorStringKey, "ratelimitexceeded"), {"GData", "Forbidden", "RateLimit", "NonPremier"}},
        {"403 media type from a sign-in answer", forbidden(kGDataServiceErrorKey, "InvalidMediaType"),
         {"GData", "Forbidden", "InvalidMediaType", "NonPremier"}},
        // Reasons count only on a forbidden answer.
        {"404 saying quotaExceeded", QCError(kGDataServiceErrorDomain, 404, {{kGDataServerErrorStringKey, "quotaExceeded"}}),
         {"GData", "NotFound"}},
        {"a URL code of 403", QCError(NSURLErrorDomain, 403, {{kGDataServerErrorStringKey, "quotaExceeded"}}), {"URL"}},
        {"sync engine", QCError(QGSyncManagerErrorDomain, 1000), {"SyncManager"}},
        {"file system", QCError(NSPOSIXErrorDomain, 28), {}},
    };
    for (const Case &c : cases) {
        QStringList found;
        for (const auto &[name, test] : allTests()) {
            if (test(c.error))
                found << name;
        }
        EXPECT_EQ(found, c.classes) << c.name;
    }
}

// ---------------------------------------------------------------- packed form

TEST(PackedErrorTest, AnErrorCrossesAsPlainDataAndTakesTheReceiversItem)
{
    // Two separate proxies, so that finding the receiver in the rebuilt error proves the item came
    // from the receiving side and was not carried across with the sender's data.
    const QGDocProxyPtr sender = QGDataEntryDocBaseProxy::create();
    const QGDocProxyPtr receiver = QGDataEntryDocBaseProxy::create();
    struct Case {
        const char *name;
        QCError error;
        QVariantMap strings; // the user info expected to cross
    };
    // This map holds nothing but a string and is still expected to be left behind: what counts is
    // the type of the user info value itself, not what lies inside it.
    const QVariantMap nested = {{"inner", QStringLiteral("x")}};
    const QList<Case> cases = {
        {"a document's 404 with message and nested info",
         QCError::errorWithError(QCError(kGDataServiceErrorDomain, 404,
                                         {{kGDataServerErrorStringKey, QStringLiteral("gone")}, {"nested", nested}, {"count", 3}}),
                                 QCError::userInfoWithMessage(QStringLiteral("Renaming document failed."), QVariant::fromValue(sender)), 1),
         {{kGDataServerErrorStringKey, QStringLiteral("gone")}, {QCErrorMessageKey, QStringLiteral("Renaming document failed.")}}},
        {"a background time-out without message", QCError::errorWithError(urlError(-1001), {}, 0), {}},
        {"the sync engine's own", QCError(QGSyncManagerErrorDomain, 1001, {{NSLocalizedDescriptionKey, QStringLiteral("Not allowed")}}, 1),
         {{NSLocalizedDescriptionKey, QStringLiteral("Not allowed")}}},
    };
    for (const Case &c : cases) {
        // The sender is the item of the first case's error, yet it must leave no trace in the
        // packed map. The level, by contrast, does cross, which is why the cases use both 0 and 1.
        const QVariantMap packed = c.error.packToDictionary();
        // Nothing but property-list values: the item and other objects stay behind.
        EXPECT_EQ(packed.value("userInfo").toMap(), c.strings) << c.name;
        // Message and date are optional entries, present exactly when the error has them. The
        // reader can therefore tell a missing message from an empty one, and the null message of
        // the background time-out comes back null.
        EXPECT_EQ(packed.contains("message"), !c.error.message().isNull()) << c.name;
        EXPECT_EQ(packed.contains("date"), c.error.date().isValid()) << c.name;

        // The item is handed in separately because the packed map cannot hold it. The receiving
        // side has to find its own proxy for the document and pass that.
        const QCError back = QCError::fromPackedDictionary(packed, QVariant::fromValue(receiver));
        EXPECT_EQ(back.domain(), c.error.domain()) << c.name;
        EXPECT_EQ(back.code(), c.error.code()) << c.name;
        EXPECT_EQ(back.errorLevel(), c.error.errorLevel()) << c.name;
        EXPECT_EQ(back.message(), c.error.message()) << c.name;
        EXPECT_EQ(back.item().value<QGDocProxyPtr>(), receiver) << c.name;
        EXPECT_FALSE(back.userInfo().contains("nested")) << c.name;
        EXPECT_FALSE(back.userInfo().contains("count")) << c.name;
        // The date is that of the rebuilding.
        EXPECT_TRUE(back.date().isValid()) << c.name;
    }
}

// A domain that is a string is the one thing needed for an error to come out at all. Any other
// entry of the wrong type is treated as absent, giving code 0, level 0 or no user info, and does
// not make the whole error fail.
TEST(PackedErrorTest, APeersDictionaryWithWrongTypesRebuildsWithoutThem)
{
    // Casting NaN, or a real as large as 1e300, to an integer is undefined behaviour in C++, so
    // the rebuilding has to check the range before it converts.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char *name;
        QVariantMap packed;
        bool isError;
        QString domain;
        qint64 code;
        int level;
        QStringList userInfoKeys; // beside the date
    };
    // Strings are not parsed as numbers: "404" gives code 0, although QVariant could convert it,
    // while the real 404.0 gives 404. The two kinds of excess also differ. A real out of range
    // becomes 0, but the integer level 1 << 40, which is 1099511627776, is clamped to INT_MAX.
    const QList<Case> cases = {
        {"empty", {}, false, {}, 0, 0, {}},
        {"a number for the domain", {{"domain", 5}, {"code", 3}}, false, {}, 0, 0, {}},
        {"no level and no code", {{"domain", "D"}}, true, "D", 0, 0, {}},
        {"strings for numbers and a string for the user info",
         {{"domain", "D"}, {"code", "404"}, {"errorLevel", "1"}, {"userInfo", "x"}, {"message", 7}}, true, "D", 0, 0, {}},
        {"reals out of range", {{"domain", "D"}, {"code", 1e300}, {"errorLevel", nan}}, true, "D", 0, 0, {}},
        {"a real code", {{"domain", "D"}, {"code", 404.0}, {"errorLevel", 1u}}, true, "D", 404, 1, {}},
        {"a level beyond an int", {{"domain", "D"}, {"errorLevel", qint64(1) << 40}}, true, "D", 0, INT_MAX, {}},
        {"objects in the user info",
         {{"domain", "D"}, {"code", 404}, {"userInfo", QVariantMap{{"a", "b"}, {"c", 3}, {"d", QVariantMap()}, {"e", QVariantList{1}}}}},
         true, "D", 404, 0, {"a"}},
    };
    for (const Case &c : cases) {
        const QCError back = QCError::fromPackedDictionary(c.packed, QVariant());
        EXPECT_EQ(!back.isNull(), c.isError) << c.name;
        // The null error has been judged by the line above, and the remaining expectations
        // describe a rebuilt error, so they do not apply to it.
        if (back.isNull())
            continue;
        EXPECT_EQ(back.domain(), c.domain) << c.name;
        EXPECT_EQ(back.code(), c.code) << c.name;
        EXPECT_EQ(back.errorLevel(), c.level) << c.name;
        QStringList keys = back.userInfo().keys();
        // Rebuilding stamps its own date into the user info even though none of these packed maps
        // has one, so that key is taken out before the comparison.
        keys.removeAll(QCErrorDateKey);
        EXPECT_EQ(keys, c.userInfoKeys) << c.name;
    }
}

// ---------------------------------------------------------------- texts

TEST(UserFriendlyErrorTest, EachClassHasItsWords)
{
    const QString message = QStringLiteral("Renaming document failed.");
    // Level 1 and a message, but no item: the wrapped error keeps its domain and code, so it still
    // falls in its class, and the message becomes the middle sentence of the text.
    auto withMessage = [&](const QCError &error) { return QCError::errorWithError(error, QCError::userInfoWithMessage(message), 1); };
    struct Case {
        const char *name;
        QCError error;
        QString text;
    };
    // A text is the sentence of the class, then the message if there is one, then the advice, each
    // followed by a blank. So "Authentication error." with no message and an empty advice ends in
    // two blanks. The comparison is character by character, which makes these blanks part of the
    // expected result.
    const QList<Case> cases = {
        {"time-out with message", withMessage(urlError(-1001)),
         "The connection to Google's server timed out. Renaming document failed. Please try again. "},
        {"refused", urlError(-1004), "The Google server is temporary unavailable. Please try again later. "},
        {"503", serviceError(503), "The Google server is temporary unavailable. Please try again later. "},
        {"offline", urlError(-1009), "This computers Internet connection appears to be offline. Please verify your internet connection and try again. "},
        // An empty advice leaves its blank.
        {"400", serviceError(400), "The request could not be understood by the Google server.  "},
        {"401", serviceError(401), "Authentication error.  "},
        {"403", forbidden(kGDataServerErrorStringKey, "quotaExceeded"), "The Google server was unable to complete the request.  "},
        {"404 with message", withMessage(serviceError(404)),
         "The document you requested was deleted from the server. Renaming document failed.  "},
        {"500", serviceError(500), "An internal server error has occurred.  "},
        {"a full disk", withMessage(QCError(NSPOSIXErrorDomain, 28)), "An unknown error has occurred. Renaming document failed. Please try again later. "},
        {"the sync engine's, with a description", QCError(QGSyncManagerErrorDomain, 0, {{NSLocalizedDescriptionKey, QStringLiteral("Too large.")}}),
         "Too large."},
    };
    for (const Case &c : cases) {
        // Whatever domain and code went in, the friendly error has its own domain and code 0. The
        // original class can no longer be read from it, so decisions based on the class must use
        // the original error.
        const QCError friendly = QGDataLayer::sharedDataLayer().userFriendlyErrorForError(c.error);
        EXPECT_EQ(friendly.domain(), QGUserFriendlyErrorDomain) << c.name;
        EXPECT_EQ(friendly.code(), 0) << c.name;
        EXPECT_EQ(friendly.localizedDescription(), c.text) << c.name;
    }
    // The sync engine's error without a description is its own friendly form.
    const QCError bare(QGSyncManagerErrorDomain, 0, {{"detail", QStringLiteral("x")}}, 1);
    // Here the domain stays that of the sync engine, so a caller cannot count on the friendly
    // domain in every answer.
    EXPECT_EQ(QGDataLayer::sharedDataLayer().userFriendlyErrorForError(bare), bare);
}

// ---------------------------------------------------------------- the error delegate

// The sync manager as the data layer meets it: posted errors reach the data
// layer as its error delegate; the upload lists answer what the test says.
class ErrorRoutingSyncManager : public RecordingSyncManager {
public:
    // Stored the other way round from the question the data layer asks: uploadQueuesAreEmpty()
    // returns the negation. True is what brings "Cancel all uploads" into an alert.
    bool uploadsQueued = false;
    // Holds resource IDs, while failedTransfers below holds relative paths, because the two
    // queries identify a document differently.
    QSet<QString> uploadsPendingRetry;
    QSet<QString> failedTransfers;

    // The error is recorded first and then delivered within the same call, so a test can look at
    // the alerts as soon as postError returns. The user info and level are merged into the error
    // on the way, which is how the item and the foreground or background choice reach
    // encounteredError.
    void postError(const QCError &error, const QVariantMap &userInfo, int level) override
    {
        RecordingSyncManager::postError(error, userInfo, level);
        QGDataLayer::sharedDataLayer().encounteredError(QCError::errorWithError(error, userInfo, level));
    }
    bool uploadQueuesAreEmpty() const override { return !uploadsQueued; }
    // This just leaves a line in the call log. No queue is emptied, and uploadsQueued keeps the
    // value the test gave it.
    void removeNewDocumentUploads() override { calls << QStringLiteral("removeNewDocumentUploads"); }
    bool isFailedFileUploadPendingRetry(const DocumentPtr &document) const override
    {
        return uploadsPendingRetry.contains(document->resourceID());
    }
    // A path with no failed transfer gives false and no log line, so a "retry" line proves that a
    // transfer was found. The path stays in the set after a retry, and a test that wants the other
    // outcome has to clear it.
    bool retryFailedTransferWithRelativePath(const QString &path) override
    {
        if (!failedTransfers.contains(path))
            return false;
        calls << QStringLiteral("retry ") + path;
        return true;
    }
    // An empty list stands for all files and gets a log line of its own, so that a full refresh
    // can be told from one for named documents. The base class is called in both cases.
    void refreshFilesWithDocuments(const QList<DocumentPtr> &documents) override
    {
        if (documents.isEmpty())
            calls << QStringLiteral("refresh all");
        RecordingSyncManager::refreshFilesWithDocuments(documents);
    }
};

class ErrorDelegateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QGDataLayer::setAccountNameSource([] { return QStringLiteral("alice@cordwyn.test"); });
        QGDataLayer::setNetworkCommunicationAllowedSource([] { return true; });
        // Running the factory passes ownership of the manager to the data layer, while the fixture
        // keeps the raw pointer to inspect it. The factory may run at most once for each fixture,
        // as a second unique_ptr to the same object would delete it twice.
        QGDataLayer::setSyncManagerFactory([this] { return std::unique_ptr<QGEngineSyncManager>(manager); });
        dataLayer().setRequestService(service);
        // Stands in for the user: the alert is stored and the answer comes back at once. The
        // returned number is the index of the pressed button in the alert's own list, so "OK" is 0
        // wherever buttons are listed.
        AlertPresenter::setPresenter([this](const Alert &alert) {
            alerts.append(alert);
            return pressed;
        });
        AlertPresenter::setURLOpener([this](const QUrl &url) { opened.append(url); });
        // The null object means that removals of any document are heard, so a test can also notice
        // that the wrong one was dropped.
        NotificationCenter::defaultCenter().addObserver(&observer, QGDataLayerDocumentProxyRemovedNotification, nullptr,
                                                        [this](const Notification &n) {
                                                            // The resource ID is copied out while the
                                                            // notification is running, so the list does not
                                                            // depend on how long the removed proxy lives.
                                                            removed << static_cast<QGDataEntryDocBaseProxy *>(n.object)->resourceID();
                                                        });
        // The store belongs to the shared data layer, and the tests reuse names such as
        // "document:gone". Emptying it means that an entry found later was written by the running
        // test.
        dataLayer().persistentPropertiesStore().makeEmpty();
    }

    static QGDataLayer &dataLayer() { return QGDataLayer::sharedDataLayer(); }
    // Past the turn a not-found document is dropped on.
    static bool pastTheDroppingTurn() { return testwait::waitPast(0); }
    // The persistent property gives the document an entry in the store. Without it, checking that
    // the entry vanishes with a dropped document, or survives with a kept one, would show nothing.
    // The title "Report.txt" is the one quoted in the upload alerts.
    QGDocProxyPtr document(const QString &resourceID)
    {
        const QGDocProxyPtr proxy = addDocumentProxy(makeDocument(resourceID, QStringLiteral("Report.txt")));
        proxy->setPersistentProperty(true, QStringLiteral("wasViewedByMeLocally"));
        return proxy;
    }
    bool known(const QString &resourceID) const { return dataLayer().docProxyWithResourceID(resourceID) != nullptr; }

    // Created with the fixture, before the data layer has a sync manager, so that a test can set
    // its answers early. See SetUp for who owns it afterwards.
    ErrorRoutingSyncManager *manager = new ErrorRoutingSyncManager;
    std::shared_ptr<FakeRequestService> service = std::make_shared<FakeRequestService>();
    QList<Alert> alerts;
    // Read when an alert appears, not when SetUp installs the presenter, so it can be changed
    // between two alerts of one test.
    int pressed = 0;
    QList<QUrl> opened;
    QObject observer;
    QStringList removed;
};

// Follows one background 404 from the answer to the drop: the proxy disappears, its removal is
// announced once, its stored properties and its transfer go, and all files are refreshed.
TEST_F(ErrorDelegateTest, ANotFoundAnswerForTheEntryDropsTheDocumentOnTheNextTurnAndShowsNothingInTheBackground)
{
    document(QStringLiteral("document:gone"));
    dataLayer().syncManager();
    dataLayer().docProxyWithResourceID(QStringLiteral("document:gone"))->refreshEntryStartNow(true);
    // An ASSERT, since the next lines index into the recorded calls and would read past the end if
    // the refresh had sent nothing.
    ASSERT_EQ(service->calls.size(), 1);
    EXPECT_EQ(service->calls.at(0).kind, QStringLiteral("fetch"));
    service->answer(0, nullptr, serviceError(404));

    // Dropped on a later turn, not inside the report.
    EXPECT_TRUE(known(QStringLiteral("document:gone")));
    ASSERT_TRUE(testwait::waitFor([&] { return !known(QStringLiteral("document:gone")); }));
    EXPECT_EQ(removed, QStringList{QStringLiteral("document:gone")});
    EXPECT_FALSE(dataLayer().persistentPropertiesStore().contains(QStringLiteral("document:gone")));
    EXPECT_TRUE(manager->calls.contains(QStringLiteral("removeTransfer document:gone")));
    EXPECT_TRUE(manager->calls.contains(QStringLiteral("refresh all")));
    EXPECT_TRUE(alerts.isEmpty());
}

// Renaming is a foreground action, so unlike the background refresh this 404 shows an alert. The
// alert is already there when answer() returns, while the drop still waits for a later turn.
TEST_F(ErrorDelegateTest, AFailedRenameOfAGoneDocumentSaysSoAndDropsIt)
{
    const QGDocProxyPtr proxy = document(QStringLiteral("document:gone"));
    proxy->setName(QStringLiteral("New name"));
    ASSERT_EQ(service->calls.size(), 1);
    service->answer(0, nullptr, serviceError(404));
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts.at(0).title, QStringLiteral("The document you requested was deleted from the server. Renaming document failed.  "));
    ASSERT_TRUE(testwait::waitFor([&] { return !known(QStringLiteral("document:gone")); }));
    ASSERT_TRUE(pastTheDroppingTurn());  // dropped once
    // The extra turn before this line gives a second drop of the same document the chance to show
    // up. Without the wait, a double removal could go unnoticed.
    EXPECT_EQ(removed.count(QStringLiteral("document:gone")), 1);
}

// Each error here is a 404 connected with a known document, and still none may drop it. What is
// missing is the mark that errorConcerningDocumentEntry puts on an error when the document's own
// entry was asked for. Naming the document as the item is not enough.
TEST_F(ErrorDelegateTest, OtherNotFoundAnswersKeepTheDocument)
{
    const QGDocProxyPtr proxy = document(QStringLiteral("document:kept"));
    const QGDocProxyPtr other = document(QStringLiteral("document:other"));
    // A sharing list, revisions, worksheets or a download: the document's own entry did not answer.
    manager->postError(serviceError(404), QCError::userInfoWithMessage(QStringLiteral("Fetching sharing list failed."), QVariant::fromValue(proxy)), 0);
    // Level 1 makes this the foreground error of the pair. The sharing list error before it has
    // level 0 and shows nothing, which is why the first alert recorded below is the one about
    // downloading.
    manager->postError(serviceError(404), QCError::userInfoWithMessage(QStringLiteral("Downloading failed."), QVariant::fromValue(proxy)), 1);
    // A folder's contents that do not list the document.
    proxy->refreshEntryFromFeedURL(QUrl(QStringLiteral("http://127.0.0.1:1/feeds/default/private/full/folder:f/contents")), true);
    service->answer(service->lastOfKind(QStringLiteral("fetch")), nullptr, serviceError(404));
    // A batch whose whole request was not found.
    QGDataEntryDocBaseProxy::setIsHiddenProxies(true, {proxy, other}, nullptr);
    // With no lines in the answer and an error for the request as a whole, nothing is said about
    // either document, so both have to stay.
    service->answerBatch(service->lastOfKind(QStringLiteral("batch")), {}, serviceError(404));
    ASSERT_TRUE(pastTheDroppingTurn());
    EXPECT_TRUE(known(QStringLiteral("document:kept")));
    EXPECT_TRUE(known(QStringLiteral("document:other")));
    EXPECT_TRUE(removed.isEmpty());
    EXPECT_TRUE(dataLayer().persistentPropertiesStore().contains(QStringLiteral("document:kept")));
    // The one shown in the foreground still says what happened.
    ASSERT_FALSE(alerts.isEmpty());
    EXPECT_EQ(alerts.at(0).title, QStringLiteral("The document you requested was deleted from the server. Downloading failed.  "));
}

// One request carries both documents and each line of the answer has its own status. The 404 must
// take effect for its line alone, although the request itself succeeded.
TEST_F(ErrorDelegateTest, ABatchLineNotFoundDropsOnlyItsDocument)
{
    const QGDocProxyPtr gone = document(QStringLiteral("document:gone"));
    const QGDocProxyPtr kept = document(QStringLiteral("document:kept"));
    QGDataEntryDocBaseProxy::setIsStarredProxies(true, {gone, kept}, nullptr);
    const int batch = service->lastOfKind(QStringLiteral("batch"));
    ASSERT_GE(batch, 0);
    // The line for the missing document has no resource ID, so it can be matched to its proxy by
    // the batch ID alone. The batch ID is the resource ID of the document.
    auto missing = makeDocument(QString());
    missing->setBatchID(GDataBatchID::batchIDWithString(QStringLiteral("document:gone")));
    missing->setBatchStatus(GDataBatchStatus(404, QStringLiteral("Not Found")));
    auto starred = makeDocument(QStringLiteral("document:kept"));
    starred->setBatchID(GDataBatchID::batchIDWithString(QStringLiteral("document:kept")));
    starred->setBatchStatus(GDataBatchStatus(200, QStringLiteral("OK")));
    service->answerBatch(batch, {missing, starred});
    ASSERT_TRUE(testwait::waitFor([&] { return !known(QStringLiteral("document:gone")); }));
    // The first document is already gone at this point. The further turn is for the other one: had
    // it been scheduled for dropping too, it would be missing afterwards.
    ASSERT_TRUE(pastTheDroppingTurn());
    EXPECT_TRUE(known(QStringLiteral("document:kept")));
}

TEST_F(ErrorDelegateTest, TheMirrorOfRemoteModeLeavesDroppingToTheEngine)
{
    QGDataLayer::setIsRemoteDataLayer(true);
    const QGDocProxyPtr proxy = document(QStringLiteral("document:mirror"));
    // This error has all that drops a document elsewhere: the 404, the mark for the document's own
    // entry, and the document as its item. So it is the remote mode set above that keeps the
    // document.
    dataLayer().encounteredError(QCError::errorWithError(QGErrorExtensions::errorConcerningDocumentEntry(serviceError(404)),
                                                         QCError::userInfoWithMessage(QString(), QVariant::fromValue(proxy)), 0));
    ASSERT_TRUE(pastTheDroppingTurn());
    EXPECT_TRUE(known(QStringLiteral("document:mirror")));
}

// The code of the sync engine's error selects the title, 1001 for converting and 1000 for
// uploading, and the pressed button decides whether a page opens. Each title is checked with one
// of the two buttons.
TEST_F(ErrorDelegateTest, AccountTypeAlertsOfferTheLandingPage)
{
    struct Case {
        qint64 code;
        int pressed;
        QString title;
        bool opens;
    };
    const QList<Case> cases = {
        {1001, 0, "Unable to convert files", false},
        {1000, 1, "Unable to upload files to Google Docs", true},
    };
    for (const Case &c : cases) {
        alerts.clear();
        opened.clear();
        pressed = c.pressed;
        dataLayer().encounteredError(QCError(QGSyncManagerErrorDomain, c.code, {}, 1));
        ASSERT_EQ(alerts.size(), 1) << c.code;
        EXPECT_EQ(alerts.at(0).title, c.title);
        EXPECT_EQ(alerts.at(0).buttons, (QStringList{"OK", "Learn more about Google Premier"}));
        ASSERT_EQ(opened.size(), c.opens ? 1 : 0) << c.code;
        if (c.opens) {
            EXPECT_TRUE(opened.at(0).toString().contains(QStringLiteral("pg=learnmoregooglepremier")));
            EXPECT_TRUE(opened.at(0).toString().contains(QStringLiteral("prod=cordwyn-mac")));
        }
    }
    // Background failures are never shown.
    alerts.clear();
    dataLayer().encounteredError(QCError(QGSyncManagerErrorDomain, 1001, {}, 0));
    // No level was given for this one, and that counts as background just like the explicit 0 in
    // the line before.
    dataLayer().encounteredError(urlError(-1001));
    EXPECT_TRUE(alerts.isEmpty());
}

TEST_F(ErrorDelegateTest, TheForegroundShowsTheFriendlyFormOrTheDocumentsOwnAlert)
{
    dataLayer().encounteredError(QCError(QGSyncManagerErrorDomain, 0, {{NSLocalizedDescriptionKey, QStringLiteral("The file is too large.")}}, 1));
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts.at(0).title, QStringLiteral("The file is too large."));

    // A document with a transfer error explains that error itself, and its transfer goes.
    const QGDocProxyPtr proxy = document(QStringLiteral("document:failed"));
    // The stored error is a time-out and the one reported below is a 500, chosen to differ so that
    // the alert's title tells which of the two was explained. The expected title is that of the
    // time-out.
    proxy->setTransferError(urlError(-1001));
    // The alert about the file size is still in the list and would otherwise be taken for the
    // document's.
    alerts.clear();
    dataLayer().encounteredError(QCError::errorWithError(serviceError(500), QCError::userInfoWithMessage(QString(), QVariant::fromValue(proxy)), 1));
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts.at(0).title, QStringLiteral("The connection to Google's server timed out. Please try again. "));
    EXPECT_TRUE(manager->calls.contains(QStringLiteral("removeTransfer document:failed")));
}

// ---------------------------------------------------------------- a document's transfer error

TEST_F(ErrorDelegateTest, TheTransferErrorIsAnnouncedEveryTimeItIsSet)
{
    const QGDocProxyPtr proxy = document(QStringLiteral("document:t"));
    // Two channels with different rules are counted. The notification goes out for each setting of
    // the error, while the Qt signal fires when the value changes. Setting the same time-out twice
    // therefore gives 2 notices but 1 change.
    int notices = 0;
    NotificationCenter::defaultCenter().addObserver(&observer, QGDataEntryDocBaseProxyTransferErrorChangedNotification, proxy.data(),
                                                    [&](const Notification &) { ++notices; });
    int changes = 0;
    QObject::connect(proxy.data(), &QGDataEntryDocBaseProxy::transferErrorChanged, [&] { ++changes; });
    proxy->setTransferError(urlError(-1001));
    proxy->setTransferError(urlError(-1001));
    EXPECT_EQ(notices, 2);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(proxy->transferError().code(), -1001);
    EXPECT_EQ(proxy->retryTimeInterval(), 30.0);

    // A retry queues the failed transfer again when there is one, and clears the error in any case.
    manager->failedTransfers.insert(proxy->path());
    // The manager is asked to retry by the path of the document, so the path has to be in
    // failedTransfers first for a "retry" line to be logged.
    proxy->retryTransfer();
    EXPECT_TRUE(proxy->transferError().isNull());
    EXPECT_EQ(manager->callsStartingWith(QStringLiteral("retry ")), QStringList{QStringLiteral("retry ") + proxy->path()});
    proxy->setTransferError(urlError(-1001));
    // With the set empty the manager answers false, and the error must be cleared all the same.
    manager->failedTransfers.clear();
    proxy->retryTransfer();
    EXPECT_TRUE(proxy->transferError().isNull());
    // Clearing an error is announced like setting one: 2 notices from the first two settings, 1
    // from the first retry, 1 from the new error and 1 from the second retry make 5.
    EXPECT_EQ(notices, 5);
}

TEST_F(ErrorDelegateTest, TheTransferErrorAlertOffersWhatFitsTheError)
{
    struct Case {
        const char *name;
        QCError error;
        bool uploadsQueued;
        bool pendingRetry;
        // An index into the buttons of the same row. "Cancel all uploads" comes last, so it is 2
        // after the account-type buttons but 1 after the lone "OK" of a time-out.
        int pressed;
        QStringList buttons;
        // The expected value of the pg query item, or empty when no page may open.
        QString opensPage;
        bool cancelsUploads;
        bool removesTransfer;
    };
    const QCError nonPremier = forbidden(kGDataServerErrorStringKey, "ServiceForbiddenException");
    const QCError quota = forbidden(kGDataServerErrorStringKey, "quotaExceeded");
    // The error decides the middle button and queued uploads add the last one. With neither, the
    // list of buttons is empty. Closing the alert removes the failed transfer whichever button was
    // pressed, except in the last row, where an upload is still waiting for its retry and must not
    // lose its transfer.
    const QList<Case> cases = {
        {"not premier, OK", nonPremier, false, false, 0, {"OK", "Learn more about Google Premier"}, {}, false, true},
        {"not premier, learn more", nonPremier, false, false, 1, {"OK", "Learn more about Google Premier"}, "learnmoregooglepremier", false, true},
        {"not premier, cancel uploads", nonPremier, true, false, 2, {"OK", "Learn more about Google Premier", "Cancel all uploads"}, {}, true, true},
        {"quota, account details", quota, false, false, 1, {"OK", "Show Account Details"}, "googledocsstoragequota", false, true},
        {"time-out alone", urlError(-1001), false, false, 0, {}, {}, false, true},
        {"time-out, cancel uploads", urlError(-1001), true, false, 1, {"OK", "Cancel all uploads"}, {}, true, true},
        {"time-out, OK with uploads", urlError(-1001), true, false, 0, {"OK", "Cancel all uploads"}, {}, false, true},
        {"an upload waiting for its retry", urlError(-1001), false, true, 0, {}, {}, false, false},
    };
    for (const Case &c : cases) {
        // A document of its own for each row, so that no transfer error or log line of an earlier
        // row can be mistaken for this one's.
        const QString resourceID = QStringLiteral("document:%1").arg(c.name);
        const QGDocProxyPtr proxy = document(resourceID);
        proxy->setTransferError(QCError::errorWithError(c.error, QCError::userInfoWithMessage(QString(), QVariant::fromValue(proxy)), 1));
        manager->uploadsQueued = c.uploadsQueued;
        manager->uploadsPendingRetry = c.pendingRetry ? QSet<QString>{resourceID} : QSet<QString>{};
        // Cleared after the proxy and its error are set up, because the checks below are about
        // what displaySyncError() itself asks of the manager.
        manager->calls.clear();
        alerts.clear();
        opened.clear();
        pressed = c.pressed;
        proxy->displaySyncError();
        ASSERT_EQ(alerts.size(), 1) << c.name;
        EXPECT_EQ(alerts.at(0).buttons, c.buttons) << c.name;
        if (c.error == nonPremier || c.error == quota) {
            EXPECT_EQ(alerts.at(0).title, QStringLiteral("Unable to upload 'Report.txt' to Google Docs")) << c.name;
        }
        ASSERT_EQ(opened.size(), c.opensPage.isEmpty() ? 0 : 1) << c.name;
        if (!c.opensPage.isEmpty()) {
            EXPECT_TRUE(opened.at(0).toString().contains(QStringLiteral("pg=") + c.opensPage)) << c.name;
            if (c.error == quota) {
                // The account name goes with the quota page and is the last query item, which is
                // why the end of the address is compared.
                EXPECT_TRUE(opened.at(0).toString().endsWith(QStringLiteral("&username=alice@cordwyn.test"))) << c.name;
            }
        }
        EXPECT_EQ(manager->calls.contains(QStringLiteral("removeNewDocumentUploads")), c.cancelsUploads) << c.name;
        EXPECT_EQ(manager->calls.contains(QStringLiteral("removeTransfer ") + resourceID), c.removesTransfer) << c.name;
        // Showing the error does not clear it.
        EXPECT_FALSE(proxy->transferError().isNull()) << c.name;
    }
    // Without an error there is nothing to show.
    alerts.clear();
    document(QStringLiteral("document:fine"))->displaySyncError();
    EXPECT_TRUE(alerts.isEmpty());
}

TEST_F(ErrorDelegateTest, TheQuotaPageGetsTheAccountNameAsOneEncodedQueryValue)
{
    const QCError quota = forbidden(kGDataServerErrorStringKey, "quotaExceeded");
    // The keys are compared as a complete list in this order. A name that broke out of its value,
    // as "a&pg=evil" would without encoding, adds a second pg and fails the comparison.
    const QStringList landingKeys{QStringLiteral("pg"),       QStringLiteral("lang"),      QStringLiteral("vers"),
                                  QStringLiteral("os"),       QStringLiteral("buildtype"), QStringLiteral("prod"),
                                  QStringLiteral("username")};
    // Each name holds something that changes meaning in a query when sent bare: "+" is read as a
    // blank by form decoders, "&" and "=" separate items, "#" starts the fragment. In "al%2Bice"
    // the percent sign is part of the name and must itself be encoded, giving "al%252Bice", or
    // decoding would yield "al+ice".
    const QStringList names{
        QStringLiteral("alice@cordwyn.test"),
        QStringLiteral("al+ice@cordwyn.test"),
        QStringLiteral("a&pg=evil@cordwyn.test"),
        QStringLiteral("a=b@cordwyn.test"),
        QStringLiteral("alice smith @cordwyn.test"),
        QStringLiteral("alice#top@cordwyn.test"),
        QStringLiteral("al%2Bice@cordwyn.test"),
        QString::fromUtf8("j\u00f6rg.m\u00fcller@cordwyn.test"),
        QString::fromUtf8("\u4f50\u85e4@cordwyn.test"),
    };
    pressed = 1; // "Show Account Details"
    int n = 0;
    for (const QString &name : names) {
        SCOPED_TRACE(name.toStdString());
        // The name is captured by copy, as the data layer keeps the function beyond this line and
        // calls it when the alert opens the page.
        QGDataLayer::setAccountNameSource([name] { return name; });
        const QGDocProxyPtr proxy = document(QStringLiteral("document:quota%1").arg(n++));
        proxy->setTransferError(QCError::errorWithError(quota, QCError::userInfoWithMessage(QString(), QVariant::fromValue(proxy)), 1));
        opened.clear();
        proxy->displaySyncError();
        ASSERT_EQ(opened.size(), 1);
        const QUrl url = opened.at(0);
        EXPECT_TRUE(url.isValid()) << url.errorString().toStdString();
        EXPECT_FALSE(url.hasFragment());
        const QUrlQuery query(url);
        QStringList keys;
        for (const auto &item : query.queryItems())
            keys << item.first;
        EXPECT_EQ(keys, landingKeys);
        EXPECT_EQ(query.queryItemValue(QStringLiteral("pg")), QStringLiteral("googledocsstoragequota"));
        // FullyDecoded is needed because the default decoding of QUrlQuery leaves some percent
        // sequences as they are, and the result would not equal the name.
        EXPECT_EQ(query.queryItemValue(QStringLiteral("username"), QUrl::FullyDecoded), name);
        // As sent: nothing in the value a form decoder or a server would read as a separator or a blank.
        const QString sent = url.toString(QUrl::FullyEncoded).section(QStringLiteral("&username="), 1);
        for (const QChar c : {QLatin1Char('+'), QLatin1Char('&'), QLatin1Char('='), QLatin1Char('#'), QLatin1Char(' ')})
            EXPECT_FALSE(sent.contains(c)) << sent.toStdString();
        // The fully encoded address is plain ASCII, so toLatin1() loses nothing, and decoding it
        // once must give the name back, including the letters outside ASCII. A name encoded twice
        // would fail here.
        EXPECT_EQ(QUrl::fromPercentEncoding(sent.toLatin1()), name);
    }
}

TEST_F(ErrorDelegateTest, AConflictChoiceIsKeptAndTheDocumentDecidedAgain)
{
    const QGDocProxyPtr proxy = document(QStringLiteral("document:c"));
    EXPECT_EQ(proxy->conflictAction(), QGDataEntryDocBaseProxy::NoConflictAction);
    // Creating the document may have logged refreshes of its own. From here on, the list must hold
    // the single refresh caused by the choice.
    manager->calls.clear();
    proxy->acceptOnline();
    EXPECT_EQ(proxy->conflictAction(), QGDataEntryDocBaseProxy::AcceptOnline);
    EXPECT_EQ(manager->callsStartingWith(QStringLiteral("refresh ")), QStringList{QStringLiteral("refresh document:c")});
    // The second choice replaces the first without a reset to NoConflictAction in between.
    proxy->acceptLocal();
    EXPECT_EQ(proxy->conflictAction(), QGDataEntryDocBaseProxy::AcceptLocal);
    // Run-time only: nothing of it is saved.
    EXPECT_FALSE(proxy->persistentProperties()->toVariantMap().contains(QStringLiteral("conflictAction")));
}

} // namespace
